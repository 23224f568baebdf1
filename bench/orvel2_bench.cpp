// orvel2-bench: measures the decoder and the window against their targets and prints a table
// of ratios, all measured in this one run. Logs are generated here with a fixed seed.
//
//   orvel2-bench [--quick] [--only decode|live]
//   orvel2-bench --decode LOG    decodes LOG once, for counting instructions with callgrind

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decode/telemetry_decoder.h"
#include "loggen/log_generator.h"
#include "shell/channel_chart.h"
#include "shell/form1.h"
#include "shell/services.h"

namespace {

using namespace orvel2;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Times the decoder against a plain read-and-memchr scan of the same file, measures the headless
// tool's peak memory through child processes, and drives a Form1 window offscreen for chart,
// scrolling, opening and live-reception timings. Test logs are written into a per-process
// temporary folder, which is removed before the table prints. Each measure appends one Row; a row
// with a target shows whether it was met, and the exit status is 1 when any row's met flag is
// false. --decode skips all of this and decodes one given log. kMiB is the unit for log sizes.
constexpr std::size_t kMiB = 1024 * 1024;

// Times one call of `work` on the steady clock, in fractional milliseconds.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Best of `runs`: the least disturbed by the rest of the machine.
double bestOf(int runs, const std::function<void()>& work) {
    // Starts above any real timing, so the first run always replaces it; with runs <= 0 the result
    // stays 1e300.
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, millisecondsOf(work));
    return best;
}

void writeBytes(const std::string& path, const loggen::Bytes& bytes) {
    // Writes the whole buffer in one call; "wb" truncates a file that already exists.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Reads the file in blocks of `blockSize` and counts FENDs: the floor for any decoder.
std::size_t countFends(const std::string& path, std::size_t blockSize) {
    // One buffer is reused for every read. A FEND is a single byte and can't be split across
    // reads, so counting block by block is exact.
    std::vector<std::uint8_t> block(blockSize);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t fends = 0;
    for (ssize_t count; (count = ::read(fd, block.data(), block.size())) > 0;) {
        const std::uint8_t* p = block.data();
        const std::uint8_t* end = p + count;
        // memchr finds the next FEND from p. Stepping p one past each hit makes the next search
        // resume after it, so two FENDs side by side count as two.
        while ((p = static_cast<const std::uint8_t*>(std::memchr(p, 0xC0, end - p))) != nullptr) {
            ++fends;
            ++p;
        }
    }
    ::close(fd);
    return fends;
}

// Outcome of one child process: wall time including fork and exec, peak resident size as wait4
// reports it, and the exit code, or -1 when the child did not exit normally.
struct ChildRun {
    double milliseconds = 0;
    long peakKiB = 0;
    int status = -1;
};

ChildRun runChild(const std::vector<std::string>& command) {
    // argv points into `command`'s strings, so `command` must outlive the execv; the trailing
    // nullptr ends the list as execv requires.
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = Clock::now();
    // The clock starts before fork, so the time covers process creation and exec as well as the
    // tool's own run.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child's stdout and stderr go to /dev/null so the tool's output doesn't mix with the
        // table; if execv fails, the child exits with 127.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Services that never show dialogs. chooseLogFiles hands back whatever `logs` holds, so
// MenuFileOpen_Click opens those files at once; messages, busy state and the last folder are
// ignored.
class QuietServices final : public QtServices {
  public:
    std::optional<QStringList> chooseLogFiles(QWidget*, const QString&) override { return logs; }
    QString lastLogFolder() const override { return {}; }
    void setLastLogFolder(const QString&) override {}
    void showMessage(const QString&, const QString&, Icon) override {}
    void setBusy(bool) override {}
    QStringList logs;
};

// One table line. `met` counts toward the exit status even when `target` is empty and the table
// leaves its column blank.
struct Row {
    std::string measure;
    std::string value;
    std::string target;
    bool met;
};

std::string format(const char* pattern, double value) {
    char text[64];
    // Text longer than 63 characters is cut off by snprintf.
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A TNC's KISS TCP port on loopback, served by a thread of its own: once a client connects, it
// sends `frames` at `perSecond`, noting when each went out.
class PacedTnc {
  public:
    // sentAt is declared before frames_, so it is sized from the parameter before the vector is
    // moved into frames_. The address is zero-initialised, and port 0 lets the kernel choose a
    // free port, which getsockname then reads back.
    PacedTnc(std::vector<loggen::Bytes> frames, double perSecond)
        : sentAt(frames.size()), frames_(std::move(frames)), perSecond_(perSecond) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Waits for serve to return, which happens only after a client has connected and every frame
    // has been passed to send.
    ~PacedTnc() {
        thread_.join();
        ::close(listener_);
    }
    quint16 port() const { return port_; }
    // done_ is atomic because serve sets it on its own thread while the event loop polls it.
    bool done() const { return done_; }

    // Written by serve as each burst goes out, one time point per frame; read for latencies once
    // the window has shown the frames.
    std::vector<Clock::time_point> sentAt;

  private:
    void serve() {
        // Blocks until the window connects, so pacing starts from the accept, not from
        // construction.
        const int client = ::accept(listener_, nullptr, nullptr);
        const auto start = Clock::now();
        std::size_t sent = 0;
        std::vector<std::uint8_t> burst;
        while (sent < frames_.size()) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // Frames due by now, with the first due at once. At 10 frames/s and 0.35 s elapsed,
            // floor(3.5) + 1 = 4 frames are due, capped at the frame count.
            const std::size_t due =
                std::min(frames_.size(), static_cast<std::size_t>(elapsed * perSecond_) + 1);
            burst.clear();
            for (std::size_t i = sent; i < due; ++i)
                burst.insert(burst.end(), frames_[i].begin(), frames_[i].end());
            // Loops because send may take only part of the burst; a failed send gives up the rest
            // of this burst.
            for (std::size_t at = 0; at < burst.size();) {
                const ssize_t count = ::send(client, burst.data() + at, burst.size() - at, 0);
                if (count <= 0) break;
                at += static_cast<std::size_t>(count);
            }
            const auto now = Clock::now();
            // Every frame of a burst gets the same time, taken after send has returned.
            for (std::size_t i = sent; i < due; ++i)
                sentAt[i] = now;
            sent = due;
            // At 10000 frames/s, each 0.5 ms pause lets about five frames fall due, and they go
            // out as one burst.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ::close(client);
        done_ = true;
    }

    std::vector<loggen::Bytes> frames_;
    double perSecond_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Frame k carries k % 1000 in raw[0], so consecutive frames differ; from k = 1000 on, the values
// repeat.
std::vector<loggen::Bytes> telemetryFrames(int count) {
    std::vector<loggen::Bytes> frames;
    for (int k = 0; k < count; ++k) {
        loggen::Telemetry telemetry;
        telemetry.raw[0] = static_cast<std::int16_t>(k % 1000);
        frames.push_back(loggen::kissFrame(loggen::telemetryContent(telemetry)));
    }
    return frames;
}

// Runs the event loop until `finished` holds, looking every millisecond.
void runUntil(const std::function<bool()>& finished, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    const auto start = Clock::now();
    // Checks every millisecond and quits once `finished` holds or timeoutMs has passed. A timeout
    // returns the same way, so callers must test their own condition afterwards.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished() || Clock::now() - start > std::chrono::milliseconds(timeoutMs)) loop.quit();
    });
    check.start(1);
    loop.exec();
}

// Live reception in the window: from a frame's arrival on the socket to the counter showing it,
// and a flood that must neither block the event loop nor lose a frame.
void measureLive(std::vector<Row>& rows, const fs::path& folder, Services& services, bool quick) {
    ListenRequest request;
    request.recordFolder = QString::fromStdString(folder.string());
    {
        // First part: a slow stream of 50 frames (20 with --quick) at 10 per second, each timed
        // from send to display.
        const int count = quick ? 20 : 50;
        PacedTnc tnc(telemetryFrames(count), 10);
        Form1 window(services);
        window.show();
        std::vector<Clock::time_point> shownAt(count);
        int shown = 0;
        // The text after the first '/' in Text2 is read as a record count. Each increase stamps
        // every newly counted frame, so shownAt[i] pairs with tnc.sentAt[i].
        QObject::connect(window.Text2, &QLineEdit::textChanged, &window, [&](const QString& text) {
            const int records = text.section(QLatin1Char('/'), 1).trimmed().toInt();
            for (; shown < std::min(records, count); ++shown)
                shownAt[shown] = Clock::now();
        });
        request.endpoint = *TncEndpoint::parseTcp(QStringLiteral("127.0.0.1:%1").arg(tnc.port()));
        window.startListening(request);
        // Waits up to 30 s. If frames are still missing, only `shown` latencies are used and both
        // rows are marked unmet.
        runUntil([&] { return shown == count; }, 30000);
        window.stopListening();
        std::vector<double> latencies;
        for (int i = 0; i < shown; ++i) {
            latencies.push_back(
                std::chrono::duration<double, std::milli>(shownAt[i] - tnc.sentAt[i]).count());
        }
        std::sort(latencies.begin(), latencies.end());
        // Upper median: with 50 latencies it is the 26th smallest. With no latencies it is 1e9,
        // far over any target.
        const double median = latencies.empty() ? 1e9 : latencies[latencies.size() / 2];
        const double worst = latencies.empty() ? 1e9 : latencies.back();
        rows.push_back({"live, 10 frames/s: socket to counter, median, ms", format("%.1f", median),
                        "", shown == count});
        rows.push_back({"live, 10 frames/s: socket to counter, longest of " +
                            std::to_string(count) + ", ms",
                        format("%.1f", worst), "< 50", shown == count && worst < 50});
    }
    {
        // Second part: 10000 frames/s for 10 s (2 s with --quick), which is 100000 or 20000
        // frames.
        const int seconds = quick ? 2 : 10;
        const int count = 10000 * seconds;
        PacedTnc tnc(telemetryFrames(count), 10000);
        Form1 window(services);
        window.show();
        double longestGap = 0;
        auto lastTick = Clock::now();
        // A 1 ms precise timer. The longest gap between its ticks is the longest time the event
        // loop was kept from running.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
            const auto now = Clock::now();
            longestGap = std::max(
                longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
        });
        request.endpoint = *TncEndpoint::parseTcp(QStringLiteral("127.0.0.1:%1").arg(tnc.port()));
        window.startListening(request);
        // Reset just before the ticker starts, so connecting and startup don't count as a gap.
        lastTick = Clock::now();
        ticker.start(1);
        const auto& decoder = window.controller().decoder();
        // Waits until the TNC has sent everything and the live decoder has counted at least
        // `count` telemetry frames, or for seconds + 30 s at most.
        runUntil([&] { return tnc.done() && decoder.health().telemetry >= count; },
                 (seconds + 30) * 1000);
        ticker.stop();
        const QString recording = window.controller().CurrentFilePath();
        window.stopListening();
        // Decoding the recording again from disk checks that every frame sent was written to the
        // file, not only counted live.
        TelemetryDecoder replay(DecoderOptions{.streamRecords = true});
        DecodeHooks quiet;
        replay.decodeLogFile(recording.toStdString(), quiet);
        const std::int64_t recorded = replay.health().telemetry;
        rows.push_back({"live flood, 10000 frames/s for " + std::to_string(seconds) +
                            " s: longest event-loop stall, ms",
                        format("%.1f", longestGap), "< 50", longestGap < 50});
        rows.push_back({"  telemetry frames in the recording / sent",
                        std::to_string(recorded) + " / " + std::to_string(count), "all",
                        recorded == count});
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        // --only takes the next argument. --decode decodes the next argument at once and returns
        // before the application or any log is made.
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
        if (std::strcmp(argv[i], "--decode") == 0 && i + 1 < argc) {
            DecodeHooks quiet;
            TelemetryDecoder decoder;
            decoder.decodeLogFile(argv[++i], quiet);
            std::printf("%lld telemetry frames\n",
                        static_cast<long long>(decoder.health().telemetry));
            return 0;
        }
    }
    const int runs = quick ? 2 : 5;
    // Set before QApplication is built, so windows render offscreen without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QuietServices services;
    // The PID in the folder name keeps runs that happen at the same time apart.
    const fs::path folder =
        fs::temp_directory_path() / ("orvel2-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string big = (folder / "big.kss").string();
    const std::string small = (folder / "small.kss").string();
    // 64 MiB, or 16 MiB with --quick; the big and small logs come from the same seed.
    const std::size_t bigSize = (quick ? 16 : 64) * kMiB;
    writeBytes(big, loggen::generateLogOfSize(2014, bigSize, true));
    writeBytes(small, loggen::generateLogOfSize(2014, 1 * kMiB, true));
    countFends(big, TelemetryDecoder::kDefaultBlockSize);  // into the page cache
    std::vector<Row> rows;

    // Decode throughput against reading and counting FENDs with memchr.
    if (only.empty() || only == "decode") {
        DecodeHooks quiet;
        std::size_t records = 0;
        TelemetryDecoder decoder;
        // Taken in turns, so that both meet the machine in the same moods.
        double decodeMs = 1e300;
        double baselineMs = 1e300;
        for (int i = 0; i < 2 * runs; ++i) {
            decodeMs = std::min(decodeMs, millisecondsOf([&] {
                                    // startSet comes before every decode; `records` is read once,
                                    // after the last run.
                                    decoder.startSet();
                                    decoder.decodeLogFile(big, quiet);
                                }));
            baselineMs = std::min(baselineMs, millisecondsOf([&] {
                                      countFends(big, TelemetryDecoder::kDefaultBlockSize);
                                  }));
        }
        records = static_cast<std::size_t>(decoder.health().telemetry);
        // Sizes are counted in MiB but rates are reported in MB: 64 MiB is 67.1 MB.
        const double mb = bigSize / 1e6;
        // Both timings cover the same bytes, so the ratio of times is the ratio of rates. A 20 ms
        // baseline against a 50 ms decode gives 0.40, which meets 0.30.
        const double ratio = baselineMs / decodeMs;
        rows.push_back({"decode " + std::to_string(bigSize / kMiB) + " MiB (" +
                            std::to_string(records) + " telemetry frames), MB/s",
                        format("%.0f", mb / decodeMs * 1000), "", true});
        rows.push_back({"baseline: read + memchr FEND count, MB/s",
                        format("%.0f", mb / baselineMs * 1000), "", true});
        rows.push_back(
            {"decode rate / baseline rate", format("%.2f", ratio), ">= 0.30", ratio >= 0.3});
    }

    // These rows run only without --only and need the tool at ORVEL2_DECODE_PATH.
    if (only.empty()) {
        // Peak memory of the headless tool does not follow the log's size.
        const ChildRun bigRun = runChild({ORVEL2_DECODE_PATH, big, "-o", "/dev/null"});
        const ChildRun smallRun = runChild({ORVEL2_DECODE_PATH, small, "-o", "/dev/null"});
        // The check passes when the peak grows by less than 1024 KiB from the 1 MiB log to the big
        // one.
        const long difference = bigRun.peakKiB - smallRun.peakKiB;
        rows.push_back(
            {"tool peak memory, 1 MiB log, KiB", std::to_string(smallRun.peakKiB), "", true});
        rows.push_back({"tool peak memory, " + std::to_string(bigSize / kMiB) + " MiB log, KiB",
                        std::to_string(bigRun.peakKiB), "", true});
        rows.push_back(
            {"difference, KiB", std::to_string(difference), "< 1024", difference < 1024});

        // An archive of 1 GiB streams through the tool in flat memory.
        {
            const std::string archive = (folder / "archive.kss").string();
            loggen::Bytes part = loggen::generateLogOfSize(2015, 64 * kMiB, true);
            std::FILE* file = std::fopen(archive.c_str(), "wb");
            // Sixteen copies of one 64 MiB log make 1 GiB on disk while only 64 MiB is held in
            // memory.
            for (int i = 0; i < 16; ++i)
                std::fwrite(part.data(), 1, part.size(), file);
            std::fclose(file);
            // Computed from part.size() before part is released below.
            const double mb = 16.0 * static_cast<double>(part.size()) / 1e6;
            // The child's peak counts what it shares with this process before it runs the tool.
            loggen::Bytes().swap(part);
            ::malloc_trim(0);
            const ChildRun run =
                runChild({ORVEL2_DECODE_PATH, "--format", "csv", archive, "-o", "/dev/null"});
            // Removed straight after the run, so the 1 GiB file is not kept for later measures.
            fs::remove(archive);
            rows.push_back({"tool --format csv, 1 GiB log, MB/s",
                            format("%.0f", mb / run.milliseconds * 1000), "", run.status == 0});
            rows.push_back({"tool peak memory, 1 GiB log, KiB", std::to_string(run.peakKiB),
                            "< 32768", run.status == 0 && run.peakKiB < 32768});
        }
    }

    // "window" selects only these chart, scrolling and opening measures.
    if (only.empty() || only == "window") {
        // Chart fill with 10000 records.
        {
            loggen::LogOptions options;
            options.passes = 1;
            options.telemetryPerPass = 10000;
            const std::string log = (folder / "ten-thousand.kss").string();
            writeBytes(log, loggen::generateLog(options));
            // QuietServices returns this list, so MenuFileOpen_Click below opens the log without a
            // dialog.
            services.logs = {QString::fromStdString(log)};
            Form1 window(services);
            window.show();
            window.MenuFileOpen_Click();
            // The record count is whatever the store holds after opening, and it labels each row.
            const int count = window.controller().store().recordCount();
            for (const bool bars : {true, false}) {
                window.Check1->setChecked(bars);
                // bestOf keeps the shortest of `runs` fills. replotTime below reflects the last
                // fill, which is not necessarily the fastest.
                const double ms = bestOf(runs, [&] { window.fillChart(0); });
                rows.push_back({std::string("chart fill, ") + std::to_string(count) + " records, " +
                                    (bars ? "bars" : "line") + ", ms",
                                format("%.1f", ms), "< 50", ms < 50});
                rows.push_back({"  of which the replot, ms",
                                format("%.1f", window.MSChart1->plot()->replotTime()), "", true});
            }
            // A wheel step over the chart: the zoom and the redraw it brings, in and out again.
            for (const bool bars : {true, false}) {
                window.Check1->setChecked(bars);
                // The chart is filled afresh in each mode before the wheel steps.
                window.fillChart(0);
                QCustomPlot* plot = window.MSChart1->plot();
                const QPointF at = plot->axisRect()->rect().center();
                const int wheelSteps = 40;
                const double ms = millisecondsOf([&] {
                    for (int i = 0; i < wheelSteps; ++i) {
                        // Ten notches in and then ten out, twice over the 40 steps, so the zoom
                        // ends where it began. 120 is one notch in Qt's angle-delta units.
                        const int notches = i % 20 < 10 ? 120 : -120;
                        QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, notches),
                                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                        QApplication::sendEvent(plot, &wheel);
                        // The replot is forced inside the timed loop, so each step pays for its
                        // redraw.
                        plot->replot();
                    }
                });
                rows.push_back({std::string("chart wheel step and redraw, ") +
                                    std::to_string(count) + " records, " +
                                    (bars ? "bars" : "line") + ", ms",
                                format("%.2f", ms / wheelSteps), "< 16", ms / wheelSteps < 16});
            }
            // Showing another record.
            const int steps = 2000;
            const double ms = millisecondsOf([&] {
                for (int i = 0; i < steps; ++i)
                    window.HScroll1->setValue(1 + i % count);
            });
            rows.push_back({"show another record (HScroll1_Change), ms", format("%.3f", ms / steps),
                            "< 1", ms / steps < 1});
        }

        // Open on 20 logs totalling 10000 records, against the headless tool on the same logs.
        {
            QStringList logs;
            std::vector<std::string> command{ORVEL2_DECODE_PATH, "-o", "/dev/null"};
            for (int i = 0; i < 20; ++i) {
                loggen::LogOptions options;
                // Seeds 100 to 119 give each of the 20 logs its own content, with 500 telemetry
                // frames in a pass.
                options.seed = 100 + i;
                options.telemetryPerPass = 500;
                const std::string log = (folder / ("pass-" + std::to_string(i) + ".kss")).string();
                writeBytes(log, loggen::generateLog(options));
                logs.append(QString::fromStdString(log));
                command.push_back(log);
            }
            // All 20 logs go to the window in one Open, as the tool gets them in one command.
            services.logs = logs;
            Form1 window(services);
            window.show();
            int count = 0;
            const double openMs = bestOf(runs, [&] {
                window.MenuFileOpen_Click();
                count = window.controller().store().recordCount();
            });
            double toolMs = 1e300;
            // The tool is also timed as best of `runs`, including process start.
            for (int i = 0; i < runs; ++i)
                toolMs = std::min(toolMs, runChild(command).milliseconds);
            rows.push_back(
                {"Open 20 logs, " + std::to_string(count) + " records, in the window, ms",
                 format("%.1f", openMs), "< 1000", openMs < 1000});
            rows.push_back(
                {"the same with the headless tool, ms", format("%.1f", toolMs), "", true});
            // For example, 600 ms in the window against 150 ms for the tool gives 4.00, under the
            // limit of 5.
            rows.push_back({"window / headless tool", format("%.2f", openMs / toolMs), "< 5",
                            openMs / toolMs < 5});
        }
    }
    if (only.empty() || only == "live") measureLive(rows, folder, services, quick);
    // Removes every generated log before the table prints.
    fs::remove_all(folder);

    // A markdown table. Rows without a target show no yes/NO, but their met flag still decides the
    // exit status.
    std::printf("| measure | value | target | met |\n|---|---:|---|---|\n");
    bool allMet = true;
    for (const Row& row : rows) {
        std::printf("| %s | %s | %s | %s |\n", row.measure.c_str(), row.value.c_str(),
                    row.target.c_str(), row.target.empty() ? "" : (row.met ? "yes" : "NO"));
        allMet = allMet && row.met;
    }
    // 0 only when every row's met flag holds.
    return allMet ? 0 : 1;
}
