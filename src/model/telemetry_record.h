#pragma once

#include <array>
#include <string>

namespace orvel2 {

inline constexpr int kChannelCount = 25;

// One decoded telemetry frame. Texts are UTF-8.
struct TelemetryRecord {
    std::string timestampText;
    std::string clockText;
    std::string uptimeText;
    double azimuth = 0.0;
    double elevation = 0.0;
    double illumination = 0.0;
    std::array<double, kChannelCount> values{};
};

}  // namespace orvel2
