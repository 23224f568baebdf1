#pragma once

// The frames that wait to be reported to the telemetry database, kept in a file so that none
// is lost through an outage of the server or the network, a crash or a power cut. A frame
// leaves the queue only after the server took it (or refused it for good).
//
// The file is appended to only, in text lines a person can read, after a first line
// "# orvel2 SiDS queue" when it holds anything:
//   "F <seq> <isoTime> <HEX> <crc>\n"  a frame entered the queue
//   "D <seq> <crc>\n"                  the entry with that seq left it
// seq counts from 1, isoTime is as sidsTime() gives it, HEX the frame's bytes in upper-case
// hex, crc the CRC-32 (the zlib one) of the line's bytes before " <crc>", as 8 lower-case hex
// digits. Only appending means a power cut can damage at most the last line, and the crc
// finds a line the disk garbled.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvel2 {

// CRC-32 of IEEE 802.3 (the zlib one).
std::uint32_t sidsQueueCrc(const void* data, std::size_t size);

struct QueuedFrame {
    std::uint64_t sequence = 0;
    std::string isoTime;
    std::vector<std::uint8_t> frame;
};

class SidsQueue {
  public:
    SidsQueue() = default;
    ~SidsQueue();
    SidsQueue(const SidsQueue&) = delete;
    SidsQueue& operator=(const SidsQueue&) = delete;

    // Opens or creates the file (and its missing folders, 0700; the file 0600: it holds the
    // station's reception), locks it against a second program (EWOULDBLOCK when one holds it)
    // and reads it: entries without a removal wait, in file order. Anything but a regular file
    // that is empty or starts with the queue's first line is no queue: EINVAL, and it is left
    // as it is. A damaged line (not well formed, or a crc that does not match) is skipped and
    // counted; an unfinished last line is cut off the file so that new lines start clean. When
    // nothing waits, the file is emptied. Returns 0 or the errno.
    int open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    void close();

    enum class Added { Queued, Duplicate, Failed };
    // Appends an entry in one write; a failed or short write cuts the file back, so that it
    // never ends in part of a line (Failed, lastError() tells why). A frame with the same
    // bytes as one queued since open() (those read at open included, also those removed
    // since) is a Duplicate and not queued: the database wants each frame once. An isoTime
    // not in sidsTime()'s form or an empty frame fails with EINVAL. Not synced: sync() does
    // that, so that a burst of frames costs one wait for the disk.
    Added add(std::string_view isoTime, const std::uint8_t* frame, std::size_t size);
    // fdatasync when the file changed since the last sync. Returns 0 or the errno.
    int sync();
    // For a sync on a thread of the caller's, while nothing else is done with the queue but
    // add() and removeFront(); -1 when closed.
    int fileDescriptor() const { return fd_; }

    // The oldest waiting entry, or nullptr.
    const QueuedFrame* front() const { return waiting_.empty() ? nullptr : &waiting_.front(); }
    // The oldest entry has left the queue: appends its removal, or empties the file when
    // nothing is left waiting (seqs then start again from 1). The entry leaves the queue in
    // memory also when the file fails; returns 0 or the errno.
    int removeFront();
    std::size_t waiting() const { return waiting_.size(); }
    // Damaged lines open() found.
    std::int64_t damagedEntries() const { return damaged_; }
    // The errno of the last open, add, sync or removeFront that failed, or 0.
    int lastError() const { return lastError_; }

  private:
    int readFile();
    int append(const std::string& entry);  // after the first line when the file is empty
    int truncateTo(std::int64_t size);
    int fail(int error) {
        lastError_ = error;
        return error;
    }

    int fd_ = -1;
    std::string path_;
    std::int64_t size_ = 0;  // the file's length: all of it whole lines
    bool dirty_ = false;
    std::uint64_t lastSequence_ = 0;
    std::deque<QueuedFrame> waiting_;
    std::unordered_set<std::string> queuedFrames_;  // bytes of every frame seen since open()
    std::int64_t damaged_ = 0;
    int lastError_ = 0;
};

}  // namespace orvel2
