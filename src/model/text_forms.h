#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/telemetry_record.h"

namespace orvel2 {

// How numbers are shown in the window and written to files. `decimalSeparator` is the user's.

// Fixed point with exactly two decimals: 3.3 -> "3.30", -0.5 -> "-0.50".
std::string twoDecimalText(double value, std::string_view decimalSeparator);
void appendTwoDecimalText(std::string& out, double value, std::string_view decimalSeparator);

// "&H" and the value as a 32-bit two's complement in upper-case hex: -1 -> "&HFFFFFFFF".
std::string statusText(double value);

// Up to 15 significant digits, no trailing zeros: 45 -> "45", 123.4 -> "123.4".
std::string generalNumberText(double value, std::string_view decimalSeparator);

std::string integerText(std::int64_t value);

// The texts the value boxes show for a record, by channel, each in its channel's text form.
std::array<std::string, kChannelCount> recordViewTexts(const TelemetryRecord& record,
                                                       std::string_view decimalSeparator);

// Chart label of record `recordNumber`: the five characters 13 before "UTC" (the time of day),
// the record number when the text is empty or holds no "UTC".
std::string timeLabel(std::string_view timestampText, std::int32_t recordNumber);

// A time written as "YYYY-MM-DD HH:MM:SS", optionally "." and 1 to 3 digits, then " UTC".
struct UtcTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    std::size_t length = 0;  // characters taken from the text, " UTC" included
};

// The time at the start of `text`, which may go on after it; nullopt when the text does not
// start with that form or names no real date and time of day.
std::optional<UtcTime> leadingUtcTime(std::string_view text);

// Milliseconds since 1970-01-01 00:00:00 UTC.
std::int64_t millisecondsSinceEpoch(const UtcTime& time);

// Number of characters (code points) of a UTF-8 text.
std::size_t characterCount(std::string_view utf8);

}  // namespace orvel2
