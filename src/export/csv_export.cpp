#include "export/csv_export.h"

#include "model/text_forms.h"

namespace orvel2 {

void writeCsv(std::ostream& out, const std::array<std::string, kChannelCount>& channelNames,
              const RecordStore& store, std::string_view decimalSeparator) {
    std::string line;
    for (const std::string& name : channelNames) {
        line += name;
        line += ';';
    }
    line += "\r\n";
    out << line;
    const std::int32_t count = store.recordCount();
    for (std::int32_t number = 1; number <= count; ++number) {
        line.clear();
        for (const double value : store.record(number).values) {
            appendTwoDecimalText(line, value, decimalSeparator);
            line += ';';
        }
        line += "\r\n";
        out << line;
    }
}

}  // namespace orvel2
