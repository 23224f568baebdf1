/*
 * Runs test programs as child processes with an environment of only PATH and the given variables.
 * runProgram forks, sends the child's standard streams through files in a temporary directory,
 * optionally limits file size and switches to user and group 65534, waits, and returns the exit
 * status with both outputs. startProgram starts a child without waiting; waitProgram polls for its
 * end and stopProgram signals it, then kills it after a grace period. StartedProgram owns one PID
 * and uses these so that its child is reaped once.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace orvel2::test_support {

namespace {

// What execve takes: the program and its arguments, and PATH and `environment`, all kept alive
// by the strings they point into.
struct ExecLists {
    // Built before the fork so that the child only has to call execve.
    ExecLists(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment) {
        const char* path = std::getenv("PATH");
        envStrings.push_back("PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"));
        envStrings.insert(envStrings.end(), environment.begin(), environment.end());
        // execve takes char* but does not change the strings, so the const_cast only fits its
        // signature.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // envp is filled only after every string is in envStrings, so no later growth can move the
        // buffers it points into.
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> envStrings;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& input,
                         const ProgramLimits& limits) {
    TempDir dir;
    // The input goes through a file instead of a pipe, so all of it is there at once and a large
    // input cannot block the parent.
    const std::string inPath = dir.file("in"), outPath = dir.file("out"), errPath = dir.file("err");
    writeFile(inPath, input);

    ExecLists exec(program, arguments, environment);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The limit is set in the child only, soft and hard alike; with SIGXFSZ ignored, a write
        // past it fails with EFBIG.
        if (limits.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // so that the write fails instead of killing
            const struct rlimit limit {
                static_cast<rlim_t>(limits.fileSizeLimit), static_cast<rlim_t>(limits.fileSizeLimit)
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Groups and gid go first, since after setuid gives up root the gid could no longer be
        // changed; 126 tells a failed switch apart from a failed execve, which exits 127.
        if (limits.asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(126);
        }
        ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramResult result;
    // A child ended by a signal gives -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& outPath, const std::string& errPath,
                   const std::vector<std::string>& environment) {
    ExecLists exec(program, arguments, environment);

    // Opened before the fork: the child of a process with threads may only call what is
    // async-signal-safe.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // O_CLOEXEC closes these in the child at execve, while the dup2 copies on 0, 1 and 2 stay open
    // because dup2 does not copy that flag.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0) {
        for (const int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot open the files of " + program);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    // The parent's copies are closed before checking the fork, so a failed fork leaks none of
    // them.
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

std::optional<int> waitProgram(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs; the loop sleeps 10 ms between checks and a zero
        // timeout checks once.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // An error, for example on a PID that is not a child or was already reaped, gives -1.
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int stopProgram(pid_t pid, int signal, std::chrono::milliseconds grace) {
    ::kill(pid, signal);
    if (const auto status = waitProgram(pid, grace)) return *status;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return -1;
}

StartedProgram::StartedProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& outPath, const std::string& errPath,
                               const std::vector<std::string>& environment)
    : pid_(startProgram(program, arguments, outPath, errPath, environment)) {}

StartedProgram::~StartedProgram() {
    // A child still running when its owner goes is killed at once with SIGKILL, not asked to end.
    if (pid_ > 0) stopProgram(pid_, SIGKILL, std::chrono::seconds(10));
}

std::optional<int> StartedProgram::wait(std::chrono::milliseconds timeout) {
    if (pid_ > 0) {
        const auto status = waitProgram(pid_, timeout);
        if (!status) return std::nullopt;
        status_ = *status;
        // Once reaped, pid_ is -1 and later calls return the stored status without waiting.
        pid_ = -1;
    }
    return status_;
}

int StartedProgram::stop(int signal, std::chrono::milliseconds grace) {
    // Only signals a running child; after it has ended, stop() just returns the stored status.
    if (pid_ > 0) {
        status_ = stopProgram(pid_, signal, grace);
        pid_ = -1;
    }
    return status_;
}

}  // namespace orvel2::test_support
