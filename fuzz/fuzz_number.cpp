// The timestamp field reader's shortcut and its general way must give the same double, and both
// the one that strtod gives for the number standing in the field. A time read from the start of
// the text must be the one the C library counts for the same date and time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "decode/number_reader.h"
#include "fuzz_check.h"
#include "model/text_forms.h"

namespace {

using fuzzcheck::numberText;
using fuzzcheck::quoted;
using fuzzcheck::sameBits;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number's characters once blanks, tabs and line feeds are gone: a sign, digits with at most
// one point, and an exponent only when it has digits. Empty when there are no digits.
std::string numberIn(std::string_view field) {
    std::string text;
    for (const char c : field) {
        if (c != ' ' && c != '\t' && c != '\n') text += c;
    }
    std::string number;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
    bool point = false;
    bool digits = false;
    for (; at < text.size(); ++at) {
        if (isDigit(text[at])) {
            digits = true;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += text[at];
    }
    if (!digits) return {};
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t end = at + 1;
        if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
        const std::size_t exponentDigits = end;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        if (end > exponentDigits) number.append(text, at, end - at);
    }
    return number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The field is the input as it lies, so that a read past its end is an overflow.
    const std::string_view field(reinterpret_cast<const char*>(data), size);
    const double shortcut = orvel2::readFieldNumber(field);
    const double full = orvel2::readFieldNumberInFull(field);
    FUZZ_REQUIRE(sameBits(shortcut, full), "field " + quoted(field) + ": readFieldNumber " +
                                               numberText(shortcut) + ", readFieldNumberInFull " +
                                               numberText(full));

    const std::string number = numberIn(field);
    double expected = 0.0;  // no digits: +0 whatever the sign
    if (!number.empty()) {
        char* end = nullptr;
        expected = std::strtod(number.c_str(), &end);
        FUZZ_REQUIRE(end == number.c_str() + number.size(),
                     "strtod did not take the whole number " + quoted(number));
    }
    FUZZ_REQUIRE(sameBits(full, expected), "field " + quoted(field) + ", number " + quoted(number) +
                                               ": read " + numberText(full) + ", strtod " +
                                               numberText(expected));

    if (const std::optional<orvel2::UtcTime> time = orvel2::leadingUtcTime(field)) {
        FUZZ_REQUIRE(time->length <= field.size() && time->length >= 23 &&
                         field.substr(time->length - 4, 4) == " UTC",
                     "time in " + quoted(field) + " ends at " + std::to_string(time->length));
        char head[64];
        std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d", time->year, time->month,
                      time->day, time->hour, time->minute, time->second);
        FUZZ_REQUIRE(field.substr(0, 19) == head, "time in " + quoted(field) + " read as " + head);
        std::tm parts{};
        parts.tm_year = time->year - 1900;
        parts.tm_mon = time->month - 1;
        parts.tm_mday = time->day;
        parts.tm_hour = time->hour;
        parts.tm_min = time->minute;
        parts.tm_sec = time->second;
        const long long seconds = timegm(&parts);
        // The C library moves a day that its month does not have into the next month.
        FUZZ_REQUIRE(parts.tm_mday == time->day && parts.tm_mon == time->month - 1,
                     "time in " + quoted(field) + " names no real day");
        FUZZ_REQUIRE(time->millisecond >= 0 && time->millisecond <= 999 &&
                         orvel2::millisecondsSinceEpoch(*time) ==
                             seconds * 1000 + time->millisecond,
                     "time in " + quoted(field) + ": " +
                         std::to_string(orvel2::millisecondsSinceEpoch(*time)) + " ms, the C library " +
                         std::to_string(seconds) + " s");
    }
    return 0;
}
