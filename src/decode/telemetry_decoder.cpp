/*
 * Turns deframed frames into telemetry records and shared timestamp state. A log runs from
 * beginLog, through calls to feed, to finishLog; decodeLogFile and decodeStream wrap that
 * sequence, one log at a time. feed passes bytes to deframer_, which calls frameReady and
 * bytesSkipped; both return the hooks' yield(), and when deframer_.feed returns false, the log
 * ends. interpret counts each frame in health_ and sorts it. Timestamp frames set
 * currentTimestamp_ and pass_, which later records copy. Telemetry frames from the satellite
 * become records in store_ and are reported through the hooks.
 */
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

// Shifts one bit at a time and stops early once the value is 0; a count of 0 or less returns the
// value unchanged.
std::uint8_t shiftRight(std::uint8_t value, std::int16_t count) {
    for (std::int16_t i = 0; i < count && value != 0; ++i)
        value = static_cast<std::uint8_t>(value >> 1);
    return value;
}

SourceAddress sourceAddress(const FrameBuffer& frame) {
    // An AX.25 address stores each callsign character shifted left one bit. Bytes 9 to 14 hold the
    // source callsign, and its blank padding is trimmed from both ends.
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
    // The SSID lies in bits 1 to 4 of byte 15. For example, 0x6E & 0x1E = 0x0E, halved, is 7,
    // which gives "-7". Values 10 to 15 get a leading '1', so the text has at most 9 characters.
    const int ssid = (frame.at(15) & 0x1E) / 2;
    if (ssid > 0) {
        address.text[address.size++] = '-';
        if (ssid >= 10) address.text[address.size++] = '1';
        address.text[address.size++] = static_cast<char>('0' + ssid % 10);
    }
    return address;
}

namespace {

// What a timestamp text holds: whether "UTC" occurs, where its first fields end, and whether the
// first field has bytes above 127.
struct TextLayout {
    static constexpr int kFields = 4;
    bool utc = false;
    bool field0HasHighBytes = false;
    // Count of fieldEnds filled; it stops at kFields, and later semicolons are ignored.
    int separators = 0;
    // Each entry starts as the text size, so a field with no closing semicolon ends at the end of
    // the text.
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
        // Each 16-byte block gives 16 compare bits from movemask, placed at bit 16*i. Movemask of
        // the raw block collects each byte's top bit, which marks the bytes of 0x80 and above.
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
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Looks at 64 bytes at a time, windows overlapping by two so that every "UTC" is seen whole;
// the text must be followed by 64 readable bytes.
TextLayout layOut(const std::uint8_t* text, std::size_t size) {
    TextLayout layout;
    for (std::size_t& end : layout.fieldEnds)
        end = size;
    bool field0Open = true;
    // Each window reads 64 bytes, but only its first 62 count, since the next window starts 62
    // bytes on. The two extra bytes only complete a "UTC" that starts at bit 60 or 61. With a size
    // of 100, windows start at 0 and 62, and the second one counts 38 bytes.
    for (std::size_t window = 0; window < size; window += 62) {
        const TextMasks masks = textMasks(text + window);
        const std::size_t left = size - window;
        const std::uint64_t counted = lowBits(std::min<std::size_t>(left, 62));
        if (!layout.utc) {
            // Shifting the T and C masks down lines them up with the U before them, so bit i is
            // set when text[i..i+2] reads "UTC". lowBits(left - 2) keeps only starts whose C lies
            // inside the text.
            const std::uint64_t utcStarts = masks.u & (masks.t >> 1) & (masks.c >> 2);
            layout.utc = (utcStarts & counted & lowBits(left >= 2 ? left - 2 : 0)) != 0;
        }
        std::uint64_t semicolons = masks.semicolon & counted;
        if (field0Open) {
            // Field 0 ends at the first semicolon of the window where one first appears; before
            // that window, every counted byte belongs to it.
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

// Milliseconds of 10000-01-01 00:00:00 UTC: binary times must lie before it.
constexpr std::uint64_t kEndOfYear9999 = 253402300800000ULL;

}  // namespace

std::size_t putUtcTime(char* out, std::uint64_t milliseconds) {
    const std::uint64_t seconds = milliseconds / 1000;
    const auto days = static_cast<std::int64_t>(seconds / 86400);
    // Civil date of a day count, after Howard Hinnant's days-to-civil.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the following civil year, because the computed year starts in
    // March.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    const std::uint64_t secondOfDay = seconds % 86400;
    const auto digits = [](char* at, std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            at[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    // The template fixes every separator. `digits` writes only the low `count` digits, so callers
    // keep times before year 10000, as the clamp in LiveReception and kEndOfYear9999 do.
    std::memcpy(out, "0000-00-00 00:00:00.000 UTC", 27);
    digits(out, static_cast<std::uint64_t>(year), 4);
    digits(out + 5, static_cast<std::uint64_t>(month), 2);
    digits(out + 8, static_cast<std::uint64_t>(day), 2);
    digits(out + 11, secondOfDay / 3600, 2);
    digits(out + 14, secondOfDay / 60 % 60, 2);
    digits(out + 17, secondOfDay % 60, 2);
    digits(out + 20, milliseconds % 1000, 3);
    return 27;
}

void TelemetryDecoder::startSet() {
    // Clears what beginLog keeps: records, duplicate keys, health counts and the record number.
    // Counts from successive logs therefore add up until this is called.
    deframer_.badEscapes = 0;
    store_.clear();
    duplicates_.clear();
    health_ = FrameHealth{};
    recordsMade_ = 0;
}

void TelemetryDecoder::beginLog(std::string_view name, DecodeHooks& hooks) {
    if (decoding()) {  // the log before never finished: what it held in flight is cut off
        abandonFrame();
        endLog();
    }
    hooks_ = &hooks;
    logName_.assign(name);
    // Each log starts with a fresh azimuth, elevation and illumination instead of the previous
    // log's.
    pass_ = PassPosition{};
    deframer_.reset();
    deframer_.badEscapes = 0;
}

void TelemetryDecoder::endLog() {
    // Bad escapes reach health_ only here, so health_.badEscapes trails the deframer during a log.
    // Clearing hooks_ makes feed and finishLog refuse further work.
    health_.badEscapes += deframer_.badEscapes;
    deframer_.badEscapes = 0;
    deframer_.reset();
    hooks_ = nullptr;
}

bool TelemetryDecoder::feed(const std::uint8_t* data, std::size_t size) {
    // With no log open this returns false; an empty block returns true without touching the
    // deframer.
    if (hooks_ == nullptr || size == 0) return hooks_ != nullptr;
    // When the deframer reports false, the log ends here, so later feeds return false and
    // finishLog does nothing.
    if (!deframer_.feed(data, size, *this)) {
        endLog();
        return false;
    }
    return true;
}

void TelemetryDecoder::abandonFrame() {
    // Only a frame that already held bytes counts as cut off.
    const std::uint64_t length = deframer_.abandon();
    if (length > 0) ++health_.cutOff;
}

bool TelemetryDecoder::finishLog() {
    if (hooks_ == nullptr) return false;
    // The reference outlives endLog, which clears hooks_; finished() runs only if the deframer's
    // final frames let the log go on.
    DecodeHooks& hooks = *hooks_;
    const bool goOn = deframer_.finish(*this);
    endLog();
    if (goOn) hooks.finished();
    return goOn;
}

DecodeResult TelemetryDecoder::decodeLogFile(const std::string& path, DecodeHooks& hooks,
                                             std::size_t blockSize) {
    // busy() comes before either failure, so the hooks see it even for a log that never opens.
    hooks.busy();
    DecodeResult result;
    if (decoding()) {  // one log at a time: a nested call fails like a log that cannot open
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
    beginLog(path, hooks);
    result = feedAll(file, blockSize);
    file.close();  // before `finished`
    // A log stopped inside feed has already ended, so finishLog runs only when feedAll did not
    // stop.
    if (result.status == DecodeResult::Status::Finished && !finishLog()) {
        result.status = DecodeResult::Status::Stopped;
    }
    return result;
}

DecodeResult TelemetryDecoder::decodeStream(ByteSource& source, DecodeHooks& hooks,
                                            std::size_t blockSize, std::string_view name) {
    DecodeResult result;
    if (decoding()) {
        result.status = DecodeResult::Status::OpenFailed;
        result.errorNumber = EBUSY;
        return result;
    }
    beginLog(name, hooks);
    result = feedAll(source, blockSize);
    if (result.status == DecodeResult::Status::Finished && !finishLog()) {
        result.status = DecodeResult::Status::Stopped;
    }
    return result;
}

DecodeResult TelemetryDecoder::feedAll(ByteSource& source, std::size_t blockSize) {
    DecodeResult result;
    // A block size of 0 becomes 1, so read always gets room for at least one byte.
    blockSize = std::max<std::size_t>(blockSize, 1);
    block_.resize(blockSize);
    for (;;) {
        // A negative count records the source's errno and, like 0 at the end of the input, ends
        // the loop without setting Stopped.
        const std::ptrdiff_t count = source.read(block_.data(), blockSize);
        if (count < 0) result.readErrorNumber = source.errorNumber();
        if (count <= 0) break;
        if (!feed(block_.data(), static_cast<std::size_t>(count))) {
            result.status = DecodeResult::Status::Stopped;
            break;
        }
    }
    return result;
}

FrameOutcome TelemetryDecoder::interpretFrame(const FrameView& frame) {
    if (frame.stored == 0) return FrameOutcome::Short;  // an empty frame is no frame: not counted
    return interpret(frame);
}

inline FrameOutcome TelemetryDecoder::interpret(const FrameView& frame) {
    // Oversized frames are counted but still interpreted.
    if (frame.frameLength - 1 > FrameBuffer::kSize) ++health_.oversized;
    // Timestamp frames are handled before the cut-off check, so one cut off at the end of the
    // input still sets or clears the timestamp.
    if (frame.at(1) == kTimestampCommand) {
        const FrameOutcome outcome = takeTimestamp(frame);
        ++(outcome == FrameOutcome::TimestampTaken ? health_.timestamps
                                                   : health_.timestampsCleared);
        return outcome;
    }
    // Only a frame that holds all the bytes a record is read from can be telemetry.
    if (frame.endOfFileReached) {
        ++health_.cutOff;
        return FrameOutcome::CutOff;
    }
    if (frame.frameLength - 1 < kTelemetryContentLength) {
        ++health_.shortFrames;
        return FrameOutcome::Short;
    }
    if (!fromSatellite(frame)) {
        ++health_.otherStations;
        return FrameOutcome::OtherStation;
    }
    if (frame.at(21) != kTelemetryType) {
        ++health_.notTelemetry;
        return FrameOutcome::NotTelemetry;
    }
    ++health_.telemetry;
    // Every telemetry frame is counted before the duplicate check. With trackDuplicates alone, a
    // repeat is counted in duplicates but still becomes a record.
    if (options_.trackDuplicates || options_.dropDuplicates) {
        if (!duplicates_.insert(frame.content + 1)) {
            ++health_.duplicates;
            if (options_.dropDuplicates) return FrameOutcome::DroppedDuplicate;
        }
    }
    return appendRecord(frame);
}

bool TelemetryDecoder::takeBinaryTimestamp(const FrameView& frame) {
    const std::uint8_t* const bytes = frame.content + 1;
    // Eight bytes that contain "UTC" are text, not a binary time.
    for (int i = 0; i + 3 <= 8; ++i) {
        if (bytes[i] == 'U' && bytes[i + 1] == 'T' && bytes[i + 2] == 'C') return false;
    }
    std::uint64_t milliseconds = 0;
    // Big-endian: the first byte is the most significant.
    for (int i = 0; i < 8; ++i)
        milliseconds = milliseconds << 8 | bytes[i];
    // A time of year 10000 or later is rejected, and the frame is then read as text.
    if (milliseconds >= kEndOfYear9999) return false;
    timestampSize_ = putUtcTime(currentTimestamp_.data(), milliseconds);
    return true;
}

FrameOutcome TelemetryDecoder::takeTimestamp(const FrameView& frame) {
    // gr-satellites puts the reception time before each frame as 8 bytes of milliseconds.
    if (frame.frameLength == 10 && takeBinaryTimestamp(frame)) return FrameOutcome::TimestampTaken;
    const std::uint8_t* const text = frame.content + 1;
    const std::size_t size = frame.stored - 1;
    // Cleared first, so a frame without "UTC" leaves no timestamp until a frame that has one
    // arrives.
    timestampSize_ = 0;
    const TextLayout layout = layOut(text, size);
    if (!layout.utc) return FrameOutcome::TimestampCleared;

    const std::size_t field0 = layout.fieldEnds[0];
    char* const out = currentTimestamp_.data();
    if (!layout.field0HasHighBytes) {
        // Copies in 16-byte steps, so currentTimestamp_ needs room for field 0 rounded up to 16;
        // only its first timestampSize_ bytes are the text.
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

    double* const targets[] = {&pass_.azimuth, &pass_.elevation, &pass_.illumination};
    // Fields 1 to 3 set azimuth, elevation and illumination in that order, and an absent field
    // keeps its earlier value. For "T UTC;123.4;45.6", separators is 2: azimuth becomes 123.4 and
    // elevation 45.6, and the last field ends at the end of the text.
    for (int field = 1; field <= layout.separators && field < TextLayout::kFields; ++field) {
        const std::size_t start = layout.fieldEnds[field - 1] + 1;
        *targets[field - 1] = readFieldNumber(std::string_view(
            reinterpret_cast<const char*>(text) + start, layout.fieldEnds[field] - start));
    }
    return FrameOutcome::TimestampTaken;
}

FrameOutcome TelemetryDecoder::appendRecord(const FrameView& frame) {
    // With streamRecords the store holds only the newest record, which the hooks get through
    // recordAdded.
    if (options_.streamRecords) store_.clear();
    TelemetryRecord* record = store_.append();
    if (record == nullptr) {
        ++health_.droppedFull;
        return FrameOutcome::DroppedFull;
    }
    // ChannelTable reads values from frame_, so a frame held elsewhere is copied in first.
    if (frame.content != frame_.bytes.data()) {
        std::copy(frame.content, frame.content + frame.stored, frame_.bytes.begin());
    }
    record->timestampText.assign(currentTimestamp());

    char text[32];
    // Bytes 28 down to 22 each give at least two digits; a byte of 123 gives three.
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
    // Bytes 69 to 72 are days, hours, minutes and seconds: 1, 2, 3 and 4 give "01d 02h 03m 04s".
    for (int i = 0; i < 4; ++i) {
        out = putTwoDigits(out, frame_.at(69 + i));
        out = std::copy(kUptimeUnits[i].begin(), kUptimeUnits[i].end(), out);
    }
    record->uptimeText.assign(text, out);

    record->azimuth = pass_.azimuth;
    record->elevation = pass_.elevation;
    record->illumination = pass_.illumination;
    for (int i = 0; i < kChannelCount; ++i) {
        record->values[static_cast<std::size_t>(i)] = ChannelTable::value(i, frame_, pass_);
    }
    ++recordsMade_;
    // recordsMade_ counts every record since startSet, even when streamRecords keeps the store at
    // one.
    if (hooks_ != nullptr) hooks_->recordAdded(*record, recordsMade_);
    return FrameOutcome::RecordAppended;
}

void TelemetryDecoder::reportSatelliteFrame(const FrameView& frame) {
    // A data frame: the low four bits of the command byte are 0, the high four the TNC's port.
    if ((frame.at(1) & 0x0F) != 0 || frame.endOfFileReached ||
        frame.frameLength - 2 < kAx25HeaderLength || !fromSatellite(frame)) {
        return;
    }
    // The frame after its first byte, or empty when frame.whole is null.
    const std::span<const std::uint8_t> content =
        frame.whole != nullptr ? std::span<const std::uint8_t>(frame.whole + 1, frame.wholeSize - 1)
                               : std::span<const std::uint8_t>();
    hooks_->satelliteFrame(content, currentTimestamp());
}

bool TelemetryDecoder::frameReady(const FrameView& frame) {
    // timestampSeen fires only for a timestamp taken, never for one cleared.
    if (interpret(frame) == FrameOutcome::TimestampTaken) {
        hooks_->timestampSeen(currentTimestamp());
    }
    if (options_.reportSatelliteFrames) reportSatelliteFrame(frame);
    // The hooks' answer is returned to deframer_.
    return hooks_->yield();
}

bool TelemetryDecoder::bytesSkipped() {
    return hooks_->yield();
}

}  // namespace orvel2
