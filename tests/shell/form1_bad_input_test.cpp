// What the window does with logs, settings files, converters and file names that are not as
// they should be: it tells the user, keeps every record it can read, and never hangs.

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <random>

#include "shell/channel_chart.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {}  // namespace

// Each slot builds its own WindowFixture, so files, settings and the services' records start empty
// in every case. Each _data slot supplies the rows for the slot of the same name.
class Form1BadInputTest : public QObject {
    Q_OBJECT

  private slots:
    void logThatIsAFolderEndsTheOpenQuietly();
    void emptyLogShowsNoRecords();
    void logChangedWhileDecodingLosesNothingItHeld_data();
    void logChangedWhileDecodingLosesNothingItHeld();
    void oddSettingsFilesStillStart_data();
    void oddSettingsFilesStillStart();
    void hangingConverterKeepsTheWindowUsable();
    void oddFileNamesGoWhereTheyShould_data();
    void oddFileNamesGoWhereTheyShould();
    void fullDiskLeavesTheOldExport();
};

// Opening stops at the folder. The first log's 3 records stay, the 5 records of later.kss are
// never added, and Text4 names the folder. No message is shown and busy is not left set.
void Form1BadInputTest::logThatIsAFolderEndsTheOpenQuietly() {
    WindowFixture f;
    const QString good = f.writeLog("good.kss", numberedLog(3));
    const QString folder = f.file("folder.kss");
    QDir().mkpath(folder);
    f.open({good, folder, f.writeLog("later.kss", numberedLog(5))});
    Form1& w = f.window();
    QCOMPARE(w.controller().store().recordCount(), 3);
    QCOMPARE(w.Text4->text(), folder);
    QVERIFY(f.services.messages.empty());
    QVERIFY(!f.services.busy);
}

// A log with no frames gives "#1 / 0" and an empty chart, and the CSV export still writes exactly
// one line.
void Form1BadInputTest::emptyLogShowsNoRecords() {
    WindowFixture f;
    f.open({f.writeLog("empty.kss", {})});
    Form1& w = f.window();
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 0"));
    QCOMPARE(w.MSChart1->rowCount(), 0);
    w.WriteCSVFile_Click();
    QCOMPARE(fileContents(f.file("empty.csv")).count('\n'), 1);
}

void Form1BadInputTest::logChangedWhileDecodingLosesNothingItHeld_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("records");
    QTest::addRow("deleted") << "delete" << 400;
    QTest::addRow("replaced") << "replace" << 400;
    // -1 means the count can only be checked against bounds, not matched exactly.
    QTest::addRow("cut short") << "truncate" << -1;  // what was there when the reader came
}

void Form1BadInputTest::logChangedWhileDecodingLosesNothingItHeld() {
    QFETCH(QString, change);
    QFETCH(int, records);
    WindowFixture f;
    const QString log = f.writeLog("pass.kss", numberedLog(400));
    const QString other = f.writeLog("other.kss", numberedLog(7));
    Form1& w = f.window();
    w.setEventInterval(0);
    bool changed = false;
    // The hook runs while the window processes events during decoding. It acts only once, after at
    // least 100 records are stored, and changed keeps it from acting again.
    f.services.duringEvents = [&] {
        if (!w.decoding() || changed || w.controller().store().recordCount() < 100) return;
        changed = true;
        // For delete and replace, all 400 records are expected, because the decoder keeps reading
        // the file it already has open. The rename puts the 7-record log under the same name.
        if (change == "delete") QFile::remove(log);
        if (change == "replace")
            ::rename(other.toLocal8Bit().constData(), log.toLocal8Bit().constData());
        // Truncating to 100 bytes shortens the open file itself, so only records read before the
        // cut are sure to arrive.
        if (change == "truncate") ::truncate(log.toLocal8Bit().constData(), 100);
    };
    f.open({log});
    // This check proves the change actually happened before decoding ended; otherwise the test
    // could pass with nothing changed.
    QVERIFY(changed);
    const int count = w.controller().store().recordCount();
    if (records >= 0) {
        QCOMPARE(count, records);
    } else {
        QVERIFY2(count >= 100 && count <= 400, qPrintable(QString::number(count)));
    }
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / %1").arg(count));
    QVERIFY(!f.services.busy);
}

void Form1BadInputTest::oddSettingsFilesStillStart_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("buttonShown");
    QTest::addColumn<QString>("prefix");
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(5);
    QByteArray binary(64 * 1024, '\0');
    for (char& c : binary)
        c = static_cast<char>(random());
    binary.replace('=', '-');  // nothing in it may look like a setting
    QTest::addRow("binary") << binary << true << "<folder>/";
    QTest::addRow("binary, then a setting") << binary + "\nIMAGE_PATH=/shots/\r\n"
                                            << true << "/shots/";
    // The 16-byte line times 655360 makes 10 MiB. The final NO has no line end, yet it still
    // overrides all the YES lines and hides the button.
    QTest::addRow("10 MiB") << QByteArray("SCREENSHOT=YES\r\n").repeated(10 << 16) + "SCREENSHOT=NO"
                            << false << "<folder>/";
    // 1 << 20 is 1,048,576, and the prefix must keep the whole long path.
    QTest::addRow("a line of 1 MiB")
        << "IMAGE_PATH=/" + QByteArray(1 << 20, 'x') + "/\nSCREENSHOT=NO\n"
        << false << "/" + QString(1 << 20, 'x') + "/";
}

void Form1BadInputTest::oddSettingsFilesStillStart() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, buttonShown);
    QFETCH(QString, prefix);
    WindowFixture f;
    writeFile(f.file("conf.ini").toStdString(), settings.toStdString());
    Form1& w = f.window();
    QCOMPARE(!w.Command1->isHidden(), buttonShown);
    // "<folder>/" stands for the fixture's folder, which is the prefix used when no IMAGE_PATH is
    // read.
    QCOMPARE(w.controller().ImagePathPrefix(),
             QString(prefix).replace("<folder>", f.services.folder));
}

void Form1BadInputTest::hangingConverterKeepsTheWindowUsable() {
    WindowFixture f;
    // The converter sleeps for 60 seconds, so any wait for it would block the window.
    const FakeConverter converter(f, "exec sleep 60");
    writeFile(f.file("conf.ini").toStdString(), "IMAGE_PATH=" + f.file("").toStdString());
    f.open({f.writeLog("pass.kss", numberedLog(20))});
    Form1& w = f.window();
    QElapsedTimer clock;
    clock.start();
    w.Command1_Click();
    // The bitmap must be reported saved right away, while the converter is still running.
    QVERIFY2(clock.elapsed() < 5000, "the screenshot waited for the converter");
    QCOMPARE(w.Text4->text(), f.file("orvel2_pass.bmp") + " saved");
    // Everything else goes on while the converter runs.
    w.Option1_Click(5);
    w.WriteCSVFile_Click();
    QCOMPARE(w.Text4->text(), f.file("pass.csv") + " has been written");
    // Reopening the log still yields its 20 records while the converter sleeps.
    f.open({f.file("pass.kss")});
    QCOMPARE(w.controller().store().recordCount(), 20);
}

void Form1BadInputTest::oddFileNamesGoWhereTheyShould_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");   // of the exports
    QTest::addColumn<QString>("image");  // the screenshot's name
    // The bitmap name is "orvel2_" plus the stem with blanks removed. Quotes, shell signs,
    // newlines and non-ASCII characters are kept. The exports keep the stem whole.
    QTest::addRow("blanks and quotes") << "a b 'c' \"d\".kss"
                                       << "a b 'c' \"d\""
                                       << "orvel2_ab'c'\"d\".bmp";
    QTest::addRow("shell words") << "x; $(touch pwned) `touch pwned` | y.kss"
                                 << "x; $(touch pwned) `touch pwned` | y"
                                 << "orvel2_x;$(touchpwned)`touchpwned`|y.bmp";
    QTest::addRow("newline") << "two\nlines.kss"
                             << "two\nlines"
                             << "orvel2_two\nlines.bmp";
    QTest::addRow("not ASCII") << "Überflug Ørsted 軌道.kss"
                               << "Überflug Ørsted 軌道"
                               << "orvel2_ÜberflugØrsted軌道.bmp";
}

void Form1BadInputTest::oddFileNamesGoWhereTheyShould() {
    QFETCH(QString, name);
    QFETCH(QString, stem);
    QFETCH(QString, image);
    WindowFixture f;
    // The fake converter writes each argument on its own line to "arguments". It then writes "PNG"
    // to the last argument's name with its extension changed to .png, so the conversion appears to
    // succeed.
    const FakeConverter converter(
        f, "printf '%s\\n' \"$@\" > '" + f.file("arguments") +
               "'\nfor a; do last=\"$a\"; done\nprintf PNG > \"${last%.*}.png\"");
    writeFile(f.file("conf.ini").toStdString(), "IMAGE_PATH=" + f.file("shots/").toStdString());
    QDir(f.services.folder).mkpath("shots");
    f.open({f.writeLog(name, numberedLog(4))});
    Form1& w = f.window();
    QCOMPARE(w.controller().store().recordCount(), 4);
    w.WriteCSVFile_Click();
    QCOMPARE(w.Text4->text(), f.file(stem + ".csv") + " has been written");
    w.WriteTLMFile_Click();
    QCOMPARE(w.Text4->text(), f.file(stem + ".tlm") + " has been written");
    w.Command1_Click();
    const QString bitmap = f.file("shots/" + image);
    QCOMPARE(w.Text4->text(), bitmap + " saved");
    QVERIFY(QFile::exists(bitmap));
    // QTRY waits, because the conversion message arrives only after the background converter
    // finishes.
    QTRY_COMPARE(w.Text4->text(), bitmap.chopped(3) + "png converted and saved");
    // The bitmap path must arrive as one final argument after "-D", even when it contains a
    // newline.
    QVERIFY(fileContents(f.file("arguments")).endsWith("\n-D\n" + bitmap.toUtf8() + "\n"));
    // No "pwned" file, either in the folder or in the current directory, shows that no shell words
    // from the name were run.
    QVERIFY(!QFile::exists(f.file("pwned")));
    QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
}

void Form1BadInputTest::fullDiskLeavesTheOldExport() {
    WindowFixture f;
    // 2000 records make a CSV well past the 4096-byte limit set below.
    f.open({f.writeLog("pass.kss", numberedLog(2000))});
    Form1& w = f.window();
    writeFile(f.file("pass.csv").toStdString(), std::string("keep me"));
    // A file size limit makes the disk look full to this process.
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // If SIGXFSZ were not ignored, exceeding the size limit would kill the test process. With it
    // ignored, the write fails with EFBIG, which gives the "File too large" text.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops; the hard limit is kept so the old limit can be restored.
    const struct rlimit small { 4096, before.rlim_max };
    ::setrlimit(RLIMIT_FSIZE, &small);
    w.WriteCSVFile_Click();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(w.Text4->text(), f.file("pass.csv") + " could not be written: File too large");
    // The old export keeps its content.
    QCOMPARE(fileContents(f.file("pass.csv")), QByteArray("keep me"));
    // Hidden files are counted too, so a leftover partial or temporary file would make the count
    // more than two.
    QCOMPARE(QDir(f.services.folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

QTEST_MAIN(Form1BadInputTest)
#include "form1_bad_input_test.moc"
