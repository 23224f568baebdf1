#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "decode/telemetry_decoder.h"
#include "link/sids_forwarder.h"
#include "link/tnc_receiver.h"
#include "shell/listen_dialog.h"

namespace orvel2 {

class Services;

// Runs the window's decoding and keeps what the window holds for the whole run; a new window
// starts from a fresh one. The window asks it and shows what it reports.
//
// Whatever feeds the decoder (the logs of the Open command, or a TNC while listening) does so
// with this controller as the hooks, so the window hears the same notifications from every
// source, and only one source decodes at a time.
class WindowController final : public QObject, private DecodeHooks {
    Q_OBJECT

  public:
    enum class OpenOutcome {
        Busy,         // a decode was already running: nothing done
        NothingRead,  // no logs to read
        AllRead,      // every log read to its end
        OpenFailed,   // a log did not open; the logs after it were not read
        Stopped,      // the program is ending
    };

    explicit WindowController(Services& services);
    ~WindowController() override;

    const TelemetryDecoder& decoder() const { return decoder_; }
    const RecordStore& store() const { return decoder_.store(); }
    // From the start of the decoding of logs to its end, the moments between two logs included
    // (listening is not decoding: it runs inside the event loop).
    bool decoding() const {
        return openRunning_ || (decoder_.decoding() && !receiver_.listening());
    }
    // How much decoding time passes between two rounds of window events.
    void setEventInterval(qint64 milliseconds) { eventInterval_ = milliseconds; }

    // The log the Open command took last.
    const QString& CurrentFilePath() const { return currentFilePath_; }
    // Put in front of every screenshot file name.
    const QString& ImagePathPrefix() const { return imagePathPrefix_; }
    void setImagePathPrefix(const QString& prefix) { imagePathPrefix_ = prefix; }
    // The charted channel.
    int SelectedChannel() const { return selectedChannel_; }
    void setSelectedChannel(int channel) { selectedChannel_ = channel; }
    // The logs chosen in the last Open that chose any.
    const QStringList& List3() const { return list3_; }

    // Empties the records and the frame health for a new set. Not while decoding.
    void startSet();
    // Takes `chosen` as the new List3 (nullopt: the dialog was cancelled, List3 stays) and
    // decodes its logs in order into the current set, until one does not open or stop().
    OpenOutcome openLogs(const std::optional<QStringList>& chosen);
    // Ends a running decode at the next frame, without `logFinished`: the program is ending.
    void stop() { stopRequested_ = true; }

    // One line on the set: "PATH: R records from F frames", then what went wrong, if anything.
    QString summary() const;

    // Live reception: a fresh set of records from what the TNC sends, recorded in a new log in
    // the request's folder (CurrentFilePath), or without a recording when none can be made.
    void startListening(const ListenRequest& request);
    // Ends the reception and closes the recording.
    void stopListening();
    bool listening() const { return receiver_.listening(); }
    TncReceiver& receiver() { return receiver_; }
    // "Listening to HOST:PORT: connected, 37 records", and what went wrong, if anything.
    QString listeningStatus() const;
    // What the listen dialog starts from: the last request, else the settings.
    const ListenRequest& listenDefaults() const { return listenDefaults_; }
    void setListenDefaults(const ListenRequest& request) { listenDefaults_ = request; }
    // Forwarding of the frames received while listening to a telemetry database, from the
    // settings' texts: when they are good and the queue opens, what the queue holds is sent at
    // once, and every frame received from then on goes after it. Otherwise forwarding stays
    // off and the listening status says why.
    void startForwarding(const SidsSettingTexts& settings, const QString& queuePath);
    const SidsForwarder* forwarder() const { return forwarder_.get(); }
    // "SiDS: sent N, queued M, refused K" and any trouble, "not forwarding: REASON", or empty.
    QString forwardingStatus() const;
    // Whether writing `path` would overwrite one of the logs of List3 (links followed).
    bool isOpenedLog(const QString& path) const;

  signals:
    // A log is about to be read.
    void logStarting(const QString& path);
    // A timestamp frame has given a new timestamp text.
    void timestampChanged(const QString& text);
    // A log has been read to its end; the store holds the records of the set so far.
    void logFinished();
    // While listening: the connection or the recording changed, or bytes have been decoded.
    void listeningChanged();
    void bytesReceived();

  private:
    // DecodeHooks, the same for every source.
    void busy() override;
    bool yield() override;
    void timestampSeen(std::string_view text) override;
    void finished() override;
    void satelliteFrame(std::span<const std::uint8_t> frame,
                        std::string_view timestampText) override;

    Services& services_;
    TelemetryDecoder decoder_;
    TncReceiver receiver_;
    std::unique_ptr<SidsForwarder> forwarder_;
    QString forwardingProblem_;  // why forwarding is off although asked for
    ListenRequest listenDefaults_;
    QString connectionState_;  // "connecting", "connected", ...
    QString recordingProblem_;  // "recording stopped: REASON", or empty
    QString currentFilePath_;
    QString setName_;  // what the summary names: the last log, the recording or the TNC
    QString imagePathPrefix_;
    int selectedChannel_ = 0;
    QStringList list3_;
    QElapsedTimer sinceEvents_;
    qint64 eventInterval_ = 20;
    bool openRunning_ = false;
    bool stopRequested_ = false;
};

}  // namespace orvel2
