#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel2 {

enum class OutputFormat { Csv, JsonLines, Report, Stats };

struct CliOptions {
    OutputFormat format = OutputFormat::Csv;
    std::optional<std::int64_t> record;  // for the report
    std::string output;                  // empty: standard output
    std::vector<std::string> logs;
    bool times = false;           // record number, timestamp, clock and uptime in the CSV
    bool dropDuplicates = false;  // leave repeated telemetry frames out
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    CliOptions options;
    std::string error;  // a usage error, or empty
};

ParsedOptions parseCliOptions(const std::vector<std::string>& arguments);

extern const char* const kUsageText;

}  // namespace orvel2
