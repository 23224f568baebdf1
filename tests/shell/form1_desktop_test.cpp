// The window on the desktop: the record keys of the scroll bar, the command line, dropped logs
// and the folder the Open dialog starts in.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QUrl>
#include <QtTest>

#include <optional>

#include "fake_tnc.h"
#include "shell/channel_chart.h"
#include "shell/command_line.h"
#include "shell/info_window.h"
#include "support/run_program.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {

// 105 is not a multiple of the ten-record page step, so Page Down from record 100 would reach 110
// and must stop at 105.
constexpr int kRecords = 105;

// The satellite clock of record `k` of a numberedLog.
QString clockOf(int k) {
    // The seconds are the record number modulo 60, padded to two digits: record 5 gives seconds
    // "05", and record 77 gives "17".
    return QStringLiteral("2014-01-19 12:34:%1").arg(k % 60, 2, 10, QLatin1Char('0'));
}

// The window shown, active and holding kRecords records.
bool showRecords(WindowFixture& f) {
    // The fixture writes the log and opens it, so the scroll bar then spans records 1 to kRecords.
    f.open({f.writeLog("many.kss", numberedLog(kRecords))});
    Form1& w = f.window();
    w.show();
    w.activateWindow();
    // Key clicks are sent to the window handle, so the window has to be active first. A timeout
    // returns false, and the caller's QVERIFY fails.
    return QTest::qWaitForWindowActive(&w);
}

// Where a click on the track moves the thumb toward the last record.
QPoint trackAfterTheThumb(const QScrollBar* bar) {
    // QScrollBar fills this option itself only in a protected method, so the fields the style
    // needs to place the track and thumb are copied here by hand.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    // The bar under test is the horizontal HScroll1, so the style is told to lay the track out
    // sideways.
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    // SC_ScrollBarAddPage is the part of the track past the thumb. Its centre is a point that is
    // neither the thumb nor an arrow button.
    return bar->style()
        ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage, bar)
        .center();
}

// Holds the accept states read back from the events after they are delivered, so a test can check
// each stage of the drag.
struct DropOutcome {
    bool entered = false;  // the drag may come in
    bool dropped = false;  // the drop was taken
    Qt::DropAction action = Qt::IgnoreAction;  // what the source is told was done
};

// Drags `urls` over the window and drops them there, the source offering `actions`.
DropOutcome dropOn(Form1& w, const QList<QUrl>& urls,
                   Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    // The events keep only a pointer to this data, so it must outlive both sendEvent calls below.
    QMimeData data;
    data.setUrls(urls);
    // The drag always carries a log's name as text. A drag with no URLs then still has text, and
    // the window must refuse that text.
    data.setText(QStringLiteral("pass.kss"));
    // Shift is held so the tests can check that the window still answers with a copy.
    QDragEnterEvent enter(QPoint(40, 40), actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    // sendEvent delivers synchronously. The event's accept state is therefore final when it is
    // read on the return line.
    QApplication::sendEvent(&w, &enter);
    QDropEvent drop(QPointF(40, 40), actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    // The drop is sent even when the enter was refused, so a window that refuses at enter but
    // takes the drop anyway would show up in the outcome.
    QApplication::sendEvent(&w, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

// Scripted services whose log folder lives in the real settings.
class SettingsFolderServices : public TestServices {
  public:
    // Unlike the scripted folder of TestServices, these two overrides reach QtServices' versions,
    // which go through QSettings. The settings are therefore what carries the folder from one
    // window to the next.
    QString lastLogFolder() const override { return QtServices::lastLogFolder(); }
    void setLastLogFolder(const QString& folder) override { QtServices::setLastLogFolder(folder); }
};

// Both the parser's output and the program's stdout are compared with this text byte for byte. Any
// change to the help text has to be made here too.
const QByteArray kHelp =
    "Usage: orvel2 [LOG]...\n"
    "  or:  orvel2 --listen HOST:PORT\n"
    "Shows the telemetry records of the Orvel-2 satellite in a window: those of the KISS\n"
    "LOGs, opened at start in the order given as File > Open would, or those a TNC sends.\n"
    "\n"
    "      --listen HOST:PORT  listen to a TNC's KISS TCP port (e.g. 127.0.0.1:8001) from\n"
    "                       the start\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the window was closed, 2 on wrong usage.\n";

// This line is appended after most usage errors, but not after a --listen value that is not
// HOST:PORT.
const QString kTryHelp = QStringLiteral("Try 'orvel2 --help' for more information.\n");

}  // namespace

// QTest runs the private slots in order, and each _data slot supplies the rows of the slot with
// the same name without the suffix.
class Form1DesktopTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void keysStepThroughTheRecords_data();
    void keysStepThroughTheRecords();
    void theScrollBarTakesFocusByTabAndByClick();
    void draggingTheThumbShowsTheRecordsPassing();
    void escapeClosesTheAboutWindow();
    void parsesTheCommandLine_data();
    void parsesTheCommandLine();
    void theProgramAnswersWithoutAWindow_data();
    void theProgramAnswersWithoutAWindow();
    void theProgramOpensItsLogsAtStart();
    void logsOpenedByNameReadAsInTheOpenDialog();
    void aLogThatCannotBeReadEndsTheOpening();
    void droppedLogsOpenInTheirOrder();
    void dragsWithoutALogAreRefused_data();
    void dragsWithoutALogAreRefused();
    void aDropDuringADecodeIsIgnored();
    void aDropWhileListeningEndsTheReception();
    void theOpenDialogStartsInTheFolderOfTheLastLogs();
    void theFolderIsKeptInTheSettingsFromOneRunToTheNext();

  private:
    // This folder lives as long as the test object. Every window's settings land under it, and the
    // last test reads the file back from it.
    TempDir settings_;
};

// initTestCase runs once, before any test slot, so no window is created before the settings paths
// are redirected.
void Form1DesktopTest::initTestCase() {
    // The user's own settings are never read or written.
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QString::fromStdString(settings_.path().string());
    // Both formats and both scopes are redirected, so whichever format the program's QSettings
    // uses, nothing reaches the real user or system files.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder + QStringLiteral("/user"));
        QSettings::setPath(format, QSettings::SystemScope, folder + QStringLiteral("/system"));
    }
}

// Records are numbered from 1 to kRecords. Right and Left move one record, Page Up and Page Down
// move ten, and every move is clamped at both ends.
void Form1DesktopTest::keysStepThroughTheRecords_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("shown");
    QTest::newRow("Right steps forward") << 10 << int(Qt::Key_Right) << 11;
    QTest::newRow("Right stays on the last") << kRecords << int(Qt::Key_Right) << kRecords;
    QTest::newRow("Left steps back") << 10 << int(Qt::Key_Left) << 9;
    QTest::newRow("Left stays on the first") << 1 << int(Qt::Key_Left) << 1;
    QTest::newRow("Page Down goes ten forward") << 1 << int(Qt::Key_PageDown) << 11;
    QTest::newRow("Page Down stops at the last") << 100 << int(Qt::Key_PageDown) << kRecords;
    QTest::newRow("Page Up goes ten back") << 50 << int(Qt::Key_PageUp) << 40;
    QTest::newRow("Page Up stops at the first") << 5 << int(Qt::Key_PageUp) << 1;
    QTest::newRow("Home from the last") << kRecords << int(Qt::Key_Home) << 1;
    QTest::newRow("Home from the middle") << 50 << int(Qt::Key_Home) << 1;
    QTest::newRow("End from the first") << 1 << int(Qt::Key_End) << kRecords;
    QTest::newRow("End from the middle") << 50 << int(Qt::Key_End) << kRecords;
}

void Form1DesktopTest::keysStepThroughTheRecords() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, shown);
    WindowFixture f;
    QVERIFY(showRecords(f));
    Form1& w = f.window();
    // The value is the 1-based record number, so setValue(10) shows record #10.
    w.HScroll1->setValue(start);
    w.HScroll1->setFocus();
    // Keys go to the focused widget, so focus is checked before a key is sent.
    QCOMPARE(QApplication::focusWidget(), w.HScroll1);

    // The key goes to the window handle, so Qt routes it to the focused scroll bar as it would a
    // real key press.
    QTest::keyClick(w.windowHandle(), Qt::Key(key));
    QCOMPARE(w.HScroll1->value(), shown);
    // The counter reads "#shown / total", and Text3 shows the clock of that same record.
    QCOMPARE(w.Text2->text(), QStringLiteral("#%1 / %2").arg(shown).arg(kRecords));
    QCOMPARE(w.Text3->text(), clockOf(shown));
}

void Form1DesktopTest::theScrollBarTakesFocusByTabAndByClick() {
    WindowFixture f;
    QVERIFY(showRecords(f));
    Form1& w = f.window();
    w.Text2->setFocus();  // the record counter, just before it
    QCOMPARE(QApplication::focusWidget(), w.Text2);
    // Tab from Text2 must land on the scroll bar. Opening shows record #1, so the Right key below
    // gives #2.
    QTest::keyClick(w.windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.HScroll1);
    QTest::keyClick(w.windowHandle(), Qt::Key_Right);
    QCOMPARE(w.Text2->text(), QStringLiteral("#2 / 105"));

    // A click on the track gives it the keys and moves one record, as before.
    w.Text2->setFocus();
    QCOMPARE(QApplication::focusWidget(), w.Text2);
    // Traced: the click takes the bar from #2 to #3, and Page Down then adds ten, giving #13.
    QTest::mouseClick(w.HScroll1, Qt::LeftButton, Qt::NoModifier, trackAfterTheThumb(w.HScroll1));
    QCOMPARE(QApplication::focusWidget(), w.HScroll1);
    QCOMPARE(w.Text2->text(), QStringLiteral("#3 / 105"));
    QTest::keyClick(w.windowHandle(), Qt::Key_PageDown);
    QCOMPARE(w.Text2->text(), QStringLiteral("#13 / 105"));
    QCOMPARE(w.Text3->text(), clockOf(13));
}

void Form1DesktopTest::draggingTheThumbShowsTheRecordsPassing() {
    WindowFixture f;
    QVERIFY(showRecords(f));
    Form1& w = f.window();
    // Holding the thumb down makes the position below a drag in progress, and the labels must
    // follow each position before release.
    w.HScroll1->setSliderDown(true);
    for (const int record : {40, 77}) {
        w.HScroll1->setSliderPosition(record);
        QCOMPARE(w.Text2->text(), QStringLiteral("#%1 / 105").arg(record));
        QCOMPARE(w.Text3->text(), clockOf(record));
    }
    // Releasing the thumb leaves the value at the last dragged position, 77.
    w.HScroll1->setSliderDown(false);
    QCOMPARE(w.HScroll1->value(), 77);
    QCOMPARE(w.Text2->text(), QStringLiteral("#77 / 105"));
}

void Form1DesktopTest::escapeClosesTheAboutWindow() {
    WindowFixture f;
    Form1& w = f.window();
    // The about window is opened by calling the menu handler directly, without going through the
    // menu.
    w.MnuInfo_Click();
    // A QPointer turns null when the Info object is deleted. The checks below therefore prove the
    // window was destroyed, not just hidden.
    const QPointer<Info> info = w.infoWindow();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info.data()));
    // Return must leave the window open, and only Escape may close it.
    QTest::keyClick(info->windowHandle(), Qt::Key_Return);
    QVERIFY(info && info->isVisible());
    QTest::keyClick(info->windowHandle(), Qt::Key_Escape);
    // Polling gives the deletion time to happen in a later pass of the event loop.
    QTRY_VERIFY(!info);
    // Form1 must also drop its own pointer to the closed window.
    QCOMPARE(w.infoWindow(), nullptr);
}

// Each row gives the arguments, the expected action, the absolute log paths, the listen endpoint
// text and the text to print. Logs are resolved against /home/op/passes, the folder passed to the
// parser.
void Form1DesktopTest::parsesTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("output");
    const int start = int(CommandLine::Action::Start);
    const int help = int(CommandLine::Action::Help);
    const int version = int(CommandLine::Action::Version);
    const int fail = int(CommandLine::Action::Fail);
    const QString usage = QString::fromUtf8(kHelp);
    // ORVEL2_VERSION is a string literal joined at compile time, so it comes from the build, not
    // from this file.
    const QString versionLine = QStringLiteral("orvel2 " ORVEL2_VERSION "\n");

    QTest::newRow("nothing") << QStringList() << start << QStringList() << ""
                             << "";
    // Relative names are resolved and cleaned: "../c.kss" becomes "/home/op/c.kss" and
    // "./sub/d.txt" drops its dot. Case and extension are kept as given.
    QTest::newRow("logs, made absolute")
        << QStringList{"a.kss", "/data/b.KSS", "../c.kss", "./sub/d.txt"} << start
        << QStringList{"/home/op/passes/a.kss", "/data/b.KSS", "/home/op/c.kss",
                       "/home/op/passes/sub/d.txt"}
        << ""
        << "";
    // After "--", every argument is a log, even "--help" and names that start with a dash.
    QTest::newRow("-- ends the options")
        << QStringList{"--", "-odd.kss", "--help"} << start
        << QStringList{"/home/op/passes/-odd.kss", "/home/op/passes/--help"} << ""
        << "";
    QTest::newRow("--help") << QStringList{"--help"} << help << QStringList() << "" << usage;
    // Help still wins after a log, and the logs read before it are still collected.
    QTest::newRow("-h after a log") << QStringList{"a.kss", "-h"} << help
                                    << QStringList{"/home/op/passes/a.kss"} << "" << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version << QStringList() << ""
                               << versionLine;
    // The first deciding option settles the outcome: -V before --bogus prints the version, while
    // --bogus before --help fails.
    QTest::newRow("-V before a wrong option")
        << QStringList{"-V", "--bogus"} << version << QStringList() << "" << versionLine;
    QTest::newRow("a wrong option before --help")
        << QStringList{"--bogus", "--help"} << fail << QStringList() << ""
        << "orvel2: unknown option '--bogus'\n" + kTryHelp;
    QTest::newRow("a lone dash") << QStringList{"a.kss", "-"} << fail << QStringList() << ""
                                 << "orvel2: unknown option '-'\n" + kTryHelp;
    // The window system's options are skipped along with their values, "Fusion" and "1234_5".
    // Options written with "=", and ones with no value such as -reverse, are skipped alone. Only
    // a.kss and b.kss remain.
    QTest::newRow("the window system's options and their values")
        << QStringList{"-style",   "Fusion",   "a.kss",  "--platform=offscreen",
                       "-reverse", "-session", "1234_5", "b.kss"}
        << start << QStringList{"/home/op/passes/a.kss", "/home/op/passes/b.kss"} << ""
        << "";
    QTest::newRow("--listen HOST:PORT")
        << QStringList{"--listen", "127.0.0.1:8001"} << start << QStringList() << "127.0.0.1:8001"
        << "";
    // The "=" form is accepted too, and an IPv6 host is kept in its brackets.
    QTest::newRow("--listen=HOST:PORT")
        << QStringList{"--listen=[::1]:9001"} << start << QStringList() << "[::1]:9001"
        << "";
    QTest::newRow("--listen without HOST:PORT")
        << QStringList{"--listen"} << fail << QStringList() << ""
        << "orvel2: --listen needs HOST:PORT\n" + kTryHelp;
    QTest::newRow("--listen with a wrong value")
        << QStringList{"--listen", "no-port"} << fail << QStringList() << ""
        << "orvel2: 'no-port' is not HOST:PORT\n";
    // A log and --listen together fail, whichever comes first.
    QTest::newRow("--listen and logs")
        << QStringList{"a.kss", "--listen", "127.0.0.1:8001"} << fail << QStringList() << ""
        << "orvel2: give logs or --listen, not both\n" + kTryHelp;
}

void Form1DesktopTest::parsesTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, logs);
    QFETCH(QString, listen);
    QFETCH(QString, output);
    const CommandLine line = parseCommandLine(arguments, QStringLiteral("/home/op/passes"));
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.output, output);
    // After a failure, logs and listen are not compared, and the rows leave them empty.
    if (line.action == CommandLine::Action::Fail) return;  // the window does not start
    QCOMPARE(line.logs, logs);
    // listen is optional. When it is absent, the empty string is compared, and "" in the row means
    // no endpoint.
    QCOMPARE(line.listen ? line.listen->text() : QString(), listen);
}

void Form1DesktopTest::theProgramAnswersWithoutAWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << kHelp << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QByteArray("orvel2 " ORVEL2_VERSION "\n") << QByteArray();
    QTest::newRow("a wrong option") << QStringList{"pass.kss", "--tcp"} << 2 << QByteArray()
                                    << "orvel2: unknown option '--tcp'\n" + kTryHelp.toUtf8();
}

void Form1DesktopTest::theProgramAnswersWithoutAWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    std::vector<std::string> list;
    for (const QString& argument : arguments)
        list.push_back(argument.toStdString());
    // No display and no window system chosen: the program must not need one.
    const ProgramResult result = runProgram(ORVEL2_WINDOW_PATH, list);
    QCOMPARE(result.exitStatus, status);
    QCOMPARE(QByteArray::fromStdString(result.out), out);
    QCOMPARE(QByteArray::fromStdString(result.err), err);
}

void Form1DesktopTest::theProgramOpensItsLogsAtStart() {
    WindowFixture f;
    const QString program = f.file("orvel2");
    // The program runs from a fresh copy in the fixture's folder.
    QVERIFY(QFile::copy(QStringLiteral(ORVEL2_WINDOW_PATH), program));  // no conf.ini beside it
    QVERIFY(QDir().mkpath(f.file("passes")));
    f.writeLog("passes/a.kss", numberedLog(3));
    QProcess window;  // killed and waited for when it goes
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // HOME and XDG_CONFIG_HOME point into the fixture, so the child's settings land in the
    // config/orvel2/orvel2.conf file read below.
    environment.insert(QStringLiteral("HOME"), f.file("home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), f.file("config"));
    window.setProcessEnvironment(environment);
    // The relative "a.kss" resolves in this folder, so the remembered folder must be the absolute
    // passes path.
    window.setWorkingDirectory(f.file("passes"));
    window.start(program, {QStringLiteral("a.kss")});
    QVERIFY(window.waitForStarted());
    // Opening a log remembers its folder, by its full path.
    const QString settings = f.file("config/orvel2/orvel2.conf");
    // The child has up to 20 seconds to start, open the log and write its settings.
    QTRY_COMPARE_WITH_TIMEOUT(
        QSettings(settings, QSettings::IniFormat).value(QStringLiteral("lastLogFolder")).toString(),
        f.file("passes"), 20000);
    // The program must still be running once the log is open, so opening does not end it.
    QCOMPARE(window.state(), QProcess::Running);
    window.kill();
    QVERIFY(window.waitForFinished());
}

void Form1DesktopTest::logsOpenedByNameReadAsInTheOpenDialog() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(3, "A UTC;1"));
    const QString b = f.writeLog("b.kss", numberedLog(4, ""));
    f.open({a, b});
    // The counts cover the whole opening of both logs, and the status line names only the last
    // file, b.
    const QString summary = b + ": 7 records from 8 frames; 3 duplicates";
    QCOMPARE(f.window().Text4->text(), summary);

    // A fresh window opens the same logs by name and must end exactly as the dialog opening did.
    // The dialog count staying at 1 shows that no dialog was shown.
    f.restart();
    Form1& w = f.window();
    w.openLogFiles({a, b});
    QCOMPARE(f.services.dialogs, 1);  // only the first window's
    QCOMPARE(w.Text4->text(), summary);
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 7"));
    QCOMPARE(w.controller().List3(), QStringList({a, b}));
    // The stored timestamp text must match what the dialog opening produced.
    QCOMPARE(w.controller().store().record(4).timestampText, std::string("A UTC"));
    QCOMPARE(w.MSChart1->rowCount(), 7);
    QVERIFY(w.Option1[0]->isChecked());
    // Opening by name ends not busy and raises no message box.
    QVERIFY(!f.services.busy);
    QVERIFY(f.services.messages.empty());
}

void Form1DesktopTest::aLogThatCannotBeReadEndsTheOpening() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(3));
    // This file is never written, so opening stops on it.
    const QString missing = f.file("missing.kss");
    const QString b = f.writeLog("b.kss", numberedLog(4, "", 10));
    Form1& w = f.window();
    w.openLogFiles({a, missing, b});
    // The status line shows only the path, without counts.
    QCOMPARE(w.Text4->text(), missing);  // the status line names it
    QCOMPARE(w.controller().CurrentFilePath(), missing);
    // The 3 records of a stay, and none of b's 4 are added. The failure is shown only in the
    // status line, with no message box.
    QCOMPARE(w.controller().store().recordCount(), 3);  // b was not read
    QVERIFY(!f.services.busy);
    QVERIFY(f.services.messages.empty());
}

void Form1DesktopTest::droppedLogsOpenInTheirOrder() {
    WindowFixture f;
    const QString b = f.writeLog("b.kss", numberedLog(3));
    // The upper-case ".KSS" name is taken as a log. notes.txt and the web URL are skipped, and the
    // local logs open in drop order.
    const QString d = f.writeLog("D.KSS", numberedLog(2, "", 10));
    const QString notes = f.file("notes.txt");
    writeFile(notes.toStdString(), "not a log");
    Form1& w = f.window();
    const DropOutcome outcome =
        dropOn(w, {QUrl::fromLocalFile(b), QUrl::fromLocalFile(notes),
                   QUrl(QStringLiteral("https://example.org/c.kss")), QUrl::fromLocalFile(d)});
    QVERIFY(outcome.entered);
    QVERIFY(outcome.dropped);
    QCOMPARE(outcome.action, Qt::CopyAction);  // never a move, even with Shift held
    // Polling allows the opening to happen after the drop event returns.
    QTRY_COMPARE(w.controller().List3(), QStringList({b, d}));
    // The summary names the last log, d, and counts 3 + 2 = 5 records.
    QCOMPARE(w.Text4->text(), d + ": 5 records from 6 frames");
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(f.services.dialogs, 0);
}

// Every row must be refused at drag enter. When textFile is true, the entries are names of files
// created in the fixture; otherwise each URL is used as it stands.
void Form1DesktopTest::dragsWithoutALogAreRefused_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("textFile");
    QTest::addColumn<int>("actions");  // what the source offers
    const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
    QTest::newRow("a text file") << QStringList{"notes.txt"} << true << copyOrMove;
    QTest::newRow("a log on the web")
        << QStringList{"https://example.org/pass.kss"} << false << copyOrMove;
    QTest::newRow("a log's name as text") << QStringList() << false << copyOrMove;
    // The window answers every drop with a copy, so a source that only allows a move is refused.
    QTest::newRow("a log that may only be moved")
        << QStringList{"pass.kss"} << true << int(Qt::MoveAction);
}

void Form1DesktopTest::dragsWithoutALogAreRefused() {
    QFETCH(QStringList, urls);
    QFETCH(bool, textFile);
    QFETCH(int, actions);
    WindowFixture f;
    Form1& w = f.window();
    QList<QUrl> dragged;
    for (const QString& url : urls) {
        if (textFile) {
            writeFile(f.file(url).toStdString(), "not a log");
            dragged.append(QUrl::fromLocalFile(f.file(url)));
        } else {
            dragged.append(QUrl(url));
        }
    }
    const DropOutcome outcome = dropOn(w, dragged, Qt::DropActions(actions));
    QVERIFY(!outcome.entered);
    QVERIFY(!outcome.dropped);
    // The short wait lets any queued opening run, so a drag refused at enter that still opened a
    // log would show up below.
    QTest::qWait(20);
    QCOMPARE(w.controller().List3(), QStringList());
    QCOMPARE(w.Text4->text(), QString());
    // With nothing opened, the scroll bar stays disabled.
    QVERIFY(!w.HScroll1->isEnabled());
}

void Form1DesktopTest::aDropDuringADecodeIsIgnored() {
    WindowFixture f;
    const QString a = f.writeLog("a.kss", numberedLog(200));
    const QString b = f.writeLog("b.kss", numberedLog(100));
    Form1& w = f.window();
    // The interval is set to 0 before the opening starts.
    w.setEventInterval(0);
    std::optional<DropOutcome> during;
    // The services call this hook during the decode. The drop is made only once: at the first call
    // while decoding() is true.
    f.services.duringEvents = [&] {
        if (w.decoding() && !during) during = dropOn(w, {QUrl::fromLocalFile(b)});
    };
    f.open({a});
    // This proves the hook ran while a was decoding, so the refusal below was tested.
    QVERIFY(during);
    QVERIFY(!during->entered);
    QVERIFY(!during->dropped);
    QTest::qWait(20);
    // Only a is open, and its summary is complete, so the drop neither replaced nor cut short the
    // decode.
    QCOMPARE(w.controller().List3(), QStringList{a});
    QCOMPARE(w.Text4->text(), a + ": 200 records from 201 frames");
}

void Form1DesktopTest::aDropWhileListeningEndsTheReception() {
    WindowFixture f;
    FakeTnc tnc;
    Form1& w = f.window();
    ListenRequest request;
    // The FakeTnc's address is parsed into a TCP endpoint, and the window connects to it.
    request.endpoint = *TncEndpoint::parseTcp(tnc.address());
    w.startListening(request);
    QVERIFY(tnc.accept());
    tnc.send(bytes(numberedLog(2)));
    // The two records sent arrive, and the counter shows #2 of 2.
    QTRY_COMPARE(w.Text2->text(), QStringLiteral("#2 / 2"));

    const QString log = f.writeLog("pass.kss", numberedLog(4));
    // Unlike a drop during a decode, a drop while listening is taken.
    const DropOutcome outcome = dropOn(w, {QUrl::fromLocalFile(log)});
    QVERIFY(outcome.entered);
    QVERIFY(outcome.dropped);
    QTRY_COMPARE(w.Text4->text(), log + ": 4 records from 5 frames");
    // Reception stops, and the menu entry shows the listen caption again.
    QVERIFY(!w.controller().listening());
    QCOMPARE(w.MenuFileListen->text(), kListenCaption);
    QCOMPARE(w.Text2->text(), QStringLiteral("#2 / 4"));  // the position stays, as after Open
    QCOMPARE(w.Text3->text(), clockOf(2));
}

void Form1DesktopTest::theOpenDialogStartsInTheFolderOfTheLastLogs() {
    WindowFixture f;
    // Every dialog call records the folder it starts in, whether it was opened through f.open or
    // cancelled. Traced: the first cancel and the opening of a both start at "" because nothing
    // was opened yet. Then x follows a, y follows the dropped b, and z follows c, the last of {b,
    // c}. A log whose folder does not exist keeps z.
    for (const char* folder : {"x", "y", "z"})
        QVERIFY(QDir().mkpath(f.file(folder)));
    const QString a = f.writeLog("x/a.kss", numberedLog(2));
    const QString b = f.writeLog("y/b.kss", numberedLog(2));
    const QString c = f.writeLog("z/c.kss", numberedLog(2));
    Form1& w = f.window();
    f.openCancelled();  // nothing opened yet: the dialog's own start
    f.open({a});
    f.openCancelled();  // reads a again, from where it is
    QVERIFY(dropOn(w, {QUrl::fromLocalFile(b)}).dropped);
    QTRY_COMPARE(w.controller().List3(), QStringList{b});
    f.openCancelled();
    w.openLogFiles({b, c});  // the last one's folder
    f.openCancelled();
    w.openLogFiles({f.file("gone/d.kss")});  // no such folder to start in
    f.openCancelled();
    QCOMPARE(f.services.dialogFolders,
             QStringList({"", "", f.file("x"), f.file("y"), f.file("z"), f.file("z")}));
}

void Form1DesktopTest::theFolderIsKeptInTheSettingsFromOneRunToTheNext() {
    TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    QVERIFY(QDir().mkpath(root + "/x"));
    const QString log = root + "/x/a.kss";
    writeFile(log.toStdString(), numberedLog(2));
    {
        // The block ends the first window before the second is made, as between two runs.
        SettingsFolderServices services;
        services.folder = root;
        Form1 first(services);
        // The queued answer makes the dialog return this log, so the first window opens it.
        services.dialogAnswers.push_back(QStringList{log});
        first.MenuFileOpen_Click();
        QCOMPARE(services.dialogFolders, QStringList{QString()});  // fresh settings
        QCOMPARE(first.controller().store().recordCount(), 2);
    }
    SettingsFolderServices services;
    services.folder = root;
    Form1 second(services);
    // No answer is queued, and the dialog must start in the folder read from the settings.
    second.MenuFileOpen_Click();
    QCOMPARE(services.dialogFolders, QStringList{root + "/x"});
    // In the settings of "orvel2", here under the test's own folder.
    const QString file =
        QString::fromStdString(settings_.path().string()) + "/user/orvel2/orvel2.conf";
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("lastLogFolder").toString(), root + "/x");
}

// QTEST_MAIN creates the QApplication and runs the slots. The moc include is needed because
// Q_OBJECT is declared in this .cpp.
QTEST_MAIN(Form1DesktopTest)
#include "form1_desktop_test.moc"
