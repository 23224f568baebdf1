// Decodes fuzzed logs twice, with different block sizes and read sizes, and against a model that
// takes the logs one byte at a time; or KISS-escapes fuzzed frame contents and demands them back
// from the deframer. Decodes must agree record for record, bit for bit; the JSON Lines and CSV
// written from the records must give them back.
//
// Numbers of two bytes are big-endian. Log mode (bit 0 of byte 0 clear), a 16-byte header, then the
// log bytes:
//   0      flags: bits 1-2 logs - 1; bit 3 repeat the logs; bit 4 the first decode's source ends
//          in a read error; bit 5 CSV with "," as decimal separator
//   1-2    block size of the first decode, 1 + (n % 4096); the second uses the default
//   3      seed of the first decode's read sizes (see SizeChooser)
//   4      repeat count - 1, halved (with bit 3)
//   5      yield at which the first decode's hooks stop it during the first log (0: never)
//   6      filler of the 64 bytes after each block handed to the deframer
//   7-12   three split points of the log bytes
// Frame mode (bit 0 of byte 0 set), a 9-byte header, then junk, then the frame contents:
//   1      junk bytes before the first FEND (FENDs among them are dropped)
//   2      bit 0 the last FEND is cut off; bit 1 frames share their FENDs
//   3      frame at which the sink stops the deframer (0: never)
//   4      seed of the feed sizes (see SizeChooser)
//   5-6    largest feed, 1 + (n % 4096)
//   7      filler after each block
//   8      unused
//   contents: a byte h < 0xF0 and h bytes; or h >= 0xF0, n (16 bits), p and p % 32 bytes: a
//   pattern repeated to (n + 1) * (h - 0xEF) bytes.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "decode/byte_source.h"
#include "decode/decode_hooks.h"
#include "decode/kiss_deframer.h"
#include "decode/number_reader.h"
#include "decode/telemetry_decoder.h"
#include "export/csv_export.h"
#include "export/jsonl_export.h"
#include "fuzz_check.h"
#include "loggen/log_generator.h"
#include "model/channel_table.h"
#include "model/record_store.h"

namespace {

using namespace orvel2;
using fuzzcheck::hex;
using fuzzcheck::InputReader;
using fuzzcheck::numberText;
using fuzzcheck::quoted;
using fuzzcheck::sameBits;
using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

constexpr std::size_t kStored = FrameBuffer::kSize;
constexpr std::size_t kReadAhead = FrameBuffer::kReadAhead;
constexpr int kMaxFrameLength = KissDeframer::kMaxFrameLength;

// Sizes of reads or feeds, from a seed: 0 always the largest; seeds 4k + 1 end a block just after
// each FEND or FESC, 4k + 2 just before, so that these land on block edges in every way; the
// others pseudo-random sizes.
class SizeChooser {
  public:
    explicit SizeChooser(std::uint8_t seed) : state_(seed * 2654435761u + 1), seed_(seed) {}
    // The size of the next block of `rest`, at most `largest` bytes.
    std::size_t next(ByteSpan rest, std::size_t largest) {
        largest = std::min(largest, rest.size());
        if (seed_ == 0 || largest <= 1) return largest;
        if (seed_ % 4 == 1 || seed_ % 4 == 2) {
            const std::size_t before = seed_ % 4 == 2 ? 1 : 0;
            for (std::size_t i = before; i < largest; ++i) {
                if (rest[i] == kFend || rest[i] == kFesc) return i + 1 - before;
            }
            return largest;
        }
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Now and then a run of short feeds: escapes and FENDs then fall on block edges.
        const std::size_t cap = (state_ & 0x300) == 0 ? std::min<std::size_t>(largest, 9) : largest;
        return 1 + state_ % cap;
    }

  private:
    std::uint32_t state_;
    std::uint8_t seed_;
};

// Bytes that would change a result if a scan took them for part of a block or a frame.
void fillReadAhead(std::uint8_t* at, std::uint8_t filler) {
    static constexpr std::uint8_t kNoise[] = {kFend,  kFesc, 'U', 'T',  'C',  ';', kTfend,
                                              kTfesc, 9,     99,  0xFF, 0x80, '5', 'e'};
    for (std::size_t i = 0; i < kReadAhead; ++i)
        at[i] = (filler & 1) != 0 ? kNoise[(filler / 2 + i) % sizeof kNoise] : filler;
}

// What a deframer reports: a skipped stretch, or a frame with its stored content.
struct Event {
    bool skipped = false;
    Bytes stored;
    int frameLength = 0;
    bool endOfFile = false;
    bool operator==(const Event&) const = default;
};

std::string describe(const Event& event) {
    if (event.skipped) return "skipped";
    return "frame length " + std::to_string(event.frameLength) +
           (event.endOfFile ? " cut off" : "") + ": " + hex(event.stored, 40);
}

std::string describe(const std::vector<Event>& events) {
    std::string out = std::to_string(events.size()) + " events";
    for (std::size_t i = 0; i < events.size() && i < 12; ++i)
        out += "\n    " + describe(events[i]);
    return out;
}

std::string firstDifference(const std::vector<Event>& got, const std::vector<Event>& expected) {
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        if (i >= got.size()) return "event " + std::to_string(i) + " missing";
        if (i >= expected.size()) return "event " + std::to_string(i) + " too many";
        if (!(got[i] == expected[i])) {
            return "event " + std::to_string(i) + ": got " + describe(got[i]) + "; expected " +
                   describe(expected[i]);
        }
    }
    return "none";
}

// The format one byte at a time, as plainly as it can be put.
std::vector<Event> modelDeframe(ByteSpan log) {
    std::vector<Event> events;
    bool inFrame = false;
    bool escape = false;
    bool skipped = false;
    std::uint64_t length = 0;
    Bytes stored;
    auto close = [&](bool endOfFile) {
        if (length > 0) {
            const int frameLength =
                static_cast<int>(std::min<std::uint64_t>(length + 1, kMaxFrameLength));
            events.push_back({false, stored, frameLength, endOfFile});
        }
        length = 0;
        stored.clear();
        escape = false;
    };
    auto keep = [&](std::uint8_t byte) {
        if (stored.size() < kStored) stored.push_back(byte);
        ++length;
    };
    for (const std::uint8_t byte : log) {
        if (!inFrame) {
            if (byte != kFend) {
                skipped = true;
                continue;
            }
            if (skipped) events.push_back({true, {}, 0, false});
            inFrame = true;
            continue;
        }
        if (escape) {
            escape = false;
            if (byte == kTfend) {
                keep(kFend);
            } else if (byte == kTfesc) {
                keep(kFesc);
            } else if (byte == kFend) {
                close(false);
            }
            continue;
        }
        if (byte == kFend) {
            close(false);
        } else if (byte == kFesc) {
            escape = true;
        } else {
            keep(byte);
        }
    }
    if (inFrame) {
        close(true);
    } else if (skipped) {
        events.push_back({true, {}, 0, false});
    }
    return events;
}

// Records what the deframer hands on, and stops it at a chosen event (counted from 1).
class EventRecorder final : public FrameSink {
  public:
    explicit EventRecorder(std::size_t stopAt = 0) : stopAt_(stopAt) {}

    bool frameReady(const FrameView& frame) override {
        FUZZ_REQUIRE(frame.frameLength >= 2 && frame.frameLength <= kMaxFrameLength,
                     "frame length " + std::to_string(frame.frameLength));
        FUZZ_REQUIRE(frame.stored == std::min<std::size_t>(frame.frameLength - 1, kStored),
                     "stored " + std::to_string(frame.stored) + " of a frame of length " +
                         std::to_string(frame.frameLength));
        // The read-ahead promised after the content must be there (AddressSanitizer tells).
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < frame.stored + kReadAhead; ++i)
            sum = static_cast<std::uint8_t>(sum + frame.content[i]);
        sink_ = static_cast<std::uint8_t>(sink_ + sum);
        events.push_back({false, Bytes(frame.content, frame.content + frame.stored),
                          frame.frameLength, frame.endOfFileReached});
        return events.size() != stopAt_;
    }
    bool bytesSkipped() override {
        events.push_back({true, {}, 0, false});
        return events.size() != stopAt_;
    }

    std::vector<Event> events;

  private:
    std::size_t stopAt_;
    volatile std::uint8_t sink_ = 0;
};

// Feeds `log` in blocks of chosen sizes, each in memory of its own with the read-ahead after it;
// false when the sink stopped the deframer.
bool feedLog(KissDeframer& deframer, ByteSpan log, SizeChooser& sizes, std::size_t largest,
             std::uint8_t filler, FrameSink& sink) {
    deframer.reset();
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t size = sizes.next(log.subspan(at), largest);
        const auto block = std::make_unique<std::uint8_t[]>(size + kReadAhead);
        std::memcpy(block.get(), log.data() + at, size);
        fillReadAhead(block.get() + size, filler);
        if (!deframer.feed(block.get(), size, sink)) return false;
        at += size;
    }
    return deframer.finish(sink);
}

// ---- Frame mode -------------------------------------------------------------------------------

void checkFrameContents(InputReader& in) {
    const std::size_t junkSize = in.byte();
    const std::uint8_t options = in.byte();
    const std::size_t stopAt = in.byte();
    const std::uint8_t seed = in.byte();
    const std::size_t largest = 1 + in.u16() % 4096;
    const std::uint8_t filler = in.byte();
    in.byte();

    Bytes junk;
    for (const std::uint8_t byte : in.take(junkSize)) {
        if (byte != kFend) junk.push_back(byte);
    }
    std::vector<Bytes> contents;
    std::size_t total = 0;
    // Room for a frame longer than the longest length reported, and not much more.
    constexpr std::size_t kBudget = 40 * 1024;
    while (in.left() > 0 && total < kBudget) {
        const std::uint8_t head = in.byte();
        Bytes content;
        if (head < 0xF0) {
            const ByteSpan part = in.take(head);
            content.assign(part.begin(), part.end());
        } else {
            const std::size_t size =
                std::min<std::size_t>((in.u16() + std::size_t{1}) * (head - 0xEF), kBudget);
            Bytes pattern;
            const ByteSpan part = in.take(in.byte() % 32);
            pattern.assign(part.begin(), part.end());
            if (pattern.empty()) pattern.push_back(head);
            content.resize(size);
            for (std::size_t i = 0; i < size; ++i)
                content[i] = pattern[i % pattern.size()];
        }
        total += content.size();
        contents.push_back(std::move(content));
    }

    const bool cutOff = (options & 1) != 0 && !contents.empty();
    const bool sharedFends = (options & 2) != 0;
    Bytes log = junk;
    if (sharedFends) log.push_back(kFend);
    for (const Bytes& content : contents) {
        const Bytes frame = loggen::kissFrame(content);
        FUZZ_REQUIRE(frame.size() >= 2 && frame.front() == kFend && frame.back() == kFend,
                     "loggen frame without its FENDs");
        log.insert(log.end(), frame.begin() + (sharedFends ? 1 : 0), frame.end());
    }
    if (cutOff) log.pop_back();

    std::vector<Event> expected;
    if (!junk.empty()) expected.push_back({true, {}, 0, false});
    for (const Bytes& content : contents) {
        if (content.empty()) continue;
        const std::size_t stored = std::min(content.size(), kStored);
        expected.push_back(
            {false, Bytes(content.begin(), content.begin() + stored),
             static_cast<int>(std::min<std::size_t>(content.size() + 1, kMaxFrameLength)), false});
    }
    if (cutOff && !contents.back().empty()) expected.back().endOfFile = true;

    // The plain model must agree with the contents; else the model is wrong, not the deframer.
    FUZZ_REQUIRE(modelDeframe(log) == expected,
                 "model of the format: " + firstDifference(modelDeframe(log), expected));

    static KissDeframer deframer;  // kept from input to input: reset() must be enough
    SizeChooser sizes(seed);
    EventRecorder stopping(stopAt);
    const bool finished = feedLog(deframer, log, sizes, largest, filler, stopping);
    const bool stops = stopAt > 0 && stopAt <= expected.size();
    FUZZ_REQUIRE(finished == !stops, std::string("deframer ") + (finished ? "went on" : "stopped") +
                                         " with the sink stopping at event " +
                                         std::to_string(stopAt) + " of " +
                                         std::to_string(expected.size()));
    const std::vector<Event> expectedPart(expected.begin(),
                                          expected.begin() + (stops ? stopAt : expected.size()));
    FUZZ_REQUIRE(stopping.events == expectedPart,
                 "frames of escaped contents, log " + hex(log) + ": " +
                     firstDifference(stopping.events, expectedPart) + "\n  got " +
                     describe(stopping.events) + "\n  expected " + describe(expectedPart));

    // Again after the stop, the whole way: in other feed sizes, and with every FEND and FESC on
    // a block edge, both ways.
    for (const std::uint8_t otherSeed :
         {static_cast<std::uint8_t>(seed + 3), std::uint8_t{1}, std::uint8_t{2}}) {
        SizeChooser otherSizes(otherSeed);
        EventRecorder all;
        FUZZ_REQUIRE(feedLog(deframer, log, otherSizes, 4096 + 1 - largest, filler, all),
                     "deframer stopped with a sink that never stops");
        FUZZ_REQUIRE(all.events == expected,
                     "frames of escaped contents after a reset, size seed " +
                         std::to_string(otherSeed) + ", log " + hex(log) + ": " +
                         firstDifference(all.events, expected));
    }
}

// ---- Decoding: sources, hooks and the model of the decoder ------------------------------------

// Serves a log in reads of chosen sizes, ending in end of file or a read error.
class ChunkedSource final : public ByteSource {
  public:
    ChunkedSource(ByteSpan bytes, std::uint8_t seed, bool endInError)
        : bytes_(bytes), sizes_(seed), endInError_(endInError) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
        if (bytes_.empty()) return endInError_ ? -1 : 0;
        const std::size_t count = sizes_.next(bytes_, size);
        std::memcpy(buffer, bytes_.data(), count);
        bytes_ = bytes_.subspan(count);
        return static_cast<std::ptrdiff_t>(count);
    }
    int errorNumber() const override { return endInError_ ? EIO : 0; }

  private:
    ByteSpan bytes_;
    SizeChooser sizes_;
    bool endInError_;
};

class RecordingHooks final : public DecodeHooks {
  public:
    explicit RecordingHooks(const TelemetryDecoder& decoder) : decoder_(decoder) {}
    void busy() override { ++busyCalls; }
    bool yield() override {
        FUZZ_REQUIRE(decoder_.decoding(), "yield while the decoder is not decoding");
        return ++yields != stopAt;
    }
    void timestampSeen(std::string_view text) override {
        FUZZ_REQUIRE(text == decoder_.currentTimestamp(), "timestampSeen gave " + quoted(text) +
                                                              ", the decoder holds " +
                                                              quoted(decoder_.currentTimestamp()));
        seen.emplace_back(text);
    }
    void finished() override { ++finishedCalls; }

    std::vector<std::string> seen;
    std::size_t yields = 0;
    std::size_t stopAt = 0;  // the yield that stops the decode, from 1; 0 never
    int busyCalls = 0;
    int finishedCalls = 0;

  private:
    const TelemetryDecoder& decoder_;
};

// What the decoder should hold, worked out from the model's frames.
struct ModelDecoder {
    std::string timestamp;
    std::vector<TelemetryRecord> records;
    std::int64_t dropped = 0;
    std::vector<std::string> seen;

    // Interprets the first `eventLimit` events of one log.
    void decodeLog(const std::vector<Event>& events, std::size_t eventLimit) {
        PassPosition pass;  // each log starts without a position
        for (std::size_t i = 0; i < events.size() && i < eventLimit; ++i) {
            if (!events[i].skipped) interpret(events[i], pass);
        }
    }

    static bool isTelemetry(const Event& frame) {
        const Bytes& c = frame.stored;
        if (frame.skipped || c[0] == kTimestampCommand || frame.endOfFile ||
            frame.frameLength - 1 < kTelemetryContentLength || c[20] != kTelemetryType) {
            return false;
        }
        for (std::size_t i = 0; i < kSatelliteCall.size(); ++i) {
            if ((c[8 + i] >> 1) != static_cast<std::uint8_t>(kSatelliteCall[i])) return false;
        }
        return true;
    }

    void interpret(const Event& frame, PassPosition& pass) {
        const Bytes& c = frame.stored;
        if (c[0] == kTimestampCommand) {
            takeTimestamp(
                std::string_view(reinterpret_cast<const char*>(c.data()) + 1, c.size() - 1), pass);
            return;
        }
        if (!isTelemetry(frame)) return;
        if (records.size() >= static_cast<std::size_t>(RecordStore::kCapacity)) {
            ++dropped;
            return;
        }
        records.push_back(makeRecord(c, pass));
    }

    void takeTimestamp(std::string_view text, PassPosition& pass) {
        timestamp.clear();
        if (text.find("UTC") == std::string_view::npos) return;
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find(';', start);
            fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        for (const char c : fields[0]) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (byte < 0x80) {
                timestamp += c;
            } else {
                timestamp += static_cast<char>(0xC0 | byte >> 6);
                timestamp += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        double* const targets[] = {&pass.azimuth, &pass.elevation, &pass.illumination};
        for (std::size_t field = 1; field < fields.size() && field <= 3; ++field)
            *targets[field - 1] = readFieldNumberInFull(fields[field]);
        seen.push_back(timestamp);
    }

    TelemetryRecord makeRecord(const Bytes& c, const PassPosition& pass) const {
        auto at = [&](int position) -> unsigned {
            return c[static_cast<std::size_t>(position - 1)];
        };
        TelemetryRecord record;
        record.timestampText = timestamp;
        char text[64];
        std::snprintf(text, sizeof text, "%02u%02u-%02u-%02u %02u:%02u:%02u", at(28), at(27),
                      at(26), at(25), at(24), at(23), at(22));
        record.clockText = text;
        std::snprintf(text, sizeof text, "%02ud %02uh %02um %02us", at(69), at(70), at(71), at(72));
        record.uptimeText = text;
        record.azimuth = pass.azimuth;
        record.elevation = pass.elevation;
        record.illumination = pass.illumination;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            const ChannelRow& row = ChannelTable::row(channel);
            double value = 0;
            switch (row.source) {
                case ChannelSource::LittleEndian:
                    value = ChannelTable::convert(
                        channel,
                        static_cast<std::int16_t>(at(row.position) | at(row.position + 1) << 8));
                    break;
                case ChannelSource::BigEndian:
                    value = ChannelTable::convert(
                        channel,
                        static_cast<std::int16_t>(at(row.position) << 8 | at(row.position + 1)));
                    break;
                case ChannelSource::Azimuth:
                    value = pass.azimuth;
                    break;
                case ChannelSource::Elevation:
                    value = pass.elevation;
                    break;
                case ChannelSource::Illumination:
                    value = pass.illumination;
                    break;
            }
            record.values[static_cast<std::size_t>(channel)] = value;
        }
        return record;
    }
};

std::string recordDifference(const TelemetryRecord& a, const TelemetryRecord& b) {
    if (a.timestampText != b.timestampText)
        return "timestamp " + quoted(a.timestampText) + " vs " + quoted(b.timestampText);
    if (a.clockText != b.clockText)
        return "clock " + quoted(a.clockText) + " vs " + quoted(b.clockText);
    if (a.uptimeText != b.uptimeText)
        return "uptime " + quoted(a.uptimeText) + " vs " + quoted(b.uptimeText);
    const double ours[] = {a.azimuth, a.elevation, a.illumination};
    const double theirs[] = {b.azimuth, b.elevation, b.illumination};
    static constexpr const char* kNames[] = {"azimuth", "elevation", "illumination"};
    for (int i = 0; i < 3; ++i) {
        if (!sameBits(ours[i], theirs[i]))
            return std::string(kNames[i]) + " " + numberText(ours[i]) + " vs " +
                   numberText(theirs[i]);
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!sameBits(a.values[i], b.values[i])) {
            return "channel " + std::to_string(i) + " " + numberText(a.values[i]) + " vs " +
                   numberText(b.values[i]);
        }
    }
    return {};
}

// What a decoder ended with, for comparing decoders with each other and with the model.
struct Outcome {
    const RecordStore* store = nullptr;
    const std::vector<TelemetryRecord>* records = nullptr;  // the model's, when no store
    std::int32_t count = 0;
    std::int64_t dropped = 0;
    std::string timestamp;
    std::vector<std::string> seen;

    const TelemetryRecord& record(std::int32_t number) const {
        return store != nullptr ? store->record(number)
                                : (*records)[static_cast<std::size_t>(number - 1)];
    }
};

Outcome outcomeOf(const TelemetryDecoder& decoder, const RecordingHooks& hooks) {
    return {&decoder.store(),
            nullptr,
            decoder.store().recordCount(),
            decoder.droppedFrames(),
            std::string(decoder.currentTimestamp()),
            hooks.seen};
}

Outcome outcomeOf(const ModelDecoder& model) {
    return {nullptr,       &model.records,  static_cast<std::int32_t>(model.records.size()),
            model.dropped, model.timestamp, model.seen};
}

void requireSame(const Outcome& a, const Outcome& b, const std::string& what) {
    FUZZ_REQUIRE(a.count == b.count, what + ": record count " + std::to_string(a.count) + " vs " +
                                         std::to_string(b.count));
    FUZZ_REQUIRE(a.dropped == b.dropped, what + ": dropped frames " + std::to_string(a.dropped) +
                                             " vs " + std::to_string(b.dropped));
    FUZZ_REQUIRE(a.timestamp == b.timestamp, what + ": current timestamp " + quoted(a.timestamp) +
                                                 " vs " + quoted(b.timestamp));
    FUZZ_REQUIRE(a.seen == b.seen, what + ": " + std::to_string(a.seen.size()) + " vs " +
                                       std::to_string(b.seen.size()) + " timestamps seen");
    for (std::int32_t n = 1; n <= a.count; ++n) {
        const std::string difference = recordDifference(a.record(n), b.record(n));
        FUZZ_REQUIRE(difference.empty(),
                     what + ": record " + std::to_string(n) + ": " + difference);
    }
}

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// "NN", "NNN": one byte's number.
bool byteNumber(std::string_view text) {
    if (text.size() < 2 || text.size() > 3) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return text.size() == 3 ? value >= 100 && value <= 255 : true;
}

// Splits `text` at the separators, which must come in the order given.
bool splitsInto(std::string_view text, std::string_view separators,
                std::vector<std::string_view>& parts) {
    parts.clear();
    for (const char separator : separators) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) return false;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return true;
}

bool clockShape(std::string_view text) {
    std::vector<std::string_view> parts;
    if (!splitsInto(text, "-- ::", parts)) return false;
    // The first part is the century and the year side by side; a year below 100 has two digits.
    const std::string_view first = parts[0];
    bool firstFits = false;
    for (std::size_t split = 2; split <= 3; ++split) {
        if (split < first.size() && byteNumber(first.substr(0, split)) &&
            byteNumber(first.substr(split))) {
            firstFits = true;
        }
    }
    if (!firstFits) return false;
    return std::all_of(parts.begin() + 1, parts.end(), byteNumber);
}

bool uptimeShape(std::string_view text) {
    std::vector<std::string_view> parts;
    if (!splitsInto(text, "   ", parts)) return false;
    static constexpr char kUnits[] = {'d', 'h', 'm', 's'};
    for (std::size_t i = 0; i < 4; ++i) {
        if (parts[i].empty() || parts[i].back() != kUnits[i]) return false;
        if (!byteNumber(parts[i].substr(0, parts[i].size() - 1))) return false;
    }
    return true;
}

// ---- Exports ----------------------------------------------------------------------------------

// A small JSON reader: just what one JSON Lines record needs, strict about the grammar.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool atEnd() const { return at_ == text_.size(); }

    bool string(std::string& out) {
        out.clear();
        if (!literal("\"")) return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return false;
                    unsigned point = 0;
                    for (int k = 0; k < 4; ++k) {
                        const char h = text_[at_++];
                        point <<= 4;
                        if (h >= '0' && h <= '9') {
                            point |= static_cast<unsigned>(h - '0');
                        } else if (h >= 'a' && h <= 'f') {
                            point |= static_cast<unsigned>(h - 'a' + 10);
                        } else if (h >= 'A' && h <= 'F') {
                            point |= static_cast<unsigned>(h - 'A' + 10);
                        } else {
                            return false;
                        }
                    }
                    // Only control characters need escapes here; anything else would be odd.
                    if (point >= 0x80) return false;
                    out += static_cast<char>(point);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // A number in JSON's grammar, or null (given as infinity).
    bool number(double& value) {
        if (literal("null")) {
            value = std::numeric_limits<double>::infinity();
            return true;
        }
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                ++at_;
            return at_ - from;
        };
        literal("-");
        const std::size_t integerStart = at_;
        const std::size_t integerDigits = digits();
        if (integerDigits == 0 || (integerDigits > 1 && text_[integerStart] == '0')) return false;
        if (literal(".") && digits() == 0) return false;
        if (literal("e") || literal("E")) {
            if (!literal("+")) literal("-");
            if (digits() == 0) return false;
        }
        const std::string number(text_.substr(start, at_ - start));
        char* end = nullptr;
        value = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size();
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

void checkJsonNumber(JsonReader& json, double expected, const std::string& what) {
    double value = 0;
    FUZZ_REQUIRE(json.number(value), "JSON Lines: " + what + " is no JSON number");
    // Infinity reads back as null; anything finite must come back bit for bit.
    FUZZ_REQUIRE(std::isinf(expected) ? std::isinf(value) : sameBits(value, expected),
                 "JSON Lines: " + what + " reads back as " + numberText(value) + ", not " +
                     numberText(expected));
}

void checkJsonLines(const RecordStore& store) {
    std::ostringstream out;
    writeJsonLines(out, store);
    const std::string text = out.str();
    FUZZ_REQUIRE(validUtf8(text), "JSON Lines output is not UTF-8");
    std::size_t lineStart = 0;
    std::string value;
    for (std::int32_t number = 1; number <= store.recordCount(); ++number) {
        const std::size_t lineEnd = text.find('\n', lineStart);
        FUZZ_REQUIRE(lineEnd != std::string::npos,
                     "JSON Lines: record " + std::to_string(number) + " has no line");
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const TelemetryRecord& record = store.record(number);
        const std::string where = "record " + std::to_string(number) + " " + quoted(line);
        JsonReader json(line);
        double recordNumber = 0;
        FUZZ_REQUIRE(
            json.literal("{\"record\":") && json.number(recordNumber) && recordNumber == number,
            "JSON Lines: " + where);
        const std::pair<const char*, const std::string*> texts[] = {
            {",\"timestamp\":", &record.timestampText},
            {",\"clock\":", &record.clockText},
            {",\"uptime\":", &record.uptimeText}};
        for (const auto& [key, expected] : texts) {
            FUZZ_REQUIRE(json.literal(key) && json.string(value),
                         "JSON Lines: " + std::string(key) + " of " + where);
            FUZZ_REQUIRE(value == *expected, "JSON Lines: " + std::string(key) + " reads back as " +
                                                 quoted(value) + ", not " + quoted(*expected));
        }
        const std::pair<const char*, double> numbers[] = {
            {",\"azimuth\":", record.azimuth},
            {",\"elevation\":", record.elevation},
            {",\"illumination\":", record.illumination}};
        for (const auto& [key, expected] : numbers) {
            FUZZ_REQUIRE(json.literal(key), "JSON Lines: " + std::string(key) + " of " + where);
            checkJsonNumber(json, expected, key + (" of " + where));
        }
        FUZZ_REQUIRE(json.literal(",\"values\":["), "JSON Lines: values of " + where);
        for (std::size_t i = 0; i < record.values.size(); ++i) {
            FUZZ_REQUIRE(i == 0 || json.literal(","), "JSON Lines: values of " + where);
            checkJsonNumber(json, record.values[i], "value " + std::to_string(i) + " of " + where);
        }
        FUZZ_REQUIRE(json.literal("]}") && json.atEnd(), "JSON Lines: end of " + where);
    }
    FUZZ_REQUIRE(lineStart == text.size(), "JSON Lines: text after the last record");
}

void checkCsv(const RecordStore& store, std::string_view separator) {
    std::ostringstream out;
    writeCsv(out, ChannelTable::names(), store, separator);
    const std::string text = out.str();
    std::string expected;
    for (const std::string& name : ChannelTable::names())
        expected += name + ";";
    expected += "\r\n";
    char number[400];
    for (std::int32_t n = 1; n <= store.recordCount(); ++n) {
        for (const double value : store.record(n).values) {
            std::snprintf(number, sizeof number, "%.2f", value);
            std::string field = number;
            if (const std::size_t point = field.find('.'); point != std::string::npos)
                field.replace(point, 1, separator);
            expected += field + ";";
        }
        expected += "\r\n";
    }
    if (text != expected) {
        std::size_t at = 0;
        while (at < text.size() && at < expected.size() && text[at] == expected[at])
            ++at;
        fuzzcheck::fail("CSV differs from printf's two decimals at byte " + std::to_string(at) +
                        ": " + quoted(text.substr(at, 40)) + " vs " +
                        quoted(expected.substr(at, 40)));
    }
}

// ---- Log mode ---------------------------------------------------------------------------------

// Brings a decoder kept from the last input into a known state: no records, timestamp "UTC".
void prime(TelemetryDecoder& decoder) {
    static const Bytes kPrimer = loggen::kissFrame(loggen::timestampContent("UTC"));
    MemorySource source(kPrimer);
    DecodeHooks hooks;
    decoder.decodeStream(source, hooks);
    decoder.clearRecords();
    FUZZ_REQUIRE(decoder.currentTimestamp() == "UTC" && decoder.store().recordCount() == 0 &&
                     decoder.droppedFrames() == 0,
                 "a decoder does not start over");
}

void checkLogs(InputReader& in, std::uint8_t flags) {
    const std::size_t logCount = 1 + ((flags >> 1) & 3);
    const bool repeat = (flags & 8) != 0;
    const bool endInError = (flags & 16) != 0;
    const std::string_view separator = (flags & 32) != 0 ? "," : ".";
    const std::size_t blockSize = 1 + in.u16() % 4096;
    const std::uint8_t readSeed = in.byte();
    const std::uint8_t repeatByte = in.byte();
    const std::size_t repeatCount = repeat ? 1 + 2 * std::size_t{repeatByte} : 1;
    const std::size_t stopAt = in.byte();
    const std::uint8_t filler = in.byte();
    std::array<std::size_t, 3> splits{};
    for (std::size_t& split : splits)
        split = in.u16();
    in.byte();
    in.byte();
    in.byte();
    const ByteSpan data = in.rest();
    for (std::size_t& split : splits)
        split %= data.size() + 1;
    std::sort(splits.begin(), splits.end());
    std::vector<ByteSpan> logs;
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < logCount; ++i) {
        logs.push_back(data.subspan(from, splits[i] - from));
        from = splits[i];
    }
    logs.push_back(data.subspan(from));

    // The deframer alone against the model of the format: fed as the first decode reads, and with
    // every FEND and FESC on a block edge, both ways.
    std::vector<std::vector<Event>> modelEvents;
    static KissDeframer deframer;
    for (const ByteSpan log : logs) {
        modelEvents.push_back(modelDeframe(log));
        for (const std::uint8_t seed : {readSeed, std::uint8_t{1}, std::uint8_t{2}}) {
            SizeChooser sizes(seed);
            EventRecorder recorder;
            FUZZ_REQUIRE(feedLog(deframer, log, sizes, blockSize, filler, recorder),
                         "deframer stopped with a sink that never stops");
            FUZZ_REQUIRE(recorder.events == modelEvents.back(),
                         "deframing " + hex(log) + " in blocks of up to " +
                             std::to_string(blockSize) + ", size seed " + std::to_string(seed) +
                             ": " + firstDifference(recorder.events, modelEvents.back()) +
                             "\n  got " + describe(recorder.events) + "\n  expected " +
                             describe(modelEvents.back()));
        }
    }

    // Rounds after the one that fills the store only add to the dropped frames: two are plenty.
    std::size_t telemetryPerRound = 0;
    for (const std::vector<Event>& events : modelEvents)
        telemetryPerRound += std::count_if(events.begin(), events.end(), ModelDecoder::isTelemetry);
    const std::size_t rounds = std::min(
        repeatCount, telemetryPerRound == 0 ? 2 : RecordStore::kCapacity / telemetryPerRound + 2);

    const bool stops = stopAt > 0 && stopAt <= modelEvents[0].size();
    ModelDecoder model;
    model.timestamp = "UTC";
    ModelDecoder stoppedModel = model;
    model.records.reserve(RecordStore::kCapacity);
    stoppedModel.records.reserve(RecordStore::kCapacity);
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < logs.size(); ++i) {
            model.decodeLog(modelEvents[i], SIZE_MAX);
            stoppedModel.decodeLog(modelEvents[i],
                                   round == 0 && i == 0 && stops ? stopAt : SIZE_MAX);
        }
    }

    // Decoders kept from input to input: building one fills 10000 slots.
    static TelemetryDecoder first;
    static TelemetryDecoder second;
    prime(first);
    prime(second);
    RecordingHooks firstHooks(first);
    RecordingHooks secondHooks(second);
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < logs.size(); ++i) {
            const bool firstLog = round == 0 && i == 0;
            ChunkedSource source(logs[i], readSeed, endInError);
            firstHooks.yields = 0;
            firstHooks.stopAt = firstLog ? stopAt : 0;
            const DecodeResult result = first.decodeStream(source, firstHooks, blockSize);
            const bool stopped = firstLog && stops;
            FUZZ_REQUIRE(result.status == (stopped ? DecodeResult::Status::Stopped
                                                   : DecodeResult::Status::Finished),
                         "decode status " + std::to_string(static_cast<int>(result.status)) +
                             " with the hooks stopping at yield " + std::to_string(stopAt) +
                             " of " + std::to_string(modelEvents[i].size()));
            if (!stopped) {
                FUZZ_REQUIRE(firstHooks.yields == modelEvents[i].size(),
                             std::to_string(firstHooks.yields) + " yields for " +
                                 std::to_string(modelEvents[i].size()) + " frames and skips");
                FUZZ_REQUIRE(result.readErrorNumber == (endInError ? EIO : 0),
                             "read error " + std::to_string(result.readErrorNumber));
            }
            FUZZ_REQUIRE(!first.decoding(), "decoder still decoding after a decode");
            MemorySource whole(logs[i]);
            secondHooks.yields = 0;
            const DecodeResult secondResult = second.decodeStream(whole, secondHooks);
            FUZZ_REQUIRE(secondResult.status == DecodeResult::Status::Finished &&
                             secondResult.readErrorNumber == 0,
                         "decode of a whole log in memory did not finish");
            FUZZ_REQUIRE(secondHooks.yields == modelEvents[i].size(),
                         std::to_string(secondHooks.yields) + " yields for " +
                             std::to_string(modelEvents[i].size()) + " frames and skips");
        }
    }
    FUZZ_REQUIRE(firstHooks.busyCalls == 0 && firstHooks.finishedCalls == 0 &&
                     secondHooks.busyCalls == 0 && secondHooks.finishedCalls == 0,
                 "decodeStream called busy or finished");

    const Outcome secondOutcome = outcomeOf(second, secondHooks);
    if (!stops) {
        requireSame(outcomeOf(first, firstHooks), secondOutcome,
                    "blocks of " + std::to_string(blockSize) + " vs the default");
    }
    requireSame(outcomeOf(first, firstHooks), outcomeOf(stoppedModel),
                "blocks of " + std::to_string(blockSize) + " vs the model");
    requireSame(secondOutcome, outcomeOf(model), "default blocks vs the model");

    const RecordStore& store = second.store();
    FUZZ_REQUIRE(store.recordCount() >= 0 && store.recordCount() <= 10000,
                 "record count " + std::to_string(store.recordCount()));
    FUZZ_REQUIRE(validUtf8(second.currentTimestamp()),
                 "current timestamp not UTF-8: " + quoted(second.currentTimestamp()));
    for (std::int32_t n = 1; n <= store.recordCount(); ++n) {
        const TelemetryRecord& record = store.record(n);
        FUZZ_REQUIRE(validUtf8(record.timestampText),
                     "record " + std::to_string(n) +
                         " timestamp not UTF-8: " + quoted(record.timestampText));
        FUZZ_REQUIRE(clockShape(record.clockText),
                     "record " + std::to_string(n) + " clock " + quoted(record.clockText));
        FUZZ_REQUIRE(uptimeShape(record.uptimeText),
                     "record " + std::to_string(n) + " uptime " + quoted(record.uptimeText));
    }
    if (store.recordCount() <= 300) {
        checkJsonLines(store);
        checkCsv(store, separator);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.byte();
    if ((flags & 1) != 0) {
        checkFrameContents(in);
    } else {
        checkLogs(in, flags);
    }
    return 0;
}
