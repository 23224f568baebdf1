/*
 * Writes a reception's bytes straight to a file while a second thread syncs the file to disk in
 * the background. openFile() starts that thread for each file it opens, write() marks the file
 * dirty and returns any sync error, and close() wakes the thread and waits for its last sync
 * before closing the descriptor, so the thread never syncs a closed descriptor.
 */
#include "export/recording_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "decode/telemetry_decoder.h"

namespace orvel2 {

namespace {

constexpr auto kSyncInterval = std::chrono::seconds(1);

}  // namespace

RecordingFile::~RecordingFile() {
    close();
}

std::string RecordingFile::fileNameFor(std::int64_t startMilliseconds) {
    char time[27];
    putUtcTime(time, static_cast<std::uint64_t>(startMilliseconds < 0 ? 0 : startMilliseconds));
    // "YYYY-MM-DD HH:MM:SS" -> "YYYYMMDD-HHMMSS"
    const std::string text(time, 19);
    // Characters 0-3, 5-6 and 8-9 are the date digits and 11-12, 14-15 and 17-18 the time digits;
    // the milliseconds are dropped.
    return "orvel2-" + text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + "-" +
           text.substr(11, 2) + text.substr(14, 2) + text.substr(17, 2) + ".kss";
}

int RecordingFile::create(const std::string& path) {
    return openFile(path, O_CREAT | O_TRUNC);
}

int RecordingFile::createIn(const std::string& folder, std::int64_t startMilliseconds) {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty()) base = ".";
    if (base != "/") base += '/';
    std::string name = fileNameFor(startMilliseconds);
    const std::string stem = name.substr(0, name.size() - 4);
    for (int suffix = 2;; ++suffix) {
        const int error = openFile(base + name, O_CREAT | O_EXCL);
        // O_EXCL makes a name that is already taken fail with EEXIST instead of being replaced.
        // The names tried are the plain one, then -2 to -999; after that the EEXIST itself is
        // returned.
        if (error != EEXIST || suffix > 999) return error;
        name = stem + "-" + std::to_string(suffix) + ".kss";
    }
}

int RecordingFile::openFile(const std::string& path, int flags) {
    close();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0) return errno;
    fd_ = fd;
    path_ = path;
    size_ = 0;
    dirty_ = false;
    syncError_ = 0;
    closing_ = false;
    syncer_ = std::thread([this] { syncLoop(); });
    return 0;
}

int RecordingFile::write(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) return EBADF;
    if (const int error = syncError_.load(); error != 0) return error;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd_, data + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : ENOSPC;
            // No part of a frame stays behind: the file ends with a whole frame.
            if (::ftruncate(fd_, size_) != 0) {
                // A file that cannot be cut back (a device) keeps what was written.
            }
            return error;
        }
        done += static_cast<std::size_t>(count);
    }
    size_ += static_cast<std::int64_t>(size);
    dirty_ = true;
    return 0;
}

void RecordingFile::syncLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Waits up to a second, or less when close() sets closing_; the mutex is released while
        // waiting and during the sync.
        wake_.wait_for(lock, kSyncInterval, [this] { return closing_; });
        // The last sync too is this thread's: the writer's thread never waits for the disk
        // but to see the file closed.
        if (dirty_.exchange(false)) {
            lock.unlock();
            // EINVAL and EROFS come from files that cannot be synced, such as some devices, and
            // are not treated as errors; only the first real sync error is kept.
            if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
                int none = 0;
                syncError_.compare_exchange_strong(none, errno);
            }
            lock.lock();
            ++syncs_;
        }
        if (closing_) return;
    }
}

int RecordingFile::close() {
    if (fd_ < 0) return 0;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    syncer_.join();
    int error = syncError_.load();
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    return error;
}

}  // namespace orvel2
