#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/decode_hooks.h"

namespace orvel2 {

class TelemetryDecoder;

// Where a reception's recording goes. Returns 0, or the errno of a write that failed.
class RecordingSink {
  public:
    virtual ~RecordingSink() = default;
    virtual int write(const std::uint8_t* data, std::size_t size) = 0;
};

// Cuts the byte stream from a TNC into whole frames, FEND to FEND, and hands each one, with a
// timestamp frame of its arrival before the data frames that lack one, to the recording and
// to the decoder alike: what is decoded live is what the recording holds. One reception is one
// log of the decoder from start() to stop(), whatever connections come and go in between.
class LiveReception {
  public:
    // Longest frame recorded (its raw bytes); the rest is dropped and the frame closed.
    static constexpr std::size_t kMaxFrameBytes = 64 * 1024;

    explicit LiveReception(TelemetryDecoder& decoder);
    LiveReception(const LiveReception&) = delete;
    LiveReception& operator=(const LiveReception&) = delete;
    ~LiveReception();

    // Begins the decoder's log named `name`; `recording` may be null (listening without one).
    void start(std::string_view name, DecodeHooks& hooks, RecordingSink* recording);
    bool running() const { return running_; }
    // Bytes from the TNC, arrived at `arrivalMilliseconds` since 1970 (UTC).
    void receive(const std::uint8_t* data, std::size_t size, std::int64_t arrivalMilliseconds);
    // A connection has begun or ended: the frame in flight is dropped (counted as cut off),
    // and bytes are skipped until the next FEND.
    void connectionBroken();
    // Drops the frame in flight and ends the decoder's log.
    void stop();

    // Errno of the recording write that failed, after which nothing more was recorded; 0.
    int recordingError() const { return recordingError_; }
    bool recording() const { return recording_ != nullptr; }
    std::int64_t bytesRecorded() const { return bytesRecorded_; }

  private:
    void takeRun(const std::uint8_t* run, std::size_t size);
    void frameEnded(std::int64_t arrivalMilliseconds);
    void record();  // the frame in batch_, with its timestamp frame, to the recording

    TelemetryDecoder& decoder_;
    RecordingSink* recording_ = nullptr;
    bool running_ = false;
    bool skipping_ = true;  // until the first FEND of a connection
    bool truncated_ = false;
    bool lastSetTime_ = false;  // the frame before was a command-9 frame that set a time
    int recordingError_ = 0;
    std::int64_t bytesRecorded_ = 0;
    std::vector<std::uint8_t> frame_;  // raw bytes of the frame in flight, escapes as received
    std::vector<std::uint8_t> batch_;  // one frame as recorded and decoded
};

}  // namespace orvel2
