// What the headless tool does with logs and outputs that are not as they should be: one clear
// line and a failing status, or the records that can be read, and never a lost or broken file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "loggen/log_generator.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using test_support::ProgramLimits;
using test_support::readFile;
using test_support::runProgram;
using test_support::TempDir;
using test_support::writeFile;
namespace fs = std::filesystem;

const std::string kTool = ORVEL2_DECODE_PATH;

// Counts newline characters only, so a final line without '\n' is not counted.
std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Concatenates `count` KISS frames, each holding a default Telemetry record. A log of n frames is
// expected to give n records.
loggen::Bytes telemetryFrames(int count) {
    loggen::Bytes log;
    for (int i = 0; i < count; ++i)
        loggen::appendKissFrame(log, loggen::telemetryContent(loggen::Telemetry{}));
    return log;
}

class BadInput : public ::testing::Test {
  protected:
    void SetUp() override {
        // Readable for another user too, for the cases that run the tool as "nobody".
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }
    // Writes `bytes` into the temporary folder under `name` and returns the full path for the
    // tool's arguments.
    std::string log(const std::string& name, const loggen::Bytes& bytes) {
        const std::string path = dir_.file(name);
        writeFile(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(BadInput, LogsThatCannotBeReadAreNamedWithTheirCause) {
    const std::string output = dir_.file("out.csv");
    // Giving the folder itself as the log must fail before any output file is created.
    auto result = runProgram(kTool, {"-o", output, dir_.path().string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "orvel2-decode: cannot open log '" + dir_.path().string() + "': Is a directory\n");
    EXPECT_FALSE(fs::exists(output));

    const std::string secret = log("secret.kss", telemetryFrames(1));
    // Only the owner may read the file. Root ignores mode bits, so under root the tool runs as
    // nobody, who is not the owner. Otherwise the file gets no permissions at all and its owner is
    // refused.
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    ProgramLimits nobody;
    nobody.asNobody = ::geteuid() == 0;
    if (!nobody.asNobody) fs::permissions(secret, fs::perms::none);
    result = runProgram(kTool, {secret}, {}, {}, nobody);
    // Status 127 means the tool was never started as nobody, so the case cannot be checked.
    if (result.exitStatus == 127) GTEST_SKIP() << "the tool cannot be started as nobody from here";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "orvel2-decode: cannot open log '" + secret + "': Permission denied\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(BadInput, EmptyAndRandomLogsGiveOnlyTheHeader) {
    std::mt19937_64 random(2014);
    // 100 MiB of noise from a fixed seed, so every run sees the same bytes. 100u << 20 is a
    // multiple of 8, so each 8-byte copy stays inside the buffer.
    loggen::Bytes noise(100u << 20);
    for (std::size_t i = 0; i < noise.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(noise.data() + i, &word, 8);
    }
    for (const std::string& path : {log("empty.kss", {}), log("noise.kss", noise)}) {
        const auto result = runProgram(kTool, {path});
        EXPECT_EQ(result.exitStatus, 0) << path;
        EXPECT_EQ(result.err, "") << path;
        // CSV output starts with its header, so one line means no record was decoded.
        EXPECT_EQ(lines(result.out), 1u) << path;
    }
}

TEST_F(BadInput, CutOffEndsKeepTheRecordsBeforeThem) {
    loggen::Bytes hugeFrame = telemetryFrames(2);
    const loggen::Bytes timestamp = loggen::timestampContent("12:00 UTC;1;2;3");
    hugeFrame.push_back(0xC0);
    hugeFrame.insert(hugeFrame.end(), timestamp.begin(), timestamp.end());
    // The timestamp frame is never closed. Only the two finished telemetry frames may give
    // records, and the 10 MiB tail must not fail the run.
    hugeFrame.resize(hugeFrame.size() + (10u << 20), 'a');  // 10 MiB and no FEND
    loggen::Bytes insideEscape = telemetryFrames(3);
    // An unfinished frame ending on an escape byte must be ignored, leaving the three records
    // before it.
    insideEscape.insert(insideEscape.end(), {0xC0, 0x00, 0x41, 0xDB});
    loggen::Bytes cutTelemetry = telemetryFrames(4);
    // Dropping the last byte leaves the fourth frame unfinished, so three records are expected.
    cutTelemetry.resize(cutTelemetry.size() - 1);

    const struct {
        std::string log;
        std::size_t records;
    } cases[] = {{log("huge.kss", hugeFrame), 2},
                 {log("escape.kss", insideEscape), 3},
                 {log("cut.kss", cutTelemetry), 3}};
    for (const auto& c : cases) {
        // JSON lines have no header, so line count equals record count.
        const auto result = runProgram(kTool, {"-f", "jsonl", c.log});
        EXPECT_EQ(result.exitStatus, 0) << c.log;
        EXPECT_EQ(result.err, "") << c.log;
        EXPECT_EQ(lines(result.out), c.records) << c.log;
    }
}

TEST_F(BadInput, AFullDiskLeavesTheOldFile) {
    // 5000 records are more than 4 KiB of CSV, so the write hits the limit.
    const std::string source = log("pass.kss", telemetryFrames(5000));
    const std::string existing = dir_.file("existing.csv");
    writeFile(existing, "keep me");
    ProgramLimits small;
    small.fileSizeLimit = 4096;  // the disk is full after 4 KiB
    const auto result = runProgram(kTool, {"-o", existing, source}, {}, {}, small);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "orvel2-decode: cannot write '" + existing + "': File too large\n");
    EXPECT_EQ(readFile(existing), "keep me");
    // The two entries are pass.kss and existing.csv.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 2);  // no temporary left
}

TEST_F(BadInput, ADeviceIsWrittenNeverReplaced) {
    const std::string source = log("pass.kss", telemetryFrames(5000));
    const std::string device = dir_.file("full");
    // The node is made so that writing to it fails with "No space left on device". The tool must
    // write into it directly and leave it a character device instead of replacing it with a
    // regular file.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    const auto result = runProgram(kTool, {"-o", device, source});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "orvel2-decode: cannot write '" + device + "': No space left on device\n");
    EXPECT_TRUE(fs::is_character_file(device));
}

TEST_F(BadInput, AFolderTheUserMayNotWriteIntoIsReported) {
    // The temporary folder belongs to root and grants others no write permission, so nobody cannot
    // create new.csv there.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string source = log("pass.kss", telemetryFrames(10));
    ProgramLimits nobody;
    nobody.asNobody = true;
    const auto result = runProgram(kTool, {"-o", dir_.file("new.csv"), source}, {}, {}, nobody);
    if (result.exitStatus == 127) GTEST_SKIP() << "the tool cannot be started as nobody from here";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "orvel2-decode: cannot write '" + dir_.file("new.csv") + "': Permission denied\n");
    EXPECT_FALSE(fs::exists(dir_.file("new.csv")));
}

}  // namespace
}  // namespace orvel2
