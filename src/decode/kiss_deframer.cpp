#include "decode/kiss_deframer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvel2 {

namespace {

// First FEND or FESC in [p, end), or end.
const std::uint8_t* findSpecial(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
    const __m128i fend = _mm_set1_epi8(static_cast<char>(kFend));
    const __m128i fesc = _mm_set1_epi8(static_cast<char>(kFesc));
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, fend), _mm_cmpeq_epi8(block, fesc)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != kFend && *p != kFesc)
        ++p;
    return p;
}

}  // namespace

void KissDeframer::reset() {
    inFrame_ = false;
    escape_ = false;
    skipped_ = false;
    length_ = 0;
}

int KissDeframer::frameLength() const {
    return static_cast<int>(std::min<std::uint64_t>(length_ + 1, kMaxFrameLength));
}

void KissDeframer::storeRun(const std::uint8_t* data, std::size_t size) {
    if (length_ < FrameBuffer::kSize) {
        const std::size_t room = FrameBuffer::kSize - static_cast<std::size_t>(length_);
        std::memcpy(frame_.bytes.data() + length_, data, std::min(size, room));
    }
    length_ += size;
}

bool KissDeframer::closeFrame(FrameSink& sink) {
    escape_ = false;
    if (length_ == 0) return true;  // back-to-back FENDs delimit nothing
    const int length = frameLength();
    if (length_ < FrameBuffer::kSize) frame_.bytes[length_] = kFend;
    length_ = 0;
    return sink.frameReady(length, false);
}

bool KissDeframer::feed(const std::uint8_t* data, std::size_t size, FrameSink& sink) {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + size;
    while (p < end) {
        if (!inFrame_) {
            const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, kFend, end - p));
            if (fend == nullptr) {
                skipped_ = true;
                return true;
            }
            skipped_ = skipped_ || fend != p;
            p = fend + 1;
            inFrame_ = true;
            length_ = 0;
            escape_ = false;
            if (skipped_) {
                skipped_ = false;
                if (!sink.bytesSkipped()) return false;
            }
            continue;
        }
        if (escape_) {
            const std::uint8_t byte = *p++;
            escape_ = false;
            if (byte == kTfend) {
                store(kFend);
            } else if (byte == kTfesc) {
                store(kFesc);
            } else if (byte == kFend) {
                if (!closeFrame(sink)) return false;
            }
            continue;
        }
        const std::uint8_t* special = findSpecial(p, end);
        storeRun(p, static_cast<std::size_t>(special - p));
        p = special;
        if (p == end) break;
        if (*p++ == kFesc) {
            escape_ = true;
        } else if (!closeFrame(sink)) {
            return false;
        }
    }
    return true;
}

bool KissDeframer::finish(FrameSink& sink) {
    bool goOn = true;
    if (inFrame_ && length_ > 0) {
        goOn = sink.frameReady(frameLength(), true);
    } else if (!inFrame_ && skipped_) {
        goOn = sink.bytesSkipped();
    }
    reset();
    return goOn;
}

}  // namespace orvel2
