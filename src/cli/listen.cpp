/*
 * Runs live reception. A TncReceiver feeds what the TNC sends to a TelemetryDecoder, whose
 * LiveWriter hooks write each record at once through LiveOutput and hand the satellite's frames to
 * an optional SidsForwarder. listenToTnc checks the endpoint, the output against the recording,
 * and the forwarding settings before it makes the QCoreApplication. It then opens the output
 * before the recording, writes the CSV header and runs the event loop until a stop signal, the
 * duration's timer or a write failure ends it. The exit status adds the failures of queueing,
 * recording and output found afterwards.
 */
#include "cli/listen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/forward.h"
#include "cli/stop_signals.h"
#include "decode/telemetry_decoder.h"
#include "export/csv_export.h"
#include "export/jsonl_export.h"
#include "export/output_file.h"
#include "link/sids_forwarder.h"
#include "link/tnc_receiver.h"
#include "model/channel_table.h"

namespace orvel2 {

namespace {

void say(const std::string& message) {
    std::cerr << kToolName << ": " << message << std::endl;
}

// Records go straight to the file, one write each, so that a reader following it sees each
// record as soon as it is decoded.
class LiveOutput {
  public:
    // Standard output is never closed, and fd_ is -1 when open was not called.
    ~LiveOutput() {
        if (fd_ > STDOUT_FILENO) ::close(fd_);
    }
    int open(const std::string& path) {
        if (path.empty()) {
            fd_ = STDOUT_FILENO;
            return 0;
        }
        struct stat info {};
        // Noted before the open creates the file: a missing file means this run made it, so only
        // then may discard remove it.
        created_ = ::stat(path.c_str(), &info) != 0;
        path_ = path;
        // 0666 is narrowed by the umask, and O_TRUNC empties an existing file at once, before
        // anything is received.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ < 0 ? errno : 0;
    }
    // The run ends before it began: a file made for it goes again.
    void discard() {
        if (created_) ::unlink(path_.c_str());
    }
    // Returns 0 or the errno; after a failure nothing more is written. A reader that takes
    // nothing holds it up only until the user stops the tool.
    int write(std::string_view data) {
        while (error_ == 0 && !data.empty()) {
            const ssize_t count = ::write(fd_, data.data(), data.size());
            // A write interrupted by a signal is retried unless stopSignalled() reports a stop, so
            // a stop signal is not held up by a reader that blocks the write.
            if (count < 0 && errno == EINTR && !stopSignalled()) continue;
            if (count <= 0) {
                // A write that takes no bytes is counted as a full disk, so the loop cannot spin.
                // The error is then kept and returned by every later call.
                error_ = count < 0 ? errno : ENOSPC;
                break;
            }
            data.remove_prefix(static_cast<std::size_t>(count));
        }
        return error_;
    }
    int error() const { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    bool created_ = false;
};

// Decoder hooks of a live run. Each record is formatted into one reused buffer and written in one
// LiveOutput::write call, and frames go to the forwarder only when there is one.
class LiveWriter final : public DecodeHooks {
  public:
    LiveWriter(const CliOptions& options, LiveOutput& out, std::string separator,
               SidsForwarder* forwarder)
        : options_(options), out_(out), separator_(std::move(separator)), forwarder_(forwarder) {}

    void satelliteFrame(std::span<const std::uint8_t> frame,
                        std::string_view timestampText) override {
        if (forwarder_ != nullptr) forwarder_->take(frame, timestampText);
    }

    void recordAdded(const TelemetryRecord& record, std::int64_t number) override {
        line_.clear();
        if (options_.format == OutputFormat::JsonLines) {
            appendJsonLine(line_, record, number);
        } else {
            // The record number is passed only with --times, matching the header listenToTnc
            // writes with options.times.
            appendCsvLine(line_, record, separator_, options_.times ? number : 0);
        }
        // The first failed write ends the event loop with status 1. Later records still call
        // write, which returns the kept error without writing.
        if (out_.write(line_) != 0 && !failed_) {
            failed_ = true;
            QCoreApplication::exit(1);
        }
    }

  private:
    const CliOptions& options_;
    LiveOutput& out_;
    std::string separator_;
    std::string line_;
    SidsForwarder* forwarder_;
    bool failed_ = false;
};

}  // namespace

int listenToTnc(const CliOptions& options, const std::string& decimalSeparator, int argc,
                char** argv) {
    const bool tcp = !options.kissTcp.empty();
    const auto endpoint = tcp ? TncEndpoint::parseTcp(QString::fromStdString(options.kissTcp))
                              : TncEndpoint::parseSerial(QString::fromStdString(options.kissSerial));
    if (!endpoint) {
        say(tcp ? "'" + options.kissTcp + "' is not HOST:PORT"
                : "'" + options.kissSerial + "' is not DEVICE or DEVICE:SPEED");
        std::cerr << "Try '" << kToolName << " --help' for more information.\n";
        return 2;
    }
    // Either file would overwrite the other. The comparison of weakly_canonical paths also covers
    // two spellings of a file that does not exist yet.
    if (!options.recording.empty() && !options.output.empty() &&
        (sameFile(options.recording, options.output) ||
         std::filesystem::weakly_canonical(options.recording) ==
             std::filesystem::weakly_canonical(options.output))) {
        say("the output '" + options.output + "' is the recording: it is not overwritten");
        return 2;
    }

    // Left without settings unless forwarding is asked for; that is what later decides whether a
    // forwarder is made.
    ParsedSidsSettings sids;
    if (options.forwarding()) {
        sids = parseSidsSettings(options.sids, kSidsOptions);
        if (!sids.settings) {
            say(sids.error);
            return 2;
        }
    }

    // Made only after every check that returns 2.
    QCoreApplication application(argc, argv);
    // Closed pipes are write errors, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<SidsForwarder> forwarder;
    if (sids.settings) {
        forwarder = startForwarding(*sids.settings, options.queue);
        // A queue that does not open ends the run before the output or the recording is touched.
        if (!forwarder) return 1;
    }
    TelemetryDecoder decoder(DecoderOptions{.dropDuplicates = options.dropDuplicates,
                                            .streamRecords = true,
                                            .reportSatelliteFrames = forwarder != nullptr});
    LiveOutput out;
    LiveWriter writer(options, out, decimalSeparator, forwarder.get());
    TncReceiver receiver(decoder);
    const std::string shownOutput = options.output.empty() ? "standard output" : options.output;
    // The output first: a run that cannot write it leaves an earlier recording as it was.
    if (const int error = out.open(options.output); error != 0) {
        say(OutputError{shownOutput, error}.describe());
        return 1;
    }
    if (!options.recording.empty()) {
        if (const int error = receiver.recordTo(QString::fromStdString(options.recording));
            error != 0) {
            say("cannot create recording '" + options.recording + "': " + std::strerror(error));
            // The output was opened first, so it is discarded here: it is removed only if this run
            // created it.
            out.discard();
            return 1;
        }
    }
    // Only CSV has a header line; JSON lines start with the first record.
    if (options.format == OutputFormat::Csv) {
        std::string header;
        appendCsvHeader(header, ChannelTable::names(), options.times);
        if (const int error = out.write(header); error != 0) {
            say(OutputError{shownOutput, error}.describe());
            return 1;
        }
    }

    // Stop signals end the event loop rather than the process, so the stopping and checks after
    // exec still run.
    if (const int error = watchStopSignals(&application); error != 0) {
        say(std::string("cannot watch for signals: ") + std::strerror(error));
        return 1;
    }

    const std::string where = endpoint->text().toStdString();
    QObject::connect(&receiver, &TncReceiver::connected, &application, [&] {
        say((tcp ? "connected to " : "opened ") + where);
    });
    QObject::connect(&receiver, &TncReceiver::failed, &application,
                     [&](const QString& reason, int retrySeconds, bool wasConnected) {
                         const std::string head = wasConnected ? "connection to " + where + " lost"
                                                  : tcp        ? "cannot connect to " + where
                                                               : "cannot open " + where;
                         say(head + ": " + reason.toStdString() + "; retrying in " +
                             std::to_string(retrySeconds) + " s");
                     });
    QObject::connect(&receiver, &TncReceiver::recordingStopped, &application,
                     [](int error) { say(std::string("recording stopped: ") + std::strerror(error)); });
    // A duration of 0 means listening until interrupted. The timer's exit(0) gives a normal
    // status.
    if (options.duration > 0) {
        QTimer::singleShot(static_cast<int>(options.duration * 1000.0),
                           &application, [] { QCoreApplication::exit(0); });
    }

    receiver.start(*endpoint, writer);
    if (forwarder) forwarder->start();
    int status = QCoreApplication::exec();
    // Stopped before the counts and errors below are read, so they reflect the whole run.
    receiver.stop();
    if (forwarder) {
        forwarder->stop();
        sayForwardingSummary(*forwarder);
        // Frames that could not be queued were lost, which fails the run even though listening
        // went on.
        if (forwarder->counts().notQueued != 0) status = 1;
    }
    if (receiver.recordingError() != 0) status = 1;
    // A failed write is told here, after the forwarding summary, whether or not it ended the loop.
    if (out.error() != 0) {
        say(OutputError{shownOutput, out.error()}.describe());
        status = 1;
    }
    return status;
}

}  // namespace orvel2
