/*
 * Joins a TncLink to a LiveReception. Each block of bytes from the link goes to the reception with
 * the clock's time, and each connect or failure resets the reception before being passed on as
 * this object's own signal. A recording file made by recordTo or recordInFolder is handed to the
 * reception at start() and is closed and dropped at stop(). recordingError_ keeps the first
 * recording failure, so recordingStopped is emitted at most once between starts.
 */
#include "link/tnc_receiver.h"

#include <QDateTime>

#include "decode/telemetry_decoder.h"

namespace orvel2 {

TncReceiver::TncReceiver(TelemetryDecoder& decoder, QObject* parent)
    : QObject(parent),
      reception_(decoder),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    connect(&link_, &TncLink::connected, this, [this] {
        reception_.connectionBroken();  // a new connection starts at its first FEND
        emit connected();
    });
    connect(&link_, &TncLink::failed, this,
            [this](const QString& reason, int retrySeconds, bool wasConnected) {
                // The reception is reset before the failure is passed on, just as it is on a new
                // connection.
                reception_.connectionBroken();
                emit failed(reason, retrySeconds, wasConnected);
            });
    connect(&link_, &TncLink::bytesArrived, this, &TncReceiver::take);
}

TncReceiver::~TncReceiver() {
    stop();
}

int TncReceiver::recordTo(const QString& path) {
    auto file = std::make_unique<RecordingFile>();
    const int error = file->create(path.toStdString());
    // A failed create leaves no recording at all, even if a file had been set up before this call.
    recordingFile_ = error == 0 ? std::move(file) : nullptr;
    return error;
}

int TncReceiver::recordInFolder(const QString& folder) {
    auto file = std::make_unique<RecordingFile>();
    // The clock names the file, so setClock must come before this call to change the name.
    const int error = file->createIn(folder.toStdString(), clock_());
    recordingFile_ = error == 0 ? std::move(file) : nullptr;
    return error;
}

QString TncReceiver::recordingPath() const {
    return recordingFile_ ? QString::fromStdString(recordingFile_->path()) : QString();
}

void TncReceiver::start(const TncEndpoint& endpoint, DecodeHooks& hooks) {
    recordingError_ = 0;
    const std::string name =
        recordingFile_ ? recordingFile_->path() : endpoint.text().toStdString();
    // The reception gets a plain pointer while recordingFile_ keeps ownership; stop() stops the
    // reception before closing and releasing the file.
    reception_.start(name, hooks, recordingFile_.get());
    link_.open(endpoint);
}

void TncReceiver::stop() {
    // Read before reception_.stop(), so that a failed close is reported only for a run that was
    // still recording.
    const bool wasRunning = reception_.running();
    const bool wasRecording = reception_.recording();
    link_.close();
    reception_.stop();
    if (recordingFile_) {
        const int error = recordingFile_->close();
        recordingFile_.reset();
        // recordingFailed ignores this error if a write or sync failure has already been reported
        // during this run.
        if (wasRunning && wasRecording && error != 0) recordingFailed(error);
    }
}

void TncReceiver::recordingFailed(int error) {
    if (recordingError_ != 0) return;
    recordingError_ = error;
    emit recordingStopped(error);
}

void TncReceiver::take(const QByteArray& bytes) {
    // Captured before receive, so that only a recording which ends within this block raises
    // recordingStopped.
    const bool wasRecording = reception_.recording();
    reception_.receive(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()), clock_());
    if (wasRecording && !reception_.recording() && reception_.recordingError() != 0) {
        recordingFailed(reception_.recordingError());
    }
    emit bytesTaken();
}

}  // namespace orvel2
