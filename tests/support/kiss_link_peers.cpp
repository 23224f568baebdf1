/*
 * Gives tests three loopback peers for a KISS link: a TCP client, a TCP server that keeps one
 * connection at a time, and a pseudo-terminal pair. Every descriptor is non-blocking, and every
 * wait goes through await(), which polls against a deadline, or writeAll(), which writes in pieces
 * and waits for room between them, so no call blocks past its timeout.
 */
#include "support/kiss_link_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace orvel2::test_support {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets bind choose a free port.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // Clipped to zero so that poll gets 0 and returns at once; a negative timeout would make poll
    // wait forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline.
bool await(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // After a signal, poll starts again with only the time left, so the whole wait stays
        // within the deadline.
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Writes all of `bytes` to the non-blocking `fd` by `deadline`.
bool writeAll(int fd, std::string_view bytes, milliseconds timeout, bool socket) {
    // One deadline covers the whole write, not each piece.
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        // Sockets use send with MSG_NOSIGNAL so a closed peer gives an error instead of SIGPIPE;
        // the pty master has no send and uses write.
        const ssize_t written = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                       : ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (!await(fd, POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool KissTcpClient::connect(int port, milliseconds timeout) {
    // Any earlier socket is closed first. A non-blocking connect reports EINPROGRESS; writability
    // then marks its end, and SO_ERROR tells whether it succeeded.
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    int error = errno;
    if (error == EINPROGRESS && await(fd_, POLLOUT, Clock::now() + timeout)) {
        socklen_t size = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error == 0) return true;
    }
    close();
    return false;
}

bool KissTcpClient::sendAll(std::string_view bytes, milliseconds timeout) {
    return fd_ >= 0 && writeAll(fd_, bytes, timeout, true);
}

std::string KissTcpClient::readAvailable(milliseconds timeout) {
    std::string bytes;
    // Waits only for the first bytes; the loop then drains what is already queued, ending when the
    // non-blocking recv reports EAGAIN or the peer closes.
    if (fd_ < 0 || !await(fd_, POLLIN, Clock::now() + timeout)) return bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

std::string KissTcpClient::readAtLeast(std::size_t size, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string bytes;
    // Each read gets only the time left; the result may be longer than `size`, or shorter on
    // timeout or close.
    while (bytes.size() < size && millisecondsLeft(deadline) > 0) {
        const std::string more = readAvailable(milliseconds(millisecondsLeft(deadline)));
        if (more.empty()) break;  // closed, or the time is up
        bytes += more;
    }
    return bytes;
}

void KissTcpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

KissTcpServer::KissTcpServer() {
    // Non-blocking so that acceptConnection() can poll with a deadline instead of blocking in
    // accept.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ntohs(address.sin_port);
}

KissTcpServer::~KissTcpServer() {
    drop();
    ::close(listener_);
}

bool KissTcpServer::acceptConnection(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // A new connection replaces the one before, which is closed; accepts_ counts every
            // connection taken.
            drop();
            connection_ = fd;
            ++accepts_;
            return true;
        }
        // EAGAIN means none is pending yet, so it waits for the listener to become readable and
        // tries again.
        if ((errno != EAGAIN && errno != EINTR) || !await(listener_, POLLIN, deadline))
            return false;
    }
}

int KissTcpServer::accepts() {
    // Takes every pending connection with a zero timeout, each replacing the previous one, so only
    // the newest stays open but all are counted.
    while (acceptConnection(milliseconds(0))) {
    }
    return accepts_;
}

bool KissTcpServer::send(std::string_view bytes, milliseconds timeout) {
    return connection_ >= 0 && writeAll(connection_, bytes, timeout, true);
}

void KissTcpServer::drop() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
}

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt and unlockpt must succeed before the slave name can be opened.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        close();
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        close();
        throw std::runtime_error("no pseudo-terminal name");
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slave_ < 0 || ::tcgetattr(slave_, &mode) != 0) {
        close();
        throw std::runtime_error("cannot open " + slavePath_);
    }
    ::cfmakeraw(&mode);
    ::tcsetattr(slave_, TCSANOW, &mode);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

bool PtyPair::write(std::string_view bytes, milliseconds timeout) {
    return master_ >= 0 && writeAll(master_, bytes, timeout, false);
}

void PtyPair::close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // Both set to -1, so a later call, such as the destructor's, closes nothing twice.
    slave_ = master_ = -1;
}

}  // namespace orvel2::test_support
