#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel2::loggen {

using Bytes = std::vector<std::uint8_t>;

// FEND, the content with FEND and FESC escaped, FEND.
Bytes kissFrame(std::span<const std::uint8_t> content);
void appendKissFrame(Bytes& out, std::span<const std::uint8_t> content);

// KISS command byte 0, then the AX.25 destination and source addresses, control and PID.
Bytes ax25Header(std::string_view destination, std::string_view source, int sourceSsid);

// What a telemetry frame carries; raw numbers as they stand in the frame.
struct Telemetry {
    std::uint8_t clock[7] = {56, 34, 12, 19, 1, 14, 20};  // s, min, h, day, month, yy, cc
    std::int16_t raw[20] = {};                            // channels 0 to 19
    std::uint8_t uptime[4] = {5, 3, 7, 9};                // d, h, min, s
    std::uint8_t last[2] = {0x77, 0x3D};                  // positions 73 and 74
};

// Content of a telemetry frame from `source` (74 positions and a few more bytes).
Bytes telemetryContent(const Telemetry& telemetry, std::string_view source = "VU4ZOD",
                       int ssid = 0);
// Content of a timestamp frame: command byte 9 and the text.
Bytes timestampContent(std::string_view text);
// Content of a binary timestamp frame as gr-satellites writes it: command byte 9 and the
// reception time in milliseconds since 1970-01-01 00:00:00 UTC, 8 bytes big-endian.
Bytes binaryTimestampContent(std::uint64_t millisecondsSince1970);

struct LogOptions {
    std::uint64_t seed = 1;
    int passes = 1;
    int telemetryPerPass = 40;
    // Frames of other stations, of the satellite's other kinds, noise and damaged frames.
    bool otherTraffic = true;
    bool damage = false;  // garbage between frames, bad escapes, oversized and short frames
    bool cutOffEnd = false;
    int startYear = 2014;
    // A binary timestamp frame before every frame instead of the text timestamp frames.
    bool binaryTimestamps = false;
    // Some telemetry frames heard twice, as by two receivers or two TNC ports.
    bool duplicates = false;
};

// A log of `passes` satellite passes, deterministic for a seed.
Bytes generateLog(const LogOptions& options);

// A log of exactly `targetBytes` bytes made of one-pass logs of 40 telemetry frames with the
// kind of `options` (its passes, telemetryPerPass and cutOffEnd do not count), the last one
// cut where the size is reached.
Bytes generateLogOfSize(const LogOptions& options, std::size_t targetBytes);
Bytes generateLogOfSize(std::uint64_t seed, std::size_t targetBytes, bool damage);

}  // namespace orvel2::loggen
