#include "decode/live_reception.h"

#include <cstring>

#include "decode/kiss_deframer.h"
#include "decode/telemetry_decoder.h"

namespace orvel2 {

namespace {

constexpr std::size_t kTimeTextSize = 27;  // "YYYY-MM-DD HH:MM:SS.mmm UTC"
constexpr std::int64_t kLatestTime = 253402300799999;

// The command byte as the deframer will see it: after escapes, pairs of bad escapes dropped.
int commandByte(const std::vector<std::uint8_t>& raw) {
    for (std::size_t i = 0; i < raw.size(); i += 2) {
        if (raw[i] != kFesc) return raw[i];
        if (i + 1 >= raw.size()) return -1;
        if (raw[i + 1] == kTfend) return kFend;
        if (raw[i + 1] == kTfesc) return kFesc;
    }
    return -1;
}

// Whether the last byte opens an escape: FESC pairs with the byte after it, whatever it is.
bool endsInHalfEscape(const std::vector<std::uint8_t>& raw) {
    bool open = false;
    for (const std::uint8_t byte : raw)
        open = !open && byte == kFesc;
    return open;
}

}  // namespace

LiveReception::LiveReception(TelemetryDecoder& decoder) : decoder_(decoder) {
    frame_.reserve(4096);
    batch_.reserve(4096);
}

LiveReception::~LiveReception() {
    if (running_) stop();
}

void LiveReception::start(std::string_view name, DecodeHooks& hooks, RecordingSink* recording) {
    if (running_) stop();
    recording_ = recording;
    recordingError_ = 0;
    bytesRecorded_ = 0;
    frame_.clear();
    skipping_ = true;
    truncated_ = false;
    lastSetTime_ = false;
    decoder_.beginLog(name, hooks);
    running_ = true;
}

void LiveReception::receive(const std::uint8_t* data, std::size_t size,
                            std::int64_t arrivalMilliseconds) {
    if (!running_) return;
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + size;
    while (at < end) {
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(at, kFend, end - at));
        const std::uint8_t* const runEnd = fend != nullptr ? fend : end;
        if (!skipping_) takeRun(at, static_cast<std::size_t>(runEnd - at));
        if (fend == nullptr) break;
        if (!skipping_ && !frame_.empty()) frameEnded(arrivalMilliseconds);
        frame_.clear();
        truncated_ = false;
        skipping_ = false;
        at = fend + 1;
    }
}

void LiveReception::record() {
    if (recording_ == nullptr) return;
    if (const int error = recording_->write(batch_.data(), batch_.size()); error != 0) {
        recordingError_ = error;
        recording_ = nullptr;
        return;
    }
    bytesRecorded_ += static_cast<std::int64_t>(batch_.size());
}

void LiveReception::takeRun(const std::uint8_t* run, std::size_t size) {
    const std::size_t room = kMaxFrameBytes - frame_.size();
    if (size > room) {
        size = room;
        truncated_ = true;
    }
    frame_.insert(frame_.end(), run, run + size);
}

void LiveReception::frameEnded(std::int64_t arrivalMilliseconds) {
    // A cut escape would turn the closing FEND into a bad escape.
    if (truncated_ && endsInHalfEscape(frame_)) frame_.pop_back();
    if (frame_.empty()) return;

    // Recorded before the decoder sees it: whatever its hooks do (a slow reader of the
    // records), the recording has the frame.
    batch_.clear();
    const int command = commandByte(frame_);
    const bool stamped = command >= 0 && (command & 0x0F) == 0 && !lastSetTime_;
    if (stamped) {
        char text[kTimeTextSize];
        const std::int64_t time = arrivalMilliseconds < 0             ? 0
                                  : arrivalMilliseconds > kLatestTime ? kLatestTime
                                                                      : arrivalMilliseconds;
        putUtcTime(text, static_cast<std::uint64_t>(time));
        batch_.push_back(kFend);
        batch_.push_back(kTimestampCommand);
        batch_.insert(batch_.end(), text, text + kTimeTextSize);
        batch_.push_back(kFend);
    }
    const std::size_t frameFrom = batch_.size();
    batch_.push_back(kFend);
    batch_.insert(batch_.end(), frame_.begin(), frame_.end());
    batch_.push_back(kFend);
    record();
    decoder_.feed(batch_.data(), frameFrom);  // the arrival time, if any
    const std::int64_t timestampsBefore = decoder_.health().timestamps;
    decoder_.feed(batch_.data() + frameFrom, batch_.size() - frameFrom);
    lastSetTime_ = decoder_.health().timestamps != timestampsBefore;
}


void LiveReception::connectionBroken() {
    if (!running_) return;
    if (!skipping_ && !frame_.empty()) {
        // The decoder counts a frame as cut off; one byte stands for it, so that the escapes
        // of a frame that is neither recorded nor decoded count nowhere.
        static constexpr std::uint8_t kStandIn[] = {kFend, 0x00};
        decoder_.feed(kStandIn, sizeof kStandIn);
        decoder_.abandonFrame();
    }
    frame_.clear();
    skipping_ = true;
    truncated_ = false;
    lastSetTime_ = false;
}

void LiveReception::stop() {
    if (!running_) return;
    connectionBroken();
    decoder_.finishLog();
    running_ = false;
    recording_ = nullptr;
}

}  // namespace orvel2
