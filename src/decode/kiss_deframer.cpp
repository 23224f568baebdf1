/*
 * Cuts KISS streams into frames in two passes per block. First a bitmap in specials_ marks every
 * FEND and FESC, built with AVX2, SSE2 or a plain loop. Then feed jumps from one special byte to
 * the next, counting plain runs without copying them. A frame that lies in one block, has no
 * escape and has enough read-ahead after it is handed on in place. Any other frame's content moves
 * into assembly_, and later bytes are appended by storeRun or store. Content past
 * FrameBuffer::kSize is only counted, unless keepWholeFrames set a limit; then beyond_ collects it
 * and handOnWhole joins it back.
 */
#include "decode/kiss_deframer.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvel2 {

namespace {

#if !defined(__x86_64__)
// Marks the FENDs and FESCs of `windows` whole 64-byte windows at data.
void markSpecialsPortable(const std::uint8_t* data, std::size_t windows, std::uint64_t* masks) {
    // Bit i of the mask is byte i of window k, the same bit order the vector versions produce.
    for (std::size_t k = 0; k < windows; ++k) {
        std::uint64_t mask = 0;
        for (int i = 0; i < 64; ++i) {
            const std::uint8_t byte = data[64 * k + i];
            if (byte == kFend || byte == kFesc) mask |= std::uint64_t{1} << i;
        }
        masks[k] = mask;
    }
}
#else
void markSpecialsSse2(const std::uint8_t* data, std::size_t windows, std::uint64_t* masks) {
    const __m128i fend = _mm_set1_epi8(static_cast<char>(kFend));
    const __m128i fesc = _mm_set1_epi8(static_cast<char>(kFesc));
    for (std::size_t k = 0; k < windows; ++k) {
        std::uint64_t mask = 0;
        // Four 16-byte loads per window; movemask gives one bit per byte, shifted into its quarter
        // of the 64-bit mask.
        for (int i = 0; i < 4; ++i) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 64 * k + 16 * i));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(block, fend), _mm_cmpeq_epi8(block, fesc))));
            mask |= static_cast<std::uint64_t>(bits) << (16 * i);
        }
        masks[k] = mask;
    }
}

__attribute__((target("avx2"))) void markSpecialsAvx2(const std::uint8_t* data, std::size_t windows,
                                                      std::uint64_t* masks) {
    const __m256i fend = _mm256_set1_epi8(static_cast<char>(kFend));
    const __m256i fesc = _mm256_set1_epi8(static_cast<char>(kFesc));
    for (std::size_t k = 0; k < windows; ++k) {
        const std::uint8_t* window = data + 64 * k;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
        const auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(low, fend), _mm256_cmpeq_epi8(low, fesc))));
        const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(high, fend), _mm256_cmpeq_epi8(high, fesc))));
        // The low 32 bytes fill bits 0 to 31, the high 32 bytes bits 32 to 63.
        masks[k] = lowBits | (static_cast<std::uint64_t>(highBits) << 32);
    }
}
#endif

using SpecialsMarker = void (*)(const std::uint8_t*, std::size_t, std::uint64_t*);

// The widest vectors the processor has.
SpecialsMarker chooseSpecialsMarker() {
#if defined(__x86_64__)
    // The choice is made at run time, because AVX2 is enabled only for that one function, through
    // its target attribute.
    return __builtin_cpu_supports("avx2") ? markSpecialsAvx2 : markSpecialsSse2;
#else
    return markSpecialsPortable;
#endif
}

// Set once during static initialization, so each feed calls through the pointer without testing
// the processor again.
const SpecialsMarker markSpecials = chooseSpecialsMarker();

// Copies exactly `size` bytes with fixed-size moves, cheaper than a general copy for the short
// runs of frames.
inline void copyExactly(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
    // Moves may overlap: e.g. size 20 copies bytes 0 to 15, then 4 to 19, writing the same values
    // twice. Sizes 8 to 15 and 4 to 7 use the same two-move pattern.
    if (size >= 16) {
        for (std::size_t i = 0; i + 16 <= size; i += 16)
            std::memcpy(to + i, from + i, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
    }
}

}  // namespace

// Unlike openFrame, this also clears inFrame_ and skipped_, so bytes are skipped until the next
// FEND.
void KissDeframer::reset() {
    inFrame_ = false;
    escape_ = false;
    skipped_ = false;
    assembling_ = false;
    length_ = 0;
    beyond_.clear();
}

// Runs after each FEND: the new frame starts in place in the block, and any leftover whole-frame
// bytes are dropped.
void KissDeframer::openFrame() {
    inFrame_ = true;
    escape_ = false;
    assembling_ = false;
    length_ = 0;
    beyond_.clear();
}

void KissDeframer::keepBeyond(std::uint64_t at, const std::uint8_t* bytes, std::size_t size) {
    // Collection stops once the frame passes wholeLimit_; handOnWhole then leaves `whole` null, so
    // a partial beyond_ is never handed on.
    if (at + size <= wholeLimit_) beyond_.insert(beyond_.end(), bytes, bytes + size);
}

void KissDeframer::keepRunBeyond(const std::uint8_t* run, std::size_t size) {
    // storeRun has already copied the part of the run that fits below kSize. E.g. with length_ 500
    // and a 30-byte run, 12 bytes are skipped and 18 are kept from content position 512.
    const std::size_t skip =
        length_ < FrameBuffer::kSize ? static_cast<std::size_t>(FrameBuffer::kSize - length_) : 0;
    keepBeyond(length_ + skip, run + skip, size - skip);
}

void KissDeframer::storeRun(const std::uint8_t* run, std::size_t size) {
    if (length_ < FrameBuffer::kSize) {
        copyExactly(assembly_.data() + length_, run,
                    std::min<std::size_t>(size, FrameBuffer::kSize - length_));
    }
    if (wholeLimit_ != 0 && length_ + size > FrameBuffer::kSize) [[unlikely]] {
        keepRunBeyond(run, size);
    }
    length_ += size;
}

void KissDeframer::keepAssembledBeyond(const std::uint8_t* frameStart) {
    // A frame already over the limit is not copied, and later keepBeyond calls add nothing, since
    // their positions all exceed the limit.
    if (length_ <= wholeLimit_)
        beyond_.assign(frameStart + FrameBuffer::kSize, frameStart + length_);
}

void KissDeframer::startAssembling(const std::uint8_t* frameStart) {
    // The block belongs to the caller again after feed returns, so what the frame holds of it must
    // be copied now.
    copyExactly(assembly_.data(), frameStart, std::min<std::size_t>(length_, FrameBuffer::kSize));
    if (wholeLimit_ != 0 && length_ > FrameBuffer::kSize) [[unlikely]] {
        keepAssembledBeyond(frameStart);
    }
    assembling_ = true;
}

bool KissDeframer::handOn(const std::uint8_t* content, bool endOfFileReached, FrameSink& sink) {
    if (wholeLimit_ != 0) [[unlikely]]
        return handOnWhole(content, endOfFileReached, sink);
    // frameLength saturates: content of 40000 bytes reports 32767.
    const FrameView frame{content, std::min<std::size_t>(length_, FrameBuffer::kSize),
                          static_cast<int>(std::min<std::uint64_t>(length_ + 1, kMaxFrameLength)),
                          endOfFileReached};
    return sink.frameReady(frame);
}

// Apart from handOn, so that frames without the whole content go on as a tail call.
bool KissDeframer::handOnWhole(const std::uint8_t* content, bool endOfFileReached,
                               FrameSink& sink) {
    FrameView frame{content, std::min<std::size_t>(length_, FrameBuffer::kSize),
                    static_cast<int>(std::min<std::uint64_t>(length_ + 1, kMaxFrameLength)),
                    endOfFileReached};
    if (length_ <= wholeLimit_) {
        frame.wholeSize = static_cast<std::size_t>(length_);
        // Content still in the block lies contiguous there and serves whole as it is; only
        // assembled frames past kSize are joined in whole_.
        if (length_ <= FrameBuffer::kSize || content != assembly_.data()) {
            frame.whole = content;
        } else {
            whole_.assign(assembly_.begin(), assembly_.begin() + FrameBuffer::kSize);
            whole_.insert(whole_.end(), beyond_.begin(), beyond_.end());
            frame.whole = whole_.data();
        }
    }
    return sink.frameReady(frame);
}

bool KissDeframer::closeFrame(const std::uint8_t* frameStart, FrameSink& sink) {
    const bool goOn =
        length_ == 0 || handOn(assembling_ ? assembly_.data() : frameStart, false, sink);
    openFrame();  // back-to-back FENDs delimit nothing
    return goOn;
}

bool KissDeframer::unescape(std::uint8_t byte, FrameSink& sink) {
    escape_ = false;
    if (byte == kTfend) {
        store(kFend);
    } else if (byte == kTfesc) {
        store(kFesc);
    } else {
        ++badEscapes;
        // The FEND still delimits; any other byte is dropped with the FESC.
        if (byte == kFend) return closeFrame(nullptr, sink);
    }
    return true;
}

bool KissDeframer::feed(const std::uint8_t* data, std::size_t size, FrameSink& sink) {
    // First every FEND and FESC of the block, 64 bytes at a time; the last window only as far
    // as the block goes.
    const std::size_t wholeWindows = size / 64;
    // E.g. 130 bytes give two whole windows for markSpecials and a 2-byte third window for the
    // loop below, so no vector load reads past the block.
    const std::size_t windows = (size + 63) / 64;
    // specials_ only grows and is reused from block to block.
    if (specials_.size() < windows) specials_.resize(windows);
    markSpecials(data, wholeWindows, specials_.data());
    if (windows > wholeWindows) {
        std::uint64_t mask = 0;
        for (std::size_t i = 64 * wholeWindows; i < size; ++i) {
            if (data[i] == kFend || data[i] == kFesc) mask |= std::uint64_t{1} << (i % 64);
        }
        specials_[wholeWindows] = mask;
    }

    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + size;
    auto nextSpecial = [&](const std::uint8_t* from) {
        const auto offset = static_cast<std::size_t>(from - data);
        std::size_t window = offset / 64;
        // Masks off the bits before `from`; e.g. offset 70 is window 1 from bit 6.
        std::uint64_t bits = specials_[window] & (~std::uint64_t{0} << (offset % 64));
        while (bits == 0) {
            // No special byte is left, so the run reaches the block's end.
            if (++window == windows) return end;
            bits = specials_[window];
        }
        return data + 64 * window + __builtin_ctzll(bits);
    };
    // Where the open frame's content starts in this block, while it is not being assembled.
    const std::uint8_t* frameStart = p;

    while (p < end) {
        if (!inFrame_) {
            // Outside a frame only FEND matters, so a plain memchr is enough.
            const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, kFend, end - p));
            if (fend == nullptr) {
                skipped_ = true;
                return true;
            }
            // skipped_ carries over between blocks, so a stretch split across blocks gets a single
            // notice, at the FEND that ends it.
            skipped_ = skipped_ || fend != p;
            p = fend + 1;
            openFrame();
            frameStart = p;
            if (skipped_) {
                skipped_ = false;
                // The frame is already open, so a sink that stops here leaves the deframer ready
                // to read that frame.
                if (!sink.bytesSkipped()) return false;
            }
            continue;
        }
        if (escape_) {  // a FESC ended the last block
            if (!unescape(*p++, sink)) return false;
            // If the escaped byte was a FEND, a new frame now starts in place at p.
            frameStart = p;
            continue;
        }

        const std::uint8_t* const next = nextSpecial(p);
        if (assembling_) {
            storeRun(p, static_cast<std::size_t>(next - p));
        } else {
            // In place, only the length grows; the bytes stay in the block from frameStart.
            length_ += static_cast<std::size_t>(next - p);
        }
        p = next;
        // The block ended inside a run; the frame continues in the next block.
        if (p == end) break;

        if (*p == kFend) {
            // A frame whose FEND is this near the block's end may lack the read-ahead after its
            // content: it is read from the assembly buffer instead.
            if (end - p < static_cast<std::ptrdiff_t>(FrameView::kReadAhead) && !assembling_ &&
                length_ > 0) {
                // E.g. a FEND with only 10 bytes from it to the block's end.
                startAssembling(frameStart);
            }
            if (!closeFrame(frameStart, sink)) return false;
            while (++p < end && *p == kFend) {
            }  // FENDs in a row delimit nothing
            frameStart = p;
            continue;
        }
        ++p;  // FESC
        // An escape changes the bytes, so the content can no longer be read where it lies.
        if (!assembling_) startAssembling(frameStart);
        if (p == end) {
            escape_ = true;
        } else {
            if (!unescape(*p++, sink)) return false;
            if (!assembling_) frameStart = p;  // the escape closed the frame
        }
    }
    // The block's memory goes back to the caller: keep what the open frame holds of it.
    if (inFrame_ && !assembling_ && length_ > 0) startAssembling(frameStart);
    return true;
}

bool KissDeframer::finish(FrameSink& sink) {
    if (inFrame_ && escape_) ++badEscapes;  // a FESC with nothing after it
    bool goOn = true;
    if (inFrame_ && length_ > 0) {
        // feed always leaves an open, non-empty frame in assembly_, so the buffer holds the
        // cut-off content.
        goOn = handOn(assembly_.data(), true, sink);
    } else if (!inFrame_ && skipped_) {
        // Bytes that never reached a FEND still get their notice at the end.
        goOn = sink.bytesSkipped();
    }
    reset();
    return goOn;
}

std::uint64_t KissDeframer::abandon() {
    if (!inFrame_) return 0;  // skipping already: the stretch still gets its notice
    // The caller gets the count of bytes already taken in; reset makes any bytes before the next
    // FEND a skipped stretch.
    const std::uint64_t length = length_;
    reset();
    return length;
}

}  // namespace orvel2
