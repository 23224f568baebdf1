/*
 * Turns SIGINT and SIGTERM into an event-loop exit: the handler only sets a flag and writes one
 * byte to a socket pair, and a QSocketNotifier on the other end calls QCoreApplication::exit(0).
 * The handlers are installed last, so the pair exists before any handler writes to it.
 */
#include "cli/stop_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

namespace orvel2 {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
int signalPipe[2] = {-1, -1};

extern "C" void wakeOnSignal(int) {
    // errno is saved and restored so the code the signal interrupted does not see the errno left
    // by write.
    const int saved = errno;
    stopRequested = 1;
    const char byte = 1;
    // The socket is nonblocking, so when its buffer is full the byte is dropped instead of
    // blocking the handler; the flag is set either way.
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int watchStopSignals(QObject* context) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        return errno;
    }
    auto* watch = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(watch, &QSocketNotifier::activated, context,
                     [] { QCoreApplication::exit(0); });
    struct sigaction action {};
    action.sa_handler = wakeOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a write stuck on a reader that takes nothing ends
    for (const int signalNumber : {SIGINT, SIGTERM})
        ::sigaction(signalNumber, &action, nullptr);
    return 0;
}

bool stopSignalled() {
    return stopRequested != 0;
}

}  // namespace orvel2
