#include "decode/telemetry_decoder.h"

#include <algorithm>
#include <cerrno>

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

namespace {

// Two-digit text of a byte: 5 -> "05", 123 -> "123".
void appendTwoDigits(std::string& out, std::uint8_t value) {
    if (value >= 100) out += static_cast<char>('0' + value / 100);
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// Feeds the deframer's frames to the decoder and its hooks.
class FrameDispatcher final : public FrameSink {
  public:
    FrameDispatcher(TelemetryDecoder& decoder, DecodeHooks& hooks)
        : decoder_(decoder), hooks_(hooks) {}

    bool frameReady(int frameLength, bool endOfFileReached) override {
        if (decoder_.interpretFrame(frameLength, endOfFileReached, pass_)) {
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
    block_.resize(std::max<std::size_t>(blockSize, 1));
    FrameDispatcher dispatcher(*this, hooks);
    deframer_.reset();
    for (;;) {
        const std::ptrdiff_t count = source.read(block_.data(), block_.size());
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
    if (frame_.at(1) == kTimestampCommand) return takeTimestamp(frameLength, pass);
    if (endOfFileReached || frameLength - 1 < kTelemetryContentLength ||
        frame_.at(21) != kTelemetryType) {
        return false;
    }
    if (sourceAddress(frame_).view().find(kSatelliteCall) == std::string_view::npos) return false;
    appendRecord(pass);
    return false;
}

bool TelemetryDecoder::takeTimestamp(int frameLength, PassPosition& pass) {
    const int lastPosition = std::min(frameLength - 1, FrameBuffer::kSize);
    const std::string_view text(reinterpret_cast<const char*>(frame_.bytes.data()) + 1,
                                static_cast<std::size_t>(std::max(lastPosition - 1, 0)));
    timestampSize_ = 0;
    if (text.find("UTC") == std::string_view::npos) return false;

    std::size_t fieldEnd = std::min(text.find(';'), text.size());
    for (const char c : text.substr(0, fieldEnd)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            currentTimestamp_[timestampSize_++] = c;
        } else {  // one character per byte: U+0080 to U+00FF
            currentTimestamp_[timestampSize_++] = static_cast<char>(0xC0 | (byte >> 6));
            currentTimestamp_[timestampSize_++] = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    double* const targets[] = {&pass.azimuth, &pass.elevation, &pass.illumination};
    for (double* target : targets) {
        if (fieldEnd >= text.size()) break;
        const std::size_t fieldStart = fieldEnd + 1;
        fieldEnd = std::min(text.find(';', fieldStart), text.size());
        *target = readFieldNumber(text.substr(fieldStart, fieldEnd - fieldStart));
    }
    return true;
}

void TelemetryDecoder::appendRecord(const PassPosition& pass) {
    TelemetryRecord* record = store_.append();
    if (record == nullptr) {
        ++droppedFrames_;
        return;
    }
    record->timestampText.assign(currentTimestamp());

    std::string& clock = record->clockText;
    clock.clear();
    appendTwoDigits(clock, frame_.at(28));
    appendTwoDigits(clock, frame_.at(27));
    clock += '-';
    appendTwoDigits(clock, frame_.at(26));
    clock += '-';
    appendTwoDigits(clock, frame_.at(25));
    clock += ' ';
    appendTwoDigits(clock, frame_.at(24));
    clock += ':';
    appendTwoDigits(clock, frame_.at(23));
    clock += ':';
    appendTwoDigits(clock, frame_.at(22));

    std::string& uptime = record->uptimeText;
    uptime.clear();
    static constexpr std::string_view kUptimeUnits[] = {"d ", "h ", "m ", "s"};
    for (int i = 0; i < 4; ++i) {
        appendTwoDigits(uptime, frame_.at(69 + i));
        uptime += kUptimeUnits[i];
    }

    record->azimuth = pass.azimuth;
    record->elevation = pass.elevation;
    record->illumination = pass.illumination;
    for (int i = 0; i < kChannelCount; ++i) {
        record->values[static_cast<std::size_t>(i)] = ChannelTable::value(i, frame_, pass);
    }
}

}  // namespace orvel2
