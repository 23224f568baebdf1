// Feeds a fuzzed TNC byte stream to a LiveReception, in fuzzed blocks, at fuzzed arrival times,
// with the connection breaking at fuzzed points, and holds what it records against a model that
// takes the stream one byte at a time: the same bytes, whole frames only, frames cut at 64 KiB
// without a half escape, a timestamp frame before each data frame that lacks one. Decoding the
// recording afterwards, in one block and in blocks of chosen sizes, must give what was decoded
// live, record for record and bit for bit; only the frames the breaks dropped count apart.
//
// Numbers of two and eight bytes are big-endian. A 5-byte header:
//   0      flags: bit 0 listen without a recording; bit 1 end by destroying the reception
//          rather than by stop()
//   1      write of the recording that fails with ENOSPC, from 1 (0: none fails)
//   2      seed of the replay's block sizes (see SizeChooser)
//   3-4    largest replay block, 1 + (n % 4096)
// then operations, to the end of the input; arrival time 2014-01-19 12:34:56.123 UTC at first:
//   h < 0xF0         h bytes arrive in one block (0: an empty block)
//   0xF0             the connection breaks
//   0xF1 t           the arrival time becomes t (8 bytes, signed milliseconds since 1970)
//   0xF2 d           the arrival time moves on by d milliseconds (16 bits)
//   0xF3 to 0xF6 n s p, p % 32 bytes: the bytes repeated to (n + 1) * (h - 0xF2) bytes arrive
//                    in blocks of 1 + s bytes (n, s 16 bits), so that 64 KiB frames are reached
//   0xF7             stop(); what follows finds the reception stopped
//   0xF8 to 0xFF b   (h - 0xF8) * 256 + b bytes arrive in one block

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "block_feeding.h"
#include "decode/decode_hooks.h"
#include "decode/frame_health.h"
#include "decode/kiss_deframer.h"
#include "decode/live_reception.h"
#include "decode/telemetry_decoder.h"
#include "decoder_model.h"
#include "fuzz_check.h"
#include "model/record_store.h"

namespace {

using namespace orvel2;
using fuzzcheck::hex;
using fuzzcheck::InputReader;
using fuzzcheck::quoted;
using fuzzdecoder::Bytes;
using fuzzdecoder::ByteSpan;
using fuzzdecoder::recordDifference;
using fuzzdecoder::SizeChooser;

constexpr std::size_t kMaxFrame = 64 * 1024;
constexpr std::int64_t kFirstArrival = 1390134896123;       // 2014-01-19 12:34:56.123 UTC
constexpr std::int64_t kLastMillisecond = 253402300799999;  // 9999-12-31 23:59:59.999 UTC

// ---- The model --------------------------------------------------------------------------------

// A frame's raw bytes unescaped as KISS has it: a FESC with anything but TFEND or TFESC after it
// goes with that byte; a FESC with nothing after it stands for nothing.
struct Unescaped {
    Bytes content;
    std::int64_t badEscapes = 0;
};

Unescaped unescape(const Bytes& raw) {
    Unescaped out;
    bool escape = false;
    for (const std::uint8_t byte : raw) {
        if (escape) {
            escape = false;
            if (byte == kTfend) {
                out.content.push_back(kFend);
            } else if (byte == kTfesc) {
                out.content.push_back(kFesc);
            } else {
                ++out.badEscapes;
            }
        } else if (byte == kFesc) {
            escape = true;
        } else {
            out.content.push_back(byte);
        }
    }
    return out;
}

// Whether the frame sets a time, told by a decoder that sees it alone: a timestamp frame's
// outcome depends on nothing before it.
bool setsTime(const Bytes& raw) {
    static TelemetryDecoder probe;
    DecodeHooks hooks;
    Bytes log;
    log.reserve(raw.size() + 2);
    log.push_back(kFend);
    log.insert(log.end(), raw.begin(), raw.end());
    log.push_back(kFend);
    const std::int64_t before = probe.health().timestamps;
    probe.beginLog("probe", hooks);
    probe.feed(log.data(), log.size());
    probe.finishLog();
    return probe.health().timestamps != before;
}

struct RecordedFrame {
    Bytes raw;
    bool cut = false;     // the TNC's frame was longer than 64 KiB
    std::size_t end = 0;  // where the recording is after its closing FEND
};

// The reception one byte at a time.
class ModelReception {
  public:
    void take(std::uint8_t byte, std::int64_t arrival) {
        if (!running) return;
        if (byte == kFend) {
            if (!skipping_ && !frame_.empty()) frameEnded(arrival);
            frame_.clear();
            cut_ = false;
            skipping_ = false;
            return;
        }
        if (skipping_) return;
        if (frame_.size() < kMaxFrame) {
            frame_.push_back(byte);
        } else {
            cut_ = true;
        }
    }

    void breaks() {
        if (!running) return;
        if (!skipping_ && !frame_.empty()) ++framesDropped;  // any raw bytes make a frame
        frame_.clear();
        cut_ = false;
        skipping_ = true;
        lastSetTime_ = false;
    }

    void stop() {
        breaks();
        running = false;
    }

    Bytes recording;
    std::vector<RecordedFrame> frames;  // timestamp frames included
    std::int64_t framesDropped = 0;     // frames in flight with content that breaks dropped
    bool running = true;

  private:
    void record(const Bytes& raw, bool cut) {
        recording.push_back(kFend);
        recording.insert(recording.end(), raw.begin(), raw.end());
        recording.push_back(kFend);
        frames.push_back({raw, cut, recording.size()});
    }

    void frameEnded(std::int64_t arrival) {
        if (cut_) {
            std::size_t run = 0;
            while (run < frame_.size() && frame_[frame_.size() - 1 - run] == kFesc)
                ++run;
            if (run % 2 == 1) frame_.pop_back();  // the FESC whose partner was cut off
        }
        if (frame_.empty()) return;
        const Unescaped unescaped = unescape(frame_);
        const bool data = !unescaped.content.empty() && (unescaped.content[0] & 0x0F) == 0;
        if (data && !lastSetTime_) {
            const std::int64_t clamped = std::clamp<std::int64_t>(arrival, 0, kLastMillisecond);
            const std::string text = fuzzdecoder::utcText(static_cast<std::uint64_t>(clamped));
            Bytes timestamp{kTimestampCommand};
            timestamp.insert(timestamp.end(), text.begin(), text.end());
            record(timestamp, false);
        }
        record(frame_, cut_);
        lastSetTime_ = setsTime(frame_);
    }

    Bytes frame_;
    bool skipping_ = true;
    bool cut_ = false;
    bool lastSetTime_ = false;
};

// ---- The reception's surroundings -------------------------------------------------------------

class Sink final : public RecordingSink {
  public:
    explicit Sink(std::size_t failingWrite) : failingWrite_(failingWrite) {}

    int write(const std::uint8_t* data, std::size_t size) override {
        ++writes;
        FUZZ_REQUIRE(
            failingWrite_ == 0 || writes <= failingWrite_,
            "recording written to after its write " + std::to_string(failingWrite_) + " failed");
        if (writes == failingWrite_) {
            failed = true;
            return ENOSPC;
        }
        bytes.insert(bytes.end(), data, data + size);
        return 0;
    }

    Bytes bytes;
    std::size_t writes = 0;
    bool failed = false;

  private:
    std::size_t failingWrite_;
};

class Hooks final : public DecodeHooks {
  public:
    void timestampSeen(std::string_view text) override { seen.emplace_back(text); }
    void finished() override { ++finishedCalls; }

    std::vector<std::string> seen;
    int finishedCalls = 0;
};

// Brings a decoder kept from the last input into a known state: a new set, timestamp "UTC".
void prime(TelemetryDecoder& decoder) {
    static const Bytes kPrimer = [] {
        Bytes frame{kFend, kTimestampCommand, 'U', 'T', 'C', kFend};
        return frame;
    }();
    DecodeHooks hooks;
    decoder.beginLog("primer", hooks);
    decoder.feed(kPrimer.data(), kPrimer.size());
    decoder.finishLog();
    decoder.startSet();
    FUZZ_REQUIRE(decoder.currentTimestamp() == "UTC" && decoder.store().recordCount() == 0 &&
                     !decoder.decoding(),
                 "a decoder does not start over");
}

std::string around(const Bytes& bytes, std::size_t at) {
    const std::size_t from = at < 16 ? 0 : at - 16;
    const std::size_t size = std::min<std::size_t>(bytes.size() - std::min(from, bytes.size()), 48);
    return "[" + std::to_string(from) + "..] " +
           hex(ByteSpan(bytes).subspan(std::min(from, bytes.size()), size));
}

std::size_t firstDifference(const Bytes& a, const Bytes& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// ---- Checks -----------------------------------------------------------------------------------

std::size_t trailingFescs(ByteSpan frame) {
    std::size_t run = 0;
    while (run < frame.size() && frame[frame.size() - 1 - run] == kFesc)
        ++run;
    return run;
}

// Whole frames, none over 64 KiB, and none cut with half an escape at its end.
void requireWholeFrames(const Bytes& recording, const ModelReception& model) {
    if (recording.empty()) return;
    FUZZ_REQUIRE(recording.front() == kFend && recording.back() == kFend,
                 "the recording of " + std::to_string(recording.size()) +
                     " bytes does not begin and end with FEND: " + around(recording, 0) + " ... " +
                     around(recording, recording.size() - 1));
    std::size_t index = 0;
    for (std::size_t at = 0; at < recording.size();) {
        if (recording[at] == kFend) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < recording.size() && recording[end] != kFend)
            ++end;
        const ByteSpan frame = ByteSpan(recording).subspan(at, end - at);
        FUZZ_REQUIRE(frame.size() <= kMaxFrame, "recorded frame " + std::to_string(index + 1) +
                                                    " at byte " + std::to_string(at) + " has " +
                                                    std::to_string(frame.size()) + " raw bytes");
        if (index < model.frames.size() && model.frames[index].cut) {
            const std::size_t run = trailingFescs(frame);
            FUZZ_REQUIRE(run % 2 == 0, "recorded frame " + std::to_string(index + 1) + " of " +
                                           std::to_string(frame.size()) +
                                           " raw bytes, cut at 64 KiB, ends in a run of " +
                                           std::to_string(run) +
                                           " FESC: " + around(recording, end - 1));
        }
        ++index;
        at = end;
    }
}

// The live decode against a replay of the recording: the same in all but the frames dropped.
void requireSameDecode(const TelemetryDecoder& live, const Hooks& liveHooks,
                       const TelemetryDecoder& replay, const Hooks& replayHooks,
                       const ModelReception& model, const std::string& how) {
    const std::string what = "live decode vs the recording decoded " + how;
    FUZZ_REQUIRE(liveHooks.finishedCalls == 1 && replayHooks.finishedCalls == 1,
                 what + ": finished " + std::to_string(liveHooks.finishedCalls) + " and " +
                     std::to_string(replayHooks.finishedCalls) + " times");
    const auto liveEntries = live.health().entries();
    const auto replayEntries = replay.health().entries();
    for (std::size_t i = 0; i < liveEntries.size(); ++i) {
        const std::string_view key = liveEntries[i].key;
        const std::int64_t dropped = key == "cut_off" || key == "frames" ? model.framesDropped : 0;
        FUZZ_REQUIRE(liveEntries[i].value == replayEntries[i].value + dropped,
                     what + ": frame health " + std::string(key) + " " +
                         std::to_string(liveEntries[i].value) + " vs " +
                         std::to_string(replayEntries[i].value) + " + " + std::to_string(dropped) +
                         " (" + std::to_string(model.framesDropped) +
                         " frames dropped by breaks)");
    }
    const RecordStore& ours = live.store();
    const RecordStore& theirs = replay.store();
    FUZZ_REQUIRE(
        ours.recordCount() == theirs.recordCount() && live.recordsMade() == replay.recordsMade(),
        what + ": " + std::to_string(ours.recordCount()) + " vs " +
            std::to_string(theirs.recordCount()) + " records in the store, " +
            std::to_string(live.recordsMade()) + " vs " + std::to_string(replay.recordsMade()) +
            " made");
    for (std::int32_t n = 1; n <= ours.recordCount(); ++n) {
        const std::string difference = recordDifference(ours.record(n), theirs.record(n));
        FUZZ_REQUIRE(difference.empty(),
                     what + ": record " + std::to_string(n) + ": " + difference);
    }
    FUZZ_REQUIRE(live.currentTimestamp() == replay.currentTimestamp(),
                 what + ": current timestamp " + quoted(live.currentTimestamp()) + " vs " +
                     quoted(replay.currentTimestamp()));
    if (liveHooks.seen != replayHooks.seen) {
        const std::vector<std::string>& a = liveHooks.seen;
        const std::vector<std::string>& b = replayHooks.seen;
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        fuzzcheck::fail(what + ": " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) +
                        " timestamps seen; number " + std::to_string(i + 1) + " " +
                        (i < a.size() ? quoted(a[i]) : "none") + " vs " +
                        (i < b.size() ? quoted(b[i]) : "none"));
    }
}

// Bytes in memory of exactly their size, where AddressSanitizer sees a read past the end.
std::unique_ptr<std::uint8_t[]> ownCopy(ByteSpan bytes) {
    auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

std::int64_t readTime(InputReader& in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | in.byte();
    return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.byte();
    const bool withRecording = (flags & 1) == 0;
    const bool destroy = (flags & 2) != 0;
    const std::size_t failingWrite = in.byte();
    const std::uint8_t replaySeed = in.byte();
    const std::size_t replayLargest = 1 + in.u16() % 4096;

    // Decoders fill 10000 slots when made: kept from input to input.
    static TelemetryDecoder liveDecoder;
    static TelemetryDecoder wholeDecoder;
    static TelemetryDecoder piecesDecoder;
    for (TelemetryDecoder* decoder : {&liveDecoder, &wholeDecoder, &piecesDecoder})
        prime(*decoder);

    Sink sink(failingWrite);
    Hooks liveHooks;
    ModelReception model;
    std::optional<LiveReception> live;
    live.emplace(liveDecoder);
    live->start("live", liveHooks, withRecording ? &sink : nullptr);
    FUZZ_REQUIRE(live->running() && live->recording() == withRecording &&
                     live->bytesRecorded() == 0 && live->recordingError() == 0,
                 "a reception that has just started");

    std::int64_t arrival = kFirstArrival;
    const auto arrive = [&](ByteSpan block) {
        const auto copy = ownCopy(block);
        live->receive(copy.get(), block.size(), arrival);
        for (const std::uint8_t byte : block)
            model.take(byte, arrival);
        FUZZ_REQUIRE(live->recording() == (live->running() && withRecording && !sink.failed),
                     std::string("recording() ") + (live->recording() ? "true" : "false") +
                         (sink.failed ? " after a failed write" : ""));
    };
    while (in.left() > 0) {
        const std::uint8_t op = in.byte();
        if (op < 0xF0) {
            arrive(in.take(op));
        } else if (op == 0xF0) {
            live->connectionBroken();
            model.breaks();
        } else if (op == 0xF1) {
            arrival = readTime(in);
        } else if (op == 0xF2) {
            arrival = static_cast<std::int64_t>(static_cast<std::uint64_t>(arrival) + in.u16());
        } else if (op <= 0xF6) {
            const std::size_t total = (in.u16() + std::size_t{1}) * (op - 0xF2);
            const std::size_t piece = 1 + std::size_t{in.u16()};
            const ByteSpan part = in.take(in.byte() % 32);
            Bytes pattern(part.begin(), part.end());
            if (pattern.empty()) pattern.push_back(op);
            Bytes bytes(total);
            for (std::size_t i = 0; i < total; ++i)
                bytes[i] = pattern[i % pattern.size()];
            for (std::size_t at = 0; at < total; at += piece)
                arrive(ByteSpan(bytes).subspan(at, std::min(piece, total - at)));
        } else if (op == 0xF7) {
            live->stop();
            model.stop();
            FUZZ_REQUIRE(!live->running() && !liveDecoder.decoding(), "still running after stop()");
        } else {
            const std::size_t count = (op - 0xF8) * std::size_t{256} + in.byte();
            arrive(in.take(count));
        }
    }
    // Ending records nothing: the counts are the same before and after.
    const std::int64_t bytesRecorded = live->bytesRecorded();
    const int recordingError = live->recordingError();
    if (destroy) {
        live.reset();
    } else {
        live->stop();
        FUZZ_REQUIRE(!live->running() && !live->recording(), "still running after stop()");
        FUZZ_REQUIRE(
            live->bytesRecorded() == bytesRecorded && live->recordingError() == recordingError,
            "stop() changed the count of bytes recorded or the recording error");
    }
    model.stop();
    FUZZ_REQUIRE(!liveDecoder.decoding(), "the decoder's log still open after the reception");

    // 1. Whole frames, and 4. the count of bytes recorded.
    requireWholeFrames(sink.bytes, model);
    FUZZ_REQUIRE(bytesRecorded == static_cast<std::int64_t>(sink.bytes.size()),
                 std::to_string(bytesRecorded) + " bytes recorded by the count, " +
                     std::to_string(sink.bytes.size()) + " written");
    FUZZ_REQUIRE(recordingError == (sink.failed ? ENOSPC : 0),
                 "recording error " + std::to_string(recordingError) + " after " +
                     (sink.failed ? "a failed write" : "no failed write"));

    // 2. The same bytes as the model; after a failed write, what the model has up to the end of
    // a frame.
    const Bytes& expected = model.recording;
    if (!withRecording) {
        FUZZ_REQUIRE(sink.writes == 0, "written to a recording that was never given");
    } else if (!sink.failed) {
        const std::size_t at = firstDifference(sink.bytes, expected);
        FUZZ_REQUIRE(sink.bytes == expected,
                     "recording of " + std::to_string(sink.bytes.size()) +
                         " bytes vs the model's " + std::to_string(expected.size()) +
                         ", first difference at byte " + std::to_string(at) + "\n  recorded " +
                         around(sink.bytes, at) + "\n  model    " + around(expected, at));
    } else {
        const std::size_t at = firstDifference(sink.bytes, expected);
        const bool frameEnd =
            sink.bytes.empty() ||
            std::any_of(model.frames.begin(), model.frames.end(),
                        [&](const RecordedFrame& frame) { return frame.end == sink.bytes.size(); });
        FUZZ_REQUIRE(at == sink.bytes.size() && frameEnd,
                     "recording of " + std::to_string(sink.bytes.size()) +
                         " bytes up to the failed write " + std::to_string(failingWrite) +
                         " is not whole frames of the model's " + std::to_string(expected.size()) +
                         ", first difference at byte " + std::to_string(at));
    }

    // 3. The recording decoded afterwards: in one block, and in blocks of chosen sizes.
    Hooks wholeHooks;
    SizeChooser oneBlock(0);
    FUZZ_REQUIRE(fuzzdecoder::pushLog(wholeDecoder, wholeHooks, expected, oneBlock,
                                      std::max<std::size_t>(expected.size(), 1)),
                 "the recording decoded in one block did not finish");
    requireSameDecode(liveDecoder, liveHooks, wholeDecoder, wholeHooks, model, "in one block");
    Hooks piecesHooks;
    SizeChooser sizes(replaySeed);
    FUZZ_REQUIRE(fuzzdecoder::pushLog(piecesDecoder, piecesHooks, expected, sizes, replayLargest),
                 "the recording decoded in blocks did not finish");
    requireSameDecode(liveDecoder, liveHooks, piecesDecoder, piecesHooks, model,
                      "in blocks of up to " + std::to_string(replayLargest) + ", size seed " +
                          std::to_string(replaySeed));
    return 0;
}
