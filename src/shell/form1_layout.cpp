// The main window's controls, placed as laid out in twips.

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>

#include "model/channel_table.h"
#include "model/record_store.h"
#include "model/text_forms.h"
#include "shell/channel_chart.h"
#include "shell/core_text.h"
#include "shell/form1.h"
#include "shell/satellite_picture.h"
#include "shell/services.h"
#include "shell/twips.h"

namespace orvel2 {

namespace {

// kBackground fills the window and the value boxes, kGrey colours the frame captions and the
// status line, and kLightGrey colours the values of channels whose shade is Grey.
const QColor kBackground(240, 240, 240);
const QColor kGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);

// Left edges of the four parts of a channel row. Solar and Power share one set, and Battery's set
// lies 120 twips further right.
struct RowColumns {
    int option, name, value, unit;  // twips
};
constexpr RowColumns kSolarPowerColumns{120, 480, 2040, 2880};
constexpr RowColumns kBatteryColumns{240, 600, 2160, 3000};

// Rows are listed top to bottom, so channel numbers need not run in order. Battery puts channel 24
// between 18 and 19, and Solar's last row skips a step (1320 to 1800).
struct RowPlace {
    int channel;
    int top;  // twips within the frame
};
constexpr RowPlace kSolarRows[] = {{0, 360}, {1, 600}, {2, 840}, {3, 1080}, {4, 1320}, {5, 1800}};
constexpr RowPlace kPowerRows[] = {{6, 360},   {7, 600},   {8, 840},   {9, 1080},
                                   {10, 1320}, {11, 1560}, {12, 1800}, {13, 2040}};
constexpr RowPlace kBatteryRows[] = {{14, 360},  {15, 600},  {16, 840},  {17, 1080},
                                     {18, 1320}, {24, 1560}, {19, 1800}, {20, 2040}};

// The pass position's channels share one row, each with columns of its own.
struct ColumnPlace {
    int channel;
    RowColumns columns;
};
// All three pass position channels use this one top within Frame5.
constexpr int kQthTop = 360;
// Channel 21's columns equal kSolarPowerColumns; the other two repeat the same widths further
// right.
constexpr ColumnPlace kQthRow[] = {
    {21, {120, 480, 2040, 2880}}, {22, {3360, 3720, 5280, 6120}}, {23, {6720, 7080, 8640, 9480}}};

// Read from the application palette at call time, so these colours follow the platform style and
// not fixed values.
QColor systemColour(QPalette::ColorRole role) {
    return QApplication::palette().color(role);
}

// Only the listed roles change; every other role keeps the widget's current palette value.
void setColours(QWidget* widget,
                std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colours) {
    QPalette palette = widget->palette();
    for (const auto& [role, colour] : colours)
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

QGroupBox* frame(QWidget* parent, const QString& caption, QRect geometry, const QFont& font,
                 const QColor& captionColour) {
    auto* box = new QGroupBox(caption, parent);
    box->setGeometry(geometry);
    box->setFont(font);
    // Styles draw the caption in one of these two roles.
    setColours(box, {{QPalette::WindowText, captionColour}, {QPalette::Text, captionColour}});
    return box;
}

// Label text takes the palette's ButtonText colour, not WindowText.
QLabel* label(QWidget* parent, const QString& text, QRect geometry, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setFont(font);
    setColours(l, {{QPalette::WindowText, systemColour(QPalette::ButtonText)}});
    return l;
}

// Every text box gets the 8.25 sans font whatever font its parent has; readOnly is false only for
// the two clock boxes.
QLineEdit* textBox(QWidget* parent, QRect geometry, const QColor& textColour, bool readOnly) {
    auto* box = new QLineEdit(parent);
    box->setGeometry(geometry);
    box->setFont(sansSerif(8.25));
    box->setReadOnly(readOnly);
    // One pixel between the frame and the text instead of the usual two.
    box->setTextMargins(-1, 0, -1, 0);
    setColours(box, {{QPalette::Base, kBackground}, {QPalette::Text, textColour}});
    return box;
}

// `text` with every digit that varies made the font's widest, so that the box fits any value
// of that form.
QString widestForm(const QFontMetrics& metrics, QString text) {
    // Picks the first candidate with the greatest advance, so on a tie the earlier character wins.
    auto widest = [&](QStringView candidates) {
        QChar best = candidates.front();
        for (const QChar c : candidates) {
            if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(best)) best = c;
        }
        return best;
    };
    const QChar digit = widest(u"0123456789");
    const QChar hexDigit = widest(u"0123456789ABCDEF");
    // A status word of a negative number starts with its sign's FFFF.
    const qsizetype fixedHex = text.startsWith(QLatin1String("&HFFFF")) ? 6 : 2;
    const bool hex = text.startsWith(QLatin1String("&H"));
    // In texts that are not hex, only digits change: a sign, the decimal separator and any letters
    // keep their own widths, so "-327.68" becomes "-888.88" if 8 is the widest digit.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (hex && i >= fixedHex) {
            text[i] = hexDigit;
        } else if (!hex && text[i].isDigit()) {
            text[i] = digit;
        }
    }
    return text;
}

// The longest texts the value box of `channel` can show.
QStringList longestValueTexts(int channel, const std::string& decimalSeparator) {
    // For two-decimal channels, both ends of the signed 16-bit raw range are converted, because
    // depending on the channel's conversion either end can give the longer text.
    const ChannelRow& row = ChannelTable::row(channel);
    QStringList texts;
    switch (row.textForm) {
        case TextForm::TwoDecimals:
            for (const std::int32_t raw : {-32768, 32767})
                texts.append(fromUtf8(
                    twoDecimalText(ChannelTable::convert(channel, raw), decimalSeparator)));
            break;
        case TextForm::StatusWord:
            // A negative raw value, so the text takes the longer FFFF form.
            texts.append(fromUtf8(statusText(-32768)));
            break;
        case TextForm::GeneralNumber:
            // Positions as stations write them: degrees and percent to two decimals at most.
            texts.append(fromUtf8(generalNumberText(-359.99, decimalSeparator)));
            break;
    }
    // Any text form outside the three cases gives an empty list, and the box then keeps its
    // laid-out width.
    return texts;
}

// The room a line edit gives its text: its contents less its text margins and the fixed
// margin line edits keep on each side.
constexpr int kLineEditMargin = 2;

// Builds the style option the line edit would build for itself, asks the style for its contents
// rectangle and takes off the text margins. textBox's margins of -1 make this one pixel wider on
// each side.
int textRoom(const QLineEdit* box) {
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = box->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                               .marginsRemoved(box->textMargins());
    return contents.width() - 2 * kLineEditMargin;
}

// Widens `box` to the right, or to the left when `leftward`, until `text` fits; returns by how
// many pixels.
int widenToFit(QLineEdit* box, const QString& text, bool leftward) {
    // A line edit keeps a pixel for its cursor after the text.
    const int missing = QFontMetrics(box->font()).horizontalAdvance(text) + 1 - textRoom(box);
    if (missing <= 0) return 0;
    QRect geometry = box->geometry();
    // Leftward growth keeps the right edge fixed, and growth to the right keeps the left edge
    // fixed.
    if (leftward) {
        geometry.setLeft(geometry.left() - missing);
    } else {
        geometry.setRight(geometry.right() + missing);
    }
    box->setGeometry(geometry);
    return missing;
}

}  // namespace

// Creates every control before fitTexts measures and moves them. The window size is then taken
// from the client, because fitTexts only moves and resizes controls inside it.
void Form1::buildLayout() {
    setWindowTitle(kProgramTitle);
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setColours(this, {{QPalette::Window, kBackground}});

    auto* client = new QWidget(this);
    // The whole window's size derives from this fixed client area of 10695 by 9150 twips.
    client->setFixedSize(twips(10695), twips(9150));
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    const QFont regular = sansSerif(8.25);
    const QFont frameCaption = sansSerif(8.25, true);
    // The frames come first because the channel rows and clocks are created as their children.
    Frame2 = frame(client, QStringLiteral("Solar"), twipsRect(120, 120, 3375, 2775), frameCaption,
                   kGrey);
    Frame4 = frame(client, QStringLiteral("Battery"), twipsRect(3600, 120, 3495, 2775),
                   frameCaption, kGrey);
    Frame3 = frame(client, QStringLiteral("Power"), twipsRect(7200, 120, 3375, 2775), frameCaption,
                   kGrey);
    Frame5 = frame(client, QStringLiteral("Satellite at QTH"), twipsRect(120, 3000, 10455, 735),
                   frameCaption, kGrey);
    Frame1 = frame(client, QString(), twipsRect(120, 3840, 10455, 4695), sansSerif(9.75, true),
                   systemColour(QPalette::ButtonText));

    // The four tables list channels 0 to 24 once each (6 + 8 + 8 + 3), so each slot of Option1,
    // Label1, Text1 and Label2 gets exactly one control.
    auto addRow = [&](QGroupBox* box, int channel, int top, const RowColumns& columns) {
        auto* option = new QRadioButton(box);
        option->setGeometry(twipsRect(columns.option, top, 255, 255));
        // Without auto-exclusivity Qt unchecks nothing and lets a click turn a checked button off;
        // connectHandlers turns it back on.
        option->setAutoExclusive(false);
        setColours(option, {{QPalette::WindowText, systemColour(QPalette::WindowText)},
                            {QPalette::Text, systemColour(QPalette::Text)}});
        Option1[channel] = option;
        Label1[channel] = label(box, QString(), twipsRect(columns.name, top, 1455, 255), regular);
        const bool greyValue = ChannelTable::row(channel).valueShade == ValueShade::Grey;
        Text1[channel] = textBox(box, twipsRect(columns.value, top, 735, 285),
                                 greyValue ? kLightGrey : systemColour(QPalette::WindowText), true);
        Label2[channel] = label(box, QString(), twipsRect(columns.unit, top, 375, 255), regular);
    };
    for (const RowPlace& row : kSolarRows)
        addRow(Frame2, row.channel, row.top, kSolarPowerColumns);
    for (const RowPlace& row : kPowerRows)
        addRow(Frame3, row.channel, row.top, kSolarPowerColumns);
    for (const RowPlace& row : kBatteryRows)
        addRow(Frame4, row.channel, row.top, kBatteryColumns);
    for (const ColumnPlace& place : kQthRow)
        addRow(Frame5, place.channel, kQthTop, place.columns);

    Label3 = label(Frame2, QStringLiteral("SatTime"), twipsRect(120, 2400, 855, 255), regular);
    // Unlike the channel value boxes, the two clock boxes are not read-only.
    Text3 =
        textBox(Frame2, twipsRect(960, 2400, 1815, 285), systemColour(QPalette::WindowText), false);
    Label4 = label(Frame4, QStringLiteral("CDH up"), twipsRect(240, 2400, 735, 255), regular);
    Text5 = textBox(Frame4, twipsRect(1080, 2400, 1815, 285), systemColour(QPalette::WindowText),
                    false);
    Label5 = label(Frame3, QString(), twipsRect(120, 2400, 3135, 255), sansSerif(9.75, true));

    MSChart1 = new ChannelChart(Frame1);
    MSChart1->setGeometry(twipsRect(120, 240, 10215, 4335));
    MSChart1->setFont(regular);
    Check1 = new QCheckBox(QStringLiteral("B"), Frame1);
    Check1->setGeometry(twipsRect(9840, 4320, 375, 255));
    Check1->setFont(regular);
    Check1->setChecked(true);
    // The application palette replaces the one inherited from the window, so the check box does
    // not take the window's changed Window colour.
    Check1->setPalette(QApplication::palette());
    // The check box sits inside the chart's rectangle, so it must be stacked above the chart to be
    // seen and clicked.
    Check1->raise();
    // The chart asks the form for hover text through chartReadout.
    MSChart1->setReadout([this](int row) { return chartReadout(row); });

    Command1 = new QPushButton(QStringLiteral("S"), client);
    Command1->setGeometry(twipsRect(120, 8640, 495, 315));
    Command1->setFont(regular);
    Text4 = textBox(client, twipsRect(720, 8640, 7215, 285), kGrey, true);
    Text4->setFrame(false);
    Text2 = textBox(client, twipsRect(8160, 8640, 975, 285),
                    QApplication::palette("QMenu").color(QPalette::WindowText), true);
    Text2->setFrame(false);
    Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    HScroll1 = new QScrollBar(Qt::Horizontal, client);
    HScroll1->setGeometry(twipsRect(9240, 8640, 1335, 375));
    // Scroll bar values are record positions counted from 1. The bar stays at 1..1 and disabled
    // until there are records, and rowClicked only acts while it is enabled.
    HScroll1->setRange(1, 1);
    HScroll1->setValue(1);
    HScroll1->setSingleStep(1);
    // A page step of 1 keeps clicks on the bar to one record; Page Up and Page Down step
    // kRecordPageKeyStep through eventFilter.
    HScroll1->setPageStep(1);
    HScroll1->setTracking(true);                // the records pass by while the thumb is dragged
    HScroll1->setFocusPolicy(Qt::StrongFocus);  // for the record keys (Form1::eventFilter)
    HScroll1->setEnabled(false);

    Picture2 = new QLabel(client);
    // Its left edge, at 11760 twips, lies beyond the client's 10695-twip width, so the canvas is
    // outside the visible area.
    Picture2->setGeometry(twipsRect(11760, 2520, 1095, 615));

    MnuFile = menuBar()->addMenu(QStringLiteral("File"));
    MenuFileOpen = MnuFile->addAction(QStringLiteral("Open"));
    MenuFileListen = MnuFile->addAction(kListenCaption);
    MenuFileExit = MnuFile->addAction(QStringLiteral("Exit"));
    MnuSettings = menuBar()->addMenu(QStringLiteral("TLM File"));
    WriteCSVFile = MnuSettings->addAction(QStringLiteral("Write CSV File"));
    WriteTLMFile = MnuSettings->addAction(QStringLiteral("Write TLM File"));
    MnuInfo = menuBar()->addAction(QStringLiteral("Info"));

    fitTexts();
    // The menu bar sits above the central widget, so its height is added to the client's.
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window in the primary screen's available area; with no screen, the window
        // keeps its default position.
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

// Texts that cannot fit their laid-out box in any sans of normal width take room beside it,
// never over another control's text.
void Form1::fitTexts() {
    // The longest value texts depend on the decimal separator, so it is read once for all
    // channels.
    const std::string separator = decimalSeparator().toStdString();
    for (int channel = 0; channel < kChannelCount; ++channel) {
        QLineEdit* box = Text1[channel];
        const QFontMetrics metrics(box->font());
        QString longest;
        for (const QString& text : longestValueTexts(channel, separator)) {
            const QString widest = widestForm(metrics, text);
            // longest starts empty, with an advance of 0, so the first candidate is always taken
            // and later ones replace it only when strictly wider.
            if (metrics.horizontalAdvance(widest) > metrics.horizontalAdvance(longest))
                longest = widest;
        }
        // Over the unit column: the unit moves right by as much, where there is one.
        const int grown = widenToFit(box, longest, false);
        // Channels without a unit grow into the empty unit column and move nothing.
        if (!ChannelTable::row(channel).unit.empty())
            Label2[channel]->move(Label2[channel]->pos() + QPoint(grown, 0));
    }

    // The counter and the check box grow to the left; the status line gives up that room.
    const QString fullCounter = QStringLiteral("#%1 / %1").arg(RecordStore::kCapacity);
    // The capacity fills both numbers, the widest the counter can show; a capacity of 5000, for
    // example, gives "#5000 / 5000" before its digits are widened.
    const int grown = widenToFit(Text2, widestForm(QFontMetrics(Text2->font()), fullCounter), true);
    // Keeping its left edge, the status line shrinks by exactly the pixels the counter grew to the
    // left.
    Text4->resize(Text4->width() - grown, Text4->height());
    // The check box grows to the left by however much its size hint exceeds its laid-out width,
    // keeping its right edge.
    const int missing = Check1->sizeHint().width() - Check1->width();
    if (missing > 0) {
        Check1->setGeometry(Check1->geometry().adjusted(-missing, 0, 0, 0));
    }
    // Check1 and the chart are both children of Frame1, so translating by minus the chart's
    // position gives the check box's rectangle in chart coordinates.
    MSChart1->avoidLabelsUnder(Check1->geometry().translated(-MSChart1->pos()));
}

void Form1::connectHandlers() {
    for (int i = 0; i < kChannelCount; ++i) {
        // Clicking a button that is on leaves it on, as the user expects of an option button.
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] {
            Option1[i]->setChecked(true);
            Option1_Click(i);
        });
    }
    connect(Check1, &QCheckBox::clicked, this, &Form1::Check1_Click);
    connect(MSChart1, &ChannelChart::rowClicked, this, [this](int row) {
        // Clicks are ignored while the scroll bar is disabled or when the row lies past the stored
        // records.
        if (HScroll1->isEnabled() && row <= controller_->store().recordCount()) {
            HScroll1->setValue(row);  // runs HScroll1_Change
        }
    });
    connect(MSChart1, &ChannelChart::savePngRequested, this, [this] { saveChart(false); });
    connect(MSChart1, &ChannelChart::savePdfRequested, this, [this] { saveChart(true); });
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1_Change);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(MenuFileOpen, &QAction::triggered, this, &Form1::MenuFileOpen_Click);
    connect(MenuFileListen, &QAction::triggered, this, &Form1::MenuFileListen_Click);
    connect(MenuFileExit, &QAction::triggered, this, &Form1::MenuFileExit_Click);
    connect(WriteCSVFile, &QAction::triggered, this, &Form1::WriteCSVFile_Click);
    connect(WriteTLMFile, &QAction::triggered, this, &Form1::WriteTLMFile_Click);
    connect(MnuInfo, &QAction::triggered, this, &Form1::MnuInfo_Click);
}

}  // namespace orvel2
