#pragma once

#include <string_view>

namespace orvel2 {

// Reads the number at the start of a timestamp field. Blanks, tabs and line feeds are dropped
// wherever they stand; then an optional sign, digits with at most one "." and an optional
// exponent are read up to the first character that cannot continue the number. No number
// reads as 0; numbers beyond the double range read as infinity, those too small as 0.
double readFieldNumber(std::string_view field);

}  // namespace orvel2
