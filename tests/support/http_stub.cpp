/*
 * Runs a small HTTP/1.1 server on the loopback address in a thread of its own. start() binds the
 * listener, makes a wake pipe and launches serve(), which polls the wake pipe, the listener and
 * each open connection. takeInput() buffers the bytes of one connection, parses every whole
 * request, gets its status from record() and writes a plain-text answer. stop() writes one byte to
 * the wake pipe so that serve() leaves its loop and closes the connections, then joins the thread.
 * The test thread and the server thread share the statuses, the recorded requests and the counters
 * under one mutex.
 */
#include "support/http_stub.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace orvel2::test_support {

namespace {

// Takes its argument by value and lowers the copy, so header names and values can be compared
// without regard to case.
std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips spaces and tabs at both ends; all-blank text gives "". Example: " 12\t" has first 1 and
// last 2, so substr(1, 2) gives "12".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The phrase is used both in the status line and as the body; any status outside these six gives
// "Unknown".
std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

// Loops because send may take only part of the bytes; EINTR retries, while zero or an error gives
// false so that the caller closes the connection.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a client that has gone must not end the test process with SIGPIPE.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Sets -1 after closing, so a second call on the same descriptor does nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

HttpStub::HttpStub() = default;

HttpStub::~HttpStub() {
    stop();
}

bool HttpStub::start(std::uint16_t port) {
    // A joinable thread means the stub is already serving, so a second start is refused rather
    // than opening another listener.
    if (thread_.joinable()) return false;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads back the port it chose.
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    int wake[2] = {-1, -1};
    // pipe2 comes last, so a failure at any step leaves only the listener to close.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(wake, O_CLOEXEC) != 0) {
        closeFd(listener_);
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    {
        std::lock_guard lock(mutex_);
        port_ = ntohs(address.sin_port);
    }
    // The thread starts only after the listener and the wake pipe exist, since serve() polls both
    // from its first pass.
    thread_ = std::thread(&HttpStub::serve, this);
    return true;
}

void HttpStub::stop() {
    if (!thread_.joinable()) return;
    // One byte is enough: serve() ends at any event on the wake pipe.
    while (::write(wakeWrite_, "x", 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    // Closed only after the join, so serve() never polls a closed descriptor; the connections were
    // already closed by serve() itself.
    closeFd(listener_);
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

std::uint16_t HttpStub::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::string HttpStub::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

void HttpStub::setStatuses(std::vector<int> statuses, int then) {
    std::lock_guard lock(mutex_);
    statuses_ = std::move(statuses);
    // Restarts at the first entry of the new list; requests already recorded keep their place.
    nextStatus_ = 0;
    then_ = then;
}

void HttpStub::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

std::vector<HttpStub::Request> HttpStub::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int HttpStub::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Releases the lock before each 10 ms sleep so that the server thread can record meanwhile; a zero
// timeout checks once.
bool HttpStub::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (requests_.size() >= count) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int HttpStub::record(Request request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // Choosing the status under the same lock as the push keeps statuses in request order.
    // Example: with {500, 503} and then 201, requests get 500, 503, 201, 201. A silent stub still
    // uses up an entry of the list.
    const int status = nextStatus_ < statuses_.size() ? statuses_[nextStatus_++] : then_;
    return silent_ ? kNoAnswer : status;
}

bool HttpStub::takeInput(Connection& connection) {
    char buffer[65536];
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
    // EINTR and EAGAIN keep the connection; any other error drops it, as does a zero read when the
    // peer has closed.
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    connection.input.append(buffer, static_cast<std::size_t>(got));

    for (;;) {
        std::string& input = connection.input;
        // The head ends at the blank line; until it has come, the bytes stay buffered for the next
        // read.
        const std::size_t headEnd = input.find("\r\n\r\n");
        if (headEnd == std::string::npos) return true;

        Request request;
        std::string version;
        std::size_t lineEnd = input.find("\r\n");
        {
            const std::string_view line(input.data(), lineEnd);
            // For "GET /a HTTP/1.1", space1 is 3 and space2 is 6, giving method "GET", target "/a"
            // and version "HTTP/1.1". Without a space the whole line becomes the method.
            const std::size_t space1 = line.find(' ');
            const std::size_t space2 = line.find(' ', space1 + 1);
            request.method = std::string(line.substr(0, space1));
            if (space1 != std::string_view::npos) {
                request.target = std::string(line.substr(space1 + 1, space2 - space1 - 1));
            }
            if (space2 != std::string_view::npos) version = std::string(line.substr(space2 + 1));
        }
        // Each pass takes the next header line and stops after the one ending at headEnd; lines
        // without a colon are skipped and a repeated name keeps its last value.
        while (lineEnd < headEnd) {
            const std::size_t from = lineEnd + 2;
            lineEnd = input.find("\r\n", from);
            const std::string_view line(input.data() + from, lineEnd - from);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            request.headers[lowerCase(std::string(line.substr(0, colon)))] =
                trimmed(line.substr(colon + 1));
        }
        std::size_t length = 0;
        if (const auto it = request.headers.find("content-length"); it != request.headers.end())
            length = std::strtoul(it->second.c_str(), nullptr, 10);
        const std::size_t bodyStart = headEnd + 4;
        // The body is not all here yet; a client that sent "Expect: 100-continue" gets the interim
        // answer once per request so that it sends the body.
        if (input.size() < bodyStart + length) {
            const auto expect = request.headers.find("expect");
            if (expect != request.headers.end() && lowerCase(expect->second) == "100-continue" &&
                !connection.continueSent) {
                connection.continueSent = true;
                if (!sendAll(connection.fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
            }
            return true;
        }
        request.body = input.substr(bodyStart, length);
        // Removing the request from the buffer lets the loop parse a pipelined next request on its
        // next pass.
        input.erase(0, bodyStart + length);
        connection.continueSent = false;
        request.connection = connection.number;
        request.received = std::chrono::steady_clock::now();

        const auto header = request.headers.find("connection");
        const std::string wanted = header != request.headers.end() ? lowerCase(header->second) : "";
        // Close after answering when the client asks for it, or for HTTP/1.0 unless it asked for
        // keep-alive; HTTP/1.1 stays open by default.
        const bool close = wanted == "close" || (version == "HTTP/1.0" && wanted != "keep-alive");

        const int status = record(std::move(request));
        // Recorded but not answered; the connection stays open and the loop moves on to any
        // request still buffered.
        if (status == kNoAnswer) continue;
        // Example: 201 gives the body "Created\n", so Content-Length is 8.
        const std::string body = std::string(reasonPhrase(status)) + "\n";
        std::string answer =
            "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
        if (close) answer += "Connection: close\r\n";
        answer += "\r\n" + body;
        // False both on a failed write and after answering a request that asked to close, so
        // serve() closes the socket.
        if (!sendAll(connection.fd, answer) || close) return false;
    }
}

void HttpStub::serve() {
    std::vector<Connection> connections;
    for (;;) {
        // Rebuilt on every pass: index 0 is the wake pipe, 1 the listener, and i + 2 connection i.
        std::vector<pollfd> polled{{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Connection& connection : connections)
            polled.push_back({connection.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event on the wake pipe ends serving, even with input still pending on connections.
        if (polled[0].revents != 0) break;
        // Connections first, in the order polled; new ones join after them.
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            // Any event, hang-up and error included, goes to takeInput(), whose false closes the
            // connection.
            if (polled[i + 2].revents == 0 || takeInput(connection)) {
                kept.push_back(std::move(connection));
            } else {
                closeFd(connection.fd);
            }
        }
        connections = std::move(kept);
        if (polled[1].revents & POLLIN) {
            // Takes at most one connection per pass; more waiting ones make the next poll return
            // at once.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Locked because connections() reads the counter from the test thread.
                std::lock_guard lock(mutex_);
                connections.push_back({fd, ++connections_, {}, false});
            }
        }
    }
    // Only the connections are closed here; stop() closes the listener and the pipe.
    for (Connection& connection : connections)
        closeFd(connection.fd);
}

}  // namespace orvel2::test_support
