/*
 * Ties the telemetry decoder to its two sources, log files decoded in a loop and a live TNC
 * receiver, and to an optional forwarder that passes received frames on to a telemetry database.
 * The controller is the callback object the decoder calls (busy, yield, timestampSeen,
 * satelliteFrame, finished), and it turns receiver and forwarder signals into status text
 * announced through listeningChanged. Reception cannot start while a decode runs, and openLogs
 * refuses while one is running.
 */
#include "shell/window_controller.h"

#include <cstring>

#include "export/output_file.h"
#include "shell/core_text.h"
#include "shell/services.h"

namespace orvel2 {

namespace {

// "1 frame", "2 frames".
QString counted(std::int64_t count, const char* one, const char* many) {
    // counted(1, …) gives "1 frame"; 0 and 2 both take the plural, as "0 frames".
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

}  // namespace

WindowController::WindowController(Services& services)
    : services_(services), decoder_(DecoderOptions{.trackDuplicates = true}), receiver_(decoder_) {
    connect(&receiver_, &TncReceiver::connected, this, [this] {
        connectionState_ = QStringLiteral("connected");
        emit listeningChanged();
    });
    connect(&receiver_, &TncReceiver::failed, this,
            [this](const QString& reason, int retrySeconds, bool wasConnected) {
                // Before a connection: "cannot connect (refused), retrying in 5 s" for reason
                // "refused" and 5 seconds; after one: "connection lost, retrying in 5 s".
                connectionState_ =
                    (wasConnected ? QStringLiteral("connection lost")
                                  : QStringLiteral("cannot connect (%1)").arg(reason)) +
                    QStringLiteral(", retrying in %1 s").arg(retrySeconds);
                emit listeningChanged();
            });
    connect(&receiver_, &TncReceiver::recordingStopped, this, [this](int error) {
        // The error is an errno value, turned into the system's text for it.
        recordingProblem_ =
            QStringLiteral("recording stopped: ") + QString::fromLocal8Bit(std::strerror(error));
        emit listeningChanged();
    });
    connect(&receiver_, &TncReceiver::bytesTaken, this, &WindowController::bytesReceived);
}

WindowController::~WindowController() {
    // Stops the reception before the members are destroyed.
    receiver_.stop();
}

void WindowController::startListening(const ListenRequest& request) {
    if (decoding()) return;
    // Listening again replaces the running reception and begins a new set, so each reception's
    // records start afresh.
    stopListening();
    listenDefaults_ = request;
    decoder_.startSet();
    recordingProblem_.clear();
    currentFilePath_.clear();
    if (!request.recordFolder.isEmpty()) {
        // A nonzero result is an errno value; on success the recording's file becomes the current
        // file.
        const int error = receiver_.recordInFolder(request.recordFolder);
        if (error == 0) {
            currentFilePath_ = receiver_.recordingPath();
        } else {
            recordingProblem_ = QStringLiteral("not recording: ") + request.recordFolder +
                                QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
        }
    } else {
        recordingProblem_ = QStringLiteral("not recording");
    }
    // A reception without a recording goes by its TNC.
    setName_ = currentFilePath_.isEmpty() ? request.endpoint.text() : currentFilePath_;
    connectionState_ = QStringLiteral("connecting");
    // Only received frames are forwarded; opened logs go without the cost.
    decoder_.reportSatelliteFrames(forwarder_ != nullptr);
    // The controller passes itself as the callback object, so the decoder reports through the
    // methods below.
    receiver_.start(request.endpoint, *this);
    emit listeningChanged();
}

void WindowController::stopListening() {
    // Does nothing when not listening, which lets startListening() call it unconditionally.
    if (!receiver_.listening()) return;
    receiver_.stop();
    // Frame reporting is turned off so that logs opened afterwards are not forwarded.
    decoder_.reportSatelliteFrames(false);
    emit listeningChanged();
}

void WindowController::startForwarding(const SidsSettingTexts& settings, const QString& queuePath) {
    // The old forwarder is dropped first, so a failed start leaves forwarding off instead of the
    // old one running.
    forwarder_.reset();
    forwardingProblem_.clear();
    const ParsedSidsSettings parsed = parseSidsSettings(settings, kSidsConfKeys);
    if (!parsed.settings) {
        forwardingProblem_ = QString::fromStdString(parsed.error);
        return;
    }
    auto forwarder = std::make_unique<SidsForwarder>(*parsed.settings);
    // The forwarder is kept only once its queue has opened.
    if (const int error = forwarder->openQueue(queuePath); error != 0) {
        forwardingProblem_ = QStringLiteral("cannot open the queue ") + queuePath +
                             QStringLiteral(": ") + SidsForwarder::queueErrorText(error);
        return;
    }
    forwarder_ = std::move(forwarder);
    // Each change in the forwarder re-emits listeningChanged, so the status text is rebuilt.
    connect(forwarder_.get(), &SidsForwarder::changed, this, &WindowController::listeningChanged);
    forwarder_->start();
}

QString WindowController::forwardingStatus() const {
    // A problem takes precedence; with neither a problem nor a forwarder the text is empty and
    // listeningStatus() adds nothing.
    if (!forwardingProblem_.isEmpty())
        return QStringLiteral("not forwarding: ") + forwardingProblem_;
    if (!forwarder_) return {};
    QString text = QStringLiteral("SiDS: ") + SidsForwarder::summary(forwarder_->counts());
    // While a retry is pending the problem carries its countdown, as in "(timeout, retrying in 30
    // s)".
    if (forwarder_->retrySeconds() > 0) {
        text += QStringLiteral(" (") + forwarder_->problem() +
                QStringLiteral(", retrying in %1 s)").arg(forwarder_->retrySeconds());
    } else if (!forwarder_->problem().isEmpty()) {
        text += QStringLiteral(" (") + forwarder_->problem() + QLatin1Char(')');
    }
    return text;
}

void WindowController::satelliteFrame(std::span<const std::uint8_t> frame,
                                      std::string_view timestampText) {
    // Reported while listening only: opened logs are forwarded with the tool.
    if (forwarder_) forwarder_->take(frame, timestampText);
}

QString WindowController::listeningStatus() const {
    QString text = QStringLiteral("Listening to ") + receiver_.endpoint().text() +
                   QStringLiteral(": ") + connectionState_ + QStringLiteral(", ") +
                   counted(store().recordCount(), "record", "records");
    // For example "Listening to <endpoint>: connected, 12 records; not recording".
    if (!recordingProblem_.isEmpty()) text += QStringLiteral("; ") + recordingProblem_;
    const std::int64_t dropped = decoder_.health().droppedFull;
    if (dropped > 0) {
        text += QStringLiteral("; %1 dropped: the store holds at most %2 records")
                    .arg(dropped)
                    .arg(RecordStore::kCapacity);
    }
    if (const QString forwarding = forwardingStatus(); !forwarding.isEmpty()) {
        text += QStringLiteral("; ") + forwarding;
    }
    return text;
}

void WindowController::startSet() {
    if (decoding()) return;  // the running decode appends to the store it has
    decoder_.startSet();
}

WindowController::OpenOutcome WindowController::openLogs(const std::optional<QStringList>& chosen) {
    if (decoding()) return OpenOutcome::Busy;
    // A cancelled dialog (nullopt) opens the previous list again; an empty list reads nothing and
    // gives NothingRead.
    if (chosen) list3_ = *chosen;

    openRunning_ = true;
    stopRequested_ = false;
    sinceEvents_.start();
    OpenOutcome outcome = list3_.isEmpty() ? OpenOutcome::NothingRead : OpenOutcome::AllRead;
    const QStringList logs = list3_;  // a command run between two frames may not change the loop
    for (const QString& log : logs) {
        currentFilePath_ = log;
        setName_ = log;
        emit logStarting(log);
        // Lets the window show the log's name and lets a Stop request set stopRequested_ before
        // the log is decoded.
        services_.processEvents();
        if (stopRequested_) {
            outcome = OpenOutcome::Stopped;
            break;
        }
        const DecodeResult result = decoder_.decodeLogFile(nativePath(log), *this);
        if (result.status != DecodeResult::Status::Finished) {
            services_.setBusy(false);  // `busy` came before the log failed to open or stopped
            outcome = result.status == DecodeResult::Status::Stopped ? OpenOutcome::Stopped
                                                                     : OpenOutcome::OpenFailed;
            break;
        }
    }
    // Cleared however the loop ends, stop and failure included.
    openRunning_ = false;
    return outcome;
}

QString WindowController::summary() const {
    const FrameHealth& health = decoder_.health();
    const QString head = setName_ + QStringLiteral(": ");
    // No telemetry at all gives the frame count alone, without records or faults.
    if (health.telemetry == 0) {
        return head + QStringLiteral("no telemetry of ") + QLatin1String(kSatelliteCall) +
               QStringLiteral(" in these logs (") + counted(health.frames, "frame", "frames") +
               QLatin1Char(')');
    }
    QString text = head + counted(store().recordCount(), "record", "records") +
                   QStringLiteral(" from ") + counted(health.frames, "frame", "frames");
    QStringList faults;
    if (health.cutOff > 0)
        faults.append(QString::number(health.cutOff) + QStringLiteral(" cut off"));
    if (health.badEscapes > 0)
        faults.append(counted(health.badEscapes, "bad escape", "bad escapes"));
    if (health.duplicates > 0) faults.append(counted(health.duplicates, "duplicate", "duplicates"));
    if (health.droppedFull > 0) {
        faults.append(QStringLiteral("%1 dropped: the store holds at most %2 records")
                          .arg(health.droppedFull)
                          .arg(RecordStore::kCapacity));
    }
    if (!faults.isEmpty()) text += QStringLiteral("; ") + faults.join(QStringLiteral(", "));
    return text;
}

bool WindowController::isOpenedLog(const QString& path) const {
    // Compared with sameFile, so two spellings of one path still match.
    const std::string target = nativePath(path);
    for (const QString& log : list3_) {
        if (sameFile(target, nativePath(log))) return true;
    }
    return false;
}

void WindowController::busy() {
    services_.setBusy(true);
}

bool WindowController::yield() {
    // Live bytes are decoded inside the event loop, never around it.
    if (receiver_.listening()) return true;
    // Events are handled at most once per eventInterval_, which keeps the window responsive
    // without slowing each frame; returning false stops the decode.
    if (sinceEvents_.elapsed() >= eventInterval_) {
        services_.processEvents();
        sinceEvents_.restart();
    }
    return !stopRequested_;
}

void WindowController::timestampSeen(std::string_view text) {
    emit timestampChanged(fromUtf8(text));
}

void WindowController::finished() {
    if (receiver_.listening()) return;  // the end of a reception is no log read to its end
    // Clears the wait cursor that busy() set when this log began.
    services_.setBusy(false);
    emit logFinished();
}

}  // namespace orvel2
