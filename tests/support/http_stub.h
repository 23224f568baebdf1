#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvel2::test_support {

// An HTTP/1.1 server on 127.0.0.1 in a thread of its own (no Qt, so that it serves while a
// test's main thread runs an event loop). It records every request and answers each with the
// next status the test set; connections are kept alive. The requests and the numbering of
// connections run on over stop() and start().
class HttpStub {
  public:
    struct Request {
        std::string method, target, body;
        std::map<std::string, std::string> headers;  // names lower-case
        int connection = 0;  // 1, 2, ... in the order connections were accepted
        std::chrono::steady_clock::time_point received;  // when the whole request was read
    };

    // A status that reads the request and never answers it; the connection stays open.
    static constexpr int kNoAnswer = 0;

    HttpStub();
    ~HttpStub();  // stops
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    // Listens on 127.0.0.1:port (0: any free port); false when it cannot. May be called again
    // after stop() with the same port, to come back after an outage (SO_REUSEADDR).
    bool start(std::uint16_t port = 0);
    // Closes the listening socket and every connection, and joins the thread.
    void stop();
    std::uint16_t port() const;
    // "http://127.0.0.1:P/api/telemetry/"
    std::string url(std::string_view path = "/api/telemetry/") const;

    // Status of each next request in order (200, 201, 400, 404, 500, 503 with their reason
    // phrases, or kNoAnswer); when the list is used up, `then`. Default: always 201.
    void setStatuses(std::vector<int> statuses, int then = 201);
    // Requests are read and recorded but never answered; the connection stays open.
    void setSilent(bool silent);

    // Every request read, answered or not.
    std::vector<Request> requests() const;
    // Connections accepted so far, with or without a request.
    int connections() const;
    // Waits (polling, sleeping 10 ms) until `count` requests were read; false on timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct Connection {
        int fd = -1;
        int number = 0;
        std::string input;
        bool continueSent = false;  // "100 Continue" already sent for the request being read
    };

    void serve();
    // Reads what came and answers every whole request; false when the connection is to close.
    bool takeInput(Connection& connection);
    // The status for the next request, recorded with it.
    int record(Request request);

    mutable std::mutex mutex_;
    std::thread thread_;
    int listener_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;  // a byte here ends serve()
    std::uint16_t port_ = 0;
    std::vector<int> statuses_;
    std::size_t nextStatus_ = 0;
    int then_ = 201;
    bool silent_ = false;
    std::vector<Request> requests_;
    int connections_ = 0;
};

}  // namespace orvel2::test_support
