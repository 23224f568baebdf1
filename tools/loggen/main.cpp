// orvel2-genlog: writes synthetic KISS logs of satellite passes for samples, tests and benchmarks.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "loggen/log_generator.h"

namespace {

// Every uint64 value is a valid seed, so --seed accepts 0 to 18446744073709551615.
constexpr std::uint64_t kMaxSeed = std::numeric_limits<std::uint64_t>::max();
// The generator counts uptime seconds in an int: 10000 passes of 10000 frames (at most 14 s
// apart, an hour between passes) stay below 1.5e9 of them.
constexpr std::uint64_t kMaxPasses = 10000;
// Bounds --per-pass; together with kMaxPasses it limits the uptime count described above.
constexpr std::uint64_t kMaxPerPass = 10000;
// The whole log is made in memory before it is written.
constexpr std::uint64_t kMaxSize = std::uint64_t{64} << 30;

// Printed to stderr after every usage error.
const char* const kUsageText =
    "Usage: orvel2-genlog [--seed N] [--passes N] [--per-pass N] [--damage] [--cut-off]\n"
    "                     [--binary-times] [--duplicates] [--size BYTES] -o FILE\n"
    "Try 'orvel2-genlog --help' for more information.\n";

// Printed in full to stdout by -h or --help, which then exits with 0.
const char* const kHelpText =
    "Usage: orvel2-genlog [--seed N] [--passes N] [--per-pass N] [--damage] [--cut-off]\n"
    "                     [--binary-times] [--duplicates] [--size BYTES] -o FILE\n"
    "Writes a synthetic KISS log of Orvel-2 satellite passes: telemetry frames, timestamp\n"
    "frames, other stations' traffic and the satellite's beacons. The same options always give\n"
    "the same bytes.\n"
    "\n"
    "  -o FILE          the log to write (required); an existing file is replaced\n"
    "  --seed N         seed of the log's random choices, 0 to 18446744073709551615 (default 1)\n"
    "  --passes N       satellite passes, 1 to 10000 (default 1)\n"
    "  --per-pass N     telemetry frames in each pass, 1 to 10000 (default 40)\n"
    "  --size BYTES     a log of exactly BYTES bytes, 1 to 68719476736, made of one-pass logs\n"
    "                   of 40 telemetry frames and cut where the size is reached; --passes,\n"
    "                   --per-pass and --cut-off then do not count (default: none, the passes\n"
    "                   decide the size)\n"
    "  --damage         line noise between frames, bad escapes, oversized, short and empty\n"
    "                   frames (default: off)\n"
    "  --cut-off        end the log inside a telemetry frame (default: off)\n"
    "  --binary-times   a binary timestamp frame (milliseconds since 1970) before every frame\n"
    "                   instead of a text one before every third telemetry frame (default: off)\n"
    "  --duplicates     some telemetry frames heard twice, as by two receivers (default: off)\n"
    "  -h, --help       show this help and exit\n"
    "\n"
    "Exit status: 0 when the log was written, 1 when it could not be, 2 on wrong usage.\n";

// Prints the message after the program name, then the short usage, and gives status 2 for main to
// return.
int wrongUsage(const std::string& message) {
    std::fprintf(stderr, "orvel2-genlog: %s\n", message.c_str());
    std::fputs(kUsageText, stderr);
    return 2;
}

// The whole text as a decimal number from `least` to `most`: no sign, space or other character.
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t least,
                                         std::uint64_t most) {
    // from_chars here takes no sign, leading space or 0x prefix, fails on empty text and reports
    // values beyond uint64 as out of range. ptr must reach the end, so trailing characters are
    // refused, e.g. '12a' or '12 '.
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    // The range check comes after parsing so that a value that fits uint64 but lies outside
    // least..most, e.g. --passes 0, is refused.
    if (value < least || value > most) return std::nullopt;
    return value;
}

int badNumber(std::string_view option, std::string_view value, const char* what,
              std::uint64_t least, std::uint64_t most) {
    // what goes right after 'whole number'; e.g. ' of bytes' gives "--size needs a whole number of
    // bytes from 1 to 68719476736, not 'x'".
    return wrongUsage(std::string(option) + " needs a whole number" + what + " from " +
                      std::to_string(least) + " to " + std::to_string(most) + ", not '" +
                      std::string(value) + "'");
}

}  // namespace

int main(int argc, char** argv) {
    orvel2::loggen::LogOptions options;
    std::size_t size = 0;
    std::string output;
    // Arguments are read left to right. A repeated option overwrites its earlier value, and -h or
    // --help takes effect only when it is reached before an error.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(kHelpText, stdout);
            return 0;
        }
        if (argument == "--damage") {
            options.damage = true;
            continue;
        }
        if (argument == "--cut-off") {
            options.cutOffEnd = true;
            continue;
        }
        if (argument == "--binary-times") {
            options.binaryTimestamps = true;
            continue;
        }
        if (argument == "--duplicates") {
            options.duplicates = true;
            continue;
        }
        const bool takesValue = argument == "-o" || argument == "--seed" ||
                                argument == "--passes" || argument == "--per-pass" ||
                                argument == "--size";
        if (!takesValue) {
            // A lone '-' counts as an unexpected argument, not an option.
            const bool option = argument.size() > 1 && argument[0] == '-';
            return wrongUsage((option ? "unknown option '" : "unexpected argument '") +
                              std::string(argument) + "'");
        }
        // A value-taking option given as the last argument is a usage error. Otherwise the next
        // argument is taken as its value, even when it starts with '-'.
        if (i + 1 >= argc) return wrongUsage(std::string(argument) + " needs a value");
        const std::string_view value = argv[++i];
        if (argument == "-o") {
            if (value.empty()) return wrongUsage("-o needs a file name, not ''");
            output = value;
        } else if (argument == "--seed") {
            const auto seed = wholeNumber(value, 0, kMaxSeed);
            if (!seed) return badNumber(argument, value, "", 0, kMaxSeed);
            options.seed = *seed;
        } else if (argument == "--passes") {
            const auto passes = wholeNumber(value, 1, kMaxPasses);
            if (!passes) return badNumber(argument, value, "", 1, kMaxPasses);
            // The ranges checked above keep the values within int, so these casts cannot overflow.
            options.passes = static_cast<int>(*passes);
        } else if (argument == "--per-pass") {
            const auto perPass = wholeNumber(value, 1, kMaxPerPass);
            if (!perPass) return badNumber(argument, value, "", 1, kMaxPerPass);
            options.telemetryPerPass = static_cast<int>(*perPass);
        } else {
            const auto bytes = wholeNumber(value, 1, kMaxSize);
            if (!bytes) return badNumber(argument, value, " of bytes", 1, kMaxSize);
            // size stays 0 unless --size is given; main uses that to choose between the two
            // generators.
            size = static_cast<std::size_t>(*bytes);
        }
    }
    // Checked after all arguments, so -o may come anywhere on the line.
    if (output.empty()) return wrongUsage("no output file: give one with -o FILE");

    orvel2::loggen::Bytes log;
    try {
        // Only bad_alloc is caught. The whole log is built before the file is opened, so a failure
        // here leaves any existing output untouched.
        log = size > 0 ? orvel2::loggen::generateLogOfSize(options, size)
                       : orvel2::loggen::generateLog(options);
    } catch (const std::bad_alloc&) {
        std::fputs("orvel2-genlog: not enough memory to make the log\n", stderr);
        return 1;
    }
    // "wb" replaces an existing file and writes the bytes unchanged.
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "orvel2-genlog: cannot write '%s': %s\n", output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // errno is saved right after fwrite because fclose may change it. When fwrite succeeded but
    // fclose failed, fclose's errno is reported instead.
    const bool written = std::fwrite(log.data(), 1, log.size(), file) == log.size();
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "orvel2-genlog: cannot write '%s': %s\n", output.c_str(),
                     std::strerror(written ? errno : writeError));
        // Half a log would pass for a cut-off one; a device stays.
        std::error_code error;
        // is_regular_file and remove report errors through error instead of throwing, so a failed
        // cleanup still ends with status 1.
        if (std::filesystem::is_regular_file(output, error)) std::filesystem::remove(output, error);
        return 1;
    }
    // Status 0 only after every byte was written and the file was closed.
    return 0;
}
