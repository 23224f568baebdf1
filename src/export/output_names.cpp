/*
 * Derives output file names from paths, working only on the last path component, the text after
 * the last slash.
 */
#include "export/output_names.h"

namespace orvel2 {

namespace {

std::string removeAll(std::string_view text, std::string_view part) {
    std::string result;
    for (std::size_t start = 0;;) {
        const std::size_t found = text.find(part, start);
        // When nothing is found, found - start reaches past the end of the text, so substr takes
        // the rest of it.
        result.append(text.substr(start, found - start));
        if (found == std::string_view::npos) return result;
        start = found + part.size();
    }
}

std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string withExtension(std::string_view path, std::string_view extension) {
    const std::size_t nameStart = path.size() - fileName(path).size();
    const std::size_t dot = path.rfind('.');
    std::string result(
        path.substr(0, dot != std::string_view::npos && dot >= nameStart ? dot : path.size()));
    result += '.';
    result += extension;
    return result;
}

std::string screenshotPath(std::string_view prefix, std::string_view logPath) {
    // Blanks go first, so "ORVEL -2" goes as well.
    const std::string cleaned = removeAll(removeAll(fileName(logPath), " "), "ORVEL-2");
    return std::string(prefix) + withExtension("orvel2_" + cleaned, "bmp");
}

}  // namespace orvel2
