#pragma once

#include <string>
#include <string_view>

namespace orvel2 {

// Why an output file could not be written.
struct OutputError {
    std::string path;
    int errorNumber = 0;
    std::string describe() const;  // "cannot write 'PATH': REASON"
};

// Writes `data` to `path`, or to standard output when `path` is empty. A regular file, or one
// that does not exist yet, is replaced only once all is written (a temporary file beside it,
// then a rename), so a failure leaves it as it was; anything else (a pipe, a device such as
// /dev/full, /dev/stdout) is written directly and never replaced. Returns false and fills
// `error` when the data could not be written.
bool writeOutputFile(const std::string& path, std::string_view data, OutputError& error);

}  // namespace orvel2
