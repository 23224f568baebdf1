#pragma once

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPRange;
class QMenu;

namespace orvel2 {

class SlotMarks;
class SlotTicker;

// The rows given to the chart, one per record.
struct ChartRows {
    QVector<double> values;
    QStringList labels;      // shown where a record has no time
    QVector<double> times;   // milliseconds since 1970 UTC; NaN: no time
    QVector<bool> logStart;  // the record is the first of a log after another log
};

// One channel over all records, as bars or as a line, one slot per record. The x range zooms
// and pans; a thin line separates passes; a dashed line marks the shown record.
class ChannelChart : public QWidget {
    Q_OBJECT

  public:
    enum class Mode { Bars, Line };

    // Records this far apart in time belong to different passes.
    static constexpr double kPassGapMilliseconds = 10 * 60 * 1000;

    explicit ChannelChart(QWidget* parent = nullptr);
    ~ChannelChart() override;

    enum class View { Kept, Whole };
    // Replaces everything with `rows` (row k at index k - 1); one replot. With View::Kept, as
    // many rows as before (another channel or mode of the same records) keep the range in
    // view; any other number, or View::Whole, shows them all.
    void fill(Mode mode, const ChartRows& rows, View view = View::Kept);
    // Adds rows after the existing ones; the data end up as one fill would have left them. A
    // range that shows every row keeps doing so, a zoomed range that shows the last row moves
    // on with it, any other stays. The replot is queued, so rows arriving in quick succession
    // are drawn once.
    void append(const ChartRows& rows);
    // Back to every row.
    void resetZoom();
    // The row the dashed line marks; 0: none.
    void setShownRow(int row);
    int shownRow() const { return shownRow_; }
    // The hover text of a row.
    void setReadout(std::function<QString(int row)> readout) { readout_ = std::move(readout); }
    // A part of this widget that another control covers: no tick label goes under it.
    void avoidLabelsUnder(const QRect& area) { covered_ = area; }

    Mode mode() const { return mode_; }
    int rowCount() const;
    double rowValue(int row) const;   // row from 1, read back from what is drawn; NaN: none
    QString rowLabel(int row) const;  // row from 1
    // The tick labels drawn by the last replot, in order; a date on a second line.
    QStringList shownLabels() const;
    QVector<double> shownTicks() const;
    // Rows after which a pass ends.
    const QVector<int>& passEnds() const { return passEnds_; }
    bool barsDrawnAsImpulses() const;  // too many rows in view for bars: lines of extremes
    // The readout of the row last hovered; empty when the mouse is over no row.
    const QString& readout() const { return readoutText_; }
    QMenu* contextMenu() const { return menu_; }
    QCustomPlot* plot() const { return plot_; }

  signals:
    void rowClicked(int row);
    void savePngRequested();
    void savePdfRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class SlotTicker;
    friend class SlotMarks;
    struct Tick {
        double key;
        QString label;
    };

    int plotWidth() const;
    void placePlot();
    void keepRoomForTheFirstDate();
    void addRows(const ChartRows& rows);
    QCPRange wholeRange() const;
    void setXRange(const QCPRange& range);
    void xRangeChanged(const QCPRange& asked, const QCPRange& previous);
    void setValueRange();
    QVector<Tick> ticksFor(const QCPRange& range) const;
    void hover(const QPoint& at);
    int rowAt(const QPoint& at) const;

    QCustomPlot* plot_;
    QCPBars* bars_;
    QCPGraph* line_;     // line mode
    QCPGraph* impulse_;  // bar mode with too little room for bars
    QMenu* menu_;
    Mode mode_ = Mode::Bars;
    QVector<double> values_;
    QStringList labels_;
    QVector<double> times_;
    QVector<int> passEnds_;  // ascending
    int shownRow_ = 0;
    std::function<QString(int)> readout_;
    QString readoutText_;
    QRect covered_;
    mutable QVector<Tick> drawnTicks_;  // by the last replot
    QPoint pressedAt_;
    bool releaseEndsDoubleClick_ = false;
    bool held_ = false;  // the left button is down on the plot
    bool clamping_ = false;
    // Of all rows' values, for the bars' value axis.
    double low_ = 0;
    double high_ = 0;
    bool anyFinite_ = false;
    bool anyNonFinite_ = false;
};

}  // namespace orvel2
