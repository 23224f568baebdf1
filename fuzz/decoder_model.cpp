/*
 * A reference model of the deframer and decoder, written for plainness. modelDeframe turns a whole
 * log into the Events a KissDeframer should yield. ModelDecoder::decodeLog interprets those events
 * into the health counts, timestamps and TelemetryRecords the real decoder should match. describe,
 * firstDifference and recordDifference turn a mismatch into readable text, and utcText formats
 * binary timestamps without a time library.
 */
#include "decoder_model.h"

#include <algorithm>
#include <cstdio>

#include "decode/kiss_deframer.h"
#include "decode/number_reader.h"
#include "fuzz_check.h"
#include "model/channel_table.h"
#include "model/frame_buffer.h"
#include "model/record_store.h"

namespace fuzzdecoder {

using namespace orvel2;
using fuzzcheck::hex;

namespace {

// Frames longer than this keep only their first kStored content bytes.
constexpr std::size_t kStored = FrameBuffer::kSize;
// 10000-01-01 00:00:00 UTC in milliseconds since 1970: binary times lie before it.
constexpr std::uint64_t kYear10000 = 253402300800000ULL;

}  // namespace

std::string describe(const Event& event) {
    std::string text;
    switch (event.kind) {
        case Event::Kind::Skipped:
            text = "skipped";
            break;
        case Event::Kind::Abandoned:
            text = "abandoned " + std::to_string(event.abandonedLength) + " bytes";
            break;
        case Event::Kind::Frame:
            text = "frame length " + std::to_string(event.frameLength) +
                   (event.endOfFile ? " cut off" : "") + ": " + hex(event.stored, 40);
            if (event.whole) {
                text += "; whole " + std::to_string(event.whole->size()) + " bytes";
            }
            break;
    }
    return text + " (" + std::to_string(event.badEscapes) + " bad escapes before)";
}

std::string describe(const std::vector<Event>& events) {
    // The total comes first, then at most the first 12 events.
    std::string out = std::to_string(events.size()) + " events";
    for (std::size_t i = 0; i < events.size() && i < 12; ++i)
        out += "\n    " + describe(events[i]);
    return out;
}

// Compares position by position and stops at the first difference. For whole contents of equal
// size it also names the first differing byte. Returns "none" when both lists match.
std::string firstDifference(const std::vector<Event>& got, const std::vector<Event>& expected) {
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        if (i >= got.size()) return "event " + std::to_string(i) + " missing";
        if (i >= expected.size()) return "event " + std::to_string(i) + " too many";
        if (!(got[i] == expected[i])) {
            std::string where;
            const auto& a = got[i].whole;
            const auto& b = expected[i].whole;
            if (a && b && a->size() == b->size()) {
                const auto at = std::mismatch(a->begin(), a->end(), b->begin()).first - a->begin();
                if (at < std::ssize(*a))
                    where = ", whole content differs at byte " + std::to_string(at);
            }
            return "event " + std::to_string(i) + ": got " + describe(got[i]) + "; expected " +
                   describe(expected[i]) + where;
        }
    }
    return "none";
}

std::size_t DeframedLog::yields() const {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [](const Event& e) { return e.yields(); }));
}

// One pass over the log with three flags: inFrame after a FEND, escape after a FESC, and skipped
// once bytes outside a frame have been passed over.
DeframedLog modelDeframe(ByteSpan log, std::size_t abandonAt, std::size_t wholeLimit) {
    DeframedLog out;
    std::vector<Event>& events = out.events;
    std::int64_t& bad = out.badEscapes;
    bool inFrame = false;
    bool escape = false;
    bool skipped = false;
    std::uint64_t length = 0;
    Bytes stored;
    Bytes whole;  // while the frame is within wholeLimit
    // Emits a frame only when it has content, so back-to-back FENDs give nothing; 3 content bytes
    // give frameLength 4. inFrame stays set, because the closing FEND also opens the next frame.
    auto close = [&](bool endOfFile) {
        if (length > 0) {
            Event frame;
            frame.stored = stored;
            if (length <= wholeLimit) frame.whole = whole;
            frame.frameLength = static_cast<int>(
                std::min<std::uint64_t>(length + 1, KissDeframer::kMaxFrameLength));
            frame.endOfFile = endOfFile;
            frame.badEscapes = bad;
            events.push_back(std::move(frame));
        }
        length = 0;
        stored.clear();
        whole.clear();
        escape = false;
    };
    auto keep = [&](std::uint8_t byte) {
        if (stored.size() < kStored) stored.push_back(byte);
        // whole stops growing at wholeLimit, and close attaches no whole to a frame longer than
        // that.
        if (length < wholeLimit) whole.push_back(byte);
        ++length;
    };
    // The frame in flight is dropped whole, and the bytes up to the next FEND are skipped.
    auto abandon = [&] {
        // Outside a frame there is nothing to drop. An empty frame in flight is dropped without an
        // event.
        if (!inFrame) return;
        if (length > 0) {
            Event dropped;
            dropped.kind = Event::Kind::Abandoned;
            dropped.abandonedLength = length;
            dropped.badEscapes = bad;
            events.push_back(std::move(dropped));
        }
        inFrame = false;
        escape = false;
        length = 0;
        stored.clear();
        whole.clear();
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        // The abandon happens before byte abandonAt is examined.
        if (i == abandonAt) abandon();
        const std::uint8_t byte = log[i];
        if (!inFrame) {
            if (byte != kFend) {
                skipped = true;
                continue;
            }
            // A run of skipped bytes is reported once, when the FEND after it arrives.
            if (skipped) {
                Event skip;
                skip.kind = Event::Kind::Skipped;
                skip.badEscapes = bad;
                events.push_back(skip);
                skipped = false;
            }
            inFrame = true;
            continue;
        }
        if (escape) {
            escape = false;
            if (byte == kTfend) {
                keep(kFend);
            } else if (byte == kTfesc) {
                keep(kFesc);
            } else {
                ++bad;  // both bytes are dropped, but a FEND still ends the frame
                if (byte == kFend) close(false);
            }
            continue;
        }
        if (byte == kFend) {
            close(false);
        } else if (byte == kFesc) {
            escape = true;
        } else {
            keep(byte);
        }
    }
    if (abandonAt == log.size()) abandon();
    if (inFrame) {
        // The log ends inside a frame. close(true) marks the frame cut off, and an empty one gives
        // no event.
        if (escape) ++bad;  // a FESC that the log ends after
        close(true);
    } else if (skipped) {
        Event skip;
        skip.kind = Event::Kind::Skipped;
        skip.badEscapes = bad;
        events.push_back(skip);
    }
    return out;
}

DeframedLog keepingWhole(const DeframedLog& log, std::size_t limit) {
    DeframedLog out = log;
    for (Event& event : out.events) {
        // Limit 0 drops every whole content; otherwise only whole contents longer than the limit
        // are dropped.
        if (event.whole && (limit == 0 || event.whole->size() > limit)) event.whole.reset();
    }
    return out;
}

std::string utcText(std::uint64_t milliseconds) {
    const auto isLeap = [](std::int64_t year) {
        return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    };
    // Days from 1970-01-01 to the first day of `year`.
    const auto daysBefore = [](std::int64_t year) {
        const auto leapYearsUpTo = [](std::int64_t y) { return y / 4 - y / 100 + y / 400; };
        return 365 * (year - 1970) + leapYearsUpTo(year - 1) - leapYearsUpTo(1969);
    };
    // For 31536000000 ms, days is 365. The first guess, 1970, is raised to 1971 because
    // daysBefore(1971) is 365, which leaves day 0 of that year.
    const auto days = static_cast<std::int64_t>(milliseconds / 86400000);
    std::int64_t year = 1970 + days / 366;  // no year has more days: never too late
    while (daysBefore(year + 1) <= days)
        ++year;
    std::int64_t day = days - daysBefore(year);
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Walks month by month, giving February 29 days in leap years, until `day` falls inside a
    // month.
    for (;; ++month) {
        const int monthDays = kMonthDays[month] + (month == 1 && isLeap(year) ? 1 : 0);
        if (day < monthDays) break;
        day -= monthDays;
    }
    const std::uint64_t ofDay = milliseconds % 86400000;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02lld %02llu:%02llu:%02llu.%03llu UTC",
                  static_cast<long long>(year), month + 1, static_cast<long long>(day + 1),
                  static_cast<unsigned long long>(ofDay / 3600000),
                  static_cast<unsigned long long>(ofDay / 60000 % 60),
                  static_cast<unsigned long long>(ofDay / 1000 % 60),
                  static_cast<unsigned long long>(ofDay % 1000));
    return text;
}

void ModelDecoder::decodeLog(const DeframedLog& log, std::size_t stopAt) {
    PassPosition pass;  // each log starts without a position
    std::size_t yields = 0;
    for (const Event& event : log.events) {
        // An abandoned frame counts as a frame and as cut off, but not as a yield, just as the
        // recorder does not count abandons.
        if (event.kind == Event::Kind::Abandoned) {
            ++health.frames;
            ++health.cutOff;
            continue;
        }
        if (event.kind == Event::Kind::Frame) {
            interpret(event, pass);
            if (options_.reportSatelliteFrames && isSatelliteData(event))
                satelliteFrames.push_back({&event, timestamp});
        }
        // Skipped events count as yields too. Stopping at the stopAt-th yield takes that event's
        // bad-escape snapshot instead of the log's total; stopAt 0 never stops.
        if (++yields == stopAt) {
            health.badEscapes += event.badEscapes;
            return;
        }
    }
    health.badEscapes += log.badEscapes;
}

bool ModelDecoder::isTelemetry(const Event& event) {
    const Bytes& c = event.stored;
    // The same tests interpret makes before counting telemetry: not a timestamp command, not cut
    // off, long enough, the right type byte at offset 20 and the satellite call.
    if (event.kind != Event::Kind::Frame || c[0] == kTimestampCommand || event.endOfFile ||
        event.frameLength - 1 < kTelemetryContentLength || c[20] != kTelemetryType) {
        return false;
    }
    for (std::size_t i = 0; i < kSatelliteCall.size(); ++i) {
        // AX.25 stores address characters shifted left one bit, so each is shifted back before
        // comparing.
        if ((c[8 + i] >> 1) != static_cast<std::uint8_t>(kSatelliteCall[i])) return false;
    }
    return true;
}

bool ModelDecoder::isSatelliteData(const Event& event) {
    const Bytes& c = event.stored;
    // A zero low nibble in the first byte marks a KISS data frame; frameLength - 2 is the content
    // after the command byte.
    if (event.kind != Event::Kind::Frame || (c[0] & 0x0F) != 0 || event.endOfFile ||
        event.frameLength - 2 < kAx25HeaderLength) {
        return false;
    }
    for (std::size_t i = 0; i < kSatelliteCall.size(); ++i) {
        if ((c[8 + i] >> 1) != static_cast<std::uint8_t>(kSatelliteCall[i])) return false;
    }
    return true;
}

std::int32_t ModelDecoder::storeCount() const {
    // When streaming, only the latest record counts, and storeRecord returns it whatever number is
    // asked for.
    if (options_.streamRecords) return made.empty() ? 0 : 1;
    return static_cast<std::int32_t>(made.size());
}

const TelemetryRecord& ModelDecoder::storeRecord(std::int32_t number) const {
    return options_.streamRecords ? made.back() : made[static_cast<std::size_t>(number - 1)];
}

void ModelDecoder::interpret(const Event& frame, PassPosition& pass) {
    const Bytes& c = frame.stored;
    ++health.frames;
    // Oversized content is still interpreted from its stored prefix.
    if (frame.frameLength - 1 > static_cast<int>(kStored)) ++health.oversized;
    if (c[0] == kTimestampCommand) {
        // A timestamp is binary only with exactly 9 content bytes, the command byte plus 8.
        // Anything else, including a rejected binary one, is read as text.
        if (frame.frameLength - 1 == 9 && takeBinaryTimestamp(c)) {
            ++health.timestamps;
            seen.push_back(timestamp);
            return;
        }
        takeTextTimestamp(
            std::string_view(reinterpret_cast<const char*>(c.data()) + 1, c.size() - 1), pass);
        return;
    }
    // Checked after timestamps, so a cut-off timestamp frame still sets the time.
    if (frame.endOfFile) {
        ++health.cutOff;
        return;
    }
    if (frame.frameLength - 1 < kTelemetryContentLength) {
        ++health.shortFrames;
        return;
    }
    for (std::size_t i = 0; i < kSatelliteCall.size(); ++i) {
        if ((c[8 + i] >> 1) != static_cast<std::uint8_t>(kSatelliteCall[i])) {
            ++health.otherStations;
            return;
        }
    }
    if (c[20] != kTelemetryType) {
        ++health.notTelemetry;
        return;
    }
    ++health.telemetry;
    if (options_.trackDuplicates || options_.dropDuplicates) {
        // The key is content bytes 1 to kTelemetryContentLength - 1, without the command byte.
        // Duplicates are counted before the capacity check.
        const std::string key(c.begin() + 1, c.begin() + kTelemetryContentLength);
        if (!telemetrySeen_.insert(key).second) {
            ++health.duplicates;
            if (options_.dropDuplicates) return;
        }
    }
    if (!options_.streamRecords &&
        made.size() >= static_cast<std::size_t>(RecordStore::kCapacity)) {
        ++health.droppedFull;
        return;
    }
    made.push_back(makeRecord(c, pass));
}

bool ModelDecoder::takeBinaryTimestamp(const Bytes& content) {
    const std::string_view bytes(reinterpret_cast<const char*>(content.data()) + 1, 8);
    // Eight bytes that contain "UTC" are text, not a binary time.
    if (bytes.find("UTC") != std::string_view::npos) return false;
    std::uint64_t milliseconds = 0;
    // Big-endian: bytes 00 00 00 00 00 00 01 00 give 256 ms.
    for (const char byte : bytes)
        milliseconds = milliseconds * 256 + static_cast<std::uint8_t>(byte);
    if (milliseconds >= kYear10000) return false;
    timestamp = utcText(milliseconds);
    return true;
}

void ModelDecoder::takeTextTimestamp(std::string_view text, PassPosition& pass) {
    // Cleared first, so a frame without "UTC" leaves the records that follow with an empty
    // timestamp.
    timestamp.clear();
    if (text.find("UTC") == std::string_view::npos) {
        ++health.timestampsCleared;
        return;
    }
    std::vector<std::string_view> fields;
    // Splits on ';' and keeps empty fields, so "a;;b" gives three fields.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(';', start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Field 0 is taken as Latin-1 and written as UTF-8, so byte 0xB0 becomes C2 B0.
    for (const char c : fields[0]) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            timestamp += c;
        } else {
            timestamp += static_cast<char>(0xC0 | byte >> 6);
            timestamp += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    double* const targets[] = {&pass.azimuth, &pass.elevation, &pass.illumination};
    // Fields 1 to 3 set azimuth, elevation and illumination in that order. Absent fields keep the
    // pass's earlier values, and further fields are ignored.
    for (std::size_t field = 1; field < fields.size() && field <= 3; ++field)
        *targets[field - 1] = readFieldNumberInFull(fields[field]);
    ++health.timestamps;
    seen.push_back(timestamp);
}

TelemetryRecord ModelDecoder::makeRecord(const Bytes& c, const PassPosition& pass) const {
    // Positions are 1-based indexes into the stored content.
    auto at = [&](int position) -> unsigned { return c[static_cast<std::size_t>(position - 1)]; };
    TelemetryRecord record;
    record.timestampText = timestamp;
    char text[64];
    // Positions 28 down to 22 are each printed as two decimal digits, with the first two joined
    // into one four-digit group.
    std::snprintf(text, sizeof text, "%02u%02u-%02u-%02u %02u:%02u:%02u", at(28), at(27), at(26),
                  at(25), at(24), at(23), at(22));
    record.clockText = text;
    std::snprintf(text, sizeof text, "%02ud %02uh %02um %02us", at(69), at(70), at(71), at(72));
    record.uptimeText = text;
    record.azimuth = pass.azimuth;
    record.elevation = pass.elevation;
    record.illumination = pass.illumination;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        const ChannelRow& row = ChannelTable::row(channel);
        double value = 0;
        switch (row.source) {
            case ChannelSource::LittleEndian:
                // Little-endian: bytes 0x34 then 0x12 give 0x1234, which is 4660 before
                // conversion. The int16 cast turns values with the top bit set negative.
                value = ChannelTable::convert(
                    channel,
                    static_cast<std::int16_t>(at(row.position) | at(row.position + 1) << 8));
                break;
            case ChannelSource::BigEndian:
                value = ChannelTable::convert(
                    channel,
                    static_cast<std::int16_t>(at(row.position) << 8 | at(row.position + 1)));
                break;
            case ChannelSource::Azimuth:
                value = pass.azimuth;
                break;
            case ChannelSource::Elevation:
                value = pass.elevation;
                break;
            case ChannelSource::Illumination:
                value = pass.illumination;
                break;
        }
        record.values[static_cast<std::size_t>(channel)] = value;
    }
    return record;
}

// Checks the fields in a fixed order and returns only the first difference; empty when all fields
// agree.
std::string recordDifference(const TelemetryRecord& a, const TelemetryRecord& b) {
    if (a.timestampText != b.timestampText)
        return "timestamp " + fuzzcheck::quoted(a.timestampText) + " vs " + fuzzcheck::quoted(b.timestampText);
    if (a.clockText != b.clockText)
        return "clock " + fuzzcheck::quoted(a.clockText) + " vs " + fuzzcheck::quoted(b.clockText);
    if (a.uptimeText != b.uptimeText)
        return "uptime " + fuzzcheck::quoted(a.uptimeText) + " vs " + fuzzcheck::quoted(b.uptimeText);
    const double ours[] = {a.azimuth, a.elevation, a.illumination};
    const double theirs[] = {b.azimuth, b.elevation, b.illumination};
    static constexpr const char* kNames[] = {"azimuth", "elevation", "illumination"};
    for (int i = 0; i < 3; ++i) {
        if (!fuzzcheck::sameBits(ours[i], theirs[i]))
            return std::string(kNames[i]) + " " + fuzzcheck::numberText(ours[i]) + " vs " +
                   fuzzcheck::numberText(theirs[i]);
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!fuzzcheck::sameBits(a.values[i], b.values[i])) {
            return "channel " + std::to_string(i) + " " + fuzzcheck::numberText(a.values[i]) + " vs " +
                   fuzzcheck::numberText(b.values[i]);
        }
    }
    return {};
}

}  // namespace fuzzdecoder
