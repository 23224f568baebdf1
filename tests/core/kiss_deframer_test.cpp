/*
 * Checks KissDeframer, which cuts a byte stream into KISS frames between FEND bytes, undoes FESC
 * escapes, and hands each frame or skipped stretch to a FrameSink. Recorder turns each callback
 * into an Event, so whole runs compare with ==. deframe feeds a log in blocks of any size and then
 * calls finish, which delivers a frame cut off by the end. Most runs are repeated at several block
 * sizes, because the deframer's state must carry across block edges.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/kiss_deframer.h"

namespace orvel2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// content holds only the stored bytes, at most 512, while length is the reported frameLength;
// endOfFile marks a frame delivered by finish.
struct Event {
    bool skipped = false;  // a skipped stretch, else a frame
    Bytes content;         // the stored content positions
    int length = 0;
    bool endOfFile = false;
    bool operator==(const Event&) const = default;
};

// frameLength is one more than the content in every expectation here: {0x00, 0x41, 0x42} has
// length 4.
Event frame(Bytes content, bool endOfFile = false) {
    const int length = static_cast<int>(content.size()) + 1;
    return {false, std::move(content), length, endOfFile};
}
const Event kSkip{true, {}, 0, false};

class Recorder final : public FrameSink {
  public:
    // Checks on every call that stored is frameLength - 1, capped at 512; returning true lets the
    // deframer go on.
    bool frameReady(const FrameView& frame) override {
        EXPECT_EQ(frame.stored, std::min<std::size_t>(frame.frameLength - 1, 512));
        events.push_back({false, Bytes(frame.content, frame.content + frame.stored),
                          frame.frameLength, frame.endOfFileReached});
        return true;
    }
    bool bytesSkipped() override {
        events.push_back(kSkip);
        return true;
    }
    std::vector<Event> events;
};

// finish must come after the last block, so that a frame without its closing FEND is still
// reported.
std::vector<Event> deframe(const Bytes& log, std::size_t blockSize = 4096) {
    KissDeframer deframer;
    Recorder recorder;
    deframer.reset();
    for (std::size_t at = 0; at < log.size(); at += blockSize) {
        const std::size_t size = std::min(blockSize, log.size() - at);
        deframer.feed(log.data() + at, size, recorder);
    }
    deframer.finish(recorder);
    return recorder.events;
}

struct DeframeCase {
    const char* what;
    Bytes log;
    std::vector<Event> expected;
};

// 0xC0 is FEND and 0xDB is FESC. FESC followed by 0xDC or 0xDD gives 0xC0 or 0xDB, and FESC before
// any other byte drops both bytes. A FESC cut off by a FEND or by the end is dropped alone.
TEST(KissDeframer, CutsAndUnescapes) {
    const DeframeCase cases[] = {
        {"two frames",
         {0xC0, 0x00, 0x41, 0x42, 0xC0, 0xC0, 0x00, 0x43, 0xC0},
         {frame({0x00, 0x41, 0x42}), frame({0x00, 0x43})}},
        {"a shared FEND",
         {0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0},
         {frame({0x00, 0x41}), frame({0x00, 0x42})}},
        {"FENDs in a row delimit nothing",
         {0xC0, 0x00, 0x41, 0xC0, 0xC0, 0xC0, 0x00, 0x42, 0xC0},
         {frame({0x00, 0x41}), frame({0x00, 0x42})}},
        {"escaped FEND", {0xC0, 0x00, 0xDB, 0xDC, 0x41, 0xC0}, {frame({0x00, 0xC0, 0x41})}},
        {"escaped FESC", {0xC0, 0x00, 0xDB, 0xDD, 0xC0}, {frame({0x00, 0xDB})}},
        {"unescaped TFEND and TFESC are data",
         {0xC0, 0x00, 0xDC, 0xDD, 0xC0},
         {frame({0x00, 0xDC, 0xDD})}},
        {"a bad escape drops both bytes and ends with the frame",
         {0xC0, 0x00, 0xDB, 0x41, 0xC0, 0xC0, 0x00, 0xDC, 0xC0},
         {frame({0x00}), frame({0x00, 0xDC})}},
        {"bytes before the first FEND",
         {0x03, 0x04, 0xC0, 0x01, 0x02, 0xC0},
         {kSkip, frame({0x01, 0x02})}},
        {"two escapes",
         {0xC0, 0x01, 0xDB, 0xDD, 0x02, 0xDB, 0xDC, 0x03, 0xC0},
         {frame({0x01, 0xDB, 0x02, 0xC0, 0x03})}},
        {"escape of an ordinary byte",
         {0xC0, 0x01, 0xDB, 0x04, 0xDD, 0x02, 0xC0},
         {frame({0x01, 0xDD, 0x02})}},
        {"FESC FESC", {0xC0, 0x01, 0xDB, 0xDB, 0x02, 0xC0}, {frame({0x01, 0x02})}},
        {"FESC before the closing FEND", {0xC0, 0x01, 0xDB, 0xC0}, {frame({0x01})}},
        {"cut off by the end", {0xC0, 0x00, 0x41, 0x42}, {frame({0x00, 0x41, 0x42}, true)}},
        {"cut off inside an escape", {0xC0, 0x00, 0x41, 0xDB}, {frame({0x00, 0x41}, true)}},
        {"ends with a FEND", {0xC0, 0x00, 0x41, 0xC0}, {frame({0x00, 0x41})}},
        {"empty", {}, {}},
        {"only FENDs", {0xC0, 0xC0, 0xC0}, {}},
        {"no FEND at all", {0x01, 0x02, 0x03}, {kSkip}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deframe(c.log), c.expected) << c.what;
        EXPECT_EQ(deframe(c.log, 1), c.expected) << c.what << " (byte by byte)";
    }
}

// i % 191 keeps every byte below 0xC0 and 0xDB, so nothing is escaped and the 600 bytes arrive as
// written: length 601, with the first 512 stored.
TEST(KissDeframer, LongFramesKeepTheirFirst512BytesAndTrueLength) {
    Bytes log{0xC0};
    for (int i = 0; i < 600; ++i)
        log.push_back(static_cast<std::uint8_t>(i % 191));
    log.push_back(0xC0);
    const auto events = deframe(log);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].length, 601);
    EXPECT_EQ(events[0].content, Bytes(log.begin() + 1, log.begin() + 513));

    // A frame longer than the cap reports kMaxFrameLength as its length rather than its true size.
    Bytes huge(40000, 0x41);
    huge.front() = 0xC0;
    huge.back() = 0xC0;
    EXPECT_EQ(deframe(huge).at(0).length, KissDeframer::kMaxFrameLength);
}

// Content bytes run from 1 to 150 and are never special, so each frame's unescaped content equals
// what was written. Lengths 1 to 600 cross the 512 cap, and block sizes around 64 put frame edges
// at many offsets within a block.
TEST(KissDeframer, EveryFrameLengthArrivesWhole) {
    Bytes log;
    std::vector<Event> expected;
    for (int length = 1; length <= 600; ++length) {
        Bytes content(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            content[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(1 + (i * 7 + length) % 150);
        log.push_back(0xC0);
        log.insert(log.end(), content.begin(), content.end());
        log.push_back(0xC0);
        content.resize(std::min<std::size_t>(content.size(), 512));
        expected.push_back({false, content, length + 1, false});
    }
    for (const std::size_t blockSize : {1, 63, 64, 65, 4096, 65536}) {
        EXPECT_EQ(deframe(log, blockSize), expected) << "block size " << blockSize;
    }
}

// The fixed seed keeps the log the same on every run, and more than 1000 frames make the
// comparison cover many cuts.
TEST(KissDeframer, ResultDoesNotDependOnBlockSize) {
    std::mt19937 random(42);
    Bytes log(20000);
    // Mostly special bytes, so that every state meets every block edge.
    const std::uint8_t alphabet[] = {0xC0, 0xDB, 0xDC, 0xDD, 0x00, 0x41};
    for (auto& byte : log)
        byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : alphabet[random() % 6];
    const auto whole = deframe(log, log.size());
    ASSERT_GT(whole.size(), 1000u);
    for (const std::size_t blockSize : {1, 2, 3, 15, 16, 17, 511, 4096}) {
        EXPECT_EQ(deframe(log, blockSize), whole) << "block size " << blockSize;
    }
}

// frameReady returns false on the second frame; feed then returns false and never hands over the
// third frame, so frames stays 2.
TEST(KissDeframer, StopsWhenTheSinkSaysSo) {
    class StopAtSecond final : public FrameSink {
      public:
        bool frameReady(const FrameView&) override { return ++frames < 2; }
        bool bytesSkipped() override { return true; }
        int frames = 0;
    } sink;
    KissDeframer deframer;
    const Bytes log{0xC0, 0x01, 0xC0, 0x02, 0xC0, 0x03, 0xC0};
    EXPECT_FALSE(deframer.feed(log.data(), log.size(), sink));
    EXPECT_EQ(sink.frames, 2);
}

}  // namespace
}  // namespace orvel2
