// Forwarding the frames received while listening to a telemetry database: what the requests
// carry, the status line, an outage, a restart with frames left in the queue, and settings that
// keep forwarding off. A local HTTP server stands in for the database.

#include <QLineEdit>
#include <QtTest>

#include <string>

#include "export/sids_queue.h"
#include "fake_tnc.h"
#include "model/program_identity.h"
#include "support/http_stub.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {

// 2023-05-03 07:38:56.077 UTC, the arrival time of every frame.
constexpr qint64 kArrival = 1683099536077;

// Builds a telemetry frame that differs from the others only by k: channel 0 raw holds k and the
// first clock byte holds k mod 60. For example, k = 61 gives raw 61 and clock 1, so two frames
// with different k never compare equal.
loggen::Telemetry numbered(int k) {
    loggen::Telemetry t;
    t.raw[0] = static_cast<std::int16_t>(k);
    t.clock[0] = static_cast<std::uint8_t>(k % 60);
    return t;
}

// The request body for telemetry frame `k` received at `isoTime` (URL-encoded already).
std::string bodyFor(int k, const std::string& isoTime) {
    // The expected body is built here from the same content the fake TNC sends, so it does not
    // depend on how the window encodes frames.
    const loggen::Bytes content = loggen::telemetryContent(numbered(k));
    std::string hex;
    // Index 0 is skipped, so the hex starts at the second byte. Each byte becomes two uppercase
    // digits, high nibble first; byte 0x3A gives "3A".
    for (std::size_t i = 1; i < content.size(); ++i) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[content[i] >> 4];
        hex += kDigits[content[i] & 15];
    }
    // Fields come in a fixed order. The settings from ForwardingWindow (latitude -33.86, longitude
    // -151.21) come out as "33.86000S" and "151.21000W", and the slash in the call sign is encoded
    // as %2F.
    return "noradID=99999&source=DL1ABC%2FP&timestamp=" + isoTime + "&frame=" + hex +
           "&locator=longLat&longitude=151.21000W&latitude=33.86000S&version=" +
           std::string(kProgramVersion);
}

// The KISS-wrapped form of frame k, ready for tnc.send.
QByteArray frameOf(int k) {
    return bytes(loggen::kissFrame(loggen::telemetryContent(numbered(k))));
}

// Request bodies in the order the stub received them, so comparisons also check the sending order.
std::vector<std::string> bodies(const HttpStub& stub) {
    std::vector<std::string> out;
    for (const HttpStub::Request& request : stub.requests())
        out.push_back(request.body);
    return out;
}

// kArrival in ISO form with each colon encoded as %3A, as it appears in a request body.
const std::string kArrivalIso = "2023-05-03T07%3A38%3A56.077Z";

// Writes the queue path and conf.ini into the fixture before listen() first asks it for the
// window, so the window starts with forwarding set up for the given URL.
class ForwardingWindow {
  public:
    explicit ForwardingWindow(const std::string& url, const std::string& latitude = "-33.86") {
        f.services.queuePath = f.file("data/orvel2/sids-queue.txt");
        writeFile(f.file("conf.ini").toStdString(),
                  "SIDS_URL=" + url + "\r\nCALLSIGN=DL1ABC/P\r\nLATITUDE=" + latitude +
                      "\r\nLONGITUDE=-151.21\r\nNORAD_ID=99999\r\n");
    }
    // Fixes the receiver clock at kArrival, so every frame without a TNC time gets kArrivalIso in
    // its body. qFatal stops the whole run if the window never connects, because every later wait
    // would only time out.
    Form1& listen(FakeTnc& tnc) {
        Form1& w = f.window();
        w.controller().receiver().setClock([] { return kArrival; });
        ListenRequest request;
        request.endpoint = *TncEndpoint::parseTcp(tnc.address());
        request.recordFolder = f.file("");
        w.startListening(request);
        if (!tnc.accept()) qFatal("the window did not connect");
        return w;
    }
    // The status prefix while connected; rest carries the record count and the SiDS counts.
    QString listening(const FakeTnc& tnc, const QString& rest) const {
        return "Listening to " + tnc.address() + ": connected, " + rest;
    }

    WindowFixture f;
};

}  // namespace

class Form1ForwardTest : public QObject {
    Q_OBJECT

  private slots:
    void receivedFramesGoOutWithTheirTimes();
    void anOutageKeepsTheFramesAndTheWindowGoesOn();
    void settingsThatKeepForwardingOff_data();
    void settingsThatKeepForwardingOff();
};

void Form1ForwardTest::receivedFramesGoOutWithTheirTimes() {
    HttpStub stub;
    QVERIFY(stub.start());
    ForwardingWindow fw(stub.url());
    FakeTnc tnc;
    Form1& w = fw.listen(tnc);

    // The TNC's time for the frame after it, the arrival time for the others; another station's
    // frame, a frame cut by the lost connection and a copy of the first stay home.
    const QByteArray other =
        bytes(loggen::kissFrame(loggen::telemetryContent(numbered(7), "DL1ABC")));
    // The timestamp frame comes first, so frame 1 gets its "06.7" as 06.700Z. After it come frame
    // 1, a frame from another source, frame 2, a repeat of frame 1 and the first 30 bytes of frame
    // 3. Only frames 1 and 2 may produce requests.
    tnc.send(bytes(loggen::kissFrame(loggen::timestampContent("2024-02-03 04:05:06.7 UTC;1;2;3"))) +
             frameOf(1) + other + frameOf(2) + frameOf(1) + frameOf(3).left(30));
    // Waits for the two requests before dropping the connection, so the cut frame 3 is surely the
    // last thing on the old connection.
    QTRY_COMPARE(bodies(stub).size(), std::size_t{2});
    // After the drop the window must connect again by itself; frame 4 then goes over the new
    // connection.
    tnc.drop();
    QVERIFY(tnc.accept());
    tnc.send(frameOf(4));
    QTRY_COMPARE(bodies(stub).size(), std::size_t{3});
    const std::vector<std::string> expected = {bodyFor(1, "2024-02-03T04%3A05%3A06.700Z"),
                                               bodyFor(2, kArrivalIso), bodyFor(4, kArrivalIso)};
    QCOMPARE(bodies(stub), expected);
    for (const HttpStub::Request& request : stub.requests()) {
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.target, std::string("/api/telemetry/"));
        QCOMPARE(request.headers.at("content-type"),
                 std::string("application/x-www-form-urlencoded"));
    }
    // All three requests came over one HTTP connection, even across the TNC reconnect.
    QCOMPARE(stub.connections(), 1);
    QTRY_COMPARE(w.Text4->text(),
                 fw.listening(tnc, "4 records; SiDS: sent 3, queued 0, refused 0"));

    // Taken before stopping, so it names the log written while listening.
    const QString recording = w.controller().CurrentFilePath();
    w.stopListening();
    QCOMPARE(w.Text4->text(), recording +
                                  ": 4 records from 11 frames; 1 cut off, 1 duplicate; SiDS: sent "
                                  "3, queued 0, refused 0");
    // An opened log is not forwarded by the window.
    fw.f.open({recording});
    // A forward would happen asynchronously, so the test waits a while before checking that the
    // count is still three.
    QTest::qWait(200);
    QCOMPARE(bodies(stub).size(), std::size_t{3});
}

// The stub fails the first request with HTTP 500 and leaves the retry unanswered, so the retry is
// still in flight when the window closes.
void Form1ForwardTest::anOutageKeepsTheFramesAndTheWindowGoesOn() {
    HttpStub stub;
    QVERIFY(stub.start());
    stub.setStatuses({500, HttpStub::kNoAnswer});
    {
        ForwardingWindow fw(stub.url());
        FakeTnc tnc;
        Form1& w = fw.listen(tnc);
        tnc.send(frameOf(1) + frameOf(2));
        // After the 500, both frames sit in the queue and the status names the error and the 1 s
        // wait before retrying.
        QTRY_COMPARE(w.Text4->text(),
                     fw.listening(tnc,
                                  "2 records; SiDS: sent 0, queued 2, refused 0 (HTTP 500 "
                                  "Internal Server Error, retrying in 1 s)"));
        // The retry goes unanswered; records keep coming meanwhile.
        QTRY_COMPARE(bodies(stub).size(), std::size_t{2});
        tnc.send(frameOf(3));
        QTRY_COMPARE(w.Text2->text(), QStringLiteral("#3 / 3"));
        // While the retry is pending, the status keeps the last error but no longer shows a
        // countdown.
        QCOMPARE(w.Text4->text(), fw.listening(tnc,
                                               "3 records; SiDS: sent 0, queued 3, refused 0 "
                                               "(HTTP 500 Internal Server Error)"));
        // The window closes with the request in flight: the queue keeps all three.
        const QString queue = fw.f.services.queuePath;
        // The queue file is the only thing that carries the three frames over to the next window.
        fw.f.restart();
        stub.stop();
        // Restarted on the same port because the URL in conf.ini includes it; from now on every
        // request gets 201.
        QVERIFY(stub.start(stub.port()));
        stub.setStatuses({}, 201);

        // Started again, it sends what the queue holds before anything else, each frame once.
        Form1& again = fw.f.window();
        // Five bodies: the two tries from before the restart and three sends from the queue.
        QTRY_COMPARE(bodies(stub).size(), std::size_t{5});
        // Not listening after the restart, so the status holds only the SiDS counts.
        QTRY_COMPARE(again.Text4->text(), QStringLiteral("SiDS: sent 3, queued 0, refused 0"));
        const std::vector<std::string> all = bodies(stub);
        const std::vector<std::string> resent(all.begin() + 2, all.end());
        const std::vector<std::string> expected = {bodyFor(1, kArrivalIso), bodyFor(2, kArrivalIso),
                                                   bodyFor(3, kArrivalIso)};
        QCOMPARE(resent, expected);
        // Both requests before the restart carried frame 1; it is sent just once more afterwards.
        QCOMPARE(all[0], expected[0]);
        QCOMPARE(all[1], expected[0]);
        // Once everything is sent, the queue file is empty but still present.
        QTRY_COMPARE(QFileInfo(queue).size(), qint64{0});
    }
}

// Each row gives a conf.ini that stops forwarding, whether another SidsQueue holds the queue file
// first, and the expected status. In that status, QUEUE is replaced by the queue path.
void Form1ForwardTest::settingsThatKeepForwardingOff_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("queueTaken");
    QTest::addColumn<QString>("status");
    // Valid values for the other settings, so in each row that uses it only SIDS_URL or the queue
    // can be the cause.
    const QString good = "CALLSIGN=DL1ABC\nLATITUDE=49.5\nLONGITUDE=8.5\nNORAD_ID=99999\n";
    // 91 is outside -90..90, so it is refused even though every other setting is present.
    QTest::newRow("latitude") << "SIDS_URL=http://127.0.0.1:9/\nCALLSIGN=DL1ABC\nLATITUDE=91\n"
                                 "LONGITUDE=8.5\nNORAD_ID=99999\n"
                              << false
                              << "not forwarding: LATITUDE \"91\" is not a latitude from -90 to 90 "
                                 "(decimal degrees, negative south)";
    QTest::newRow("no call sign") << "SIDS_URL=http://127.0.0.1:9/\nLATITUDE=1\nLONGITUDE=2\n"
                                     "NORAD_ID=3\n"
                                  << false << "not forwarding: CALLSIGN is not set";
    QTest::newRow("scheme") << "SIDS_URL=ftp://127.0.0.1:9/\n" + good << false
                            << "not forwarding: SIDS_URL \"ftp://127.0.0.1:9/\" is not an http:// "
                               "or https:// address";
    // Valid settings; the queue fails only because the test opens it first.
    QTest::newRow("queue in use") << "SIDS_URL=https://127.0.0.1:9/\n" + good << true
                                  << "not forwarding: cannot open the queue QUEUE: another "
                                     "program is using it";
    // Valid settings; the test writes a non-queue file at the queue path before the window starts.
    QTest::newRow("no queue") << "SIDS_URL=https://127.0.0.1:9/\n" + good << false
                              << "not forwarding: cannot open the queue QUEUE: it is not a queue "
                                 "of this program";
}

void Form1ForwardTest::settingsThatKeepForwardingOff() {
    QFETCH(QString, settings);
    QFETCH(bool, queueTaken);
    QFETCH(QString, status);
    WindowFixture f;
    f.services.queuePath = f.file("sids-queue.txt");
    writeFile(f.file("conf.ini").toStdString(), settings.toStdString());
    // Opened only in the "queue in use" row, where open returns 0; it stays open until the end of
    // the test, so the window finds the queue held.
    SidsQueue other;
    if (queueTaken) QCOMPARE(other.open(f.services.queuePath.toStdString()), 0);
    // A file that is not a queue, named by mistake, is left as it is.
    if (QString(QTest::currentDataTag()) == "no queue") {
        writeFile(f.services.queuePath.toStdString(), std::string("my notes\n"));
    }
    FakeTnc tnc;
    Form1& w = f.window();
    status.replace("QUEUE", f.services.queuePath);
    // The reason shows as soon as the window exists, before any listening.
    QCOMPARE(w.Text4->text(), status);  // at once, not only when listening
    ListenRequest request;
    request.endpoint = *TncEndpoint::parseTcp(tnc.address());
    request.recordFolder = f.file("");
    w.startListening(request);
    QVERIFY(tnc.accept());
    // While listening, the same reason follows the record count.
    QTRY_COMPARE(w.Text4->text(),
                 "Listening to " + tnc.address() + ": connected, 0 records; " + status);
    // The foreign file is left byte for byte. In the other rows a queue file exists only when the
    // test created one itself.
    if (QString(QTest::currentDataTag()) == "no queue") {
        QCOMPARE(fileContents(f.services.queuePath), QByteArray("my notes\n"));
    } else {
        QCOMPARE(QFileInfo::exists(f.services.queuePath), queueTaken);
    }
}

QTEST_MAIN(Form1ForwardTest)
#include "form1_forward_test.moc"
