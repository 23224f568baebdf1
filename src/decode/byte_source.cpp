/*
 * Implements the two byte sources. FileSource wraps a read-only descriptor, refuses directories
 * and retries reads cut short by signals. MemorySource hands out its span in order, shrinking it
 * as it goes.
 */
#include "decode/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvel2 {

FileSource::~FileSource() {
    close();
}

int FileSource::open(const std::string& path) {
    close();
    error_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // When fstat fails, info stays zeroed, so S_ISDIR is false and fstat's errno is the one
        // returned.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

void FileSource::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::ptrdiff_t FileSource::read(std::uint8_t* buffer, std::size_t size) {
    // A source that is closed or never opened reads as an empty stream.
    if (fd_ < 0) return 0;
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count >= 0) return count;
        if (errno == EINTR) continue;
        error_ = errno;
        return -1;
    }
}

std::ptrdiff_t MemorySource::read(std::uint8_t* buffer, std::size_t size) {
    const std::size_t count = std::min(size, bytes_.size());
    if (count > 0) std::memcpy(buffer, bytes_.data(), count);
    // Dropping the bytes already handed out makes the next read continue after them; once the span
    // is empty, read returns 0.
    bytes_ = bytes_.subspan(count);
    return static_cast<std::ptrdiff_t>(count);
}

}  // namespace orvel2
