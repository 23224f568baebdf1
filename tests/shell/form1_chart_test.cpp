// The chart in the window: time labels, passes, zoom and pan, the readout, the shown record's
// cursor, rows added while shown, and saving it.

#include <qcustomplot.h>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolTip>
#include <QtTest>

#include <cmath>

#include "shell/channel_chart.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {

const QDateTime kFirstPass(QDate(2014, 9, 24), QTime(23, 55, 0), QTimeZone::utc());
const QDateTime kSecondPass(QDate(2014, 10, 24), QTime(3, 15, 0), QTimeZone::utc());
constexpr int kPassRecords = 100;
constexpr int kSpacing = 6;  // seconds between records of a pass

// Records numbered from `first` (raw channel 0 = k), each after a timestamp frame `spacing`
// seconds after the one before, from `start`.
loggen::Bytes timedLog(const QDateTime& start, int first, int count, int spacing = kSpacing) {
    loggen::Bytes log;
    for (int k = first; k < first + count; ++k) {
        const QDateTime at = start.addSecs(qint64(k - first) * spacing);
        const QString text = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                             QStringLiteral(" UTC;120.5;12.0;100");
        loggen::appendKissFrame(log, loggen::timestampContent(text.toStdString()));
        loggen::Telemetry t;
        t.raw[0] = static_cast<std::int16_t>(k);
        t.clock[0] = static_cast<std::uint8_t>(k % 60);
        loggen::appendKissFrame(log, loggen::telemetryContent(t));
    }
    return log;
}

// Two passes a month apart, the first over midnight, in one log: 200 records.
QString twoPassLog(WindowFixture& f) {
    loggen::Bytes log = timedLog(kFirstPass, 1, kPassRecords);
    const loggen::Bytes second = timedLog(kSecondPass, kPassRecords + 1, kPassRecords);
    log.insert(log.end(), second.begin(), second.end());
    return f.writeLog(QStringLiteral("passes.kss"), log);
}

// The window shown with the two passes opened.
bool showTwoPasses(WindowFixture& f) {
    f.open({twoPassLog(f)});
    f.window().show();
    return QTest::qWaitForWindowExposed(&f.window());
}

QDateTime twoPassTime(int row) {
    return row <= kPassRecords ? kFirstPass.addSecs(qint64(row - 1) * kSpacing)
                               : kSecondPass.addSecs(qint64(row - kPassRecords - 1) * kSpacing);
}

double pixelOf(const ChannelChart& chart, double key) {
    return chart.plot()->xAxis->coordToPixel(key);
}

QPointF slotPoint(const ChannelChart& chart, double key) {
    return QPointF(pixelOf(chart, key), chart.plot()->axisRect()->rect().center().y());
}

void mouse(QWidget* widget, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void wheel(QWidget* widget, const QPointF& at, int notches) {
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void drag(QWidget* widget, const QPointF& from, const QPointF& to) {
    mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void click(QWidget* widget, const QPointF& at) {
    mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

QString rangeText(const QCPRange& range) {
    return QStringLiteral("%1..%2").arg(range.lower, 0, 'g', 12).arg(range.upper, 0, 'g', 12);
}

// Checks the labels against the rows' times: HH:MM of the tick's record, the date on a second
// line at the first label and at the first of each day, no two neighbours alike, and every
// label whole inside the chart and clear of `covered`.
void checkTimeLabels(const ChannelChart& chart, const std::function<QDateTime(int)>& timeOf,
                     const QRect& covered) {
    const QStringList labels = chart.shownLabels();
    const QVector<double> ticks = chart.shownTicks();
    QCOMPARE(labels.size(), ticks.size());
    QVERIFY2(labels.size() >= 3, qPrintable(labels.join(QLatin1Char('|'))));
    const QFontMetrics metrics(chart.plot()->xAxis->tickLabelFont());
    const int labelsTop = chart.plot()->axisRect()->rect().bottom();
    for (int i = 0; i < ticks.size(); ++i) {
        const int row = static_cast<int>(ticks[i]);
        QCOMPARE(ticks[i], double(row));
        const QDateTime time = timeOf(row);
        const bool newDay = i == 0 || timeOf(int(ticks[i - 1])).date() != time.date();
        const QString expected =
            time.toString(QStringLiteral("HH:mm")) +
            (newDay ? QLatin1Char('\n') + time.toString(QStringLiteral("yyyy-MM-dd")) : QString());
        QCOMPARE(labels[i], expected);
        if (i > 0) QVERIFY2(labels[i] != labels[i - 1], qPrintable(labels[i]));
        int width = 0;
        for (const QString& line : labels[i].split(QLatin1Char('\n')))
            width = std::max(width, metrics.horizontalAdvance(line));
        const double left = pixelOf(chart, row) - width / 2.0;
        const double right = pixelOf(chart, row) + width / 2.0;
        QVERIFY2(left >= 0 && right <= chart.width(), qPrintable(labels[i]));
        if (covered.isValid() && covered.bottom() > labelsTop) {
            QVERIFY2(right < covered.left() || left > covered.right(), qPrintable(labels[i]));
        }
    }
}

// Whether a pixel is clearly darker than the plot's white background.
bool dark(const QColor& colour) {
    return colour.lightness() < 170;
}

}  // namespace

class Form1ChartTest : public QObject {
    Q_OBJECT

  private slots:
    void timeLabelsReadAtEveryZoom();
    void passesAreSeparatedAndTheLineBroken_data();
    void passesAreSeparatedAndTheLineBroken();
    void wheelZoomsAroundTheCursorDragPansDoubleClickResets();
    void lineScaleFollowsTheRowsInView();
    void barsTurnToImpulsesOnlyWhenTooNarrow();
    void aLineIsNotJoinedAcrossPassesWhenDense();
    void hoveringReadsTheRecordOut();
    void cursorFollowsTheScrollBarAndAClickShowsARecord();
    void addedRowsKeepTheViewTheUserChose_data();
    void addedRowsKeepTheViewTheUserChose();
    void rowsAddedDuringADragLeaveTheRangeToIt();
    void chartIsSavedAsPngAndPdf();
    void aFailedSaveIsReported();
};

void Form1ChartTest::timeLabelsReadAtEveryZoom() {
    WindowFixture f;
    QVERIFY(showTwoPasses(f));
    Form1& w = f.window();
    ChannelChart* chart = w.MSChart1;
    QCOMPARE(chart->rowCount(), 2 * kPassRecords);
    const QRect covered = w.Check1->geometry().translated(-chart->pos());
    chart->plot()->replot();
    checkTimeLabels(*chart, twoPassTime, covered);
    const QStringList whole = chart->shownLabels();
    // Both passes and the day after midnight carry their dates.
    QCOMPARE(whole.filter(QStringLiteral("\n2014-09-24")).size(), 1);
    QCOMPARE(whole.filter(QStringLiteral("\n2014-09-25")).size(), 1);
    QCOMPARE(whole.filter(QStringLiteral("\n2014-10-24")).size(), 1);

    // Zoomed in to 30 records, ten a minute: one label per minute, and still the dates.
    chart->plot()->xAxis->setRange(90.5, 120.5);
    chart->plot()->replot();
    checkTimeLabels(*chart, twoPassTime, covered);
    QVERIFY(chart->shownLabels().first().endsWith(QLatin1String("\n2014-09-25")));
    QCOMPARE(chart->shownLabels(),
             (QStringList{"00:04\n2014-09-25", "03:15\n2014-10-24", "03:16"}));

    // At the right end, where the check box covers the chart's corner.
    chart->plot()->xAxis->setRange(150.5, 200.5);
    chart->plot()->replot();
    checkTimeLabels(*chart, twoPassTime, covered);

    // Records without a time keep their numbers, and so does a text that is no time.
    WindowFixture g;
    loggen::Bytes untimed = numberedLog(3, "");
    const loggen::Bytes odd = numberedLog(2, "no time at all;1;2;3", 4);
    untimed.insert(untimed.end(), odd.begin(), odd.end());
    g.open({g.writeLog(QStringLiteral("untimed.kss"), untimed)});
    g.window().MSChart1->plot()->replot();
    QCOMPARE(g.window().MSChart1->shownLabels(), (QStringList{"1", "2", "3", "4", "5"}));
}

void Form1ChartTest::passesAreSeparatedAndTheLineBroken_data() {
    QTest::addColumn<QStringList>("logs");  // per log, "start+seconds*count" of timed records
    QTest::addColumn<QVector<int>>("passEnds");
    QTest::addRow("two passes a month apart")
        << QStringList{"2014-09-24T23:55:00+6*100 2014-10-24T03:15:00+6*100"} << QVector<int>{100};
    QTest::addRow("a gap of 9:59 is one pass")
        << QStringList{"2014-09-24T10:00:00+599*3"} << QVector<int>{};
    QTest::addRow("a gap of 10:00 parts passes")
        << QStringList{"2014-09-24T10:00:00+600*3"} << QVector<int>{1, 2};
    QTest::addRow("back in time by 10:00")
        << QStringList{"2014-09-24T10:00:00+6*3 2014-09-24T09:50:12+6*2"} << QVector<int>{3};
    QTest::addRow("each log starts a pass")
        << QStringList{"2014-09-24T10:00:00+6*3", "2014-09-24T10:00:18+6*2",
                       "2014-09-24T10:00:30+6*4"}
        << QVector<int>{3, 5};
    QTest::addRow("a log without records starts none")
        << QStringList{"2014-09-24T10:00:00+6*3", "", "2014-09-24T10:00:18+6*2"} << QVector<int>{3};
    QTest::addRow("records without times") << QStringList{"untimed*4"} << QVector<int>{};
}

void Form1ChartTest::passesAreSeparatedAndTheLineBroken() {
    QFETCH(QStringList, logs);
    QFETCH(QVector<int>, passEnds);
    WindowFixture f;
    QStringList paths;
    int first = 1;
    for (const QString& runs : logs) {
        loggen::Bytes log;
        for (const QString& part : runs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int count = part.section(QLatin1Char('*'), 1).toInt();
            if (part.startsWith(QLatin1String("untimed"))) {
                const loggen::Bytes untimed = numberedLog(count, "", first);
                log.insert(log.end(), untimed.begin(), untimed.end());
            } else {
                const QString start = part.section(QLatin1Char('+'), 0, 0);
                const int spacing = part.section(QLatin1Char('+'), 1).section('*', 0, 0).toInt();
                const loggen::Bytes timed = timedLog(
                    QDateTime::fromString(start + "Z", Qt::ISODate), first, count, spacing);
                log.insert(log.end(), timed.begin(), timed.end());
            }
            first += count;
        }
        paths << f.writeLog(QStringLiteral("log%1.kss").arg(paths.size()), log);
    }
    f.open(paths);
    Form1& w = f.window();
    w.resize(w.size());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ChannelChart* chart = w.MSChart1;
    const int rows = first - 1;
    QCOMPARE(chart->rowCount(), rows);
    QCOMPARE(chart->passEnds(), passEnds);

    // Each separator is drawn from the top to the bottom of the plot, between two bars.
    QImage image = chart->plot()->toPixmap().toImage();
    const QRect area = chart->plot()->axisRect()->rect();
    for (const int end : passEnds) {
        const int x = qRound(pixelOf(*chart, end + 0.5));
        for (const int y : {area.top() + 1, area.center().y(), area.bottom() - 1})
            QVERIFY2(dark(image.pixelColor(x, y)),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
    // Nothing dark between two records of one pass, above the bars.
    if (rows >= 2 && !passEnds.contains(1)) {
        QVERIFY(!dark(image.pixelColor(qRound(pixelOf(*chart, 1.5)), area.top() + 1)));
    }

    // The line is not drawn across: no pixel of it halfway between the two records.
    w.Check1->click();
    QCOMPARE(chart->mode(), ChannelChart::Mode::Line);
    QCOMPARE(chart->passEnds(), passEnds);
    QCOMPARE(chart->rowCount(), rows);
    for (int row = 1; row <= rows; ++row)
        QCOMPARE(chart->rowValue(row), row / 1024.0 * 3.3 * 124.9 / 24.9);
    // Looked at closely, a few pixels beside the separator's place.
    auto lineCrosses = [&](int end) {
        chart->plot()->xAxis->setRange(end - 2.5, end + 3.5);
        image = chart->plot()->toPixmap().toImage();
        const QRect plotArea = chart->plot()->axisRect()->rect();
        const int middle = qRound(pixelOf(*chart, end + 0.5));
        int columns = 0;
        for (const int x : {middle - 5, middle + 5}) {
            for (int y = plotArea.top(); y <= plotArea.bottom(); ++y) {
                if (image.pixelColor(x, y) == QColor(40, 90, 170)) {
                    ++columns;
                    break;
                }
            }
        }
        return columns == 2;
    };
    for (int end = 1; end < rows; ++end)
        QVERIFY2(lineCrosses(end) == !passEnds.contains(end), qPrintable(QString::number(end)));
}

void Form1ChartTest::wheelZoomsAroundTheCursorDragPansDoubleClickResets() {
    WindowFixture f;
    QVERIFY(showTwoPasses(f));
    Form1& w = f.window();
    ChannelChart* chart = w.MSChart1;
    QCustomPlot* plot = chart->plot();
    QCPAxis* x = plot->xAxis;
    QCOMPARE(rangeText(x->range()), QStringLiteral("0.5..200.5"));

    // Zooming in keeps the key under the cursor where it is.
    const QPointF at = slotPoint(*chart, 60);
    wheel(plot, at, 1);
    QCOMPARE(x->range().size(), 200 * 0.85);
    QVERIFY(std::fabs(x->pixelToCoord(at.x()) - 60) < 1e-9);
    wheel(plot, at, 2);
    QVERIFY(std::fabs(x->range().size() - 200 * std::pow(0.85, 3)) < 1e-9);
    QVERIFY(std::fabs(x->pixelToCoord(at.x()) - 60) < 1e-9);
    // Never narrower than five records, still around the cursor.
    wheel(plot, at, 40);
    QVERIFY(std::fabs(x->range().size() - 5) < 1e-9);
    QVERIFY(std::fabs(x->pixelToCoord(at.x()) - 60) < 1e-9);
    plot->replot();
    QVERIFY(!chart->shownLabels().isEmpty());

    // Dragging to the left shows later records; the range never leaves the records.
    x->setRange(40.5, 80.5);
    plot->replot();
    const double pixelsPerSlot = pixelOf(*chart, 2) - pixelOf(*chart, 1);
    drag(plot, slotPoint(*chart, 70), slotPoint(*chart, 70) - QPointF(10 * pixelsPerSlot, 0));
    // Within the half pixel that mouse positions are rounded to.
    QVERIFY2(std::fabs(x->range().lower - 50.5) < 0.5 / pixelsPerSlot,
             qPrintable(rangeText(x->range())));
    QVERIFY(std::fabs(x->range().size() - 40) < 1e-9);
    drag(plot, slotPoint(*chart, 60), slotPoint(*chart, 60) - QPointF(300 * pixelsPerSlot, 0));
    QCOMPARE(rangeText(x->range()), QStringLiteral("160.5..200.5"));
    drag(plot, slotPoint(*chart, 170), slotPoint(*chart, 170) + QPointF(500 * pixelsPerSlot, 0));
    QCOMPARE(rangeText(x->range()), QStringLiteral("0.5..40.5"));
    // A drag is no click: the shown record stays.
    QCOMPARE(w.HScroll1->value(), 1);
    // Zooming out stops at the whole set.
    wheel(plot, slotPoint(*chart, 20), -30);
    QCOMPARE(rangeText(x->range()), QStringLiteral("0.5..200.5"));
    // The value axis and the records stay; only the view moves.
    QCOMPARE(chart->rowCount(), 200);

    // A double click, and the menu's first item, return to the whole set. Its first click
    // shows the record under it; the second, on the whole set, none.
    x->setRange(100.5, 130.5);
    const QPointF at110 = slotPoint(*chart, 110);
    click(plot, at110);
    QCOMPARE(w.HScroll1->value(), 110);
    mouse(plot, QEvent::MouseButtonDblClick, at110, Qt::LeftButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseButtonRelease, at110, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(rangeText(x->range()), QStringLiteral("0.5..200.5"));
    QCOMPARE(w.HScroll1->value(), 110);
    x->setRange(100.5, 130.5);
    QMenu* menu = chart->contextMenu();
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Reset zoom"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Save chart as PNG\u2026"));
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Save chart as PDF\u2026"));
    menu->actions().at(0)->trigger();
    QCOMPARE(rangeText(x->range()), QStringLiteral("0.5..200.5"));

    // Another channel or the other mode of the same records keeps the zoom; a new set does not.
    x->setRange(100.5, 130.5);
    w.Option1[3]->click();
    QCOMPARE(rangeText(x->range()), QStringLiteral("100.5..130.5"));
    w.Check1->click();
    QCOMPARE(chart->mode(), ChannelChart::Mode::Line);
    QCOMPARE(rangeText(x->range()), QStringLiteral("100.5..130.5"));
    f.open({f.file(QStringLiteral("passes.kss"))});
    QCOMPARE(rangeText(x->range()), QStringLiteral("0.5..200.5"));

    // Fewer records than the narrowest zoom: the wheel leaves them all in view.
    for (const int count : {0, 1, 3}) {
        ChannelChart few;
        ChartRows rows;
        for (int k = 1; k <= count; ++k) {
            rows.values.append(k);
            rows.labels.append(QString::number(k));
        }
        few.resize(681, 289);
        few.fill(ChannelChart::Mode::Bars, rows);
        few.plot()->replot();
        wheel(few.plot(), slotPoint(few, 1), 1);
        QCOMPARE(rangeText(few.plot()->xAxis->range()),
                 QStringLiteral("0.5..%1").arg(std::max(count, 1) + 0.5));
    }
}

void Form1ChartTest::lineScaleFollowsTheRowsInView() {
    WindowFixture f;
    f.open({twoPassLog(f)});
    Form1& w = f.window();
    ChannelChart* chart = w.MSChart1;
    QCPAxis* x = chart->plot()->xAxis;
    QCPAxis* y = chart->plot()->yAxis;
    const double unit = 1 / 1024.0 * 3.3 * 124.9 / 24.9;  // channel 0 of raw value 1
    auto expectScale = [&](double low, double high) {
        const double margin = (high - low) * 0.05;
        QVERIFY2(std::fabs(y->range().lower - (low - margin)) < 1e-9 &&
                     std::fabs(y->range().upper - (high + margin)) < 1e-9,
                 qPrintable(rangeText(y->range())));
    };
    // Bars stand on zero and keep the whole set's scale.
    expectScale(0, 200 * unit);  // the margin below zero as well
    x->setRange(20.5, 40.5);
    expectScale(0, 200 * unit);

    w.Check1->click();  // the zoom stays
    expectScale(21 * unit, 40 * unit);
    chart->resetZoom();
    expectScale(1 * unit, 200 * unit);
    x->setRange(150.2, 170.9);  // partly shown slots at the ends do not count
    expectScale(151 * unit, 170 * unit);
}

void Form1ChartTest::barsTurnToImpulsesOnlyWhenTooNarrow() {
    WindowFixture f;
    f.open({f.writeLog(QStringLiteral("dense.kss"), numberedLog(3000))});
    ChannelChart* chart = f.window().MSChart1;
    QCPAxis* x = chart->plot()->xAxis;
    QVERIFY(chart->barsDrawnAsImpulses());
    // 681 - 60 pixels, two for each bar: a bar per record from 310 records in view down.
    x->setRange(100.5, 411.5);
    QVERIFY(chart->barsDrawnAsImpulses());
    x->setRange(100.5, 410.5);
    QVERIFY(!chart->barsDrawnAsImpulses());
    QCOMPARE(chart->rowCount(), 3000);
    QCOMPARE(chart->rowValue(3000), 3000 / 1024.0 * 3.3 * 124.9 / 24.9);
    x->setRange(0.5, 3000.5);
    QVERIFY(chart->barsDrawnAsImpulses());
    QCOMPARE(chart->rowCount(), 3000);

    // A narrower chart turns its bars into impulses, and what is on screen shows it.
    ChannelChart shown;
    ChartRows rows;
    for (int k = 1; k <= 400; ++k) {
        rows.values.append(k % 7);
        rows.labels.append(QString::number(k));
    }
    shown.resize(900, 289);
    shown.fill(ChannelChart::Mode::Bars, rows);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QVERIFY(!shown.barsDrawnAsImpulses());
    bool drawnAsImpulses = false;
    connect(shown.plot(), &QCustomPlot::beforeReplot, &shown,
            [&] { drawnAsImpulses = shown.barsDrawnAsImpulses(); });
    shown.resize(681, 289);
    QVERIFY(shown.barsDrawnAsImpulses());
    QCoreApplication::processEvents();
    QVERIFY(drawnAsImpulses);  // the last drawing, too
}

void Form1ChartTest::aLineIsNotJoinedAcrossPassesWhenDense() {
    // More records than pixels, 100 apart across the pass: no stroke between them.
    ChannelChart chart;
    ChartRows rows;
    for (int k = 1; k <= 2000; ++k) {
        rows.values.append(k <= 1000 ? 0 : 100);
        rows.labels.append(QString::number(k));
        rows.times.append(1411602900000.0 + k * 6000.0 + (k > 1000 ? 3600000 : 0));
    }
    chart.resize(681, 289);
    chart.fill(ChannelChart::Mode::Line, rows);
    QCOMPARE(chart.passEnds(), QVector<int>{1000});
    const QImage image = chart.plot()->toPixmap().toImage();
    const QRect area = chart.plot()->axisRect()->rect();
    const int middle = qRound(pixelOf(chart, 1000.5));
    for (const int x : {middle - 2, middle - 1, middle + 1, middle + 2}) {
        int marked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixelColor(x, y) == QColor(40, 90, 170)) ++marked;
        }
        QVERIFY2(marked <= 1, qPrintable(QStringLiteral("%1: %2").arg(x).arg(marked)));
    }
}

void Form1ChartTest::hoveringReadsTheRecordOut() {
    WindowFixture f;
    loggen::Bytes log = numberedLog(2, "");  // no time: the satellite's clock instead
    const loggen::Bytes timed = timedLog(kFirstPass, 3, 60);
    log.insert(log.end(), timed.begin(), timed.end());
    f.open({f.writeLog(QStringLiteral("hover.kss"), log)});
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ChannelChart* chart = w.MSChart1;
    QCustomPlot* plot = chart->plot();
    auto hover = [&](double key) {
        mouse(plot, QEvent::MouseMove, slotPoint(*chart, key), Qt::NoButton, Qt::NoButton);
        return chart->readout();
    };
    // The value as its box shows it, then the unit.
    const QString record37 = QStringLiteral("#37 2014-09-24 23:58:24.000 UTC\n0.60 V");
    QCOMPARE(hover(37), record37);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), record37);
    QCOMPARE(hover(37.3), record37);  // anywhere on the slot
    QCOMPARE(hover(2), QStringLiteral("#2 2014-01-19 12:34:02\n0.03 V"));
    // A status word as its box shows it, and no unit when the channel has none.
    w.Option1[19]->click();
    QCOMPARE(hover(37), QStringLiteral("#37 2014-09-24 23:58:24.000 UTC\n&H0"));
    w.Option1[21]->click();
    QCOMPARE(hover(37), QStringLiteral("#37 2014-09-24 23:58:24.000 UTC\n120.5 deg"));
    // Off the records, and off the plot, nothing.
    QCOMPARE(hover(0.2), QString());
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(hover(37), QString("#37 2014-09-24 23:58:24.000 UTC\n120.5 deg"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plot, &leave);
    QCOMPARE(chart->readout(), QString());
    QTRY_VERIFY(!QToolTip::isVisible());
}

void Form1ChartTest::cursorFollowsTheScrollBarAndAClickShowsARecord() {
    WindowFixture f;
    QVERIFY(showTwoPasses(f));
    Form1& w = f.window();
    ChannelChart* chart = w.MSChart1;
    QCustomPlot* plot = chart->plot();
    const QRect area = plot->axisRect()->rect();
    auto cursorAt = [&](int row) {
        const QImage image = plot->toPixmap().toImage();
        const int x = qRound(pixelOf(*chart, row));
        int marked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixelColor(x, y) == QColor(170, 30, 30)) ++marked;
        }
        return marked > area.height() / 3;  // dashed, from the top to the bottom
    };
    QCOMPARE(chart->shownRow(), 1);
    QVERIFY(cursorAt(1));
    w.HScroll1->setValue(37);
    QCOMPARE(chart->shownRow(), 37);
    QVERIFY(cursorAt(37));
    QVERIFY(!cursorAt(1));

    // A click on a slot shows its record, as the scroll bar would.
    click(plot, slotPoint(*chart, 120.4));
    QCOMPARE(w.HScroll1->value(), 120);
    QCOMPARE(w.Text2->text(), QStringLiteral("#120 / 200"));
    QCOMPARE(w.Label5->text(), QStringLiteral("2014-10-24 03:16:54.000 UTC"));
    QCOMPARE(w.Text1[0]->text(), QStringLiteral("1.94"));
    QCOMPARE(chart->shownRow(), 120);
    QVERIFY(cursorAt(120));
    // Beside the records, nothing changes.
    click(plot, QPointF(area.left() - 5, area.center().y()));
    QCOMPARE(w.HScroll1->value(), 120);
}

void Form1ChartTest::addedRowsKeepTheViewTheUserChose_data() {
    QTest::addColumn<double>("lower");  // the range before rows are added
    QTest::addColumn<double>("upper");
    QTest::addColumn<QString>("after");
    QTest::addRow("the whole set stays whole") << 0.5 << 100.5 << "0.5..120.5";
    QTest::addRow("a zoom on the last rows moves on") << 70.5 << 100.5 << "90.5..120.5";
    QTest::addRow("with the last row at its edge") << 80.25 << 100.0 << "100.25..120";
    QTest::addRow("a zoom elsewhere stays") << 10.5 << 40.5 << "10.5..40.5";
    QTest::addRow("the last row just out of view") << 60.5 << 99.9 << "60.5..99.9";
}

void Form1ChartTest::addedRowsKeepTheViewTheUserChose() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QString, after);
    auto rows = [](int first, int count) {
        ChartRows r;
        for (int k = first; k < first + count; ++k) {
            r.values.append(k);
            r.labels.append(QString::number(k));
            r.times.append(1411602900000.0 + k * 6000.0);
        }
        return r;
    };
    ChannelChart chart;
    chart.resize(681, 289);
    chart.fill(ChannelChart::Mode::Line, rows(1, 100));
    chart.plot()->xAxis->setRange(lower, upper);
    chart.append(rows(101, 20));
    QCOMPARE(rangeText(chart.plot()->xAxis->range()), after);
    QCOMPARE(chart.rowCount(), 120);
    QCOMPARE(chart.rowValue(120), 120.0);
    QCOMPARE(chart.passEnds(), QVector<int>{});
    // A pass that starts among the added rows is separated.
    ChartRows later = rows(121, 1);
    later.times[0] += 3600000;
    chart.append(later);
    QCOMPARE(chart.passEnds(), QVector<int>{120});
}

void Form1ChartTest::rowsAddedDuringADragLeaveTheRangeToIt() {
    ChartRows rows;
    for (int k = 1; k <= 125; ++k) {
        rows.values.append(k);
        rows.labels.append(QString::number(k));
    }
    ChartRows first = rows;
    first.values.resize(120);
    first.labels = first.labels.mid(0, 120);
    ChartRows added;
    added.values = rows.values.mid(120);
    added.labels = rows.labels.mid(120);
    ChannelChart chart;
    chart.resize(681, 289);
    chart.fill(ChannelChart::Mode::Bars, first);
    QCPAxis* x = chart.plot()->xAxis;
    x->setRange(90.5, 120.5);
    chart.plot()->replot();
    const double slot = pixelOf(chart, 111) - pixelOf(chart, 110);
    const QPointF from = slotPoint(chart, 110);
    // A little to the right: the last record stays in view.
    const double nudge = std::round(slot / 3);
    const double lower = 90.5 - nudge / slot;
    mouse(chart.plot(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(chart.plot(), QEvent::MouseMove, from + QPointF(nudge, 0), Qt::NoButton, Qt::LeftButton);
    QVERIFY2(std::fabs(x->range().lower - lower) < 0.05, qPrintable(rangeText(x->range())));
    chart.append(added);
    QVERIFY2(std::fabs(x->range().lower - lower) < 0.05, qPrintable(rangeText(x->range())));
    mouse(chart.plot(), QEvent::MouseMove, from + QPointF(2 * nudge, 0), Qt::NoButton,
          Qt::LeftButton);
    mouse(chart.plot(), QEvent::MouseButtonRelease, from + QPointF(2 * nudge, 0), Qt::LeftButton,
          Qt::NoButton);
    QVERIFY2(std::fabs(x->range().lower - (90.5 - 2 * nudge / slot)) < 0.05,
             qPrintable(rangeText(x->range())));
    QCOMPARE(chart.rowCount(), 125);
}

void Form1ChartTest::chartIsSavedAsPngAndPdf() {
    WindowFixture f;
    QVERIFY(showTwoPasses(f));
    Form1& w = f.window();
    QMenu* menu = w.MSChart1->contextMenu();
    const QString png = f.file(QStringLiteral("chart.png"));
    const QString pdf = f.file(QStringLiteral("chart.pdf"));

    f.services.saveAnswers = {png, pdf, std::nullopt};
    menu->actions().at(1)->trigger();
    QCOMPARE(f.services.saveDialogs.size(), std::size_t(1));
    QCOMPARE(f.services.saveDialogs[0].caption, QStringLiteral("Save chart as PNG"));
    QCOMPARE(f.services.saveDialogs[0].start, f.file(QStringLiteral("passes Solar 0 Volt.png")));
    QCOMPARE(f.services.saveDialogs[0].filter, QStringLiteral("PNG image (*.png)"));
    QCOMPARE(w.Text4->text(), png + QStringLiteral(" saved"));
    const QImage image(png, "PNG");
    QCOMPARE(image.size(), w.MSChart1->plot()->size());
    QCOMPARE(image, w.MSChart1->plot()->toPixmap().toImage().convertToFormat(image.format()));

    menu->actions().at(2)->trigger();
    QCOMPARE(f.services.saveDialogs[1].caption, QStringLiteral("Save chart as PDF"));
    QCOMPARE(f.services.saveDialogs[1].start, f.file(QStringLiteral("passes Solar 0 Volt.pdf")));
    QCOMPARE(f.services.saveDialogs[1].filter, QStringLiteral("PDF document (*.pdf)"));
    QCOMPARE(w.Text4->text(), pdf + QStringLiteral(" saved"));
    const QByteArray document = fileContents(pdf);
    QVERIFY(document.startsWith("%PDF-"));
    QVERIFY(document.trimmed().endsWith("%%EOF"));
    // 681 x 289 pixels at 96 dpi, in whole points.
    QVERIFY(document.contains("/MediaBox [0 0 511.000000 217.000000]"));

    // Cancelled: nothing written, nothing said.
    menu->actions().at(1)->trigger();
    QCOMPARE(f.services.saveDialogs.size(), std::size_t(3));
    QCOMPARE(w.Text4->text(), pdf + QStringLiteral(" saved"));
}

void Form1ChartTest::aFailedSaveIsReported() {
    WindowFixture f;
    f.open({twoPassLog(f)});
    Form1& w = f.window();
    const QString png = f.file(QStringLiteral("missing/chart.png"));
    f.services.saveAnswers = {png};
    w.MSChart1->contextMenu()->actions().at(1)->trigger();
    QCOMPARE(w.Text4->text(),
             png + QStringLiteral(" could not be written: No such file or directory"));
    QVERIFY(!QFile::exists(png));
    // Never over a log of the set.
    const QString log = f.file(QStringLiteral("passes.kss"));
    const QByteArray before = fileContents(log);
    f.services.saveAnswers = {log};
    w.MSChart1->contextMenu()->actions().at(2)->trigger();
    QCOMPARE(w.Text4->text(),
             log + QStringLiteral(" was not written: it is one of the opened logs"));
    QCOMPARE(fileContents(log), before);
}

QTEST_MAIN(Form1ChartTest)
#include "form1_chart_test.moc"
