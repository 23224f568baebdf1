#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "support/temp_dir.h"

namespace orvel2::test_support {

// Direwolf as a TNC without a radio: no audio comes in, nothing goes out, and with KISSCOPY it
// hands every data frame one KISS TCP client sends to all the other clients, as it would hand
// them the frames it heard.
class DirewolfTnc {
  public:
    // The program's path, or "" when Direwolf is not installed.
    static std::string program();

    // Starts Direwolf on a free loopback port and waits until the port takes connections;
    // throws std::runtime_error with its output when it does not come up.
    DirewolfTnc();
    ~DirewolfTnc();
    DirewolfTnc(const DirewolfTnc&) = delete;
    DirewolfTnc& operator=(const DirewolfTnc&) = delete;

    int port() const { return port_; }
    bool running() const { return pid_ > 0; }
    // SIGTERM, then SIGKILL after a few seconds.
    void stop();
    // Stops it if it runs and starts it again on the same port.
    void restart();
    // Waits until `count` KISS clients are attached to this run; false after `timeout`.
    bool waitForClients(int count, std::chrono::milliseconds timeout) const;
    // What it printed in all its runs, for diagnosis.
    std::string output() const;

  private:
    void start();

    TempDir dir_;
    std::string program_;
    int port_ = 0;
    pid_t pid_ = -1;
    int idleInput_ = -1;       // write end of the pipe on its standard input, never written
    std::size_t runFrom_ = 0;  // where the output of the current run begins
};

}  // namespace orvel2::test_support
