// The headless tool listening to a TNC: through Direwolf over KISS TCP, through a serial line,
// and against a peer that sends what no TNC should. What it prints live, what its recording
// holds, and what decoding the recording afterwards gives must all agree.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "loggen/log_generator.h"
#include "support/direwolf_tnc.h"
#include "support/expected_texts.h"
#include "support/kiss_link_peers.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test_support::DirewolfTnc;
using test_support::KissTcpClient;
using test_support::KissTcpServer;
using test_support::PtyPair;
using test_support::readFile;
using test_support::runProgram;
using test_support::StartedProgram;
using test_support::TempDir;
using test_support::writeFile;

// ORVEL2_DECODE_PATH must give the decoder program's path; both the live runs and the later
// decoding of files use that program.
const std::string kTool = ORVEL2_DECODE_PATH;
// The KISS frame delimiter; framesOf splits streams on it, and the tests write it by hand to open
// or close frames.
constexpr char kFend = '\xC0';

std::string asText(const loggen::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Returns the loggen KISS encoding of the content as a string, so it joins directly with stream
// text and with what the peers send.
std::string kissFrame(const loggen::Bytes& content) {
    return asText(loggen::kissFrame(content));
}

// Frames built from different seconds differ in both clock and value: second 7 gives clock[0] 7
// and raw[0] 107, and second 67 gives clock 7 and raw 167.
loggen::Telemetry telemetryAt(int second) {
    loggen::Telemetry telemetry;
    telemetry.clock[0] = static_cast<std::uint8_t>(second % 60);
    telemetry.raw[0] = static_cast<std::int16_t>(100 + second);
    return telemetry;
}

// Each line keeps its newline, and a trailing piece without one is still a line: "a\nb" gives
// {"a\n", "b"}, and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from + 1));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// The frames of a KISS stream as they stand between FENDs, escapes and all.
std::vector<std::string> framesOf(const std::string& stream) {
    std::vector<std::string> frames;
    std::size_t from = stream.find(kFend);
    while (from != std::string::npos) {
        const std::size_t end = stream.find(kFend, from + 1);
        if (end == std::string::npos) break;
        if (end > from + 1) frames.push_back(stream.substr(from + 1, end - from - 1));
        from = end;
    }
    return frames;
}

// The low nibble of the KISS type byte is the command, and 0 means data. The frame must not be
// empty, which framesOf guarantees.
bool isDataFrame(const std::string& frame) {
    return (frame[0] & 0x0F) == 0;
}

// What Direwolf hands on to the other clients: the data frames alone (see DirewolfCopies).
std::string dataFramesOf(const std::string& stream) {
    // Each data frame is wrapped again in its own pair of FENDs, so the result is again a stream
    // that framesOf can split.
    std::string out;
    for (const auto& frame : framesOf(stream))
        if (isDataFrame(frame)) out += kFend + frame + kFend;
    return out;
}

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Milliseconds since 1970 of a "YYYY-MM-DD HH:MM:SS.mmm UTC" text, or -1.
std::int64_t arrivalTime(const std::string& text) {
    std::tm time{};
    int millisecond = 0;
    char tail[8] = {};
    // The length of exactly 27 and the "UTC" tail reject any other text. sscanf returns 8 only
    // when all eight fields are read.
    if (text.size() != 27 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %3s", &time.tm_year, &time.tm_mon,
                    &time.tm_mday, &time.tm_hour, &time.tm_min, &time.tm_sec, &millisecond,
                    tail) != 8 ||
        std::string(tail) != "UTC") {
        return -1;
    }
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC, whatever the
    // local time zone is.
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    return static_cast<std::int64_t>(::timegm(&time)) * 1000 + millisecond;
}

// The recording holds the frames the tool received, a timestamp frame of their arrival, within
// [from, to], before each data frame whose frame before did not set a time.
void expectRecording(const std::string& recording, const std::string& received, std::int64_t from,
                     std::int64_t to) {
    ASSERT_FALSE(recording.empty());
    // expected is built from the received frames, with an "<arrival>" placeholder before each data
    // frame that needs a recorded arrival time.
    std::vector<std::string> expected, actual = framesOf(recording);
    bool timeSet = false;
    for (const auto& frame : framesOf(received)) {
        if (isDataFrame(frame) && !timeSet) expected.push_back("<arrival>");
        expected.push_back(frame);
        // A frame sets the time when its command byte is 9 and it either holds "UTC" text or is
        // exactly nine bytes long. The data frame that follows then needs no arrival frame of its
        // own.
        timeSet =
            frame[0] == '\x09' && (frame.find("UTC") != std::string::npos || frame.size() == 9);
    }
    // Each placeholder position in the recording must hold a type-9 frame with a parsable time
    // inside the run, allowing 1 ms slack at each end. It is then replaced by the placeholder, so
    // the final equality checks everything else byte for byte. A frame that does not parse fails
    // both checks.
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (expected[i] != "<arrival>") continue;
        const std::int64_t time = actual[i][0] == '\x09' ? arrivalTime(actual[i].substr(1)) : -1;
        EXPECT_TRUE(time >= from - 1 && time <= to + 1) << "frame " << i << ": " << actual[i];
        if (time >= 0) actual[i] = "<arrival>";
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(recording.front(), kFend);
    EXPECT_EQ(recording.back(), kFend);
}

std::string decodeFile(const TempDir& dir, const std::string& log,
                       const std::vector<std::string>& options) {
    // Every call overwrites the same reference.kss in the directory. Only standard output is
    // returned, and the exit status is not checked.
    const std::string path = dir.file("reference.kss");
    writeFile(path, log);
    std::vector<std::string> arguments = options;
    arguments.push_back(path);
    return runProgram(kTool, arguments).out;
}

// The --times CSV line without its timestamp, which the arrival time may replace.
std::string withoutTimestamp(const std::string& line) {
    // "a;b;c" gives "a;c": the text from the first semicolon up to the second is dropped. A line
    // with fewer than two semicolons is returned unchanged.
    const std::size_t first = line.find(';');
    const std::size_t second = first == std::string::npos ? first : line.find(';', first + 1);
    return second == std::string::npos ? line : line.substr(0, first) + line.substr(second);
}

// Live --times CSV output against decoding the same frames from a file: the header and every
// record but for its timestamp.
void expectRecordsOf(const std::string& live, const std::string& reference) {
    // The line counts must agree and there must be at least one record. The header must match
    // exactly, and records may differ only in their second field.
    const auto liveLines = linesOf(live), referenceLines = linesOf(reference);
    ASSERT_EQ(liveLines.size(), referenceLines.size()) << live;
    ASSERT_GT(referenceLines.size(), 1u);
    EXPECT_EQ(liveLines[0], referenceLines[0]);
    for (std::size_t i = 1; i < liveLines.size(); ++i)
        EXPECT_EQ(withoutTimestamp(liveLines[i]), withoutTimestamp(referenceLines[i])) << i;
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search resumes one byte after each match, so overlapping occurrences are counted too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The condition is polled every 20 ms. false comes only after the deadline has passed with the
// condition still false, and a condition already true returns at once.
bool eventually(const std::function<bool()>& condition, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

// Peak resident memory of a running process in KiB, or -1.
long peakResidentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Processor time the process has used, user and system, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    return values.size() > 12 ? std::stol(values[11]) + std::stol(values[12]) : -1;
}

// Each test starts at most one tool, whose standard output and error go to files in the temporary
// directory that the tests poll. startMs_ and endMs_ bound the arrival times that expectRecording
// accepts.
class LiveTool : public ::testing::Test {
  protected:
    void startTool(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
        // The start time is taken before the program starts, so every arrival stamp it writes can
        // only be later.
        startMs_ = nowMilliseconds();
        tool_ = std::make_unique<StartedProgram>(kTool, arguments, dir_.file("out"),
                                                 dir_.file("err"), environment);
    }
    std::string out() const { return readFile(dir_.file("out")); }
    std::string err() const { return readFile(dir_.file("err")); }
    bool waitForErr(const std::string& text, std::size_t times = 1) const {
        // Counting occurrences lets a test wait for a message to appear a second time, such as the
        // second "connected" after a restart.
        return eventually([&] { return countOf(err(), text) >= times; }, seconds(40));
    }
    bool waitForOutLines(std::size_t lines) const {
        return eventually([&] { return linesOf(out()).size() >= lines; }, seconds(30));
    }
    int stopTool(int signal = SIGTERM) {
        const int status = tool_->stop(signal);
        // The end time is taken after stop returns, so it follows every arrival stamp the tool
        // wrote.
        endMs_ = nowMilliseconds();
        return status;
    }
    std::string recordingPath() const { return dir_.file("recording.kss"); }
    // Decoding the recording afterwards gives what the tool printed live.
    void expectRecordingDecodesToOutput(const std::vector<std::string>& format) {
        // The recording is decoded with the same format options as the live run. Its output must
        // equal the live output byte for byte, recorded arrival times included.
        std::vector<std::string> arguments = format;
        arguments.push_back(recordingPath());
        const auto decoded = runProgram(kTool, arguments);
        EXPECT_EQ(decoded.exitStatus, 0);
        EXPECT_EQ(decoded.out, out());
    }
    std::string connected(int port) const {
        // The exact stderr line the tool writes once a TCP connection is made; tests compare whole
        // stderr text against it.
        return "orvel2-decode: connected to 127.0.0.1:" + std::to_string(port) + "\n";
    }
    std::string lost(int port) const {
        // The exact line for a connection the peer closed, including the first 1 s retry delay.
        return "orvel2-decode: connection to 127.0.0.1:" + std::to_string(port) +
               " lost: The remote host closed the connection; retrying in 1 s\n";
    }

    TempDir dir_;
    // Members are destroyed in reverse order of declaration, so tool_ goes before dir_, which
    // holds its files.
    std::unique_ptr<StartedProgram> tool_;
    std::int64_t startMs_ = 0, endMs_ = 0;
};

// What Direwolf's KISSCOPY hands on, which the tests below build on: each data frame a client
// sends, on any channel and whatever its AX.25 addresses, to every other client, escaped anew
// (byte for byte the same when escaped as usual); no timestamp (command 9) frames.
TEST_F(LiveTool, DirewolfCopiesTheDataFramesOfAPass) {
    if (DirewolfTnc::program().empty()) GTEST_SKIP() << "direwolf is not installed";
    DirewolfTnc tnc;
    KissTcpClient sender, receiver;
    ASSERT_TRUE(sender.connect(tnc.port()));
    ASSERT_TRUE(receiver.connect(tnc.port()));
    ASSERT_TRUE(tnc.waitForClients(2, seconds(10))) << tnc.output();

    loggen::LogOptions options;
    options.seed = 3;
    const std::string pass = asText(loggen::generateLog(options));
    // The type byte 0x50 has command nibble 0, so this is a data frame on another channel, with
    // arbitrary bytes where addresses would stand. Its length is given explicitly, so the string
    // holds exactly these 19 bytes.
    const std::string odd = std::string("\xC0\x50\x01\x02\x03odd addresses\xC0", 19);
    const std::string expected = dataFramesOf(pass) + odd;
    ASSERT_LT(framesOf(expected).size(), framesOf(pass).size());  // the pass has timestamps
    ASSERT_TRUE(sender.sendAll(pass + odd));
    EXPECT_EQ(receiver.readAtLeast(expected.size(), seconds(10)), expected);
    EXPECT_EQ(receiver.readAvailable(milliseconds(300)), "");  // and nothing else
}

// Ends by a signal or by --duration.
struct Ending {
    const char* name;
    int signal;  // 0: --duration
    // Lets gtest print the parameter by its name.
    friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

// Runs the same Direwolf test once for each way of ending the tool.
class DirewolfEnding : public LiveTool, public ::testing::WithParamInterface<Ending> {};

TEST_P(DirewolfEnding, APassThroughDirewolfIsPrintedAndRecorded) {
    if (DirewolfTnc::program().empty()) GTEST_SKIP() << "direwolf is not installed";
    DirewolfTnc tnc;
    loggen::LogOptions options;
    options.seed = 11;
    // Without the timestamp frames, which Direwolf keeps back, the positions stay 0.
    const std::string received = dataFramesOf(asText(loggen::generateLog(options)));
    // The reference comes from decoding the very frames the tool should receive, so the two runs
    // see the same input.
    const std::string reference = decodeFile(dir_, received, {"--times"});

    const std::string endpoint = "127.0.0.1:" + std::to_string(tnc.port());
    std::vector<std::string> arguments{"--kiss-tcp", endpoint,      "--format",     "csv",
                                       "--times",    "--recording", recordingPath()};
    // In the Duration case the tool ends by itself after 4 s. In the other cases it runs until the
    // test sends a signal.
    if (GetParam().signal == 0) arguments.insert(arguments.end(), {"--duration", "4"});
    startTool(arguments);
    ASSERT_TRUE(waitForErr(connected(tnc.port()))) << err();
    KissTcpClient sender;
    ASSERT_TRUE(sender.connect(tnc.port()));
    // The tool and the sender must both be Direwolf clients before anything is sent, so that the
    // tool is among those the frames are copied to.
    ASSERT_TRUE(tnc.waitForClients(2, seconds(10))) << tnc.output();
    ASSERT_TRUE(sender.sendAll(received));

    if (GetParam().signal == 0) {
        // The 20 s wait covers the 4 s run. The end time is taken as soon as the tool has exited.
        EXPECT_EQ(tool_->wait(seconds(20)), 0);
        endMs_ = nowMilliseconds();
    } else {
        // Under a signal the test first waits for every record, so the signal cannot cut the pass
        // short.
        ASSERT_TRUE(waitForOutLines(linesOf(reference).size())) << out();
        EXPECT_EQ(stopTool(GetParam().signal), 0);
    }
    // A clean run leaves exactly the one "connected" line on stderr.
    EXPECT_EQ(err(), connected(tnc.port()));
    expectRecordsOf(out(), reference);
    expectRecording(readFile(recordingPath()), received, startMs_, endMs_);
    expectRecordingDecodesToOutput({"--format", "csv", "--times"});
}

INSTANTIATE_TEST_SUITE_P(Endings, DirewolfEnding,
                         ::testing::Values(Ending{"Sigterm", SIGTERM}, Ending{"Sigint", SIGINT},
                                           Ending{"Duration", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveTool, ReconnectsWhenDirewolfRestartsAndLosesNothing) {
    if (DirewolfTnc::program().empty()) GTEST_SKIP() << "direwolf is not installed";
    DirewolfTnc tnc;
    loggen::LogOptions options;
    options.seed = 12;
    const std::string received = dataFramesOf(asText(loggen::generateLog(options)));
    const auto frames = framesOf(received);
    std::string firstHalf, secondHalf;
    // Frames are split by index, so with an odd count the second half gets the extra frame.
    for (std::size_t i = 0; i < frames.size(); ++i)
        (i < frames.size() / 2 ? firstHalf : secondHalf) += kFend + frames[i] + kFend;
    // The two assertions below make sure that each half yields at least one record.
    const std::size_t firstLines = linesOf(decodeFile(dir_, firstHalf, {"--times"})).size();
    const std::string reference = decodeFile(dir_, received, {"--times"});
    ASSERT_GT(firstLines, 1u);
    ASSERT_LT(firstLines, linesOf(reference).size());

    const std::string port = std::to_string(tnc.port());
    startTool({"--kiss-tcp", "127.0.0.1:" + port, "--times", "--recording", recordingPath()});
    ASSERT_TRUE(waitForErr(connected(tnc.port()))) << err();
    {
        KissTcpClient sender;
        ASSERT_TRUE(sender.connect(tnc.port()));
        ASSERT_TRUE(tnc.waitForClients(2, seconds(10))) << tnc.output();
        ASSERT_TRUE(sender.sendAll(firstHalf));
        ASSERT_TRUE(waitForOutLines(firstLines)) << out();
    }
    tnc.restart();
    // The count of 2 waits for the second "connected" line, the one after the restart.
    ASSERT_TRUE(waitForErr(connected(tnc.port()), 2)) << err();
    KissTcpClient sender;
    ASSERT_TRUE(sender.connect(tnc.port()));
    ASSERT_TRUE(tnc.waitForClients(2, seconds(10))) << tnc.output();
    ASSERT_TRUE(sender.sendAll(secondHalf));
    ASSERT_TRUE(waitForOutLines(linesOf(reference).size())) << out();
    EXPECT_EQ(stopTool(), 0);

    // Connected, lost, refused while Direwolf was down (as often as it took), connected.
    const auto lines = linesOf(err());
    ASSERT_GE(lines.size(), 3u) << err();
    EXPECT_EQ(lines.front(), connected(tnc.port()));
    EXPECT_EQ(lines[1], lost(tnc.port()));
    EXPECT_EQ(lines.back(), connected(tnc.port()));
    // After the lost line, which says 1 s, refused attempts double their wait, giving lines of 2
    // s, 4 s, 8 s and so on.
    for (std::size_t i = 2, wait = 2; i + 1 < lines.size(); ++i, wait *= 2) {
        EXPECT_EQ(lines[i], "orvel2-decode: cannot connect to 127.0.0.1:" + port +
                                ": Connection refused; retrying in " + std::to_string(wait) +
                                " s\n");
    }
    expectRecordsOf(out(), reference);
    expectRecording(readFile(recordingPath()), received, startMs_, endMs_);
    expectRecordingDecodesToOutput({"--times"});
}

TEST_F(LiveTool, APassThroughASerialLine) {
    PtyPair line;
    loggen::LogOptions options;
    options.seed = 13;
    const std::string pass = asText(loggen::generateLog(options));
    const std::string reference = decodeFile(dir_, pass, {"--times"});

    // The device argument is the pseudo-terminal's path followed by a colon and the speed.
    const std::string device = line.slavePath() + ":9600";
    startTool({"--kiss-serial", device, "--times", "--recording", recordingPath()});
    ASSERT_TRUE(waitForErr("orvel2-decode: opened " + device + "\n")) << err();
    ASSERT_TRUE(line.write(pass));
    ASSERT_TRUE(waitForOutLines(linesOf(reference).size())) << out();

    // The device goes away: the tool keeps trying to open it again.
    line.close();
    ASSERT_TRUE(waitForErr("orvel2-decode: cannot open " + device + ": ")) << err();
    EXPECT_EQ(stopTool(), 0);
    const auto lines = linesOf(err());
    // Exactly three lines: the tool is stopped during the 2 s wait, before it can report another
    // failed open.
    ASSERT_EQ(lines.size(), 3u) << err();
    EXPECT_EQ(lines[0], "orvel2-decode: opened " + device + "\n");
    EXPECT_EQ(lines[1], "orvel2-decode: connection to " + device +
                            " lost: the device is gone; retrying in 1 s\n");
    EXPECT_EQ(lines[2], "orvel2-decode: cannot open " + device +
                            ": No such file or directory; retrying in 2 s\n");
    // Timestamps of the pass, with their positions, come through; the records after the first
    // of each timestamp take the arrival time.
    expectRecordsOf(out(), reference);
    expectRecording(readFile(recordingPath()), pass, startMs_, endMs_);
    expectRecordingDecodesToOutput({"--times"});
}

TEST_F(LiveTool, NoiseIsSurvived) {
    KissTcpServer peer;
    startTool({"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port())});
    ASSERT_TRUE(peer.acceptConnection());
    // The fixed seed makes the 100 MiB of noise the same on every run.
    std::mt19937_64 random(2023);
    std::string chunk(1 << 20, '\0');
    for (int i = 0; i < 100; ++i) {
        for (std::size_t at = 0; at < chunk.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(chunk.data() + at, &word, 8);
        }
        ASSERT_TRUE(peer.send(chunk, seconds(60))) << "after " << i << " MiB";
    }
    // A record after the noise shows that the tool still decodes.
    const std::string frame = kissFrame(loggen::telemetryContent(telemetryAt(7)));
    // An extra leading FEND closes whatever frame the noise left open, so the telemetry frame is
    // read on its own.
    ASSERT_TRUE(peer.send(std::string(1, kFend) + frame));
    // Decoding the frame alone gives the header and then its record; the record is the last line.
    const std::string record = linesOf(decodeFile(dir_, frame, {})).back();
    ASSERT_TRUE(eventually(
        [&] {
            const auto lines = linesOf(out());
            // The noise can itself produce records, so only the last line has to be the telemetry
            // record.
            return !lines.empty() && lines.back() == record;
        },
        seconds(60)))
        << out().substr(0, 1000);
    EXPECT_EQ(stopTool(), 0);
    EXPECT_EQ(err(), connected(peer.port()));
    // The noise makes the rest of the output unpredictable, so only the header at its start is
    // checked.
    EXPECT_EQ(out().substr(0, test_support::kCsvHeader.size()), test_support::kCsvHeader);
}

TEST_F(LiveTool, AFrameThatNeverEndsIsRecordedCutAndHoldsLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back, up to 256 MiB, in the tool's memory.
    const std::vector<std::string> environment{"ASAN_OPTIONS=quarantine_size_mb=1"};
#else
    const std::vector<std::string> environment;
#endif
    KissTcpServer peer;
    startTool({"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port()), "--times", "--recording",
               recordingPath()},
              environment);
    ASSERT_TRUE(peer.acceptConnection());
    // A FEND and a data type byte open a frame that the 200 MiB of 'a' that follow never close.
    ASSERT_TRUE(peer.send(std::string("\xC0\x00", 2)));
    const std::string run(1 << 20, 'a');
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(peer.send(run, seconds(60))) << "after " << i << " MiB";
    const std::string frame = kissFrame(loggen::telemetryContent(telemetryAt(8)));
    ASSERT_TRUE(peer.send(frame));
    ASSERT_TRUE(waitForOutLines(2)) << out();

    const long peak = peakResidentKib(tool_->pid());
    EXPECT_GT(peak, 0);
    // A peak under 100 MiB, half of what was sent, shows that the tool keeps no more than a
    // bounded part of the open frame.
    EXPECT_LT(peak, 100 * 1024);
    EXPECT_EQ(stopTool(), 0);
    EXPECT_EQ(err(), connected(peer.port()));
    // Two lines, no more: the tool adds no further line for the 200 MiB frame.
    EXPECT_EQ(linesOf(out()).size(), 2u);
    // The long frame keeps its first 64 KiB.
    const std::string kept = std::string("\xC0\x00", 2) + std::string(65535, 'a') + kFend;
    // The kept frame is the type byte plus 65535 'a', 65536 bytes of content, closed by a FEND in
    // the recording, followed by the telemetry frame.
    expectRecording(readFile(recordingPath()), kept + frame, startMs_, endMs_);
    expectRecordingDecodesToOutput({"--times"});
}

struct Cut {
    const char* name;
    // Decides whether the connection is cut right after an FESC byte or just before one.
    bool insideEscape;
    friend void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }
};

class CutConnection : public LiveTool, public ::testing::WithParamInterface<Cut> {};

TEST_P(CutConnection, TheNextConnectionGoesOnAndTheCutFrameIsNotRecorded) {
    const std::string first = kissFrame(loggen::telemetryContent(telemetryAt(1)));
    loggen::Telemetry escaped = telemetryAt(2);
    escaped.raw[3] = static_cast<std::int16_t>(0xDBDB);  // FESC bytes, escaped in the frame
    const std::string cut = kissFrame(loggen::telemetryContent(escaped));
    const std::size_t fesc = cut.find('\xDB');
    ASSERT_NE(fesc, std::string::npos);
    // With the first FESC at index k, InsideAnEscape sends k+1 bytes ending in the FESC, and
    // InsideAFrame sends k-1 bytes, stopping inside the frame's data.
    const std::size_t cutAt = GetParam().insideEscape ? fesc + 1 : fesc - 1;
    const std::string third = kissFrame(loggen::telemetryContent(telemetryAt(3)));

    KissTcpServer peer;
    startTool({"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port()), "--format", "jsonl",
               "--recording", recordingPath()});
    ASSERT_TRUE(peer.acceptConnection());
    ASSERT_TRUE(peer.send(first + cut.substr(0, cutAt)));
    // The one line is the first frame's record; it shows that the tool has taken in the bytes
    // before the cut.
    ASSERT_TRUE(waitForOutLines(1)) << out();
    peer.drop();
    ASSERT_TRUE(waitForErr(lost(peer.port()))) << err();
    ASSERT_TRUE(peer.acceptConnection());
    // What comes before the first FEND of a connection is no part of a frame.
    ASSERT_TRUE(peer.send("\xDC\xDD" + third));
    ASSERT_TRUE(waitForOutLines(2)) << out();
    EXPECT_EQ(stopTool(), 0);

    EXPECT_EQ(err(), connected(peer.port()) + lost(peer.port()) + connected(peer.port()));
    EXPECT_EQ(linesOf(out()).size(), 2u);
    // Only the first and third frames are in the recording; the cut frame has left nothing there.
    expectRecording(readFile(recordingPath()), first + third, startMs_, endMs_);
    expectRecordingDecodesToOutput({"--format", "jsonl"});
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutConnection,
                         ::testing::Values(Cut{"InsideAFrame", false}, Cut{"InsideAnEscape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveTool, ARefusedConnectionIsTriedAgainAfterOneThenTwoSeconds) {
    int port = 0;
    {
        KissTcpServer closed;  // a port nobody listens on once it is gone
        port = closed.port();
    }
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    // A run of 2.5 s allows exactly two refused attempts, at the start and 1 s later; the next
    // would come at 3 s.
    startTool({"--kiss-tcp", endpoint, "--duration", "2.5"});
    EXPECT_EQ(tool_->wait(seconds(15)), 0);
    EXPECT_EQ(err(), "orvel2-decode: cannot connect to " + endpoint +
                         ": Connection refused; retrying in 1 s\n"
                         "orvel2-decode: cannot connect to " +
                         endpoint + ": Connection refused; retrying in 2 s\n");
    // Standard output holds only the CSV header, since no frame ever came.
    EXPECT_EQ(out(), test_support::kCsvHeader);
}

TEST_F(LiveTool, ARecordingThatCannotBeMadeStopsTheToolBeforeItConnects) {
    KissTcpServer peer;
    // The directory "missing" is never created, so the recording cannot be opened. The tool must
    // end with status 1 before it accepts any connection.
    const std::string recording = dir_.file("missing") + "/recording.kss";
    startTool({"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port()), "--recording", recording});
    EXPECT_EQ(tool_->wait(seconds(15)), 1);
    EXPECT_EQ(err(), "orvel2-decode: cannot create recording '" + recording +
                         "': No such file or directory\n");
    EXPECT_EQ(out(), "");
    EXPECT_EQ(peer.accepts(), 0);
}

// Files the run cannot go on with: nothing is connected, and nothing written before is lost.
TEST_F(LiveTool, AnOutputOrRecordingThatCannotBeUsedStopsTheToolBeforeItConnects) {
    const std::string old = kissFrame({0x00, 0x01});
    const std::string recording = dir_.file("old.kss");
    const std::string full = dir_.file("full");
    // Character device 1,7 is /dev/full on Linux, where every write fails with "No space left on
    // device". Creating it needs privileges, and without them that case is skipped.
    const bool haveFull = ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"output and recording are one file",
         {"--recording", dir_.file("same.kss"), "-o", dir_.path().string() + "/./same.kss"},
         2,
         "orvel2-decode: the output '" + dir_.path().string() +
             "/./same.kss' is the recording: it is not overwritten\n"},
        {"an output that cannot be made keeps the old recording",
         {"--recording", recording, "-o", dir_.file("missing") + "/out.csv"},
         1,
         "orvel2-decode: cannot write '" + dir_.file("missing") +
             "/out.csv': No such file or directory\n"},
        {"an output that takes nothing", {"-o", full}, 1,
         "orvel2-decode: cannot write '" + full + "': No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arguments.back() == full && !haveFull) continue;
        // The old recording is written again before each case, so each case shows on its own that
        // the file is left unchanged.
        writeFile(recording, old);
        KissTcpServer peer;
        std::vector<std::string> arguments{"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port())};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        startTool(arguments);
        EXPECT_EQ(tool_->wait(seconds(15)), c.status);
        EXPECT_EQ(err(), c.err);
        EXPECT_EQ(peer.accepts(), 0);
        EXPECT_EQ(readFile(recording), old);
        EXPECT_FALSE(std::filesystem::exists(dir_.file("same.kss")));
    }
}

// Passes are minutes apart: a TNC that sends nothing is neither a fault nor work.
TEST_F(LiveTool, AnIdleTncCostsNothing) {
    KissTcpServer peer;
    startTool({"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port())});
    ASSERT_TRUE(peer.acceptConnection());
    ASSERT_TRUE(waitForErr(connected(peer.port())));
    // The 500 ms pause lets the start-up work finish before the idle period is measured.
    std::this_thread::sleep_for(milliseconds(500));
    const long before = cpuTicks(tool_->pid());
    std::this_thread::sleep_for(seconds(3));
    const long after = cpuTicks(tool_->pid());
    ASSERT_GE(before, 0);
    // At most two clock ticks over 3 s of silence, so the tool must not poll the connection in a
    // busy loop.
    EXPECT_LE(after - before, 2) << "ticks used while idle";
    EXPECT_EQ(stopTool(), 0);
    EXPECT_EQ(err(), connected(peer.port()));
    EXPECT_EQ(peer.accepts(), 1);
}

// A peer that takes the connection and drops it at once is tried ever more slowly.
TEST_F(LiveTool, APeerThatDropsEveryConnectionIsTriedLessOften) {
    KissTcpServer peer;
    startTool({"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port())});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer.acceptConnection());
        peer.drop();
    }
    // This waits for the third retry line; the lost lines end in " s\n".
    ASSERT_TRUE(waitForErr(" s\n", 3)) << err();
    EXPECT_EQ(stopTool(), 0);
    const std::string head = "orvel2-decode: connection to 127.0.0.1:" +
                             std::to_string(peer.port()) + " lost: ";
    const auto lines = linesOf(err());
    ASSERT_GE(lines.size(), 6u) << err();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[2 * i], connected(peer.port()));
        EXPECT_EQ(lines[2 * i + 1].substr(0, head.size()), head);
        // The waits double with each drop, giving 1 s, 2 s and then 4 s (1 << i).
        EXPECT_TRUE(lines[2 * i + 1].ends_with("; retrying in " + std::to_string(1 << i) + " s\n"))
            << lines[2 * i + 1];
    }
}

TEST_F(LiveTool, AFullDiskStopsTheRecordingButNotTheRecords) {
    const std::string device = dir_.file("full");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    std::string frames;
    for (int second = 20; second < 23; ++second)
        frames += kissFrame(loggen::telemetryContent(telemetryAt(second)));
    const std::string reference = decodeFile(dir_, frames, {});

    KissTcpServer peer;
    // The recording goes to a /dev/full node, so its first write fails while the records still go
    // to standard output.
    startTool({"--kiss-tcp", "127.0.0.1:" + std::to_string(peer.port()), "--recording", device});
    ASSERT_TRUE(peer.acceptConnection());
    ASSERT_TRUE(peer.send(frames));
    // Four lines: the CSV header and one record for each of the three frames.
    ASSERT_TRUE(waitForOutLines(4)) << out();
    // Listening went on, but the run failed: its recording is not whole.
    EXPECT_EQ(stopTool(), 1);
    EXPECT_EQ(err(), connected(peer.port()) +
                         "orvel2-decode: recording stopped: No space left on device\n");
    EXPECT_EQ(out(), reference);
    // The node is still a character device, so the tool has not replaced it with a regular file.
    EXPECT_TRUE(std::filesystem::is_character_file(device));
}

}  // namespace
}  // namespace orvel2
