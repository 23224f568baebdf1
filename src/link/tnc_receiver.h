#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "decode/live_reception.h"
#include "export/recording_file.h"
#include "link/tnc_endpoint.h"
#include "link/tnc_link.h"

namespace orvel2 {

class DecodeHooks;
class TelemetryDecoder;

// Live reception from a TNC into a decoder: the link's bytes go through one LiveReception (one
// log of the decoder from start() to stop()) and, when asked, into a recording.
class TncReceiver : public QObject {
    Q_OBJECT

  public:
    explicit TncReceiver(TelemetryDecoder& decoder, QObject* parent = nullptr);
    ~TncReceiver() override;

    // The recording, made before start(): `path` created or replaced, or a new file named by
    // the start time in `folder`. Return 0 or the errno; without one, nothing is recorded.
    int recordTo(const QString& path);
    int recordInFolder(const QString& folder);
    QString recordingPath() const;
    bool recording() const { return reception_.recording(); }

    // Starts listening; the decoder's log is named after the recording, else the endpoint.
    void start(const TncEndpoint& endpoint, DecodeHooks& hooks);
    // Stops listening, ends the decoder's log and closes the recording (the next start records
    // only when asked again). A last sync or close that fails gives recordingStopped.
    void stop();
    // Errno of the recording's first failure (a write, a sync or the close), or 0.
    int recordingError() const { return recordingError_; }
    bool listening() const { return reception_.running(); }
    const TncEndpoint& endpoint() const { return link_.endpoint(); }

    // Milliseconds since 1970 (UTC) for arrival times and the recording's name.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

  signals:
    void connected();
    void failed(const QString& reason, int retrySeconds, bool wasConnected);
    // A recording write failed: nothing more is recorded, reception goes on.
    void recordingStopped(int errorNumber);
    // A block of bytes has gone through the decoder.
    void bytesTaken();

  private:
    void take(const QByteArray& bytes);
    void recordingFailed(int error);

    LiveReception reception_;
    std::unique_ptr<RecordingFile> recordingFile_;
    TncLink link_;
    std::function<qint64()> clock_;
    int recordingError_ = 0;
};

}  // namespace orvel2
