#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel2 {

// A frame after unescaping, positions counted from 1: the telemetry frame that a record is made
// from. A frame overwrites only the positions it reaches.
struct FrameBuffer {
    static constexpr int kSize = 512;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t at(int position) const { return bytes[static_cast<std::size_t>(position - 1)]; }
    void set(int position, std::uint8_t value) {
        bytes[static_cast<std::size_t>(position - 1)] = value;
    }
};

}  // namespace orvel2
