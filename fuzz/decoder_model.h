#pragma once

// The log format and the decoder's rules one byte and one frame at a time, as plainly as they
// can be put, for the fuzzed decoders to be held against.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/frame_health.h"
#include "decode/telemetry_decoder.h"
#include "model/pass_position.h"
#include "model/telemetry_record.h"

namespace fuzzdecoder {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t kNever = SIZE_MAX;

// What the deframer tells: a skipped stretch or a frame, each followed by a yield of the
// decoder; or a frame in flight that was abandoned, which nobody is told of.
struct Event {
    enum class Kind : std::uint8_t { Skipped, Frame, Abandoned };
    Kind kind = Kind::Frame;
    Bytes stored;                       // a frame's first 512 content bytes
    std::optional<Bytes> whole;         // a frame's whole content, when the deframer keeps it
    int frameLength = 0;                // a frame's content length + 1, at most 32767
    bool endOfFile = false;             // a frame cut off by the end of the log
    std::uint64_t abandonedLength = 0;  // content bytes of an abandoned frame
    std::int64_t badEscapes = 0;        // of the log, counted before this event
    bool operator==(const Event&) const = default;

    bool yields() const { return kind != Kind::Abandoned; }
};

std::string describe(const Event& event);
std::string describe(const std::vector<Event>& events);
std::string firstDifference(const std::vector<Event>& got, const std::vector<Event>& expected);

// One log cut into events.
struct DeframedLog {
    std::vector<Event> events;
    std::int64_t badEscapes = 0;  // of the whole log
    std::size_t yields() const;
};

// The KISS format byte by byte. The frame in flight is abandoned just before byte `abandonAt`
// (at log.size(): before the end of the log; kNever: not at all). Frames up to `wholeLimit`
// bytes are kept whole (0: none).
DeframedLog modelDeframe(ByteSpan log, std::size_t abandonAt = kNever, std::size_t wholeLimit = 0);

// The events of a log deframed keeping frames whole up to `limit` bytes (0: none), from its
// events with a limit at least as large.
DeframedLog keepingWhole(const DeframedLog& log, std::size_t limit);

// "YYYY-MM-DD HH:MM:SS.mmm UTC" of milliseconds since 1970-01-01 00:00:00 UTC, counted out in
// years and months of the Gregorian calendar.
std::string utcText(std::uint64_t milliseconds);

// A data frame from the satellite, as DecodeHooks::satelliteFrame gets it.
struct SatelliteFrame {
    const Event* frame;     // its event, in a DeframedLog kept whole up to kLongestReportedFrame
    std::string timestamp;  // the timestamp text in force for it
};

// The decoder of a set of logs, worked out from their events.
class ModelDecoder {
  public:
    explicit ModelDecoder(const orvel2::DecoderOptions& options) : options_(options) {}

    // Interprets the events of one log; with stopAt > 0 only up to the yield stopAt (from 1),
    // at which a hook stops the decode.
    void decodeLog(const DeframedLog& log, std::size_t stopAt = 0);

    static bool isTelemetry(const Event& event);
    // A data frame (command low bits 0) of the satellite with its AX.25 header, not cut off.
    static bool isSatelliteData(const Event& event);

    std::int32_t storeCount() const;
    // What the store holds at `number`, from 1.
    const orvel2::TelemetryRecord& storeRecord(std::int32_t number) const;

    std::string timestamp;
    std::vector<orvel2::TelemetryRecord> made;  // every record made, in order
    std::vector<std::string> seen;              // every timestamp text taken, in order
    // With DecoderOptions::reportSatelliteFrames: every satellite data frame, in order.
    std::vector<SatelliteFrame> satelliteFrames;
    orvel2::FrameHealth health;

  private:
    void interpret(const Event& frame, orvel2::PassPosition& pass);
    bool takeBinaryTimestamp(const Bytes& content);
    void takeTextTimestamp(std::string_view text, orvel2::PassPosition& pass);
    orvel2::TelemetryRecord makeRecord(const Bytes& content,
                                       const orvel2::PassPosition& pass) const;

    orvel2::DecoderOptions options_;
    std::set<std::string> telemetrySeen_;  // positions 2 to 74 of the set's telemetry frames
};

// The first difference between two records, field by field and bit for bit; empty when none.
std::string recordDifference(const orvel2::TelemetryRecord& a,
                             const orvel2::TelemetryRecord& b);

}  // namespace fuzzdecoder
