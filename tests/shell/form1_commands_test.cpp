// The Open command, the CSV file, the text report and the screenshot.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>

#include "shell/channel_chart.h"
#include "support/expected_texts.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {

// Concatenates `times` copies of `field`; zero or a negative count gives an empty array, since the
// loop body never runs.
QByteArray repeat(const QByteArray& field, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += field;
    return out;
}

// A telemetry frame of the satellite with raw channel 0 = `number`.
QByteArray telemetryFrame(int number) {
    loggen::Telemetry t;
    t.raw[0] = static_cast<std::int16_t>(number);
    return bytes(loggen::kissFrame(loggen::telemetryContent(t)));
}

// The expected CSV header as raw bytes, built from the shared text's data pointer and explicit
// size, so every export check can compare whole files byte for byte.
const QByteArray kCsvHeaderBytes(orvel2::test_support::kCsvHeader.data(),
                                 static_cast<qsizetype>(orvel2::test_support::kCsvHeader.size()));

// A converter that notes its arguments and exits with `status`; none when `status` is negative.
// A converter that writes down its arguments, writes the PNG beside the bitmap (its last
// argument) when `writesPng`, dated an hour back when `backdated` (as a file system with coarse
// times may date it), and exits with `status`; none at all when `status` is negative.
FakeConverter converterExiting(const WindowFixture& f, int status, QString& argumentsFile,
                               bool writesPng = true, bool backdated = false) {
    // The argument list is always written to this file, so callers can check it even when no
    // converter is installed.
    argumentsFile = f.file("converter-arguments");
    // A null script gives a fake with no converter on PATH, which leads to the not-found message
    // in the screenshot tests.
    if (status < 0) return FakeConverter(f, QString());
    QString write;
    // `${last%.*}` strips the last extension of the final argument, so "/d/shots/orvel2_pass.bmp"
    // yields "/d/shots/orvel2_pass.png", the PNG beside the bitmap.
    if (writesPng) write = QStringLiteral("printf converted > \"${last%.*}.png\"\n");
    if (backdated) write += QStringLiteral("touch -m -d '1 hour ago' \"${last%.*}.png\"\n");
    // The script echoes each argument on its own line, keeps the last one in `last`, then runs the
    // optional PNG lines and exits with `status`; the two string placeholders are filled together
    // and the integer in a second `arg` call.
    return FakeConverter(
        f, QStringLiteral("for a in \"$@\"; do echo \"$a\"; last=\"$a\"; done > '%1'\n%2exit %3")
               .arg(argumentsFile, write)
               .arg(status));
}

}  // namespace

// Qt Test slots driving the window through WindowFixture, which supplies the dialogs, message
// boxes, busy flag and an event hook (`duringEvents`) that runs while the window processes events.
class Form1CommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void opensOneAndSeveralLogsInOrder();
    void cancelledFirstOpenDecodesNothing();
    void cancelledLaterOpenDecodesTheLastSelectionAgain();
    void logThatCannotOpenEndsTheCommandQuietly();
    void decodeKeepsTheWindowAlive();
    void secondOpenDuringADecodeIsIgnored();
    void tooManyTelemetryFramesAreReportedOnce();
    void statusLineSumsUpTheSet_data();
    void statusLineSumsUpTheSet();
    void exportsWriteExactBytes_data();
    void exportsWriteExactBytes();
    void exportsNeedAnInputFile();
    void exportNamesReplaceTheFileNameExtension_data();
    void exportNamesReplaceTheFileNameExtension();
    void failedExportsReportAndKeepFiles();
    void exportsNeverOverwriteAnOpenedLog_data();
    void exportsNeverOverwriteAnOpenedLog();
    void screenshotSavesTheWindowWithoutSAndB();
    void screenshotShowsNoSelectionOrFocus();
    void screenshotNameAndConverterOutcomes_data();
    void screenshotNameAndConverterOutcomes();
    void screenshotIntoAMissingFolderIsReported();
};

void Form1CommandsTest::opensOneAndSeveralLogsInOrder() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(3, "A UTC;1"));
    const QString b = f.writeLog("b.kss", numberedLog(4, ""));
    f.open({a});
    Form1& w = f.window();
    QCOMPARE(w.controller().store().recordCount(), 3);

    QStringList shownPaths;
    // The hook keeps one entry per change of the status line, so the list shows which paths were
    // displayed while decoding, in order.
    f.services.duringEvents = [&] {
        if (shownPaths.isEmpty() || shownPaths.last() != w.Text4->text())
            shownPaths.append(w.Text4->text());
    };
    f.open({a, b});
    const RecordStore& store = w.controller().store();
    QCOMPARE(store.recordCount(), 7);
    // Records 0 to 2 come from a, so record 4 comes from b and shows what b inherits from a's
    // timestamp frame.
    QCOMPARE(store.record(4).clockText, std::string("2014-01-19 12:34:01"));
    QCOMPARE(store.record(4).timestampText, std::string("A UTC"));  // carried into the next log
    QCOMPARE(store.record(4).azimuth, 0.0);                         // but not the pass position
    QCOMPARE(w.controller().List3(), QStringList({a, b}));
    QCOMPARE(w.controller().CurrentFilePath(), b);
    QCOMPARE(shownPaths, QStringList({a, b}));  // each log's path while it is read
    // b repeats the first three telemetry frames of a.
    QCOMPARE(w.Text4->text(), b + ": 7 records from 8 frames; 3 duplicates");
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 7"));
    QCOMPARE(w.HScroll1->maximum(), 7);
    QVERIFY(w.Option1[0]->isChecked());
    QCOMPARE(w.MSChart1->rowCount(), 7);
    QVERIFY(!f.services.busy);
    // Over both Open commands the busy flag is raised and lowered three times and ends lowered.
    QCOMPARE(f.services.busyChanges, QList<bool>({true, false, true, false, true, false}));
    QVERIFY(f.services.messages.empty());
}

void Form1CommandsTest::cancelledFirstOpenDecodesNothing() {
    WindowFixture f;
    // The dialog is answered with a cancel before anything was ever opened, so no earlier
    // selection exists to decode again.
    f.openCancelled();
    Form1& w = f.window();
    QCOMPARE(f.services.dialogs, 1);
    QCOMPARE(w.controller().store().recordCount(), 0);
    for (const QLineEdit* box : w.Text1)
        QCOMPARE(box->text(), QString());
    QCOMPARE(w.Text4->text(), QString());
    QVERIFY(!w.HScroll1->isEnabled());
}

void Form1CommandsTest::cancelledLaterOpenDecodesTheLastSelectionAgain() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(3));
    const QString b = f.writeLog("b.kss", numberedLog(4));
    f.open({a, b});
    Form1& w = f.window();
    // A record and a channel are chosen first, so the test can show which choices survive the
    // redecode.
    w.HScroll1->setValue(2);
    w.Option1[7]->click();
    const QString shownClock = w.Text3->text();
    // Cleared so that the path list below can only fill through the redecode itself.
    w.Text4->clear();

    QStringList shownPaths;
    f.services.duringEvents = [&] {
        if (shownPaths.isEmpty() || shownPaths.last() != w.Text4->text())
            shownPaths.append(w.Text4->text());
    };
    f.openCancelled();
    QCOMPARE(w.controller().store().recordCount(), 7);
    QCOMPARE(w.controller().List3(), QStringList({a, b}));
    QCOMPARE(shownPaths, QStringList({a, b}));
    // Frames: 3 + 1 timestamp from a and 4 + 1 timestamp from b give 9; b's first three telemetry
    // frames repeat a's.
    QCOMPARE(w.Text4->text(), b + ": 7 records from 9 frames; 3 duplicates");
    // The chosen record position, #2, survives the redecode, while the channel choice goes back to
    // 0, as checked below.
    QCOMPARE(w.Text2->text(), QStringLiteral("#2 / 7"));
    QCOMPARE(w.Text3->text(), shownClock);
    QCOMPARE(w.controller().SelectedChannel(), 0);
}

void Form1CommandsTest::logThatCannotOpenEndsTheCommandQuietly() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(3));
    const QString missing = f.file("missing.kss");
    const QString c = f.writeLog("c.kss", numberedLog(4));
    // The missing file sits between two readable logs, so the test shows that reading stops there
    // and c is never read.
    f.open({a, missing, c});
    Form1& w = f.window();
    QCOMPARE(w.controller().store().recordCount(), 3);
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 3"));
    // The status line keeps only the failing path, with no summary, and no message box appears.
    QCOMPARE(w.Text4->text(), missing);
    QCOMPARE(w.controller().CurrentFilePath(), missing);
    QVERIFY(f.services.messages.empty());
    QVERIFY(!f.services.busy);
}

void Form1CommandsTest::decodeKeepsTheWindowAlive() {
    WindowFixture f;
    // Two logs with different timestamp texts are joined into one file, so the timestamp label
    // must change partway through one decode.
    loggen::Bytes log = numberedLog(50, "T1 UTC;1");
    const loggen::Bytes second = numberedLog(50, "T2 UTC;2");
    log.insert(log.end(), second.begin(), second.end());
    const QString path = f.writeLog("a.kss", log);
    Form1& w = f.window();
    // An interval of 0 makes the window hand control to the event hook as often as it can, so the
    // hook sees many intermediate states.
    w.setEventInterval(0);
    QStringList seenTimestamps;
    int busyRounds = 0;
    QByteArray csvMidway;
    f.services.duringEvents = [&] {
        if (!w.decoding()) return;
        busyRounds += f.services.busy ? 1 : 0;
        if (!seenTimestamps.contains(w.Label5->text())) seenTimestamps.append(w.Label5->text());
        // Once, at exactly 20 records, the CSV export runs in the middle of the decode; 21 lines
        // means the header plus the 20 records decoded so far.
        if (w.controller().store().recordCount() == 20 && csvMidway.isEmpty()) {
            w.WriteCSVFile_Click();  // exports may run between two frames
            csvMidway = fileContents(f.file("a.csv"));
        }
    };
    f.open({path});
    // More than 50 hook rounds with the busy flag set means events were processed during the
    // decode, not only before and after it.
    QVERIFY(busyRounds > 50);
    QVERIFY(seenTimestamps.contains("T1 UTC"));
    QVERIFY(seenTimestamps.contains("T2 UTC"));
    QCOMPARE(csvMidway.count('\n'), 21);
    QCOMPARE(w.controller().store().recordCount(), 100);
}

void Form1CommandsTest::secondOpenDuringADecodeIsIgnored() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(200));
    const QString b = f.writeLog("b.kss", numberedLog(100));
    Form1& w = f.window();
    w.setEventInterval(0);
    bool tried = false;
    f.services.duringEvents = [&] {
        if (w.decoding() && !tried) {
            tried = true;
            // The hook queues an answer for a second dialog and then starts Open again while the
            // first decode runs; the dialog count staying at 1 shows the nested command showed no
            // dialog.
            f.services.dialogAnswers.push_back(QStringList{b});
            w.MenuFileOpen_Click();
        }
    };
    f.open({a});
    QVERIFY(tried);
    QCOMPARE(f.services.dialogs, 1);
    QCOMPARE(w.controller().store().recordCount(), 200);
    QCOMPARE(w.controller().List3(), QStringList{a});
}

void Form1CommandsTest::tooManyTelemetryFramesAreReportedOnce() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(6000));
    // Opening the same 6000-frame log twice gives 12000 telemetry frames plus 2 timestamp frames,
    // 12002 in all; the second copy counts as 6000 duplicates, which are still kept, so 10000 are
    // kept and 2000 are dropped.
    f.open({a, a});
    Form1& w = f.window();
    QCOMPARE(w.controller().store().recordCount(), 10000);
    QCOMPARE(w.Text4->text(), a + ": 10000 records from 12002 frames; 6000 duplicates, 2000 "
                                  "dropped: the store holds at most 10000 records");
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 10000"));

    // A store filled to its last record drops nothing; one more frame is one too many.
    const QString b = f.writeLog("b.kss", numberedLog(4000, "", 6001));
    f.open({a, b});
    QCOMPARE(w.Text4->text(), b + ": 10000 records from 10001 frames");
    // One more telemetry frame in c makes 10002 frames, and that single record is dropped.
    const QString c = f.writeLog("c.kss", numberedLog(1, "", 10001));
    f.open({a, b, c});
    QCOMPARE(w.Text4->text(), c + ": 10000 records from 10002 frames; 1 dropped: the store "
                                  "holds at most 10000 records");
}

void Form1CommandsTest::statusLineSumsUpTheSet_data() {
    QTest::addColumn<QList<QByteArray>>("logs");
    QTest::addColumn<QString>("summary");  // after the last log's path and ": "

    const QByteArray one = telemetryFrame(1);
    const QByteArray two = telemetryFrame(2);
    const QByteArray stamp = bytes(loggen::kissFrame(loggen::timestampContent("T UTC;1;2;3")));
    // A telemetry frame from another station counts as a frame but not as telemetry of the
    // satellite.
    const QByteArray otherStation =
        bytes(loggen::kissFrame(loggen::telemetryContent(loggen::Telemetry{}, "DL0ABC")));
    const QByteArray cutOff = telemetryFrame(3).chopped(1);  // no closing FEND
    QByteArray badEscape = telemetryFrame(4);
    badEscape.insert(badEscape.size() - 1, "\xDB\x41");  // FESC before a byte it cannot escape

    QTest::addRow("one record from one frame") << QList<QByteArray>{one} << "1 record from 1 frame";
    QTest::addRow("clean set") << QList<QByteArray>{stamp + one, two} << "2 records from 3 frames";
    QTest::addRow("one cut off, one duplicate")
        << QList<QByteArray>{one + one + cutOff}
        << "2 records from 3 frames; 1 cut off, 1 duplicate";
    // Repeats count across the logs of the set; a bad escape leaves its frame a record.
    QTest::addRow("damage and duplicates over two logs")
        << QList<QByteArray>{stamp + one + badEscape + one, two + badEscape + cutOff}
        << "5 records from 7 frames; 1 cut off, 2 bad escapes, 2 duplicates";
    QTest::addRow("no telemetry of the satellite")
        << QList<QByteArray>{stamp + otherStation, otherStation + cutOff}
        << "no telemetry of VU4ZOD in these logs (4 frames)";
    QTest::addRow("one frame, no telemetry")
        << QList<QByteArray>{stamp} << "no telemetry of VU4ZOD in these logs (1 frame)";
    // An empty file and a file without frame markers yield zero frames rather than an error.
    QTest::addRow("no frames at all") << QList<QByteArray>{QByteArray(), QByteArray("no KISS here")}
                                      << "no telemetry of VU4ZOD in these logs (0 frames)";
}

void Form1CommandsTest::statusLineSumsUpTheSet() {
    QFETCH(QList<QByteArray>, logs);
    QFETCH(QString, summary);
    WindowFixture f;
    QStringList paths;
    for (const QByteArray& log : logs) {
        // Files are named pass-1.kss, pass-2.kss and so on, in the order they are opened; the
        // summary is reported after the last path.
        paths.append(f.file(QStringLiteral("pass-%1.kss").arg(paths.size() + 1)));
        writeFile(paths.last().toStdString(), log.toStdString());
    }
    f.open(paths);
    QCOMPARE(f.window().Text4->text(), paths.last() + ": " + summary);
    // The next set starts its counts afresh.
    f.open({f.writeLog("next.kss", numberedLog(1, ""))});
    QCOMPARE(f.window().Text4->text(), f.file("next.kss") + ": 1 record from 1 frame");
}

void Form1CommandsTest::exportsWriteExactBytes_data() {
    QTest::addColumn<QString>("separator");
    QTest::addRow("point") << ".";
    QTest::addRow("comma") << ",";
}

void Form1CommandsTest::exportsWriteExactBytes() {
    QFETCH(QString, separator);
    WindowFixture f;
    // The German locale gives a comma as the decimal separator, so both rows check that the
    // exports follow the default locale.
    QLocale::setDefault(separator == "," ? QLocale(QLocale::German) : QLocale::c());
    loggen::Telemetry t;
    t.raw[0] = 512;
    t.raw[4] = -400;
    t.raw[19] = 4660;
    loggen::Bytes log;
    loggen::appendKissFrame(log,
                            loggen::timestampContent("2014-01-19 12:34:56.000 UTC;45;12.5;100"));
    loggen::appendKissFrame(log, loggen::telemetryContent(t));
    // The second telemetry frame has all channels at zero, so its CSV row shows the zero
    // formatting, while the pass fields from the timestamp frame repeat on both rows.
    loggen::appendKissFrame(log, loggen::telemetryContent(loggen::Telemetry{}));
    f.open({f.writeLog("pass1.kss", log)});
    Form1& w = f.window();

    w.WriteCSVFile->trigger();
    QCOMPARE(w.Text4->text(), f.file("pass1.csv") + " has been written");
    // Builds one CSV field: with a comma separator, n("12", "50") gives "12,50;".
    auto n = [&](const char* whole, const char* decimals) {
        return QByteArray(whole) + separator.toLatin1() + decimals + ";";
    };
    // Expected bytes: the header and then one CRLF-terminated row per telemetry frame; the -400
    // channel appears as "-0" and "50", so the sign is kept even when the whole part is zero.
    const QByteArray csv = kCsvHeaderBytes + n("8", "28") + repeat(n("0", "00"), 3) +
                           n("-0", "50") + repeat(n("0", "00"), 14) + n("4660", "00") +
                           n("15735", "00") + n("45", "00") + n("12", "50") + n("100", "00") +
                           n("25", "00") + "\r\n" + repeat(n("0", "00"), 20) + n("15735", "00") +
                           n("45", "00") + n("12", "50") + n("100", "00") + n("25", "00") + "\r\n";
    QCOMPARE(fileContents(f.file("pass1.csv")), csv);

    w.WriteTLMFile->trigger();
    QCOMPARE(w.Text4->text(), f.file("pass1.tlm") + " has been written");
    const QByteArray report = fileContents(f.file("pass1.tlm"));
    const QList<QByteArray> lines = report.split('\n');
    // Splitting 15 CRLF-terminated lines on '\n' gives 16 pieces, the last one empty, so nothing
    // follows the final line end.
    QCOMPARE(lines.size(), 16);  // 15 lines and nothing after the last CR LF
    QCOMPARE(lines[0], QByteArray("Orvel-2 Telemetry Decoder\r"));
    // `chopped(1)` removes the field's trailing ';', because the report uses the same number
    // formatting without the CSV delimiter.
    QCOMPARE(lines[3], "Solar 0 Volt                    " + n("8", "28").chopped(1) +
                           "      V          |  Solar 1 Volt                    " +
                           n("0", "00").chopped(1) + "      V       \r");
    // Raw channel 19 was set to 4660, which is 0x1234 and is shown in the report as "&H1234".
    QCOMPARE(lines[12],
             "Batt Pack Curr                  " + n("0", "00").chopped(1) +
                 "      mA         |  Status 1                        &H1234            \r");
    QCOMPARE(lines[14],
             "QTH Sat_El                      12" + separator.toLatin1() +
                 "5      deg        |  QTH Sat_Illum                   100       %       \r");
    // Resets the process-wide default locale so that later tests format with the C locale.
    QLocale::setDefault(QLocale::c());
}

void Form1CommandsTest::exportsNeedAnInputFile() {
    WindowFixture f;
    Form1& w = f.window();
    w.WriteCSVFile_Click();
    QCOMPARE(w.Text4->text(), QStringLiteral("no input file"));
    w.Text4->clear();
    w.WriteTLMFile_Click();
    QCOMPARE(w.Text4->text(), QStringLiteral("no input file"));
    // Neither export may leave a file behind when nothing has been opened.
    QCOMPARE(QDir(f.services.folder).entryList(QDir::Files), QStringList());
}

void Form1CommandsTest::exportNamesReplaceTheFileNameExtension_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("tlm");
    QTest::addRow("plain") << "pass1.kss"
                           << "pass1.csv"
                           << "pass1.tlm";
    QTest::addRow("dot in a folder") << "my.logs/pass1.kss"
                                     << "my.logs/pass1.csv"
                                     << "my.logs/pass1.tlm";
    // The dot of ".logs" is in a folder name, so the extensionless log gets ".csv" and ".tlm"
    // appended instead of losing part of its path.
    QTest::addRow("hidden folder, no extension") << ".logs/pass1"
                                                 << ".logs/pass1.csv"
                                                 << ".logs/pass1.tlm";
    QTest::addRow("upper case, two dots") << "pass.2014.KSS"
                                          << "pass.2014.csv"
                                          << "pass.2014.tlm";
    // Quotes, blanks, semicolons and `$(...)` must pass through into the export names unchanged.
    QTest::addRow("blanks and quotes") << "a 'b' \"c\"; $(touch x).kss"
                                       << "a 'b' \"c\"; $(touch x).csv"
                                       << "a 'b' \"c\"; $(touch x).tlm";
}

void Form1CommandsTest::exportNamesReplaceTheFileNameExtension() {
    QFETCH(QString, log);
    QFETCH(QString, csv);
    QFETCH(QString, tlm);
    WindowFixture f;
    // Creates the log's parent folders, such as "my.logs" or ".logs", inside the test folder
    // before the log is written.
    QDir(f.services.folder).mkpath(QFileInfo(f.file(log)).path());
    f.open({f.writeLog(log, numberedLog(2))});
    Form1& w = f.window();
    w.WriteCSVFile_Click();
    QCOMPARE(w.Text4->text(), f.file(csv) + " has been written");
    QVERIFY(fileContents(f.file(csv)).startsWith(kCsvHeaderBytes));
    w.WriteTLMFile_Click();
    QCOMPARE(w.Text4->text(), f.file(tlm) + " has been written");
    QVERIFY(fileContents(f.file(tlm)).startsWith("Orvel-2 Telemetry Decoder\r\n"));
}

void Form1CommandsTest::failedExportsReportAndKeepFiles() {
    WindowFixture f;
    QDir(f.services.folder).mkpath("gone");
    const QString log = f.writeLog("gone/pass.kss", numberedLog(2));
    f.open({log});
    Form1& w = f.window();
    // The folder is removed after the open, so the export's path refers to a folder that no longer
    // exists.
    QDir(f.file("gone")).removeRecursively();
    w.WriteCSVFile_Click();
    QCOMPARE(w.Text4->text(),
             f.file("gone/pass.csv") + " could not be written: No such file or directory");

    // A full disk: the export is reported and the device is written, never replaced.
    const QString full = f.file("full.csv");
    // Creating a character device node at the CSV's path usually needs root, so the test is
    // skipped otherwise.
    if (::mknod(full.toLocal8Bit().constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        QSKIP("making a device node needs root");
    }
    // full.kss is opened so that its CSV name, full.csv, is the device node created above.
    f.open({f.writeLog("full.kss", numberedLog(2))});
    w.WriteCSVFile_Click();
    QCOMPARE(w.Text4->text(), full + " could not be written: No space left on device");
    struct stat info {};
    // The path must still be a character device, which shows the export wrote into the existing
    // file instead of replacing it with a new one.
    QCOMPARE(::stat(full.toLocal8Bit().constData(), &info), 0);
    QVERIFY(S_ISCHR(info.st_mode));

    // A report over an existing file that cannot be replaced leaves that file whole.
    writeFile(f.file("full.tlm").toStdString(), std::string("keep me"));
    // With write permission removed from the folder, any attempt to replace full.tlm fails.
    QFile::setPermissions(f.services.folder, QFile::ReadOwner | QFile::ExeOwner);
    w.WriteTLMFile_Click();
    // Permissions are restored right after the attempt, before any check can end the test, so the
    // fixture can still clean up the folder.
    QFile::setPermissions(f.services.folder,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Root ignores the folder's missing write bit, so a successful write there proves nothing and
    // the test is skipped.
    if (w.Text4->text().endsWith("has been written")) QSKIP("root writes into read-only folders");
    QCOMPARE(fileContents(f.file("full.tlm")), QByteArray("keep me"));
}

void Form1CommandsTest::exportsNeverOverwriteAnOpenedLog_data() {
    QTest::addColumn<QStringList>("logs");    // files with log bytes
    // Each link entry names the new path first and the existing target second; "=>" makes a hard
    // link, "->" a symbolic link.
    QTest::addColumn<QStringList>("links");   // "NAME->TARGET" symbolic, "NAME=>TARGET" hard
    QTest::addColumn<QStringList>("opened");  // in the Open's order
    QTest::addColumn<bool>("csvRefused");
    QTest::addColumn<bool>("tlmRefused");
    QTest::addRow("log named like its CSV file")
        << QStringList{"x.csv"} << QStringList() << QStringList{"x.csv"} << true << false;
    QTest::addRow("log named like its report")
        << QStringList{"x.tlm"} << QStringList() << QStringList{"x.tlm"} << false << true;
    QTest::addRow("an earlier log of the set") << QStringList{"p.csv", "p.kss"} << QStringList()
                                               << QStringList{"p.csv", "p.kss"} << true << false;
    QTest::addRow("CSV name is a link to the log")
        << QStringList{"p.kss"} << QStringList{"p.csv->p.kss"} << QStringList{"p.kss"} << true
        << false;
    QTest::addRow("log opened through a link")
        << QStringList{"data/raw.bin"} << QStringList{"p.tlm->data/raw.bin"} << QStringList{"p.tlm"}
        << false << true;
    QTest::addRow("CSV name is a hard link to the log")
        << QStringList{"p.kss"} << QStringList{"p.csv=>p.kss"} << QStringList{"p.kss"} << true
        << false;
}

void Form1CommandsTest::exportsNeverOverwriteAnOpenedLog() {
    QFETCH(QStringList, logs);
    QFETCH(QStringList, links);
    QFETCH(QStringList, opened);
    QFETCH(bool, csvRefused);
    QFETCH(bool, tlmRefused);
    WindowFixture f;
    QDir(f.services.folder).mkpath("data");
    QMap<QString, QByteArray> logBytes;
    for (const QString& log : logs) {
        // The logs get 3, 4, … records, so no two logs have the same bytes and an overwrite of any
        // one of them is detectable.
        f.writeLog(log, numberedLog(3 + static_cast<int>(logBytes.size())));
        logBytes[log] = fileContents(f.file(log));
    }
    for (const QString& link : links) {
        const bool hard = link.contains("=>");
        const QStringList ends = link.split(hard ? "=>" : "->");
        const QByteArray name = f.file(ends[0]).toLocal8Bit();
        const QByteArray target = f.file(ends[1]).toLocal8Bit();
        // POSIX `link` and `symlink` both take the target first and return 0 on success.
        QCOMPARE(hard ? ::link(target, name) : ::symlink(target, name), 0);
    }
    QStringList paths;
    for (const QString& log : opened)
        paths.append(f.file(log));
    f.open(paths);
    Form1& w = f.window();
    // The stem is the last opened path up to its last dot; it names both exports, so "p.tlm" leads
    // to p.csv and p.tlm.
    const QString stem = paths.last().left(paths.last().lastIndexOf('.'));

    w.WriteCSVFile_Click();
    QCOMPARE(w.Text4->text(),
             stem + (csvRefused ? ".csv was not written: it is one of the opened logs"
                                : ".csv has been written"));
    w.WriteTLMFile_Click();
    QCOMPARE(w.Text4->text(),
             stem + (tlmRefused ? ".tlm was not written: it is one of the opened logs"
                                : ".tlm has been written"));
    // Every log keeps its original bytes whether or not an export was refused.
    for (auto log = logBytes.cbegin(); log != logBytes.cend(); ++log)
        QCOMPARE(fileContents(f.file(log.key())), log.value());
    for (const QString& link : links) {
        if (!link.contains("->")) continue;
        // A symbolic link must still be a link afterwards, which shows a write did not replace it
        // with a regular file.
        QVERIFY(QFileInfo(f.file(link.split("->")[0])).isSymLink());
    }
    if (!csvRefused) QVERIFY(fileContents(stem + ".csv").startsWith(kCsvHeaderBytes));
    if (!tlmRefused) QVERIFY(fileContents(stem + ".tlm").startsWith("Orvel-2 Telemetry Decoder"));
}

void Form1CommandsTest::screenshotSavesTheWindowWithoutSAndB() {
    WindowFixture f;
    QString arguments;
    const FakeConverter converter = converterExiting(f, 0, arguments);
    // The config line ends in CR LF; the folder is still found, so the trailing CR is not taken as
    // part of the path.
    writeFile(f.file("conf.ini").toStdString(), "IMAGE_PATH=" + f.file("").toStdString() + "\r\n");
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.open({f.writeLog("pass.kss", numberedLog(5))});
    w.Text4->setText("shown before");
    // Grabbed before the click, while the button and check box are still painted, for the
    // comparisons below.
    const QImage before = w.centralWidget()->grab().toImage();

    w.Command1->click();
    const QString bitmap = f.file("orvel2_pass.bmp");
    QCOMPARE(w.Text4->text(), bitmap + " saved");
    // Both widgets are shown again after the capture.
    QVERIFY(w.Check1->isVisible());
    QVERIFY(w.Command1->isVisible());
    QImage picture(bitmap, "BMP");
    QCOMPARE(picture.size(), QSize(713, 610));
    QCOMPARE(w.canvasImage().size(), QSize(713, 610));
    // The button's place shows the background, the check box's place the chart beneath it.
    const QRect button = w.Command1->geometry();
    // Every pixel where the button sits must be the window background, so the button was hidden
    // when the bitmap was taken.
    for (int x = button.left(); x <= button.right(); ++x) {
        for (int y = button.top(); y <= button.bottom(); ++y) {
            QCOMPARE(picture.pixelColor(x, y), QColor(240, 240, 240));
        }
    }
    QVERIFY(before.pixelColor(button.center()) != QColor(240, 240, 240));
    // The check box geometry is relative to Frame1, so it is shifted by the frame's position into
    // the central widget's coordinates.
    const QRect check = w.Check1->geometry().translated(w.Frame1->pos());
    QVERIFY(picture.copy(check) != before.convertToFormat(picture.format()).copy(check));
    // Everything else is the window as it was, the status line's text included.
    QCOMPARE(picture.pixelColor(w.Text4->geometry().center()),
             before.pixelColor(w.Text4->geometry().center()));
    // The conversion finishes later, so the status line is polled until it reports the PNG.
    QTRY_COMPARE(w.Text4->text(), f.file("orvel2_pass.png") + " converted and saved");
}

void Form1CommandsTest::screenshotShowsNoSelectionOrFocus() {
    WindowFixture f;
    QString arguments;
    const FakeConverter converter = converterExiting(f, 0, arguments);
    // This config line has no line ending at all.
    writeFile(f.file("conf.ini").toStdString(), "IMAGE_PATH=" + f.file("").toStdString());
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    f.open({f.writeLog("pass.kss", numberedLog(5))});
    // Each export puts its report into the status line, which could otherwise be captured as
    // selected or focused text.
    for (QAction* write : {w.WriteCSVFile, w.WriteTLMFile}) {
        write->trigger();
        const QString report = w.Text4->text();
        QVERIFY(report.endsWith(" has been written"));
        QTest::mouseClick(w.Command1, Qt::LeftButton);
        QCOMPARE(w.Text4->text(), f.file("orvel2_pass.bmp") + " saved");
        QVERIFY(!w.Text4->hasSelectedText());
        // After the click, focus rests on the button rather than on the status line.
        QCOMPARE(QApplication::focusWidget(), w.Command1);

        // The status line shows the report as an unfocused line edit draws it.
        const QImage picture =
            QImage(f.file("orvel2_pass.bmp"), "BMP").convertToFormat(QImage::Format_RGB32);
        // The report text is put back because the status line now shows the "saved" message, and
        // the bitmap must match a fresh grab of the report.
        w.Text4->setText(report);
        const QImage unfocused = w.Text4->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.copy(w.Text4->geometry()), unfocused);
        const QColor highlight = w.Text4->palette().color(QPalette::Highlight);
        // No pixel of the status line may be in the highlight color, so no selection is visible.
        for (int x = 0; x < unfocused.width(); ++x) {
            for (int y = 0; y < unfocused.height(); ++y)
                QVERIFY(unfocused.pixelColor(x, y) != highlight);
        }
    }
}

void Form1CommandsTest::screenshotNameAndConverterOutcomes_data() {
    QTest::addColumn<QString>("log");          // empty: no log opened
    QTest::addColumn<QString>("prefix");       // below the test folder
    QTest::addColumn<QString>("image");        // below the test folder
    QTest::addColumn<int>("converterStatus");  // negative: no converter on PATH
    QTest::addColumn<bool>("writesPng");
    QTest::addColumn<bool>("oldPng");  // a PNG of that name from an hour before
    // Rows show how names are formed: blanks are dropped ("a b.kss" gives "orvel2_ab"), the
    // extension is dropped in any case, and the configured prefix is joined as is, slash or not.
    QTest::addRow("converted") << "ORVEL-2 2014-01-19.kss"
                               << "shots/"
                               << "shots/orvel2_2014-01-19.bmp" << 0 << true << false;
    // Written, though dated before the launch: a new file, or one that changed.
    QTest::addRow("converted, dated back") << "back.kss"
                                           << "shots/"
                                           << "shots/orvel2_back.bmp" << 0 << true << false;
    QTest::addRow("converted over an old PNG, dated back")
        << "back.kss"
        << "shots/"
        << "shots/orvel2_back.bmp" << 0 << true << true;
    QTest::addRow("converted over an old PNG") << "pass.kss"
                                               << "shots/"
                                               << "shots/orvel2_pass.bmp" << 0 << true << true;
    QTest::addRow("ends well without writing") << "pass.kss"
                                               << "shots/"
                                               << "shots/orvel2_pass.bmp" << 0 << false << false;
    QTest::addRow("ends well leaving an old PNG") << "pass.kss"
                                                  << "shots/"
                                                  << "shots/orvel2_pass.bmp" << 0 << false << true;
    QTest::addRow("converter fails") << "pass.KSS"
                                     << "shots/"
                                     << "shots/orvel2_pass.bmp" << 3 << true << false;
    QTest::addRow("no converter") << "a b.kss"
                                  << "my shots/"
                                  << "my shots/orvel2_ab.bmp" << -1 << false << false;
    QTest::addRow("no log yet") << ""
                                << "shots/"
                                << "shots/orvel2_.bmp" << 0 << true << false;
    QTest::addRow("prefix without slash") << "x.kss"
                                          << "shots/pre"
                                          << "shots/preorvel2_x.bmp" << 0 << true << false;
    QTest::addRow("a name that looks like a command")
        << "$(touch pwned); x.kss"
        << "shots/"
        << "shots/orvel2_$(touchpwned);x.bmp" << 0 << true << false;
}

void Form1CommandsTest::screenshotNameAndConverterOutcomes() {
    QFETCH(QString, log);
    QFETCH(QString, prefix);
    QFETCH(QString, image);
    QFETCH(int, converterStatus);
    QFETCH(bool, writesPng);
    QFETCH(bool, oldPng);
    WindowFixture f;
    QString arguments;
    const FakeConverter converter = converterExiting(f, converterStatus, arguments, writesPng,
                                                     log == QStringLiteral("back.kss"));
    QDir(f.services.folder).mkpath(QFileInfo(f.file(image)).path());
    if (oldPng) {
        // The old PNG is written and then dated an hour back, so a file that was left untouched
        // can be told apart from a newly written one.
        QFile old(f.file(image).chopped(3) + "png");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        QVERIFY(old.flush());
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                QFileDevice::FileModificationTime));
    }
    writeFile(f.file("conf.ini").toStdString(),
              "IMAGE_PATH = " + f.file(prefix).toStdString() + "\n");
    if (!log.isEmpty()) f.open({f.writeLog(log, numberedLog(2))});
    Form1& w = f.window();
    w.Command1_Click();

    const QString bitmap = f.file(image);
    QVERIFY2(QFile::exists(bitmap), qPrintable(bitmap));
    QCOMPARE(w.Text4->text(), bitmap + " saved");
    const QString png = bitmap.chopped(3) + "png";
    // A converter exiting with 0 reports either a converted PNG or one it failed to write, and the
    // argument list must match exactly, ending with the bitmap path.
    if (converterStatus == 0) {
        QTRY_COMPARE(w.Text4->text(), png + (writesPng ? " converted and saved"
                                                       : " was not written by the converter"));
        QCOMPARE(fileContents(arguments),
                 "-out\npng\n-transpcolor\n240\n240\n240\n-colors\n256\n-quiet\n-D\n" +
                     bitmap.toUtf8() + "\n");
    } else if (converterStatus > 0) {
        // Polls until the converter has run, then waits a little so a late status change would
        // show; the status line must stay at "saved".
        QTRY_VERIFY(QFile::exists(arguments));
        QTest::qWait(100);
        QCOMPARE(w.Text4->text(), bitmap + " saved");
    } else {
        // Without a converter a single information box reports it, and the status line keeps the
        // bitmap message.
        QTRY_COMPARE(f.services.messages.size(), std::size_t(1));
        QCOMPARE(f.services.messages[0].text, QStringLiteral("nconvert.exe not found"));
        QCOMPARE(f.services.messages[0].title, QStringLiteral("Error"));
        QCOMPARE(f.services.messages[0].icon, Services::Icon::Information);
        QCOMPARE(w.Text4->text(), bitmap + " saved");
    }
    // The command-like log name must never be run, so no file named "pwned" may appear.
    QVERIFY(!QFile::exists(f.file("pwned")));
}

void Form1CommandsTest::screenshotIntoAMissingFolderIsReported() {
    WindowFixture f;
    QString arguments;
    const FakeConverter converter = converterExiting(f, 0, arguments);
    writeFile(f.file("conf.ini").toStdString(), "IMAGE_PATH=" + f.file("missing/").toStdString());
    f.open({f.writeLog("pass.kss", numberedLog(2))});
    Form1& w = f.window();
    w.Command1_Click();
    // The bitmap write fails because the configured folder does not exist, and the failure is
    // reported with the system error text.
    QCOMPARE(w.Text4->text(), f.file("missing/orvel2_pass.bmp") +
                                  " could not be written: No such file or directory");
    // The hidden widgets are shown again even after a failed capture.
    QVERIFY(!w.Check1->isHidden());
    QVERIFY(!w.Command1->isHidden());
    QTest::qWait(100);
    // After a short wait the arguments file still does not exist, which shows the converter is
    // never started when the bitmap could not be written.
    QVERIFY(!QFile::exists(arguments));
}

QTEST_MAIN(Form1CommandsTest)
#include "form1_commands_test.moc"
