#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace orvel2 {

namespace {

bool failure(OutputError& error, const std::string& path, int errorNumber) {
    error.path = path;
    error.errorNumber = errorNumber;
    return false;
}

// Writes everything; returns 0 or the errno.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The descriptor a path like /dev/stdout or /dev/fd/3 names, so that writing to it keeps the
// caller's redirection (appending included).
std::optional<int> standardDescriptor(const std::string& path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) == 0 && path.size() > length) {
            char* end = nullptr;
            const long fd = std::strtol(path.c_str() + length, &end, 10);
            if (*end == '\0' && fd >= 0 && fd <= INT_MAX) return static_cast<int>(fd);
        }
    }
    return std::nullopt;
}

bool writeDirectly(const std::string& path, std::string_view data, OutputError& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failure(error, path, errno);
    int errorNumber = writeAll(fd, data);
    if (::close(fd) != 0 && errorNumber == 0) errorNumber = errno;
    return errorNumber == 0 || failure(error, path, errorNumber);
}

mode_t createMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool replaceAtomically(const std::string& path, std::string_view data,
                       std::optional<mode_t> existingMode, OutputError& error) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failure(error, path, errno);

    int errorNumber = writeAll(fd, data);
    if (errorNumber == 0 && ::fchmod(fd, existingMode.value_or(createMode())) != 0)
        errorNumber = errno;
    if (errorNumber == 0 && ::fsync(fd) != 0) errorNumber = errno;
    if (::close(fd) != 0 && errorNumber == 0) errorNumber = errno;
    if (errorNumber == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) errorNumber = errno;
    if (errorNumber != 0) {
        ::unlink(temporary.c_str());
        return failure(error, path, errorNumber);
    }
    return true;
}

}  // namespace

std::string OutputError::describe() const {
    return "cannot write '" + path + "': " + std::strerror(errorNumber);
}

bool writeOutputFile(const std::string& path, std::string_view data, OutputError& error) {
    if (path.empty()) {
        const int errorNumber = writeAll(STDOUT_FILENO, data);
        return errorNumber == 0 || failure(error, "standard output", errorNumber);
    }
    if (const auto fd = standardDescriptor(path)) {
        const int errorNumber = writeAll(*fd, data);
        return errorNumber == 0 || failure(error, path, errorNumber);
    }

    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return failure(error, path, errno);
        return replaceAtomically(path, data, std::nullopt, error);
    }
    if (S_ISREG(info.st_mode)) return replaceAtomically(path, data, info.st_mode & 07777, error);
    if (S_ISDIR(info.st_mode)) return failure(error, path, EISDIR);
    if (S_ISLNK(info.st_mode)) {
        // A link to a regular file: replace the file it names and keep the link.
        struct stat target {};
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved != nullptr && ::stat(resolved, &target) == 0 && S_ISREG(target.st_mode)) {
            const std::string targetPath = resolved;
            std::free(resolved);
            return replaceAtomically(targetPath, data, target.st_mode & 07777, error);
        }
        std::free(resolved);
    }
    return writeDirectly(path, data, error);
}

}  // namespace orvel2
