#pragma once

#include <string>
#include <string_view>

namespace orvel2 {

// Writes `data` to `path`, or to standard output when `path` is empty. A regular file, or one
// that does not exist yet, is replaced only once all is written (a temporary file beside it,
// then a rename); anything else (a pipe, a device, /dev/stdout) is written directly. Returns
// an empty text, or what went wrong.
std::string writeOutputFile(const std::string& path, std::string_view data);

}  // namespace orvel2
