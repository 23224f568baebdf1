/*
 * Drives the main window: opening logs from the menu or by dropping them, listening to a TNC,
 * stepping through records with the scroll bar, charting the selected channel, and writing exports
 * and images. Everything shown is read from the controller's record store by 1-based position; the
 * text boxes and the ChannelChart are both filled from it. logEnds_ records where each log ended,
 * so chart rows can mark the first record of the next log. Every new set passes through beginSet
 * before the controller opens or listens, and decodeFinished then sizes the scroll bar and selects
 * channel 0. While listening, received bytes become chart rows at most once per
 * kLiveUpdateMilliseconds. The status line Text4 is shared between command reports and the
 * listening status.
 */
#include "shell/form1.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <utility>

#include "export/csv_export.h"
#include "export/output_file.h"
#include "export/output_names.h"
#include "export/text_report.h"
#include "model/channel_table.h"
#include "model/text_forms.h"
#include "shell/channel_chart.h"
#include "shell/core_text.h"
#include "shell/info_window.h"
#include "shell/services.h"
#include "shell/settings_file.h"

namespace orvel2 {

namespace {

// Only the Base role changes, which is the colour behind the text; this is used to highlight the
// selected channel's box.
void setBackground(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

// What tells whether a file has been written since it was last looked at.
struct FileStamp {
    qint64 modified = 0;  // milliseconds since the epoch
    qint64 size = 0;
    // Equality compares all three fields, so a replaced file with the same time and size still
    // differs by its inode.
    qint64 inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// Returns nullopt when stat fails or the path is not a regular file, so a directory with that name
// gives no stamp.
std::optional<FileStamp> fileStamp(const QString& path) {
    struct stat status {};
    if (::stat(nativePath(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds are combined into milliseconds: tv_sec 1000 and tv_nsec 250000000
    // give 1000250.
    return FileStamp{qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
                     qint64(status.st_size), qint64(status.st_ino)};
}

// The logs among dropped files: local files named *.kss, in the order given.
QStringList droppedLogs(const QMimeData* data) {
    // Null data gives an empty list. URLs that are not local files are skipped, and ".KSS" counts
    // as well as ".kss".
    QStringList logs;
    if (data == nullptr) return logs;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (path.endsWith(QLatin1String(".kss"), Qt::CaseInsensitive)) logs.append(path);
    }
    return logs;
}

}  // namespace

// The widgets are built before handlers connect to them, and Form_Load runs last so that the
// settings apply to finished widgets. The event filter on HScroll1 remaps its navigation keys in
// eventFilter.
Form1::Form1(Services& services)
    : services_(services), controller_(std::make_unique<WindowController>(services)) {
    buildLayout();
    connectHandlers();
    connectController();
    HScroll1->installEventFilter(this);
    // Logs dropped anywhere go to the window, never as text into a box.
    setAcceptDrops(true);
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setAcceptDrops(false);
    Form_Load();
}

Form1::~Form1() = default;

void Form1::connectController() {
    connect(controller_.get(), &WindowController::logStarting, Text4, &QLineEdit::setText);
    // Text4 is set to the name of each log as it starts.
    connect(controller_.get(), &WindowController::timestampChanged, this, [this](const QString& text) {
        // While listening, only when the newest record is the one shown.
        if (!controller_->listening() || HScroll1->value() >= HScroll1->maximum()) {
            Label5->setText(text);
        }
    });
    connect(controller_.get(), &WindowController::logFinished, this, &Form1::decodeFinished);
    connect(controller_.get(), &WindowController::listeningChanged, this,
            &Form1::showListeningStatus);
    // What a command reports stays a while before the listening status takes the line again.
    connect(Text4, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Text starting with "Listening to " does not restart the clock. Any other text does,
        // including an empty one.
        if (!text.startsWith(QLatin1String("Listening to "))) commandReported_.start();
    });
    connect(controller_.get(), &WindowController::bytesReceived, this, &Form1::liveBytesReceived);
    // Both timers are single-shot. liveUpdate_ delays drawing new records, and liveStatus_ puts
    // the listening status back once a command report has had its time.
    liveUpdate_.setSingleShot(true);
    connect(&liveUpdate_, &QTimer::timeout, this, &Form1::showNewRecords);
    liveStatus_.setSingleShot(true);
    connect(&liveStatus_, &QTimer::timeout, this, &Form1::showListeningStatus);
}

bool Form1::decoding() const {
    return controller_->decoding();
}

void Form1::setEventInterval(qint64 milliseconds) {
    controller_->setEventInterval(milliseconds);
}

Info* Form1::infoWindow() const {
    return info_.data();
}

// Settings come from conf.ini in the program folder first. The user's config folder is tried only
// when that file is not applied. The screenshot prefix defaults to the program folder itself.
void Form1::Form_Load() {
    applyChannelNames();
    StartupSettings settings;
    const QString folder = services_.programFolder();
    settings.imagePathPrefix = (folder + QLatin1Char('/')).toStdString();
    // An installed program's folder holds no settings of the user's.
    const QString config = services_.configFolder();
    if (!applySettingsFile(nativePath(folder + QStringLiteral("/conf.ini")), settings) &&
        !config.isEmpty()) {
        applySettingsFile(nativePath(config + QStringLiteral("/orvel2/conf.ini")), settings);
    }
    // Nor may the user write into it.
    const QString pictures = services_.picturesFolder();
    // access() with W_OK checks write permission. Only when the settings named no image path is
    // the pictures folder created and used.
    if (!settings.imagePathSet && !pictures.isEmpty() &&
        ::access(nativePath(folder).c_str(), W_OK) != 0) {
        QDir().mkpath(pictures);
        settings.imagePathPrefix = (pictures + QLatin1Char('/')).toStdString();
    }
    controller_->setImagePathPrefix(fromUtf8(settings.imagePathPrefix));
    ListenRequest listen;
    // When both endpoints parse, the kind stays TCP. The serial device and speed are still kept in
    // the defaults passed later to chooseTnc.
    if (const auto tcp = TncEndpoint::parseTcp(fromUtf8(settings.kissTcp))) {
        listen.endpoint = *tcp;
    }
    if (const auto serial = TncEndpoint::parseSerial(fromUtf8(settings.kissSerial))) {
        listen.endpoint.device = serial->device;
        listen.endpoint.speed = serial->speed;
        // The serial endpoint becomes the kind only when no TCP endpoint parses.
        if (!TncEndpoint::parseTcp(fromUtf8(settings.kissTcp))) {
            listen.endpoint.kind = TncEndpoint::Kind::Serial;
        }
    }
    // Recordings go where the screenshots go unless told otherwise.
    const QString prefix = controller_->ImagePathPrefix();
    // The folder part of the prefix keeps its slash: "/a/shots/" gives "/a/shots/", and "/a/img"
    // gives "/a/". A prefix with no slash gives ".".
    listen.recordFolder = !settings.recordPath.empty() ? fromUtf8(settings.recordPath)
                          : prefix.contains(QLatin1Char('/'))
                              ? prefix.left(prefix.lastIndexOf(QLatin1Char('/')) + 1)
                              : QStringLiteral(".");
    controller_->setListenDefaults(listen);
    // Forwarding starts only when a SiDS URL is configured. Its status then takes the still empty
    // status line.
    if (!settings.sidsUrl.empty()) {
        controller_->startForwarding({settings.sidsUrl, settings.callsign, settings.latitude,
                                      settings.longitude, settings.noradId},
                                     services_.forwardingQueuePath());
        showForwardingStatus();
    }
    Command1->setVisible(settings.screenshotButtonVisible);
    // Picture2 holds the last screenshot and stays hidden at start.
    Picture2->hide();
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Picture2 covers the whole client area and follows it as the window resizes.
    Picture2->setGeometry(QRect(QPoint(0, 0), centralWidget()->size()));
}

void Form1::closeEvent(QCloseEvent* event) {
    controller_->stop();  // a decode in progress has no window left to show into
    // Records received since the last live update are drawn before the listener stops.
    stopListening();
    QMainWindow::closeEvent(event);
}

// The default locale's separator is used for the boxes, the chart readout and the CSV alike, so
// the three agree.
QString Form1::decimalSeparator() const {
    return QLocale().decimalPoint();
}

void Form1::applyChannelNames() {
    const auto& rows = ChannelTable::rows();
    for (int i = 0; i < kChannelCount; ++i)
        Label1[i]->setText(fromUtf8(rows[i].name));
    for (int i = 0; i < kChannelCount; ++i)
        Label2[i]->setText(fromUtf8(rows[i].unit));
}

// Shows the counter as "#position / count" and then that record. It runs on every change of the
// scroll bar's value.
void Form1::HScroll1_Change() {
    const int position = HScroll1->value();
    Text2->setText(
        QStringLiteral("#%1 / %2").arg(position).arg(controller_->store().recordCount()));
    showRecord(position);
}

void Form1::showRecord(int position) {
    const RecordStore& store = controller_->store();
    if (position < 1 || position > store.recordCount()) {  // nothing decoded: no stale slot
        for (QLineEdit* box : Text1)
            box->clear();
        Text3->clear();
        Text5->clear();
        Label5->clear();
        MSChart1->setShownRow(0);
        return;
    }
    // The dashed line in the chart follows the record shown in the boxes.
    MSChart1->setShownRow(position);
    const TelemetryRecord& record = store.record(position);
    const auto texts = recordViewTexts(record, decimalSeparator().toStdString());
    for (int i = 0; i < kChannelCount; ++i) {
        Text1[i]->setText(fromUtf8(texts[i]));
        Text1[i]->setCursorPosition(0);  // a text wider than its box shows its start
    }
    Text3->setText(fromUtf8(record.clockText));
    Text5->setText(fromUtf8(record.uptimeText));
    Label5->setText(fromUtf8(record.timestampText));
}

void Form1::Option1_Click(int Index) {
    controller_->setSelectedChannel(Index);
    const QString unit = Label2[Index]->text();
    // The frame title is "Name (unit)", or just the name when the channel has no unit.
    Frame1->setTitle(unit.isEmpty()
                         ? Label1[Index]->text()
                         : Label1[Index]->text() + QStringLiteral(" (") + unit + QLatin1Char(')'));
    // Radio buttons and highlighted boxes are reset by hand here, so exactly one channel stays
    // selected.
    for (int i = 0; i < kChannelCount; ++i) {
        if (i == Index) continue;
        setBackground(Text1[i], Qt::white);
        Option1[i]->setChecked(false);
    }
    setBackground(Text1[Index], QColor(255, 255, 192));
    fillChart(Index);
}

void Form1::Check1_Click() {
    fillChart(controller_->SelectedChannel());
}

// Builds rows for records first through count. A first beyond count gives empty rows because of
// the max(0, …): with count 10, first 8 gives records 8, 9 and 10.
ChartRows Form1::chartRows(int channel, int first) const {
    const RecordStore& store = controller_->store();
    const int count = store.recordCount();
    ChartRows rows;
    const int size = std::max(0, count - first + 1);
    rows.values.reserve(size);
    rows.labels.reserve(size);
    rows.times.reserve(size);
    rows.logStart.reserve(size);
    for (int k = first; k <= count; ++k) {
        const TelemetryRecord& record = store.record(k);
        rows.values.append(record.values[static_cast<std::size_t>(channel)]);
        rows.labels.append(fromUtf8(timeLabel(record.timestampText, k)));
        const std::optional<UtcTime> time = leadingUtcTime(record.timestampText);
        // A record whose timestamp has no leading UTC time gets NaN, and the chart labels it by
        // its text instead.
        rows.times.append(time ? double(millisecondsSinceEpoch(*time))
                               : std::numeric_limits<double>::quiet_NaN());
        // With logEnds_ {5}, record 6 is the first of the second log and is marked.
        rows.logStart.append(k > 1 && logEnds_.contains(k - 1));
    }
    return rows;
}

// Builds the text "#row time", then a new line with "value unit". The time falls back to the clock
// text when there is no timestamp, and a row out of range gives an empty text.
QString Form1::chartReadout(int row) const {
    const RecordStore& store = controller_->store();
    if (row < 1 || row > store.recordCount()) return QString();
    const TelemetryRecord& record = store.record(row);
    const int channel = controller_->SelectedChannel();
    // The value exactly as its box shows it.
    const auto texts = recordViewTexts(record, decimalSeparator().toStdString());
    const std::string& when =
        record.timestampText.empty() ? record.clockText : record.timestampText;
    QString text = QStringLiteral("#%1").arg(row);
    if (!when.empty()) text += QLatin1Char(' ') + fromUtf8(when);
    text += QLatin1Char('\n') + fromUtf8(texts[static_cast<std::size_t>(channel)]);
    const QString unit = Label2[channel]->text().trimmed();
    if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
    return text;
}

void Form1::fillChart(int channel) {
    // Check1 chooses bars over a line. std::exchange consumes chartShowsAll_, so only the first
    // fill after a decode shows every row, and later fills keep the zoom.
    MSChart1->fill(Check1->isChecked() ? ChannelChart::Mode::Bars : ChannelChart::Mode::Line,
                   chartRows(channel, 1),
                   std::exchange(chartShowsAll_, false) ? ChannelChart::View::Whole
                                                        : ChannelChart::View::Kept);
}

// Proposes "<log base name> <channel>.<ext>" in the log's folder, or just "<channel>.<ext>" when
// no log is open. The chart is rendered into memory before anything is written.
void Form1::saveChart(bool pdf) {
    // Beside the current log, named after it and the channel.
    const QString log = controller_->CurrentFilePath();
    const QString channel = Label1[controller_->SelectedChannel()]->text().trimmed();
    const QString extension = pdf ? QStringLiteral("pdf") : QStringLiteral("png");
    QString start = channel + QLatin1Char('.') + extension;
    if (!log.isEmpty()) {
        const QFileInfo info(log);
        start = info.dir().filePath(info.completeBaseName() + QLatin1Char(' ') + start);
    }
    const auto path = services_.chooseSaveFile(
        this, pdf ? QStringLiteral("Save chart as PDF") : QStringLiteral("Save chart as PNG"),
        start, pdf ? QStringLiteral("PDF document (*.pdf)") : QStringLiteral("PNG image (*.png)"));
    if (!path) return;
    // An opened log is never overwritten by the chart.
    if (controller_->isOpenedLog(*path)) {
        Text4->setText(*path + QStringLiteral(" was not written: it is one of the opened logs"));
        return;
    }
    QCustomPlot* plot = MSChart1->plot();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (pdf) {
        QPdfWriter writer(&buffer);
        writer.setCreator(kProgramTitle);
        writer.setTitle(Frame1->title().simplified());
        writer.setResolution(96);
        // Plot pixels are taken at 96 per inch and turned into points at 72 per inch, so a 960×480
        // plot becomes a 720×360 pt page with no margins.
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(plot->size()) * 72.0 / 96.0, QPageSize::Point, QString(),
                                  QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter(&writer);
        // Vectorized mode keeps the chart as lines and text in the PDF rather than a bitmap.
        painter.setMode(QCPPainter::pmVectorized);
        plot->toPainter(&painter, plot->width(), plot->height());
    } else {
        plot->toPixmap().save(&buffer, "PNG");
    }
    buffer.close();
    writeFile(*path, std::string_view(bytes.constData(), bytes.size()), QStringLiteral(" saved"));
}

void Form1::MenuFileOpen_Click() {
    if (controller_->decoding()) return;  // a second Open would pull the store from under it
    const auto chosen = services_.chooseLogFiles(this, services_.lastLogFolder());
    if (chosen) {
        openLogFiles(*chosen);
    } else if (!controller_->listening()) {  // cancelling keeps a reception going
        // A cancelled dialog still clears the window and hands the controller no choice.
        beginSet();
        openChosen(std::nullopt);
    }
}

void Form1::openLogFiles(const QStringList& logs) {
    // Ignored for an empty list or while a decode runs, as for the menu.
    if (logs.isEmpty() || controller_->decoding()) return;
    stopListening();
    const QString folder = QFileInfo(logs.last()).absolutePath();
    // The folder of the last log given is remembered for the next Open dialog, but only when it
    // still exists as a directory.
    if (QFileInfo(folder).isDir()) services_.setLastLogFolder(folder);
    beginSet();
    openChosen(logs);
}

QStringList Form1::logsOfDrop(const QDropEvent* event) const {
    // Copied, never moved: the source must not take the logs away.
    if (controller_->decoding() || !(event->possibleActions() & Qt::CopyAction)) return {};
    return droppedLogs(event->mimeData());
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (logsOfDrop(event).isEmpty()) {
        event->ignore();
        return;
    }
    // Accepting as a copy here is what lets the drop go ahead.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void Form1::dropEvent(QDropEvent* event) {
    const QStringList logs = logsOfDrop(event);
    if (logs.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Decoded after the drop has ended, so that the program the files came from does not wait.
    QTimer::singleShot(0, this, [this, logs] { openLogFiles(logs); });
}

// Keys not listed here, such as Up and Down, fall through to the scroll bar's own handling.
// Returning true consumes a remapped key.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // A scroll bar's own keys step forward on Left and Page Up; records go back on them.
    if (watched == HScroll1 && event->type() == QEvent::KeyPress) {
        const int value = HScroll1->value();
        std::optional<int> target;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
                target = value - 1;
                break;
            case Qt::Key_Right:
                target = value + 1;
                break;
            case Qt::Key_PageUp:
                target = value - kRecordPageKeyStep;
                break;
            case Qt::Key_PageDown:
                target = value + kRecordPageKeyStep;
                break;
            case Qt::Key_Home:
                target = HScroll1->minimum();
                break;
            case Qt::Key_End:
                target = HScroll1->maximum();
                break;
            default:
                break;
        }
        if (target) {
            HScroll1->setValue(*target);  // clamped; runs HScroll1_Change
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Names are reapplied and logEnds_ cleared before the controller starts its set. Otherwise log
// starts from the last set would mark rows of the new one.
void Form1::beginSet() {
    applyChannelNames();
    for (QLineEdit* box : Text1)
        box->clear();
    logEnds_.clear();
    controller_->startSet();
}

void Form1::openChosen(const std::optional<QStringList>& chosen) {
    // The summary is shown only when every log was read. Other outcomes leave the status line to
    // whatever reported them.
    if (controller_->openLogs(chosen) == WindowController::OpenOutcome::AllRead) {
        Text4->setText(controller_->summary());
    }
}

// One menu entry both starts and stops listening.
void Form1::MenuFileListen_Click() {
    if (controller_->listening()) {
        stopListening();
        return;
    }
    if (controller_->decoding()) return;
    const auto request = services_.chooseTnc(this, controller_->listenDefaults());
    if (request) startListening(*request);
}

// Sets an empty live view: the scroll bar at 1 of 1, the counter at "#1 / 0", and showRecord(1)
// clears the boxes because the store has no records yet.
void Form1::startListening(const ListenRequest& request) {
    if (controller_->decoding()) return;
    stopListening();
    beginSet();
    controller_->startListening(request);
    MenuFileListen->setText(QStringLiteral("Stop Listening"));
    HScroll1->setMaximum(1);
    HScroll1->setValue(1);
    HScroll1->setEnabled(true);
    Text2->setText(QStringLiteral("#1 / 0"));
    showRecord(1);
    fillChart(controller_->SelectedChannel());
    // With no last update, the first bytes received draw at once instead of waiting.
    sinceLiveUpdate_.invalidate();
    commandReported_.invalidate();
    Text4->setText(controller_->listeningStatus());
}

void Form1::stopListening() {
    if (!controller_->listening()) return;
    // The timers are stopped before the final showNewRecords, so neither fires after listening
    // ends.
    liveUpdate_.stop();
    liveStatus_.stop();
    showNewRecords();
    controller_->stopListening();
    MenuFileListen->setText(kListenCaption);
    QString summary = controller_->summary();
    if (const QString forwarding = controller_->forwardingStatus(); !forwarding.isEmpty()) {
        summary += QStringLiteral("; ") + forwarding;
    }
    Text4->setText(summary);
}

// Draws at most once per interval. Bytes arriving early start a single-shot timer for the
// remainder of the interval, and more bytes while it runs add nothing.
void Form1::liveBytesReceived() {
    if (liveUpdate_.isActive()) return;
    const qint64 since = sinceLiveUpdate_.isValid() ? sinceLiveUpdate_.elapsed()
                                                    : qint64(kLiveUpdateMilliseconds);
    if (since >= kLiveUpdateMilliseconds) {
        showNewRecords();
    } else {
        liveUpdate_.start(static_cast<int>(kLiveUpdateMilliseconds - since));
    }
}

// Only records beyond those already charted are appended, starting at row charted + 1.
void Form1::showNewRecords() {
    sinceLiveUpdate_.start();
    const int count = controller_->store().recordCount();
    const int charted = MSChart1->rowCount();
    if (count > charted) {
        MSChart1->append(chartRows(controller_->SelectedChannel(), charted + 1));
        // The newest record stays in view while the user has not stepped back.
        const bool follow = HScroll1->value() >= HScroll1->maximum();
        HScroll1->setMaximum(std::max(count, 1));
        // With the bar at 1 of 1 and the first record arriving, the value already equals count, so
        // setValue would emit no change and the record is shown directly instead.
        if (follow && HScroll1->value() != count) {
            HScroll1->setValue(count);  // runs HScroll1_Change
        } else {
            if (follow) showRecord(count);
            Text2->setText(QStringLiteral("#%1 / %2").arg(HScroll1->value()).arg(count));
        }
    }
    showListeningStatus();
}

void Form1::showListeningStatus() {
    if (!controller_->listening()) {
        showForwardingStatus();
        return;
    }
    // A command report shown less than kCommandReportMilliseconds ago keeps the line.
    if (commandReported_.isValid() && commandReported_.elapsed() < kCommandReportMilliseconds) {
        // Shown again when it may take the line back, should nothing else come by then.
        liveStatus_.start(
            static_cast<int>(kCommandReportMilliseconds - commandReported_.elapsed()));
        return;
    }
    Text4->setText(controller_->listeningStatus());
}

void Form1::showForwardingStatus() {
    // Only over a line of its own: what a command reported stays.
    const QString status = controller_->forwardingStatus();
    const QString shown = Text4->text();
    if (!status.isEmpty() && (shown.isEmpty() || shown.startsWith(QLatin1String("SiDS: ")) ||
                              shown.startsWith(QLatin1String("not forwarding: ")))) {
        Text4->setText(status);
    }
}

// Runs at the end of each log. The record count then is that log's last record and becomes a log
// end.
void Form1::decodeFinished() {
    const int count = controller_->store().recordCount();
    logEnds_.append(count);
    HScroll1->setEnabled(true);
    // The counter shows the position as it was before the maximum changes.
    Text2->setText(QStringLiteral("#%1 / %2").arg(HScroll1->value()).arg(count));
    HScroll1->setMaximum(std::max(count, 1));  // with no records the position stays at 1
    chartShowsAll_ = true;                     // a new set, whatever the zoom on the last
    // Option1_Click fills the chart and uses up chartShowsAll_, and HScroll1_Change then shows the
    // current record.
    Option1_Click(0);
    Option1[0]->setChecked(true);
    HScroll1_Change();
}

void Form1::MenuFileExit_Click() {
    controller_->stop();
    services_.quit();
}

// The status line gets either the path with `done` or the system's error text, and the result
// tells callers whether to go on.
bool Form1::writeFile(const QString& path, std::string_view contents, const QString& done) {
    OutputError error;
    const bool written = writeOutputFile(nativePath(path), contents, error);
    Text4->setText(written ? path + done
                           : path + QStringLiteral(" could not be written: ") +
                                 QString::fromLocal8Bit(std::strerror(error.errorNumber)));
    return written;
}

void Form1::writeExport(const QString& extension, const std::string& contents) {
    // The export goes beside the current log with the extension replaced, and never over one of
    // the opened logs.
    const QString path = fromUtf8(
        withExtension(controller_->CurrentFilePath().toStdString(), extension.toStdString()));
    if (controller_->isOpenedLog(path)) {
        Text4->setText(path + QStringLiteral(" was not written: it is one of the opened logs"));
        return;
    }
    writeFile(path, contents, QStringLiteral(" has been written"));
}

void Form1::WriteCSVFile_Click() {
    if (controller_->CurrentFilePath().isEmpty()) {
        Text4->setText(QStringLiteral("no input file"));
        return;
    }
    std::array<std::string, kChannelCount> names;
    for (int i = 0; i < kChannelCount; ++i)
        names[i] = Label1[i]->text().toStdString();
    std::ostringstream out;
    writeCsv(out, names, controller_->store(), decimalSeparator().toStdString());
    writeExport(QStringLiteral("csv"), out.str());
}

void Form1::WriteTLMFile_Click() {
    if (controller_->CurrentFilePath().isEmpty()) {
        Text4->setText(QStringLiteral("no input file"));
        return;
    }
    // The report takes the boxes' texts, so it describes the record now shown.
    ShownChannels shown;
    for (int i = 0; i < kChannelCount; ++i) {
        shown.names[i] = Label1[i]->text().toStdString();
        shown.values[i] = Text1[i]->text().toStdString();
        shown.units[i] = Label2[i]->text().toStdString();
    }
    std::ostringstream out;
    writeReport(out, shown);
    writeExport(QStringLiteral("tlm"), out.str());
}

void Form1::Command1_Click() {
    // The visibility of each control is kept so that exactly that state comes back after the grab.
    const bool checkShown = !Check1->isHidden();
    const bool buttonShown = !Command1->isHidden();
    // The picture shows no focus frame and no selection: hiding the focused button would hand
    // the focus on to the status line, which selects its text as it takes it. The client area
    // holds the focus meanwhile and draws none.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    centralWidget()->setFocus(Qt::OtherFocusReason);
    // Captures by reference and runs before this method returns, on both the failed-save and
    // success paths.
    auto showAgain = [&] {
        Check1->setVisible(checkShown);
        Command1->setVisible(buttonShown);
        if (focused && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
    };
    Check1->hide();
    Command1->hide();
    // Pending paints run so the hidden controls are gone from the client area before it is
    // grabbed.
    services_.processEvents();
    canvasImage_ = centralWidget()->grab(QRect(QPoint(0, 0), Picture2->size()));
    Picture2->setPixmap(canvasImage_);

    const QString imagePath =
        fromUtf8(screenshotPath(controller_->ImagePathPrefix().toStdString(),
                                controller_->CurrentFilePath().toStdString()));
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    canvasImage_.toImage().save(&buffer, "BMP");
    const bool saved = writeFile(imagePath, std::string_view(bitmap.constData(), bitmap.size()),
                                 QStringLiteral(" saved"));
    // The controls come back whether or not the bitmap was written.
    showAgain();
    if (!saved) return;

    const QString pngPath = fromUtf8(withExtension(imagePath.toStdString(), "png"));
    // Whole seconds: file systems keep modification times that coarse. Some keep them coarser
    // still, so a PNG that is new or changed since the launch counts as written too.
    const qint64 launched = QDateTime::currentSecsSinceEpoch();
    const std::optional<FileStamp> before = fileStamp(pngPath);
    // The converter reports later, so the callback checks that the window still exists.
    QPointer<Form1> self(this);
    services_.launch(QStringLiteral("nconvert"),
                     {QStringLiteral("-out"), QStringLiteral("png"), QStringLiteral("-transpcolor"),
                      QStringLiteral("240"), QStringLiteral("240"), QStringLiteral("240"),
                      QStringLiteral("-colors"), QStringLiteral("256"), QStringLiteral("-quiet"),
                      QStringLiteral("-D"), imagePath},
                     [self, pngPath, launched, before](Services::LaunchOutcome outcome) {
                         if (!self) return;
                         if (outcome == Services::LaunchOutcome::Succeeded) {
                             // A converter may end well without writing anything.
                             const std::optional<FileStamp> after = fileStamp(pngPath);
                             // A launch at second 5000 and a PNG time of 5000700 ms give 5000 ≥
                             // 5000, which counts as written. An unchanged older PNG fails both
                             // tests.
                             const bool written =
                                 after && (after->modified / 1000 >= launched || after != before);
                             self->Text4->setText(
                                 pngPath +
                                 (written ? QStringLiteral(" converted and saved")
                                          : QStringLiteral(" was not written by the converter")));
                         } else if (outcome == Services::LaunchOutcome::NotStarted) {
                             self->services_.showMessage(QStringLiteral("nconvert.exe not found"),
                                                         QStringLiteral("Error"),
                                                         Services::Icon::Information);
                         }
                     });
}

void Form1::MnuInfo_Click() {
    // An open Info window is raised rather than opened twice. A new one is centred on its screen's
    // available area and deleted when it is closed.
    if (info_) {
        info_->raise();
        info_->activateWindow();
        return;
    }
    info_ = new Info;
    info_->setAttribute(Qt::WA_DeleteOnClose);
    if (const QScreen* screen = info_->screen()) {
        info_->move(screen->availableGeometry().center() - info_->rect().center());
    }
    info_->show();
}

}  // namespace orvel2
