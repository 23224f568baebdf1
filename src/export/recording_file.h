#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "decode/live_reception.h"

namespace orvel2 {

// The log a reception writes. Every write goes to the operating system at once, so that a
// crash of the program loses nothing written; a thread of its own syncs the file to the disk
// at most once a second, the last time on closing, so that no write waits for the disk. A
// failed write leaves the file with the whole frames written before it and ends the recording.
class RecordingFile final : public RecordingSink {
  public:
    RecordingFile() = default;
    ~RecordingFile() override;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // "orvel2-YYYYMMDD-HHMMSS.kss" for a start time in milliseconds since 1970 (UTC).
    static std::string fileNameFor(std::int64_t startMilliseconds);

    // Creates or replaces `path`. Returns 0 or the errno.
    int create(const std::string& path);
    // Creates fileNameFor(start) in `folder` (a trailing "/" or not); a name that is taken
    // already gets "-2", "-3", ... before ".kss", so that no recording is overwritten.
    // Returns 0 or the errno.
    int createIn(const std::string& folder, std::int64_t startMilliseconds);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Returns 0, or the errno of this write or of a sync that failed since the last one.
    int write(const std::uint8_t* data, std::size_t size) override;
    // Syncs and closes the file. Returns 0, or the errno of this or an earlier sync that
    // failed, or of the close.
    int close();
    // Syncs done by the thread, for tests.
    std::int64_t syncCount() const { return syncs_.load(); }

  private:
    int openFile(const std::string& path, int flags);
    void syncLoop();

    int fd_ = -1;
    std::string path_;
    std::int64_t size_ = 0;  // bytes written whole
    std::atomic<bool> dirty_{false};
    std::atomic<int> syncError_{0};
    std::atomic<std::int64_t> syncs_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closing_ = false;  // under mutex_
    std::thread syncer_;
};

}  // namespace orvel2
