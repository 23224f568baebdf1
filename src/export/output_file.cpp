/*
 * Writes output either straight to a descriptor or, for a regular file or a path that does not
 * exist yet, into a hidden temporary file beside the target that commit() renames over it. open()
 * chooses by examining the path: an empty path is standard output, /dev/stdout, /dev/stderr and
 * /dev/fd/N reuse a descriptor that is already open, and a link to a regular file is followed to
 * the file it names. write() collects small pieces in a 64 KiB buffer and keeps the first error,
 * so that commit() is the one place that reports a failure. The destructor removes a temporary
 * file that was never committed.
 */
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
            // A write interrupted by a signal is retried; a partial write only shortens the view,
            // and the loop writes the rest.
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
        // The text after the prefix must be a number to its very end (strtol stops at anything
        // else) that fits in an int. "/dev/fd/3x" and a bare "/dev/fd/" fall through and are
        // treated as ordinary paths.
        if (path.compare(0, length, prefix) == 0 && path.size() > length) {
            char* end = nullptr;
            const long fd = std::strtol(path.c_str() + length, &end, 10);
            if (*end == '\0' && fd >= 0 && fd <= INT_MAX) return static_cast<int>(fd);
        }
    }
    return std::nullopt;
}

// The path a symbolic link names, relative to the link's folder when it is relative.
std::optional<std::string> linkTarget(const std::string& link) {
    std::string named(PATH_MAX, '\0');
    const ssize_t size = ::readlink(link.c_str(), named.data(), named.size());
    // A target that fills the whole buffer may have been cut short, so it is refused like a link
    // that cannot be read.
    if (size <= 0 || static_cast<std::size_t>(size) >= named.size()) return std::nullopt;
    named.resize(static_cast<std::size_t>(size));
    const std::size_t slash = link.rfind('/');
    if (named[0] != '/' && slash != std::string::npos) named = link.substr(0, slash + 1) + named;
    return named;
}

mode_t createMode() {
    // The umask can only be read by setting it, so it is set to 0 and put back at once; with the
    // common mask 022 a new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string OutputError::describe() const {
    return "cannot write '" + path + "': " + std::strerror(errorNumber);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::fail(OutputError& error, int errorNumber) {
    error_ = errorNumber;
    return failure(error, shownPath_, errorNumber);
}

bool OutputFile::open(const std::string& path, OutputError& error) {
    shownPath_ = path.empty() ? "standard output" : path;
    if (path.empty()) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    if (const auto fd = standardDescriptor(path)) {
        fd_ = *fd;
        return true;
    }

    std::string target = path;
    std::optional<mode_t> mode;
    bool replace = false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return fail(error, errno);
        replace = true;
    } else if (S_ISREG(info.st_mode)) {
        replace = true;
        mode = info.st_mode & 07777;
    } else if (S_ISDIR(info.st_mode)) {
        return fail(error, EISDIR);
    } else if (S_ISLNK(info.st_mode)) {
        // A link to a regular file: replace the file it names and keep the link.
        struct stat linked {};
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved != nullptr && ::stat(resolved, &linked) == 0 && S_ISREG(linked.st_mode)) {
            target = resolved;
            replace = true;
            mode = linked.st_mode & 07777;
        } else if (resolved == nullptr && errno == ENOENT) {
            // A link to a file yet to be made: made like a new file, only once complete.
            if (const auto named = linkTarget(path);
                named && ::lstat(named->c_str(), &linked) != 0) {
                target = *named;
                replace = true;
            }
        }
        std::free(resolved);
    }
    // From here on fd_ is a descriptor this object opened, so the destructor and commit() close
    // it.
    ownsFd_ = true;
    if (!replace) {  // a device, a pipe: written directly, never replaced
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ >= 0 || fail(error, errno);
    }
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // E.g. out/data.csv gives out/.data.csv.XXXXXX, and mkstemp fills in the X's with a unique
    // suffix. The temporary file lies in the target's own folder, so it is on the same file system
    // and rename() can replace the target in one step.
    std::string temporary =
        target.substr(0, nameStart) + "." + target.substr(nameStart) + ".XXXXXX";
    fd_ = ::mkstemp(temporary.data());
    if (fd_ < 0) return fail(error, errno);
    temporary_ = std::move(temporary);
    target_ = std::move(target);
    mode_ = mode.value_or(createMode());
    return true;
}

void OutputFile::write(std::string_view data) {
    if (buffer_.size() + data.size() < kBufferSize) {
        buffer_.append(data);
        return;
    }
    // Data too large for the buffer is written after the bytes already buffered, so the order is
    // kept.
    flush();  // a whole export in one piece goes out without a copy
    if (error_ == 0 && fd_ >= 0) error_ = writeAll(fd_, data);
}

void OutputFile::flush() {
    if (error_ == 0 && fd_ >= 0) error_ = writeAll(fd_, buffer_);
    buffer_.clear();
}

bool OutputFile::commit(OutputError& error) {
    flush();
    if (error_ != 0) return fail(error, error_);
    // Standard output and borrowed descriptors are neither closed nor renamed.
    if (!ownsFd_) return true;
    int errorNumber = 0;
    if (!temporary_.empty()) {
        // mkstemp creates the file with mode 0600, so the old file's mode, or the one a new file
        // would get, is set before the rename. fsync comes before the rename so that the renamed
        // file already holds its data.
        if (::fchmod(fd_, mode_) != 0) errorNumber = errno;
        if (errorNumber == 0 && ::fsync(fd_) != 0) errorNumber = errno;
    }
    if (::close(fd_) != 0 && errorNumber == 0) errorNumber = errno;
    fd_ = -1;
    if (errorNumber == 0 && !temporary_.empty() &&
        ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        errorNumber = errno;
    }
    if (errorNumber == 0) temporary_.clear();  // renamed: nothing left to remove
    return errorNumber == 0 || fail(error, errorNumber);
}

bool writeOutputFile(const std::string& path, std::string_view data, OutputError& error) {
    OutputFile file;
    if (!file.open(path, error)) return false;
    file.write(data);
    return file.commit(error);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           S_ISREG(first.st_mode) && S_ISREG(second.st_mode) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace orvel2
