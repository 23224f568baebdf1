/*
 * Runs Direwolf as a child process so that tests have a KISS TCP TNC to talk to. The constructor
 * finds the program on PATH, picks a random port that binding shows to be free, writes a config
 * and starts the program. start forks the child with its standard input on a pipe that is held
 * open, and appends stdout and stderr to one output file. It then polls that file until the ready
 * line for the port appears. Each start records the file size in runFrom_, so readiness and client
 * counts look only at the current run's lines; restart is stop followed by start.
 */
#include "support/direwolf_tnc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"

namespace orvel2::test_support {

namespace {

// Direwolf refuses KISS ports above 49151.
int freePortForDirewolf() {
    // The pid is mixed into the seed, so test processes started together tend to try different
    // ports.
    std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> ports(20000, 49151);
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Up to 200 random ports are tried. A port counts as free when a probe socket can bind to
        // it on every address, and the probe is closed at once.
        const int port = ports(random);
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);  // where Direwolf listens
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free =
            ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free) return port;
    }
    throw std::runtime_error("no free port for Direwolf");
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // Searching again from at + 1 also counts matches that overlap.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}  // namespace

std::string DirewolfTnc::program() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry stands for the current folder, as in the shell.
        const std::string candidate = (folder.empty() ? "." : folder) + "/direwolf";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // An empty result means Direwolf was not found; the constructor turns it into an exception.
    return ::access("/usr/bin/direwolf", X_OK) == 0 ? "/usr/bin/direwolf" : "";
}

DirewolfTnc::DirewolfTnc() : program_(program()), port_(freePortForDirewolf()) {
    if (program_.empty()) throw std::runtime_error("direwolf is not installed");
    // Audio from an idle pipe, as a null input device keeps a core busy; no AGW port, and
    // the KISS port passes what one client sends on to the others.
    const std::string port = std::to_string(port_);
    // The config and the empty output file are written once. Each start reuses them on the same
    // port.
    writeFile(dir_.file("direwolf.conf"),
              "ADEVICE stdin null\nAGWPORT 0\nKISSPORT " + port + "\nKISSCOPY\n");
    writeFile(dir_.file("direwolf.out"), "");
    start();
}

DirewolfTnc::~DirewolfTnc() {
    stop();
}

void DirewolfTnc::start() {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string configPath = dir_.file("direwolf.conf");
    const std::string outPath = dir_.file("direwolf.out");
    // The output so far is skipped, so lines from an earlier run cannot satisfy this run's ready
    // check or client count.
    runFrom_ = std::filesystem::file_size(outPath);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string folder = dir_.path().string();
    // -t 0: no colours; -q hd: no heard lines nor APRS decoding.
    const char* argv[] = {program_.c_str(), "-c", configPath.c_str(), "-t", "0", "-q", "hd",
                          nullptr};
    const pid_t pid = ::fork();
    // In the child, the pipe's read end becomes stdin and both output streams go to the log.
    // Status 126 means chdir failed and 127 means exec failed.
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(program_.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(out);
    if (pid < 0) {
        ::close(input[1]);
        throw std::runtime_error("fork failed");
    }
    pid_ = pid;
    idleInput_ = input[1];

    const std::string ready =
        "Ready to accept KISS TCP client application 0 on port " + std::to_string(port_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output().find(ready, runFrom_) == std::string::npos) {
        // waitProgram waits up to 20 ms per round. If the child has ended, pid_ is cleared so that
        // stop does not signal it again.
        if (waitProgram(pid_, std::chrono::milliseconds(20))) pid_ = -1;  // it gave up
        if (pid_ < 0 || std::chrono::steady_clock::now() > deadline) {
            // On failure, stop closes the pipe, and the exception carries the whole output file.
            stop();
            throw std::runtime_error("direwolf did not come up:\n" + output());
        }
    }
}

void DirewolfTnc::stop() {
    // The child gets SIGTERM and up to five seconds to end. Both handles are then reset, so
    // calling stop a second time does nothing.
    if (pid_ > 0) stopProgram(pid_, SIGTERM, std::chrono::seconds(5));
    pid_ = -1;
    if (idleInput_ >= 0) ::close(idleInput_);
    idleInput_ = -1;
}

void DirewolfTnc::restart() {
    stop();
    start();
}

bool DirewolfTnc::waitForClients(int count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string run = output().substr(runFrom_);
        const auto attached = occurrences(run, "Attached to KISS TCP client application");
        const auto gone = occurrences(run, "has gone away");
        // Counts attach lines minus gone-away lines in this run, and succeeds once at least
        // `count` clients are still attached. It polls every 10 ms until the deadline.
        if (attached >= gone + static_cast<std::size_t>(count)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string DirewolfTnc::output() const {
    // Reads the whole file on each call; callers apply the runFrom_ offset themselves.
    return readFile(dir_.file("direwolf.out"));
}

}  // namespace orvel2::test_support
