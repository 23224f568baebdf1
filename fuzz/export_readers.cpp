/*
 * Checks the store's exports by reading them back and checks the shapes of record texts; every
 * failed check aborts through FUZZ_REQUIRE or fuzzcheck::fail. checkJsonLines writes the JSON
 * Lines into a string, requires the whole text to be valid UTF-8, then walks one line per record
 * with a small strict JSON reader. Each line must hold its keys in one fixed order, with no
 * whitespace, texts equal exactly and numbers equal bit for bit. checkCsv builds the expected CSV
 * itself with snprintf and compares the whole text, reporting the first byte that differs.
 */
#include "export_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "export/csv_export.h"
#include "export/jsonl_export.h"
#include "fuzz_check.h"
#include "model/channel_table.h"

namespace fuzzdecoder {

using namespace orvel2;
using fuzzcheck::numberText;
using fuzzcheck::quoted;
using fuzzcheck::sameBits;

// Rejects overlong forms, surrogates and points above 0x10FFFF: leads 0xC0 and 0xC1 could only
// start overlong two-byte forms, and leads from 0xF5 up would pass 0x10FFFF. Bytes 0x80 to 0xBF
// are rejected as leads, because they can only continue a sequence.
bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before any continuation byte is
        // read, so the loop below never reads past the end.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        // Indexed by sequence length to give the smallest point that length may carry. For
        // example, E0 80 80 decodes to 0, which is below 0x800, so that overlong three-byte form
        // is rejected.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

namespace {

// "NN", "NNN": one byte's number.
bool byteNumber(std::string_view text) {
    // Two digits accept anything from 00 to 99, leading zero included; three digits accept only
    // 100 to 255, so "099" and "256" both fail. One digit fails too, so "5" is no byte number.
    if (text.size() < 2 || text.size() > 3) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return text.size() == 3 ? value >= 100 && value <= 255 : true;
}

// Splits `text` at the separators, which must come in the order given.
bool splitsInto(std::string_view text, std::string_view separators,
                std::vector<std::string_view>& parts) {
    // Each separator is searched for after the previous one, so k separators give k+1 views into
    // `text`. The last part may still hold further separator characters.
    parts.clear();
    for (const char separator : separators) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) return false;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return true;
}

}  // namespace

bool clockShape(std::string_view text) {
    std::vector<std::string_view> parts;
    // The five separators, the space included, give six parts: century and year, month, day, hour,
    // minute and second.
    if (!splitsInto(text, "-- ::", parts)) return false;
    // The first part is the century and the year side by side; a year below 100 has two digits.
    const std::string_view first = parts[0];
    bool firstFits = false;
    // Tries a two- and a three-digit century. For example, "2024" fits at split 2 as "20" and
    // "24", while split 3 leaves "4", which is too short. The check `split < first.size()` keeps
    // the year part from being empty.
    for (std::size_t split = 2; split <= 3; ++split) {
        if (split < first.size() && byteNumber(first.substr(0, split)) &&
            byteNumber(first.substr(split))) {
            firstFits = true;
        }
    }
    if (!firstFits) return false;
    return std::all_of(parts.begin() + 1, parts.end(), byteNumber);
}

bool uptimeShape(std::string_view text) {
    std::vector<std::string_view> parts;
    // Three spaces give four parts, each a byte number followed by its unit letter, such as "01d
    // 23h 59m 07s". A single digit like "5s" fails.
    if (!splitsInto(text, "   ", parts)) return false;
    static constexpr char kUnits[] = {'d', 'h', 'm', 's'};
    for (std::size_t i = 0; i < 4; ++i) {
        if (parts[i].empty() || parts[i].back() != kUnits[i]) return false;
        if (!byteNumber(parts[i].substr(0, parts[i].size() - 1))) return false;
    }
    return true;
}

namespace {

// A small JSON reader: just what one JSON Lines record needs, strict about the grammar.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // substr clamps at the end of the text, so a word running past the end simply fails to match.
    // The position advances only on a match.
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool atEnd() const { return at_ == text_.size(); }

    // On failure the position is left wherever reading stopped; callers treat any false as the end
    // of the check. Bytes from 0x80 up pass through unchanged here, since UTF-8 is checked once on
    // the whole output.
    bool string(std::string& out) {
        out.clear();
        if (!literal("\"")) return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    // Needs exactly four hex digits. The point must be below 0x80, so each escape
                    // adds a single char.
                    if (at_ + 4 > text_.size()) return false;
                    unsigned point = 0;
                    for (int k = 0; k < 4; ++k) {
                        const char h = text_[at_++];
                        point <<= 4;
                        if (h >= '0' && h <= '9') {
                            point |= static_cast<unsigned>(h - '0');
                        } else if (h >= 'a' && h <= 'f') {
                            point |= static_cast<unsigned>(h - 'a' + 10);
                        } else if (h >= 'A' && h <= 'F') {
                            point |= static_cast<unsigned>(h - 'A' + 10);
                        } else {
                            return false;
                        }
                    }
                    // Only control characters need escapes here; anything else would be odd.
                    if (point >= 0x80) return false;
                    out += static_cast<char>(point);
                    break;
                }
                default:
                    return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // A number in JSON's grammar, or null (given as infinity).
    bool number(double& value) {
        // null reads as positive infinity, whatever infinity was written.
        if (literal("null")) {
            value = std::numeric_limits<double>::infinity();
            return true;
        }
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                ++at_;
            return at_ - from;
        };
        // Follows JSON's number grammar. The minus sign is optional, and "0" is allowed while "01"
        // is not. A decimal point must be followed by a digit, so "1." fails. An exponent takes an
        // optional sign and then at least one digit. strtod must then consume exactly the matched
        // text.
        literal("-");
        const std::size_t integerStart = at_;
        const std::size_t integerDigits = digits();
        if (integerDigits == 0 || (integerDigits > 1 && text_[integerStart] == '0')) return false;
        if (literal(".") && digits() == 0) return false;
        if (literal("e") || literal("E")) {
            if (!literal("+")) literal("-");
            if (digits() == 0) return false;
        }
        const std::string number(text_.substr(start, at_ - start));
        char* end = nullptr;
        value = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size();
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

void checkJsonNumber(JsonReader& json, double expected, const std::string& what) {
    double value = 0;
    FUZZ_REQUIRE(json.number(value), "JSON Lines: " + what + " is no JSON number");
    // Infinity reads back as null; anything finite must come back bit for bit.
    FUZZ_REQUIRE(std::isinf(expected) ? std::isinf(value) : sameBits(value, expected),
                 "JSON Lines: " + what + " reads back as " + numberText(value) + ", not " +
                     numberText(expected));
}

}  // namespace

// A store with no records requires empty output, because of the final check that nothing follows
// the last newline.
void checkJsonLines(const RecordStore& store) {
    std::ostringstream out;
    writeJsonLines(out, store);
    const std::string text = out.str();
    FUZZ_REQUIRE(validUtf8(text), "JSON Lines output is not UTF-8");
    std::size_t lineStart = 0;
    std::string value;
    for (std::int32_t number = 1; number <= store.recordCount(); ++number) {
        const std::size_t lineEnd = text.find('\n', lineStart);
        FUZZ_REQUIRE(lineEnd != std::string::npos,
                     "JSON Lines: record " + std::to_string(number) + " has no line");
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const TelemetryRecord& record = store.record(number);
        const std::string where = "record " + std::to_string(number) + " " + quoted(line);
        JsonReader json(line);
        double recordNumber = 0;
        // The record number is read as a double and compared with the loop's count, so "1.0" or
        // "1e0" would also pass.
        FUZZ_REQUIRE(
            json.literal("{\"record\":") && json.number(recordNumber) && recordNumber == number,
            "JSON Lines: " + where);
        const std::pair<const char*, const std::string*> texts[] = {
            {",\"timestamp\":", &record.timestampText},
            {",\"clock\":", &record.clockText},
            {",\"uptime\":", &record.uptimeText}};
        for (const auto& [key, expected] : texts) {
            FUZZ_REQUIRE(json.literal(key) && json.string(value),
                         "JSON Lines: " + std::string(key) + " of " + where);
            FUZZ_REQUIRE(value == *expected, "JSON Lines: " + std::string(key) + " reads back as " +
                                                 quoted(value) + ", not " + quoted(*expected));
        }
        const std::pair<const char*, double> numbers[] = {
            {",\"azimuth\":", record.azimuth},
            {",\"elevation\":", record.elevation},
            {",\"illumination\":", record.illumination}};
        for (const auto& [key, expected] : numbers) {
            FUZZ_REQUIRE(json.literal(key), "JSON Lines: " + std::string(key) + " of " + where);
            checkJsonNumber(json, expected, key + (" of " + where));
        }
        FUZZ_REQUIRE(json.literal(",\"values\":["), "JSON Lines: values of " + where);
        // The value count must match exactly: a missing value fails on "," or on checkJsonNumber,
        // and an extra value fails on "]}".
        for (std::size_t i = 0; i < record.values.size(); ++i) {
            FUZZ_REQUIRE(i == 0 || json.literal(","), "JSON Lines: values of " + where);
            checkJsonNumber(json, record.values[i], "value " + std::to_string(i) + " of " + where);
        }
        FUZZ_REQUIRE(json.literal("]}") && json.atEnd(), "JSON Lines: end of " + where);
    }
    FUZZ_REQUIRE(lineStart == text.size(), "JSON Lines: text after the last record");
}

// Each header name and each value is followed by ";", and every line ends in "\r\n". The 400-byte
// buffer holds the longest finite double in "%.2f", which has 309 integer digits.
void checkCsv(const RecordStore& store, std::string_view separator) {
    std::ostringstream out;
    writeCsv(out, ChannelTable::names(), store, separator);
    const std::string text = out.str();
    std::string expected;
    for (const std::string& name : ChannelTable::names())
        expected += name + ";";
    expected += "\r\n";
    char number[400];
    for (std::int32_t n = 1; n <= store.recordCount(); ++n) {
        for (const double value : store.record(n).values) {
            std::snprintf(number, sizeof number, "%.2f", value);
            std::string field = number;
            // Only the first point is replaced, by the whole separator string. For example,
            // 3.14159 with separator "," gives "3,14;". An infinity prints with no point and stays
            // unchanged.
            if (const std::size_t point = field.find('.'); point != std::string::npos)
                field.replace(point, 1, separator);
            expected += field + ";";
        }
        expected += "\r\n";
    }
    if (text != expected) {
        // `at` is the first differing byte, or the length of the shorter text when one is a prefix
        // of the other. Up to 40 bytes of each text from there are shown; substr at the very end
        // gives an empty string.
        std::size_t at = 0;
        while (at < text.size() && at < expected.size() && text[at] == expected[at])
            ++at;
        fuzzcheck::fail("CSV differs from printf's two decimals at byte " + std::to_string(at) +
                        ": " + quoted(text.substr(at, 40)) + " vs " +
                        quoted(expected.substr(at, 40)));
    }
}

}  // namespace fuzzdecoder
