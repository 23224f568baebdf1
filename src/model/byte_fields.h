#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "model/frame_buffer.h"

namespace orvel2 {

inline constexpr std::string_view kRangeMessage =
    "Start record can not be greater then End record...!";

// Shows kRangeMessage to the user; the window puts it in a message box.
using RangeMessageSink = std::function<void(std::string_view)>;

// Little-endian integer of bytes[start..end] (positions count from 1), the last byte signed
// unless isUnsigned. The general rule, kept as the reference that readLe16 and readBe16 are
// tested against. An `end` below 1 means the last position and is handed back. A start
// beyond end or below 0 reports kRangeMessage and gives -1; a position outside the bytes
// gives 0.
double assembleInteger(std::span<const std::uint8_t> bytes, std::int32_t start, std::int32_t& end,
                       bool isUnsigned, const RangeMessageSink& showMessage = {});

// Signed 16-bit numbers at `position` (1 to 511) of the frame buffer.
std::int32_t readLe16(const FrameBuffer& frame, int position);
std::int32_t readBe16(const FrameBuffer& frame, int position);

}  // namespace orvel2
