/*
 * Runs the built orvel2-decode tool as a child process on small logs made with loggen and compares
 * its exact standard output, standard error and exit status. The fixture writes two logs that
 * every test reuses. The tests cover each output format and its locale rules, an output file that
 * is replaced only by a complete run, refusal to write over an input log, and cleanup after a
 * signal. Usage mistakes end with status 2 and a "Try ... --help" line, while failures while
 * running end with status 1.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "loggen/log_generator.h"
#include "support/expected_texts.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using test_support::readFile;
using test_support::runProgram;
using test_support::TempDir;
using test_support::writeFile;

const std::string kTool = ORVEL2_DECODE_PATH;

// Concatenates `times` copies of `field`. Zero or fewer gives "", which keeps the long expected
// CSV rows short to write.
std::string repeat(const std::string& field, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += field;
    return out;
}

const std::string kHeader(test_support::kCsvHeader);

// Returns the file as bytes so that more frames can be appended to a copy of an existing log.
loggen::Bytes readFileBytes(const std::string& path) {
    const std::string text = readFile(path);
    return loggen::Bytes(text.begin(), text.end());
}

class DecodeTool : public ::testing::Test {
  protected:
    // Log A holds a text timestamp, a telemetry frame and an AX.25 header frame that gives no
    // record, so A yields one record. Log B starts with two noise bytes that must be skipped and
    // then holds one telemetry frame. The space in "b b.kss" checks that a path reaches the tool
    // as one argument.
    void SetUp() override {
        loggen::Telemetry first;
        // 512 in raw[0] is expected to show as 8.28 in CSV and as 8.276506024096387 in JSON.
        first.raw[0] = 512;
        // 4660 is 0x1234, which the report shows as "&H1234".
        first.raw[19] = 4660;
        loggen::Bytes a;
        loggen::appendKissFrame(
            a, loggen::timestampContent("2014-01-19 12:34:56.000 UTC;123.4;45.6;100"));
        loggen::appendKissFrame(a, loggen::telemetryContent(first));
        loggen::appendKissFrame(a, loggen::ax25Header("APRS", "DL1ABC", 0));
        loggen::Bytes b{0x11, 0x22};  // noise before the first frame
        loggen::Telemetry second;
        second.clock[0] = 57;
        loggen::appendKissFrame(b, loggen::telemetryContent(second));
        logA_ = dir_.file("a.kss");
        logB_ = dir_.file("b b.kss");
        writeFile(logA_, a);
        writeFile(logB_, b);
    }

    TempDir dir_;
    std::string logA_, logB_;
};

// Every CSV row ends with ';' and CRLF. The second row comes from log B and shows 0.00 for
// azimuth, elevation and illumination, unlike the first row.
TEST_F(DecodeTool, CsvOfSeveralLogsInPointAndCommaLocales) {
    const auto point = runProgram(kTool, {logA_, logB_}, {"LANG=C.UTF-8"});
    EXPECT_EQ(point.exitStatus, 0);
    EXPECT_EQ(point.err, "");
    EXPECT_EQ(point.out, kHeader + "8.28;" + repeat("0.00;", 18) +
                             "4660.00;15735.00;123.40;45.60;100.00;25.00;\r\n" +
                             repeat("0.00;", 20) + "15735.00;" + repeat("0.00;", 3) + "25.00;\r\n");

    // Each environment should select a comma as the decimal mark. The last one checks that LC_ALL
    // outranks LC_NUMERIC=C.
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"LANG=de_DE.UTF-8"},
          std::vector<std::string>{"LANG=C", "LC_NUMERIC=fr_FR.UTF-8"},
          std::vector<std::string>{"LANG=C", "LC_NUMERIC=C", "LC_ALL=de_DE.UTF-8"}}) {
        const auto comma = runProgram(kTool, {"--format", "csv", logA_, logB_}, env);
        EXPECT_EQ(comma.out, kHeader + "8,28;" + repeat("0,00;", 18) +
                                 "4660,00;15735,00;123,40;45,60;100,00;25,00;\r\n" +
                                 repeat("0,00;", 20) + "15735,00;" + repeat("0,00;", 3) +
                                 "25,00;\r\n")
            << env.back();
    }
}

// JSON keeps '.' and full precision even under a German locale. Record 2, from log B, keeps log
// A's timestamp text but reads 0 for azimuth, elevation and illumination.
TEST_F(DecodeTool, JsonLines) {
    const auto result = runProgram(kTool, {"--format=jsonl", logA_, logB_}, {"LANG=de_DE.UTF-8"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "{\"record\":1,\"timestamp\":\"2014-01-19 12:34:56.000 UTC\",\"clock\":\"2014-01-19 "
              "12:34:56\",\"uptime\":\"05d 03h 07m 09s\",\"azimuth\":123.4,\"elevation\":45.6,"
              "\"illumination\":100,\"values\":[8.276506024096387,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
              "0,0,4660,15735,123.4,45.6,100,25]}\n"
              "{\"record\":2,\"timestamp\":\"2014-01-19 12:34:56.000 UTC\",\"clock\":\"2014-01-19 "
              "12:34:57\",\"uptime\":\"05d 03h 07m 09s\",\"azimuth\":0,\"elevation\":0,"
              "\"illumination\":0,\"values\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,15735,0,0,0,"
              "25]}\n");
}

TEST_F(DecodeTool, ReportOfOneRecord) {
    const auto result = runProgram(kTool, {"--format", "report", "--record", "1", logA_, logB_},
                                   {"LANG=de_DE.UTF-8"});
    EXPECT_EQ(result.exitStatus, 0);
    const std::string& out = result.out;
    // The first 86 characters are the title, its underline of '=' and a blank line, each ending in
    // CRLF.
    EXPECT_EQ(out.substr(0, 86),
              "Orvel-2 Telemetry Decoder\r\n"
              "=======================================================\r\n\r\n");
    // Two labelled columns per line joined by '|', with a comma decimal from the German locale.
    EXPECT_NE(out.find("\r\nSolar 0 Volt                    8,28      V          |  Solar 1 Volt  "
                       "                  0,00      V       \r\n"),
              std::string::npos);
    EXPECT_NE(out.find("\r\nBatt Pack Curr                  0,00      mA         |  Status 1      "
                       "                  &H1234            \r\n"),
              std::string::npos);
    EXPECT_NE(out.find("\r\nQTH Sat_El                      45,6      deg        |  QTH Sat_Illum "
                       "                  100       %       \r\n"),
              std::string::npos);
    // The whole report of one record is expected to be exactly 15 lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 15);
}

TEST_F(DecodeTool, WritesTheOutputFileOnlyWhenComplete) {
    const std::string output = dir_.file("out.csv");
    writeFile(output, "old contents");
    ::chmod(output.c_str(), 0640);
    const std::string link = dir_.file("link.csv");
    // Writing through a link must replace the target, keep the link a link and keep the target's
    // 0640 mode.
    std::filesystem::create_symlink(output, link);

    auto result = runProgram(kTool, {"-o", link, logA_});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(output).substr(0, kHeader.size()), kHeader);
    struct stat info {};
    ::stat(output.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A failed run leaves the file as it was and no temporary file behind.
    writeFile(output, "old contents");
    result = runProgram(kTool, {"-o", output, logA_, dir_.file("missing.kss")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(output), "old contents");
    // Four entries: both logs, out.csv and link.csv, so no temporary file is left by the run that
    // failed on missing.kss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 4);
}

TEST_F(DecodeTool, StandardInputAndDevicesAreWrittenDirectly) {
    std::string log = readFile(logA_);
    // "-" reads the log from standard input. /dev/stdout is written directly, so the records
    // arrive in the captured output.
    auto result = runProgram(kTool, {"-f", "jsonl", "-o", "/dev/stdout", "-"}, {}, log);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.substr(0, 12), "{\"record\":1,");
}

TEST_F(DecodeTool, Errors) {
    const std::string missing = dir_.file("missing.kss");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "orvel2-decode: no log given\nTry 'orvel2-decode --help' for more information.\n"},
        {{"--bogus", logA_},
         2,
         "orvel2-decode: unknown option '--bogus'\nTry 'orvel2-decode --help' for more "
         "information.\n"},
        {{"--format", "xml", logA_},
         2,
         "orvel2-decode: unknown format 'xml' (csv, jsonl, report or stats)\nTry 'orvel2-decode "
         "--help' for more information.\n"},
        {{"--times", "-f", "jsonl", logA_},
         2,
         "orvel2-decode: --times goes with --format csv\nTry 'orvel2-decode --help' for more "
         "information.\n"},
        {{"--format", "report", logA_},
         2,
         "orvel2-decode: --format report needs --record N\nTry 'orvel2-decode --help' for more "
         "information.\n"},
        {{"--record", "1", logA_},
         2,
         "orvel2-decode: --record goes with --format report\nTry 'orvel2-decode --help' for more "
         "information.\n"},
        {{"-o"},
         2,
         "orvel2-decode: option '-o' needs a value\nTry 'orvel2-decode --help' for more "
         "information.\n"},
        {{logA_, missing},
         1,
         "orvel2-decode: cannot open log '" + missing + "': No such file or directory\n"},
        {{dir_.path().string()},
         1,
         "orvel2-decode: cannot open log '" + dir_.path().string() + "': Is a directory\n"},
        {{"-f", "report", "-r", "3", logA_, logB_},
         1,
         "orvel2-decode: record 3 does not exist: the logs hold 2 records\n"},
        {{"-f", "report", "-r", "0", logA_},
         1,
         "orvel2-decode: record 0 does not exist: the logs hold 1 records\n"},
        {{"-f", "report", "-r", "x", logA_},
         2,
         "orvel2-decode: record number 'x' is not a whole number\nTry 'orvel2-decode --help' for "
         "more information.\n"},
        {{"-o", dir_.file("no/such/folder.csv"), logA_},
         1,
         "orvel2-decode: cannot write '" + dir_.file("no/such/folder.csv") +
             "': No such file or directory\n"},
        {{"-o", "/dev/full", logA_},
         1,
         "orvel2-decode: cannot write '/dev/full': No space left on device\n"},
        {{"-o", dir_.path().string(), logA_},
         1,
         "orvel2-decode: cannot write '" + dir_.path().string() + "': Is a directory\n"},
    };
    // Every case, including the /dev/full write failure, must leave standard output empty.
    for (const auto& c : cases) {
        const auto result = runProgram(kTool, c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "") << c.err;
    }
    // The failed write into "no/such/folder.csv" must not create any folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("no")));
}

TEST_F(DecodeTool, StreamsPastTenThousandRecords) {
    loggen::Bytes log;
    loggen::appendKissFrame(log, loggen::timestampContent("2023-05-03 07:38:56.077 UTC;1;2;3"));
    // 10005 records per pass, so that two passes of the same log pass ten thousand. For i = 10004:
    // seconds 10004 % 60 = 44, minutes 166 % 60 = 46, hours 12 + 2 = 14, hence the "14:46:44"
    // expected for record 20010.
    for (int i = 0; i < 10005; ++i) {
        loggen::Telemetry telemetry;
        telemetry.clock[0] = static_cast<std::uint8_t>(i % 60);
        telemetry.clock[1] = static_cast<std::uint8_t>(i / 60 % 60);
        telemetry.clock[2] = static_cast<std::uint8_t>(12 + i / 3600);
        loggen::appendKissFrame(log, loggen::telemetryContent(telemetry));
    }
    const std::string path = dir_.file("long.kss");
    writeFile(path, log);

    auto result = runProgram(kTool, {"-f", "jsonl", path, path});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // The log given twice yields 2 × 10005 record lines. Record numbers continue across logs
    // rather than restarting.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 20010);
    EXPECT_NE(result.out.find("{\"record\":20010,\"timestamp\":\"2023-05-03 07:38:56.077 "
                              "UTC\",\"clock\":\"2014-01-19 14:46:44\","),
              std::string::npos);

    result = runProgram(kTool, {"-f", "report", "-r", "20010", path, path});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // The timestamp text "…;1;2;3" puts 1 in the azimuth field, which the last record still
    // carries.
    EXPECT_NE(result.out.find("QTH Sat_Az                      1 "), std::string::npos);

    result = runProgram(kTool, {"-f", "stats", path});
    // One timestamp frame plus 10005 telemetry frames gives 10006 frames.
    EXPECT_EQ(result.out,
              "{\"frames\":10006,\"timestamps\":1,\"timestamps_cleared\":0,\"cut_off\":0,"
              "\"short\":0,\"other_stations\":0,\"not_telemetry\":0,\"telemetry\":10005,"
              "\"dropped_full\":0,\"duplicates\":0,\"bad_escapes\":0,\"oversized\":0,"
              "\"records\":10005}\n");
}

TEST_F(DecodeTool, StatsTimesAndDuplicates) {
    // Log A again, its telemetry heard a second time on TNC port 1, then a binary timestamp.
    loggen::Bytes log = readFileBytes(logA_);
    loggen::Telemetry first;
    first.raw[0] = 512;
    first.raw[19] = 4660;
    loggen::Bytes again = loggen::telemetryContent(first);
    again[0] = 0x10;
    loggen::appendKissFrame(log, again);
    // These bytes are taken as they stand. The counts below expect the frame to count as a second
    // timestamp.
    loggen::appendKissFrame(log, loggen::Bytes{9, 0, 0, 0x01, 0x87, 0xE0, 0x8C, 0xCA, 0xCD});
    loggen::appendKissFrame(log, loggen::telemetryContent(loggen::Telemetry{}));
    log.insert(log.end(), {0xC0, 0x00, 0xDB, 0x41});  // a bad escape in a cut-off frame
    const std::string path = dir_.file("dup.kss");
    writeFile(path, log);

    // Seven frames: log A's three, the repeat, the binary timestamp, one more telemetry frame and
    // the unfinished one with the bad escape. Three are telemetry and one is a duplicate.
    const std::string counts =
        "{\"frames\":7,\"timestamps\":2,\"timestamps_cleared\":0,\"cut_off\":1,\"short\":1,"
        "\"other_stations\":0,\"not_telemetry\":0,\"telemetry\":3,\"dropped_full\":0,"
        "\"duplicates\":1,\"bad_escapes\":1,\"oversized\":0,";
    auto result = runProgram(kTool, {"--format=stats", path});
    EXPECT_EQ(result.out, counts + "\"records\":3}\n");
    result = runProgram(kTool, {"--format=stats", "--drop-duplicates", path});
    // --drop-duplicates removes the repeat heard on the other port, so 3 records become 2 while
    // the frame counts stay the same.
    EXPECT_EQ(result.out, counts + "\"records\":2}\n");

    const std::string firstValues =
        "8.28;" + repeat("0.00;", 18) + "4660.00;15735.00;123.40;45.60;100.00;25.00;\r\n";
    // The last record keeps the azimuth, elevation and illumination of log A's text timestamp,
    // because no new values arrived in the same log.
    const std::string lastValues = repeat("0.00;", 20) + "15735.00;123.40;45.60;100.00;25.00;\r\n";
    result = runProgram(kTool, {"--times", "--drop-duplicates", path}, {"LANG=C.UTF-8"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "Record;Timestamp;Clock;Uptime;" + kHeader +
                              "1;2014-01-19 12:34:56.000 UTC;2014-01-19 12:34:56;05d 03h 07m 09s;" +
                              firstValues +
                              "2;2023-05-03 07:38:56.077 UTC;2014-01-19 12:34:56;05d 03h 07m 09s;" +
                              lastValues);
    result = runProgram(kTool, {path}, {"LANG=C.UTF-8"});
    // Without --drop-duplicates the repeat appears as a second copy of the first row.
    EXPECT_EQ(result.out, kHeader + firstValues + firstValues + lastValues);
}

TEST_F(DecodeTool, RefusesToWriteOverALog) {
    const std::string before = readFile(logA_);
    const std::string link = dir_.file("link.kss");
    std::filesystem::create_symlink(logA_, link);
    // The log named directly and through a link must both be refused with status 2. The message
    // names the real log path in both cases.
    for (const std::string& output : {logA_, link}) {
        const auto result = runProgram(kTool, {"-o", output, logB_, logA_});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.err, "orvel2-decode: the output '" + output + "' is the log '" + logA_ +
                                  "': it is not overwritten\n");
        EXPECT_EQ(readFile(logA_), before);
    }
}

TEST_F(DecodeTool, AFailedRunLeavesNoOutputBehind) {
    // A link to a file yet to be made: the file appears only with a complete output.
    const std::string link = dir_.file("dangling.csv");
    const std::string target = dir_.file("target.csv");
    std::filesystem::create_symlink(target, link);
    // Record 9 does not exist in log A's single record, so the run fails and the link's target
    // must not appear.
    auto result = runProgram(kTool, {"-f", "report", "-r", "9", "-o", link, logA_});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(target));
    result = runProgram(kTool, {"-o", link, logA_});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target).substr(0, kHeader.size()), kHeader);

    // Standard output that is a log is refused like -o.
    const std::string command = "'" + kTool + "' '" + logA_ + "' 1>>'" + logA_ + "'";
    const std::string before = readFile(logA_);
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
    EXPECT_EQ(readFile(logA_), before);

    // Standard input that cannot be read is found before a byte is written.
    const std::string closedInput =
        "'" + kTool + "' '" + logA_ + "' - <&- >'" + dir_.file("stdout") + "' 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(closedInput.c_str())), 1);
    EXPECT_EQ(readFile(dir_.file("stdout")), "");
}

TEST_F(DecodeTool, AnInterruptedRunRemovesItsTemporaryFile) {
    const std::string output = dir_.file("out.csv");
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // The child reads the log from a pipe whose write end the parent keeps open. The tool
    // therefore waits for more input with its temporary file already made. If exec fails, the
    // child exits with 127.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::close(input[1]);
        ::execl(kTool.c_str(), kTool.c_str(), "-o", output.c_str(), "-", nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    const std::string log = readFile(logA_);
    ASSERT_EQ(::write(input[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
    // Wait (at most 5 s) for the temporary file beside the output.
    auto files = [&] {
        return std::distance(std::filesystem::directory_iterator(dir_.path()), {});
    };
    for (int i = 0; i < 500 && files() < 3; ++i)
        ::usleep(10000);
    // Three entries: the two logs plus the temporary file. out.csv itself does not exist yet.
    EXPECT_EQ(files(), 3);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input[1]);
    // The tool is expected to end by SIGTERM itself, yet remove its temporary file first.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(files(), 2);  // the two logs, nothing else
}

// --help prints the usage line to standard output and exits with 0. --version prints the name and
// number.
TEST(DecodeToolInfo, HelpAndVersion) {
    const auto help = runProgram(kTool, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.substr(0, 40), "Usage: orvel2-decode [OPTION]... LOG...\n");
    const auto version = runProgram(kTool, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "orvel2-decode 0.4\n");
}

}  // namespace
}  // namespace orvel2
