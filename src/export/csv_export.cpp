/*
 * Builds semicolon-separated CSV text: a header of channel names, then one line per record with
 * each value in two-decimal form and the chosen decimal separator. appendCsvHeader and
 * appendCsvLine append to a string the caller owns, so that output can be written a line at a
 * time. writeCsv reuses one string for every line and passes 0 as the record number, which leaves
 * out the time columns.
 */
#include "export/csv_export.h"

#include "model/text_forms.h"

namespace orvel2 {

void appendCsvHeader(std::string& line, const std::array<std::string, kChannelCount>& channelNames,
                     bool withTimes) {
    if (withTimes) line += "Record;Timestamp;Clock;Uptime;";
    for (const std::string& name : channelNames) {
        line += name;
        line += ';';
    }
    line += "\r\n";
}

namespace {

// The record holds the timestamp's bytes as characters U+0000 to U+00FF in UTF-8; the CSV gets
// the bytes back as the log held them.
void appendLogBytes(std::string& line, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // A lead byte of 0xC0 or above with a byte after it is a two-byte sequence: its low five
        // bits and the next byte's low six bits rebuild one log byte, e.g. C3 A9 gives (0x03 << 6)
        // | 0x29 = 0xE9. A lead byte at the very end is copied as it is.
        if (byte >= 0xC0 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[++i]);
            line += static_cast<char>(((byte & 0x1F) << 6) | (next & 0x3F));
        } else {
            line += static_cast<char>(byte);
        }
    }
}

}  // namespace

void appendCsvLine(std::string& line, const TelemetryRecord& record,
                   std::string_view decimalSeparator, std::int64_t numberForTimes) {
    // Any positive number adds the four time columns and 0 or below leaves them out, so the caller
    // must make the same choice here as for the header's withTimes, or the columns shift.
    if (numberForTimes > 0) {
        line += std::to_string(numberForTimes);
        line += ';';
        appendLogBytes(line, record.timestampText);
        line += ';';
        for (const std::string* text : {&record.clockText, &record.uptimeText}) {
            line += *text;
            line += ';';
        }
    }
    for (const double value : record.values) {
        appendTwoDecimalText(line, value, decimalSeparator);
        line += ';';
    }
    line += "\r\n";
}

void writeCsv(std::ostream& out, const std::array<std::string, kChannelCount>& channelNames,
              const RecordStore& store, std::string_view decimalSeparator) {
    std::string line;
    appendCsvHeader(line, channelNames, false);
    out << line;
    const std::int32_t count = store.recordCount();
    // Records are numbered from 1 to recordCount(), both ends included.
    for (std::int32_t number = 1; number <= count; ++number) {
        line.clear();
        appendCsvLine(line, store.record(number), decimalSeparator, 0);
        out << line;
    }
}

}  // namespace orvel2
