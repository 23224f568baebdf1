// The settings file reader against a second, plain reading of the same rules.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/settings_file.h"

namespace {

using fuzzcheck::quoted;

constexpr std::string_view kInitialPrefix = "initial/";
constexpr std::string_view kInitialRecordPath = "initial-records/";

// The reader's rules read plainly: each line, without its line end, is looked at in upper case
// as a whole; key and value are the parts around the first "=" with the spaces at their ends
// cut off; every value but SCREENSHOT's is taken as the line spells it.
class PlainSettingsReading {
  public:
    explicit PlainSettingsReading(std::string_view text) {
        settings.imagePathPrefix = kInitialPrefix;
        settings.recordPath = kInitialRecordPath;
        std::istringstream lines{std::string(text)};
        for (std::string line; std::getline(lines, line);) {
            // The CR of a CR LF line end; a CR that ends the file counts as one whose LF is
            // missing.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            apply(line);
        }
    }

    orvel2::StartupSettings settings;

  private:
    // The part of `text` from `from` to `to` without the spaces at its ends.
    static std::string withoutOuterSpaces(const std::string& text, std::size_t from,
                                          std::size_t to) {
        const std::size_t first = text.find_first_not_of(' ', from);
        if (first == std::string::npos || first >= to) return {};
        const std::size_t last = text.find_last_not_of(' ', to - 1);
        return text.substr(first, last + 1 - first);
    }

    void apply(const std::string& line) {
        if (line.empty() || line[0] == '#') return;
        std::string upper = line;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return;
        const std::string key = withoutOuterSpaces(upper, 0, equals);
        const std::string value = withoutOuterSpaces(line, equals + 1, line.size());
        if (key == "IMAGE_PATH") {
            settings.imagePathPrefix = value;
        } else if (key == "SCREENSHOT") {
            settings.screenshotButtonVisible =
                withoutOuterSpaces(upper, equals + 1, upper.size()) == "YES";
        } else if (key == "RECORD_PATH") {
            settings.recordPath = value;
        } else if (key == "KISS_TCP") {
            settings.kissTcp = value;
        } else if (key == "KISS_SERIAL") {
            settings.kissSerial = value;
        } else if (key == "SIDS_URL") {
            settings.sidsUrl = value;
        } else if (key == "CALLSIGN") {
            settings.callsign = value;
        } else if (key == "LATITUDE") {
            settings.latitude = value;
        } else if (key == "LONGITUDE") {
            settings.longitude = value;
        } else if (key == "NORAD_ID") {
            settings.noradId = value;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orvel2::StartupSettings settings;
    FUZZ_REQUIRE(settings.screenshotButtonVisible, "the button is hidden by default");
    FUZZ_REQUIRE(
        settings.recordPath.empty() && settings.kissTcp.empty() && settings.kissSerial.empty(),
        "no recording folder or TNC by default");
    FUZZ_REQUIRE(settings.sidsUrl.empty() && settings.callsign.empty() &&
                     settings.latitude.empty() && settings.longitude.empty() &&
                     settings.noradId.empty(),
                 "no forwarding by default");
    settings.imagePathPrefix = kInitialPrefix;
    settings.recordPath = kInitialRecordPath;
    orvel2::applySettingsText(text, settings);
    const orvel2::StartupSettings expected = PlainSettingsReading(text).settings;
    const struct {
        const char* name;
        const std::string& read;
        const std::string& expected;
    } texts[] = {
        {"image path prefix", settings.imagePathPrefix, expected.imagePathPrefix},
        {"recording folder", settings.recordPath, expected.recordPath},
        {"KISS TCP address", settings.kissTcp, expected.kissTcp},
        {"KISS serial line", settings.kissSerial, expected.kissSerial},
        {"forwarding URL", settings.sidsUrl, expected.sidsUrl},
        {"call sign", settings.callsign, expected.callsign},
        {"latitude", settings.latitude, expected.latitude},
        {"longitude", settings.longitude, expected.longitude},
        {"NORAD number", settings.noradId, expected.noradId},
    };
    for (const auto& t : texts) {
        FUZZ_REQUIRE(t.read == t.expected, "settings " + quoted(text) + ": " + t.name + " " +
                                               quoted(t.read) + ", expected " + quoted(t.expected));
    }
    FUZZ_REQUIRE(settings.screenshotButtonVisible == expected.screenshotButtonVisible,
                 "settings " + quoted(text) + ": screenshot button " +
                     (settings.screenshotButtonVisible ? "shown" : "hidden") + ", expected " +
                     (expected.screenshotButtonVisible ? "shown" : "hidden"));
    return 0;
}
