#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel2::test_support {

using std::chrono::milliseconds;

// A KISS TCP client on the loopback address; every call is bounded by its timeout.
class KissTcpClient {
  public:
    KissTcpClient() = default;
    ~KissTcpClient() { close(); }
    KissTcpClient(const KissTcpClient&) = delete;
    KissTcpClient& operator=(const KissTcpClient&) = delete;

    bool connect(int port, milliseconds timeout = milliseconds(5000));
    // False when the peer is gone or does not take the bytes within the timeout.
    bool sendAll(std::string_view bytes, milliseconds timeout = milliseconds(10000));
    // Waits up to `timeout` for bytes and returns all that have come; "" when none have.
    std::string readAvailable(milliseconds timeout);
    // Reads until `size` bytes have come, the peer closes, or `timeout` passes.
    std::string readAtLeast(std::size_t size, milliseconds timeout);
    void close();

  private:
    int fd_ = -1;
};

// A KISS TCP server on a free loopback port that the test drives: it takes the connections
// that come, sends what it is given on the newest and drops that one when told.
class KissTcpServer {
  public:
    KissTcpServer();
    ~KissTcpServer();
    KissTcpServer(const KissTcpServer&) = delete;
    KissTcpServer& operator=(const KissTcpServer&) = delete;

    int port() const { return port_; }
    // Takes a connection that comes within `timeout`; false when none does.
    bool acceptConnection(milliseconds timeout = milliseconds(10000));
    // Connections taken so far, counting those waiting to be taken.
    int accepts();
    // Sends on the newest connection; false when it is gone or full until the timeout.
    bool send(std::string_view bytes, milliseconds timeout = milliseconds(10000));
    // Closes the newest connection.
    void drop();

  private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    int accepts_ = 0;
};

// A pseudo-terminal in raw mode: the slave is the serial device a program opens, the test
// writes to the master. Closing it makes the device go away.
class PtyPair {
  public:
    PtyPair();
    ~PtyPair() { close(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    // False when the bytes are not taken within the timeout.
    bool write(std::string_view bytes, milliseconds timeout = milliseconds(10000));
    void close();

  private:
    int master_ = -1;
    int slave_ = -1;  // held open so that the device stays while the program reopens it
    std::string slavePath_;
};

}  // namespace orvel2::test_support
