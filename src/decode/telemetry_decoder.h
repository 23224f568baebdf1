#pragma once

// How bytes become records: a source (a log file, a socket, a serial line) pushes blocks of any
// size into TelemetryDecoder::feed() between beginLog() and finishLog(). The KissDeframer cuts
// them into frames and unescapes them; interpretFrame() takes each frame's timestamp, or turns
// the satellite's telemetry frame into a TelemetryRecord in the store (or hands it to
// DecodeHooks::recordAdded when streaming), and counts what each frame was in the FrameHealth.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decode/byte_source.h"
#include "decode/decode_hooks.h"
#include "decode/duplicate_table.h"
#include "decode/frame_health.h"
#include "decode/kiss_deframer.h"
#include "model/frame_buffer.h"
#include "model/pass_position.h"
#include "model/record_store.h"

namespace orvel2 {

inline constexpr std::string_view kSatelliteCall = "VU4ZOD";
inline constexpr std::uint8_t kTimestampCommand = 9;
inline constexpr std::uint8_t kTelemetryType = 99;
// Longest frame content that satelliteFrame gets whole: below what remains of a frame that
// live reception cut at its longest (LiveReception::kMaxFrameBytes raw bytes, at least half of
// that unescaped), so that no cut frame passes for a whole one.
inline constexpr std::size_t kLongestReportedFrame = 32767;
// Bytes after the command byte of an AX.25 header: two addresses, control and PID.
inline constexpr int kAx25HeaderLength = 16;
// Last frame position a telemetry frame's content must reach.
inline constexpr int kTelemetryContentLength = 74;

// Writes "YYYY-MM-DD HH:MM:SS.mmm UTC" (27 characters) for a count of milliseconds since 1970,
// below the year 10000; returns 27.
std::size_t putUtcTime(char* out, std::uint64_t milliseconds);

// `value` after `count` one-bit right shifts, bit 7 cleared each time. With sourceAddress, the
// plain form of the address rules that fromSatellite() is tested against.
std::uint8_t shiftRight(std::uint8_t value, std::int16_t count);

// AX.25 source address of the frame: call sign, then "-" and the SSID when it is not 0.
struct SourceAddress {
    std::array<char, 12> text{};
    std::size_t size = 0;
    std::string_view view() const { return {text.data(), size}; }
};
SourceAddress sourceAddress(const FrameBuffer& frame);

// Whether the frame's source address contains the satellite's call sign. It can only do so
// when the six call sign bytes spell it, so this compares them without building the address.
// The frame must reach position 16.
inline bool fromSatellite(const FrameView& frame) {
    // Positions 9 to 16 at once: bit 0 of each call sign byte does not count, since the bytes
    // are shifted right once, and positions 15 and 16 do not count at all.
    constexpr std::uint64_t kMask = std::bit_cast<std::uint64_t>(
        std::array<std::uint8_t, 8>{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE});
    constexpr std::uint64_t kShiftedCall = [] {
        std::array<std::uint8_t, 8> bytes{};
        for (std::size_t i = 0; i < kSatelliteCall.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(kSatelliteCall[i] << 1);
        }
        return std::bit_cast<std::uint64_t>(bytes);
    }();
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, frame.content + 8, sizeof bytes);
    return (bytes & kMask) == kShiftedCall;
}

struct DecodeResult {
    enum class Status {
        Finished,    // read to its end (or to a read error) and closed
        OpenFailed,  // nothing read; errorNumber tells why
        Stopped,     // a hook ended the decode
    };
    Status status = Status::Finished;
    int errorNumber = 0;      // why the log did not open
    int readErrorNumber = 0;  // a read error that ended the log early, or 0
};

struct DecoderOptions {
    // Count telemetry frames equal to an earlier one of the set (costs memory per frame).
    bool trackDuplicates = false;
    // Leave such frames out: no record, no recordAdded (implies tracking).
    bool dropDuplicates = false;
    // Hand each record to recordAdded and keep only the latest in the store, so that the
    // store's capacity is no limit.
    bool streamRecords = false;
    // Hand the satellite's data frames to satelliteFrame, whole up to kLongestReportedFrame.
    bool reportSatelliteFrames = false;
};

// Decodes KISS logs into its record store. One decoder serves a whole run: the records, the
// current timestamp and the frame health carry over from log to log until startSet().
class TelemetryDecoder final : private FrameSink {
  public:
    static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

    TelemetryDecoder() = default;
    explicit TelemetryDecoder(const DecoderOptions& options) : options_(options) {
        reportSatelliteFrames(options.reportSatelliteFrames);
    }
    TelemetryDecoder(const TelemetryDecoder&) = delete;
    TelemetryDecoder& operator=(const TelemetryDecoder&) = delete;

    const RecordStore& store() const { return store_; }
    std::string_view currentTimestamp() const { return {currentTimestamp_.data(), timestampSize_}; }
    FrameHealth health() const {
        FrameHealth health = health_;  // `frames` is the sum of the seven kinds, kept as such
        health.badEscapes += deframer_.badEscapes;  // those of the log in progress
        health.frames = health.timestamps + health.timestampsCleared + health.cutOff +
                        health.shortFrames + health.otherStations + health.notTelemetry +
                        health.telemetry;
        return health;
    }
    // Where the latest timestamp frame of the log put the satellite.
    const PassPosition& passPosition() const { return pass_; }
    // Records made since startSet(); when streaming, more than the store holds.
    std::int64_t recordsMade() const { return recordsMade_; }

    // Turns DecoderOptions::reportSatelliteFrames on or off, between logs.
    void reportSatelliteFrames(bool on) {
        options_.reportSatelliteFrames = on;
        deframer_.keepWholeFrames(on ? kLongestReportedFrame : 0);
    }

    // Empties the store, the frame health and the duplicate table for a new set of logs.
    void startSet();
    // Between beginLog() and the end of that log.
    bool decoding() const { return hooks_ != nullptr; }

    // The push interface. beginLog starts a log (its name for the caller's messages): the pass
    // position back to zeros, skipping until the first FEND. feed takes the next bytes; false
    // when a hook stopped the decode, which ends the log without `finished`. abandonFrame drops
    // the frame in flight (a connection lost in its middle) without ending the log: it is
    // counted as cut off and never interpreted, and the next byte starts clean. finishLog
    // interprets a frame cut off by the end of the log and gives `finished`; false when a hook
    // stopped it.
    void beginLog(std::string_view name, DecodeHooks& hooks);
    bool feed(const std::uint8_t* data, std::size_t size);
    void abandonFrame();
    bool finishLog();
    const std::string& logName() const { return logName_; }

    // Reads one log file through the push interface, giving `busy` first. A call made while a
    // log is being decoded fails like a log that cannot be opened (EBUSY).
    DecodeResult decodeLogFile(const std::string& path, DecodeHooks& hooks,
                               std::size_t blockSize = kDefaultBlockSize);
    // The same for a stream that is already open; `busy` has been given by the caller.
    DecodeResult decodeStream(ByteSource& source, DecodeHooks& hooks,
                              std::size_t blockSize = kDefaultBlockSize,
                              std::string_view name = {});

    // Takes one frame: its timestamp, or its record. An empty frame is no frame and counts
    // nowhere.
    FrameOutcome interpretFrame(const FrameView& frame);

  private:
    bool frameReady(const FrameView& frame) override;  // frames from the deframer are never empty
    FrameOutcome interpret(const FrameView& frame);
    bool bytesSkipped() override;
    FrameOutcome takeTimestamp(const FrameView& frame);
    bool takeBinaryTimestamp(const FrameView& frame);
    FrameOutcome appendRecord(const FrameView& frame);
    void reportSatelliteFrame(const FrameView& frame);
    void endLog();
    // Feeds the source to its end; Stopped when a hook stopped the decode.
    DecodeResult feedAll(ByteSource& source, std::size_t blockSize);

    DecoderOptions options_;
    FrameBuffer frame_;  // the telemetry frame that becomes a record
    KissDeframer deframer_;
    RecordStore store_;
    DuplicateTable duplicates_;
    FrameHealth health_;
    PassPosition pass_;
    DecodeHooks* hooks_ = nullptr;  // of the log being decoded
    std::string logName_;
    // Up to 511 characters of up to two UTF-8 bytes each.
    std::array<char, 1024> currentTimestamp_{};
    std::size_t timestampSize_ = 0;
    std::int64_t recordsMade_ = 0;
    std::vector<std::uint8_t> block_;
};

}  // namespace orvel2
