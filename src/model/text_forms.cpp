/*
 * Turns numbers and times into the texts the window and files show, and reads timestamps back.
 * Numbers go through std::to_chars, whose '.' appendWithSeparator swaps for the user's decimal
 * separator. recordViewTexts picks each channel's form from ChannelTable's rows. Timestamp texts
 * are read by leadingUtcTime and converted by millisecondsSinceEpoch. timeLabel cuts them into
 * chart labels, counting positions in UTF-8 characters through characterCount and utf8Offset
 * rather than in bytes.
 */
#include "model/text_forms.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/channel_table.h"

namespace orvel2 {

namespace {

// Wide enough for the largest double in fixed notation.
constexpr std::size_t kNumberBufferSize = 400;

// Only the first '.' is replaced. Texts without one, such as the general form "45" or "inf", go
// out unchanged.
void appendWithSeparator(std::string& out, std::string_view number,
                         std::string_view decimalSeparator) {
    const auto point = number.find('.');
    if (point == std::string_view::npos) {
        out.append(number);
        return;
    }
    out.append(number.substr(0, point));
    out.append(decimalSeparator);
    out.append(number.substr(point + 1));
}

// Returns a view into the caller's buffer, valid only while that buffer lives; its length comes
// from the end pointer that to_chars reports.
std::string_view formatted(char* buffer, double value, std::chars_format format, int precision) {
    const auto result = std::to_chars(buffer, buffer + kNumberBufferSize, value, format, precision);
    return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

// Byte offset just past the first `characters` code points. Each step takes one lead byte and then
// every continuation byte (10xxxxxx) after it. Asking for more characters than the text holds
// yields its size.
std::size_t utf8Offset(std::string_view text, std::size_t characters) {
    std::size_t offset = 0;
    while (characters > 0 && offset < text.size()) {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
        --characters;
    }
    return offset;
}

// The record keeps its pass position apart from the channel values; the boxes show that copy.
double passNumber(ChannelSource source, const TelemetryRecord& record, double value) {
    // Pass channels show the record's own azimuth, elevation or illumination; 16-bit channels keep
    // the channel value passed in.
    switch (source) {
        case ChannelSource::Azimuth:
            return record.azimuth;
        case ChannelSource::Elevation:
            return record.elevation;
        case ChannelSource::Illumination:
            return record.illumination;
        case ChannelSource::LittleEndian:
        case ChannelSource::BigEndian:
            break;
    }
    return value;
}

std::string channelText(const ChannelRow& row, double value, const TelemetryRecord& record,
                        std::string_view decimalSeparator) {
    // The row's text form alone decides. The empty text after the switch is reached only by a
    // TextForm value outside the listed ones.
    switch (row.textForm) {
        case TextForm::TwoDecimals:
            return twoDecimalText(value, decimalSeparator);
        case TextForm::StatusWord:
            return statusText(value);
        case TextForm::GeneralNumber:
            return generalNumberText(passNumber(row.source, record, value), decimalSeparator);
    }
    return {};
}

}  // namespace

void appendTwoDecimalText(std::string& out, double value, std::string_view decimalSeparator) {
    char buffer[kNumberBufferSize];
    appendWithSeparator(out, formatted(buffer, value, std::chars_format::fixed, 2),
                        decimalSeparator);
}

std::string twoDecimalText(double value, std::string_view decimalSeparator) {
    std::string text;
    appendTwoDecimalText(text, value, decimalSeparator);
    return text;
}

std::string statusText(double value) {
    // Status channels always hold whole 16-bit numbers; anything else has no hex form.
    if (!(value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max())) {
        // A NaN fails both comparisons and lands here too. This fallback always writes '.', not
        // the user's separator.
        return twoDecimalText(value, ".");
    }
    // Rounding to nearest and then reading the bits as unsigned gives two's complement: 4660 gives
    // "1234" and so "&H1234", and -2 gives FFFFFFFE. Eight hex digits fit easily in sixteen bytes.
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::nearbyint(value)));
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
    std::string text = "&H";
    // to_chars writes hex digits in lower case; letters are raised to upper case one by one and
    // digits pass through.
    for (const char* p = buffer; p != result.ptr; ++p) {
        text += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
    return text;
}

std::string generalNumberText(double value, std::string_view decimalSeparator) {
    char buffer[kNumberBufferSize];
    std::string text;
    appendWithSeparator(text, formatted(buffer, value, std::chars_format::general, 15),
                        decimalSeparator);
    return text;
}

std::string integerText(std::int64_t value) {
    return std::to_string(value);
}

std::array<std::string, kChannelCount> recordViewTexts(const TelemetryRecord& record,
                                                       std::string_view decimalSeparator) {
    std::array<std::string, kChannelCount> texts;
    // Relies on the table and the record both holding kChannelCount entries in the same channel
    // order.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = channelText(ChannelTable::rows()[i], record.values[i], record, decimalSeparator);
    }
    return texts;
}

std::string timeLabel(std::string_view timestampText, std::int32_t recordNumber) {
    const auto utc = timestampText.find("UTC");
    if (timestampText.empty() || utc == std::string_view::npos) return integerText(recordNumber);
    // For "2014-01-19 12:34:56.000 UTC", "UTC" sits 24 characters in, so the label starts at
    // character 11 and takes five: "12:34". Counting in characters keeps a multi-byte character
    // before the time from shifting the cut.
    const std::size_t position = characterCount(timestampText.substr(0, utc));
    // "UTC" within the first 13 characters leaves no room for the time before it.
    const std::size_t start = position >= 13 ? position - 13 : 0;
    const std::size_t from = utf8Offset(timestampText, start);
    const std::string_view rest = timestampText.substr(from);
    return std::string(rest.substr(0, utf8Offset(rest, 5)));
}

namespace {

// Callers make sure at + count lies within the text. A non-digit stops the read with the value
// only partly built.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must already be 1 to 12. leadingUtcTime checks that before its day comparison calls this.
int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<UtcTime> leadingUtcTime(std::string_view text) {
    constexpr std::string_view kZone = " UTC";
    // 23 characters at least: 19 for date and time plus " UTC". This also makes text[19] safe to
    // read below.
    if (text.size() < 19 + kZone.size()) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    UtcTime time;
    if (!readDigits(text, 0, 4, time.year) || !readDigits(text, 5, 2, time.month) ||
        !readDigits(text, 8, 2, time.day) || !readDigits(text, 11, 2, time.hour) ||
        !readDigits(text, 14, 2, time.minute) || !readDigits(text, 17, 2, time.second))
        return std::nullopt;
    if (time.year < 1 || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > daysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 ||
        time.second > 59)
        return std::nullopt;
    std::size_t at = 19;
    // The fraction takes at most three digits and pads them to milliseconds: ".5" gives 500 and
    // ".05" gives 50. A fourth digit stays unread, so the " UTC" test that follows fails and the
    // text is refused.
    if (text[at] == '.') {
        std::size_t digits = 0;
        while (digits < 3 && at + 1 + digits < text.size() && text[at + 1 + digits] >= '0' &&
               text[at + 1 + digits] <= '9') {
            time.millisecond = time.millisecond * 10 + (text[at + 1 + digits] - '0');
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        for (std::size_t i = digits; i < 3; ++i)
            time.millisecond *= 10;
        at += 1 + digits;
    }
    if (text.substr(at, kZone.size()) != kZone) return std::nullopt;
    // For "2014-01-19 12:34:56.000 UTC" the length is 27; without the fraction it is 23.
    time.length = at + kZone.size();
    return time;
}

std::int64_t millisecondsSinceEpoch(const UtcTime& time) {
    // Days from the civil date, counted in 400-year eras that start on 1 March.
    const std::int64_t year = time.month <= 2 ? time.year - 1 : time.year;
    // Floor division for negative years: year -1 gives era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t month = time.month;
    // Months are counted from March (March 0 to February 11), so the leap day ends the year; 153/5
    // spreads the 30- and 31-day months.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Tracing 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return ((days * 24 + time.hour) * 60 + time.minute) * 60000 + time.second * 1000 +
           time.millisecond;
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        // Counts every byte that is not a continuation byte, so each code point counts once
        // whatever its length.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace orvel2
