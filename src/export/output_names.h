#pragma once

#include <string>
#include <string_view>

namespace orvel2 {

// `path` with its file name's extension (the text after the file name's last ".") replaced by
// `extension`, or ".extension" appended when the name has none. Dots in folders do not count.
std::string withExtension(std::string_view path, std::string_view extension);

// Where a screenshot of the window showing `logPath` goes: `prefix` + "orvel2_" + the log's
// file name without blanks and "ORVEL-2", its extension replaced by "bmp".
std::string screenshotPath(std::string_view prefix, std::string_view logPath);

}  // namespace orvel2
