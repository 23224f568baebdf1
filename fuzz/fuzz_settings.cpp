// The settings file reader against a second, plain reading of the same rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/settings_file.h"

namespace {

using fuzzcheck::quoted;

constexpr std::string_view kInitialPrefix = "initial/";

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// ASCII letters only: the keys and YES are ASCII, and other bytes must match as they are.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void applyLine(std::string_view line, orvel2::StartupSettings& settings) {
    if (line.empty() || line.front() == '#') return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = trimBlanks(line.substr(0, equals));
    const std::string_view value = trimBlanks(line.substr(equals + 1));
    if (sameIgnoringCase(key, "IMAGE_PATH")) {
        settings.imagePathPrefix = std::string(value);
    } else if (sameIgnoringCase(key, "SCREENSHOT")) {
        settings.screenshotButtonVisible = sameIgnoringCase(value, "YES");
    }
}

orvel2::StartupSettings expectedSettings(std::string_view text) {
    orvel2::StartupSettings settings;
    settings.imagePathPrefix = kInitialPrefix;
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The CR of a CR LF line end; a CR that ends the file counts as one whose LF is missing.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        applyLine(line, settings);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orvel2::StartupSettings settings;
    FUZZ_REQUIRE(settings.screenshotButtonVisible, "the button is hidden by default");
    settings.imagePathPrefix = kInitialPrefix;
    orvel2::applySettingsText(text, settings);
    const orvel2::StartupSettings expected = expectedSettings(text);
    FUZZ_REQUIRE(settings.imagePathPrefix == expected.imagePathPrefix,
                 "settings " + quoted(text) + ": image path prefix " +
                     quoted(settings.imagePathPrefix) + ", expected " +
                     quoted(expected.imagePathPrefix));
    FUZZ_REQUIRE(settings.screenshotButtonVisible == expected.screenshotButtonVisible,
                 "settings " + quoted(text) + ": screenshot button " +
                     (settings.screenshotButtonVisible ? "shown" : "hidden") + ", expected " +
                     (expected.screenshotButtonVisible ? "shown" : "hidden"));
    return 0;
}
