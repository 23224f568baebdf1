// Listening to a TNC: records as they arrive, the recording, lost connections, and Open while
// listening. The test itself is the TNC, a KISS TCP server on a loopback port.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QtTest>

#include <memory>

#include "decode/telemetry_decoder.h"
#include "fake_tnc.h"
#include "shell/channel_chart.h"
#include "support/direwolf_tnc.h"
#include "support/kiss_link_peers.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {

// 2023-05-03 07:38:56.077 UTC, the arrival time of every frame.
constexpr qint64 kArrival = 1683099536077;
// kArrival as the window shows it in Label5.
const QString kArrivalText = QStringLiteral("2023-05-03 07:38:56.077 UTC");

// A listen request for the fake TNC's TCP address, recording into folder.
ListenRequest requestFor(const FakeTnc& tnc, const QString& folder) {
    ListenRequest request;
    request.endpoint = *TncEndpoint::parseTcp(tnc.address());
    request.recordFolder = folder;
    return request;
}

// The records of a log as "timestamp;channel 0 raw;clock".
QStringList recordsOf(const RecordStore& store) {
    QStringList out;
    for (int k = 1; k <= store.recordCount(); ++k) {
        const TelemetryRecord& record = store.record(k);
        out.append(QString::fromStdString(record.timestampText + ";" +
                                          std::to_string(record.values[0]) + ";" +
                                          record.clockText));
    }
    return out;
}

// Decodes a log file with a fresh decoder and empty hooks, giving what a later Open would see of a
// recording.
QStringList recordsOfLog(const QString& path) {
    TelemetryDecoder decoder;
    DecodeHooks hooks;
    decoder.decodeLogFile(path.toStdString(), hooks);
    return recordsOf(decoder.store());
}

}  // namespace

class Form1ListenTest : public QObject {
    Q_OBJECT

  private slots:
    void recordsArriveAndTheRecordingHoldsThem();
    void valueBoxesFollowTheNewestUntilTheUserStepsBack();
    void aLostConnectionIsTakenUpAgain();
    void openWhileListening();
    void withoutARecordingFolderItListensAndSaysSo();
    void theStoreLimitHoldsWhileRecordingGoesOn();
    void aPassThroughDirewolfSurvivesItsRestart();
    void theProgramListensFromItsStart();
};

// Goes through the menu: the dialog answer is queued in the fixture's services before the click
// that asks for it.
void Form1ListenTest::recordsArriveAndTheRecordingHoldsThem() {
    WindowFixture f;
    FakeTnc tnc;
    f.services.tncAnswers.push_back(requestFor(tnc, f.file("")));
    Form1& w = f.window();
    w.controller().receiver().setClock([] { return kArrival; });
    w.MenuFileListen_Click();
    QCOMPARE(w.MenuFileListen->text(), QStringLiteral("Stop Listening"));
    QVERIFY(tnc.accept());
    QTRY_COMPARE(w.Text4->text(), "Listening to " + tnc.address() + ": connected, 0 records");

    // Sent in 97-byte pieces, so frames are split across reads, as in 0..96, 97..193 and so on.
    const QByteArray pass = bytes(numberedLog(30, "2024-02-03 04:05:06.789 UTC"));
    for (qsizetype at = 0; at < pass.size(); at += 97)
        tnc.send(pass.mid(at, 97));
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#30 / 30"));
    QTRY_COMPARE(w.Text4->text(), "Listening to " + tnc.address() + ": connected, 30 records");
    QCOMPARE(w.MSChart1->rowCount(), 30);
    // The chart's newest row holds the newest record's channel 0 value.
    QCOMPARE(w.MSChart1->rowValue(30), w.controller().store().record(30).values[0]);
    // The TNC's time for the frame after it, the arrival time for the others.
    QCOMPARE(QString::fromStdString(w.controller().store().record(1).timestampText),
             QStringLiteral("2024-02-03 04:05:06.789 UTC"));
    // The value boxes show the newest record, number 30, which carries the arrival time, not the
    // TNC time.
    QCOMPARE(w.Label5->text(), kArrivalText);

    // The recording is the log the window shows, named by the start time, beside its exports.
    const QString recording = w.controller().CurrentFilePath();
    // Named from kArrival: 2023-05-03 07:38:56 UTC gives 20230503-073856.
    QCOMPARE(recording, f.file("orvel2-20230503-073856.kss"));
    w.WriteCSVFile_Click();
    // chopped(3) removes only "kss", keeping the dot, so the report names the .csv beside the
    // recording.
    const QString written = recording.chopped(3) + "csv has been written";
    QCOMPARE(w.Text4->text(), written);
    // The report stays a while, though records come.
    tnc.send(bytes(numberedLog(1, "", 31)));
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#31 / 31"));
    QCOMPARE(w.Text4->text(), written);

    const QStringList live = recordsOf(w.controller().store());
    w.MenuFileListen_Click();
    QCOMPARE(w.MenuFileListen->text(), QStringLiteral("Listen to TNC\u2026"));
    // Stopping turns the status into the file summary for the recording.
    QCOMPARE(w.Text4->text(), recording + ": 31 records from 62 frames");
    QCOMPARE(live.size(), 31);
    // The recording decodes to the very records the window held live.
    QCOMPARE(recordsOfLog(recording), live);
}

// Three blocks arrive, one second apart by the clock below.
void Form1ListenTest::valueBoxesFollowTheNewestUntilTheUserStepsBack() {
    WindowFixture f;
    FakeTnc tnc;
    Form1& w = f.window();
    qint64 seconds = 0;  // each block arrives a second after the one before
    // Each clock call returns a time one second later than the last, so successive blocks get
    // different arrival times.
    w.controller().receiver().setClock([&] { return kArrival + 1000 * seconds++; });
    w.startListening(requestFor(tnc, f.file("")));
    QVERIFY(tnc.accept());
    tnc.send(bytes(numberedLog(3)));
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(w.Text3->text(), QString::fromStdString(w.controller().store().record(3).clockText));

    // Stepping back to record 2 stops the boxes from following the newest.
    w.HScroll1->setValue(2);
    tnc.send(bytes(numberedLog(2, "", 4)));
    // Two new records arrive: only the total and the scroll range grow, and the boxes stay on
    // record 2.
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#2 / 5"));
    QCOMPARE(w.HScroll1->maximum(), 5);
    QCOMPARE(w.Text3->text(), QString::fromStdString(w.controller().store().record(2).clockText));
    QCOMPARE(w.Label5->text(),
             QString::fromStdString(w.controller().store().record(2).timestampText));

    // Returning to the last position makes the boxes follow new records again.
    w.HScroll1->setValue(5);  // back at the newest: following again
    tnc.send(bytes(numberedLog(1, "", 6)));
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#6 / 6"));
    QCOMPARE(w.Text3->text(), QString::fromStdString(w.controller().store().record(6).clockText));
    w.stopListening();
}

void Form1ListenTest::aLostConnectionIsTakenUpAgain() {
    WindowFixture f;
    FakeTnc tnc;
    Form1& w = f.window();
    w.controller().receiver().setClock([] { return kArrival; });
    w.startListening(requestFor(tnc, f.file("")));
    QVERIFY(tnc.accept());
    const QByteArray first = bytes(numberedLog(2, "2024-02-03 04:05:06 UTC"));
    const QByteArray next = bytes(numberedLog(1, "", 3));
    // Two full records, then the first 40 bytes of the third, so the drop cuts a frame in the
    // middle.
    tnc.send(first + next.left(40));  // the connection drops in the middle of a frame
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#2 / 2"));
    tnc.drop();
    QTRY_COMPARE(w.Text4->text(),
                 "Listening to " + tnc.address() + ": connection lost, retrying in 1 s, 2 records");
    QVERIFY(tnc.accept());
    QTRY_COMPARE(w.Text4->text(), "Listening to " + tnc.address() + ": connected, 2 records");
    // The whole third frame is sent again on the new connection; the cut part from before is not
    // joined to it.
    tnc.send(next);
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#3 / 3"));
    const QString recording = w.controller().CurrentFilePath();
    const QStringList live = recordsOf(w.controller().store());
    w.stopListening();
    // The part cut by the drop is counted once as cut off.
    QCOMPARE(w.controller().decoder().health().cutOff, 1);
    QCOMPARE(recordsOfLog(recording), live);
    // Only record 1 follows the TNC time; record 3 came after the reconnect and gets the arrival
    // time.
    QCOMPARE(QString::fromStdString(w.controller().store().record(1).timestampText),
             QStringLiteral("2024-02-03 04:05:06 UTC"));
    QCOMPARE(QString::fromStdString(w.controller().store().record(3).timestampText), kArrivalText);
}

void Form1ListenTest::openWhileListening() {
    WindowFixture f;
    FakeTnc tnc;
    Form1& w = f.window();
    // A four-record log opened before listening starts.
    const QString log = f.writeLog("pass.kss", numberedLog(4));
    f.open({log});
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 4"));

    w.startListening(requestFor(tnc, f.file("")));
    QVERIFY(tnc.accept());
    tnc.send(bytes(numberedLog(2)));
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#2 / 2"));

    // A cancelled Open leaves the live store and the listening as they were.
    f.openCancelled();  // nothing changes: no clearing, the last Open's logs not read again
    QVERIFY(w.controller().listening());
    QCOMPARE(w.Text2->text(), QStringLiteral("#2 / 2"));
    QCOMPARE(w.controller().store().recordCount(), 2);

    // A completed Open ends listening and shows the opened log in place of the live records.
    f.open({log});
    QVERIFY(!w.controller().listening());
    QCOMPARE(w.MenuFileListen->text(), QStringLiteral("Listen to TNC\u2026"));
    QCOMPARE(w.controller().store().recordCount(), 4);
    QCOMPARE(w.Text4->text(), log + ": 4 records from 5 frames");
}

void Form1ListenTest::withoutARecordingFolderItListensAndSaysSo() {
    WindowFixture f;
    FakeTnc tnc;
    Form1& w = f.window();
    const QString missing = f.file("missing");
    // The recording folder does not exist, so no recording can be made.
    w.startListening(requestFor(tnc, missing));
    QVERIFY(tnc.accept());
    tnc.send(bytes(numberedLog(2)));
    // Listening goes on, and the status gives the reason for not recording.
    QTRY_COMPARE(w.Text4->text(), "Listening to " + tnc.address() + ": connected, 2 records; " +
                                      "not recording: " + missing +
                                      ": No such file or directory");
    QCOMPARE(w.controller().CurrentFilePath(), QString());
    w.WriteCSVFile_Click();
    // With no recording there is no input file to export.
    QCOMPARE(w.Text4->text(), QStringLiteral("no input file"));
    w.stopListening();
    // Without a recording, the closing summary is named by the TNC address.
    QCOMPARE(w.Text4->text(), tnc.address() + ": 2 records from 4 frames");
}

void Form1ListenTest::theStoreLimitHoldsWhileRecordingGoesOn() {
    WindowFixture f;
    FakeTnc tnc;
    Form1& w = f.window();
    w.startListening(requestFor(tnc, f.file("")));
    QVERIFY(tnc.accept());
    // Five records more than the store holds.
    const int count = RecordStore::kCapacity + 5;
    tnc.send(bytes(numberedLog(count)));
    // Waits up to 20 s because so many frames have to be decoded.
    QTRY_COMPARE_WITH_TIMEOUT(
        w.Text4->text(),
        QStringLiteral("Listening to %1: connected, %2 records; 5 dropped: the store holds at "
                       "most %2 records")
            .arg(tnc.address())
            .arg(RecordStore::kCapacity),
        20000);
    // The chart holds no more rows than the store does.
    QCOMPARE(w.MSChart1->rowCount(), RecordStore::kCapacity);
    const QString recording = w.controller().CurrentFilePath();
    w.stopListening();
    // The recording holds every frame: the last ones too.
    TelemetryDecoder decoder(DecoderOptions{.streamRecords = true});
    DecodeHooks hooks;
    decoder.decodeLogFile(recording.toStdString(), hooks);
    QCOMPARE(decoder.recordsMade(), static_cast<std::int64_t>(count));
}

void Form1ListenTest::aPassThroughDirewolfSurvivesItsRestart() {
    // Skipped, not failed, when direwolf cannot be found.
    if (DirewolfTnc::program().empty()) QSKIP("direwolf is not installed");
    using std::chrono::milliseconds;
    WindowFixture f;
    DirewolfTnc direwolf;
    Form1& w = f.window();
    ListenRequest request;
    // Only the port is set; the host is left at the request's default.
    request.endpoint.port = static_cast<quint16>(direwolf.port());
    request.recordFolder = f.file("");
    w.startListening(request);
    // One client means the window has connected.
    QTRY_VERIFY_WITH_TIMEOUT(direwolf.waitForClients(1, milliseconds(0)), 10000);

    // Direwolf hands on the data frames one client sends to the others, as if it heard them.
    const QByteArray firstHalf = bytes(numberedLog(20, ""));
    const QByteArray secondHalf = bytes(numberedLog(20, "", 21));
    {
        // A second client sends the frames; direwolf passes them on to the window.
        KissTcpClient sender;
        QVERIFY(sender.connect(direwolf.port()));
        QTRY_VERIFY_WITH_TIMEOUT(direwolf.waitForClients(2, milliseconds(0)), 10000);
        QVERIFY(sender.sendAll(firstHalf.toStdString()));
        // Leaving the block closes the sender, so a new sender has to be counted after the
        // restart.
        QTRY_COMPARE_WITH_TIMEOUT(w.Text2->text(), QStringLiteral("#20 / 20"), 10000);
    }

    // The window loses its connection here and must connect again by itself.
    direwolf.restart();
    QTRY_VERIFY_WITH_TIMEOUT(direwolf.waitForClients(1, milliseconds(0)), 20000);
    // After reconnecting, the status still counts the 20 records from before.
    QTRY_VERIFY(w.Text4->text().endsWith(QStringLiteral(": connected, 20 records")));
    {
        KissTcpClient sender;
        QVERIFY(sender.connect(direwolf.port()));
        QTRY_VERIFY_WITH_TIMEOUT(direwolf.waitForClients(2, milliseconds(0)), 10000);
        QVERIFY(sender.sendAll(secondHalf.toStdString()));
        QTRY_COMPARE_WITH_TIMEOUT(w.Text2->text(), QStringLiteral("#40 / 40"), 10000);
    }
    const RecordStore& store = w.controller().store();
    // Record k is compared with what a fresh decoder makes of a one-record log numbered k, so
    // records on both sides of the restart match their numbers.
    for (int k = 1; k <= 40; ++k) {
        QCOMPARE(store.record(k).values[0], [&] {
            TelemetryDecoder one;
            DecodeHooks hooks;
            const loggen::Bytes frame = numberedLog(1, "", k);
            one.beginLog("one", hooks);
            one.feed(frame.data(), frame.size());
            one.finishLog();
            return one.store().record(1).values[0];
        }());
    }
    const QString recording = w.controller().CurrentFilePath();
    const QStringList live = recordsOf(store);
    w.stopListening();
    QCOMPARE(recordsOfLog(recording), live);
}

// `orvel2 --listen HOST:PORT`, a copy of the program in a folder of its own whose conf.ini says
// where recordings go.
void Form1ListenTest::theProgramListensFromItsStart() {
    // Copies the program next to the fixture's conf.ini, so its RECORD_PATH sends recordings into
    // the recordings folder.
    WindowFixture f;
    FakeTnc tnc;
    const QString program = f.file("orvel2");
    QVERIFY(QFile::copy(QStringLiteral(ORVEL2_WINDOW_PATH), program));
    QVERIFY(QDir().mkpath(f.file("recordings")));
    writeFile(f.file("conf.ini").toStdString(), "RECORD_PATH=" + f.file("recordings").toStdString());
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.start(program, {QStringLiteral("--listen"), tnc.address()});
    QVERIFY(window.waitForStarted());
    QVERIFY(tnc.accept());
    tnc.send(bytes(numberedLog(2)));
    // One file appears once listening starts recording.
    QTRY_COMPARE(QDir(f.file("recordings")).entryList(QDir::Files).size(), 1);
    const QString recording =
        f.file("recordings/") + QDir(f.file("recordings")).entryList(QDir::Files).first();
    // Retried because the file is written while frames are still arriving.
    QTRY_COMPARE(recordsOfLog(recording).size(), 2);
    window.kill();
    QVERIFY(window.waitForFinished());

    QProcess refused;
    refused.setProcessEnvironment(environment);
    // An argument without a port is refused before any window opens: exit code 2 and one line on
    // standard error.
    refused.start(program, {QStringLiteral("--listen"), QStringLiteral("no-port")});
    QVERIFY(refused.waitForFinished());
    QCOMPARE(refused.exitCode(), 2);
    QCOMPARE(refused.readAllStandardError(), QByteArray("orvel2: 'no-port' is not HOST:PORT\n"));
}

QTEST_MAIN(Form1ListenTest)
#include "form1_listen_test.moc"
