#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace fuzzcheck {

// An invariant failed: abort, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "INVARIANT FAILED: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The message is only built when the check fails: the checks run millions of times.
#define FUZZ_REQUIRE(condition, message)                           \
    do {                                                           \
        if (!(condition)) ::fuzzcheck::fail(std::string(message)); \
    } while (0)

inline std::string hex(std::span<const std::uint8_t> bytes, std::size_t limit = 96) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        if (i > 0) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    if (bytes.size() > limit) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

inline std::string hex(std::string_view text, std::size_t limit = 96) {
    return hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), limit);
}

// The text in quotes on one line: bytes other than printable ASCII as \xNN.
inline std::string quoted(std::string_view text, std::size_t limit = 200) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    out += text.size() > limit ? "\"... (" + std::to_string(text.size()) + " bytes)" : "\"";
    return out;
}

inline std::string numberText(double value) {
    char text[64];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", value,
                  static_cast<unsigned long long>(bits));
    return text;
}

inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reads the fuzzer's input front to back; past its end every byte reads as 0.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t high = byte();
        return static_cast<std::uint16_t>(high << 8 | byte());
    }
    std::span<const std::uint8_t> take(std::size_t count) {
        count = count < left() ? count : left();
        const std::span<const std::uint8_t> part(data_ + at_, count);
        at_ += count;
        return part;
    }
    std::span<const std::uint8_t> rest() { return take(left()); }
    std::size_t left() const { return size_ - at_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzzcheck
