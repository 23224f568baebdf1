#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvel2 {

// Reads the number at the start of a timestamp field. Blanks, tabs and line feeds are dropped
// wherever they stand; then an optional sign, digits with at most one "." and an optional
// exponent are read up to the first character that cannot continue the number. No number
// reads as 0; numbers beyond the double range read as infinity, those too small as 0.
inline double readFieldNumber(std::string_view field);

// readFieldNumber without its shortcut for plain decimals.
double readFieldNumberInFull(std::string_view field);

inline double readFieldNumber(std::string_view field) {
    // A plain decimal such as "-123.45" up to the field's end or a character that ends the
    // number: a mantissa of at most 15 digits divided by an exact power of ten is correctly
    // rounded. Blanks, exponents and longer numbers go the full way.
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = field.data();
    const char* const end = p + field.size();
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    std::uint64_t mantissa = 0;
    const char* const digitsStart = p;
    while (p < end && isDigit(*p))
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    std::size_t digits = static_cast<std::size_t>(p - digitsStart);
    std::size_t decimals = 0;
    if (p < end && *p == '.') {
        const char* const fractionStart = ++p;
        while (p < end && isDigit(*p))
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        decimals = static_cast<std::size_t>(p - fractionStart);
        digits += decimals;
    }
    const bool plain = digits > 0 && digits <= 15 &&
                       (p == end || (*p != ' ' && *p != '\t' && *p != '\n' && *p != 'E' &&
                                     *p != 'e' && *p != '.'));
    if (!plain) return readFieldNumberInFull(field);
    const double value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    return negative ? -value : value;
}

}  // namespace orvel2
