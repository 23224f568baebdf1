// Live reception: whole frames recorded and decoded alike, arrival times, cut connections,
// and the recording file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "decode/live_reception.h"
#include "decode/telemetry_decoder.h"
#include "export/recording_file.h"
#include "loggen/log_generator.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using loggen::Bytes;
using test_support::readFile;
using test_support::TempDir;

// 2023-05-03 07:38:56.077 UTC
constexpr std::int64_t kArrival = 1683099536077;

// Used as the recording sink: write either keeps the bytes and returns 0, or returns failWith, an
// errno value, and keeps nothing.
class MemorySink : public RecordingSink {
  public:
    int write(const std::uint8_t* data, std::size_t size) override {
        if (failWith != 0) return failWith;
        bytes.insert(bytes.end(), data, data + size);
        return 0;
    }
    Bytes bytes;
    int failWith = 0;
};

// Collects each timestamp text the decoder reports, in order.
class Records : public DecodeHooks {
  public:
    void timestampSeen(std::string_view text) override { timestamps.emplace_back(text); }
    std::vector<std::string> timestamps;
};

Bytes kiss(const Bytes& content) {
    return loggen::kissFrame(content);
}

// Joins byte sequences so that each expected recording reads as the frames it is made of.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The timestamp frame the reception is expected to record in front of a data frame that arrives
// without a time of its own; its text is kArrival in UTC.
const Bytes kArrivalFrame = kiss(loggen::timestampContent("2023-05-03 07:38:56.077 UTC"));

// One record per frame, as the decoder holds them: the values and the timestamp text.
std::vector<std::string> recordsOf(const RecordStore& store) {
    // Records are numbered from 1. std::to_string keeps six decimals, so equal lines mean equal
    // timestamps and values to that precision.
    std::vector<std::string> out;
    for (int k = 1; k <= store.recordCount(); ++k) {
        const TelemetryRecord& record = store.record(k);
        std::string line = record.timestampText;
        for (const double value : record.values)
            line += ";" + std::to_string(value);
        out.push_back(line);
    }
    return out;
}

struct Received {
    Bytes recorded;
    FrameHealth health;
    std::vector<std::string> timestamps;
};

// Each call uses a fresh decoder and reception, stamps every block with kArrival, and stops the
// reception before returning the recording.
Received receiveAll(const std::vector<Bytes>& blocks) {
    TelemetryDecoder decoder;
    LiveReception reception(decoder);
    MemorySink sink;
    Records hooks;
    reception.start("live", hooks, &sink);
    for (const Bytes& block : blocks)
        reception.receive(block.data(), block.size(), kArrival);
    reception.stop();
    return {sink.bytes, decoder.health(), hooks.timestamps};
}

// A data frame is recorded after the timestamp frame that came before it. kArrivalFrame goes in
// front instead when there was none, when that one held no time, or when it was already used by an
// earlier data frame. Frames are recorded with their escapes as received. Bytes before the first
// FEND, empty frames and an unfinished last frame are not recorded.
TEST(LiveReception, RecordsWholeFramesWithArrivalTimesWhereTheTncGaveNone) {
    const Bytes data = loggen::telemetryContent({});
    // The same data frame with its first byte set to 0x10, which the case name reads as port 1.
    const Bytes otherPort = Bytes{0x10} + Bytes(data.begin() + 1, data.end());
    const Bytes textTime = kiss(loggen::timestampContent("2024-01-02 03:04:05 UTC;pass"));
    const Bytes binaryTime = kiss(loggen::binaryTimestampContent(1700000000123));
    const Bytes noTime = kiss(loggen::timestampContent("no time here"));
    const Bytes command = kiss({0x06, 0x01});  // a TNC command: no data frame
    struct Case {
        const char* name;
        Bytes received;
        Bytes recorded;
    };
    const std::vector<Case> cases = {
        {"a data frame alone", kiss(data), kArrivalFrame + kiss(data)},
        {"a data frame on port 1", kiss(otherPort), kArrivalFrame + kiss(otherPort)},
        {"after a text time", textTime + kiss(data), textTime + kiss(data)},
        {"after a binary time", binaryTime + kiss(data), binaryTime + kiss(data)},
        {"after a command-9 frame without a time", noTime + kiss(data),
         noTime + kArrivalFrame + kiss(data)},
        {"a time stands for one frame only", textTime + kiss(data) + kiss(data),
         textTime + kiss(data) + kArrivalFrame + kiss(data)},
        {"other commands as received", command + kiss(data), command + kArrivalFrame + kiss(data)},
        {"bytes before the first FEND skipped, empty frames dropped",
         text("noise") + Bytes{0xC0, 0xC0, 0xC0} + kiss(data), kArrivalFrame + kiss(data)},
        {"escapes kept as received", kiss({0x00, 0xC0, 0xDB}),
         kArrivalFrame + Bytes{0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}},
        {"an escaped FEND command byte is a data frame", Bytes{0xC0, 0xDB, 0xDC, 0x01, 0xC0},
         kArrivalFrame + Bytes{0xC0, 0xDB, 0xDC, 0x01, 0xC0}},
        {"an unfinished frame is not recorded", kiss(data) + Bytes{0x00, 0x01},
         kArrivalFrame + kiss(data)},
    };
    // Each case runs once whole and once byte by byte; both runs must record the same bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receiveAll({c.received}).recorded, c.recorded);
        // Byte by byte, the same.
        std::vector<Bytes> bytes;
        for (const std::uint8_t byte : c.received)
            bytes.push_back({byte});
        EXPECT_EQ(receiveAll(bytes).recorded, c.recorded);
    }
}

TEST(LiveReception, DecodesExactlyWhatItRecords) {
    loggen::LogOptions options;
    options.seed = 7;
    options.passes = 2;
    options.damage = true;
    // Each pass splits the generated log into random blocks of 1 to 300 bytes, 250 ms apart, with
    // a different seed for each pass.
    for (const bool binary : {false, true}) {
        options.binaryTimestamps = binary;
        const Bytes log = loggen::generateLog(options);
        TelemetryDecoder live;
        LiveReception reception(live);
        MemorySink sink;
        Records hooks;
        reception.start("live", hooks, &sink);
        std::mt19937 random(binary ? 2 : 1);
        std::int64_t arrival = kArrival;
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t size = std::min<std::size_t>(random() % 300 + 1, log.size() - at);
            reception.receive(log.data() + at, size, arrival += 250);
            at += size;
        }
        reception.stop();

        // The recording is read back the way a log file is, through beginLog, feed and finishLog.
        // Records, timestamps and telemetry counts must equal the live ones, so the arrival frames
        // put into the recording give the replay the same times as the live decoding.
        TelemetryDecoder replay;
        Records replayHooks;
        replay.beginLog("recording", replayHooks);
        replay.feed(sink.bytes.data(), sink.bytes.size());
        replay.finishLog();
        EXPECT_GT(live.store().recordCount(), 40);
        EXPECT_EQ(recordsOf(live.store()), recordsOf(replay.store()));
        EXPECT_EQ(hooks.timestamps, replayHooks.timestamps);
        EXPECT_EQ(live.health().telemetry, replay.health().telemetry);
        // bytesRecorded counts exactly what reached the sink.
        EXPECT_EQ(reception.bytesRecorded(), static_cast<std::int64_t>(sink.bytes.size()));
    }
}

// connectionBroken drops the half-received frame and counts it once as cut off; a bad escape
// inside it is not counted. The next connection's stray bytes 0xDC 0x07 come before any FEND and
// are skipped. Its frame has no time frame before it, so it gets kArrivalFrame.
TEST(LiveReception, ABrokenConnectionCutsOffTheFrameInFlightOnly) {
    const Bytes data = loggen::telemetryContent({});
    const Bytes time = kiss(loggen::timestampContent("2024-01-02 03:04:05 UTC"));
    const Bytes whole = kiss(data);
    struct Case {
        const char* name;
        Bytes cut;  // received before the connection breaks
    };
    const std::vector<Case> cases = {
        {"mid-frame", Bytes(whole.begin(), whole.begin() + 30)},
        {"mid-escape", Bytes{0xC0, 0x00, 0x01, 0xDB}},
        {"after a bad escape", Bytes{0xC0, 0x00, 0xDB, 0x41}},
        {"after a bad escape alone", Bytes{0xC0, 0xDB, 0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelemetryDecoder decoder;
        LiveReception reception(decoder);
        MemorySink sink;
        Records hooks;
        reception.start("live", hooks, &sink);
        const Bytes before = time + whole + c.cut;
        reception.receive(before.data(), before.size(), kArrival);
        reception.connectionBroken();
        // The next connection starts clean, whatever its first bytes are.
        const Bytes after = Bytes{0xDC, 0x07} + whole;
        reception.receive(after.data(), after.size(), kArrival);
        reception.stop();
        EXPECT_EQ(sink.bytes, time + whole + kArrivalFrame + whole);
        EXPECT_EQ(decoder.health().cutOff, 1);
        EXPECT_EQ(decoder.health().badEscapes, 0);
        EXPECT_EQ(decoder.store().recordCount(), 2);
        EXPECT_EQ(decoder.store().record(1).timestampText, "2024-01-02 03:04:05 UTC");
        EXPECT_EQ(decoder.store().record(2).timestampText, "2023-05-03 07:38:56.077 UTC");
    }
}

// Only the first kMaxFrameBytes raw bytes of a longer frame are recorded, followed by its closing
// FEND. raw starts with 0x01, so it is no data frame and no arrival frame goes in front. When the
// last kept byte is a lone FESC it is dropped, leaving limit - 1 bytes. A FESC pair at the cut is
// a whole bad escape, which is kept and counted.
TEST(LiveReception, AFrameBeyond64KiBIsRecordedAsItsStart) {
    const std::size_t limit = LiveReception::kMaxFrameBytes;
    struct Case {
        const char* name;
        std::size_t fescAt;  // raw position of a lone FESC byte (0: none)
        bool dropped;        // the last byte kept is half an escape, so it goes
    };
    const std::vector<Case> cases = {
        {"plain", 0, false},
        {"an escape at the cut", limit - 1, true},
        // FESC FESC is a whole (bad) escape: nothing of it is dropped.
        {"a bad escape pair at the cut", limit - 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes raw(limit + 5000, 0x41);
        raw[0] = 0x01;  // no data frame: nothing inserted
        if (c.fescAt != 0) raw[c.fescAt] = 0xDB;
        if (c.fescAt == limit - 2) raw[limit - 1] = 0xDB;
        const Bytes received = Bytes{0xC0} + raw + Bytes{0xC0} + kiss({0x01, 0x02});
        Bytes expected(raw.begin(), raw.begin() + (c.dropped ? limit - 1 : limit));
        expected = Bytes{0xC0} + expected + Bytes{0xC0} + kiss({0x01, 0x02});
        std::vector<Bytes> blocks;
        // 4096-byte blocks make the long frame span many receive calls.
        for (std::size_t at = 0; at < received.size(); at += 4096) {
            blocks.emplace_back(received.begin() + at,
                                received.begin() + std::min(received.size(), at + 4096));
        }
        const Received result = receiveAll(blocks);
        EXPECT_EQ(result.recorded, expected);
        EXPECT_EQ(result.health.badEscapes, c.fescAt == limit - 2 ? 1 : 0);
        EXPECT_EQ(result.health.oversized, 1);
    }
}

class FrameSizes : public DecodeHooks {
  public:
    void satelliteFrame(std::span<const std::uint8_t> frame, std::string_view) override {
        sizes.push_back(frame.size());
    }
    std::vector<std::size_t> sizes;
};

// Everything after the header is 0xC0, so KISS escaping doubles it past kMaxFrameBytes and the
// frame is cut. The decoder must report that frame as empty rather than as its cut part, then the
// telemetry frame with its 79 bytes. The replay of the recording must report the same sizes.
TEST(LiveReception, AFrameCutAtItsLongestIsNeverForwardedAsWhole) {
    // Every byte after the header escaped: once unescaped, the cut frame is at its shortest.
    Bytes content = loggen::ax25Header("CQ", "VU4ZOD", 0);
    content.resize(LiveReception::kMaxFrameBytes, 0xC0);
    const Bytes received = kiss(content) + kiss(loggen::telemetryContent({}));
    TelemetryDecoder decoder(DecoderOptions{.reportSatelliteFrames = true});
    LiveReception reception(decoder);
    MemorySink sink;
    FrameSizes live;
    reception.start("live", live, &sink);
    reception.receive(received.data(), received.size(), kArrival);
    reception.stop();
    // Empty: too long to be sent, never a part sent for the whole.
    EXPECT_EQ(live.sizes, (std::vector<std::size_t>{0, 79}));

    TelemetryDecoder replay(DecoderOptions{.reportSatelliteFrames = true});
    FrameSizes recorded;
    replay.beginLog("recording", recorded);
    ASSERT_TRUE(replay.feed(sink.bytes.data(), sink.bytes.size()));
    ASSERT_TRUE(replay.finishLog());
    EXPECT_EQ(recorded.sizes, live.sizes);
}

// The write that fails with ENOSPC ends the recording. Nothing more is written even after the sink
// recovers, and the error stays in recordingError. Decoding goes on, so all three frames become
// records, but only the first, behind its arrival frame, is recorded.
TEST(LiveReception, AFailedRecordingWriteEndsTheRecordingNotTheDecoding) {
    TelemetryDecoder decoder;
    LiveReception reception(decoder);
    MemorySink sink;
    Records hooks;
    reception.start("live", hooks, &sink);
    const Bytes frame = kiss(loggen::telemetryContent({}));
    reception.receive(frame.data(), frame.size(), kArrival);
    sink.failWith = ENOSPC;
    reception.receive(frame.data(), frame.size(), kArrival);
    sink.failWith = 0;
    reception.receive(frame.data(), frame.size(), kArrival);
    reception.stop();
    EXPECT_EQ(reception.recordingError(), ENOSPC);
    EXPECT_FALSE(reception.recording());
    EXPECT_EQ(sink.bytes, kArrivalFrame + frame);
    EXPECT_EQ(decoder.store().recordCount(), 3);
}

// The name comes from the start time in UTC, to the second. Creating again in the same folder with
// the same time gives a "-2" name instead of overwriting. The folder works with or without a
// trailing slash.
TEST(RecordingFile, NamesByStartTimeAndNeverOverwrites) {
    EXPECT_EQ(RecordingFile::fileNameFor(kArrival), "orvel2-20230503-073856.kss");
    TempDir dir;
    for (const std::string& folder : {dir.path().string(), dir.path().string() + "/"}) {
        RecordingFile file;
        ASSERT_EQ(file.createIn(folder, kArrival), 0);
        const std::uint8_t frame[] = {0xC0, 0x01, 0xC0};
        EXPECT_EQ(file.write(frame, 3), 0);
        EXPECT_EQ(file.close(), 0);
    }
    EXPECT_EQ(readFile(dir.file("orvel2-20230503-073856.kss")), "\xC0\x01\xC0");
    EXPECT_EQ(readFile(dir.file("orvel2-20230503-073856-2.kss")), "\xC0\x01\xC0");
}

// Writes go to the operating system at once; the disk is asked to keep them at most once a
// second, by the file's own thread, and once more on closing.
TEST(RecordingFile, SyncsAtMostOnceASecond) {
    // Over 2.3 s of writes every 20 ms, each write is visible to a reader at once, and the sync
    // count stays between 1 and 3.
    TempDir dir;
    RecordingFile file;
    ASSERT_EQ(file.create(dir.file("pass.kss")), 0);
    const std::uint8_t frame[] = {0xC0, 0x01, 0xC0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
    int writes = 0;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(file.write(frame, 3), 0);
        ++writes;
        EXPECT_EQ(readFile(dir.file("pass.kss")).size(), 3u * writes);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(file.syncCount(), 1);
    EXPECT_LE(file.syncCount(), 3);
    EXPECT_EQ(file.close(), 0);
}

// A missing folder gives ENOENT and leaves no file open. The node named full is a character device
// whose writes the test expects to fail with ENOSPC. After closing it must still be a character
// device, so create opened the node instead of replacing it.
TEST(RecordingFile, ReportsWhyItCannotBeMadeOrWritten) {
    TempDir dir;
    RecordingFile missing;
    EXPECT_EQ(missing.createIn(dir.file("no-such-folder"), kArrival), ENOENT);
    EXPECT_FALSE(missing.isOpen());

    const std::string device = dir.file("full");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    RecordingFile full;
    ASSERT_EQ(full.create(device), 0);
    const std::uint8_t frame[] = {0xC0, 0x01, 0xC0};
    EXPECT_EQ(full.write(frame, 3), ENOSPC);
    full.close();
    EXPECT_TRUE(std::filesystem::is_character_file(device));
}

}  // namespace
}  // namespace orvel2
