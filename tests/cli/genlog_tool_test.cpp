// The log generator's command line: bad values are refused before any file is made, the help
// tells every option, and a good command line writes the generator library's bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "loggen/log_generator.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using test_support::readFile;
using test_support::runProgram;
using test_support::TempDir;
namespace fs = std::filesystem;

// ORVEL2_GENLOG_PATH must give the generator program's path; every test below starts that program
// through runProgram rather than calling the library.
const std::string kTool = ORVEL2_GENLOG_PATH;
const std::string kOut = "OUT";  // stands for the output file in the argument tables

// Takes the table's arguments by value and replaces each one equal to kOut with the real path, so
// {"-o", "OUT"} becomes {"-o", "/tmp/…/log.kss"} and the shared case table is left unchanged.
std::vector<std::string> withOutput(std::vector<std::string> arguments, const std::string& path) {
    for (auto& argument : arguments)
        if (argument == kOut) argument = path;
    return arguments;
}

// When the text holds no newline, find gives npos and substr returns the whole text, so an error
// message without a newline still compares whole.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Copies the generator's bytes into a string so they compare directly with the file contents that
// readFile returns.
std::string bytesOf(const loggen::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A refusal means exit status 2, exactly one error line followed at once by the usage text on
// standard error, nothing on standard output, and no output file.
TEST(GenlogTool, BadValuesAreRefusedWithOneLineAndNoFile) {
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    // Each prefix is completed by the refused value in single quotes, so "--seed abc" must give
    // seed + "'abc'".
    const std::string seed =
        "orvel2-genlog: --seed needs a whole number from 0 to 18446744073709551615, not ";
    const std::string passes = "orvel2-genlog: --passes needs a whole number from 1 to 10000, not ";
    const std::string perPass =
        "orvel2-genlog: --per-pass needs a whole number from 1 to 10000, not ";
    const std::string size =
        "orvel2-genlog: --size needs a whole number of bytes from 1 to 68719476736, not ";
    // The cases cover letters, a sign, values one past 2^64-1 for seed and size, zero and one past
    // the upper bound, trailing junk, an empty value, a leading space, a missing value, an unknown
    // option, a stray argument, no -o and an empty -o. Several cases put -o first to show that
    // refusal does not depend on where the bad option stands.
    const std::vector<Case> cases = {
        {{"--seed", "abc", "-o", kOut}, seed + "'abc'"},
        {{"--seed", "99999999999999999999999", "-o", kOut}, seed + "'99999999999999999999999'"},
        {{"--seed", "-1", "-o", kOut}, seed + "'-1'"},
        {{"--passes", "-1", "-o", kOut}, passes + "'-1'"},
        {{"--passes", "0", "-o", kOut}, passes + "'0'"},
        {{"--passes", "3x", "-o", kOut}, passes + "'3x'"},
        {{"--passes", "", "-o", kOut}, passes + "''"},
        {{"--passes", "10001", "-o", kOut}, passes + "'10001'"},
        {{"-o", kOut, "--per-pass", "0"}, perPass + "'0'"},
        {{"-o", kOut, "--per-pass", " 40"}, perPass + "' 40'"},
        {{"-o", kOut, "--size", "0"}, size + "'0'"},
        {{"-o", kOut, "--size", "1.5"}, size + "'1.5'"},
        {{"-o", kOut, "--size", "18446744073709551616"}, size + "'18446744073709551616'"},
        {{"-o", kOut, "--passes"}, "orvel2-genlog: --passes needs a value"},
        {{"-o", kOut, "--bogus"}, "orvel2-genlog: unknown option '--bogus'"},
        {{"-o", kOut, "extra.kss"}, "orvel2-genlog: unexpected argument 'extra.kss'"},
        {{"--passes", "3"}, "orvel2-genlog: no output file: give one with -o FILE"},
        {{"-o", ""}, "orvel2-genlog: -o needs a file name, not ''"},
    };
    TempDir dir;
    const std::string output = dir.file("log.kss");
    for (const Case& c : cases) {
        const auto arguments = withOutput(c.arguments, output);
        SCOPED_TRACE(testing::PrintToString(arguments));
        fs::remove(output);  // so that each case shows whether it made one
        const auto result = runProgram(kTool, arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(firstLine(result.err), c.firstLine);
        // find returns the index of the first newline, and that index equals the first line's
        // length only if the usage begins on the very next line.
        EXPECT_EQ(result.err.find("\nUsage: orvel2-genlog "), c.firstLine.size());
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST(GenlogTool, HelpDescribesEveryOptionOnStandardOutput) {
    // The expected defaults come from a default-built LogOptions, so the help must state whatever
    // the library's defaults are.
    const loggen::LogOptions defaults;
    // Each option with what its description has to say of its default.
    const std::vector<std::pair<std::string, std::string>> options = {
        {"-o FILE", "(required)"},
        {"--seed N", "(default " + std::to_string(defaults.seed) + ")"},
        {"--passes N", "(default " + std::to_string(defaults.passes) + ")"},
        {"--per-pass N", "(default " + std::to_string(defaults.telemetryPerPass) + ")"},
        {"--size BYTES", "(default: none"},
        {"--damage", "(default: off)"},
        {"--cut-off", "(default: off)"},
        {"--binary-times", "(default: off)"},
        {"--duplicates", "(default: off)"},
        {"-h, --help", "show this help"},
    };
    TempDir dir;
    const std::string output = dir.file("log.kss");
    // The third command line holds valid options and an -o path before --help, and it must still
    // only print help and create no file.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--seed", "5", "-o", output, "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = runProgram(kTool, arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(fs::exists(output));
        // An option's description: its line and the indented lines under it.
        std::map<std::string, std::string> descriptions;
        std::istringstream lines(result.out);
        std::string* current = nullptr;
        for (std::string line; std::getline(lines, line);) {
            // A line starting with two spaces and a dash opens a new option, keyed by the text
            // from column 2 up to the next double space: "  --seed N    …" gives "--seed N".
            if (line.rfind("  -", 0) == 0) {
                current = &descriptions[line.substr(2, line.find("  ", 2) - 2)];
            } else if (line.rfind("        ", 0) != 0) {
                current = nullptr;
            }
            // The lines are joined without newlines, so each expected phrase has to stand within
            // one line of the help.
            if (current != nullptr) *current += line;
        }
        // Map keys are unique, so an equal count means the help describes no option beyond the
        // table and lists none twice.
        EXPECT_EQ(descriptions.size(), options.size());
        for (const auto& [option, saying] : options) {
            ASSERT_TRUE(descriptions.count(option)) << option;
            EXPECT_NE(descriptions[option].find(saying), std::string::npos) << option;
        }
    }
}

TEST(GenlogTool, AFailedWriteLeavesNoHalfLog) {
    TempDir dir;
    const std::string path = dir.file("pass.kss");
    test_support::ProgramLimits limits;
    // With this file size limit, a two-pass log cannot be written whole; the write fails with
    // "File too large", and the tool must end with status 1 and remove the partial file.
    limits.fileSizeLimit = 1000;
    const auto result = runProgram(kTool, {"--passes", "2", "-o", path}, {}, {}, limits);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "orvel2-genlog: cannot write '" + path + "': File too large\n");
    EXPECT_FALSE(fs::exists(path));
}

TEST(GenlogTool, WritesTheGeneratorsBytes) {
    struct Case {
        std::vector<std::string> arguments;
        loggen::LogOptions options;
        std::size_t size = 0;  // generateLogOfSize when above 0
    };
    // Every option is moved off its default, with the seed at 2^64-1, so the parser's full range
    // and each flag's mapping to LogOptions are checked against the library's own output.
    loggen::LogOptions everything;
    everything.seed = 18446744073709551615ULL;
    everything.passes = 3;
    everything.telemetryPerPass = 12;
    everything.damage = everything.cutOffEnd = true;
    everything.binaryTimestamps = everything.duplicates = true;
    loggen::LogOptions damaged;
    damaged.seed = 9;
    damaged.damage = true;
    const std::vector<Case> cases = {
        {{"-o", kOut}, {}},
        {{"--seed", "18446744073709551615", "--passes", "3", "--per-pass", "12", "--damage",
          "--cut-off", "--binary-times", "--duplicates", "-o", kOut},
         everything},
        {{"--seed", "9", "--size", "20000", "--damage", "-o", kOut}, damaged, 20000},
    };
    TempDir dir;
    const std::string output = dir.file("log.kss");
    for (const Case& c : cases) {
        const auto arguments = withOutput(c.arguments, output);
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = runProgram(kTool, arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
        // A case with a size is compared with generateLogOfSize, and any other case with
        // generateLog, using the same options.
        const loggen::Bytes expected = c.size > 0 ? loggen::generateLogOfSize(c.options, c.size)
                                                  : loggen::generateLog(c.options);
        EXPECT_EQ(readFile(output), bytesOf(expected));
    }
}

}  // namespace
}  // namespace orvel2
