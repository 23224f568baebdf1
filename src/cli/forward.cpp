/*
 * Connects a SidsForwarder to standard error and runs it until its queue is sent. startForwarding
 * builds the forwarder, opens its queue and attaches messages for failed sends, refused frames and
 * frames that could not be queued. sendQueue then runs the Qt event loop until the queue is empty,
 * the wait ends or a stop signal comes. sayForwardingSummary prints the closing line of counts.
 */
#include "cli/forward.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/stop_signals.h"
#include "link/sids_forwarder.h"

namespace orvel2 {

namespace {

void say(const std::string& message) {
    std::cerr << kToolName << ": " << message << std::endl;
}

}  // namespace

std::unique_ptr<SidsForwarder> startForwarding(const SidsSettings& settings,
                                               const std::string& queue) {
    auto forwarder = std::make_unique<SidsForwarder>(settings);
    const QString path =
        queue.empty() ? SidsForwarder::defaultQueuePath() : QString::fromStdString(queue);
    // A queue that cannot be opened ends forwarding before any signal is connected. The caller
    // gets null and chooses the exit status.
    if (const int error = forwarder->openQueue(path); error != 0) {
        say("cannot open the queue '" + path.toStdString() +
            "': " + SidsForwarder::queueErrorText(error).toStdString());
        return nullptr;
    }
    // Copied into the lambda, so the message does not depend on settings outliving the forwarder.
    const std::string url = settings.url;
    QObject::connect(forwarder.get(), &SidsForwarder::failed, forwarder.get(),
                     [url](const QString& reason, int retrySeconds) {
                         say("sending to " + url + " failed: " + reason.toStdString() +
                             "; retrying in " + std::to_string(retrySeconds) + " s");
                     });
    QObject::connect(forwarder.get(), &SidsForwarder::refused, forwarder.get(),
                     [](const QString& isoTime, const QString& reason) {
                         say("the frame received at " + isoTime.toStdString() +
                             " was refused: " + reason.toStdString());
                     });
    // Once: a full disk would say it for every frame.
    QObject::connect(forwarder.get(), &SidsForwarder::notQueued, forwarder.get(),
                     [told = false](const QString& reason) mutable {
                         // told is the lambda's own copy and keeps its value between calls because
                         // the lambda is mutable. Later reasons, even different ones, are not
                         // shown.
                         if (!told) say(reason.toStdString() + "; such frames are lost");
                         told = true;
                     });
    return forwarder;
}

int sendQueue(SidsForwarder& forwarder, const CliOptions& options) {
    // An already drained queue skips the event loop and the timer entirely.
    if (!forwarder.drained()) {
        // context is the receiver for the two connections and the timer, so all of them end when
        // sendQueue returns and cannot end a later event loop.
        QObject context;
        if (const int error = watchStopSignals(&context); error != 0) {
            say(std::string("cannot watch for signals: ") + std::strerror(error));
        }
        QObject::connect(&forwarder, &SidsForwarder::queueEmpty, &context,
                         [] { QCoreApplication::exit(0); });
        // options.wait is at most 2000000 s, so its milliseconds fit in int; the default of 60 s
        // gives 60000.
        QTimer::singleShot(static_cast<int>(options.wait * 1000.0), Qt::PreciseTimer, &context,
                           [] { QCoreApplication::exit(0); });
        forwarder.start();
        // Checked again after start, so that exec is not entered for a queue that start has
        // already drained.
        if (!forwarder.drained()) QCoreApplication::exec();
        forwarder.stop();
    }
    sayForwardingSummary(forwarder);
    // Frames still waiting because the wait ended or a signal came give status 1.
    return forwarder.counts().waiting == 0 ? 0 : 1;
}

void sayForwardingSummary(const SidsForwarder& forwarder) {
    std::cerr << SidsForwarder::summary(forwarder.counts()).toStdString() << std::endl;
}

}  // namespace orvel2
