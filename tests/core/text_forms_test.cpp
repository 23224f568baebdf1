/*
 * Checks the text forms that the model gives to numbers, status words, record boxes, time labels
 * and leading UTC times, each against a list of inputs and the exact strings expected. Every
 * number form is tried with a point and with a comma separator. The time and padding tests count
 * characters, not bytes, so multi-byte UTF-8 text lands on the same positions as ASCII.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "export/text_report.h"
#include "model/text_forms.h"

namespace orvel2 {
namespace {

TEST(TextForms, TwoDecimal) {
    // Each case holds one value's expected text with a point and with a comma. 12345.678 rounds to
    // 12345.68, and 102.30000000000001 rounds to 102.30. 1e20 is written out in full, with no
    // exponent.
    const struct {
        double value;
        const char* point;
        const char* comma;
    } cases[] = {
        {3.3, "3.30", "3,30"},
        {-0.5, "-0.50", "-0,50"},
        {12345.678, "12345.68", "12345,68"},
        {0.0, "0.00", "0,00"},
        {-32768.0, "-32768.00", "-32768,00"},
        {102.30000000000001, "102.30", "102,30"},
        {1e20, "100000000000000000000.00", "100000000000000000000,00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(twoDecimalText(c.value, "."), c.point);
        EXPECT_EQ(twoDecimalText(c.value, ","), c.comma);
    }
    // The separator may take more than one byte.
    EXPECT_EQ(twoDecimalText(1.5, "\u066B"), "1\u066B50");
}

TEST(TextForms, Status) {
    // The form is "&H" followed by uppercase hex with no leading zeros. Negative values print as
    // their 32-bit two's complement, so -1 gives FFFFFFFF and -32768 gives FFFF8000, while 32767
    // stays 7FFF.
    EXPECT_EQ(statusText(0), "&H0");
    EXPECT_EQ(statusText(10), "&HA");
    EXPECT_EQ(statusText(4660), "&H1234");
    EXPECT_EQ(statusText(-1), "&HFFFFFFFF");
    EXPECT_EQ(statusText(-32768), "&HFFFF8000");
    EXPECT_EQ(statusText(32767), "&H7FFF");
}

TEST(TextForms, GeneralNumber) {
    // Whole values drop the separator entirely: 45 gives "45", not "45.0".
    EXPECT_EQ(generalNumberText(123.4, "."), "123.4");
    EXPECT_EQ(generalNumberText(45, "."), "45");
    EXPECT_EQ(generalNumberText(0.25, ","), "0,25");
    EXPECT_EQ(generalNumberText(100, ","), "100");
    // The sum is stored as 0.30000000000000004, so without the rounding the tail would show.
    EXPECT_EQ(generalNumberText(0.1 + 0.2, "."), "0.3");  // 15 significant digits
    EXPECT_EQ(generalNumberText(12.3456789012345, "."), "12.3456789012345");
    EXPECT_EQ(generalNumberText(-7.5, "."), "-7.5");
    EXPECT_EQ(generalNumberText(0, "."), "0");
}

TEST(TextForms, RecordViewShowsEachChannelInItsForm) {
    TelemetryRecord record;
    // With each value set to i + 0.3, box i shows "i,30" wherever the two-decimal form applies.
    for (int i = 0; i < kChannelCount; ++i)
        record.values[static_cast<std::size_t>(i)] = i + 0.3;
    // Boxes 19 and 20 take the status form, and box 24 takes two decimals, giving "45,00".
    record.values[19] = 4660;
    record.values[20] = -32768;
    record.values[24] = 45;
    record.azimuth = 45;
    record.elevation = 12.5;
    record.illumination = 100;
    // The record's pass position, not the stored values 21.3 to 23.3, fills boxes 21 to 23.
    const std::array<std::string, kChannelCount> expected{
        "0,30",  "1,30",   "2,30",       "3,30",  "4,30",  "5,30",  "6,30",  "7,30",  "8,30",
        "9,30",  "10,30",  "11,30",      "12,30", "13,30", "14,30", "15,30", "16,30", "17,30",
        "18,30", "&H1234", "&HFFFF8000", "45",    "12,5",  "100",   "45,00"};
    EXPECT_EQ(recordViewTexts(record, ","), expected);
}

TEST(TextForms, TimeLabel) {
    // The label is five characters that start 13 characters before "UTC". Here "UTC" is at index
    // 24, so the label starts at 11 and gives "12:34". With no "UTC" at all, the record number
    // given as the second argument is used instead.
    EXPECT_EQ(timeLabel("2014-01-19 12:34:56.000 UTC", 3), "12:34");
    EXPECT_EQ(timeLabel("", 17), "17");
    EXPECT_EQ(timeLabel("no time here", 5), "5");
    EXPECT_EQ(timeLabel("12:34:56 UTC", 5), "12:34");  // "UTC" too early: the first 5 characters
    // "UTC" at index 13 makes the label start at 0, and at index 14 it starts at 1, so both give
    // "abcde".
    EXPECT_EQ(timeLabel("abcdefghijklmUTC", 1), "abcde");
    EXPECT_EQ(timeLabel("xabcdefghijklmUTC", 1), "abcde");
    // Characters, not bytes: "ä" takes two bytes.
    EXPECT_EQ(timeLabel("\u00e4\u00e4 12:34:56.000 UTC", 1), "12:34");
    EXPECT_EQ(timeLabel("\u00e4\u00e4 12:3\u00e4:56.000 UTC", 1), "12:3\u00e4");
}

TEST(TextForms, LeadingUtcTime) {
    struct Case {
        const char* text;
        // Next to the milliseconds is the count of characters up to and including "UTC". Any text
        // after that is allowed and not counted.
        std::int64_t milliseconds;  // -1: no time
        std::size_t length;
    };
    constexpr std::int64_t kNone = -1;
    // A fraction of one to three digits is scaled to milliseconds: ".5" gives 500 and ".05" gives
    // 50. A time 10 ms before 1970 gives -10.
    const Case cases[] = {
        {"2014-09-24 11:00:17.787 UTC", 1411556417787, 27},
        {"2014-09-24 11:00:17.787 UTC;197.4;0.0;30", 1411556417787, 27},  // goes on after
        {"2014-10-24 03:14:59 UTC", 1414120499000, 23},
        {"2014-10-24 03:14:59.5 UTC", 1414120499500, 25},
        {"2014-10-24 03:14:59.05 UTC", 1414120499050, 26},
        {"2000-02-29 23:59:59.500 UTC", 951868799500, 27},
        {"1970-01-01 00:00:00.000 UTC", 0, 27},
        {"1969-12-31 23:59:59.990 UTC", -10, 27},
        {"0001-01-01 00:00:00 UTC", -62135596800000, 23},
        {"9999-12-31 23:59:59.999 UTC", 253402300799999, 27},
        {"2014-10-24 03:14:59.1234 UTC", kNone, 0},  // four digits
        {"2014-10-24 03:14:59. UTC", kNone, 0},
        {"2014-10-24 03:14:59.123", kNone, 0},
        {"2014-10-24 03:14:59 utc", kNone, 0},
        {"2014-10-24 03:14:59UTC", kNone, 0},
        {"2014-10-24T03:14:59 UTC", kNone, 0},
        {" 2014-10-24 03:14:59 UTC", kNone, 0},
        {"2014-1-24 03:14:59 UTC", kNone, 0},
        {"2014-10-24 3:14:59.00 UTC", kNone, 0},
        {"2014-+0-24 03:14:59 UTC", kNone, 0},
        {"2001-02-29 00:00:00 UTC", kNone, 0},  // no leap year
        {"1900-02-29 00:00:00 UTC", kNone, 0},
        {"2014-13-01 00:00:00 UTC", kNone, 0},
        {"2014-04-31 00:00:00 UTC", kNone, 0},
        {"0000-01-01 00:00:00 UTC", kNone, 0},
        {"2014-01-01 24:00:00 UTC", kNone, 0},
        {"2014-01-01 23:60:00 UTC", kNone, 0},
        {"2014-01-01 23:59:60 UTC", kNone, 0},
        {"", kNone, 0},
        {"12:34:56 UTC", kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<UtcTime> time = leadingUtcTime(c.text);
        // Only the pair of -1 and length 0 means no time is expected.
        if (c.milliseconds == kNone && c.length == 0) {
            EXPECT_FALSE(time.has_value());
            continue;
        }
        // The ASSERT ends the case before the empty optional would be dereferenced.
        ASSERT_TRUE(time.has_value());
        EXPECT_EQ(millisecondsSinceEpoch(*time), c.milliseconds);
        EXPECT_EQ(time->length, c.length);
    }
}

TEST(TextForms, PadRightCountsCharacters) {
    // Padding adds blanks up to the width, counted in characters. "ä" takes two bytes but one
    // character, so it gets two blanks for width 3. Texts already at or past the width, and
    // negative widths, come back unchanged.
    EXPECT_EQ(padRight("V", 10), "V         ");
    EXPECT_EQ(padRight("", 8), "        ");
    EXPECT_EQ(padRight("&HFFFF8000", 10), "&HFFFF8000");
    EXPECT_EQ(padRight("12.3456789012345", 10), "12.3456789012345");
    EXPECT_EQ(padRight("\u00e4", 3), "\u00e4  ");
    EXPECT_EQ(padRight("abc", -1), "abc");
}

}  // namespace
}  // namespace orvel2
