/*
 * Reads a number slowly but in full. A Cursor walks the field, skipping blanks, tabs and line
 * feeds, while the digits, one point and a complete exponent are copied into a buffer behind a
 * leading '0'. The sign is kept aside and applied last. std::from_chars then converts the buffer;
 * when it reports the value out of range, outOfRange chooses infinity or 0.
 */
#include "decode/number_reader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace orvel2 {

namespace {

bool isDropped(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Next character that counts, or '\0' at the end.
    char peek() {
        while (index_ < text_.size() && isDropped(text_[index_]))
            ++index_;
        return index_ < text_.size() ? text_[index_] : '\0';
    }
    void advance() { ++index_; }
    std::size_t mark() const { return index_; }
    void rewind(std::size_t mark) { index_ = mark; }

  private:
    std::string_view text_;
    std::size_t index_ = 0;
};

// Too large or too small for a double: decides which from the decimal exponent of the first
// significant digit.
double outOfRange(std::string_view mantissa, long long exponent) {
    long long integerDigits = 0;
    bool seenPoint = false;
    long long firstSignificant = -1;
    long long digitIndex = 0;
    for (const char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenPoint) ++integerDigits;
        // Example: mantissa "0123" with exponent 400 has 4 integer digits and its first nonzero
        // digit at index 1, so 4 - 1 - 1 + 400 = 402 > 0 gives infinity. "00.001" with exponent
        // -400 gives 2 - 1 - 4 - 400 = -403, so 0.
        if (firstSignificant < 0 && c != '0') firstSignificant = digitIndex;
        ++digitIndex;
    }
    if (firstSignificant < 0) return 0.0;
    const long long decimalExponent = integerDigits - 1 - firstSignificant + exponent;
    return decimalExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

double readFieldNumberInFull(std::string_view field) {
    // The number's characters never outnumber the field's.
    std::array<char, 600> stackBuffer;
    std::string heapBuffer;
    char* out = stackBuffer.data();
    // The output holds at most one character per field character plus the leading '0', so fields
    // of up to 597 characters use the stack buffer.
    if (field.size() + 3 > stackBuffer.size()) {
        heapBuffer.resize(field.size() + 3);
        out = heapBuffer.data();
    }
    char* const start = out;

    Cursor cursor(field);
    bool negative = false;
    // peek skips blanks, so "- 5" reads as -5.
    if (cursor.peek() == '+' || cursor.peek() == '-') {
        negative = cursor.peek() == '-';
        cursor.advance();
    }

    *out++ = '0';  // so that ".5" and "5." both read
    bool seenPoint = false;
    bool seenDigit = false;
    for (char c = cursor.peek(); isDigit(c) || (c == '.' && !seenPoint); c = cursor.peek()) {
        seenPoint = seenPoint || c == '.';
        seenDigit = seenDigit || isDigit(c);
        *out++ = c;
        cursor.advance();
    }
    if (!seenDigit) return 0.0;
    if (out[-1] == '.') --out;
    const std::string_view mantissa(start, static_cast<std::size_t>(out - start));

    long long exponent = 0;
    if (cursor.peek() == 'E' || cursor.peek() == 'e') {
        const std::size_t beforeExponent = cursor.mark();
        char* const exponentStart = out;
        *out++ = 'e';
        cursor.advance();
        bool negativeExponent = false;
        if (cursor.peek() == '+' || cursor.peek() == '-') {
            negativeExponent = cursor.peek() == '-';
            *out++ = cursor.peek();
            cursor.advance();
        }
        bool exponentDigits = false;
        for (char c = cursor.peek(); isDigit(c); c = cursor.peek()) {
            exponentDigits = true;
            *out++ = c;
            // Digits past 1e9 still go to the buffer but stop adding to `exponent`, which keeps
            // long long from overflowing; outOfRange needs only the exponent's sign and rough
            // size.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
            cursor.advance();
        }
        if (negativeExponent) exponent = -exponent;
        if (!exponentDigits) {  // "12e" is 12 followed by text
            // The 'e' and any sign are taken back from both the buffer and the cursor, so "12e-"
            // also reads as 12.
            out = exponentStart;
            cursor.rewind(beforeExponent);
            exponent = 0;
        }
    }

    double value = 0.0;
    // The buffer always starts with a digit, so from_chars can fail only on range, and then it
    // leaves `value` untouched.
    const auto result = std::from_chars(start, out, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) value = outOfRange(mantissa, exponent);
    return negative ? -value : value;
}

}  // namespace orvel2
