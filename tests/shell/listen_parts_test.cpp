// The parts of listening to a TNC: the settings keys, the dialog, and rows added to the chart.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>

#include <qcustomplot.h>

#include "shell/channel_chart.h"
#include "shell/listen_dialog.h"
#include "shell/services.h"
#include "shell/settings_file.h"

using namespace orvel2;

// Registers ListenRequest with Qt's meta-type system so that it can be a QTest data column and be
// read back with QFETCH; the macro has to sit at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(orvel2::ListenRequest)

namespace {

// The four settings values expected after the text is parsed; imagePrefix is compared with the
// settings' imagePathPrefix field.
struct SettingsRead {
    QString recordPath;
    QString kissTcp;
    QString kissSerial;
    QString imagePrefix;
};

// What is typed into the dialog before OK.
enum class Field { None, Host, Device, Speed };
// The kind to pick (serial chooses the serial button, otherwise TCP) and the three texts to type.
// bad stays None for rows the dialog should accept.
struct Typed {
    bool serial;
    QString host;
    QString device;
    QString speed;
    Field bad = Field::None;  // the field that should get the focus
};

// Row k's value: signs change, and later rows reach further, so that each row added can move
// the value axis.
double rowValue(int k) {
    // Worked values: k=1 gives (1-3)*0.5*2 = -2, k=3 gives 0, k=5 gives 6, k=8 gives 22.5 and k=9
    // gives (0-3)*0.5*10 = -15, so the sign flips and the size grows with k.
    return (k % 9 - 3) * 0.5 * (1 + k);
}

// Everything the chart shows once drawn, as text, so that a difference reads plainly.
QString describe(const ChannelChart& chart) {
    // Replots first, so that the ranges and labels read below are those of the drawn chart on both
    // sides of a comparison.
    chart.plot()->replot();
    // Seventeen significant digits print each double closely enough that two values differing only
    // in their last bits still give different text.
    auto number = [](double value) { return QString::number(value, 'g', 17); };
    QStringList rows;
    for (int row = 1; row <= chart.rowCount(); ++row)
        rows << number(chart.rowValue(row)) + QLatin1Char('@') + chart.rowLabel(row);
    const QCPRange x = chart.plot()->xAxis->range();
    const QCPRange y = chart.plot()->yAxis->range();
    return QStringLiteral("mode %1, %2 rows [%3], shown [%4], %5, x %6..%7, y %8..%9")
        .arg(chart.mode() == ChannelChart::Mode::Bars ? "bars" : "line")
        .arg(chart.rowCount())
        .arg(rows.join(QLatin1Char(' ')))
        .arg(chart.shownLabels().join(QLatin1Char(' ')))
        .arg(chart.barsDrawnAsImpulses() ? "impulses" : "no impulses")
        .arg(number(x.lower), number(x.upper), number(y.lower), number(y.upper));
}

// A TCP request whose serial fields are also set, so that the tests can check that the dialog
// hands back the fields of the kind not chosen.
ListenRequest tcpRequest() {
    ListenRequest r;
    r.endpoint.kind = TncEndpoint::Kind::Tcp;
    r.endpoint.host = QStringLiteral("tnc.Station.local");
    r.endpoint.port = 8100;
    r.endpoint.device = QStringLiteral("/dev/ttyUSB1");
    r.endpoint.speed = 1200;
    r.recordFolder = QStringLiteral("/home/Op/Records");
    return r;
}

// A serial request with a loopback IPv6 host and no recording folder, so the empty folder also has
// to come back unchanged.
ListenRequest serialRequest() {
    ListenRequest r;
    r.endpoint.kind = TncEndpoint::Kind::Serial;
    r.endpoint.host = QStringLiteral("::1");
    r.endpoint.port = 8001;
    r.endpoint.device = QStringLiteral("/dev/ttyACM0");
    r.endpoint.speed = 38400;
    return r;
}

}  // namespace

// Registered here, after the anonymous namespace closes, so that both structs can serve as QTest
// data columns.
Q_DECLARE_METATYPE(SettingsRead)
Q_DECLARE_METATYPE(Typed)

class ListenPartsTest : public QObject {
    Q_OBJECT

  private slots:
    void settingsKeysKeepTheirValues_data();
    void settingsKeysKeepTheirValues();
    void dialogShowsTheInitialRequest_data();
    void dialogShowsTheInitialRequest();
    void dialogReadsTheEditedFields();
    void kindSwitchDisablesTheOtherFields();
    void okIsRefusedWhileAFieldIsBad_data();
    void okIsRefusedWhileAFieldIsBad();
    void qtServicesRunTheDialog();
    void appendLeavesTheChartAsOneFill_data();
    void appendLeavesTheChartAsOneFill();
    void appendingNothingChangesNothing_data();
    void appendingNothingChangesNothing();
};

void ListenPartsTest::settingsKeysKeepTheirValues_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<SettingsRead>("read");
    // Windows line ends, with the three listen keys in upper case; the image prefix is absent, so
    // it stays empty.
    QTest::addRow("all three, CR LF")
        << QByteArray(
               "RECORD_PATH=/Rec/Orvel\r\nKISS_TCP=LocalHost:8001\r\n"
               "KISS_SERIAL=/dev/ttyUSB0:9600\r\n")
        << SettingsRead{"/Rec/Orvel", "LocalHost:8001", "/dev/ttyUSB0:9600", ""};
    // Keys match whatever their case, and spaces around the key and the value are dropped. The
    // space inside "/a b/" is kept, and so is the space-free rest of the line.
    QTest::addRow("keys in any case, blanks around cut off")
        << QByteArray("record_path =  /a b/ \nKiss_Tcp= [::1]:8001\r\n  kiss_serial=COM3:1200")
        << SettingsRead{"/a b/", "[::1]:8001", "COM3:1200", ""};
    // Tabs are not trimmed, and only the first '=' splits key from value, so "a=b\t" stays whole
    // and "\th:1" keeps its leading tab.
    QTest::addRow("only blanks are cut off; equals belong to the value")
        << QByteArray("RECORD_PATH=a=b\t\nKISS_TCP=\th:1\n")
        << SettingsRead{"a=b\t", "\th:1", "", ""};
    // A lone CR with no LF after it still ends the value, which leaves just "h:1".
    QTest::addRow("a CR at the end of the text")
        << QByteArray("KISS_TCP=h:1\r") << SettingsRead{"", "h:1", "", ""};
    // Each line overwrites the key's earlier value, so KISS_TCP ends as b:2. KISS_SERIAL's empty
    // second value replaces /dev/x with "".
    QTest::addRow("later lines win, an empty value clears")
        << QByteArray("KISS_TCP=a:1\nKISS_TCP=b:2\nKISS_SERIAL=/dev/x\nKISS_SERIAL=\n")
        << SettingsRead{"", "b:2", "", ""};
    // Only exact key names count. A '#' prefix, an added suffix, a space inside the key, a missing
    // '=' and a run-together name all leave the listen keys untouched; only IMAGE_PATH feeds the
    // image prefix.
    QTest::addRow("other keys stay apart")
        << QByteArray(
               "IMAGE_PATH=/Shots/\r\nSCREENSHOT=NO\r\n#KISS_TCP=a:1\r\nKISS_TCP2=a:1\r\n"
               "KISS TCP=a:1\r\nRECORD_PATH /x\r\nRECORDPATH=/y\r\n")
        << SettingsRead{"", "", "", "/Shots/"};
}

void ListenPartsTest::settingsKeysKeepTheirValues() {
    QFETCH(QByteArray, text);
    QFETCH(SettingsRead, read);
    StartupSettings settings;
    // Starts from a default StartupSettings, so every key the text does not set is expected to
    // read back empty.
    applySettingsText(text.toStdString(), settings);
    QCOMPARE(QString::fromStdString(settings.recordPath), read.recordPath);
    QCOMPARE(QString::fromStdString(settings.kissTcp), read.kissTcp);
    QCOMPARE(QString::fromStdString(settings.kissSerial), read.kissSerial);
    QCOMPARE(QString::fromStdString(settings.imagePathPrefix), read.imagePrefix);
}

void ListenPartsTest::dialogShowsTheInitialRequest_data() {
    QTest::addColumn<ListenRequest>("initial");
    QTest::addRow("TCP") << tcpRequest();
    QTest::addRow("serial line") << serialRequest();
}

void ListenPartsTest::dialogShowsTheInitialRequest() {
    QFETCH(ListenRequest, initial);
    ListenDialog dialog(initial);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Listen to TNC"));
    QCOMPARE(dialog.tcpButton->text(), QStringLiteral("KISS over TCP"));
    QCOMPARE(dialog.serialButton->text(), QStringLiteral("KISS over serial line"));
    QCOMPARE(dialog.browseButton->text(), QStringLiteral("Browse\u2026"));
    QStringList fieldNames;
    // Only labels that have a buddy are field captions. They are collected in the order
    // findChildren returns them, which the expected list below fixes.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy()) fieldNames << label->text();
    }
    QCOMPARE(fieldNames, QStringList({"Host:", "Port:", "Device:", "Speed:", "Recording folder:"}));
    QCOMPARE(dialog.buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Exactly one of the two radio buttons reflects the request's kind.
    QCOMPARE(dialog.serialButton->isChecked(), initial.endpoint.kind == TncEndpoint::Kind::Serial);
    QCOMPARE(dialog.tcpButton->isChecked(), initial.endpoint.kind == TncEndpoint::Kind::Tcp);
    QCOMPARE(dialog.hostEdit->text(), initial.endpoint.host);
    QCOMPARE(dialog.portBox->value(), int(initial.endpoint.port));
    QCOMPARE(dialog.portBox->minimum(), 1);
    QCOMPARE(dialog.portBox->maximum(), 65535);
    QCOMPARE(dialog.deviceEdit->text(), initial.endpoint.device);
    // The speed shows as the text of an editable combo box rather than as a chosen index, so a
    // speed outside the list can also be shown.
    QCOMPARE(dialog.speedBox->currentText(), QString::number(initial.endpoint.speed));
    QStringList speeds;
    for (int i = 0; i < dialog.speedBox->count(); ++i)
        speeds << dialog.speedBox->itemText(i);
    // The fixed list of offered speeds, in rising order.
    QCOMPARE(speeds, QStringList({"1200", "4800", "9600", "19200", "38400", "57600", "115200"}));
    QVERIFY(dialog.speedBox->isEditable());
    QCOMPARE(dialog.folderEdit->text(), initial.recordFolder);
    QVERIFY(dialog.problemLabel->isHidden());
    // With nothing edited, the dialog returns exactly the request it was given, including the
    // fields that belong to the kind not chosen.
    QCOMPARE(dialog.request(), initial);
}

void ListenPartsTest::dialogReadsTheEditedFields() {
    ListenDialog dialog(tcpRequest());
    // Spaces are trimmed and the brackets around an IPv6 address are removed before the host is
    // stored.
    dialog.hostEdit->setText(QStringLiteral(" [fe80::2] "));
    dialog.portBox->setValue(8002);
    dialog.folderEdit->setText(QStringLiteral("/tmp/Pass 3"));
    ListenRequest expected = tcpRequest();
    expected.endpoint.host = QStringLiteral("fe80::2");
    expected.endpoint.port = 8002;
    expected.recordFolder = QStringLiteral("/tmp/Pass 3");
    QCOMPARE(dialog.request(), expected);
    // When the endpoint is written back as text, the brackets are put around the IPv6 host again
    // and ":port" is added.
    QCOMPARE(dialog.request().endpoint.text(), QStringLiteral("[fe80::2]:8002"));

    // Switching to serial keeps the host and port that were just typed, because expected still
    // holds them.
    dialog.serialButton->click();
    dialog.deviceEdit->setText(QStringLiteral(" /dev/serial/by-path/pci-0:1.0 "));
    dialog.speedBox->lineEdit()->clear();
    // Types real keystrokes into the combo's editor, so the speed is read from the edit text. The
    // leading space is trimmed before 57600 is parsed.
    QTest::keyClicks(dialog.speedBox->lineEdit(), QStringLiteral(" 57600"));
    expected.endpoint.kind = TncEndpoint::Kind::Serial;
    expected.endpoint.device = QStringLiteral("/dev/serial/by-path/pci-0:1.0");
    expected.endpoint.speed = 57600;
    QCOMPARE(dialog.request(), expected);
    // The device path has colons of its own, and the text simply appends ":57600" after it.
    QCOMPARE(dialog.request().endpoint.text(),
             QStringLiteral("/dev/serial/by-path/pci-0:1.0:57600"));
    // Parsing the text back gives the whole device path and the speed 57600, so the speed is taken
    // after the last colon.
    const std::optional<TncEndpoint> readBack =
        TncEndpoint::parseSerial(dialog.request().endpoint.text());
    QVERIFY(readBack);
    QCOMPARE(readBack->device, expected.endpoint.device);
    QCOMPARE(readBack->speed, 57600);
}

void ListenPartsTest::kindSwitchDisablesTheOtherFields() {
    ListenDialog dialog(tcpRequest());
    // Shows the dialog and waits until it is on screen, so the enabled states are those of a live
    // window.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto check = [&](bool tcp) {
        for (QWidget* field : QWidgetList{dialog.hostEdit, dialog.portBox})
            QCOMPARE(field->isEnabled(), tcp);
        for (QWidget* field : QWidgetList{dialog.deviceEdit, dialog.speedBox})
            QCOMPARE(field->isEnabled(), !tcp);
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // Each field caption is enabled or disabled together with the field it labels.
            if (label->buddy()) QCOMPARE(label->isEnabled(), label->buddy()->isEnabled());
        }
        // The recording folder and its Browse button stay usable whatever the kind.
        QVERIFY(dialog.folderEdit->isEnabled());
        QVERIFY(dialog.browseButton->isEnabled());
    };
    check(true);
    dialog.serialButton->click();
    check(false);
    dialog.tcpButton->click();
    check(true);
}

void ListenPartsTest::okIsRefusedWhileAFieldIsBad_data() {
    QTest::addColumn<Typed>("typed");
    // An empty problem means OK should be accepted and the dialog should close.
    QTest::addColumn<QString>("problem");  // empty: accepted
    const QString notWhole = QStringLiteral("The speed must be a whole number of baud");
    const QString tooHigh = QStringLiteral("The speed must be at most 4000000 baud");
    QTest::addRow("empty host") << Typed{false, "  ", "/dev/ttyS0", "9600", Field::Host}
                                << "The host is empty";
    // Brackets with only a space inside them still count as an empty host.
    QTest::addRow("empty brackets")
        << Typed{false, "[ ]", "", "", Field::Host} << "The host is empty";
    QTest::addRow("empty device") << Typed{true, "h", " ", "9600", Field::Device}
                                  << "The device is empty";
    // The letter O stands where zeros belong, so the text is not a number.
    QTest::addRow("speed with letters")
        << Typed{true, "", "/dev/ttyS0", "96OO", Field::Speed} << notWhole;
    QTest::addRow("speed empty") << Typed{true, "", "/dev/ttyS0", "", Field::Speed} << notWhole;
    // Zero, an explicit '+' sign and a fraction are all reported with the same "whole number"
    // message.
    QTest::addRow("speed zero") << Typed{true, "", "/dev/ttyS0", "0", Field::Speed} << notWhole;
    QTest::addRow("speed with a sign")
        << Typed{true, "", "/dev/ttyS0", "+9600", Field::Speed} << notWhole;
    QTest::addRow("speed with a fraction")
        << Typed{true, "", "/dev/ttyS0", "9600.5", Field::Speed} << notWhole;
    QTest::addRow("speed too high")
        << Typed{true, "", "/dev/ttyS0", "4000001", Field::Speed} << tooHigh;
    // A number too big for any integer type gets the "too high" message, not the "whole number"
    // one.
    QTest::addRow("speed far too high")
        << Typed{true, "", "/dev/ttyS0", "99999999999999999999", Field::Speed} << tooHigh;
    // A TCP choice with an empty device and a speed of "x" is accepted, because only the host is
    // checked.
    QTest::addRow("TCP ignores the serial fields")
        << Typed{false, "10.0.0.5", "", "x"} << QString();
    // With the serial line chosen, an empty host is accepted. Exactly 4000000, with spaces around
    // it, passes, so the limit is inclusive.
    QTest::addRow("serial line ignores the host")
        << Typed{true, "", "COM4", " 4000000 "} << QString();
}

void ListenPartsTest::okIsRefusedWhileAFieldIsBad() {
    QFETCH(Typed, typed);
    QFETCH(QString, problem);
    // The dialog starts from a valid TCP request, and each row then overwrites the host, device
    // and speed.
    ListenDialog dialog(tcpRequest());
    dialog.show();
    // Waits for the window to become active, so that the focus widget checked below belongs to
    // this dialog.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    (typed.serial ? dialog.serialButton : dialog.tcpButton)->click();
    dialog.hostEdit->setText(typed.host);
    dialog.deviceEdit->setText(typed.device);
    dialog.speedBox->setEditText(typed.speed);
    // Moves focus away from every checked field first, so the check after OK proves that the
    // dialog itself moved focus to the bad field.
    dialog.folderEdit->setFocus();
    dialog.buttons->button(QDialogButtonBox::Ok)->click();

    if (problem.isEmpty()) {
        QVERIFY(!dialog.isVisible());
        // The dialog closed through accept().
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        return;
    }
    QVERIFY(dialog.isVisible());
    // The dialog is still open, and its result stays at the Rejected value it starts with.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.problemLabel->isVisible());
    QCOMPARE(dialog.problemLabel->text(), problem);
    QCOMPARE(dialog.problemLabel->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    QWidget* const field = typed.bad == Field::Host     ? static_cast<QWidget*>(dialog.hostEdit)
                           : typed.bad == Field::Device ? static_cast<QWidget*>(dialog.deviceEdit)
                                                        : dialog.speedBox;
    QWidget* focused = QApplication::focusWidget();
    // The focus may land on a widget that forwards to the field through its focus proxy rather
    // than on the field itself.
    QVERIFY(focused == field || focused->focusProxy() == field);

    // Mended, OK goes through.
    dialog.hostEdit->setText(QStringLiteral("h"));
    dialog.deviceEdit->setText(QStringLiteral("/dev/ttyS0"));
    dialog.speedBox->setEditText(QStringLiteral("9600"));
    dialog.buttons->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void ListenPartsTest::qtServicesRunTheDialog() {
    QtServices services;
    // Timers given this object as their context are dropped when it is destroyed, so a fallback
    // still pending cannot fire after the test.
    QObject timers;  // takes the pending timers along when the test ends
    // Answers the dialog once it is up; shuts it after a while should it not be found.
    auto answer = [&timers](bool ok) {
        // A zero-delay timer runs only once the event loop turns, which happens inside the modal
        // dialog that chooseTnc opens; by then activeModalWidget is that dialog.
        QTimer::singleShot(0, &timers, [ok] {
            auto* dialog = qobject_cast<ListenDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->portBox->setValue(9001);
            dialog->buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        // If the dialog was never answered, every open ListenDialog is rejected after five
        // seconds, so chooseTnc returns and the test cannot hang.
        QTimer::singleShot(5000, &timers, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<ListenDialog*>(widget)) dialog->reject();
            }
        });
    };
    answer(true);
    // Blocks until the timer above has set port 9001 and clicked OK.
    const std::optional<ListenRequest> chosen = services.chooseTnc(nullptr, tcpRequest());
    ListenRequest expected = tcpRequest();
    expected.endpoint.port = 9001;
    QCOMPARE(chosen, std::optional<ListenRequest>(expected));

    answer(false);
    // Cancel makes chooseTnc return an empty optional.
    QCOMPARE(services.chooseTnc(nullptr, tcpRequest()), std::optional<ListenRequest>());
}

void ListenPartsTest::appendLeavesTheChartAsOneFill_data() {
    QTest::addColumn<bool>("line");
    QTest::addColumn<int>("width");        // of the chart when filled
    QTest::addColumn<int>("appendWidth");  // of the chart when rows are added
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("notNumberAt");  // the row that holds no number; 0: none
    QTest::addColumn<bool>("impulsesBefore");
    QTest::addColumn<bool>("impulsesAfter");
    // Worked values: 621 px fit 310 bars, so about 2 px per bar, and 12.9 labels, so about 48 px
    // per label. 100 px fit 50 bars and 2.08 labels. labelStep is the row count divided by the
    // labels that fit, rounded up.
    QTest::addColumn<int>("labelStep");  // every how many rows a label shows after adding
    // Plotting widths: 681 - 60 = 621 pixels (12.9 labels, 310 bars), 160 - 60 = 100 (2.08
    // labels, 50 bars).
    QTest::addRow("bars") << false << 681 << 681 << 5 << 3 << 0 << false << false << 1;
    QTest::addRow("line") << true << 681 << 681 << 5 << 3 << 0 << false << false << 1;
    QTest::addRow("into an empty chart")
        << false << 681 << 681 << 0 << 4 << 0 << false << false << 1;
    // 40 rows fit within 50 bars, but 70 rows do not, so adding rows switches to impulses; 70 /
    // 2.08 = 33.7 gives every 34th label.
    QTest::addRow("bars crossing into impulses")
        << false << 160 << 160 << 40 << 30 << 0 << false << true << 34;
    // 120 rows is more than the 50 bars that fit, but a line is never drawn as impulses; 120 /
    // 2.08 = 57.7 gives 58.
    QTest::addRow("line past the pixels")
        << true << 160 << 160 << 90 << 30 << 0 << false << false << 58;
    // 150 rows already exceed 50 bars; 160 / 2.08 = 76.9 gives 77.
    QTest::addRow("impulses staying")
        << false << 160 << 160 << 150 << 10 << 0 << true << true << 77;
    // The chart widens to 621 px before appending; 160 rows fit within 310 bars, so bars return,
    // and 160 / 12.9 = 12.4 gives 13.
    QTest::addRow("impulses back to bars on a wider chart")
        << false << 160 << 681 << 150 << 10 << 0 << true << false << 13;
    // Row 7 holds NaN among eight rows.
    QTest::addRow("a row that holds no number")
        << true << 681 << 681 << 5 << 3 << 7 << false << false << 1;
}

void ListenPartsTest::appendLeavesTheChartAsOneFill() {
    QFETCH(bool, line);
    QFETCH(int, width);
    QFETCH(int, appendWidth);
    QFETCH(int, before);
    QFETCH(int, added);
    QFETCH(int, notNumberAt);
    QFETCH(bool, impulsesBefore);
    QFETCH(bool, impulsesAfter);
    QFETCH(int, labelStep);
    const ChannelChart::Mode mode = line ? ChannelChart::Mode::Line : ChannelChart::Mode::Bars;
    // first holds the first `before` rows, second holds the rest and both holds all of them.
    ChartRows first, second, both;
    for (int k = 1; k <= before + added; ++k) {
        const double value =
            k == notNumberAt ? std::numeric_limits<double>::quiet_NaN() : rowValue(k);
        // Each row goes into its own part and also into both.
        for (ChartRows* rows : {k <= before ? &first : &second, &both}) {
            rows->values.append(value);
            rows->labels.append(QString::number(k));
        }
    }

    ChannelChart appended;
    appended.resize(width, 289);
    // The first part is drawn at the filling width, and the chart is resized to the appending
    // width before append, so choices made while appending use the new width.
    appended.fill(mode, first);
    QCOMPARE(appended.barsDrawnAsImpulses(), impulsesBefore);
    appended.resize(appendWidth, 289);
    appended.append(second);

    // The reference: all rows filled at once at the final width.
    ChannelChart whole;
    whole.resize(appendWidth, 289);
    whole.fill(mode, both);

    // Comparing the full descriptions shows that appending leaves the same chart as one fill of
    // every row.
    QCOMPARE(describe(appended), describe(whole));
    QCOMPARE(appended.mode(), mode);
    QCOMPARE(appended.rowCount(), before + added);
    QCOMPARE(appended.barsDrawnAsImpulses(), impulsesAfter);
    const int last = before + added;
    QCOMPARE(appended.rowLabel(last), QString::number(last));
    // The last value is compared only in rows with no NaN.
    if (notNumberAt == 0) QCOMPARE(appended.rowValue(last), rowValue(last));
    QStringList shown;
    // Labels are expected on rows 1, 1+labelStep, 1+2*labelStep and so on, up to the last row.
    for (int row = 1; row <= last; row += labelStep)
        shown << QString::number(row);
    QCOMPARE(appended.shownLabels(), shown);
    const QCPRange x = appended.plot()->xAxis->range();
    // The x axis reaches half a row beyond the first and last rows.
    QCOMPARE(x.lower, 0.5);
    QCOMPARE(x.upper, last + 0.5);
    if (notNumberAt != 0) {
        // Once a row holds NaN, the value axis is expected at 0..1 even though the other rows have
        // numbers.
        QCOMPARE(appended.plot()->yAxis->range().lower, 0.0);
        QCOMPARE(appended.plot()->yAxis->range().upper, 1.0);
    }
}

void ListenPartsTest::appendingNothingChangesNothing_data() {
    QTest::addColumn<bool>("line");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("impulses");
    QTest::addRow("bars") << false << 6 << false;
    QTest::addRow("line") << true << 6 << false;
    // At 160 px wide, 150 rows exceed the 50 bars that fit, so they are drawn as impulses.
    QTest::addRow("impulses") << false << 150 << true;
    QTest::addRow("empty") << false << 0 << false;
}

void ListenPartsTest::appendingNothingChangesNothing() {
    QFETCH(bool, line);
    QFETCH(int, rows);
    QFETCH(bool, impulses);
    ChartRows filledRows;
    for (int k = 1; k <= rows; ++k) {
        filledRows.values.append(rowValue(k));
        filledRows.labels.append(QString::number(k));
    }
    ChannelChart chart;
    chart.resize(160, 289);
    chart.fill(line ? ChannelChart::Mode::Line : ChannelChart::Mode::Bars, filledRows);
    QCOMPARE(chart.barsDrawnAsImpulses(), impulses);
    const QString filled = describe(chart);
    // An empty ChartRows adds no rows.
    chart.append({});
    QCOMPARE(describe(chart), filled);
    ChartRows labelOnly;
    labelOnly.labels.append(QStringLiteral("a label without a row"));
    // Labels without values add no row either, so the description stays the same.
    chart.append(labelOnly);
    QCOMPARE(describe(chart), filled);
}

QTEST_MAIN(ListenPartsTest)
#include "listen_parts_test.moc"
