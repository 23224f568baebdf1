#pragma once

#include <cstddef>
#include <cstdint>

#include "model/frame_buffer.h"

namespace orvel2 {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// Receives what the deframer finds. Returning false stops the deframer at once.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // A frame lies in the frame buffer: content at positions 1 to frameLength - 1. Frames are
    // never empty. endOfFileReached marks a frame cut off by the end of the log.
    virtual bool frameReady(int frameLength, bool endOfFileReached) = 0;
    // A stretch of bytes before the log's first FEND has been skipped.
    virtual bool bytesSkipped() = 0;
};

// Cuts a KISS byte stream into frames as blocks arrive. Every FEND closes the frame being
// assembled and opens the next; bytes before the first FEND are skipped. FESC TFEND and
// FESC TFESC stand for FEND and FESC; FESC followed by anything else drops both bytes.
// Content beyond the buffer's 512 positions is counted but not stored.
class KissDeframer {
  public:
    // Longest frame length reported; longer frames report this.
    static constexpr int kMaxFrameLength = 32767;

    explicit KissDeframer(FrameBuffer& frame) : frame_(frame) {}

    // Starts a new log: skipping until its first FEND, no escape pending.
    void reset();
    // Returns false when the sink stopped it.
    bool feed(const std::uint8_t* data, std::size_t size, FrameSink& sink);
    // The log has ended: hands on a cut-off frame, then resets.
    bool finish(FrameSink& sink);

  private:
    void store(std::uint8_t byte) {
        if (length_ < FrameBuffer::kSize) frame_.bytes[length_] = byte;
        ++length_;
    }
    void storeRun(const std::uint8_t* data, std::size_t size);
    bool closeFrame(FrameSink& sink);
    int frameLength() const;

    FrameBuffer& frame_;
    bool inFrame_ = false;
    bool escape_ = false;
    bool skipped_ = false;
    std::uint64_t length_ = 0;  // content bytes of the frame being assembled
};

}  // namespace orvel2
