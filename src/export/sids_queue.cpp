#include "export/sids_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace orvel2 {

namespace {

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}();

constexpr char kUpperHex[] = "0123456789ABCDEF";
// The first line of a queue that holds anything: a file without it is not a queue, and is left
// alone rather than taken for one whose every line is damaged.
constexpr std::string_view kHeader = "# orvel2 SiDS queue\n";
constexpr char kLowerHex[] = "0123456789abcdef";
// sidsTime()'s form; '0' stands for any digit.
constexpr std::string_view kIsoTimeForm = "0000-00-00T00:00:00.000Z";

bool isIsoTime(std::string_view text) {
    if (text.size() != kIsoTimeForm.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kIsoTimeForm[i] == '0' ? !digit : text[i] != kIsoTimeForm[i]) return false;
    }
    return true;
}

int hexValue(char c, const char* digits) {
    for (int i = 0; i < 16; ++i) {
        if (digits[i] == c) return i;
    }
    return -1;
}

// A seq as written: no sign, no leading zero, above 0.
bool parseSequence(std::string_view text, std::uint64_t& sequence) {
    if (text.empty() || text.front() < '1' || text.front() > '9') return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, sequence);
    return result.ec == std::errc() && result.ptr == end;
}

bool parseFrame(std::string_view hex, std::vector<std::uint8_t>& frame) {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    frame.resize(hex.size() / 2);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const int high = hexValue(hex[2 * i], kUpperHex);
        const int low = hexValue(hex[2 * i + 1], kUpperHex);
        if (high < 0 || low < 0) return false;
        frame[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// The line without its " <crc>", when the crc is there and matches.
bool checkCrc(std::string_view line, std::string_view& content) {
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos || line.size() - space - 1 != 8) return false;
    std::uint32_t crc = 0;
    for (const char c : line.substr(space + 1)) {
        const int value = hexValue(c, kLowerHex);
        if (value < 0) return false;
        crc = crc << 4 | static_cast<std::uint32_t>(value);
    }
    content = line.substr(0, space);
    return sidsQueueCrc(content.data(), content.size()) == crc;
}

// Reads "<seq> <isoTime> <HEX>".
bool parseEntry(std::string_view text, QueuedFrame& entry) {
    const std::size_t first = text.find(' ');
    const std::size_t second = text.find(' ', first + 1);
    if (first == text.npos || second == text.npos) return false;
    const std::string_view isoTime = text.substr(first + 1, second - first - 1);
    if (!parseSequence(text.substr(0, first), entry.sequence) || !isIsoTime(isoTime) ||
        !parseFrame(text.substr(second + 1), entry.frame))
        return false;
    entry.isoTime = isoTime;
    return true;
}

std::string withCrc(std::string line) {
    const std::uint32_t crc = sidsQueueCrc(line.data(), line.size());
    line += ' ';
    for (int shift = 28; shift >= 0; shift -= 4)
        line += kLowerHex[(crc >> shift) & 0x0F];
    line += '\n';
    return line;
}

// Makes the folders of `path` that are missing, for the user only.
int makeParentFolders(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    for (std::size_t end = path.find('/', 1); end != std::string::npos && end <= slash;
         end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (folder.back() == '/' || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
        const int error = errno;
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return error;
    }
    return 0;
}

}  // namespace

std::uint32_t sidsQueueCrc(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

SidsQueue::~SidsQueue() {
    close();
}

int SidsQueue::open(const std::string& path) {
    close();
    lastError_ = 0;
    if (const int error = makeParentFolders(path); error != 0) return fail(error);
    // O_APPEND: after a cut back with ftruncate the next line follows the last whole one.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno);
    // Two programs appending to one queue would report frames twice and mix their seqs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    // A device or a pipe would never end, or would be emptied.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(EINVAL);
    }
    fd_ = fd;
    path_ = path;
    if (const int error = readFile(); error != 0) {
        close();
        return fail(error);
    }
    return 0;
}

int SidsQueue::readFile() {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno;
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    size_ = static_cast<std::int64_t>(text.size());

    std::size_t start = 0;
    if (text.starts_with(kHeader)) {
        start = kHeader.size();
    } else if (!text.empty()) {
        // The first write of a queue, cut by a power cut, is the only other thing it may be.
        const bool cutFirstWrite =
            text.find('\n') == std::string::npos &&
            kHeader.starts_with(std::string_view(text).substr(0, kHeader.size()));
        if (!cutFirstWrite) return EINVAL;
        ++damaged_;
        return truncateTo(0);
    }
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(text.data() + start, end - start);
        std::string_view content;
        if (!checkCrc(line, content)) {
            ++damaged_;
            continue;
        }
        std::uint64_t sequence = 0;
        QueuedFrame entry;
        if (content.starts_with("F ") && parseEntry(content.substr(2), entry)) {
            sequence = entry.sequence;
            queuedFrames_.emplace(entry.frame.begin(), entry.frame.end());
            waiting_.push_back(std::move(entry));
        } else if (content.starts_with("D ") && parseSequence(content.substr(2), sequence)) {
            for (auto queued = waiting_.begin(); queued != waiting_.end(); ++queued) {
                if (queued->sequence == sequence) {
                    waiting_.erase(queued);
                    break;
                }
            }
        } else {
            ++damaged_;
            continue;
        }
        if (sequence > lastSequence_) lastSequence_ = sequence;
    }
    if (start < text.size()) {
        // A write that a power cut interrupted: new lines must not continue it.
        ++damaged_;
        if (const int error = truncateTo(static_cast<std::int64_t>(start)); error != 0)
            return error;
    }
    if (waiting_.empty() && size_ > 0) {
        if (const int error = truncateTo(0); error != 0) return error;
    }
    if (size_ == 0) lastSequence_ = 0;
    return 0;
}

void SidsQueue::close() {
    if (fd_ < 0) return;
    // What the user saw queued should survive a power cut after closing too.
    if (dirty_) ::fdatasync(fd_);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
    path_.clear();
    size_ = 0;
    dirty_ = false;
    lastSequence_ = 0;
    waiting_.clear();
    queuedFrames_.clear();
    damaged_ = 0;
}

SidsQueue::Added SidsQueue::add(std::string_view isoTime, const std::uint8_t* frame,
                                std::size_t size) {
    if (fd_ < 0) {
        fail(EBADF);
        return Added::Failed;
    }
    // Either would make a line that open() cannot read back.
    if (!isIsoTime(isoTime) || size == 0) {
        fail(EINVAL);
        return Added::Failed;
    }
    std::string bytes(reinterpret_cast<const char*>(frame), size);
    if (queuedFrames_.contains(bytes)) return Added::Duplicate;

    const std::uint64_t sequence = lastSequence_ + 1;
    std::string line = "F " + std::to_string(sequence) + ' ';
    line += isoTime;
    line += ' ';
    line.reserve(line.size() + 2 * size + 10);
    for (std::size_t i = 0; i < size; ++i) {
        line += kUpperHex[frame[i] >> 4];
        line += kUpperHex[frame[i] & 0x0F];
    }
    if (const int error = append(withCrc(std::move(line))); error != 0) {
        fail(error);
        return Added::Failed;
    }
    lastSequence_ = sequence;
    waiting_.push_back({sequence, std::string(isoTime), {frame, frame + size}});
    queuedFrames_.insert(std::move(bytes));
    return Added::Queued;
}

int SidsQueue::append(const std::string& entry) {
    const std::string line = size_ == 0 ? std::string(kHeader) + entry : entry;
    ssize_t count;
    do {
        count = ::write(fd_, line.data(), line.size());
    } while (count < 0 && errno == EINTR);
    if (count == static_cast<ssize_t>(line.size())) {
        size_ += count;
        dirty_ = true;
        return 0;
    }
    const int error = count < 0 ? errno : ENOSPC;
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        // The part line stays; the next open() cuts it off or skips it as damaged.
    }
    return error;
}

int SidsQueue::truncateTo(std::int64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
    size_ = size;
    dirty_ = true;
    return 0;
}

int SidsQueue::sync() {
    if (fd_ < 0) return fail(EBADF);
    if (!dirty_) return 0;
    if (::fdatasync(fd_) != 0) return fail(errno);
    dirty_ = false;
    return 0;
}

int SidsQueue::removeFront() {
    if (waiting_.empty()) return 0;
    const std::uint64_t sequence = waiting_.front().sequence;
    waiting_.pop_front();
    if (fd_ < 0) return fail(EBADF);
    if (waiting_.empty()) {
        // An empty file is the removal of all, and keeps the file from growing for ever.
        if (const int error = truncateTo(0); error != 0) return fail(error);
        lastSequence_ = 0;
        return 0;
    }
    if (const int error = append(withCrc("D " + std::to_string(sequence))); error != 0)
        return fail(error);
    return 0;
}

}  // namespace orvel2
