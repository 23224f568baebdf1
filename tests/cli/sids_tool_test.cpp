// The tool forwarding the satellite's frames to a telemetry database, one HTTP POST each, to a
// local server: what every request holds, what each answer does to the frame, and how the
// queue file carries frames over outages, runs and a cut write.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loggen/log_generator.h"
#include "support/http_stub.h"
#include "support/kiss_link_peers.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test_support::HttpStub;
using test_support::KissTcpServer;
using test_support::ProgramLimits;
using test_support::ProgramResult;
using test_support::readFile;
using test_support::runProgram;
using test_support::StartedProgram;
using test_support::TempDir;
using test_support::writeFile;

// Every test starts this program. The build supplies its path as the ORVEL2_DECODE_PATH macro.
const std::string kTool = ORVEL2_DECODE_PATH;
// This is the KISS frame delimiter. framesOf splits a stream at each occurrence of it.
constexpr char kFend = '\xC0';

// The station of every run; formBody() holds the same settings as the form has them.
const std::vector<std::string> kStation{"--callsign",  "VK2/DL1ABC-7", "--latitude", "-33.86",
                                        "--longitude", "-151.21",      "--norad-id", "53106"};

// The bytes are copied one for one, so zeros, FENDs and other binary bytes survive. That lets the
// recordings that framesOf returns be compared with this text.
std::string asText(const loggen::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The frame comes back as text, so a whole log can be built by concatenating these pieces.
std::string kiss(const loggen::Bytes& content) {
    return asText(loggen::kissFrame(content));
}

// A KISS frame that carries a timestamp text. As the tests below show, the tool sets the time in
// force from such a frame for the frames that come after it, even across log files.
std::string textTimestamp(std::string_view text) {
    return kiss(loggen::timestampContent(text));
}

// A frame of the satellite that is not telemetry, with `text` after its AX.25 header.
loggen::Bytes satelliteFrame(std::string_view text, std::uint8_t command = 0x00, int ssid = 0) {
    // The ssid goes into the header that loggen builds. Its first byte is replaced on the next
    // line.
    loggen::Bytes content = loggen::ax25Header("CQ", "VU4ZOD", ssid);
    // Byte 0 becomes the KISS command byte, which hexOf leaves out. Tests can vary it without
    // changing the form the frame gives.
    content[0] = command;
    content.insert(content.end(), text.begin(), text.end());
    return content;
}

// The frame after its command byte in upper-case hex.
std::string hexOf(const loggen::Bytes& content) {
    // Each byte becomes two digits, high nibble first; for example, 0x86 gives "86".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // The loop starts at 1 to skip the command byte. Content of zero or one byte gives an empty
    // hex.
    for (std::size_t i = 1; i < content.size(); ++i) {
        hex += kDigits[content[i] >> 4];
        hex += kDigits[content[i] & 0x0F];
    }
    return hex;
}

// What `orvel2-decode --version` prints after the name.
std::string toolVersion() {
    // The version is asked of the same tool, so the expected forms follow whatever the build
    // prints.
    const std::string out = runProgram(kTool, {"--version"}).out;
    const std::string name = "orvel2-decode ";
    // Any output other than the name, the version and exactly one ending newline becomes a marker
    // text. No form can match it, so comparisons fail and show what was printed.
    if (!out.starts_with(name) || !out.ends_with('\n')) return "<no version in '" + out + "'>";
    // The substring keeps the characters between the name and the final newline.
    return out.substr(name.size(), out.size() - name.size() - 1);
}

// The form of one frame of the station above, `timestamp` encoded.
std::string formBody(const std::string& hex, const std::string& timestamp,
                     const std::string& longitude = "151.21000W",
                     const std::string& latitude = "33.86000S") {
    // It is static, so the tool runs with --version only on the first call in the process; every
    // later form reuses that text.
    static const std::string version = toolVersion();
    // The fields come in this fixed order. The "/" of the callsign is percent-encoded as %2F, and
    // the station's -151.21 longitude is expected as 151.21000W.
    return "noradID=53106&source=VK2%2FDL1ABC-7&timestamp=" + timestamp + "&frame=" + hex +
           "&locator=longLat&longitude=" + longitude + "&latitude=" + latitude +
           "&version=" + version;
}

// A "YYYY-MM-DD HH:MM:SS.mmm UTC" text as the form's timestamp.
std::string formTime(const std::string& text) {
    // 27 is the length of "YYYY-MM-DD HH:MM:SS.mmm UTC", so only times with exactly three decimals
    // are converted. Anything else becomes a marker that no form can match.
    if (text.size() != 27 || !text.ends_with(" UTC")) return "<not an arrival time: " + text + ">";
    // For example, "2023-05-03 07:38:56.077 UTC" gives the date, T, then 07, %3A, 38, %3A, then
    // "56.077" taken from offset 17, then Z: "2023-05-03T07%3A38%3A56.077Z".
    return text.substr(0, 10) + "T" + text.substr(11, 2) + "%3A" + text.substr(14, 2) + "%3A" +
           text.substr(17, 6) + "Z";
}

// Each line is stored without its newline.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // The loop resumes after each newline found. Two newlines in a row give an empty line.
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    // A last piece without a newline still counts as a line. An empty text gives no lines, and
    // "a\n" and "a" both give {"a"}, so callers check the ending separately.
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// The last line of standard error, which sums the run up; all of it when that line is not
// ended or not the only summary.
std::string summaryOf(const std::string& err) {
    // Lines are counted as summaries by their "sent " prefix.
    const auto lines = linesOf(err);
    int summaries = 0;
    for (const auto& line : lines)
        summaries += line.starts_with("sent ") ? 1 : 0;
    // With no lines, no final newline, or no summary line or more than one, the whole error text
    // is returned. A failed comparison then shows everything the tool printed.
    if (lines.empty() || !err.ends_with('\n') || summaries != 1) return err;
    // If the single summary is not the last line, the last line is still returned, and the
    // comparison fails.
    return lines.back();
}

// The frames of a KISS stream as they stand between FENDs.
std::vector<std::string> framesOf(const std::string& stream) {
    std::vector<std::string> frames;
    // Bytes before the first FEND are never part of a frame.
    std::size_t from = stream.find(kFend);
    while (from != std::string::npos) {
        const std::size_t end = stream.find(kFend, from + 1);
        // A piece after the last FEND has no closing FEND, so a cut final frame is left out.
        if (end == std::string::npos) break;
        // Back-to-back FENDs enclose nothing and are skipped. Frame bytes are kept as they stand,
        // still KISS-escaped.
        if (end > from + 1) frames.push_back(stream.substr(from + 1, end - from - 1));
        from = end;
    }
    return frames;
}

// This is the result of one run through SidsTool::run.
struct ToolRun {
    int status = -2;  // -2: still running at the timeout, and killed
    // Wall time from start to the end of waiting or killing, used to check how --wait ends a run.
    double seconds = 0;
    std::string out, err;
};

// Each test gets its own temporary folder and its own HTTP stub, so queues and requests never
// carry from one test to another.
class SidsTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // HOME points at this folder, so it must exist before any run.
        std::filesystem::create_directory(dir_.file("home"));
        // The stub must listen before the tool runs. A failed start aborts the test.
        ASSERT_TRUE(stub_.start());
    }

    // The queue is always in the test's folder: with --queue, and the default folder too.
    std::vector<std::string> environment() const {
        // ABadSettingStopsTheRunBeforeAnythingIsQueuedOrSent checks the data folder named here for
        // files.
        return {"HOME=" + dir_.file("home"), "XDG_DATA_HOME=" + dir_.file("data")};
    }
    std::string queuePath() const { return dir_.file("queue"); }
    // The log is written under the test's folder, and its path is returned for use as a tool
    // argument.
    std::string writeLog(const std::string& name, const std::string& bytes) const {
        const std::string path = dir_.file(name);
        writeFile(path, bytes);
        return path;
    }
    // The database address, the station and the queue.
    std::vector<std::string> settings(const std::string& url) const {
        // Tests that change one setting find the option by name and replace the element after it,
        // so each option must stay directly before its value.
        std::vector<std::string> arguments{"--sids-url", url};
        arguments.insert(arguments.end(), kStation.begin(), kStation.end());
        arguments.insert(arguments.end(), {"--queue", queuePath()});
        return arguments;
    }
    std::vector<std::string> submitArguments(const std::vector<std::string>& logs,
                                             const std::vector<std::string>& extra) const {
        // The logs follow --submit. Extra arguments such as --wait go last.
        std::vector<std::string> arguments{"--submit"};
        arguments.insert(arguments.end(), logs.begin(), logs.end());
        const auto rest = settings(stub_.url());
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // This runs the tool to its end with a 90 s limit and collects its exit status, time and
    // output.
    ToolRun run(const std::vector<std::string>& arguments) const {
        const auto start = std::chrono::steady_clock::now();
        ToolRun result;
        {
            StartedProgram tool(kTool, arguments, dir_.file("out"), dir_.file("err"),
                                environment());
            // An empty result means the tool still ran after 90 s. It is then killed, and the
            // status becomes -2.
            const auto status = tool.wait(seconds(90));
            if (!status) tool.stop(SIGKILL);
            result.status = status.value_or(-2);
        }
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.out = readFile(dir_.file("out"));
        result.err = readFile(dir_.file("err"));
        return result;
    }
    ToolRun submit(const std::vector<std::string>& logs,
                   const std::vector<std::string>& extra = {}) const {
        return run(submitArguments(logs, extra));
    }
    // Only requests from index `from` on are returned, so a test can look at just those of a later
    // run. A `from` past the end gives none.
    std::vector<std::string> bodies(std::size_t from = 0) const {
        std::vector<std::string> bodies;
        const auto requests = stub_.requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            bodies.push_back(requests[i].body);
        return bodies;
    }

    TempDir dir_;
    HttpStub stub_;
};

// One log holds every kind of frame. Exactly the six sent ones must appear as POST bodies, in log
// order, over one connection.
TEST_F(SidsTool, EveryForwardedFrameIsPostedWithEveryFieldExact) {
    const std::string version = toolVersion();
    ASSERT_FALSE(version.empty());
    // The version is taken into the form without encoding, so it may only hold characters that
    // need none.
    ASSERT_EQ(version.find_first_not_of("0123456789.-abcdefghijklmnopqrstuvwxyz"),
              std::string::npos)
        << version;  // taken into the form as it is

    const loggen::Bytes telemetry = loggen::telemetryContent(loggen::Telemetry{});
    // A non-zero command byte 0x10 and ssid 3. The frame is still expected as a body.
    const loggen::Bytes beacon = satelliteFrame("Orvel-2 beacon: all systems nominal", 0x10, 3);
    const loggen::Bytes lastPort = satelliteFrame(">hello", 0xF0, 15);
    // Command byte 0x01. No body is expected for this frame.
    const loggen::Bytes command = satelliteFrame("a TNC command, no frame", 0x01);
    // Telemetry under another name in the header. It is expected not to be posted.
    const loggen::Bytes otherStation = loggen::telemetryContent(loggen::Telemetry{}, "DL1ABC");
    const loggen::Bytes headerOnly = satelliteFrame("");  // 16 bytes after the command byte
    // One byte short of a full header. This frame is expected to be dropped.
    const loggen::Bytes tooShort(headerOnly.begin(), headerOnly.end() - 1);
    loggen::Bytes big = satelliteFrame("");
    // The filler is the low byte of size*7, which gives many byte values. The assert below proves
    // some of them needed escaping.
    while (big.size() < 601)
        big.push_back(static_cast<std::uint8_t>(big.size() * 7));
    ASSERT_GT(kiss(big).size(), big.size() + 2);  // FEND and FESC in it, escaped in the log
    loggen::Telemetry later;
    // Each change of clock[0] makes the content differ from `telemetry` and from the others, so
    // none counts as heard again.
    later.clock[0] = 1;
    const loggen::Bytes untimed = loggen::telemetryContent(later);
    later.clock[0] = 2;
    const loggen::Bytes onTheMinute = loggen::telemetryContent(later);
    later.clock[0] = 3;
    // The last 10 bytes of this frame are cut below, so the log ends inside a frame that is
    // neither sent nor counted.
    const std::string cutOff = kiss(loggen::telemetryContent(later));

    // The text time covers the frames up to the binary timestamp. "07:41" has no seconds, so
    // `untimed` goes without time; "07:42:00" then times `onTheMinute` as .000.
    const std::string log = textTimestamp("2023-05-03 07:38:56.077 UTC;123.4;45.6;100") +
                            kiss(telemetry) + kiss(beacon) + kiss(lastPort) + kiss(command) +
                            kiss(otherStation) + kiss(tooShort) + kiss(headerOnly) +
                            kiss(loggen::binaryTimestampContent(1683099601005)) +
                            kiss(telemetry) /* heard again */ + kiss(big) +
                            textTimestamp("2023-05-03 07:41 UTC;10.0;20.0;100") + kiss(untimed) +
                            textTimestamp("2023-05-03 07:42:00 UTC") + kiss(onTheMinute) +
                            cutOff.substr(0, cutOff.size() - 10);

    const ToolRun result = submit({writeLog("pass.kss", log)});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    // The six sent frames are telemetry, beacon, lastPort, headerOnly, big and onTheMinute.
    // `untimed` is the one without time, and the repeated telemetry frame is in no count.
    EXPECT_EQ(summaryOf(result.err), "sent 6, queued 0, refused 0, without time 1");

    const std::string first = "2023-05-03T07%3A38%3A56.077Z";
    // The bodies are in log order. The first and fourth are written out in full: the telemetry
    // frame and the header-only frame.
    const std::vector<std::string> expected{
        "noradID=53106&source=VK2%2FDL1ABC-7&timestamp=2023-05-03T07%3A38%3A56.077Z&frame="
        "86A24040404060ACAA68B49E886103F01000016338220C13010E14000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000005030709773DEAEBECEDEEEF&locator=longLat&"
        "longitude=151.21000W&latitude=33.86000S&version=" +
            version,
        formBody(hexOf(beacon), first),
        formBody(hexOf(lastPort), first),
        formBody("86A24040404060ACAA68B49E886103F0", first),
        formBody(hexOf(big), "2023-05-03T07%3A40%3A01.005Z"),
        formBody(hexOf(onTheMinute), "2023-05-03T07%3A42%3A00.000Z"),
    };
    EXPECT_EQ(bodies(), expected);
    // Every request must use the same method, path and form content type, and arrive on the first
    // connection.
    for (const auto& request : stub_.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/telemetry/");
        const auto type = request.headers.find("content-type");
        ASSERT_NE(type, request.headers.end());
        EXPECT_EQ(type->second, "application/x-www-form-urlencoded");
        EXPECT_EQ(request.connection, 1);
    }
    // All six posts reuse that single connection.
    EXPECT_EQ(stub_.connections(), 1);
}

// The first field of a timestamp text as the database takes it, or no time for the frame.
TEST_F(SidsTool, OnlyATimeOfTheExactFormGoesWithAFrame) {
    // Each case is a timestamp text and the form time it should give.
    struct Case {
        const char* text;
        const char* timestamp;  // nullptr: the frame counts as without time
    };
    const std::vector<Case> cases = {
        {"2023-05-03 07:38:56 UTC", "2023-05-03T07%3A38%3A56.000Z"},
        {"2023-05-03 07:38:56.5 UTC", "2023-05-03T07%3A38%3A56.500Z"},
        {"2023-05-03 07:38:56.07 UTC;1;2;3", "2023-05-03T07%3A38%3A56.070Z"},
        {"2023-12-31 23:59:59.999 UTC;359.9;-1.5", "2023-12-31T23%3A59%3A59.999Z"},
        {"2023-05-03 07:38:56.0771 UTC", nullptr},
        {"2023-05-03 07:38:56. UTC", nullptr},
        {"2023-05-03 7:38:56 UTC", nullptr},
        {"2023-05-03T07:38:56 UTC", nullptr},
        {"2023-05-03 07:38:56 UTC ;1;2;3", nullptr},
        {"UTC 2023-05-03 07:38:56", nullptr},
        {"2023-05-03 07:38:56", nullptr},  // no "UTC": the time in force is cleared
    };
    std::string log;
    std::vector<std::string> expected;
    int withoutTime = 0;
    // Each case's timestamp directly precedes its own frame, so every frame shows the effect of
    // the text just before it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const loggen::Bytes frame = satelliteFrame("frame " + std::to_string(i));
        log += textTimestamp(cases[i].text) + kiss(frame);
        // A valid time is expected in the form. Fractions are padded to milliseconds: ".5" gives
        // ".500", and ".07" gives ".070".
        if (cases[i].timestamp != nullptr) {
            expected.push_back(formBody(hexOf(frame), cases[i].timestamp));
        } else {
            // The case "...56.0771 UTC" follows a valid time, yet its frame counts as without
            // time. A rejected text therefore does not leave the earlier time in force.
            ++withoutTime;
        }
    }
    const ToolRun result = submit({writeLog("times.kss", log)});
    EXPECT_EQ(result.status, 0);
    // With 4 valid cases out of 11, this expects "sent 4, queued 0, refused 0, without time 7".
    EXPECT_EQ(summaryOf(result.err), "sent " + std::to_string(expected.size()) +
                                         ", queued 0, refused 0, without time " +
                                         std::to_string(withoutTime));
    EXPECT_EQ(bodies(), expected);
}

// Each case is a separate run. The expected latitude and longitude go into the form, rounded to
// five decimals with N/S and E/W in place of the sign.
TEST_F(SidsTool, CoordinatesHaveFiveDecimalsAndAHemisphere) {
    struct Case {
        const char* latitude;
        const char* longitude;
        const char* latitudeField;
        const char* longitudeField;
    };
    // Rounding is shown by 52.520008 giving 52.52001 and 13.404954 giving 13.40495. The sign
    // becomes the letter, so -90 gives 90.00000S.
    const std::vector<Case> cases = {
        {"52.520008", "13.404954", "52.52001N", "13.40495E"},
        {"0", "180", "0.00000N", "180.00000E"},
        {"-90", "-180", "90.00000S", "180.00000W"},
        {"7.5", "-0.25", "7.50000N", "0.25000W"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.latitude) + " " + c.longitude);
        const loggen::Bytes frame = satelliteFrame("frame " + std::to_string(i));
        // The same file name is rewritten for each case, since every run reads only its own log.
        const std::string log =
            writeLog("pass.kss", textTimestamp("2023-05-03 07:38:56.077 UTC") + kiss(frame));
        std::vector<std::string> arguments = submitArguments({log}, {});
        *(std::find(arguments.begin(), arguments.end(), "--latitude") + 1) = c.latitude;
        *(std::find(arguments.begin(), arguments.end(), "--longitude") + 1) = c.longitude;
        // Requests of earlier cases stay in the stub, so only those after this index are compared.
        const std::size_t before = stub_.requests().size();
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(summaryOf(result.err), "sent 1, queued 0, refused 0");
        EXPECT_EQ(bodies(before),
                  std::vector<std::string>{formBody(hexOf(frame), "2023-05-03T07%3A38%3A56.077Z",
                                                    c.longitudeField, c.latitudeField)});
    }
}

// Two frames against a server that answers as the row says; then a second run, with no log,
// against a server that takes everything, sends what the first kept.
struct Answers {
    // This is the test name of the row and all that PrintTo shows.
    const char* name;
    // These are answered in order. Requests past the list get 201.
    std::vector<int> statuses;  // then 201
    // When set, the stub answers nothing for the whole first run.
    bool silent;
    int wait;                 // --wait
    // Frames are indexes into the two frames of the log. A frame appears once for each attempt.
    std::vector<int> frames;  // the frame of each request, in order
    // Delays are checked from request 1 on, each against the request before it.
    std::vector<int> delays;  // seconds after the request before; -1: not timed
    // The expected exit status of the first run.
    int status;
    const char* summary;
    // The frames the second run should post from the queue.
    std::vector<int> nextFrames;
    const char* nextSummary;
    // gtest prints the row by name in failure messages, not by its fields.
    friend void PrintTo(const Answers& answers, std::ostream* out) { *out << answers.name; }
};

class SidsAnswers : public SidsTool, public ::testing::WithParamInterface<Answers> {};

TEST_P(SidsAnswers, EachAnswerSendsRefusesOrKeepsTheFrame) {
    const Answers& row = GetParam();
    // Both frames share the one timestamp before them.
    const loggen::Bytes frames[] = {satelliteFrame("first"), satelliteFrame("second")};
    const std::string log =
        textTimestamp("2023-05-03 07:38:56.077 UTC") + kiss(frames[0]) + kiss(frames[1]);
    auto bodiesOf = [&](const std::vector<int>& indexes) {
        std::vector<std::string> bodies;
        for (const int i : indexes)
            bodies.push_back(formBody(hexOf(frames[i]), "2023-05-03T07%3A38%3A56.077Z"));
        return bodies;
    };

    stub_.setStatuses(row.statuses);
    stub_.setSilent(row.silent);
    const ToolRun result =
        submit({writeLog("pass.kss", log)}, {"--wait", std::to_string(row.wait)});
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(summaryOf(result.err), row.summary);
    EXPECT_EQ(bodies(), bodiesOf(row.frames));
    const auto requests = stub_.requests();
    for (std::size_t i = 1; i < requests.size() && i < row.delays.size(); ++i) {
        if (row.delays[i] < 0) continue;
        const auto gap = std::chrono::duration_cast<milliseconds>(requests[i].received -
                                                                  requests[i - 1].received);
        // The gap must fall in [delay-0.1 s, delay+0.9 s). For a 2 s delay, that is 1900 to 2899
        // ms.
        EXPECT_GE(gap.count(), row.delays[i] * 1000 - 100) << "request " << i;
        EXPECT_LT(gap.count(), row.delays[i] * 1000 + 900) << "request " << i;
    }
    if (row.silent) {
        // Ended by --wait, not by waiting 10 s for the answer.
        EXPECT_GE(result.seconds, row.wait - 0.1);
        EXPECT_LT(result.seconds, 9.0);
    }

    // The second run goes to a server that answers 201 to everything and has no log, so it can
    // only post what the first run queued.
    stub_.setSilent(false);
    stub_.setStatuses({});
    const ToolRun next = submit({});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(summaryOf(next.err), row.nextSummary);
    // Only requests after those of the first run are compared.
    EXPECT_EQ(bodies(requests.size()), bodiesOf(row.nextFrames));
}

// One row a line or two.
// clang-format off
const std::vector<Answers> kAnswerRows = {
    {"Created", {}, false, 20, {0, 1}, {}, 0, "sent 2, queued 0, refused 0", {},
     "sent 0, queued 0, refused 0"},
    {"OkThenBadRequest", {200, 400}, false, 20, {0, 1}, {}, 0, "sent 1, queued 0, refused 1", {},
     "sent 0, queued 0, refused 0"},
    // Retried after 1 s, then 2 s; after a success the next failure waits 1 s again.
    {"ServerErrors", {500, 503, 201, 500}, false, 30, {0, 0, 0, 1, 1}, {-1, 1, 2, -1, 1}, 0,
     "sent 2, queued 0, refused 0", {}, "sent 0, queued 0, refused 0"},
    {"NoAnswerWithinTenSeconds", {HttpStub::kNoAnswer}, false, 30, {0, 0, 1}, {-1, 11, -1}, 0,
     "sent 2, queued 0, refused 0", {}, "sent 0, queued 0, refused 0"},
    {"SilentUntilTheWaitEnds", {}, true, 3, {0}, {}, 1, "sent 0, queued 2, refused 0", {0, 1},
     "sent 2, queued 0, refused 0"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, SidsAnswers, ::testing::ValuesIn(kAnswerRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The server goes away while a request is pending and comes back on the same port. All five frames
// must be posted, each once, except the unanswered one.
TEST_F(SidsTool, AnOutageLosesNothingAndRepeatsNothing) {
    std::string log = textTimestamp("2023-05-03 07:38:56.077 UTC");
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        const loggen::Bytes frame = satelliteFrame("frame " + std::to_string(i));
        log += kiss(frame);
        expected.push_back(formBody(hexOf(frame), "2023-05-03T07%3A38%3A56.077Z"));
    }
    // The first is taken; the server goes down while the second waits for its answer.
    stub_.setStatuses({201, HttpStub::kNoAnswer});
    // --wait 40 gives enough time for the 3 s outage.
    StartedProgram tool(kTool, submitArguments({writeLog("pass.kss", log)}, {"--wait", "40"}),
                        dir_.file("out"), dir_.file("err"), environment());
    // Stopping only after the second request has arrived makes that request the one left
    // unanswered.
    ASSERT_TRUE(stub_.waitForRequests(2, seconds(20))) << readFile(dir_.file("err"));
    const std::uint16_t port = stub_.port();
    stub_.stop();
    std::this_thread::sleep_for(seconds(3));
    // The same port is needed because the tool keeps the one address from --sids-url.
    ASSERT_TRUE(stub_.start(port));
    EXPECT_EQ(tool.wait(seconds(60)), 0);
    EXPECT_EQ(summaryOf(readFile(dir_.file("err"))), "sent 5, queued 0, refused 0");

    // The second again, unanswered the first time; every other once, all in order.
    expected.insert(expected.begin() + 1, expected[1]);
    EXPECT_EQ(bodies(), expected);
    const auto requests = stub_.requests();
    ASSERT_EQ(requests.size(), expected.size());
    EXPECT_EQ(requests[0].connection, 1);
    EXPECT_EQ(requests[1].connection, 1);
    // The repeated request and those after it come on a new connection, opened after the restart.
    EXPECT_GT(requests[2].connection, 1);
}

// The first run, with no server, queues both old frames. The second run gets the old log again and
// the new log twice, and must post each frame exactly once, the queued ones first.
TEST_F(SidsTool, FramesKeptByOneRunAreSentFirstByTheNextAndNeverTwice) {
    const loggen::Bytes frames[] = {satelliteFrame("old 1"), satelliteFrame("old 2"),
                                    satelliteFrame("new 1"), satelliteFrame("new 2")};
    const std::string oldLog = writeLog("old.kss", textTimestamp("2023-05-03 07:38:56.077 UTC") +
                                                       kiss(frames[0]) + kiss(frames[1]));
    // Its first frame goes with the time the log before left in force.
    const std::string newLog =
        writeLog("new.kss",
                 kiss(frames[2]) + textTimestamp("2023-05-03 09:15:00.250 UTC") + kiss(frames[3]));

    const std::uint16_t port = stub_.port();
    stub_.stop();
    // --wait 1 makes the run give up quickly. That ends it with exit status 1 and the frames
    // queued.
    const ToolRun down = submit({oldLog}, {"--wait", "1"});
    EXPECT_EQ(down.status, 1);
    EXPECT_EQ(summaryOf(down.err), "sent 0, queued 2, refused 0");

    ASSERT_TRUE(stub_.start(port));
    const ToolRun up = submit({oldLog, newLog, newLog});
    EXPECT_EQ(up.status, 0);
    // 4 and not 8: the old log's frames are already in the queue, and the second copy of the new
    // log adds nothing.
    EXPECT_EQ(summaryOf(up.err), "sent 4, queued 0, refused 0");
    const std::string first = "2023-05-03T07%3A38%3A56.077Z";
    EXPECT_EQ(bodies(), (std::vector<std::string>{
                            formBody(hexOf(frames[0]), first), formBody(hexOf(frames[1]), first),
                            formBody(hexOf(frames[2]), first),
                            formBody(hexOf(frames[3]), "2023-05-03T09%3A15%3A00.250Z")}));
}

// A power cut in the middle of writing the queue's last entry.
TEST_F(SidsTool, ACutLastQueueEntryIsCountedAndTheRestIsSent) {
    const loggen::Bytes frames[] = {satelliteFrame("one"), satelliteFrame("two"),
                                    satelliteFrame("three")};
    const std::string log =
        writeLog("pass.kss", textTimestamp("2023-05-03 07:38:56.077 UTC") + kiss(frames[0]) +
                                 kiss(frames[1]) + kiss(frames[2]));
    const std::uint16_t port = stub_.port();
    stub_.stop();
    // Every frame is queued because the server is down.
    const ToolRun down = submit({log}, {"--wait", "1"});
    EXPECT_EQ(down.status, 1);
    EXPECT_EQ(summaryOf(down.err), "sent 0, queued 3, refused 0");

    // The queue is text: a header line, then one "F ..." line per frame with the frame's hex
    // between spaces.
    const std::string queue = readFile(queuePath());
    const auto lines = linesOf(queue);
    ASSERT_TRUE(queue.ends_with('\n')) << queue;
    ASSERT_EQ(lines.size(), 4u) << queue;
    EXPECT_EQ(lines[0], "# orvel2 SiDS queue");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(lines[i + 1].starts_with("F ")) << lines[i + 1];
        EXPECT_NE(lines[i + 1].find(" " + hexOf(frames[i]) + " "), std::string::npos)
            << lines[i + 1];
    }
    // This drops the final newline and the latter half of the last entry. For an 80-character
    // entry, 41 bytes go, and its first 40 characters stay without a newline.
    writeFile(queuePath(), queue.substr(0, queue.size() - lines.back().size() / 2 - 1));

    ASSERT_TRUE(stub_.start(port));
    const ToolRun up = submit({});
    EXPECT_EQ(up.status, 0);
    // The two whole entries are sent and the cut one is counted as damaged, without failing the
    // run.
    EXPECT_EQ(summaryOf(up.err), "sent 2, queued 0, refused 0, damaged queue entries 1");
    EXPECT_EQ(bodies(), (std::vector<std::string>{
                            formBody(hexOf(frames[0]), "2023-05-03T07%3A38%3A56.077Z"),
                            formBody(hexOf(frames[1]), "2023-05-03T07%3A38%3A56.077Z")}));
}

TEST_F(SidsTool, FramesTheQueueCannotTakeAreCountedAndFailTheRun) {
    const loggen::Bytes frames[] = {satelliteFrame("one"), satelliteFrame("two")};
    const std::string log = writeLog("pass.kss", textTimestamp("2023-05-03 07:38:56.077 UTC") +
                                                     kiss(frames[0]) + kiss(frames[1]));
    // Files may hold the queue's first line and entry, and standard error, but no more: the
    // second entry finds the disk full.
    ProgramLimits full;
    full.fileSizeLimit = 150;
    const ProgramResult result =
        runProgram(kTool, submitArguments({log}, {}), environment(), {}, full);
    // The server is up, yet the second frame is never posted. A frame that cannot be queued is
    // therefore not sent either, and the run fails.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "orvel2-decode: cannot queue a frame: No space left on device; such frames are "
              "lost\nsent 1, queued 0, refused 0, not queued 1\n");
    EXPECT_EQ(bodies(),
              std::vector<std::string>{formBody(hexOf(frames[0]), "2023-05-03T07%3A38%3A56.077Z")});
}

TEST_F(SidsTool, ABadSettingStopsTheRunBeforeAnythingIsQueuedOrSent) {
    struct Case {
        const char* option;
        const char* value;  // nullptr: the option left out
        std::string message;
    };
    // Each case changes or removes one setting of an otherwise valid run.
    const std::vector<Case> cases = {
        {"--sids-url", nullptr, "--sids-url is not set"},
        {"--sids-url", "ftp://x/", "--sids-url \"ftp://x/\" is not an http:// or https:// address"},
        {"--callsign", "DL 1",
         "--callsign \"DL 1\" may hold only letters, digits, \"-\" and \"/\""},
        {"--latitude", "91",
         "--latitude \"91\" is not a latitude from -90 to 90 (decimal degrees, negative south)"},
        {"--latitude", "north",
         "--latitude \"north\" is not a latitude from -90 to 90 (decimal degrees, negative south)"},
        {"--longitude", "-180.5",
         "--longitude \"-180.5\" is not a longitude from -180 to 180 (decimal degrees, negative "
         "west)"},
        {"--norad-id", "0",
         "--norad-id \"0\" is not a NORAD catalogue number (a positive integer)"},
        {"--norad-id", "4x",
         "--norad-id \"4x\" is not a NORAD catalogue number (a positive integer)"},
    };
    const std::string log = writeLog(
        "pass.kss", textTimestamp("2023-05-03 07:38:56.077 UTC") + kiss(satelliteFrame("frame")));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + (c.value != nullptr ? c.value : "left out"));
        std::vector<std::string> arguments = submitArguments({log}, {});
        const auto at = std::find(arguments.begin(), arguments.end(), c.option);
        ASSERT_NE(at, arguments.end());
        if (c.value != nullptr) {
            *(at + 1) = c.value;
        } else {
            // Removing the option and its value leaves the setting unset.
            arguments.erase(at, at + 2);
        }
        const ToolRun result = run(arguments);
        // Exit status 2 is expected for a bad setting, unlike the 1 of runs that leave frames
        // queued or lost.
        EXPECT_EQ(result.status, 2);
        const auto lines = linesOf(result.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "orvel2-decode: " + c.message);
        // No summary line may follow the message.
        EXPECT_EQ(result.err.find("\nsent "), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(queuePath()));
        const auto data = dir_.path() / "data";
        // With --queue given, no file may appear under the default data folder either. Folders are
        // allowed.
        if (std::filesystem::exists(data)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
                EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
    // These hold across all cases together: not one connection was made to the stub.
    EXPECT_EQ(stub_.connections(), 0);
    EXPECT_TRUE(stub_.requests().empty());
}

// Listening to a TNC, each frame goes with the TNC's time when it sent one before it, else with
// the arrival time the recording writes before it.
TEST_F(SidsTool, ReceivedFramesGoWithTheTncTimeOrTheirArrivalTime) {
    // The tool connects to this peer with --kiss-tcp and writes what it hears to the recording
    // file.
    KissTcpServer peer;
    const loggen::Bytes timed = satelliteFrame("timed by the TNC");
    const loggen::Bytes untimed = satelliteFrame("timed on arrival");
    const std::string recording = dir_.file("recording.kss");
    std::vector<std::string> arguments{"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port()),
                                       "--recording", recording};
    const auto rest = settings(stub_.url());
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    StartedProgram tool(kTool, arguments, dir_.file("out"), dir_.file("err"), environment());

    ASSERT_TRUE(peer.acceptConnection());
    // The TNC's timestamp is followed by the frame it times.
    ASSERT_TRUE(
        peer.send(textTimestamp("2023-05-03 07:38:56.077 UTC;123.4;45.6;100") + kiss(timed)));
    ASSERT_TRUE(stub_.waitForRequests(1, seconds(20))) << readFile(dir_.file("err"));
    // The second frame is sent only after the first was posted, and it has no timestamp of its
    // own.
    ASSERT_TRUE(peer.send(kiss(untimed)));
    ASSERT_TRUE(stub_.waitForRequests(2, seconds(20))) << readFile(dir_.file("err"));
    // On SIGTERM the tool is expected to exit with status 0 and still print its summary.
    EXPECT_EQ(tool.stop(SIGTERM), 0);
    EXPECT_EQ(summaryOf(readFile(dir_.file("err"))), "sent 2, queued 0, refused 0");

    // The frame the recording holds just before the untimed one is the arrival time that the tool
    // wrote.
    const auto recorded = framesOf(readFile(recording));
    const auto at = std::find(recorded.begin(), recorded.end(), asText(untimed));
    ASSERT_NE(at, recorded.end());
    ASSERT_NE(at, recorded.begin());
    const std::string& arrival = *(at - 1);
    // Its first byte must be 0x09. The rest is the arrival text that formTime converts to the
    // expected form time.
    ASSERT_EQ(arrival[0], '\x09') << arrival;
    EXPECT_EQ(bodies(),
              (std::vector<std::string>{formBody(hexOf(timed), "2023-05-03T07%3A38%3A56.077Z"),
                                        formBody(hexOf(untimed), formTime(arrival.substr(1)))}));
}

}  // namespace
}  // namespace orvel2
