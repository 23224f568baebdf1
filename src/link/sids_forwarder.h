#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <span>
#include <string_view>
#include <thread>

#include "export/sids_form.h"
#include "export/sids_queue.h"

class QNetworkReply;

namespace orvel2 {

// Sends the satellite's frames to a telemetry database, one POST per frame in the SiDS form,
// through a queue on disk: a frame is queued and synced (on a thread of its own, within a second
// and before its request, so that the event loop never waits for the disk) and leaves the queue
// only when the server has answered 2xx (sent) or 4xx (refused, it would never take it). Other
// answers, network errors and a server that does not answer within 10 s keep the frame; it is
// tried again after 1 s, then 2, 4, ... up to 5 minutes. One request at a time, in queue order.
class SidsForwarder : public QObject {
    Q_OBJECT

  public:
    static constexpr int kAnswerTimeoutMs = 10000;
    static constexpr int kFirstRetrySeconds = 1;
    static constexpr int kLongestRetrySeconds = 300;
    static constexpr int kSyncDelayMs = 1000;

    explicit SidsForwarder(const SidsSettings& settings, QObject* parent = nullptr);
    ~SidsForwarder() override;

    // The queue in the user's data folder.
    static QString defaultQueuePath();
    // Opens the queue; what it holds goes before any frame taken after. Returns 0 or the errno
    // (EWOULDBLOCK: another program holds it; EINVAL: it is no queue).
    int openQueue(const QString& path);
    // Why the queue did not open, for a message.
    static QString queueErrorText(int error);
    QString queuePath() const;

    enum class Taken { Queued, Duplicate, WithoutTime, TooLong, Failed };
    // A frame of the satellite (after the command byte; empty when too long to keep) with the
    // timestamp text in force for it. Queued frames are sent once sending has started.
    Taken take(std::span<const std::uint8_t> frame, std::string_view timestampText);

    // Starts sending what the queue holds and what comes after.
    void start();
    // Stops sending: a request in flight is abandoned, its frame kept in the queue.
    void stop();

    struct Counts {
        std::int64_t sent = 0;
        std::int64_t waiting = 0;  // in the queue
        std::int64_t refused = 0;
        std::int64_t withoutTime = 0;
        std::int64_t tooLong = 0;
        std::int64_t damaged = 0;  // queue entries found damaged on opening
        std::int64_t notQueued = 0;  // frames the queue could not take (a full disk)
    };
    Counts counts() const;
    // "sent N, queued M, refused K", then ", without time J", ", too long L", ", not queued F"
    // and ", damaged queue entries D" when not zero.
    static QString summary(const Counts& counts);
    // Why the last request failed while the frame waits for a retry, or empty.
    QString problem() const { return problem_; }
    int retrySeconds() const { return retryTimer_.isActive() ? retryTimer_.interval() / 1000 : 0; }
    // Nothing in flight and nothing waiting.
    bool drained() const;

  signals:
    // The counts, the problem or the retry changed.
    void changed();
    // A request failed; the frame is tried again in `retrySeconds`.
    void failed(const QString& reason, int retrySeconds);
    // The server refused the frame received at `isoTime`.
    void refused(const QString& isoTime, const QString& reason);
    // The queue has become empty.
    void queueEmpty();
    // A frame could not be queued, and is lost.
    void notQueued(const QString& reason);

  private:
    void sendNext();
    void answered();
    void timedOut();
    void retryLater(const QString& reason);
    void leaveQueue();
    void startSync();
    void synced(int error);

    SidsSettings settings_;
    QNetworkAccessManager network_;
    SidsQueue queue_;
    QString queuePath_;
    QTimer retryTimer_;
    QTimer answerTimer_;
    QTimer syncTimer_;
    std::thread syncThread_;
    bool syncing_ = false;
    bool syncFailed_ = false;  // the last sync failed: requests go on, the sync is tried again
    QNetworkReply* inFlight_ = nullptr;
    bool sending_ = false;
    bool unsynced_ = false;  // frames queued since the last sync
    int delaySeconds_ = kFirstRetrySeconds;  // before the next retry
    QString problem_;
    Counts counts_;
};

}  // namespace orvel2
