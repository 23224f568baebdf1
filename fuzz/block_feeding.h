#pragma once

// Handing log bytes to the deframer and the decoder in blocks of chosen sizes. Every block lies
// in memory of exactly its size, so that AddressSanitizer reports a read past its end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/byte_source.h"
#include "decode/decode_hooks.h"
#include "decode/kiss_deframer.h"
#include "decode/telemetry_decoder.h"
#include "decoder_model.h"

namespace fuzzdecoder {

// Sizes of reads or feeds, from a seed: 0 always the largest; seeds 4k + 1 end a block just
// after each FEND or FESC, 4k + 2 just before, so that these land on block edges in every way;
// the others pseudo-random sizes from 1 to the largest.
class SizeChooser {
  public:
    explicit SizeChooser(std::uint8_t seed) : state_(seed * 2654435761u + 1), seed_(seed) {}
    // The size of the next block of `rest`, at most `largest` bytes.
    std::size_t next(ByteSpan rest, std::size_t largest);

  private:
    std::uint32_t state_;
    std::uint8_t seed_;
};

// Serves a log in reads of chosen sizes, ending in end of file or a read error.
class ChunkedSource final : public orvel2::ByteSource {
  public:
    ChunkedSource(ByteSpan bytes, std::uint8_t seed, bool endInError)
        : bytes_(bytes), sizes_(seed), endInError_(endInError) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override;
    int errorNumber() const override;

  private:
    ByteSpan bytes_;
    SizeChooser sizes_;
    bool endInError_;
};

// Records what a deframer hands on, with its count of bad escapes at that moment, and stops it
// at a chosen yield (counted from 1; 0 never).
class EventRecorder final : public orvel2::FrameSink {
  public:
    explicit EventRecorder(const orvel2::KissDeframer& deframer, std::size_t stopAt = 0)
        : deframer_(deframer), stopAt_(stopAt) {}

    bool frameReady(const orvel2::FrameView& frame) override;
    bool bytesSkipped() override;
    void abandoned(std::uint64_t length);

    std::vector<Event> events;

  private:
    const orvel2::KissDeframer& deframer_;
    std::size_t stopAt_;
    std::size_t yields_ = 0;
};

// Feeds one log to the deframer from a reset, abandoning the frame in flight before byte
// `abandonAt`, and finishes it; false when the sink stopped it.
bool feedDeframer(orvel2::KissDeframer& deframer, ByteSpan log, SizeChooser& sizes,
                  std::size_t largest, std::size_t abandonAt, EventRecorder& sink);

// Decodes one log through the push interface: beginLog, feed in blocks, abandonFrame before byte
// `abandonAt`, finishLog. False when a hook stopped the decode.
bool pushLog(orvel2::TelemetryDecoder& decoder, orvel2::DecodeHooks& hooks, ByteSpan log,
             SizeChooser& sizes, std::size_t largest, std::size_t abandonAt = kNever);

}  // namespace fuzzdecoder
