#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel2 {

// The frame being interpreted, after unescaping. Positions count from 1; a frame overwrites only
// the positions it reaches, so positions beyond it keep earlier bytes.
struct FrameBuffer {
    static constexpr int kSize = 512;

    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t at(int position) const { return bytes[static_cast<std::size_t>(position - 1)]; }
    void set(int position, std::uint8_t value) {
        bytes[static_cast<std::size_t>(position - 1)] = value;
    }
};

}  // namespace orvel2
