#pragma once

#include <string>
#include <string_view>

namespace orvel2 {

// Why an output file could not be written.
struct OutputError {
    std::string path;
    int errorNumber = 0;
    std::string describe() const;  // "cannot write 'PATH': REASON"
};

// Writes `data` to `path`, or to standard output when `path` is empty. A regular file, or one
// that does not exist yet, is replaced only once all is written (a temporary file beside it,
// then a rename), so a failure leaves it as it was; anything else (a pipe, a device such as
// /dev/full, /dev/stdout) is written directly and never replaced. Returns false and fills
// `error` when the data could not be written.
bool writeOutputFile(const std::string& path, std::string_view data, OutputError& error);

// The same, written as it comes: open, write any number of times, commit. A file that is to be
// replaced is written beside it and renamed over it by commit(); until then, and when the
// object goes without a commit, the old file stays as it was.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path, OutputError& error);
    // A failure is kept and reported by commit().
    void write(std::string_view data);
    bool commit(OutputError& error);
    // The file being written in place of the one to replace, until commit(); empty otherwise.
    const std::string& temporaryPath() const { return temporary_; }

  private:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    void flush();
    bool fail(OutputError& error, int errorNumber);

    int fd_ = -1;
    bool ownsFd_ = false;
    int error_ = 0;
    std::string shownPath_;
    std::string target_;
    std::string temporary_;  // to rename over target_, or empty
    unsigned mode_ = 0;
    std::string buffer_;
};

// Whether `a` and `b` name the same existing regular file (same device and inode, links
// followed), so that writing one would overwrite the other.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace orvel2
