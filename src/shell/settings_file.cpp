/*
 * Reads the startup settings from a key=value text file into StartupSettings. applySettingsFile()
 * reads the whole file with POSIX calls and, only when that succeeds, hands the text to
 * applySettingsText(), which splits it into lines and passes each to applyLine(). applyLine()
 * matches the key against the known names and stores the blank-trimmed value; unknown keys and
 * lines without "=" are ignored, and a later line for the same key replaces an earlier one.
 */
#include "shell/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvel2 {

namespace {

// Only spaces are trimmed, not tabs: " a b " becomes "a b".
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The second argument must already be in upper case; only ASCII a to z are folded, so "Image_Path"
// matches "IMAGE_PATH".
bool equalsIgnoringCase(std::string_view text, std::string_view upperCase) {
    if (text.size() != upperCase.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upperCase[i]) return false;
    }
    return true;
}

void applyLine(std::string_view line, StartupSettings& settings) {
    // The "#" must be the first character: a line starting with a blank followed by "#" is not
    // skipped.
    if (line.empty() || line.front() == '#') return;
    // Splitting at the first "=" lets values hold "=": "A=b=c" gives key "A" and value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = trimBlanks(line.substr(0, equals));
    const std::string_view value = trimBlanks(line.substr(equals + 1));
    if (equalsIgnoringCase(key, "IMAGE_PATH")) {
        settings.imagePathPrefix = value;
        // Set even for an empty value, so an IMAGE_PATH line with nothing after "=" can be told
        // from no line at all.
        settings.imagePathSet = true;
    } else if (equalsIgnoringCase(key, "SCREENSHOT")) {
        // Any value other than YES, in any case, hides the button, an empty value included.
        settings.screenshotButtonVisible = equalsIgnoringCase(value, "YES");
    } else if (equalsIgnoringCase(key, "RECORD_PATH")) {
        settings.recordPath = value;
    } else if (equalsIgnoringCase(key, "KISS_TCP")) {
        settings.kissTcp = value;
    } else if (equalsIgnoringCase(key, "KISS_SERIAL")) {
        settings.kissSerial = value;
    } else if (equalsIgnoringCase(key, "SIDS_URL")) {
        settings.sidsUrl = value;
    } else if (equalsIgnoringCase(key, "CALLSIGN")) {
        settings.callsign = value;
    } else if (equalsIgnoringCase(key, "LATITUDE")) {
        settings.latitude = value;
    } else if (equalsIgnoringCase(key, "LONGITUDE")) {
        settings.longitude = value;
    } else if (equalsIgnoringCase(key, "NORAD_ID")) {
        settings.noradId = value;
    }
}

}  // namespace

void applySettingsText(std::string_view text, StartupSettings& settings) {
    while (!text.empty()) {
        // For a last line without a newline find gives npos and substr takes the rest:
        // "A=1\r\nB=2" gives "A=1", then "B=2".
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        applyLine(line, settings);
        if (end == std::string_view::npos) break;
        // After a final newline the text is empty and the loop ends without an extra empty line.
        text.remove_prefix(end + 1);
    }
}

bool applySettingsFile(const std::string& path, StartupSettings& settings) {
    // Non-blocking, so that a pipe named conf.ini cannot stall the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    std::string text;
    // Only a regular file is read; a directory or a FIFO counts as not read and changes nothing.
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (read) {
        char block[65536];
        for (;;) {
            const ssize_t count = ::read(fd, block, sizeof block);
            if (count > 0) {
                text.append(block, static_cast<std::size_t>(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                read = false;
                break;
            }
        }
    }
    ::close(fd);
    // Nothing is applied unless the whole file was read, so a failed read leaves the settings as
    // they were.
    if (read) applySettingsText(text, settings);
    return read;
}

}  // namespace orvel2
