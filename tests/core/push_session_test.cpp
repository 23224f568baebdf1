// The push interface, frame health and binary timestamp frames.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/telemetry_decoder.h"
#include "loggen/log_generator.h"

namespace orvel2 {
namespace {

using loggen::Bytes;

class EventHooks : public DecodeHooks {
  public:
    void timestampSeen(std::string_view text) override {
        events.push_back("timestamp " + std::string(text));
    }
    void recordAdded(const TelemetryRecord& record, std::int64_t number) override {
        events.push_back("record " + std::to_string(number) + " " + record.timestampText);
    }
    void finished() override { events.push_back("finished"); }
    bool yield() override {
        ++yields;
        return true;
    }
    std::vector<std::string> events;
    int yields = 0;
};

// Feeds `log` in blocks cut at `cuts`, each block in memory of exactly its size.
void pushLog(TelemetryDecoder& decoder, DecodeHooks& hooks, const Bytes& log,
             const std::vector<std::size_t>& cuts = {}) {
    decoder.beginLog("test", hooks);
    std::size_t from = 0;
    auto feedUpTo = [&](std::size_t to) {
        const auto block = std::make_unique<std::uint8_t[]>(to - from);
        std::copy(log.begin() + static_cast<std::ptrdiff_t>(from),
                  log.begin() + static_cast<std::ptrdiff_t>(to), block.get());
        ASSERT_TRUE(decoder.feed(block.get(), to - from));
        from = to;
    };
    for (const std::size_t cut : cuts)
        feedUpTo(std::max(from, std::min(cut, log.size())));
    feedUpTo(log.size());
    ASSERT_TRUE(decoder.finishLog());
}

Bytes frames(const std::vector<Bytes>& contents) {
    Bytes out;
    for (const Bytes& content : contents)
        loggen::appendKissFrame(out, content);
    return out;
}

Bytes telemetry(std::uint8_t seconds = 56) {
    loggen::Telemetry t;
    t.clock[0] = seconds;
    return loggen::telemetryContent(t);
}

// Command byte 9 and the milliseconds as 8 big-endian bytes.
Bytes binaryTime(std::uint64_t milliseconds, std::size_t size = 8) {
    Bytes content{9};
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t shift = 8 * (size - 1 - i);
        content.push_back(shift < 64 ? static_cast<std::uint8_t>(milliseconds >> shift) : 0);
    }
    return content;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string healthText(const FrameHealth& health) {
    std::string text;
    for (const auto& entry : health.entries())
        if (entry.value != 0)
            text += std::string(entry.key) + "=" + std::to_string(entry.value) + " ";
    return text;
}

TEST(FrameHealthCounts, EachKindOfFrameOnAFixture) {
    Bytes otherType = telemetry();
    otherType[20] = 98;
    Bytes oversized = telemetry();
    oversized.resize(600, 0x11);
    Bytes cutOff = frames({telemetry()});
    cutOff.pop_back();
    Bytes onPort1 = telemetry();
    onPort1[0] = 0x10;
    const struct {
        const char* what;
        Bytes log;
        std::string expected;
    } cases[] = {
        {"telemetry", frames({telemetry()}), "frames=1 telemetry=1 "},
        {"text timestamp", frames({loggen::timestampContent("x UTC;1")}), "frames=1 timestamps=1 "},
        {"binary timestamp", frames({binaryTime(1683099536077)}), "frames=1 timestamps=1 "},
        {"cleared timestamp", frames({loggen::timestampContent("no time")}),
         "frames=1 timestamps_cleared=1 "},
        {"cut-off telemetry", cutOff, "frames=1 cut_off=1 "},
        {"cut-off timestamp still sets the time", Bytes{0xC0, 9, 'U', 'T', 'C'},
         "frames=1 timestamps=1 "},
        {"short", frames({Bytes(73, 0)}), "frames=1 short=1 "},
        {"other station", frames({loggen::telemetryContent({}, "DL1ABC")}),
         "frames=1 other_stations=1 "},
        {"not telemetry", frames({otherType}), "frames=1 not_telemetry=1 "},
        {"oversized telemetry", frames({oversized}), "frames=1 telemetry=1 oversized=1 "},
        {"duplicate, on another port", frames({telemetry(), onPort1}),
         "frames=2 telemetry=2 duplicates=1 "},
        {"same frame, another second", frames({telemetry(1), telemetry(2)}),
         "frames=2 telemetry=2 "},
        {"bad escape drops two bytes", Bytes{0xC0, 0, 0xDB, 0x41, 0x42, 0xC0},
         "frames=1 short=1 bad_escapes=1 "},
        {"FESC FESC FESC x counts two", Bytes{0xC0, 0, 0xDB, 0xDB, 0xDB, 0x41, 0xC0},
         "frames=1 short=1 bad_escapes=2 "},
        {"FESC FEND still closes the frame", Bytes{0xC0, 0, 0x41, 0xDB, 0xC0, 0, 0xC0},
         "frames=2 short=2 bad_escapes=1 "},
        {"FESC at the end of the log", Bytes{0xC0, 0, 0x41, 0xDB},
         "frames=1 cut_off=1 bad_escapes=1 "},
        {"a frame of nothing but a bad escape is no frame", Bytes{0xC0, 0xDB, 0x41, 0xC0},
         "bad_escapes=1 "},
        {"good escapes", frames({Bytes{0, 0xC0, 0xDB}}), "frames=1 short=1 "},
        {"FENDs in a row and skipped bytes", Bytes{1, 2, 0xC0, 0xC0, 0xC0}, ""},
    };
    for (const auto& c : cases) {
        TelemetryDecoder decoder(DecoderOptions{.trackDuplicates = true});
        DecodeHooks quiet;
        pushLog(decoder, quiet, c.log);
        EXPECT_EQ(healthText(decoder.health()), c.expected) << c.what;
    }
}

TEST(FrameHealthCounts, FullStoreAndDroppedDuplicates) {
    Bytes log;
    const Bytes frame = loggen::kissFrame(telemetry());
    for (int i = 0; i < RecordStore::kCapacity + 3; ++i)
        log.insert(log.end(), frame.begin(), frame.end());
    log = concat({log, frames({telemetry(7)})});

    TelemetryDecoder keeping;
    DecodeHooks quiet;
    pushLog(keeping, quiet, log);
    EXPECT_EQ(healthText(keeping.health()), "frames=10004 telemetry=10004 dropped_full=4 ");
    EXPECT_EQ(keeping.store().recordCount(), RecordStore::kCapacity);

    TelemetryDecoder dropping(DecoderOptions{.dropDuplicates = true});
    EventHooks hooks;
    pushLog(dropping, hooks, log);
    EXPECT_EQ(healthText(dropping.health()), "frames=10004 telemetry=10004 duplicates=10002 ");
    EXPECT_EQ(dropping.store().recordCount(), 2);
    EXPECT_EQ(dropping.store().record(2).clockText, "2014-01-19 12:34:07");
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"record 1 ", "record 2 ", "finished"}));

    dropping.startSet();  // a new set forgets the frames of the last
    pushLog(dropping, quiet, frames({telemetry()}));
    EXPECT_EQ(healthText(dropping.health()), "frames=1 telemetry=1 ");
}

TEST(StreamingRecords, GoesPastTheStoreAndNumbersEveryRecord) {
    Bytes log = frames({loggen::timestampContent("T UTC")});
    const Bytes frame = loggen::kissFrame(telemetry());
    for (int i = 0; i < RecordStore::kCapacity + 5; ++i)
        log.insert(log.end(), frame.begin(), frame.end());

    class Counting : public DecodeHooks {
      public:
        void recordAdded(const TelemetryRecord& record, std::int64_t number) override {
            ASSERT_EQ(number, ++count);
            ASSERT_EQ(record.timestampText, "T UTC");
        }
        std::int64_t count = 0;
    } hooks;
    TelemetryDecoder decoder(DecoderOptions{.streamRecords = true});
    pushLog(decoder, hooks, log);
    EXPECT_EQ(hooks.count, RecordStore::kCapacity + 5);
    EXPECT_EQ(decoder.recordsMade(), RecordStore::kCapacity + 5);
    EXPECT_EQ(decoder.health().droppedFull, 0);
    EXPECT_EQ(decoder.store().recordCount(), 1);
}

TEST(BinaryTimestamps, TakenOnlyAsEightBytesOfATime) {
    constexpr std::uint64_t kEnd9999 = 253402300800000ULL;
    Bytes withUtc = binaryTime(0);
    std::copy_n("UTC", 3, withUtc.begin() + 3);
    const struct {
        const char* what;
        Bytes content;
        std::string timestamp;  // empty: cleared
    } cases[] = {
        {"a time", binaryTime(1683099536077), "2023-05-03 07:38:56.077 UTC"},
        {"the first millisecond of 1970", binaryTime(0), "1970-01-01 00:00:00.000 UTC"},
        {"a leap day", binaryTime(951782400999), "2000-02-29 00:00:00.999 UTC"},
        {"the last millisecond of 9999", binaryTime(kEnd9999 - 1), "9999-12-31 23:59:59.999 UTC"},
        {"the year 10000", binaryTime(kEnd9999), ""},
        {"the largest value", binaryTime(~std::uint64_t{0}), ""},
        {"7 bytes", binaryTime(1683099536077, 7), ""},
        {"9 bytes", binaryTime(1683099536077, 9), ""},
        {"UTC among the 8 bytes is text", withUtc, std::string("\0\0UTC\0\0\0", 8)},
    };
    for (const auto& c : cases) {
        TelemetryDecoder decoder;
        EventHooks hooks;
        pushLog(decoder, hooks, frames({loggen::timestampContent("before UTC;1;2;3"), c.content}));
        EXPECT_EQ(decoder.currentTimestamp(), c.timestamp) << c.what;
        const std::vector<std::string> expected =
            c.timestamp.empty() ? std::vector<std::string>{"timestamp before UTC", "finished"}
                                : std::vector<std::string>{"timestamp before UTC",
                                                           "timestamp " + c.timestamp, "finished"};
        EXPECT_EQ(hooks.events, expected) << c.what;
        // The pass position stays as the text frame put it.
        EXPECT_EQ(decoder.passPosition().azimuth, 1) << c.what;
        EXPECT_EQ(decoder.passPosition().illumination, 3) << c.what;
    }
}

TEST(BinaryTimestamps, EscapedBytesAndTheRecordsThatFollow) {
    // 0x0187E08CCAC0 holds a FEND, 0x...DB a FESC: both travel escaped.
    const Bytes log = concat({frames({binaryTime(0x0187E08CCAC0), telemetry(1)}),
                              frames({binaryTime(0x0187E08CCADB), telemetry(2)})});
    ASSERT_NE(std::find(log.begin(), log.end(), 0xDB), log.end());
    TelemetryDecoder decoder;
    EventHooks hooks;
    pushLog(decoder, hooks, log);
    EXPECT_EQ(hooks.events,
              (std::vector<std::string>{"timestamp 2023-05-03 07:38:56.064 UTC",
                                        "record 1 2023-05-03 07:38:56.064 UTC",
                                        "timestamp 2023-05-03 07:38:56.091 UTC",
                                        "record 2 2023-05-03 07:38:56.091 UTC", "finished"}));
}

TEST(PushSession, AbandonedFrameIsCountedAndNeverInterpreted) {
    TelemetryDecoder decoder;
    EventHooks hooks;
    const Bytes timestamp = frames({loggen::timestampContent("lost UTC")});
    const Bytes whole = frames({telemetry(1)});
    decoder.beginLog("live", hooks);
    // A timestamp frame cut by a lost connection: its command byte does not make it a timestamp.
    ASSERT_TRUE(decoder.feed(timestamp.data(), timestamp.size() - 3));
    decoder.abandonFrame();
    // The next bytes start clean: up to the first FEND they are skipped.
    const Bytes after = concat({Bytes{'C', 0xDB}, whole});
    ASSERT_TRUE(decoder.feed(after.data(), after.size()));
    decoder.abandonFrame();  // nothing in flight: nothing counted
    ASSERT_TRUE(decoder.finishLog());
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"record 1 ", "finished"}));
    EXPECT_EQ(healthText(decoder.health()), "frames=2 cut_off=1 telemetry=1 ");
}

TEST(PushSession, ResultsDoNotDependOnHowBytesAreCut) {
    loggen::LogOptions options;
    options.seed = 5;
    options.passes = 2;
    options.damage = true;
    options.cutOffEnd = true;
    const Bytes log =
        concat({loggen::generateLog(options), frames({binaryTime(0x0187E08CCAC0), telemetry(1)})});

    TelemetryDecoder whole(DecoderOptions{.trackDuplicates = true});
    EventHooks wholeHooks;
    pushLog(whole, wholeHooks, log);
    ASSERT_GT(whole.store().recordCount(), 50);

    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::size_t> cuts;
        std::size_t at = 0;
        const std::size_t largest = round < 2 ? 1 + round : 1 + random() % 3000;
        while (at < log.size())
            cuts.push_back(at += 1 + random() % largest);
        TelemetryDecoder decoder(DecoderOptions{.trackDuplicates = true});
        EventHooks hooks;
        pushLog(decoder, hooks, log, cuts);
        ASSERT_EQ(hooks.events, wholeHooks.events) << round;
        ASSERT_EQ(healthText(decoder.health()), healthText(whole.health())) << round;
        ASSERT_EQ(decoder.store().recordCount(), whole.store().recordCount());
        for (int number = 1; number <= whole.store().recordCount(); ++number)
            ASSERT_EQ(decoder.store().record(number).values, whole.store().record(number).values);
    }
}

TEST(PushSession, AbandoningWhileSkippingKeepsTheSkippedStretch) {
    TelemetryDecoder decoder;
    EventHooks hooks;
    decoder.beginLog("live", hooks);
    const Bytes junk{1, 2};
    const Bytes frame{0xC0, 3, 0xC0};
    ASSERT_TRUE(decoder.feed(junk.data(), junk.size()));
    decoder.abandonFrame();
    ASSERT_TRUE(decoder.feed(frame.data(), frame.size()));
    ASSERT_TRUE(decoder.finishLog());
    EXPECT_EQ(hooks.yields, 2);  // the skipped stretch, then the frame
    EXPECT_EQ(healthText(decoder.health()), "frames=1 short=1 ");
}

TEST(PushSession, HealthIsCurrentDuringALogAndAnUnfinishedLogIsCutOff) {
    TelemetryDecoder decoder;
    DecodeHooks quiet;
    decoder.beginLog("live", quiet);
    const Bytes bytes{0xC0, 0, 0xDB, 0x41, 0x42, 0xC0, 0, 0xDB, 0x41};
    ASSERT_TRUE(decoder.feed(bytes.data(), bytes.size()));
    EXPECT_EQ(healthText(decoder.health()), "frames=1 short=1 bad_escapes=2 ");
    decoder.beginLog("next", quiet);  // the first log never finished
    EXPECT_EQ(healthText(decoder.health()), "frames=2 cut_off=1 short=1 bad_escapes=2 ");
    ASSERT_TRUE(decoder.finishLog());
    EXPECT_EQ(healthText(decoder.health()), "frames=2 cut_off=1 short=1 bad_escapes=2 ");
}

class FrameHooks : public DecodeHooks {
  public:
    void satelliteFrame(std::span<const std::uint8_t> frame,
                        std::string_view timestampText) override {
        reported.push_back({Bytes(frame.begin(), frame.end()), std::string(timestampText)});
    }
    std::vector<std::pair<Bytes, std::string>> reported;
};

TEST(SatelliteFrames, WholeDataFramesOfTheSatelliteWithTheTimeInForce) {
    const Bytes header = loggen::ax25Header("CQ", "VU4ZOD", 3);  // 16 bytes after the command
    Bytes onPort1 = header;
    onPort1[0] = 0x10;
    Bytes kissCommand = header;
    kissCommand[0] = 0x01;
    const Bytes tooShort(header.begin(), header.end() - 1);
    // Past 512 bytes, with bytes that are escaped on the way.
    Bytes longFrame = header;
    for (int i = 0; i < 600; ++i)
        longFrame.push_back(static_cast<std::uint8_t>(0xBF + i % 30));
    Bytes tooLong = header;
    tooLong.resize(kLongestReportedFrame + 1, 0xC0);
    Bytes longest = header;
    longest.resize(kLongestReportedFrame, 0x42);

    const Bytes telemetryFrame = telemetry();
    const Bytes log = concat(
        {frames({loggen::timestampContent("2024-01-02 03:04:05 UTC;1;2"), telemetryFrame, onPort1,
                 kissCommand, tooShort, loggen::telemetryContent(loggen::Telemetry{}, "DL1ABC"),
                 longFrame, binaryTime(0x0187E08CCAC0), tooLong, longest,
                 loggen::timestampContent("clock lost"), header}),
         Bytes{0xC0}, header});  // the last cut off by the end of the log
    const std::string text = "2024-01-02 03:04:05 UTC";
    const std::string binary = "2023-05-03 07:38:56.064 UTC";
    const std::vector<std::pair<Bytes, std::string>> expected = {
        {Bytes(telemetryFrame.begin() + 1, telemetryFrame.end()), text},
        {Bytes(onPort1.begin() + 1, onPort1.end()), text},
        {Bytes(longFrame.begin() + 1, longFrame.end()), text},
        {Bytes(), binary},
        {Bytes(longest.begin() + 1, longest.end()), binary},
        {Bytes(header.begin() + 1, header.end()), ""},
    };

    std::mt19937 random(3);
    for (const std::size_t largest : {std::size_t{0}, std::size_t{1}, std::size_t{700}}) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; largest != 0 && at < log.size();)
            cuts.push_back(at += 1 + random() % largest);
        TelemetryDecoder decoder(DecoderOptions{.reportSatelliteFrames = true});
        FrameHooks hooks;
        pushLog(decoder, hooks, log, cuts);
        ASSERT_EQ(hooks.reported.size(), expected.size()) << largest;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(hooks.reported[i].first.size(), expected[i].first.size())
                << largest << " " << i;
            EXPECT_TRUE(hooks.reported[i] == expected[i]) << largest << " " << i;
        }
        // Records come as before.
        EXPECT_EQ(decoder.store().recordCount(), 1);
    }

    // Not asked: not told.
    TelemetryDecoder quiet;
    FrameHooks hooks;
    pushLog(quiet, hooks, log);
    EXPECT_TRUE(hooks.reported.empty());
}

}  // namespace
}  // namespace orvel2
