/*
 * Turns the station's settings, as typed, into checked values, and writes the fields of one
 * frame's SiDS form report. parseSidsSettings passes each text through a strict checker for the
 * address, callsign, degrees and catalogue number. It stops at the first bad one, with a message
 * built from the caller's names for the settings. sidsTime, sidsLatitude and sidsLongitude produce
 * the texts that sidsFormBody then percent-encodes into the body. All character tests compare
 * ASCII ranges by hand.
 */
#include "export/sids_form.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "model/text_forms.h"

namespace orvel2 {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool isHttpUrl(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Any control character, space or DEL anywhere rejects the whole address before the scheme
        // is even looked at.
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    std::string_view rest;
    if (startsWithNoCase(text, "http://")) {
        rest = text.substr(7);
    } else if (startsWithNoCase(text, "https://")) {
        rest = text.substr(8);
    } else {
        return false;
    }
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    // A port after the last ":" that is not inside brackets: 1 to 65535.
    const std::size_t colon = host.rfind(':');
    // A ']' after the last ':' means that colon sits inside an IPv6 literal. "[::1]" keeps its
    // host whole, while "[::1]:443" splits into host "[::1]" and port "443".
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        // At most 5 digits keeps value within unsigned before the range check, and "host:" with an
        // empty port is refused.
        if (port.empty() || port.size() > 5) return false;
        unsigned value = 0;
        for (const char c : port) {
            if (!isDigit(c)) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    if (host.front() == '[') {  // an IPv6 address
        // The brackets need something between them, so "[]" is refused. Inside, only hex digits,
        // ':' and '.' pass; the address's structure is not checked.
        if (host.size() < 3 || host.back() != ']') return false;
        for (const char c : host.substr(1, host.size() - 2)) {
            if (!isDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' &&
                c != '.') {
                return false;
            }
        }
        return true;
    }
    // A name or an IPv4 address; no user name or password in the address.
    for (const char c : host) {
        // '@' and ':' are not in this set, so "user@host" is refused, and so is "a:b:80", which
        // keeps "a:b" after its port is split off.
        if (!isLetter(c) && !isDigit(c) && c != '-' && c != '.') return false;
    }
    return true;
}

bool isCallsign(std::string_view text) {
    for (const char c : text) {
        if (!isLetter(c) && !isDigit(c) && c != '-' && c != '/') return false;
    }
    return true;
}

// A plain decimal number: from_chars alone would take "inf", "nan" and exponents.
std::optional<double> parseDegrees(std::string_view text, double limit) {
    // One leading sign is allowed: "+12.5" and "-12.5" both leave magnitude "12.5". A lone "-"
    // leaves no digits and fails.
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view magnitude =
        negative || (!text.empty() && text.front() == '+') ? text.substr(1) : text;
    std::size_t digits = 0;
    bool point = false;
    for (const char c : magnitude) {
        if (isDigit(c)) {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double value = 0;
    const char* end = magnitude.data() + magnitude.size();
    const auto result = std::from_chars(magnitude.data(), end, value, std::chars_format::fixed);
    if (result.ptr != end) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // Too small for a double ("0.000...1") is near enough 0; too large is out of range.
        if (magnitude.find_first_of("123456789") < magnitude.find('.')) return std::nullopt;
        value = 0;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    if (negative) value = -value;
    // The negated range test also fails a NaN. The limits are inclusive, so "90" and "-180" pass.
    if (!(value >= -limit && value <= limit)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseNoradId(std::string_view text) {
    // Nine digits at most keeps value below 1000000000, well inside int64. Leading zeros are
    // accepted ("007" gives 7), but "0" and "000" give 0 and are refused.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return std::nullopt;
    return value;
}

std::string quoted(std::string_view name, std::string_view value) {
    std::string text(name);
    text += " \"";
    text += value;
    text += '"';
    return text;
}

std::string degreesText(double degrees, char positive, char negative) {
    // Wide enough for any finite double in fixed notation.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(degrees),
                                      std::chars_format::fixed, 5);
    // When to_chars fails, the range is empty, and only the hemisphere letter is returned.
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // A tiny negative value is written 0.00000, and "0.00000S" would be a second zero.
    text += degrees < 0 && text != "0.00000" ? negative : positive;
    return text;
}

void appendEncoded(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : value) {
        // Letters, digits and "*-._" pass unchanged, and a space becomes '+'. Every other byte,
        // each byte of a multi-byte character included, becomes %XX in upper-case hex: "DL1/P" is
        // written "DL1%2FP".
        if (isLetter(c) || isDigit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    appendEncoded(out, value);
}

}  // namespace

ParsedSidsSettings parseSidsSettings(const SidsSettingTexts& texts, const SidsSettingNames& names) {
    ParsedSidsSettings parsed;
    // An empty value gives "<name> is not set" instead of the reason. The lambda returns a copy of
    // parsed whose settings are still empty.
    auto fail = [&](std::string_view name, std::string_view value, std::string_view reason) {
        parsed.error = value.empty() ? std::string(name) + " is not set"
                                     : quoted(name, value) + std::string(reason);
        return parsed;
    };
    SidsSettings settings;
    if (texts.url.empty() || !isHttpUrl(texts.url))
        return fail(names.url, texts.url, " is not an http:// or https:// address");
    settings.url = texts.url;
    // isCallsign accepts an empty text, so only this emptiness test refuses a missing callsign.
    if (texts.callsign.empty() || !isCallsign(texts.callsign))
        return fail(names.callsign, texts.callsign,
                    " may hold only letters, digits, \"-\" and \"/\"");
    settings.callsign = texts.callsign;
    // An empty latitude or longitude fails inside parseDegrees for having no digits, and fail then
    // reports it as not set.
    const auto latitude = parseDegrees(texts.latitude, 90);
    if (!latitude)
        return fail(names.latitude, texts.latitude,
                    " is not a latitude from -90 to 90 (decimal degrees, negative south)");
    settings.latitude = *latitude;
    const auto longitude = parseDegrees(texts.longitude, 180);
    if (!longitude)
        return fail(names.longitude, texts.longitude,
                    " is not a longitude from -180 to 180 (decimal degrees, negative west)");
    settings.longitude = *longitude;
    const auto noradId = parseNoradId(texts.noradId);
    if (!noradId)
        return fail(names.noradId, texts.noradId,
                    " is not a NORAD catalogue number (a positive integer)");
    settings.noradId = *noradId;
    parsed.settings = std::move(settings);
    return parsed;
}

std::optional<std::string> sidsTime(std::string_view text) {
    const std::optional<UtcTime> time = leadingUtcTime(text);
    // The parsed time must cover the whole text, so a valid time followed by anything, even a
    // trailing space, gives nullopt.
    if (!time || time->length != text.size()) return std::nullopt;
    char iso[32];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", time->year, time->month,
                  time->day, time->hour, time->minute, time->second, time->millisecond);
    return std::string(iso);
}

std::string sidsLatitude(double degrees) {
    return degreesText(degrees, 'N', 'S');
}

std::string sidsLongitude(double degrees) {
    return degreesText(degrees, 'E', 'W');
}

std::string sidsFormBody(const SidsSettings& settings, std::string_view version,
                         std::string_view isoTime, const std::uint8_t* frame, std::size_t size) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex += kHex[frame[i] >> 4];
        hex += kHex[frame[i] & 0x0F];
    }
    std::string body;
    body.reserve(160 + hex.size());
    // A body starts like
    // "noradID=12345&source=DL1%2FP&timestamp=2023-05-03T07%3A38%3A56.077Z&frame=0AFF&locator=longLat".
    // The colons of the time are encoded; the frame's hex digits pass unchanged.
    appendField(body, "noradID", std::to_string(settings.noradId));
    appendField(body, "source", settings.callsign);
    appendField(body, "timestamp", isoTime);
    appendField(body, "frame", hex);
    appendField(body, "locator", "longLat");
    appendField(body, "longitude", sidsLongitude(settings.longitude));
    appendField(body, "latitude", sidsLatitude(settings.latitude));
    appendField(body, "version", version);
    return body;
}

}  // namespace orvel2
