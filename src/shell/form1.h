#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <array>
#include <memory>
#include <string_view>

#include "model/telemetry_record.h"
#include "shell/window_controller.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace orvel2 {

class ChannelChart;
struct ChartRows;
class Info;
class Services;

// The main window: the shown record's 25 channels, a chart of one channel over all records,
// and the commands.
inline const QString kListenCaption = QStringLiteral("Listen to TNC\u2026");

class Form1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit Form1(Services& services);
    ~Form1() override;

    // Handlers, named after control and event.
    void Option1_Click(int Index);
    void Check1_Click();
    void HScroll1_Change();
    void Command1_Click();
    void MenuFileOpen_Click();
    void MenuFileListen_Click();
    void MenuFileExit_Click();
    void WriteCSVFile_Click();
    void WriteTLMFile_Click();
    void MnuInfo_Click();

    // Opens `logs` as the Open command does when they are chosen in its dialog; for the command
    // line and dropped files too. Nothing while a decode runs.
    void openLogFiles(const QStringList& logs);
    // How many records Page Up and Page Down on the scroll bar step over.
    static constexpr int kRecordPageKeyStep = 10;

    // Begins a fresh set from what the TNC of `request` sends.
    void startListening(const ListenRequest& request);
    void stopListening();
    // Shown at most this often while listening.
    static constexpr int kLiveUpdateMilliseconds = 50;
    // How long a command's report keeps the status line while listening.
    static constexpr int kCommandReportMilliseconds = 5000;

    void applyChannelNames();
    void showRecord(int position);
    void fillChart(int channel);
    // The chart's rows of `channel` for the records from `first` to the last.
    ChartRows chartRows(int channel, int first) const;
    // What hovering over record `row` of the chart shows.
    QString chartReadout(int row) const;
    // Asks where, then writes the chart as a PNG or PDF file.
    void saveChart(bool pdf);

    WindowController& controller() { return *controller_; }
    const WindowController& controller() const { return *controller_; }
    bool decoding() const;
    // How much decoding time passes between two rounds of window events.
    void setEventInterval(qint64 milliseconds);
    Info* infoWindow() const;
    const QPixmap& canvasImage() const { return canvasImage_; }

    // Controls, named by kind and number.
    std::array<QRadioButton*, kChannelCount> Option1{};
    std::array<QLabel*, kChannelCount> Label1{};
    std::array<QLineEdit*, kChannelCount> Text1{};
    std::array<QLabel*, kChannelCount> Label2{};
    QGroupBox* Frame1 = nullptr;  // chart
    QGroupBox* Frame2 = nullptr;  // "Solar"
    QGroupBox* Frame3 = nullptr;  // "Power"
    QGroupBox* Frame4 = nullptr;  // "Battery"
    QGroupBox* Frame5 = nullptr;  // "Satellite at QTH"
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Text2 = nullptr;  // record counter
    QLineEdit* Text3 = nullptr;  // satellite clock
    QLineEdit* Text4 = nullptr;  // status line
    QLineEdit* Text5 = nullptr;  // uptime
    ChannelChart* MSChart1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command1 = nullptr;
    QScrollBar* HScroll1 = nullptr;
    QLabel* Picture2 = nullptr;  // the hidden screenshot canvas
    QMenu* MnuFile = nullptr;
    QAction* MenuFileOpen = nullptr;
    QAction* MenuFileListen = nullptr;
    QAction* MenuFileExit = nullptr;
    QMenu* MnuSettings = nullptr;
    QAction* WriteCSVFile = nullptr;
    QAction* WriteTLMFile = nullptr;
    QAction* MnuInfo = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Local files named *.kss are taken, as copies; other drops are refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The record keys of HScroll1.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildLayout();
    void fitTexts();
    // The logs a drop would open: none during a decode or when they may not be copied.
    QStringList logsOfDrop(const QDropEvent* event) const;
    void connectHandlers();
    void connectController();
    void Form_Load();
    void decodeFinished();
    // The first steps of a new set: channel names back, value boxes and records cleared.
    void beginSet();
    // Decodes the logs chosen in the Open dialog (nullopt: it was cancelled).
    void openChosen(const std::optional<QStringList>& chosen);
    // While listening: records decoded since the last time onto the counter, scroll bar and
    // chart, at most every kLiveUpdateMilliseconds.
    void liveBytesReceived();
    void showNewRecords();
    // The listening status in the status line, unless a command has just reported there.
    void showListeningStatus();
    // While not listening, on an empty status line or one of forwarding's own.
    void showForwardingStatus();
    // Writes `contents` to `path` and tells the outcome in the status line: the path and `done`,
    // or why it failed.
    bool writeFile(const QString& path, std::string_view contents, const QString& done);
    void writeExport(const QString& extension, const std::string& contents);
    QString decimalSeparator() const;

    Services& services_;
    std::unique_ptr<WindowController> controller_;
    QPixmap canvasImage_;
    QPointer<Info> info_;
    QTimer liveUpdate_;
    QElapsedTimer sinceLiveUpdate_;
    QTimer liveStatus_;
    QElapsedTimer commandReported_;
    QVector<int> logEnds_;  // the record count at the end of each log of the set
    bool chartShowsAll_ = false;  // the next fill shows every record, not the zoom
};

}  // namespace orvel2
