#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/sids_form.h"

namespace orvel2 {

inline constexpr const char* kToolName = "orvel2-decode";

enum class OutputFormat { Csv, JsonLines, Report, Stats };

struct CliOptions {
    OutputFormat format = OutputFormat::Csv;
    std::optional<std::int64_t> record;  // for the report
    std::string output;                  // empty: standard output
    std::vector<std::string> logs;
    bool times = false;           // record number, timestamp, clock and uptime in the CSV
    bool dropDuplicates = false;  // leave repeated telemetry frames out
    // Live reception instead of logs: "HOST:PORT", or "DEVICE[:SPEED]".
    std::string kissTcp;
    std::string kissSerial;
    std::string recording;  // the log that live reception writes, or empty
    double duration = 0;    // seconds to listen; 0: until interrupted
    bool live() const { return !kissTcp.empty() || !kissSerial.empty(); }
    // Forwarding to a telemetry database: the logs' frames (submit), or the received ones
    // when any of the settings or the queue is given with live reception.
    bool submit = false;
    SidsSettingTexts sids;
    bool sidsGiven = false;  // any of the five settings
    std::string queue;       // empty: the user's data folder
    double wait = 60;        // seconds of sending, for submit
    bool forwarding() const { return submit || sidsGiven || !queue.empty(); }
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
