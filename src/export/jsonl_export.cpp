/*
 * Turns records into JSON Lines: one object per record holding its number, its three texts, its
 * pass position and its channel values, ended by a newline. writeJsonLines walks the store from
 * record 1 and reuses one string for every line. appendNumber and appendString turn each value and
 * text into its JSON form.
 */
#include "export/jsonl_export.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace orvel2 {

namespace {

void appendNumber(std::string& out, double value) {
    // NaN and the infinities have no JSON form, so they become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // to_chars without a format gives the shortest text that reads back as the same double; such a
    // text is at most about 24 characters, so it fits in the 32-byte buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

void appendJsonLine(std::string& line, const TelemetryRecord& record, std::int64_t number) {
    line += "{\"record\":";
    line += std::to_string(number);
    line += ",\"timestamp\":";
    appendString(line, record.timestampText);
    line += ",\"clock\":";
    appendString(line, record.clockText);
    line += ",\"uptime\":";
    appendString(line, record.uptimeText);
    line += ",\"azimuth\":";
    appendNumber(line, record.azimuth);
    line += ",\"elevation\":";
    appendNumber(line, record.elevation);
    line += ",\"illumination\":";
    appendNumber(line, record.illumination);
    line += ",\"values\":[";
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        if (i > 0) line += ',';
        appendNumber(line, record.values[i]);
    }
    line += "]}\n";
}

void writeJsonLines(std::ostream& out, const RecordStore& store) {
    std::string line;
    for (std::int32_t number = 1; number <= store.recordCount(); ++number) {
        line.clear();
        appendJsonLine(line, store.record(number), number);
        out << line;
    }
}

}  // namespace orvel2
