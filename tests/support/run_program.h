#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvel2::test_support {

struct ProgramResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct ProgramLimits {
    long fileSizeLimit = -1;  // bytes a file may grow to (RLIMIT_FSIZE), or -1
    bool asNobody = false;    // run with the user and group ids of "nobody"
};

// Runs `program` with `arguments` in an environment of only PATH and `environment`
// ("NAME=value"), feeding `input` on its standard input.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         const std::string& input = {}, const ProgramLimits& limits = {});

// Starts `program` like runProgram, with standard input from /dev/null and its standard output
// and error written to the files `outPath` and `errPath`; returns its PID.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& outPath, const std::string& errPath,
                   const std::vector<std::string>& environment = {});
// Waits up to `timeout` for `pid` to end; its exit status, -1 when it did not exit normally, or
// nullopt when it is still running.
std::optional<int> waitProgram(pid_t pid, std::chrono::milliseconds timeout);
// Sends `signal` to `pid`, waits up to `grace` for it to end and kills it after that; its exit
// status, or -1 when it did not exit normally.
int stopProgram(pid_t pid, int signal, std::chrono::milliseconds grace);

// A program started by startProgram, killed and reaped when the owner goes.
class StartedProgram {
  public:
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& outPath, const std::string& errPath,
                   const std::vector<std::string>& environment = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // The exit status as waitProgram gives it; nullopt while it runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    int stop(int signal, std::chrono::milliseconds grace = std::chrono::seconds(10));

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace orvel2::test_support
