#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "model/record_store.h"

namespace orvel2 {

// One JSON object per record and line: record (from 1), timestamp, clock, uptime, azimuth,
// elevation, illumination, values. Numbers in their shortest exact form; a value beyond the
// double range, which JSON cannot hold, is written as null.
void writeJsonLines(std::ostream& out, const RecordStore& store);
// The line of one record, appended to `line`.
void appendJsonLine(std::string& line, const TelemetryRecord& record, std::int64_t number);

}  // namespace orvel2
