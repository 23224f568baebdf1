/*
 * Draws one channel over a run of records with QCustomPlot, as bars or a line, with record numbers
 * 1 to n as x keys. The user can zoom, pan, hover and click records. fill replaces the rows and
 * append adds to them. Both go through addRows, which keeps the values, times, labels and pass
 * ends, and then through setXRange, whose xRangeChanged clamps every range and picks bars or
 * impulses. SlotTicker asks ticksFor for labels at each replot. SlotMarks draws pass separators
 * and the shown record. Both hold references to this chart.
 */
#include "shell/channel_chart.h"

#include <qcustomplot.h>
#include <QDate>
#include <QMenu>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orvel2 {

namespace {

constexpr int kLabelSpacing = 48;  // pixels a time label needs to stay readable
constexpr int kLabelGap = 6;       // pixels at least between two tick labels
constexpr int kAxisMargins = 60;   // pixels beside the plotting area, for the value axis
constexpr int kLeastMargin = 15;   // pixels around the plotting area, as the plot has them
// Fewer records than this are never shown, unless the whole chart has fewer.
constexpr double kFewestSlots = 5;  // the narrowest zoom, in records
constexpr int kClickSlop = 3;       // pixels a click may move and still be a click
constexpr int kBarPixels = 2;       // the least room for a bar per record
constexpr qint64 kDayMilliseconds = 24 * 60 * 60 * 1000;
const QColor kSeriesColour(40, 90, 170);
const QColor kPassColour(110, 110, 110);
const QColor kCursorColour(170, 30, 30);

struct DayAndMinute {
    qint64 day;  // since 1970-01-01
    int minute;  // of the day
};

// Floor division, so times before 1970 still fall on their own day: -1 ms gives day -1 and minute
// 1439 (23:59).
DayAndMinute dayAndMinute(double milliseconds) {
    const auto ms = static_cast<qint64>(std::floor(milliseconds));
    qint64 day = ms / kDayMilliseconds;
    if (ms % kDayMilliseconds < 0) --day;
    return {day, static_cast<int>((ms - day * kDayMilliseconds) / 60000)};
}

}  // namespace

// Draws the labels the chart chooses for the range being drawn.
class SlotTicker : public QCPAxisTicker {
  public:
    explicit SlotTicker(const ChannelChart& chart) : chart_(chart) {}

    // Ignores the locale and tick count QCustomPlot offers: the chart chooses keys and labels.
    // Keeping them in drawnTicks_ lets shownLabels and shownTicks report what was last drawn.
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override {
        chart_.drawnTicks_ = chart_.ticksFor(range);
        ticks.clear();
        if (subTicks) subTicks->clear();
        if (tickLabels) tickLabels->clear();
        for (const auto& tick : chart_.drawnTicks_) {
            ticks.append(tick.key);
            if (tickLabels) tickLabels->append(tick.label);
        }
    }

  private:
    const ChannelChart& chart_;
};

// The pass separators and the shown record's line, from the top to the bottom of the plot.
class SlotMarks : public QCPLayerable {
  public:
    SlotMarks(QCustomPlot* plot, const ChannelChart& chart) : QCPLayerable(plot), chart_(chart) {}

  protected:
    // Clipped to the plotting area, so the marks never cross the axes.
    QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        painter->setAntialiasing(false);
    }
    void draw(QCPPainter* painter) override {
        const QCPAxis* x = mParentPlot->xAxis;
        const QRect area = mParentPlot->axisRect()->rect();
        const QCPRange range = x->range();
        auto vertical = [&](double key) {
            const double pixel = std::round(x->coordToPixel(key));
            painter->drawLine(QLineF(pixel, area.top(), pixel, area.bottom()));
        };
        painter->setPen(QPen(kPassColour, 1));
        // passEnds_ grows in ascending order and holds the number of the last record before each
        // break, so each separator sits half a slot after it. lower_bound skips those left of the
        // range: for ends {10, 25} and range 12 to 30, only 25.5 is drawn.
        const QVector<int>& ends = chart_.passEnds_;
        for (auto it = std::lower_bound(ends.begin(), ends.end(), range.lower - 0.5);
             it != ends.end() && *it + 0.5 <= range.upper; ++it)
            vertical(*it + 0.5);
        // A shownRow_ of 0, or one past the rows, draws no cursor.
        const int shown = chart_.shownRow_;
        if (shown >= 1 && shown <= chart_.values_.size() && range.contains(shown)) {
            painter->setPen(QPen(kCursorColour, 1, Qt::DashLine));
            vertical(shown);
        }
    }

  private:
    const ChannelChart& chart_;
};

ChannelChart::ChannelChart(QWidget* parent)
    : QWidget(parent), plot_(new QCustomPlot(this)), menu_(new QMenu(this)) {
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setNoAntialiasingOnDrag(true);
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->xAxis->setTicker(QSharedPointer<SlotTicker>::create(*this));
    plot_->xAxis->setTickLabelRotation(0);
    plot_->xAxis->setSubTicks(false);
    plot_->xAxis->grid()->setVisible(false);

    bars_ = new QCPBars(plot_->xAxis, plot_->yAxis);
    bars_->setPen(Qt::NoPen);
    bars_->setBrush(kSeriesColour);
    bars_->setWidth(0.8);
    bars_->setAntialiased(false);

    line_ = plot_->addGraph();
    line_->setPen(QPen(kSeriesColour, 1));
    // Sampling would drop the gaps between passes.
    line_->setAdaptiveSampling(false);
    line_->setVisible(false);

    impulse_ = plot_->addGraph();
    impulse_->setPen(QPen(kSeriesColour, 1));
    impulse_->setLineStyle(QCPGraph::lsImpulse);
    impulse_->setAdaptiveSampling(true);
    impulse_->setVisible(false);

    new SlotMarks(plot_, *this);  // the plot owns and draws it
    keepRoomForTheFirstDate();

    plot_->xAxis->setRange(0.5, 1.5);  // empty until the first fill
    plot_->yAxis->setRange(0, 1);
    // Each range change, whether from a drag, a zoom or setRange, reaches xRangeChanged with the
    // new and the old range.
    connect(plot_->xAxis, qOverload<const QCPRange&, const QCPRange&>(&QCPAxis::rangeChanged), this,
            &ChannelChart::xRangeChanged);

    // Drag and zoom move only the record axis; setValueRange sets the value axis.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* event) {
        if (event->button() != Qt::LeftButton) return;
        resetZoom();
        releaseEndsDoubleClick_ = true;  // the release that follows picks no record
    });
    // held_ marks a left-button press in progress; append reads it so that it does not move the
    // range under a drag.
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        pressedAt_ = event->position().toPoint();
        held_ = event->button() == Qt::LeftButton;
    });
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        const QPoint at = event->position().toPoint();
        if (event->button() != Qt::LeftButton) return;
        held_ = false;
        if (std::exchange(releaseEndsDoubleClick_, false)) return;
        // A release more than kClickSlop pixels (Manhattan) from the press ends a drag, not a
        // click, and picks nothing.
        if ((at - pressedAt_).manhattanLength() > kClickSlop) return;
        if (const int row = rowAt(at); row > 0) emit rowClicked(row);
    });
    connect(plot_, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { hover(event->position().toPoint()); });
    plot_->installEventFilter(this);
    // Labels are chosen for the plotting area of the last layout: one before each replot
    // places the area where the replot's own will, whatever changed since.
    connect(plot_, &QCustomPlot::beforeReplot, this, [this] {
        for (const auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins,
                                 QCPLayoutElement::upLayout})
            plot_->plotLayout()->update(phase);
    });

    connect(menu_->addAction(QStringLiteral("Reset zoom")), &QAction::triggered, this,
            &ChannelChart::resetZoom);
    connect(menu_->addAction(QStringLiteral("Save chart as PNG\u2026")), &QAction::triggered, this,
            &ChannelChart::savePngRequested);
    connect(menu_->addAction(QStringLiteral("Save chart as PDF\u2026")), &QAction::triggered, this,
            &ChannelChart::savePdfRequested);
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(plot_->mapToGlobal(at)); });
}

ChannelChart::~ChannelChart() {
    // Deleted in the body, because as a child QWidget's destructor would delete it only after this
    // chart's members are destroyed, while its ticker and marks read them.
    delete plot_;  // its ticker and marks refer to this chart
}

void ChannelChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Bars or impulses for the new width, before the plot draws itself at that width.
    xRangeChanged(plot_->xAxis->range(), plot_->xAxis->range());
    placePlot();
}

void ChannelChart::placePlot() {
    // A hidden widget gets its resize event only when shown; the plot needs its size before.
    if (plot_->geometry() != rect()) plot_->setGeometry(rect());
    if (plot_->viewport() != rect()) plot_->setViewport(rect());
}

void ChannelChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    // The axes took their fonts when they were made; they follow the chart's.
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->setTickLabelFont(font());
        axis->setLabelFont(font());
    }
    keepRoomForTheFirstDate();
}

void ChannelChart::keepRoomForTheFirstDate() {
    // A date under the first record would otherwise reach past the chart's left edge.
    const QFontMetrics metrics(plot_->xAxis->tickLabelFont());
    // Half a date's width plus one pixel, because a label on record 1 is centred there and half of
    // it lies left of the plotting area.
    const int half = metrics.horizontalAdvance(QStringLiteral("0000-00-00")) / 2 + 1;
    plot_->axisRect()->setMinimumMargins(
        QMargins(std::max(kLeastMargin, half), kLeastMargin, kLeastMargin, kLeastMargin));
}

bool ChannelChart::eventFilter(QObject* watched, QEvent* event) {
    // Forgetting the text makes the next hover show the readout again, even over the same record.
    if (watched == plot_ && event->type() == QEvent::Leave) {
        readoutText_.clear();
        QToolTip::hideText();
    }
    // The event is passed on, so the plot still gets its Leave.
    return QWidget::eventFilter(watched, event);
}

void ChannelChart::fill(Mode mode, const ChartRows& rows, View view) {
    // A kept range only means the same records when the count is unchanged; any other count goes
    // back to the whole range.
    const bool keep = view == View::Kept && rows.values.size() == values_.size();
    mode_ = mode;
    if (!readoutText_.isEmpty()) {  // it told of other values
        readoutText_.clear();
        QToolTip::hideText();
    }
    values_.clear();
    labels_.clear();
    times_.clear();
    passEnds_.clear();
    // low_ and high_ are not reset, but with anyFinite_ false the first finite value replaces
    // them.
    anyFinite_ = anyNonFinite_ = false;
    bars_->data()->clear();
    line_->data()->clear();
    impulse_->data()->clear();
    // Bars and impulses are left to xRangeChanged, which setXRange reaches even when the range
    // stays the same.
    line_->setVisible(mode == Mode::Line);
    addRows(rows);
    placePlot();
    setXRange(keep ? plot_->xAxis->range() : wholeRange());
    plot_->replot();
}

void ChannelChart::append(const ChartRows& rows) {
    if (rows.values.isEmpty()) return;
    const int before = static_cast<int>(values_.size());
    const QCPRange was = plot_->xAxis->range();
    // A range covering every earlier record counts as whole and grows with the new ones.
    const bool whole = before == 0 || (was.lower <= 0.5 && was.upper >= before + 0.5);
    // A drag moves the range from where it began: moved under it, the range would jump back.
    const bool showsLast = was.upper >= before && !held_;
    addRows(rows);
    const int added = static_cast<int>(values_.size()) - before;
    placePlot();
    // A view reaching the last record follows the new ones: with 100 before, a range of 80.5 to
    // 100.5 and 5 added, it becomes 85.5 to 105.5. Otherwise the range stays.
    setXRange(whole       ? wholeRange()
              : showsLast ? QCPRange(was.lower + added, was.upper + added)
                          : was);
    // Queued, so appends that come in a row share one replot.
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void ChannelChart::addRows(const ChartRows& rows) {
    const int first = static_cast<int>(values_.size());
    const int added = static_cast<int>(rows.values.size());
    QVector<double> keys(added);
    QVector<double> lineKeys;
    QVector<double> lineValues;
    for (int j = 0; j < added; ++j) {
        const int index = first + j;
        const double value = rows.values[j];
        // Times past the year 30000 are no record's.
        const double time = j < rows.times.size() && std::fabs(rows.times[j]) < 1e15
                                ? rows.times[j]
                                : std::numeric_limits<double>::quiet_NaN();
        keys[j] = index + 1;
        if (index > 0) {
            // times_ ends with the previous record's time, including one appended earlier in this
            // same loop.
            const double previous = times_.back();
            const bool newLog = j < rows.logStart.size() && rows.logStart[j];
            // A gap needs both times finite, so a missing time never splits a pass by itself.
            const bool gap = std::isfinite(time) && std::isfinite(previous) &&
                             std::fabs(time - previous) >= kPassGapMilliseconds;
            if (newLog || gap) {
                // The separator goes after record `index`, the last of the old pass. The NaN point
                // at index + 0.5 breaks the line, so the line data holds one extra point per pass
                // end.
                passEnds_.append(index);
                lineKeys.append(index + 0.5);  // a line is not drawn across
                lineValues.append(std::numeric_limits<double>::quiet_NaN());
            }
        }
        lineKeys.append(index + 1);
        lineValues.append(value);
        times_.append(time);
        labels_.append(rows.labels.value(j));
        if (!std::isfinite(value)) {
            anyNonFinite_ = true;
        } else {
            // low_ and high_ cover every finite value added since the last fill, for the bar
            // scale.
            if (!anyFinite_ || value < low_) low_ = value;
            if (!anyFinite_ || value > high_) high_ = value;
            anyFinite_ = true;
        }
    }
    values_ += rows.values;
    // Only the current mode's graphs are filled, so a change of mode needs fill, which clears and
    // rebuilds them all. Keys rise, so the data is added as already sorted.
    if (mode_ == Mode::Line) {
        line_->addData(lineKeys, lineValues, true);
    } else {
        // Both kept filled: zooming switches which one shows.
        bars_->addData(keys, rows.values, true);
        impulse_->addData(keys, rows.values, true);
    }
}

int ChannelChart::plotWidth() const {
    // At least 1, so slot widths derived from it never divide by zero; it estimates the plotting
    // area from the widget width.
    return std::max(1, width() - kAxisMargins);
}

QCPRange ChannelChart::wholeRange() const {
    // Half a slot beyond the first and the last record, so their bars fit; an empty chart gets one
    // slot.
    return QCPRange(0.5, std::max<qsizetype>(1, values_.size()) + 0.5);
}

void ChannelChart::resetZoom() {
    setXRange(wholeRange());
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void ChannelChart::setXRange(const QCPRange& range) {
    if (plot_->xAxis->range() == range) {
        xRangeChanged(range, range);  // the rows may have changed under the same range
    } else {
        plot_->xAxis->setRange(range);
    }
}

void ChannelChart::xRangeChanged(const QCPRange& asked, const QCPRange& previous) {
    // Set while this method moves the range itself, so the rangeChanged that move causes does
    // nothing.
    if (clamping_) return;
    const QCPRange whole = wholeRange();
    // Five records, or all of them when there are fewer.
    const double fewest = std::min(kFewestSlots, whole.size());
    QCPRange range = asked;
    if (range.size() >= whole.size()) {
        range = whole;
    } else {
        if (range.size() < fewest) {
            // Widened again around the point that a zoom keeps in place.
            double fixed = range.center();
            // A zoom keeps one point at the same relative place in both ranges. For example, 0.5
            // to 20.5 zoomed to 8.5 to 10.5 keeps 169/18 = 9.39, and widening by 5/2 gives about
            // 7.17 to 12.17. A drag keeps the size, so the centre is used.
            if (previous.size() > range.size()) {
                fixed = (range.lower * previous.size() - previous.lower * range.size()) /
                        (previous.size() - range.size());
            }
            const double scale = fewest / std::max(range.size(), 1e-12);
            range = QCPRange(fixed - (fixed - range.lower) * scale,
                             fixed + (range.upper - fixed) * scale);
        }
        // Shifted back inside the whole range; the size is below the whole's, so one shift is
        // enough.
        if (range.lower < whole.lower) range += whole.lower - range.lower;
        if (range.upper > whole.upper) range -= range.upper - whole.upper;
    }
    if (range != asked) {
        clamping_ = true;
        plot_->xAxis->setRange(range);
        clamping_ = false;
    }
    // Bars narrower than this break up into stripes or vanish; impulses with adaptive sampling
    // keep each pixel column's extremes.
    const bool dense = mode_ == Mode::Bars && range.size() * kBarPixels > plotWidth();
    // With a plot width of 600, more than 300 records in view switch bars to impulses.
    bars_->setVisible(mode_ == Mode::Bars && !dense);
    impulse_->setVisible(dense);
    setValueRange();
}

void ChannelChart::setValueRange() {
    const int count = static_cast<int>(values_.size());
    bool finite = anyFinite_;
    bool nonFinite = anyNonFinite_;
    double low = low_;
    double high = high_;
    // Bars keep the all-row extremes that addRows tracks; the line's extremes are found again at
    // each range change.
    if (mode_ == Mode::Line && count > 0) {
        // The line's scale follows the rows in view.
        const QCPRange range = plot_->xAxis->range();
        const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
        const int last = std::min(count, static_cast<int>(std::floor(range.upper)));
        finite = nonFinite = false;
        for (int row = first; row <= last; ++row) {
            const double value = values_[row - 1];
            if (!std::isfinite(value)) {
                nonFinite = true;
                continue;
            }
            if (!finite || value < low) low = value;
            if (!finite || value > high) high = value;
            finite = true;
        }
    }
    // A value that is no number, or an infinite one, leaves no scale to show.
    if (count == 0 || nonFinite || !finite) {
        plot_->yAxis->setRange(0, 1);
        return;
    }
    const double bottom = mode_ == Mode::Line ? low : std::min(low, 0.0);
    const double top = mode_ == Mode::Line ? high : std::max(high, 0.0);
    const double margin = top > bottom ? (top - bottom) * 0.05 : 1.0;
    plot_->yAxis->setRange(bottom - margin, top + margin);
}

QVector<ChannelChart::Tick> ChannelChart::ticksFor(const QCPRange& range) const {
    QVector<Tick> ticks;
    const int count = static_cast<int>(values_.size());
    const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
    const int last = std::min(count, static_cast<int>(std::floor(range.upper)));
    if (first > last) return ticks;
    // Pixels per record: a width of 600 with 100 records in view gives 6, so step is 8 and labels
    // stand at least 48 pixels apart.
    const double slotPixels = plotWidth() / std::max(range.size(), 1e-9);
    const int step = std::max(1, static_cast<int>(std::ceil(kLabelSpacing / slotPixels)));
    const QFontMetrics metrics(plot_->xAxis->tickLabelFont());
    const QCPAxis* axis = plot_->xAxis;
    const int labelsTop = plot_->axisRect()->rect().bottom();
    // covered_ is a region of the widget; where it reaches below the plotting area, labels under
    // it are dropped.
    const bool coveredBelow = covered_.isValid() && covered_.bottom() > labelsTop;

    double lastRight = -std::numeric_limits<double>::infinity();
    QString lastText;
    qint64 lastDay = std::numeric_limits<qint64>::min();
    // Rows on a grid of `step` from row 1, so that labels stay put while the range pans.
    for (int row = 1 + (first - 1 + step - 1) / step * step; row <= last; row += step) {
        const double time = times_[row - 1];
        QString text;
        QString compared;  // what a reader sees repeat
        double width = 0;
        qint64 day = lastDay;
        if (std::isfinite(time)) {
            const DayAndMinute when = dayAndMinute(time);
            day = when.day;
            text = QString::asprintf("%02d:%02d", when.minute / 60, when.minute % 60);
            width = metrics.horizontalAdvance(text);
            // The day takes part in the comparison, so the same minute on another day is not
            // dropped as a repeat.
            compared = QString::number(day) + text;
            if (day != lastDay) {  // the first label of a day carries the date
                const QString date = QDate(1970, 1, 1).addDays(day).toString(Qt::ISODate);
                width = std::max(width, double(metrics.horizontalAdvance(date)));
                text += QLatin1Char('\n') + date;
            }
        } else {
            // Records without a usable time show the label they came with.
            text = labels_[row - 1];
            compared = text;
            width = metrics.horizontalAdvance(text);
        }
        // Only a repeat of the last placed label is dropped.
        if (!ticks.isEmpty() && compared == lastText) continue;
        const double centre = axis->coordToPixel(row);
        const double left = centre - width / 2;
        const double right = centre + width / 2;
        // Labels that would stick out of the widget are left out rather than cut.
        if (left < 0 || right > this->width()) continue;
        if (coveredBelow && left <= covered_.right() && right >= covered_.left()) continue;
        // lastRight, lastText and lastDay move only when a label is placed, so the date goes on
        // the first drawn label of each day.
        if (left < lastRight + kLabelGap) continue;
        ticks.append({double(row), text});
        lastRight = right;
        lastText = compared;
        lastDay = day;
    }
    return ticks;
}

int ChannelChart::rowAt(const QPoint& at) const {
    // Only points inside the plotting area pick a record. The nearest whole key is taken, and 0 is
    // returned outside 1 to n.
    if (!plot_->axisRect()->rect().contains(at)) return 0;
    const double key = plot_->xAxis->pixelToCoord(at.x());
    const auto row = static_cast<int>(std::lround(key));
    return row >= 1 && row <= values_.size() ? row : 0;
}

void ChannelChart::hover(const QPoint& at) {
    const int row = rowAt(at);
    // readout_ supplies the text for a record. No callback or no record gives an empty text, which
    // hides the tooltip.
    const QString text = row > 0 && readout_ ? readout_(row) : QString();
    // Moving within one record, with the tooltip already in the matching state, changes nothing.
    if (text == readoutText_ && QToolTip::isVisible() == !text.isEmpty()) return;
    readoutText_ = text;
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(plot_->mapToGlobal(at), text, plot_);
    }
}

void ChannelChart::setShownRow(int row) {
    if (row == shownRow_) return;
    shownRow_ = row;
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

int ChannelChart::rowCount() const {
    // Besides the records, the line holds one NaN point per pass end.
    if (mode_ == Mode::Line) return line_->data()->size() - static_cast<int>(passEnds_.size());
    return barsDrawnAsImpulses() ? impulse_->data()->size() : bars_->data()->size();
}

double ChannelChart::rowValue(int row) const {
    if (row < 1 || row > rowCount()) return std::numeric_limits<double>::quiet_NaN();
    // findBegin with false returns the first point whose key is not below row. Records sit on
    // whole keys and gap points on halves, so this is the record's own point.
    if (mode_ == Mode::Line) return line_->data()->findBegin(row, false)->value;
    // The visible graph is read; both graphs hold the same values.
    return barsDrawnAsImpulses() ? impulse_->data()->at(row - 1)->value
                                 : bars_->data()->at(row - 1)->value;
}

QString ChannelChart::rowLabel(int row) const {
    // Empty text outside 1 to n.
    return labels_.value(row - 1);
}

QStringList ChannelChart::shownLabels() const {
    QStringList labels;
    // Taken from the last generate call, so it matches the last drawn axis even if the range
    // changed without a replot since.
    for (const Tick& tick : drawnTicks_)
        labels.append(tick.label);
    return labels;
}

QVector<double> ChannelChart::shownTicks() const {
    QVector<double> keys;
    for (const Tick& tick : drawnTicks_)
        keys.append(tick.key);
    return keys;
}

bool ChannelChart::barsDrawnAsImpulses() const {
    // impulse_ is visible only when xRangeChanged found the records in view too dense for bars.
    return mode_ == Mode::Bars && impulse_->visible();
}

}  // namespace orvel2
