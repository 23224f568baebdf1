#pragma once

#include <QStringList>
#include <QVector>
#include <QWidget>

class QCustomPlot;
class QCPBars;
class QCPGraph;

namespace orvel2 {

// One channel over all records, as bars or as a line, one row per record.
class ChannelChart : public QWidget {
    Q_OBJECT

  public:
    enum class Mode { Bars, Line };

    explicit ChannelChart(QWidget* parent = nullptr);

    // Replaces everything with `values` (row k at index k - 1) labelled by `labels`; one replot.
    void fill(Mode mode, const QVector<double>& values, const QStringList& labels);
    // Adds rows after the existing ones in the current mode and leaves the chart as fill() would
    // have left it with all rows; the replot is queued, so that rows arriving in quick
    // succession are drawn once.
    void append(const QVector<double>& values, const QStringList& labels);

    Mode mode() const { return mode_; }
    int rowCount() const;
    double rowValue(int row) const;    // row from 1, read back from what is drawn
    QString rowLabel(int row) const;   // row from 1
    QStringList shownLabels() const;   // the labels on the axis, thinned to stay readable
    bool barsDrawnAsImpulses() const;  // more rows than pixels: each column shows extremes
    QCustomPlot* plot() const { return plot_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int plotWidth() const;
    void takeExtremes(const QVector<double>& values);
    void moveBarRows(bool toImpulses);
    void thinTicks();
    void setRanges();

    QCustomPlot* plot_;
    QCPBars* bars_;
    QCPGraph* line_;     // line mode
    QCPGraph* impulse_;  // bar mode with bars narrower than a pixel
    Mode mode_ = Mode::Bars;
    QStringList labels_;  // one per row
    // Of the rows' values, for the value axis.
    double low_ = 0;
    double high_ = 0;
    bool anyFinite_ = false;
    bool anyNonFinite_ = false;
};

}  // namespace orvel2
