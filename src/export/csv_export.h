#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "model/record_store.h"

namespace orvel2 {

// Header of the channel names, then one line per record of two-decimal values; every field is
// followed by ";" and every line ends with CR LF.
void writeCsv(std::ostream& out, const std::array<std::string, kChannelCount>& channelNames,
              const RecordStore& store, std::string_view decimalSeparator);

// The same, a line at a time, appended to `line`. With times, the record number, timestamp,
// clock and uptime come first (numberForTimes > 0 asks for them), the timestamp in the bytes
// that the log held.
void appendCsvHeader(std::string& line, const std::array<std::string, kChannelCount>& channelNames,
                     bool withTimes);
void appendCsvLine(std::string& line, const TelemetryRecord& record,
                   std::string_view decimalSeparator, std::int64_t numberForTimes);

}  // namespace orvel2
