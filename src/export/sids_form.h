#pragma once

// The pieces of a frame's report to a telemetry database by its SiDS form (an HTTP POST of
// application/x-www-form-urlencoded fields): the station's settings and how each field is
// written. Everything here is plain text work, the same in every process locale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel2 {

struct SidsSettings {
    std::string url;       // http:// or https://
    std::string callsign;  // the station's
    double latitude = 0;   // decimal degrees, negative south
    double longitude = 0;  // negative west
    std::int64_t noradId = 0;
};

// The settings as the user wrote them, and the names the user knows them by (conf.ini keys or
// the tool's options), for the messages.
struct SidsSettingTexts {
    std::string url, callsign, latitude, longitude, noradId;
};
struct SidsSettingNames {
    std::string_view url, callsign, latitude, longitude, noradId;
};
inline constexpr SidsSettingNames kSidsConfKeys{"SIDS_URL", "CALLSIGN", "LATITUDE", "LONGITUDE",
                                                "NORAD_ID"};
inline constexpr SidsSettingNames kSidsOptions{"--sids-url", "--callsign", "--latitude",
                                               "--longitude", "--norad-id"};

struct ParsedSidsSettings {
    std::optional<SidsSettings> settings;
    std::string error;  // empty when all are good
};
// Checks url, callsign, latitude, longitude and noradId in this order and reports the first
// bad one, so that the user fixes one thing at a time in the order of the file.
ParsedSidsSettings parseSidsSettings(const SidsSettingTexts& texts, const SidsSettingNames& names);

// "2023-05-03T07:38:56.077Z" for a timestamp text that is exactly "YYYY-MM-DD HH:MM:SS",
// optionally "." and 1 to 3 digits, then " UTC", with a real calendar date (years 0001 to 9999,
// Gregorian leap years) and a time of day (00:00:00 to 23:59:59); the fraction padded with
// zeros to 3 digits, "000" when absent. nullopt for anything else: the database would refuse
// the frame, or worse, file it under a wrong time.
std::optional<std::string> sidsTime(std::string_view timestampText);

// "49.73145N", "8.95564E", "33.86000S", "151.21000W": the absolute value with 5 decimals, then
// S / W for a negative value, N / E otherwise (also for one that rounds to 0.00000).
std::string sidsLatitude(double degrees);
std::string sidsLongitude(double degrees);

// The request body, fields in the order noradID, source, timestamp, frame (upper-case hex),
// locator ("longLat"), longitude, latitude, version; values encoded as a browser's form does.
std::string sidsFormBody(const SidsSettings& settings, std::string_view version,
                         std::string_view isoTime, const std::uint8_t* frame, std::size_t size);

}  // namespace orvel2
