// The main window's layout, startup, record view, channel selection, chart, about and exit.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>

#include "shell/channel_chart.h"
#include "shell/info_window.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {

// Reads the Base palette colour, which the tests use to tell the highlighted value box from the
// others and from the grey boxes shown before any log is opened.
QColor base(const QWidget* w) {
    return w->palette().color(QPalette::Base);
}

// Counts the checked option buttons across all channels. The buttons are not auto-exclusive, so
// the window itself has to keep exactly one checked, and this count shows whether it does.
int optionsOn(const Form1& window) {
    int on = 0;
    for (const QRadioButton* option : window.Option1)
        on += option->isChecked() ? 1 : 0;
    return on;
}

}  // namespace

// Each slot builds its own WindowFixture, so no window, file or service state carries over from
// one test to the next.
class Form1ViewTest : public QObject {
    Q_OBJECT

  private slots:
    void windowHasItsFixedLayout();
    void channelRowsSitInTheirFramesAndColumns_data();
    void channelRowsSitInTheirFramesAndColumns();
    void startsEmptyWithNamesAndUnits();
    void settingsFileDecidesButtonAndPrefix_data();
    void settingsFileDecidesButtonAndPrefix();
    void installedProgramUsesTheUsersFolders_data();
    void installedProgramUsesTheUsersFolders();
    void theUsersConfigurationFolderFollowsXdg();
    void recordViewShowsEachTextForm();
    void recordViewFollowsTheLocale();
    void scrollingShowsOtherRecordsAndTheCounter();
    void noRecordsShowEmptyBoxes();
    void selectingChannelsHighlightsExactlyOne();
    void frameCaptionWithAndWithoutUnit();
    void chartHoldsEveryRecordInBothModes();
    void chartKeepsEveryBarWhenRowsOutnumberPixels();
    void aboutWindowExistsOnce();
    void exitEndsTheProgramAlsoDuringADecode();
};

void Form1ViewTest::windowHasItsFixedLayout() {
    WindowFixture f;
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.centralWidget()->size(), QSize(713, 610));
    // A minimum size equal to the maximum size means the user cannot resize the window.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(w.windowTitle(), QStringLiteral("Orvel-2 Telemetry Decoder"));
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.palette().color(QPalette::Window), QColor(240, 240, 240));

    // The hidden canvas covers the client area once the window is shown.
    QVERIFY(w.Picture2->isHidden());
    // The canvas already has the client area's full 713 by 610 size while it is still hidden.
    QCOMPARE(w.Picture2->geometry(), QRect(0, 0, 713, 610));

    // Each frame's caption, geometry and bold font. Frame1's caption stays empty until a channel
    // is chosen.
    const struct {
        QGroupBox* frame;
        QString caption;
        QRect geometry;
    } frames[] = {{w.Frame2, "Solar", {8, 8, 225, 185}},
                  {w.Frame4, "Battery", {240, 8, 233, 185}},
                  {w.Frame3, "Power", {480, 8, 225, 185}},
                  {w.Frame5, "Satellite at QTH", {8, 200, 697, 49}},
                  {w.Frame1, "", {8, 256, 697, 313}}};
    for (const auto& f : frames) {
        QCOMPARE(f.frame->title(), f.caption);
        QCOMPARE(f.frame->geometry(), f.geometry);
        QVERIFY(f.frame->font().bold());
    }
    QCOMPARE(w.Frame2->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    // QCOMPARE compares doubles fuzzily, so 8.25 and 9.75 do not have to match bit for bit.
    QCOMPARE(w.Frame2->font().pointSizeF(), 8.25);
    QCOMPARE(w.Frame1->font().pointSizeF(), 9.75);

    // The text column is compared only for labels and buttons (see the loop below), so the empty
    // strings given for line edits, the chart and the scroll bar are never checked.
    const struct {
        QWidget* control;
        QWidget* parent;
        QRect geometry;
        QString text;
    } controls[] = {
        {w.Label3, w.Frame2, {8, 160, 57, 17}, "SatTime"},
        {w.Text3, w.Frame2, {64, 160, 121, 19}, ""},
        {w.Label4, w.Frame4, {16, 160, 49, 17}, "CDH up"},
        {w.Text5, w.Frame4, {72, 160, 121, 19}, ""},
        {w.Label5, w.Frame3, {8, 160, 209, 17}, ""},
        {w.MSChart1, w.Frame1, {8, 16, 681, 289}, ""},
        {w.Check1, w.Frame1, {648, 288, 33, 17}, "B"},  // grown to the left for its caption
        {w.Command1, w.centralWidget(), {8, 576, 33, 21}, "S"},
        // The counter grows to the left for "#10000 / 10000"; the status line gives way.
        {w.Text4, w.centralWidget(), {48, 576, 467, 19}, ""},
        {w.Text2, w.centralWidget(), {530, 576, 79, 19}, ""},
        {w.HScroll1, w.centralWidget(), {616, 576, 89, 25}, ""},
    };
    for (const auto& c : controls) {
        QCOMPARE(c.control->parentWidget(), c.parent);
        QCOMPARE(c.control->geometry(), c.geometry);
        // qobject_cast gives null for any other type, so each control has its text checked only as
        // a label or as a button.
        if (auto* label = qobject_cast<QLabel*>(c.control)) QCOMPARE(label->text(), c.text);
        if (auto* button = qobject_cast<QAbstractButton*>(c.control))
            QCOMPARE(button->text(), c.text);
    }
    QCOMPARE(w.Label5->font().pointSizeF(), 9.75);
    QVERIFY(w.Label5->font().bold());
    QCOMPARE(w.MSChart1->toolTip(), QString());  // hovering reads the record out instead
    QVERIFY(!w.Text3->isReadOnly());
    QVERIFY(!w.Text5->isReadOnly());
    QVERIFY(w.Text4->isReadOnly() && !w.Text4->hasFrame());
    QVERIFY(w.Text2->isReadOnly() && !w.Text2->hasFrame());
    // The mask keeps only the horizontal bits, so the test does not depend on the box's vertical
    // alignment.
    QCOMPARE(w.Text2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(w.Text4->palette().color(QPalette::Text), QColor(128, 128, 128));
    QVERIFY(w.HScroll1->hasTracking());
    // The scroll bar's value is the 1-based record number, and each step or page moves one record.
    QCOMPARE(w.HScroll1->minimum(), 1);
    QCOMPARE(w.HScroll1->singleStep(), 1);
    QCOMPARE(w.HScroll1->pageStep(), 1);

    QCOMPARE(w.MnuFile->title(), QStringLiteral("File"));
    QCOMPARE(w.MenuFileOpen->text(), QStringLiteral("Open"));
    QCOMPARE(w.MenuFileExit->text(), QStringLiteral("Exit"));
    QCOMPARE(w.MnuSettings->title(), QStringLiteral("TLM File"));
    QCOMPARE(w.WriteCSVFile->text(), QStringLiteral("Write CSV File"));
    QCOMPARE(w.WriteTLMFile->text(), QStringLiteral("Write TLM File"));
    QCOMPARE(w.MnuInfo->text(), QStringLiteral("Info"));
    // Info is an action placed directly on the menu bar, so it carries no submenu.
    QCOMPARE(w.MnuInfo->menu(), nullptr);  // a command of its own, not a menu
    // Three actions on the bar: the File menu, the TLM File menu and Info.
    QCOMPARE(w.menuBar()->actions().size(), 3);
}

// Each row names a channel, its frame and its top. Lefts holds the x of the option, name, value
// and unit widgets, and a fifth number that is added to the value box's base width of 49.
void Form1ViewTest::channelRowsSitInTheirFramesAndColumns_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("top");
    // Option, name, value, unit in pixels, and by how much the value box has grown.
    QTest::addColumn<QList<int>>("lefts");
    // The Solar and Power frames share the same four columns, with no box grown.
    const QList<int> solarPower{8, 32, 136, 192, 0};
    // Channels 0 to 4 lie 16 pixels apart from 24 to 88. Channel 5 is at 120, which leaves the 104
    // row free.
    const int solarTops[] = {24, 40, 56, 72, 88, 120};
    for (int c = 0; c <= 5; ++c)
        QTest::addRow("channel %d", c) << c << "Solar" << solarTops[c] << solarPower;
    // Power rows start at channel 6, so channel 13 sits at 24 + 16 * 7 = 136.
    for (int c = 6; c <= 13; ++c)
        QTest::addRow("channel %d", c) << c << "Power" << 24 + 16 * (c - 6) << solarPower;
    // In the Battery frame, channel 24 comes between 18 and 19. A row's top therefore comes from
    // its index here and not from its channel: channel 24 is at index 5, top 104, and channel 19
    // at index 6, top 120.
    const int batteryChannels[] = {14, 15, 16, 17, 18, 24, 19, 20};
    for (int i = 0; i < 8; ++i) {
        // The radio temperature's box grows over its unit column by 5 pixels, the unit with it;
        // the status words' boxes by 30 over an empty one.
        const int grown = batteryChannels[i] == 24 ? 5 : batteryChannels[i] >= 19 ? 30 : 0;
        QTest::addRow("channel %d", batteryChannels[i])
            << batteryChannels[i] << "Battery" << 24 + 16 * i
            << QList<int>{16, 40, 144, 200 + (batteryChannels[i] == 24 ? grown : 0), grown};
    }
    // The Satellite at QTH frame holds its three channels side by side in one row at top 24, each
    // row with its own set of four columns.
    QTest::addRow("channel 21") << 21 << "Satellite at QTH" << 24 << QList<int>{8, 32, 136, 192, 0};
    QTest::addRow("channel 22") << 22 << "Satellite at QTH" << 24
                                << QList<int>{224, 248, 352, 408, 0};
    QTest::addRow("channel 23") << 23 << "Satellite at QTH" << 24
                                << QList<int>{448, 472, 576, 632, 0};
}

void Form1ViewTest::channelRowsSitInTheirFramesAndColumns() {
    QFETCH(int, channel);
    QFETCH(QString, frame);
    QFETCH(int, top);
    QFETCH(QList<int>, lefts);
    WindowFixture f;
    Form1& w = f.window();
    const QWidget* row[] = {w.Option1[channel], w.Label1[channel], w.Text1[channel],
                            w.Label2[channel]};
    // Only the value box's width varies; for example, channel 19's size is 79 by 19.
    const QSize sizes[] = {{17, 17}, {97, 17}, {49 + lefts[4], 19}, {25, 17}};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(qobject_cast<QGroupBox*>(row[i]->parentWidget())->title(), frame);
        QCOMPARE(row[i]->geometry(), QRect(QPoint(lefts[i], top), sizes[i]));
    }
    QCOMPARE(w.Option1[channel]->text(), QString());
    // Because the options are not auto-exclusive, Qt does not uncheck the others when one is
    // clicked; the window has to do it.
    QVERIFY(!w.Option1[channel]->autoExclusive());
    QVERIFY(w.Text1[channel]->isReadOnly());
    // The values of channels 0 to 4 and 24 are drawn in light grey (192, 192, 192); every other
    // channel must have some other text colour.
    const bool grey = channel <= 4 || channel == 24;
    QCOMPARE(w.Text1[channel]->palette().color(QPalette::Text) == QColor(192, 192, 192), grey);
}

void Form1ViewTest::startsEmptyWithNamesAndUnits() {
    WindowFixture f;
    Form1& w = f.window();
    // The names are padded with trailing spaces to 17 characters, and the comparison is exact, so
    // the padding is part of each expected name.
    const char* names[] = {
        "Solar 0 Volt     ", "Solar 1 Volt     ", "Solar 2 Volt     ", "Solar 3 Volt     ",
        "Solar 4 Volt     ", "Curr Solar Panel ", "3.3V CDH Volt    ", "3.3V Ant deploy  ",
        "3.3V Ch 1 Curr   ", "3.3V Ch 2 Curr   ", "5V IPU Volt      ", "5V Gyro 2 Volt   ",
        "5V Ch 1 Curr     ", "5V Ch 2 Curr     ", "12V BattPack Volt", "12V Batt 1 Volt  ",
        "12V Batt 2 Volt  ", "12V Batt 3 Volt  ", "Batt Pack Curr   ", "Status 1         ",
        "Status 2         ", "QTH Sat_Az       ", "QTH Sat_El       ", "QTH Sat_Illum    ",
        "Radio Temp       "};
    // The two status words have an empty unit.
    const char* units[] = {"V",  "V", "V", "V", "V", "mA", "V", "V", "mA",  "mA",  "V", "V", "mA",
                           "mA", "V", "V", "V", "V", "mA", "",  "",  "deg", "deg", "%", "C"};
    for (int i = 0; i < kChannelCount; ++i) {
        QCOMPARE(w.Label1[i]->text(), QString::fromLatin1(names[i]));
        QCOMPARE(w.Label2[i]->text(), QString::fromLatin1(units[i]));
        QCOMPARE(w.Text1[i]->text(), QString());
        // Before any log is opened, the value boxes use the window's own grey as their base; once
        // a log is opened they turn white (see the selection test).
        QCOMPARE(base(w.Text1[i]), QColor(240, 240, 240));
    }
    for (const QLineEdit* box : {w.Text2, w.Text3, w.Text4, w.Text5})
        QCOMPARE(box->text(), QString());
    QCOMPARE(w.Label5->text(), QString());
    // No channel is selected until records are loaded. After a log is opened, the selection test
    // finds channel 0 checked.
    QCOMPARE(optionsOn(w), 0);
    QVERIFY(w.Check1->isChecked());
    // Without records the scroll bar is disabled but still holds its minimum of 1, and the chart
    // has no rows.
    QVERIFY(!w.HScroll1->isEnabled());
    QCOMPARE(w.HScroll1->value(), 1);
    QCOMPARE(w.MSChart1->rowCount(), 0);
}

// Keys match without regard to case and with spaces around '=' trimmed. The button stays shown
// only when there is no SCREENSHOT line or the last one reads yes. NO, an empty value and "YES #
// on" all hide it, because a trailing comment stays part of the value.
void Form1ViewTest::settingsFileDecidesButtonAndPrefix_data() {
    QTest::addColumn<QByteArray>("settings");  // empty: no settings file
    QTest::addColumn<bool>("buttonShown");
    QTest::addColumn<QString>("prefix");  // "<folder>/" stands for the program folder
    QTest::addRow("no file") << QByteArray() << true << "<folder>/";
    QTest::addRow("lower case yes") << QByteArray("screenshot = yes\r\n") << true << "<folder>/";
    QTest::addRow("NO") << QByteArray("SCREENSHOT=NO\r\n") << false << "<folder>/";
    QTest::addRow("empty value") << QByteArray("SCREENSHOT=\r\n") << false << "<folder>/";
    QTest::addRow("YES with a comment")
        << QByteArray("SCREENSHOT=YES # on\r\n") << false << "<folder>/";
    // When a key appears more than once, the value from its last line is the one that counts.
    QTest::addRow("later line wins")
        << QByteArray("SCREENSHOT=YES\r\nSCREENSHOT=NO") << false << "<folder>/";
    // Lines whose first non-blank character is '#' are ignored, even when indented.
    QTest::addRow("commented out")
        << QByteArray("#SCREENSHOT=NO\r\n #SCREENSHOT=NO\r\n") << true << "<folder>/";
    // An image path keeps its case and loses its surrounding spaces, so " /Shots/Orvel " becomes
    // "/Shots/Orvel".
    QTest::addRow("path keeps its case")
        << QByteArray("IMAGE_PATH = /Shots/Orvel \r\n") << true << "/Shots/Orvel";
    // A line without '=' is ignored, and so is an empty value for the image path, which leaves the
    // prefix empty.
    QTest::addRow("path without equals") << QByteArray("IMAGE_PATH /x/\r\n") << true << "<folder>/";
    QTest::addRow("empty path") << QByteArray("image_path=\n") << true << "";
    // The line splits at the first '=', so the value keeps any further ones.
    QTest::addRow("equals in the value") << QByteArray("IMAGE_PATH=a=b") << true << "a=b";
    // Only the exact key counts: a suffix, an inner space or a tab before '=' makes it a different
    // key.
    QTest::addRow("other keys") << QByteArray("IMAGE_PATH2=x\r\nIMAGE PATH=x\r\nIMAGE_PATH\t=x\r\n")
                                << true << "<folder>/";
}

void Form1ViewTest::settingsFileDecidesButtonAndPrefix() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, buttonShown);
    QFETCH(QString, prefix);
    WindowFixture f;
    // The settings file is written before the window is first asked for, and the window's state is
    // checked after that.
    if (!settings.isEmpty()) writeFile(f.file("conf.ini").toStdString(), settings.toStdString());
    Form1& w = f.window();
    QCOMPARE(!w.Command1->isHidden(), buttonShown);
    QCOMPARE(w.controller().ImagePathPrefix(),
             QString(prefix).replace("<folder>", f.services.folder));
}

// A program folder that is not writable is simulated by pointing it at a folder that was never
// made. The cases check where settings are read from and which folder becomes the default for
// screenshots.
void Form1ViewTest::installedProgramUsesTheUsersFolders_data() {
    QTest::addColumn<bool>("programFolderWritable");  // otherwise missing: no user writes there
    QTest::addColumn<bool>("hasPictures");            // the platform knows a pictures folder
    QTest::addColumn<QByteArray>("programSettings");  // empty: no conf.ini there
    QTest::addColumn<QByteArray>("userSettings");     // empty: no orvel2/conf.ini there
    QTest::addColumn<bool>("buttonShown");
    QTest::addColumn<QString>("prefix");
    QTest::addRow("a folder of one's own")
        << true << true << QByteArray() << QByteArray() << true << "<program>/";
    QTest::addRow("installed") << false << true << QByteArray() << QByteArray() << true
                               << "<pictures>/";
    QTest::addRow("installed, no pictures folder known")
        << false << false << QByteArray() << QByteArray() << true << "<program>/";
    // When the program folder has no conf.ini, the settings come from orvel2/conf.ini inside the
    // configuration folder.
    QTest::addRow("installed, the user's settings")
        << false << true << QByteArray() << QByteArray("SCREENSHOT=NO\n") << false << "<pictures>/";
    QTest::addRow("installed, the user's image path")
        << false << true << QByteArray() << QByteArray("IMAGE_PATH=/Shots/\n") << true << "/Shots/";
    // The program folder's file is used on its own, not merged with the user's: the user's
    // SCREENSHOT=NO has no effect, and the button stays shown.
    QTest::addRow("the program folder's settings come first")
        << true << true << QByteArray("IMAGE_PATH=/mine/\n")
        << QByteArray("IMAGE_PATH=/theirs/\nSCREENSHOT=NO\n") << true << "/mine/";
    QTest::addRow("the user's settings when the program folder has none")
        << true << true << QByteArray() << QByteArray("SCREENSHOT=NO\n") << false << "<program>/";
}

void Form1ViewTest::installedProgramUsesTheUsersFolders() {
    QFETCH(bool, programFolderWritable);
    QFETCH(bool, hasPictures);
    QFETCH(QByteArray, programSettings);
    QFETCH(QByteArray, userSettings);
    QFETCH(bool, buttonShown);
    QFETCH(QString, prefix);
    WindowFixture f;
    // usr/bin is never created under the fixture, so the program folder is missing there.
    if (!programFolderWritable) f.services.folder = f.file("usr/bin");
    const QString pictures = f.file("home/Pictures");
    if (hasPictures) f.services.pictures = pictures;
    // The configuration folder points inside the fixture, so the test never reads or writes the
    // real user's settings.
    f.services.config = f.file("home/.config");
    if (!programSettings.isEmpty())
        writeFile(f.file("conf.ini").toStdString(), programSettings.toStdString());
    if (!userSettings.isEmpty()) {
        QVERIFY(QDir().mkpath(f.file("home/.config/orvel2")));
        writeFile(f.file("home/.config/orvel2/conf.ini").toStdString(), userSettings.toStdString());
    }
    Form1& w = f.window();
    QCOMPARE(!w.Command1->isHidden(), buttonShown);
    // The placeholders are replaced with the real folders before the comparison.
    const QString expected =
        QString(prefix).replace("<program>", f.services.folder).replace("<pictures>", pictures);
    QCOMPARE(w.controller().ImagePathPrefix(), expected);
    // The pictures folder is made when it is the place, and a screenshot goes there.
    QCOMPARE(QFileInfo(pictures).isDir(), prefix.startsWith("<pictures>"));
    if (prefix.startsWith("<pictures>")) {
        // With no records loaded, the screenshot is saved as orvel2_.bmp in the pictures folder,
        // and the status line reports the full path.
        w.Command1_Click();
        QCOMPARE(w.Text4->text(), pictures + "/orvel2_.bmp saved");
        QVERIFY(QFileInfo(pictures + "/orvel2_.bmp").isFile());
    }
}

// The environment variable is saved first and restored at the end, or left unset if it was not set
// before.
void Form1ViewTest::theUsersConfigurationFolderFollowsXdg() {
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // The services object is built before the variable changes, so the results below show that
    // configFolder reads XDG_CONFIG_HOME on each call.
    QtServices services;
    qputenv("XDG_CONFIG_HOME", "/tmp/orvel2-config-home");
    const QString set = services.configFolder();
    qunsetenv("XDG_CONFIG_HOME");
    const QString unset = services.configFolder();
    if (had) qputenv("XDG_CONFIG_HOME", old);
    QCOMPARE(set, QStringLiteral("/tmp/orvel2-config-home"));
    // With the variable unset, the folder falls back to .config in the home directory.
    QCOMPARE(unset, QDir::homePath() + "/.config");
}

// The log holds a timestamp frame followed by a telemetry frame. The values decoded from them land
// in the value boxes, the time boxes and the counter.
void Form1ViewTest::recordViewShowsEachTextForm() {
    WindowFixture f;
    loggen::Telemetry t;
    t.raw[0] = 512;    // 8.276506024096387 V
    t.raw[5] = 1023;   // 102.30000000000001 mA
    t.raw[19] = 4660;  // &H1234
    t.last[0] = 0x80;  // status 2: 0x0080, radio temperature 0x8000 - 30500
    t.last[1] = 0x00;
    // At 0.0001 mA per count, -32768 gives -3.2768, which is shown as "-3.28".
    t.raw[18] = -32768;
    loggen::Bytes log;
    loggen::appendKissFrame(log,
                            loggen::timestampContent("2014-01-19 12:34:56.000 UTC;45;12.5;100"));
    loggen::appendKissFrame(log, loggen::telemetryContent(t));
    f.open({f.writeLog("one.kss", log)});
    Form1& w = f.window();

    // 8.2765 rounds to "8.28". Channel 1 was left at raw 0 and still shows two decimals.
    QCOMPARE(w.Text1[0]->text(), QStringLiteral("8.28"));
    QCOMPARE(w.Text1[1]->text(), QStringLiteral("0.00"));
    QCOMPARE(w.Text1[5]->text(), QStringLiteral("102.30"));
    QCOMPARE(w.Text1[18]->text(), QStringLiteral("-3.28"));
    // Status words are shown in hex with an &H prefix and no leading zeros, so 0x0080 appears as
    // "&H80".
    QCOMPARE(w.Text1[19]->text(), QStringLiteral("&H1234"));
    QCOMPARE(w.Text1[20]->text(), QStringLiteral("&H80"));
    // The position channels come from the timestamp frame's fields and keep their own digits, for
    // example "45" and "12.5", without being padded to two decimals.
    QCOMPARE(w.Text1[21]->text(), QStringLiteral("45"));
    QCOMPARE(w.Text1[22]->text(), QStringLiteral("12.5"));
    QCOMPARE(w.Text1[23]->text(), QStringLiteral("100"));
    QCOMPARE(w.Text1[24]->text(), QStringLiteral("-63268.00"));
    // Text3 drops the milliseconds and the zone, while Label5 shows the timestamp in full.
    QCOMPARE(w.Text3->text(), QStringLiteral("2014-01-19 12:34:56"));
    // Each part of the uptime has two digits and its unit letter.
    QCOMPARE(w.Text5->text(), QStringLiteral("05d 03h 07m 09s"));
    QCOMPARE(w.Label5->text(), QStringLiteral("2014-01-19 12:34:56.000 UTC"));
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 1"));
}

// The default locale decides the decimal separator, and the timestamp fields are parsed as
// numbers, so "3.5" appears as "3,5". The status word stays hex. The C locale is set back at the
// end for any later code in the process.
void Form1ViewTest::recordViewFollowsTheLocale() {
    WindowFixture f;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    f.open({f.writeLog("one.kss", numberedLog(1, "x UTC;3.5;-0.25"))});
    Form1& w = f.window();
    // 3.3 / 1024 * 5.016 is about 0.0162, which rounds to "0,02".
    QCOMPARE(w.Text1[0]->text(), QStringLiteral("0,02"));  // 1 / 1024 * 3.3 * 124.9 / 24.9
    QCOMPARE(w.Text1[21]->text(), QStringLiteral("3,5"));
    QCOMPARE(w.Text1[22]->text(), QStringLiteral("-0,25"));
    QCOMPARE(w.Text1[20]->text(), QStringLiteral("&H3D77"));
    QLocale::setDefault(QLocale::c());
}

// In numberedLog, record n carries raw value n and a time ending in second n.
void Form1ViewTest::scrollingShowsOtherRecordsAndTheCounter() {
    WindowFixture f;
    f.open({f.writeLog("many.kss", numberedLog(120))});
    Form1& w = f.window();
    QVERIFY(w.HScroll1->isEnabled());
    // The scroll maximum equals the record count.
    QCOMPARE(w.HScroll1->maximum(), 120);
    w.HScroll1->setValue(7);
    QCOMPARE(w.Text2->text(), QStringLiteral("#7 / 120"));
    // Record 7: 7 * 0.01616 is about 0.113, shown as "0.11".
    QCOMPARE(w.Text1[0]->text(), QStringLiteral("0.11"));  // raw 7
    QCOMPARE(w.Text3->text(), QStringLiteral("2014-01-19 12:34:07"));

    // A new, smaller decode keeps the position when it can and drops to the count otherwise.
    f.open({f.writeLog("ten.kss", numberedLog(10))});
    // 7 still exists among 10 records, so the position is kept.
    QCOMPARE(w.Text2->text(), QStringLiteral("#7 / 10"));
    f.open({f.writeLog("three.kss", numberedLog(3))});
    // 7 is past the 3 records, so the position drops to the last one.
    QCOMPARE(w.Text2->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(w.Text3->text(), QStringLiteral("2014-01-19 12:34:03"));
}

// The second log holds only an AX.25 header frame, which gives no telemetry records and replaces
// the five records decoded before.
void Form1ViewTest::noRecordsShowEmptyBoxes() {
    WindowFixture f;
    f.open({f.writeLog("some.kss", numberedLog(5))});
    loggen::Bytes other;
    loggen::appendKissFrame(other, loggen::ax25Header("APRS", "DL1ABC", 0));
    f.open({f.writeLog("none.kss", other)});
    Form1& w = f.window();
    // The scroll value stays at its minimum of 1 even with no records, so the counter reads "#1 /
    // 0".
    QCOMPARE(w.Text2->text(), QStringLiteral("#1 / 0"));
    QCOMPARE(w.HScroll1->value(), 1);
    for (const QLineEdit* box : w.Text1)
        QCOMPARE(box->text(), QString());
    QCOMPARE(w.Text3->text(), QString());
    QCOMPARE(w.Label5->text(), QString());
    QCOMPARE(w.MSChart1->rowCount(), 0);
    // Channel selection and the chart mode still work.
    w.Option1_Click(3);
    // Check1 switches the chart from bars to lines; with no rows there is still nothing to draw.
    w.Check1->click();
    QCOMPARE(w.MSChart1->mode(), ChannelChart::Mode::Line);
    QCOMPARE(w.MSChart1->rowCount(), 0);
}

void Form1ViewTest::selectingChannelsHighlightsExactlyOne() {
    WindowFixture f;
    f.open({f.writeLog("some.kss", numberedLog(3))});
    Form1& w = f.window();
    // Opening a log with records selects channel 0.
    QCOMPARE(optionsOn(w), 1);
    QVERIFY(w.Option1[0]->isChecked());
    // Clicking a checked, non-exclusive radio button unchecks it, so the second click on 16 checks
    // that the window checks it again.
    for (const int channel : {5, 16, 22, 16}) {  // across frames, and the same one twice
        w.Option1[channel]->click();
        QCOMPARE(w.controller().SelectedChannel(), channel);
        QCOMPARE(optionsOn(w), 1);
        QVERIFY(w.Option1[channel]->isChecked());
        for (int i = 0; i < kChannelCount; ++i) {
            // Only the selected channel's box takes the pale yellow highlight; all the others are
            // white.
            QCOMPARE(base(w.Text1[i]), i == channel ? QColor(255, 255, 192) : QColor(Qt::white));
        }
    }
    // Toggling the chart mode leaves the selection alone.
    w.Check1->click();
    QCOMPARE(w.controller().SelectedChannel(), 16);
    QCOMPARE(optionsOn(w), 1);
}

// A channel can be selected without any log. The caption is the padded name, followed by a space
// and the unit in parentheses when the channel has a unit.
void Form1ViewTest::frameCaptionWithAndWithoutUnit() {
    WindowFixture f;
    Form1& w = f.window();
    w.Option1_Click(19);
    QCOMPARE(w.Frame1->title(), QStringLiteral("Status 1         "));
    w.Option1_Click(0);
    QCOMPARE(w.Frame1->title(), QStringLiteral("Solar 0 Volt      (V)"));
    w.Option1_Click(23);
    QCOMPARE(w.Frame1->title(), QStringLiteral("QTH Sat_Illum     (%)"));
}

void Form1ViewTest::chartHoldsEveryRecordInBothModes() {
    WindowFixture f;
    // The two chunks are numbered separately, so channel 0 reads 1, 2, 1, 2, 3. The first two
    // records have no timestamp and are labelled with their record numbers; the others are
    // labelled with hour and minute.
    loggen::Bytes log = numberedLog(2, "");  // no timestamp yet: labels are record numbers
    const loggen::Bytes timed = numberedLog(3, "2014-01-19 21:07:33.120 UTC;1;2;3");
    log.insert(log.end(), timed.begin(), timed.end());
    f.open({f.writeLog("chart.kss", log)});
    Form1& w = f.window();
    ChannelChart* chart = w.MSChart1;
    QCOMPARE(chart->mode(), ChannelChart::Mode::Bars);
    const QStringList labels{"1", "2", "21:07", "21:07", "21:07"};
    // One label per minute: the date goes with the first time of a day.
    const QStringList shown{"1", "2", "21:07\n2014-01-19"};
    const double channel0[] = {1, 2, 1, 2, 3};
    auto check = [&](ChannelChart::Mode mode) {
        QCOMPARE(chart->mode(), mode);
        QCOMPARE(chart->rowCount(), 5);
        for (int row = 1; row <= 5; ++row) {
            // Rows are 1-based. Each value is raw / 1024 * 3.3 * 124.9 / 24.9; for example, raw 3
            // gives about 0.0485.
            QCOMPARE(chart->rowValue(row), channel0[row - 1] / 1024 * 3.3 * 124.9 / 24.9);
            QCOMPARE(chart->rowLabel(row), labels[row - 1]);
        }
        // A repeated minute is shown only once, so five rows give three labels.
        QCOMPARE(chart->shownLabels(), shown);
    };
    check(ChannelChart::Mode::Bars);
    w.Check1->click();
    check(ChannelChart::Mode::Line);
    w.Check1->click();
    check(ChannelChart::Mode::Bars);

    // Channel 22 takes the timestamp's second field: 0 for records without a timestamp, and 2 for
    // row 5.
    w.Option1[22]->click();
    QCOMPARE(chart->rowValue(1), 0.0);
    QCOMPARE(chart->rowValue(5), 2.0);
}

// With 3000 rows the bars outnumber the chart's pixels and are drawn as impulses; in line mode
// they are not.
void Form1ViewTest::chartKeepsEveryBarWhenRowsOutnumberPixels() {
    WindowFixture f;
    f.open({f.writeLog("dense.kss", numberedLog(3000))});
    Form1& w = f.window();
    QCOMPARE(w.MSChart1->rowCount(), 3000);
    QVERIFY(w.MSChart1->barsDrawnAsImpulses());
    QCOMPARE(w.MSChart1->rowValue(3000), 3000 / 1024.0 * 3.3 * 124.9 / 24.9);
    // Every record has the same time, and a time shows once.
    QCOMPARE(w.MSChart1->shownLabels(), QStringList{"12:34\n2014-01-19"});
    w.Check1->click();
    QVERIFY(!w.MSChart1->barsDrawnAsImpulses());
    QCOMPARE(w.MSChart1->rowCount(), 3000);
}

// The Info window is created once, has no parent and deletes itself when closed.
void Form1ViewTest::aboutWindowExistsOnce() {
    WindowFixture f;
    Form1& w = f.window();
    w.MnuInfo->trigger();
    QPointer<Info> first = w.infoWindow();
    QVERIFY(first);
    w.MnuInfo->trigger();
    // A second trigger returns the same window, and only one Info window exists among the
    // top-level widgets.
    QCOMPARE(w.infoWindow(), first.data());
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget* widget) { return qobject_cast<Info*>(widget) != nullptr; }),
             1);
    QCOMPARE(first->Label2->text(), QStringLiteral("Version 0.4    (19 January, 2014)"));
    QCOMPARE(first->Label2->alignment(), Qt::AlignCenter);
    QCOMPARE(first->Label1->text(), QStringLiteral("Orvel-2 Telemetry Decoder"));
    QCOMPARE(first->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(first->size(), QSize(509, 228));
    QCOMPARE(first->Image1->pixmap().size(), QSize(300, 203));
    QCOMPARE(first->parentWidget(), nullptr);

    first->close();  // deletes itself
    // Deletion is deferred to the event loop, so QTRY_VERIFY waits until the pointer clears.
    QTRY_VERIFY(!first);
    w.MnuInfo->trigger();
    QVERIFY(w.infoWindow() != nullptr);
    // The second window was never closed, so the test deletes it itself.
    delete w.infoWindow();
}

void Form1ViewTest::exitEndsTheProgramAlsoDuringADecode() {
    WindowFixture f;
    Form1& w = f.window();
    // With an interval of 0, duringEvents runs often enough during the decode for Exit to be
    // clicked on the 50th round, partway through the log.
    w.setEventInterval(0);
    const QString log = f.writeLog("long.kss", numberedLog(500));
    int rounds = 0;
    f.services.duringEvents = [&] {
        if (++rounds == 50) w.MenuFileExit_Click();
    };
    f.open({log});
    // Exit asks the program to quit exactly once, ends the decode and clears the busy state,
    // leaving only part of the 500 records decoded.
    QCOMPARE(f.services.quits, 1);
    QVERIFY(!w.decoding());
    const int decoded = w.controller().store().recordCount();
    QVERIFY2(decoded > 0 && decoded < 500, qPrintable(QString::number(decoded)));
    QVERIFY(!f.services.busy);
    QVERIFY(!w.HScroll1->isEnabled());  // the log never finished
    // Text4 still shows the log's path, with no summary after it.
    QCOMPARE(w.Text4->text(), log);     // and the set has no summary
}

QTEST_MAIN(Form1ViewTest)
#include "form1_view_test.moc"
