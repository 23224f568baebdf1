#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/telemetry_record.h"

namespace orvel2 {

// What the decoder tells its caller while it reads a log. The defaults do nothing.
class DecodeHooks {
  public:
    virtual ~DecodeHooks() = default;

    // Before a log file is opened.
    virtual void busy() {}
    // After every frame and after every stretch of skipped bytes. Returning false ends the
    // decode at once, without `finished` (the program is ending).
    virtual bool yield() { return true; }
    // A timestamp frame has given a new timestamp text.
    virtual void timestampSeen(std::string_view /*timestampText*/) {}
    // A record has been made; `number` counts the records of the set from 1.
    virtual void recordAdded(const TelemetryRecord& /*record*/, std::int64_t /*number*/) {}
    // With DecoderOptions::reportSatelliteFrames: a data frame from the satellite, whole, with
    // at least its AX.25 header, and the timestamp text in force for it. `frame` is the content
    // after the command byte; empty when the frame was longer than the decoder keeps.
    virtual void satelliteFrame(std::span<const std::uint8_t> /*frame*/,
                                std::string_view /*timestampText*/) {}
    // The log has been read to its end and closed.
    virtual void finished() {}
};

}  // namespace orvel2
