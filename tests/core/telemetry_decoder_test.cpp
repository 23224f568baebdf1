/*
 * Tests the telemetry decoder at two levels: single frames passed straight to interpretFrame
 * through the interpret helper, and whole logs written to a temporary directory and read by
 * decodeLogFile or decodeStream. The frame tests check source-address parsing, which frames become
 * records, how timestamp frames set the current timestamp and pass position, and how values land
 * in a record. The log tests use RecordingHooks to check the order of busy, timestamp, finished
 * and yield calls, with one fixture decoder that keeps its state across logs until startSet. The
 * last test checks that the decoded records do not depend on the read block size.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "decode/telemetry_decoder.h"
#include "loggen/log_generator.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using loggen::Bytes;
using test_support::TempDir;
using test_support::writeFile;

// Hands `content` to the decoder as the deframer would, read-ahead included.
FrameOutcome interpret(TelemetryDecoder& decoder, const Bytes& content, bool endOfFile = false) {
    Bytes padded = content;
    // The copy is padded with FrameView::kReadAhead bytes of 0xC0, the KISS frame delimiter, so
    // reads up to that far past the content stay inside the vector.
    padded.resize(content.size() + FrameView::kReadAhead, 0xC0);
    // The view reports at most 512 content bytes, and the next field is the content size plus one,
    // capped at 32767; a 600-byte content gives 512 and 601.
    const FrameView frame{padded.data(), std::min<std::size_t>(content.size(), 512),
                          static_cast<int>(std::min<std::size_t>(content.size() + 1, 32767)),
                          endOfFile};
    return decoder.interpretFrame(frame);
}

// Compares each pass field with exact equality and tags any failure with `what`.
void expectPass(const TelemetryDecoder& decoder, const PassPosition& expected,
                const std::string& what) {
    EXPECT_EQ(decoder.passPosition().azimuth, expected.azimuth) << what;
    EXPECT_EQ(decoder.passPosition().elevation, expected.elevation) << what;
    EXPECT_EQ(decoder.passPosition().illumination, expected.illumination) << what;
}

TEST(FrameInterpretation, SourceAddress) {
    FrameBuffer frame;
    const std::uint8_t call[] = {0xAC, 0xAA, 0x68, 0xB4, 0x9E, 0x88};  // "VU4ZOD" shifted left
    // set takes 1-based positions, so copying to index 8 fills positions 9 to 14; position 15
    // holds the SSID byte.
    std::copy(std::begin(call), std::end(call), frame.bytes.begin() + 8);
    const struct {
        std::uint8_t ssidByte;
        const char* expected;
    } cases[] = {{0x60, "VU4ZOD"},   {0x61, "VU4ZOD"},    {0x62, "VU4ZOD-1"},
                 {0x72, "VU4ZOD-9"}, {0x74, "VU4ZOD-10"}, {0x7E, "VU4ZOD-15"}};
    for (const auto& c : cases) {
        // 0x60 and 0x61 both give a bare call, so bit 0 of the SSID byte does not count; a nonzero
        // SSID follows a hyphen in decimal.
        frame.set(15, c.ssidByte);
        EXPECT_EQ(std::string(sourceAddress(frame).view()), c.expected);
    }
    frame.set(14, 0x40);  // a shifted blank pads a five-letter call
    frame.set(15, 0x60);
    EXPECT_EQ(std::string(sourceAddress(frame).view()), "VU4ZO");
    // A blank in the first position is dropped as well, so no leading space is left.
    frame.set(9, 0x40);
    EXPECT_EQ(std::string(sourceAddress(frame).view()), "U4ZO");
    // shiftRight works on 8-bit values: 0x96 is 150, and 150 / 4 = 37, which is 0x25.
    EXPECT_EQ(shiftRight(0xFF, 1), 0x7F);
    EXPECT_EQ(shiftRight(0x96, 2), 0x25);
    frame.set(9, 0x96);  // "K": bit 0 does not count
    frame.set(10, 0x97);
    EXPECT_EQ(std::string(sourceAddress(frame).view()), "KK4ZO");
    EXPECT_EQ(shiftRight(0x96, 0), 0x96);
    // A shift of 9 moves past all eight bits and gives zero.
    EXPECT_EQ(shiftRight(0xFF, 9), 0x00);
}

// fromSatellite must agree, frame by frame, with whether the parsed address contains the call;
// find lets any SSID suffix count. The fixed seed makes all 200000 frames the same on every run.
TEST(FrameInterpretation, SatelliteTestAgreesWithTheSourceAddress) {
    std::mt19937 random(7);
    const std::uint8_t call[] = {0xAC, 0xAA, 0x68, 0xB4, 0x9E, 0x88};
    for (int i = 0; i < 200000; ++i) {
        FrameBuffer frame;
        for (int position = 9; position <= 16; ++position) {
            // Mostly the satellite's bytes, some flipped, so that both answers come up.
            const std::uint8_t expected = position <= 14 ? call[position - 9] : 0x60;
            // Each byte has a 1 in 16 chance of being random, 1 in 16 of a flipped bit 0, which
            // sourceAddress ignores, 1 in 16 of a blank, and otherwise stays as sent.
            const int roll = static_cast<int>(random() % 16);
            frame.set(position, roll == 0   ? static_cast<std::uint8_t>(random())
                                : roll == 1 ? static_cast<std::uint8_t>(expected ^ 1)
                                : roll == 2 ? std::uint8_t{0x40}
                                            : expected);
        }
        const bool byAddress = sourceAddress(frame).view().find("VU4ZOD") != std::string_view::npos;
        // This is the same shape that interpret gives a 74-byte content: 74 content bytes and 75
        // in the next field.
        ASSERT_EQ(fromSatellite(FrameView{frame.bytes.data(), 74, 75, false}), byAddress) << i;
    }
}

TEST(FrameInterpretation, AcceptsOnlyWholeTelemetryFramesOfTheSatellite) {
    const loggen::Telemetry telemetry;
    const Bytes good = loggen::telemetryContent(telemetry);
    Bytes otherType = good;
    // Changing byte 20 marks another frame type, so the frame is not telemetry.
    otherType[20] = 98;
    Bytes shortFrame = good;
    shortFrame.resize(73);  // ends one short of position 74
    Bytes justLongEnough = good;
    justLongEnough.resize(74);
    Bytes timestampCommand = good;
    // With command byte 9 the content is read as a timestamp frame; the telemetry bytes after it
    // are not taken as a timestamp, so the timestamp is cleared.
    timestampCommand[0] = 9;
    using enum FrameOutcome;
    const struct {
        const char* what;
        Bytes content;
        bool endOfFile;
        FrameOutcome outcome;
    } cases[] = {
        {"telemetry", good, false, RecordAppended},
        {"with any SSID", loggen::telemetryContent(telemetry, "VU4ZOD", 3), false, RecordAppended},
        {"from another station", loggen::telemetryContent(telemetry, "VU4ZOE"), false,
         OtherStation},
        {"another type", otherType, false, NotTelemetry},
        {"73 content bytes", shortFrame, false, Short},
        {"74 content bytes", justLongEnough, false, RecordAppended},
        {"cut off by the end of the log", good, true, CutOff},
        {"command byte 9", timestampCommand, false, TimestampCleared},
    };
    for (const auto& c : cases) {
        TelemetryDecoder decoder;
        EXPECT_EQ(interpret(decoder, c.content, c.endOfFile), c.outcome) << c.what;
        // Each case starts from a fresh decoder, and a record is stored only when the outcome is
        // RecordAppended.
        EXPECT_EQ(decoder.store().recordCount(), c.outcome == RecordAppended ? 1 : 0) << c.what;
    }
}

TEST(FrameInterpretation, BuildsTheRecord) {
    TelemetryDecoder decoder;
    // The timestamp frame comes first so that the first record carries its text and pass position.
    ASSERT_EQ(
        interpret(decoder, loggen::timestampContent("2014-01-19 12:34:56 UTC;123.4;45.6;100")),
        FrameOutcome::TimestampTaken);
    loggen::Telemetry telemetry;  // clock 2014-01-19 12:34:56, uptime 5 3 7 9
    telemetry.raw[0] = 512;
    telemetry.raw[19] = -1;
    Bytes content = loggen::telemetryContent(telemetry);
    interpret(decoder, content);
    content[21] = 123;  // seconds as three digits
    // Zeroing byte 68 makes the uptime days zero, as the second record's uptime text shows.
    content[68] = 0;
    interpret(decoder, content);

    // Records are numbered from 1, so record(1) is the first frame and record(2) is the edited
    // copy.
    ASSERT_EQ(decoder.store().recordCount(), 2);
    const TelemetryRecord& record = decoder.store().record(1);
    EXPECT_EQ(record.timestampText, "2014-01-19 12:34:56 UTC");
    EXPECT_EQ(record.clockText, "2014-01-19 12:34:56");
    EXPECT_EQ(record.uptimeText, "05d 03h 07m 09s");
    EXPECT_EQ(record.azimuth, 123.4);
    EXPECT_EQ(record.elevation, 45.6);
    EXPECT_EQ(record.illumination, 100.0);
    EXPECT_EQ(record.values[0], 8.276506024096387);
    EXPECT_EQ(record.values[19], -1.0);
    EXPECT_EQ(record.values[20], 15735.0);
    // Values 21 to 23 repeat the pass position taken from the timestamp frame.
    EXPECT_EQ(record.values[21], 123.4);
    EXPECT_EQ(record.values[22], 45.6);
    EXPECT_EQ(record.values[23], 100.0);
    EXPECT_EQ(record.values[24], 25.0);
    // Seconds above 59 are printed as given, which yields a three-digit field.
    EXPECT_EQ(decoder.store().record(2).clockText, "2014-01-19 12:34:123");
    EXPECT_EQ(decoder.store().record(2).uptimeText, "00d 03h 07m 09s");
}

TEST(FrameInterpretation, TimestampFrames) {
    // The loop sets this position before each case, so `before` means left unchanged.
    const PassPosition before{1, 2, 3};
    const struct {
        const char* what;
        std::string text;
        bool taken;
        std::string timestamp;
        PassPosition after;
    } cases[] = {
        {"all fields",
         "2014-01-19 12:34:56 UTC;123.4;45.6;100",
         true,
         "2014-01-19 12:34:56 UTC",
         {123.4, 45.6, 100}},
        {"azimuth only", "12:00 UTC;200", true, "12:00 UTC", {200, 2, 3}},
        {"no fields", "12:00 UTC", true, "12:00 UTC", before},
        {"more fields", "t UTC;4;5;6;7;8", true, "t UTC", {4, 5, 6}},
        {"UTC in another field", "abc;UTC;1;2;3", true, "abc", {0, 1, 2}},
        {"empty fields", "UTC;;;", true, "UTC", {0, 0, 0}},
        {"no UTC", "2014-01-19 12:34:56;1;2;3", false, "", before},
        {"lower-case utc", "2014-01-19 12:34:56 utc;1;2;3", false, "", before},
        {"empty text", "", false, "", before},
        {"bytes above 127", "\xE4 \xFF UTC;1", true, "\u00e4 \u00ff UTC", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        TelemetryDecoder decoder;
        ASSERT_EQ(interpret(decoder, loggen::timestampContent("x UTC;1;2;3")),
                  FrameOutcome::TimestampTaken);
        // The text must contain case-sensitive "UTC" somewhere and its first field becomes the
        // timestamp. Later fields fill azimuth, elevation and illumination in order: an empty
        // field gives 0, a missing one keeps the old value, and fields past the third are ignored.
        // In "abc;UTC;1;2;3" the UTC field itself reads as azimuth 0. A text without UTC empties
        // the timestamp but leaves the pass position as it was.
        EXPECT_EQ(interpret(decoder, loggen::timestampContent(c.text)),
                  c.taken ? FrameOutcome::TimestampTaken : FrameOutcome::TimestampCleared)
            << c.what;
        // Bytes above 127 come back as the UTF-8 form of the same code point, two bytes each.
        EXPECT_EQ(decoder.currentTimestamp(), c.timestamp) << c.what;
        expectPass(decoder, c.after, c.what);
    }
}

TEST(FrameInterpretation, LongTimestampTextEndsWithTheBuffer) {
    TelemetryDecoder decoder;
    // interpret caps the view at 512 content bytes, and byte 0 is the command byte. That leaves
    // 511 text bytes: "UTC" plus 508 of the 700 0xE9 bytes, each stored as two UTF-8 bytes.
    const std::string text = "UTC" + std::string(700, '\xE9');
    ASSERT_EQ(interpret(decoder, loggen::timestampContent(text)), FrameOutcome::TimestampTaken);
    std::string expected = "UTC";
    for (int i = 0; i < 511 - 3; ++i)
        expected += "\u00e9";
    EXPECT_EQ(decoder.currentTimestamp(), expected);
}

// Records what the decoder tells its caller, in order.
class RecordingHooks : public DecodeHooks {
  public:
    void busy() override { events.push_back("busy"); }
    // Counts every call and returns false only on the call numbered stopAtYield; the default of -1
    // is never reached.
    bool yield() override {
        ++yields;
        return yields != stopAtYield;
    }
    void timestampSeen(std::string_view text) override {
        events.push_back("timestamp " + std::string(text));
    }
    void finished() override { events.push_back("finished"); }

    std::vector<std::string> events;
    int yields = 0;
    int stopAtYield = -1;
};

// Each test gets a fresh directory, decoder and hooks; within one test the decoder keeps its store
// and timestamp across decodeLogFile calls.
class DecodeLog : public ::testing::Test {
  protected:
    std::string log(std::string_view name, const Bytes& bytes) {
        const std::string path = dir_.file(name);
        writeFile(path, bytes);
        return path;
    }

    // Wraps each content in its own KISS frame and joins them in order.
    static Bytes frames(const std::vector<Bytes>& contents) {
        Bytes out;
        for (const Bytes& content : contents)
            loggen::appendKissFrame(out, content);
        return out;
    }

    static Bytes telemetry(std::uint8_t seconds) {
        loggen::Telemetry t;
        // clock[0] holds the clock seconds, so each record can be told apart by the last digit of
        // its clockText.
        t.clock[0] = seconds;
        return loggen::telemetryContent(t);
    }

    TempDir dir_;
    TelemetryDecoder decoder_;
    RecordingHooks hooks_;
};

TEST_F(DecodeLog, GivesHooksInOrderAndCarriesTheTimestampAcrossLogs) {
    const std::string first =
        log("first.kss",
            frames({telemetry(1), loggen::timestampContent("T1 UTC;10;20;30"), telemetry(2)}));
    const std::string second = log(
        "second.kss", frames({telemetry(3), loggen::timestampContent("T2 UTC;40"), telemetry(4)}));
    EXPECT_EQ(decoder_.decodeLogFile(first, hooks_).status, DecodeResult::Status::Finished);
    EXPECT_EQ(decoder_.decodeLogFile(second, hooks_).status, DecodeResult::Status::Finished);
    // Each log gives busy first and finished last, with its timestamp frame reported in between;
    // telemetry frames add no event.
    EXPECT_EQ(hooks_.events, (std::vector<std::string>{"busy", "timestamp T1 UTC", "finished",
                                                       "busy", "timestamp T2 UTC", "finished"}));
    // Six frames over the two logs give six yields.
    EXPECT_EQ(hooks_.yields, 6);

    const RecordStore& store = decoder_.store();
    ASSERT_EQ(store.recordCount(), 4);
    const struct {
        std::string timestamp;
        PassPosition pass;
    } expected[] = {
        {"", {0, 0, 0}}, {"T1 UTC", {10, 20, 30}}, {"T1 UTC", {0, 0, 0}}, {"T2 UTC", {40, 0, 0}}};
    for (int number = 1; number <= 4; ++number) {
        const TelemetryRecord& record = store.record(number);
        const auto& e = expected[number - 1];
        EXPECT_EQ(record.timestampText, e.timestamp) << number;
        EXPECT_EQ(record.values[21], e.pass.azimuth) << number;
        EXPECT_EQ(record.values[22], e.pass.elevation) << number;
        EXPECT_EQ(record.values[23], e.pass.illumination) << number;
        EXPECT_EQ(record.clockText, "2014-01-19 12:34:0" + std::to_string(number)) << number;
    }
}

TEST_F(DecodeLog, ALogThatDoesNotOpenGivesOnlyBusy) {
    DecodeResult result = decoder_.decodeLogFile(dir_.file("missing.kss"), hooks_);
    EXPECT_EQ(result.status, DecodeResult::Status::OpenFailed);
    EXPECT_EQ(result.errorNumber, ENOENT);
    // A directory path also fails to open and reports EISDIR.
    result = decoder_.decodeLogFile(dir_.path().string(), hooks_);
    EXPECT_EQ(result.status, DecodeResult::Status::OpenFailed);
    EXPECT_EQ(result.errorNumber, EISDIR);
    // A log that fails to open gives busy but no finished and no yield.
    EXPECT_EQ(hooks_.events, (std::vector<std::string>{"busy", "busy"}));
    EXPECT_EQ(hooks_.yields, 0);
}

TEST_F(DecodeLog, EmptyLogAndCutOffFrames) {
    EXPECT_EQ(decoder_.decodeLogFile(log("empty.kss", {}), hooks_).status,
              DecodeResult::Status::Finished);
    EXPECT_EQ(hooks_.events, (std::vector<std::string>{"busy", "finished"}));

    Bytes cutTelemetry = frames({telemetry(1), telemetry(2)});
    cutTelemetry.pop_back();  // the last frame loses its closing FEND
    decoder_.decodeLogFile(log("cut.kss", cutTelemetry), hooks_);
    // The cut-off last frame gives CutOff rather than a record, so only one of the two telemetry
    // frames is kept.
    EXPECT_EQ(decoder_.store().recordCount(), 1);

    Bytes cutTimestamp = frames({loggen::timestampContent("12:00 UTC;7;8")});
    cutTimestamp.pop_back();
    hooks_.events.clear();
    decoder_.decodeLogFile(log("cut-timestamp.kss", cutTimestamp), hooks_);
    // Unlike a cut-off telemetry frame, a cut-off timestamp frame is still taken.
    EXPECT_EQ(hooks_.events, (std::vector<std::string>{"busy", "timestamp 12:00 UTC", "finished"}));
}

TEST_F(DecodeLog, RepeatedFendsAddNoRecord) {
    Bytes bytes = frames({telemetry(1)});
    // Extra 0xC0 delimiters after the last frame add no record.
    bytes.insert(bytes.end(), {0xC0, 0xC0, 0xC0});
    decoder_.decodeLogFile(log("fends.kss", bytes), hooks_);
    EXPECT_EQ(decoder_.store().recordCount(), 1);
}

TEST_F(DecodeLog, StopsBetweenFramesWhenYieldSaysSo) {
    // yield returns false on its second call, after the second frame's record is stored, so two of
    // the three records exist.
    hooks_.stopAtYield = 2;
    const DecodeResult result = decoder_.decodeLogFile(
        log("three.kss", frames({telemetry(1), telemetry(2), telemetry(3)})), hooks_);
    EXPECT_EQ(result.status, DecodeResult::Status::Stopped);
    EXPECT_EQ(decoder_.store().recordCount(), 2);
    // A stopped decode reports no finished, and decoding() reads false afterwards.
    EXPECT_EQ(hooks_.events, std::vector<std::string>{"busy"});
    EXPECT_FALSE(decoder_.decoding());
}

TEST_F(DecodeLog, StoreHoldsTenThousandRecordsAndCountsTheRest) {
    Bytes bytes;
    const Bytes frame = loggen::kissFrame(telemetry(5));
    for (int i = 0; i < RecordStore::kCapacity + 7; ++i)
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    decoder_.decodeLogFile(log("full.kss", bytes), hooks_);
    EXPECT_EQ(decoder_.store().recordCount(), RecordStore::kCapacity);
    // Frames past capacity are counted in droppedFull, while health().telemetry counts every
    // telemetry frame, stored or not.
    EXPECT_EQ(decoder_.health().droppedFull, 7);
    EXPECT_EQ(decoder_.health().telemetry, RecordStore::kCapacity + 7);
    // startSet zeroes the record count and the health counters.
    decoder_.startSet();
    EXPECT_EQ(decoder_.store().recordCount(), 0);
    EXPECT_EQ(decoder_.health().droppedFull, 0);
    EXPECT_EQ(decoder_.health().frames, 0);
}

TEST_F(DecodeLog, SlotsBeyondTheCountKeepOlderRecords) {
    decoder_.decodeLogFile(log("two.kss", frames({telemetry(1), telemetry(2)})), hooks_);
    decoder_.startSet();
    decoder_.decodeLogFile(log("one.kss", frames({telemetry(9)})), hooks_);
    EXPECT_EQ(decoder_.store().recordCount(), 1);
    EXPECT_EQ(decoder_.store().record(1).clockText, "2014-01-19 12:34:09");
    // startSet resets only the count, so record(2) still returns the second record of the earlier
    // log.
    EXPECT_EQ(decoder_.store().record(2).clockText, "2014-01-19 12:34:02");
}

TEST_F(DecodeLog, AReadErrorEndsTheLogAsItsEnd) {
    class FailingSource final : public ByteSource {
      public:
        explicit FailingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
        // The first call copies at most one buffer of the bytes, and every later call returns -1,
        // with EIO as the error.
        std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
            if (done_) return -1;
            done_ = true;
            const std::size_t count = std::min(size, bytes_.size());
            std::copy(bytes_.begin(), bytes_.begin() + count, buffer);
            return static_cast<std::ptrdiff_t>(count);
        }
        int errorNumber() const override { return EIO; }

      private:
        Bytes bytes_;
        bool done_ = false;
    };
    Bytes bytes = frames({telemetry(1), telemetry(2)});
    // Dropping the last 10 bytes cuts the second frame short.
    bytes.resize(bytes.size() - 10);
    FailingSource source(bytes);
    const DecodeResult result = decoder_.decodeStream(source, hooks_);
    // A read error ends the log just as its end would: the status stays Finished, the error goes
    // to readErrorNumber, and the cut frame is dropped.
    EXPECT_EQ(result.status, DecodeResult::Status::Finished);
    EXPECT_EQ(result.readErrorNumber, EIO);
    EXPECT_EQ(decoder_.store().recordCount(), 1);
}

TEST_F(DecodeLog, GeneratedLogsDecodeTheSameInAnyBlockSize) {
    loggen::LogOptions options;
    options.seed = 99;
    options.passes = 3;
    options.damage = true;
    options.cutOffEnd = true;
    // The seeded log has damage and cutOffEnd set, so the comparison covers both.
    const std::string path = log("damaged.kss", loggen::generateLog(options));

    TelemetryDecoder reference;
    DecodeHooks quiet;
    reference.decodeLogFile(path, quiet);
    ASSERT_GT(reference.store().recordCount(), 100);
    // Every block size, down to one byte, must give the same records as the reference, so frames
    // split across reads decode as if read whole.
    for (const std::size_t blockSize : {1, 7, 100, 4096}) {
        TelemetryDecoder decoder;
        decoder.decodeLogFile(path, quiet, blockSize);
        ASSERT_EQ(decoder.store().recordCount(), reference.store().recordCount());
        for (int number = 1; number <= reference.store().recordCount(); ++number) {
            const TelemetryRecord& a = decoder.store().record(number);
            const TelemetryRecord& b = reference.store().record(number);
            ASSERT_EQ(a.values, b.values) << number;
            ASSERT_EQ(a.timestampText, b.timestampText) << number;
            ASSERT_EQ(a.clockText, b.clockText) << number;
        }
    }
}

}  // namespace
}  // namespace orvel2
