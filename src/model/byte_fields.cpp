#include "model/byte_fields.h"

#include <array>

namespace orvel2 {

double assembleInteger(std::span<const std::uint8_t> bytes, std::int32_t start, std::int32_t& end,
                       bool isUnsigned, const RangeMessageSink& showMessage) {
    if (end < 1) end = static_cast<std::int32_t>(bytes.size());
    if (start > end || start < 0) {
        if (showMessage) showMessage(kRangeMessage);
        return -1.0;
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (start < 1 || start > size || end > size) return 0.0;

    double result = bytes[static_cast<std::size_t>(start - 1)];
    double weight = 1.0;
    for (std::int32_t i = start + 1; i <= end; ++i) {
        weight *= 256.0;
        const int byte = bytes[static_cast<std::size_t>(i - 1)];
        if (i == end && byte > 127 && !isUnsigned) {
            result += (byte - 256) * weight;
        } else {
            result += byte * weight;
        }
    }
    return result;
}

namespace {

std::int32_t readPair(const FrameBuffer& frame, int position, bool bigEndian) {
    if (position < 1 || position >= FrameBuffer::kSize) return 0;
    std::array<std::uint8_t, 2> pair{frame.at(position), frame.at(position + 1)};
    if (bigEndian) std::swap(pair[0], pair[1]);
    std::int32_t end = 2;
    return static_cast<std::int32_t>(assembleInteger(pair, 1, end, false));
}

}  // namespace

std::int32_t readLe16(const FrameBuffer& frame, int position) {
    return readPair(frame, position, false);
}

std::int32_t readBe16(const FrameBuffer& frame, int position) {
    return readPair(frame, position, true);
}

}  // namespace orvel2
