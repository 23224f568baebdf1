/*
 * Feeds log bytes to the deframer and the decoder block by block, with sizes from SizeChooser, and
 * records what the deframer yields as Events to compare against the model. nextBlock copies each
 * block into a fresh allocation of exactly its size and never lets a block cross the abandon
 * point. As a result, feedDeframer and pushLog see `at` land exactly on abandonAt and can abandon
 * the frame in flight there. ChunkedSource serves the same kind of sizes through the ByteSource
 * read interface.
 */
#include "block_feeding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "model/frame_buffer.h"

namespace fuzzdecoder {

using namespace orvel2;

std::size_t SizeChooser::next(ByteSpan rest, std::size_t largest) {
    // Clamped first, so no mode returns more than remains. Seed 0, and blocks limited to 0 or 1
    // byte, take all that is allowed.
    largest = std::min(largest, rest.size());
    if (seed_ == 0 || largest <= 1) return largest;
    // For rest = x FEND y and largest 3: seeds 4k + 1 return 2, ending after the FEND; seeds 4k +
    // 2 return 1, ending before it. The next call then sees the FEND at rest[0], and searching
    // from index 1 keeps that block at least one byte long.
    if (seed_ % 4 == 1 || seed_ % 4 == 2) {
        const std::size_t before = seed_ % 4 == 2 ? 1 : 0;
        for (std::size_t i = before; i < largest; ++i) {
            if (rest[i] == kFend || rest[i] == kFesc) return i + 1 - before;
        }
        return largest;
    }
    // An xorshift step on the 32-bit state. Each call advances it, so sizes vary from call to
    // call.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Now and then a run of short feeds: escapes and FENDs then fall on block edges.
    const std::size_t cap = (state_ & 0x300) == 0 ? std::min<std::size_t>(largest, 9) : largest;
    // Returns a size from 1 to cap. When bits 8 and 9 of the state are both clear, about one call
    // in four, cap is at most 9.
    return 1 + state_ % cap;
}

std::ptrdiff_t ChunkedSource::read(std::uint8_t* buffer, std::size_t size) {
    // Once the bytes run out, every read reports end of file, or -1 with errorNumber giving EIO.
    if (bytes_.empty()) return endInError_ ? -1 : 0;
    // A read never returns more than `size` or more than remains.
    const std::size_t count = sizes_.next(bytes_, size);
    std::memcpy(buffer, bytes_.data(), count);
    bytes_ = bytes_.subspan(count);
    return static_cast<std::ptrdiff_t>(count);
}

int ChunkedSource::errorNumber() const {
    return endInError_ ? EIO : 0;
}

bool EventRecorder::frameReady(const FrameView& frame) {
    constexpr std::size_t kStored = FrameBuffer::kSize;
    // frameLength is the content length plus one, capped at kMaxFrameLength, so a frame with 1
    // content byte has length 2.
    FUZZ_REQUIRE(frame.frameLength >= 2 && frame.frameLength <= KissDeframer::kMaxFrameLength,
                 "frame length " + std::to_string(frame.frameLength));
    // The stored prefix is the content up to kStored bytes; for example, a frame of length 5 must
    // store 4.
    FUZZ_REQUIRE(frame.stored == std::min<std::size_t>(frame.frameLength - 1, kStored),
                 "stored " + std::to_string(frame.stored) + " of a frame of length " +
                     std::to_string(frame.frameLength));
    Event event;
    // Copying the content and the read-ahead promised after it reads them all, where
    // AddressSanitizer sees it.
    const Bytes withReadAhead(frame.content, frame.content + frame.stored + FrameView::kReadAhead);
    event.stored.assign(withReadAhead.begin(), withReadAhead.begin() + frame.stored);
    event.frameLength = frame.frameLength;
    if (frame.whole != nullptr) {
        // When whole is given, it holds the full content: its size plus one equals the frame
        // length unless the cap applies.
        FUZZ_REQUIRE(std::min<std::size_t>(frame.wholeSize + 1, KissDeframer::kMaxFrameLength) ==
                         static_cast<std::size_t>(frame.frameLength),
                     "whole content of " + std::to_string(frame.wholeSize) +
                         " bytes in a frame of length " + std::to_string(frame.frameLength));
        event.whole.emplace(frame.whole, frame.whole + frame.wholeSize);
    } else {
        FUZZ_REQUIRE(frame.wholeSize == 0,
                     "no whole content, but " + std::to_string(frame.wholeSize) + " bytes of it");
    }
    event.endOfFile = frame.endOfFileReached;
    event.badEscapes = deframer_.badEscapes;
    events.push_back(std::move(event));
    // Yields are counted from 1, so stopAt 0 never stops. Returning false on the stopAt-th yield
    // stops the deframer there.
    return ++yields_ != stopAt_;
}

bool EventRecorder::bytesSkipped() {
    Event event;
    event.kind = Event::Kind::Skipped;
    event.badEscapes = deframer_.badEscapes;
    events.push_back(event);
    return ++yields_ != stopAt_;
}

void EventRecorder::abandoned(std::uint64_t length) {
    // An abandon with nothing in flight records no event, as in the model.
    if (length == 0) return;
    Event event;
    event.kind = Event::Kind::Abandoned;
    event.abandonedLength = length;
    event.badEscapes = deframer_.badEscapes;
    events.push_back(event);
}

namespace {

// The next block: cut at the abandon point, in memory of its own of exactly its size.
std::unique_ptr<std::uint8_t[]> nextBlock(ByteSpan log, std::size_t at, std::size_t abandonAt,
                                          SizeChooser& sizes, std::size_t largest,
                                          std::size_t& size) {
    ByteSpan rest = log.subspan(at);
    // The block is cut to end at abandonAt only when that point lies ahead and inside the log.
    if (at < abandonAt && abandonAt < log.size()) rest = rest.first(abandonAt - at);
    size = sizes.next(rest, largest);
    // Exactly `size` bytes, left uninitialised and then filled, so any read past the block leaves
    // the allocation.
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::memcpy(block.get(), rest.data(), size);
    return block;
}

}  // namespace

bool feedDeframer(KissDeframer& deframer, ByteSpan log, SizeChooser& sizes, std::size_t largest,
                  std::size_t abandonAt, EventRecorder& sink) {
    deframer.reset();
    // Zeroed so the recorder's snapshots count only this log's bad escapes.
    deframer.badEscapes = 0;
    for (std::size_t at = 0; at < log.size();) {
        // Blocks never cross abandonAt, so `at` lands on it exactly; an abandonAt past the end
        // never matches.
        if (at == abandonAt) sink.abandoned(deframer.abandon());
        std::size_t size = 0;
        const auto block = nextBlock(log, at, abandonAt, sizes, largest, size);
        if (!deframer.feed(block.get(), size, sink)) return false;
        at += size;
    }
    // Abandoning at the very end happens after the last block and before finish.
    if (abandonAt == log.size()) sink.abandoned(deframer.abandon());
    return deframer.finish(sink);
}

bool pushLog(TelemetryDecoder& decoder, DecodeHooks& hooks, ByteSpan log, SizeChooser& sizes,
             std::size_t largest, std::size_t abandonAt) {
    decoder.beginLog("fuzzed log", hooks);
    FUZZ_REQUIRE(decoder.decoding() && decoder.logName() == "fuzzed log",
                 "beginLog did not start the log");
    if (log.empty()) {  // an empty feed changes nothing
        const auto none = std::make_unique<std::uint8_t[]>(0);
        if (!decoder.feed(none.get(), 0)) return false;
    }
    for (std::size_t at = 0; at < log.size();) {
        if (at == abandonAt) decoder.abandonFrame();
        std::size_t size = 0;
        const auto block = nextBlock(log, at, abandonAt, sizes, largest, size);
        if (!decoder.feed(block.get(), size)) return false;
        at += size;
    }
    if (abandonAt == log.size()) decoder.abandonFrame();
    // False when a hook stopped the decode.
    return decoder.finishLog();
}

}  // namespace fuzzdecoder
