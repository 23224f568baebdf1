#pragma once

#include <string>
#include <string_view>

namespace orvel2 {

// What conf.ini in the program folder can change at startup.
struct StartupSettings {
    std::string imagePathPrefix;  // put in front of every screenshot file name
    bool imagePathSet = false;    // by an IMAGE_PATH line
    bool screenshotButtonVisible = true;
    std::string recordPath;  // folder for recordings of what a TNC sends
    std::string kissTcp;     // "host:port" of a TNC's KISS TCP port
    std::string kissSerial;  // "device:speed" of a TNC on a serial line
    // Forwarding of received frames to a telemetry database: off while sidsUrl is empty.
    std::string sidsUrl;
    std::string callsign;
    std::string latitude;
    std::string longitude;
    std::string noradId;
};

// Applies the lines of a settings file. Lines end with CR LF or LF; empty lines and lines that
// start with "#" are skipped; the key (before the first "=") and the SCREENSHOT value compare
// without regard to case; the other values keep their case, since file and device names and
// URLs are case-sensitive. The addresses and the forwarding settings are not checked here;
// their users do that.
void applySettingsText(std::string_view text, StartupSettings& settings);

// Reads and applies the settings file at `path`; a file that is missing or cannot be read
// (or is no regular file) changes nothing. Returns whether it was read.
bool applySettingsFile(const std::string& path, StartupSettings& settings);

}  // namespace orvel2
