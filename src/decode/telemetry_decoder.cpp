#include "decode/telemetry_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/number_reader.h"
#include "model/channel_table.h"

namespace orvel2 {

std::uint8_t shiftRight(std::uint8_t value, std::int16_t count) {
    for (std::int16_t i = 0; i < count && value != 0; ++i)
        value = static_cast<std::uint8_t>(value >> 1);
    return value;
}

SourceAddress sourceAddress(const FrameBuffer& frame) {
    std::array<char, 6> call{};
    for (int i = 0; i < 6; ++i)
        call[static_cast<std::size_t>(i)] = static_cast<char>(shiftRight(frame.at(9 + i), 1));
    std::size_t first = 0;
    std::size_t last = call.size();
    while (first < last && call[first] == ' ')
        ++first;
    while (last > first && call[last - 1] == ' ')
        --last;

    SourceAddress address;
    for (std::size_t i = first; i < last; ++i)
        address.text[address.size++] = call[i];
    const int ssid = (frame.at(15) & 0x1E) / 2;
    if (ssid > 0) {
        address.text[address.size++] = '-';
        if (ssid >= 10) address.text[address.size++] = '1';
        address.text[address.size++] = static_cast<char>('0' + ssid % 10);
    }
    return address;
}

FrameView viewOf(const FrameBuffer& frame, int frameLength, bool endOfFileReached) {
    const int stored = std::clamp(frameLength - 1, 0, FrameBuffer::kSize);
    return {frame.bytes.data(), static_cast<std::size_t>(stored), frameLength, endOfFileReached};
}

namespace {

// What a timestamp text holds: whether "UTC" occurs, where its first fields end, and whether the
// first field has bytes above 127.
struct TextLayout {
    static constexpr int kFields = 4;
    bool utc = false;
    bool field0HasHighBytes = false;
    int separators = 0;
    std::size_t fieldEnds[kFields] = {};
};

struct TextMasks {
    std::uint64_t semicolon = 0, u = 0, t = 0, c = 0, high = 0;
};

// Bit i of each mask tells about text[i], for the 64 bytes at text.
inline TextMasks textMasks(const std::uint8_t* text) {
    TextMasks masks;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
        auto bits = [&](char c) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c)))))
                   << (16 * i);
        };
        masks.semicolon |= bits(';');
        masks.u |= bits('U');
        masks.t |= bits('T');
        masks.c |= bits('C');
        masks.high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(block)))
                      << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        masks.semicolon |= text[i] == ';' ? bit : 0;
        masks.u |= text[i] == 'U' ? bit : 0;
        masks.t |= text[i] == 'T' ? bit : 0;
        masks.c |= text[i] == 'C' ? bit : 0;
        masks.high |= text[i] >= 0x80 ? bit : 0;
    }
#endif
    return masks;
}

inline std::uint64_t lowBits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Looks at 64 bytes at a time, windows overlapping by two so that every "UTC" is seen whole;
// the text must be followed by 64 readable bytes.
TextLayout layOut(const std::uint8_t* text, std::size_t size) {
    TextLayout layout;
    for (std::size_t& end : layout.fieldEnds)
        end = size;
    bool field0Open = true;
    for (std::size_t window = 0; window < size; window += 62) {
        const TextMasks masks = textMasks(text + window);
        const std::size_t left = size - window;
        const std::uint64_t counted = lowBits(std::min<std::size_t>(left, 62));
        if (!layout.utc) {
            const std::uint64_t utcStarts = masks.u & (masks.t >> 1) & (masks.c >> 2);
            layout.utc = (utcStarts & counted & lowBits(left >= 2 ? left - 2 : 0)) != 0;
        }
        std::uint64_t semicolons = masks.semicolon & counted;
        if (field0Open) {
            const std::uint64_t field0 =
                semicolons != 0 ? lowBits(__builtin_ctzll(semicolons)) : counted;
            layout.field0HasHighBytes = layout.field0HasHighBytes || (masks.high & field0) != 0;
        }
        for (; semicolons != 0 && layout.separators < TextLayout::kFields;
             semicolons &= semicolons - 1) {
            layout.fieldEnds[layout.separators++] = window + __builtin_ctzll(semicolons);
            field0Open = false;
        }
    }
    return layout;
}

// Two-digit text of a byte: 5 -> "05", 123 -> "123".
char* putTwoDigits(char* out, std::uint8_t value) {
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// Feeds the deframer's frames to the decoder and its hooks.
class FrameDispatcher final : public FrameSink {
  public:
    FrameDispatcher(TelemetryDecoder& decoder, DecodeHooks& hooks)
        : decoder_(decoder), hooks_(hooks) {}

    bool frameReady(const FrameView& frame) override {
        if (decoder_.interpretFrame(frame, pass_)) {
            hooks_.timestampSeen(decoder_.currentTimestamp());
        }
        return hooks_.yield();
    }
    bool bytesSkipped() override { return hooks_.yield(); }

  private:
    TelemetryDecoder& decoder_;
    DecodeHooks& hooks_;
    PassPosition pass_;
};

// Marks the decoder busy for the length of one call.
class DecodingFlag {
  public:
    explicit DecodingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~DecodingFlag() { flag_ = false; }
    DecodingFlag(const DecodingFlag&) = delete;
    DecodingFlag& operator=(const DecodingFlag&) = delete;

  private:
    bool& flag_;
};

}  // namespace

DecodeResult TelemetryDecoder::decodeLogFile(const std::string& path, DecodeHooks& hooks,
                                             std::size_t blockSize) {
    hooks.busy();
    DecodeResult result;
    if (decoding_) {  // one log at a time: a nested call fails like a log that cannot open
        result.status = DecodeResult::Status::OpenFailed;
        result.errorNumber = EBUSY;
        return result;
    }
    FileSource file;
    if (const int error = file.open(path); error != 0) {
        result.status = DecodeResult::Status::OpenFailed;
        result.errorNumber = error;
        return result;
    }
    result = decodeStream(file, hooks, blockSize);
    file.close();
    if (result.status == DecodeResult::Status::Finished) hooks.finished();
    return result;
}

DecodeResult TelemetryDecoder::decodeStream(ByteSource& source, DecodeHooks& hooks,
                                            std::size_t blockSize) {
    DecodingFlag flag(decoding_);
    DecodeResult result;
    blockSize = std::max<std::size_t>(blockSize, 1);
    block_.resize(blockSize + FrameBuffer::kReadAhead);
    FrameDispatcher dispatcher(*this, hooks);
    deframer_.reset();
    for (;;) {
        const std::ptrdiff_t count = source.read(block_.data(), blockSize);
        if (count < 0) result.readErrorNumber = source.errorNumber();
        if (count <= 0) break;
        if (!deframer_.feed(block_.data(), static_cast<std::size_t>(count), dispatcher)) {
            deframer_.reset();
            result.status = DecodeResult::Status::Stopped;
            return result;
        }
    }
    if (!deframer_.finish(dispatcher)) result.status = DecodeResult::Status::Stopped;
    return result;
}

bool TelemetryDecoder::interpretFrame(int frameLength, bool endOfFileReached, PassPosition& pass) {
    return interpretFrame(viewOf(frame_, frameLength, endOfFileReached), pass);
}

bool TelemetryDecoder::interpretFrame(const FrameView& frame, PassPosition& pass) {
    if (frame.stored == 0) return false;
    if (frame.at(1) == kTimestampCommand) return takeTimestamp(frame, pass);
    // Only a frame that holds all the bytes a record is read from can be telemetry.
    if (frame.endOfFileReached || frame.frameLength - 1 < kTelemetryContentLength ||
        frame.at(21) != kTelemetryType || !fromSatellite(frame)) {
        return false;
    }
    appendRecord(frame, pass);
    return false;
}

bool TelemetryDecoder::takeTimestamp(const FrameView& frame, PassPosition& pass) {
    const std::uint8_t* const text = frame.content + 1;
    const std::size_t size = frame.stored - 1;
    timestampSize_ = 0;
    const TextLayout layout = layOut(text, size);
    if (!layout.utc) return false;

    const std::size_t field0 = layout.fieldEnds[0];
    char* const out = currentTimestamp_.data();
    if (!layout.field0HasHighBytes) {
        for (std::size_t i = 0; i < field0; i += 16)
            std::memcpy(out + i, text + i, 16);
        timestampSize_ = field0;
    } else {
        char* end = out;
        for (std::size_t i = 0; i < field0; ++i) {
            const std::uint8_t byte = text[i];
            if (byte < 0x80) {
                *end++ = static_cast<char>(byte);
            } else {  // one character per byte: U+0080 to U+00FF
                *end++ = static_cast<char>(0xC0 | (byte >> 6));
                *end++ = static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        timestampSize_ = static_cast<std::size_t>(end - out);
    }

    double* const targets[] = {&pass.azimuth, &pass.elevation, &pass.illumination};
    for (int field = 1; field <= layout.separators && field < TextLayout::kFields; ++field) {
        const std::size_t start = layout.fieldEnds[field - 1] + 1;
        *targets[field - 1] = readFieldNumber(std::string_view(
            reinterpret_cast<const char*>(text) + start, layout.fieldEnds[field] - start));
    }
    return true;
}

void TelemetryDecoder::appendRecord(const FrameView& frame, const PassPosition& pass) {
    TelemetryRecord* record = store_.append();
    if (record == nullptr) {
        ++droppedFrames_;
        return;
    }
    if (frame.content != frame_.bytes.data()) {
        std::copy(frame.content, frame.content + frame.stored, frame_.bytes.begin());
    }
    record->timestampText.assign(currentTimestamp());

    char text[32];
    char* out = putTwoDigits(text, frame_.at(28));  // century
    out = putTwoDigits(out, frame_.at(27));         // year
    static constexpr struct {
        char separator;
        int position;
    } kClockFields[] = {{'-', 26}, {'-', 25}, {' ', 24}, {':', 23}, {':', 22}};
    for (const auto& field : kClockFields) {
        *out++ = field.separator;
        out = putTwoDigits(out, frame_.at(field.position));
    }
    record->clockText.assign(text, out);

    out = text;
    static constexpr std::string_view kUptimeUnits[] = {"d ", "h ", "m ", "s"};
    for (int i = 0; i < 4; ++i) {
        out = putTwoDigits(out, frame_.at(69 + i));
        out = std::copy(kUptimeUnits[i].begin(), kUptimeUnits[i].end(), out);
    }
    record->uptimeText.assign(text, out);

    record->azimuth = pass.azimuth;
    record->elevation = pass.elevation;
    record->illumination = pass.illumination;
    for (int i = 0; i < kChannelCount; ++i) {
        record->values[static_cast<std::size_t>(i)] = ChannelTable::value(i, frame_, pass);
    }
}

}  // namespace orvel2
