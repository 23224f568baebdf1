#include "model/text_forms.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/channel_table.h"

namespace orvel2 {

namespace {

// Wide enough for the largest double in fixed notation.
constexpr std::size_t kNumberBufferSize = 400;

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

std::string_view formatted(char* buffer, double value, std::chars_format format, int precision) {
    const auto result = std::to_chars(buffer, buffer + kNumberBufferSize, value, format, precision);
    return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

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
        return twoDecimalText(value, ".");
    }
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::nearbyint(value)));
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
    std::string text = "&H";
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
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = channelText(ChannelTable::rows()[i], record.values[i], record, decimalSeparator);
    }
    return texts;
}

std::string timeLabel(std::string_view timestampText, std::int32_t recordNumber) {
    const auto utc = timestampText.find("UTC");
    if (timestampText.empty() || utc == std::string_view::npos) return integerText(recordNumber);
    const std::size_t position = characterCount(timestampText.substr(0, utc));
    // "UTC" within the first 13 characters leaves no room for the time before it.
    const std::size_t start = position >= 13 ? position - 13 : 0;
    const std::size_t from = utf8Offset(timestampText, start);
    const std::string_view rest = timestampText.substr(from);
    return std::string(rest.substr(0, utf8Offset(rest, 5)));
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace orvel2
