/*
 * Reads integers from bytes. assembleInteger is the general rule, with 1-based inclusive positions
 * and little-endian weights; readLe16 and readBe16 are its fixed 16-bit forms on a FrameBuffer.
 */
#include "model/byte_fields.h"

namespace orvel2 {

double assembleInteger(std::span<const std::uint8_t> bytes, std::int32_t start, std::int32_t& end,
                       bool isUnsigned, const RangeMessageSink& showMessage) {
    if (end < 1) end = static_cast<std::int32_t>(bytes.size());
    if (start > end || start < 0) {
        if (showMessage) showMessage(kRangeMessage);
        return -1.0;
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
    // A start of 0 passes the range check above but gives 0 here.
    if (start < 1 || start > size || end > size) return 0.0;

    // For bytes {0x10, 0xFF} from 1 to 2: signed gives 16 + (255 − 256)·256 = −240; unsigned gives
    // 16 + 255·256 = 65296.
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

// The same numbers as assembleInteger(pair, 1, 2, false) gives, without its generality; the
// readers run for every record.
std::int32_t readLe16(const FrameBuffer& frame, int position) {
    // position + 1 must stay within the buffer; any rejected position gives 0, the same as a zero
    // field.
    if (position < 1 || position >= FrameBuffer::kSize) return 0;
    return static_cast<std::int16_t>(frame.at(position) | frame.at(position + 1) << 8);
}

// Bytes 0x34, 0x12 give 0x3412 = 13330 here and 0x1234 = 4660 from readLe16; 0xFF, 0xFF gives −1
// from both.
std::int32_t readBe16(const FrameBuffer& frame, int position) {
    if (position < 1 || position >= FrameBuffer::kSize) return 0;
    return static_cast<std::int16_t>(frame.at(position) << 8 | frame.at(position + 1));
}

}  // namespace orvel2
