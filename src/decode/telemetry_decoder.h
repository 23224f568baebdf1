#pragma once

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
#include "decode/kiss_deframer.h"
#include "model/frame_buffer.h"
#include "model/pass_position.h"
#include "model/record_store.h"

namespace orvel2 {

inline constexpr std::string_view kSatelliteCall = "VU4ZOD";
inline constexpr std::uint8_t kTimestampCommand = 9;
inline constexpr std::uint8_t kTelemetryType = 99;
// Last frame position a telemetry frame's content must reach.
inline constexpr int kTelemetryContentLength = 74;

// `value` after `count` one-bit right shifts, bit 7 cleared each time.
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

// The frame in `frame`, of `frameLength` (content up to frameLength - 1).
FrameView viewOf(const FrameBuffer& frame, int frameLength, bool endOfFileReached);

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

// Decodes KISS logs into its record store. One decoder serves a whole run: the frame buffer,
// the records and the current timestamp carry over from log to log.
class TelemetryDecoder {
  public:
    static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

    TelemetryDecoder() = default;
    TelemetryDecoder(const TelemetryDecoder&) = delete;
    TelemetryDecoder& operator=(const TelemetryDecoder&) = delete;

    const RecordStore& store() const { return store_; }
    FrameBuffer& frameBuffer() { return frame_; }
    const FrameBuffer& frameBuffer() const { return frame_; }
    std::string_view currentTimestamp() const { return {currentTimestamp_.data(), timestampSize_}; }

    // Empties the store for a new set of logs.
    void clearRecords() {
        store_.clear();
        droppedFrames_ = 0;
    }
    // Telemetry frames found since clearRecords() while the store was full.
    std::int64_t droppedFrames() const { return droppedFrames_; }
    bool decoding() const { return decoding_; }

    // Reads one log, appending its telemetry records to the store.
    DecodeResult decodeLogFile(const std::string& path, DecodeHooks& hooks,
                               std::size_t blockSize = kDefaultBlockSize);
    // The same for a stream that is already open; `busy` has been given by the caller.
    DecodeResult decodeStream(ByteSource& source, DecodeHooks& hooks,
                              std::size_t blockSize = kDefaultBlockSize);

    // Interprets the frame in the frame buffer; true when it took a new timestamp text.
    bool interpretFrame(int frameLength, bool endOfFileReached, PassPosition& pass);
    // The same for a frame wherever it lies.
    bool interpretFrame(const FrameView& frame, PassPosition& pass);

  private:
    bool takeTimestamp(const FrameView& frame, PassPosition& pass);
    void appendRecord(const FrameView& frame, const PassPosition& pass);

    FrameBuffer frame_;  // the telemetry frame that becomes a record
    KissDeframer deframer_;
    RecordStore store_;
    // Up to 511 characters of up to two UTF-8 bytes each.
    std::array<char, 1024> currentTimestamp_{};
    std::size_t timestampSize_ = 0;
    std::int64_t droppedFrames_ = 0;
    std::vector<std::uint8_t> block_;
    bool decoding_ = false;
};

}  // namespace orvel2
