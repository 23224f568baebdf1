// orvel2-decode: the decoder without a window, for scripts and batch work.

#include <QLocale>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "decode/telemetry_decoder.h"
#include "export/csv_export.h"
#include "export/jsonl_export.h"
#include "export/output_file.h"
#include "export/text_report.h"
#include "model/channel_table.h"
#include "model/text_forms.h"

namespace {

using namespace orvel2;

constexpr const char* kToolName = "orvel2-decode";

int fail(const std::string& message, int status = 1) {
    std::cerr << kToolName << ": " << message << '\n';
    return status;
}

std::string userDecimalSeparator() {
    return QLocale::system().decimalPoint().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed = parseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    const CliOptions& options = parsed.options;
    if (!parsed.error.empty()) {
        return fail(parsed.error + "\nTry '" + kToolName + " --help' for more information.", 2);
    }
    if (options.help) {
        std::cout << kUsageText;
        return std::cout.flush() ? 0 : 1;
    }
    if (options.version) {
        std::cout << kToolName << ' ' << ORVEL2_VERSION << '\n';
        return std::cout.flush() ? 0 : 1;
    }

    TelemetryDecoder decoder;
    DecodeHooks hooks;
    int status = 0;
    for (const std::string& log : options.logs) {
        const std::string path = log == "-" ? "/dev/stdin" : log;
        const std::string shownName = log == "-" ? "standard input" : "'" + log + "'";
        const DecodeResult result = decoder.decodeLogFile(path, hooks);
        if (result.status == DecodeResult::Status::OpenFailed) {
            return fail("cannot open log " + shownName + ": " + std::strerror(result.errorNumber));
        }
        if (result.readErrorNumber != 0) {
            fail("reading log " + shownName + " failed: " + std::strerror(result.readErrorNumber) +
                 "; the rest of it was not read");
            status = 1;
        }
    }
    if (decoder.droppedFrames() > 0) {
        fail(std::to_string(decoder.droppedFrames()) +
             " telemetry frames dropped: the store holds at most " +
             std::to_string(RecordStore::kCapacity) + " records");
    }

    const RecordStore& store = decoder.store();
    const std::string separator = userDecimalSeparator();
    std::ostringstream out;
    switch (options.format) {
        case OutputFormat::Csv:
            writeCsv(out, ChannelTable::names(), store, separator);
            break;
        case OutputFormat::JsonLines:
            writeJsonLines(out, store);
            break;
        case OutputFormat::Report: {
            const std::int64_t number = *options.record;
            if (number < 1 || number > store.recordCount()) {
                return fail("record " + std::to_string(number) + " does not exist: the logs hold " +
                            std::to_string(store.recordCount()) + " records");
            }
            ShownChannels shown{
                ChannelTable::names(),
                recordViewTexts(store.record(static_cast<std::int32_t>(number)), separator),
                ChannelTable::units()};
            writeReport(out, shown);
            break;
        }
    }
    if (OutputError error; !writeOutputFile(options.output, out.view(), error)) {
        return fail(error.describe());
    }
    return status;
}
