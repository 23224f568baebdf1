#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/frame_buffer.h"

namespace orvel2 {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// A frame as the deframer hands it on: its content, unescaped, of which the first 512 bytes
// are at hand, followed by kReadAhead readable bytes of no meaning. Valid only during the call
// that receives it.
struct FrameView {
    // Bytes past the content that scans looking at 64 bytes at once may read (and ignore).
    static constexpr std::size_t kReadAhead = 64;

    const std::uint8_t* content = nullptr;
    std::size_t stored = 0;  // bytes at content: the content length, at most 512
    int frameLength = 0;     // content length + 1, at most 32767
    bool endOfFileReached = false;
    // The whole content, when the deframer keeps whole frames and this one is within its limit;
    // otherwise null.
    const std::uint8_t* whole = nullptr;
    std::size_t wholeSize = 0;

    // Byte at `position` (from 1); only positions up to `stored` exist.
    std::uint8_t at(int position) const { return content[position - 1]; }
};

// Receives what the deframer finds. Returning false stops the deframer at once.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // A frame has ended; frames are never empty. endOfFileReached marks one cut off by the end
    // of the log.
    virtual bool frameReady(const FrameView& frame) = 0;
    // A stretch of bytes before the log's first FEND has been skipped.
    virtual bool bytesSkipped() = 0;
};

// Cuts a KISS byte stream into frames as blocks arrive. Every FEND closes the frame being
// assembled and opens the next; bytes before the first FEND are skipped. FESC TFEND and
// FESC TFESC stand for FEND and FESC; FESC followed by anything else drops both bytes (a FEND
// still closes the frame) and counts as a bad escape.
// Content beyond 512 bytes is counted but not kept. A frame without escapes that lies within
// one block is handed on where it lies; others are assembled in a buffer of the deframer's.
class KissDeframer {
  public:
    // Longest frame length reported; longer frames report this.
    static constexpr int kMaxFrameLength = 32767;

    KissDeframer() = default;

    // Keeps the content past 512 bytes too, of frames up to `limit` bytes, for FrameView::whole;
    // 0 keeps only the first 512 (the default).
    void keepWholeFrames(std::size_t limit) { wholeLimit_ = limit; }

    // Starts a new log: skipping until its first FEND, no escape pending.
    void reset();
    // Returns false when the sink stopped it. Only the `size` bytes at data are read.
    bool feed(const std::uint8_t* data, std::size_t size, FrameSink& sink);
    // The log has ended: hands on a cut-off frame, then resets.
    bool finish(FrameSink& sink);
    // Drops the frame in flight and skips to the next FEND. Returns the dropped frame's content
    // length (0 when there was none).
    std::uint64_t abandon();
    // Escapes that stood for nothing since the deframer was made; the owner reads and resets it.
    std::int64_t badEscapes = 0;

  private:
    void openFrame();
    void store(std::uint8_t byte) {
        if (length_ < FrameBuffer::kSize) {
            assembly_[length_] = byte;
        } else if (wholeLimit_ != 0) [[unlikely]] {
            keepBeyond(length_, &byte, 1);
        }
        ++length_;
    }
    // Content past the first 512 bytes, from content position `at` (from 0), while the frame
    // is within wholeLimit_. Apart from the paths of frames without it.
    [[gnu::noinline]] void keepBeyond(std::uint64_t at, const std::uint8_t* bytes,
                                      std::size_t size);
    [[gnu::noinline]] void keepRunBeyond(const std::uint8_t* run, std::size_t size);
    [[gnu::noinline]] void keepAssembledBeyond(const std::uint8_t* frameStart);
    void storeRun(const std::uint8_t* run, std::size_t size);
    // Moves a frame that lies in the block into the assembly buffer.
    void startAssembling(const std::uint8_t* frameStart);
    bool closeFrame(const std::uint8_t* frameStart, FrameSink& sink);
    bool handOn(const std::uint8_t* content, bool endOfFileReached, FrameSink& sink);
    [[gnu::noinline]] bool handOnWhole(const std::uint8_t* content, bool endOfFileReached,
                                       FrameSink& sink);
    // Handles the byte after a FESC; false when the sink stopped.
    bool unescape(std::uint8_t byte, FrameSink& sink);

    std::array<std::uint8_t, FrameBuffer::kSize + FrameView::kReadAhead> assembly_{};
    // Bit i of entry k is set where byte 64 k + i of the block is FEND or FESC.
    std::vector<std::uint64_t> specials_;
    bool inFrame_ = false;
    bool escape_ = false;
    bool skipped_ = false;
    bool assembling_ = false;   // the frame's content is in assembly_, not in the block
    std::uint64_t length_ = 0;  // content bytes of the frame so far
    std::size_t wholeLimit_ = 0;
    std::vector<std::uint8_t> beyond_;  // the assembled frame's content past 512 bytes
    std::vector<std::uint8_t> whole_;   // an assembled frame longer than 512, whole
};

}  // namespace orvel2
