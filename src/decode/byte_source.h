#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvel2 {

// A stream of log bytes read in blocks.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Bytes read (> 0), 0 at the end, or -1 on a read error (errno-style code in errorNumber()).
    virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) = 0;
    virtual int errorNumber() const { return 0; }
};

// A log file. Directories do not open; anything else readable does (a pipe serves as a stream).
class FileSource final : public ByteSource {
  public:
    FileSource() = default;
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Returns 0, or the errno that kept the file from opening.
    int open(const std::string& path);
    void close();
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override;
    int errorNumber() const override { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace orvel2
