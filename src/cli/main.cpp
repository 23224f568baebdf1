// orvel2-decode: the decoder without a window, for scripts and batch work. Records are written
// as they are decoded, so that archives of any size go through in little memory.

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/forward.h"
#include "cli/listen.h"
#include "decode/byte_source.h"
#include "decode/telemetry_decoder.h"
#include "export/csv_export.h"
#include "export/jsonl_export.h"
#include "export/output_file.h"
#include "export/text_report.h"
#include "link/sids_forwarder.h"
#include "model/channel_table.h"
#include "model/program_identity.h"
#include "model/text_forms.h"

namespace {

using namespace orvel2;

// Writes the message after the tool's name and returns the status (1 unless given), so callers can
// return fail(...) directly.
int fail(const std::string& message, int status = 1) {
    std::cerr << kToolName << ": " << message << '\n';
    return status;
}

// Taken from the system locale for the numbers in CSV, report and live output; CSV fields are
// still separated by ";".
std::string userDecimalSeparator() {
    return QLocale::system().decimalPoint().toStdString();
}

// "-" is read through /dev/stdin, so the path-based open and decode code needs no special case.
std::string logPath(const std::string& log) {
    return log == "-" ? "/dev/stdin" : log;
}

std::string shownName(const std::string& log) {
    return log == "-" ? "standard input" : "'" + log + "'";
}

// The logs, checked before any output is written so that a log that cannot be read leaves no
// output behind. Regular files are opened and closed again (archives may hold more logs than a
// process may keep open); standard input, pipes and devices stay open until their turn.
struct CheckedLogs {
    std::vector<std::unique_ptr<FileSource>> kept;  // by log, or null
    std::string failure;                            // the message of the first that fails
};

// Stops at the first log that fails, leaving kept shorter than logs. Callers must check failure
// before indexing kept by log, as decodeLogs does.
CheckedLogs checkLogs(const std::vector<std::string>& logs) {
    CheckedLogs checked;
    for (const std::string& log : logs) {
        const std::string path = logPath(log);
        struct stat info {};
        // A failing stat, for instance on a missing log, gives its errno, and a directory is
        // refused before open is tried.
        int error = ::stat(path.c_str(), &info) != 0 ? errno : 0;
        if (error == 0 && S_ISDIR(info.st_mode)) error = EISDIR;
        auto file = std::make_unique<FileSource>();
        if (error == 0) error = file->open(path);
        if (error != 0) {
            checked.failure = "cannot open log " + shownName(log) + ": " + std::strerror(error);
            return checked;
        }
        // A regular file is closed again, leaving a null entry that decodeLogs reopens by path.
        // "-" stays open even when standard input is a regular file.
        if (S_ISREG(info.st_mode) && log != "-") file.reset();
        checked.kept.push_back(std::move(file));
    }
    return checked;
}

enum class LogsRead { AllRead, NotAllRead, OpenFailed };

// Decodes the checked logs in their order, telling on standard error of a log that did not
// open (the logs after it are not read) or was not read to its end.
LogsRead decodeLogs(TelemetryDecoder& decoder, DecodeHooks& hooks,
                    const std::vector<std::string>& names, CheckedLogs& logs) {
    LogsRead read = LogsRead::AllRead;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& log = names[i];
        // A kept source is read as it stands. A null one is opened again by its path, which can
        // fail now and gives OpenFailed.
        const DecodeResult result =
            logs.kept[i] ? decoder.decodeStream(*logs.kept[i], hooks,
                                                TelemetryDecoder::kDefaultBlockSize, logPath(log))
                         : decoder.decodeLogFile(logPath(log), hooks);
        // Each kept source is closed once read, so only non-regular logs still waiting stay open.
        logs.kept[i].reset();
        if (result.status == DecodeResult::Status::OpenFailed) {
            fail("cannot open log " + shownName(log) + ": " + std::strerror(result.errorNumber));
            return LogsRead::OpenFailed;
        }
        // A read error still lets the following logs be decoded; only the returned value shows it.
        if (result.readErrorNumber != 0) {
            fail("reading log " + shownName(log) + " failed: " +
                 std::strerror(result.readErrorNumber) + "; the rest of it was not read");
            read = LogsRead::NotAllRead;
        }
    }
    return read;
}

// The temporary output file, for the signal handler: an interrupted run leaves nothing behind.
char interruptedTemporary[PATH_MAX] = {};

// Runs as a signal handler and touches only the fixed buffer, unlink, signal and raise. Restoring
// the default action and raising again ends the process as the signal normally would.
extern "C" void removeTemporaryAndStop(int signalNumber) {
    if (interruptedTemporary[0] != '\0') ::unlink(interruptedTemporary);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void removeTemporaryOnInterrupt(const std::string& temporary) {
    // An empty path, or one that does not fit in the buffer with its terminating zero, installs no
    // handlers.
    if (temporary.empty() || temporary.size() >= sizeof interruptedTemporary) return;
    std::memcpy(interruptedTemporary, temporary.c_str(), temporary.size() + 1);
    // Also on SIGHUP and SIGPIPE, so a closed terminal or reader still removes the temporary.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(signalNumber, removeTemporaryAndStop);
}

// Writes each record as the decoder makes it.
class RecordWriter final : public DecodeHooks {
  public:
    RecordWriter(const CliOptions& options, OutputFile& out, std::string separator)
        : options_(options), out_(out), separator_(std::move(separator)) {}

    // Report keeps only the record numbered --record, counted from 1, and writes nothing per
    // record. Stats writes nothing either; its single line follows the decoding.
    void recordAdded(const TelemetryRecord& record, std::int64_t number) override {
        line_.clear();
        switch (options_.format) {
            case OutputFormat::Csv:
                appendCsvLine(line_, record, separator_, options_.times ? number : 0);
                break;
            case OutputFormat::JsonLines:
                appendJsonLine(line_, record, number);
                break;
            case OutputFormat::Report:
                if (number == *options_.record) reported_ = record;
                return;
            case OutputFormat::Stats:
                return;
        }
        out_.write(line_);
    }

    const std::optional<TelemetryRecord>& reported() const { return reported_; }

  private:
    const CliOptions& options_;
    OutputFile& out_;
    std::string separator_;
    std::string line_;
    std::optional<TelemetryRecord> reported_;
};

// Puts the satellite's frames into the forwarding queue.
class FrameQueuer final : public DecodeHooks {
  public:
    explicit FrameQueuer(SidsForwarder& forwarder) : forwarder_(forwarder) {}
    void satelliteFrame(std::span<const std::uint8_t> frame,
                        std::string_view timestampText) override {
        forwarder_.take(frame, timestampText);
    }

  private:
    SidsForwarder& forwarder_;
};

// Queues the frames of the logs to forward, then sends the queue.
int submit(const CliOptions& options, int argc, char** argv) {
    // The settings are checked before the logs, so a bad setting exits with 2 even when a log is
    // missing.
    const ParsedSidsSettings sids = parseSidsSettings(options.sids, kSidsOptions);
    if (!sids.settings) return fail(sids.error, 2);
    CheckedLogs logs = checkLogs(options.logs);
    if (!logs.failure.empty()) return fail(logs.failure);

    // Made only after these checks, since startForwarding and sendQueue need it.
    QCoreApplication application(argc, argv);
    const std::unique_ptr<SidsForwarder> forwarder = startForwarding(*sids.settings, options.queue);
    if (!forwarder) return 1;
    int status = 0;
    TelemetryDecoder decoder(DecoderOptions{.streamRecords = true, .reportSatelliteFrames = true});
    FrameQueuer queuer(*forwarder);
    // Every frame of the logs is queued before any sending starts.
    if (decodeLogs(decoder, queuer, options.logs, logs) != LogsRead::AllRead) status = 1;
    if (forwarder->counts().notQueued != 0) status = 1;
    // The worse of the two statuses: a 1 from an unread log or a lost frame stays even when the
    // queue is emptied.
    return std::max(sendQueue(*forwarder, options), status);
}

// Builds one JSON object by hand from the health entries, then the record count: entries a=2 and
// b=3 with 5 records give {"a":2,"b":3,"records":5}.
std::string statsLine(const FrameHealth& health, std::int64_t records) {
    std::string line = "{";
    for (const auto& entry : health.entries()) {
        line += '"';
        line += entry.key;
        line += "\":";
        line += std::to_string(entry.value);
        line += ',';
    }
    return line + "\"records\":" + std::to_string(records) + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is left out here; argc and argv are passed whole to QCoreApplication later.
    const ParsedOptions parsed = parseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    const CliOptions& options = parsed.options;
    if (!parsed.error.empty()) {
        return fail(parsed.error + "\nTry '" + kToolName + " --help' for more information.", 2);
    }
    if (options.help) {
        std::cout << kUsageText;
        // A flush that fails while writing help or the version gives status 1.
        return std::cout.flush() ? 0 : 1;
    }
    if (options.version) {
        std::cout << kToolName << ' ' << kProgramVersion << '\n';
        return std::cout.flush() ? 0 : 1;
    }
    // Live and submit runs make their own checks and output; the rest of main decodes logs.
    if (options.live()) return listenToTnc(options, userDecimalSeparator(), argc, argv);
    if (options.submit) return submit(options, argc, argv);

    // Each log is compared with the output before anything is opened, so an output that is one of
    // the logs stops the run with status 2 and leaves the log untouched.
    const std::string output = options.output.empty() ? "/dev/stdout" : options.output;
    for (const std::string& log : options.logs) {
        if (sameFile(output, logPath(log))) {
            const std::string shownOutput =
                options.output.empty() ? "standard output" : "'" + options.output + "'";
            return fail("the output " + shownOutput + " is the log " + shownName(log) +
                            ": it is not overwritten",
                        2);
        }
    }
    // The logs are checked before the output is opened, so a log that cannot be opened leaves no
    // output file behind.
    CheckedLogs logs = checkLogs(options.logs);
    if (!logs.failure.empty()) return fail(logs.failure);

    OutputFile out;
    if (OutputError error; !out.open(options.output, error)) return fail(error.describe());
    // Registered right after the temporary exists, so an interrupt from then on removes it.
    removeTemporaryOnInterrupt(out.temporaryPath());
    const std::string separator = userDecimalSeparator();
    if (options.format == OutputFormat::Csv) {
        std::string header;
        appendCsvHeader(header, ChannelTable::names(), options.times);
        out.write(header);
    }

    DecoderOptions decoding;
    decoding.streamRecords = true;
    decoding.dropDuplicates = options.dropDuplicates;
    // Duplicates are tracked only for the stats line.
    decoding.trackDuplicates = options.format == OutputFormat::Stats;
    TelemetryDecoder decoder(decoding);
    RecordWriter writer(options, out, separator);
    const LogsRead read = decodeLogs(decoder, writer, options.logs, logs);
    // A log that cannot be reopened ends the run before commit.
    if (read == LogsRead::OpenFailed) return 1;
    // Records of a log not read to its end are still committed, with status 1.
    const int status = read == LogsRead::AllRead ? 0 : 1;

    if (options.format == OutputFormat::Report) {
        const std::int64_t number = *options.record;
        // recordsMade counts every record decoded, so the message shows the valid range: asking
        // for record 9 when 5 were made says the logs hold 5 records.
        if (!writer.reported()) {
            return fail("record " + std::to_string(number) + " does not exist: the logs hold " +
                        std::to_string(decoder.recordsMade()) + " records");
        }
        ShownChannels shown{ChannelTable::names(), recordViewTexts(*writer.reported(), separator),
                            ChannelTable::units()};
        std::ostringstream report;
        writeReport(report, shown);
        out.write(report.view());
    } else if (options.format == OutputFormat::Stats) {
        out.write(statsLine(decoder.health(), decoder.recordsMade()));
    }
    // The output is committed before the status of earlier read failures is returned.
    if (OutputError error; !out.commit(error)) return fail(error.describe());
    return status;
}
