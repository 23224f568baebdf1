/*
 * Takes received frames, keeps them in a SidsQueue file and posts them one at a time to the
 * configured SiDS server. A frame passes through take, the queue's add, a background fdatasync
 * (startSync, synced), sendNext and the network post, ending in answered or timedOut. A 2xx or 4xx
 * answer removes the frame through leaveQueue, while anything else arms the retry timer and keeps
 * the frame at the front. The flags carry the shared state: sending_ gates sending, inFlight_
 * allows one request, and syncing_ and unsynced_ hold posts until the frames are on disk.
 */
#include "link/sids_forwarder.h"

#include <unistd.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/program_identity.h"

namespace orvel2 {

SidsForwarder::SidsForwarder(const SidsSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // Coarse timers may fire 5% early: a retry or a timeout would come before its time.
    for (QTimer* timer : {&retryTimer_, &answerTimer_, &syncTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    // Each timer drives one step: the sync timer starts a disk sync, the retry timer resumes
    // sending after a back-off, and the answer timer gives up on a request.
    connect(&syncTimer_, &QTimer::timeout, this, &SidsForwarder::startSync);
    connect(&retryTimer_, &QTimer::timeout, this, &SidsForwarder::sendNext);
    connect(&answerTimer_, &QTimer::timeout, this, &SidsForwarder::timedOut);
    // A redirected POST may come back as a GET without its frame: the answer decides.
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

SidsForwarder::~SidsForwarder() {
    stop();
    // Its answer, posted to this object, goes with it.
    if (syncThread_.joinable()) syncThread_.join();
}

QString SidsForwarder::defaultQueuePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/orvel2/sids-queue.txt");
}

int SidsForwarder::openQueue(const QString& path) {
    const int error = queue_.open(path.toStdString());
    if (error == 0) {
        queuePath_ = path;
        // The damaged count is taken once here; later adds and removals leave it as it is.
        counts_.damaged = queue_.damagedEntries();
    }
    return error;
}

QString SidsForwarder::queueErrorText(int error) {
    // EWOULDBLOCK comes from the queue's non-blocking lock, and EINVAL from a file that is not a
    // queue.
    if (error == EWOULDBLOCK) return QStringLiteral("another program is using it");
    if (error == EINVAL) return QStringLiteral("it is not a queue of this program");
    return QString::fromLocal8Bit(std::strerror(error));
}

QString SidsForwarder::queuePath() const {
    return queuePath_;
}

SidsForwarder::Taken SidsForwarder::take(std::span<const std::uint8_t> frame,
                                         std::string_view timestampText) {
    const std::optional<std::string> time = sidsTime(timestampText);
    Taken taken;
    if (!time) {
        ++counts_.withoutTime;
        taken = Taken::WithoutTime;
    } else if (frame.empty()) {
        ++counts_.tooLong;
        taken = Taken::TooLong;
    } else {
        switch (queue_.add(*time, frame.data(), frame.size())) {
            case SidsQueue::Added::Queued:
                taken = Taken::Queued;
                unsynced_ = true;
                // Frames that wait for a retry are on the disk within a second too.
                if (!syncing_ && !syncTimer_.isActive()) syncTimer_.start(kSyncDelayMs);
                break;
            case SidsQueue::Added::Duplicate:
                // A duplicate returns early, with no counter, no changed() signal and no send
                // attempt.
                return Taken::Duplicate;
            case SidsQueue::Added::Failed:
            default:
                ++counts_.notQueued;
                problem_ = QStringLiteral("cannot queue a frame: ") +
                           QString::fromLocal8Bit(std::strerror(queue_.lastError()));
                emit notQueued(problem_);
                taken = Taken::Failed;
                break;
        }
    }
    if (taken == Taken::Queued) sendNext();
    emit changed();
    return taken;
}

void SidsForwarder::start() {
    if (sending_) return;
    sending_ = true;
    sendNext();
}

void SidsForwarder::stop() {
    sending_ = false;
    retryTimer_.stop();
    answerTimer_.stop();
    // The reply is disconnected before abort(), so its finished signal never reaches answered().
    // The frame stays at the queue's front for the next start().
    if (inFlight_ != nullptr) {
        QNetworkReply* reply = inFlight_;
        inFlight_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

SidsForwarder::Counts SidsForwarder::counts() const {
    Counts counts = counts_;
    counts.waiting = static_cast<std::int64_t>(queue_.waiting());
    return counts;
}

QString SidsForwarder::summary(const Counts& counts) {
    QString text = QStringLiteral("sent %1, queued %2, refused %3")
                       .arg(counts.sent)
                       .arg(counts.waiting)
                       .arg(counts.refused);
    if (counts.withoutTime != 0)
        text += QStringLiteral(", without time %1").arg(counts.withoutTime);
    if (counts.tooLong != 0) text += QStringLiteral(", too long %1").arg(counts.tooLong);
    if (counts.notQueued != 0) text += QStringLiteral(", not queued %1").arg(counts.notQueued);
    if (counts.damaged != 0)
        text += QStringLiteral(", damaged queue entries %1").arg(counts.damaged);
    return text;
}

bool SidsForwarder::drained() const {
    return inFlight_ == nullptr && queue_.waiting() == 0;
}

void SidsForwarder::startSync() {
    if (syncing_ || !unsynced_ || !queue_.isOpen()) return;
    syncTimer_.stop();
    // unsynced_ is cleared before the thread starts, so a frame added during the sync sets it
    // again and gets a later sync.
    unsynced_ = false;
    syncing_ = true;
    if (syncThread_.joinable()) syncThread_.join();
    const int fd = queue_.fileDescriptor();
    // Only the descriptor is captured, so the thread never touches queue_. The result comes back
    // as a queued call, so synced() runs on this object's thread.
    syncThread_ = std::thread([this, fd] {
        const int error = ::fdatasync(fd) == 0 ? 0 : errno;
        QMetaObject::invokeMethod(
            this, [this, error] { synced(error); }, Qt::QueuedConnection);
    });
}

void SidsForwarder::synced(int error) {
    syncThread_.join();
    syncing_ = false;
    // After a failure, syncFailed_ lets sendNext post without waiting for the disk, while
    // unsynced_ and the timer retry the sync; a success clears the flag.
    syncFailed_ = error != 0;
    if (syncFailed_) {
        problem_ = QStringLiteral("cannot sync the queue: ") +
                   QString::fromLocal8Bit(std::strerror(error));
        unsynced_ = true;
        syncTimer_.start(kSyncDelayMs);
        emit changed();
    }
    sendNext();
}

void SidsForwarder::sendNext() {
    // Only one request runs at a time, and none during a retry back-off or a running sync. The
    // front entry stays queued until its answer comes.
    if (!sending_ || inFlight_ != nullptr || retryTimer_.isActive() || syncing_) return;
    const QueuedFrame* frame = queue_.front();
    if (frame == nullptr) return;
    // Frames are on the disk before the server hears of them. Removals need not be: one lost
    // sends a frame twice, never loses one.
    if (unsynced_ && !syncFailed_) {
        startSync();
        return;
    }
    const std::string body = sidsFormBody(settings_, kProgramVersion, frame->isoTime,
                                          frame->frame.data(), frame->frame.size());
    QNetworkRequest request(QUrl(QString::fromStdString(settings_.url)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("orvel2/") +
                          QString::fromUtf8(kProgramVersion.data(), kProgramVersion.size()));
    inFlight_ =
        network_.post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    connect(inFlight_, &QNetworkReply::finished, this, &SidsForwarder::answered);
    answerTimer_.start(kAnswerTimeoutMs);
}

void SidsForwarder::answered() {
    QNetworkReply* reply = inFlight_;
    // A finished signal from a reply that is no longer inFlight_ is ignored.
    if (reply == nullptr || sender() != reply) return;
    inFlight_ = nullptr;
    answerTimer_.stop();
    reply->deleteLater();

    // Status 0 means there was no HTTP answer, so reason falls back to the reply's error text and
    // the frame is retried.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason =
        status != 0
            ? QStringLiteral("HTTP %1 %2")
                  .arg(status)
                  .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
            : reply->errorString();
    // A 3xx (redirects are not followed), a 5xx or no answer at all keeps the frame for a retry.
    if (status >= 200 && status < 300) {
        ++counts_.sent;
    } else if (status >= 400 && status < 500) {
        ++counts_.refused;
        emit refused(QString::fromStdString(queue_.front()->isoTime), reason.trimmed());
    } else {
        retryLater(reason.trimmed());
        return;
    }
    problem_.clear();
    // Any final answer resets the back-off to its first delay.
    delaySeconds_ = kFirstRetrySeconds;
    leaveQueue();
    emit changed();
    if (queue_.waiting() == 0) {
        emit queueEmpty();
    } else {
        sendNext();
    }
}

void SidsForwarder::timedOut() {
    if (inFlight_ == nullptr) return;
    QNetworkReply* reply = inFlight_;
    inFlight_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    retryLater(QStringLiteral("no answer within %1 s").arg(kAnswerTimeoutMs / 1000));
}

void SidsForwarder::retryLater(const QString& reason) {
    problem_ = reason;
    const int delay = delaySeconds_;
    retryTimer_.start(delay * 1000);
    // The signal reports the delay in use now. Each later failure doubles the wait, up to
    // kLongestRetrySeconds.
    delaySeconds_ = std::min(delaySeconds_ * 2, kLongestRetrySeconds);
    emit failed(reason, delay);
    emit changed();
}

void SidsForwarder::leaveQueue() {
    // A failed file update is only recorded in problem_, and sending moves on to the next entry.
    if (const int error = queue_.removeFront(); error != 0) {
        problem_ = QStringLiteral("cannot update the queue: ") +
                   QString::fromLocal8Bit(std::strerror(error));
    }
}

}  // namespace orvel2
