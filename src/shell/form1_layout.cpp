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

#include "model/channel_table.h"
#include "shell/channel_chart.h"
#include "shell/form1.h"
#include "shell/satellite_picture.h"
#include "shell/services.h"
#include "shell/twips.h"

namespace orvel2 {

namespace {

const QColor kBackground(240, 240, 240);
const QColor kGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);

struct RowColumns {
    int option, name, value, unit;  // twips
};
constexpr RowColumns kSolarPowerColumns{120, 480, 2040, 2880};
constexpr RowColumns kBatteryColumns{240, 600, 2160, 3000};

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
constexpr int kQthTop = 360;
constexpr ColumnPlace kQthRow[] = {
    {21, {120, 480, 2040, 2880}}, {22, {3360, 3720, 5280, 6120}}, {23, {6720, 7080, 8640, 9480}}};

QColor systemColour(QPalette::ColorRole role) {
    return QApplication::palette().color(role);
}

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

QLabel* label(QWidget* parent, const QString& text, QRect geometry, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setFont(font);
    setColours(l, {{QPalette::WindowText, systemColour(QPalette::ButtonText)}});
    return l;
}

QLineEdit* textBox(QWidget* parent, QRect geometry, const QColor& textColour, bool readOnly) {
    auto* box = new QLineEdit(parent);
    box->setGeometry(geometry);
    box->setFont(sansSerif(8.25));
    box->setReadOnly(readOnly);
    setColours(box, {{QPalette::Base, kBackground}, {QPalette::Text, textColour}});
    return box;
}

}  // namespace

void Form1::buildLayout() {
    setWindowTitle(kProgramTitle);
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setColours(this, {{QPalette::Window, kBackground}});

    auto* client = new QWidget(this);
    client->setFixedSize(twips(10695), twips(9150));
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    const QFont regular = sansSerif(8.25);
    const QFont frameCaption = sansSerif(8.25, true);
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

    auto addRow = [&](QGroupBox* box, int channel, int top, const RowColumns& columns) {
        auto* option = new QRadioButton(box);
        option->setGeometry(twipsRect(columns.option, top, 255, 255));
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
    Check1->setPalette(QApplication::palette());
    Check1->raise();
    MSChart1->avoidLabelsUnder(Check1->geometry().translated(-MSChart1->pos()));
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
    HScroll1->setRange(1, 1);
    HScroll1->setValue(1);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    HScroll1->setTracking(false);  // a drag counts when the thumb is released
    HScroll1->setEnabled(false);

    Picture2 = new QLabel(client);
    Picture2->setGeometry(twipsRect(11760, 2520, 1095, 615));

    MnuFile = menuBar()->addMenu(QStringLiteral("File"));
    MenuFileOpen = MnuFile->addAction(QStringLiteral("Open"));
    MenuFileListen = MnuFile->addAction(kListenCaption);
    MenuFileExit = MnuFile->addAction(QStringLiteral("Exit"));
    MnuSettings = menuBar()->addMenu(QStringLiteral("TLM File"));
    WriteCSVFile = MnuSettings->addAction(QStringLiteral("Write CSV File"));
    WriteTLMFile = MnuSettings->addAction(QStringLiteral("Write TLM File"));
    MnuInfo = menuBar()->addAction(QStringLiteral("Info"));

    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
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
