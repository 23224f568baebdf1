#include "shell/channel_chart.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace orvel2 {

namespace {

constexpr int kLabelSpacing = 48;  // pixels a time label needs to stay readable
constexpr int kAxisMargins = 60;   // pixels beside the plotting area, for the value axis
const QColor kSeriesColour(40, 90, 170);

}  // namespace

ChannelChart::ChannelChart(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setNoAntialiasingOnDrag(true);
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->xAxis->setTicker(QSharedPointer<QCPAxisTickerText>::create());
    plot_->xAxis->setTickLabelRotation(0);
    plot_->xAxis->grid()->setVisible(false);

    bars_ = new QCPBars(plot_->xAxis, plot_->yAxis);
    bars_->setPen(Qt::NoPen);
    bars_->setBrush(kSeriesColour);
    bars_->setWidth(0.8);
    bars_->setAntialiased(false);

    line_ = plot_->addGraph();
    line_->setPen(QPen(kSeriesColour, 1));
    line_->setAdaptiveSampling(true);

    impulse_ = plot_->addGraph();
    impulse_->setPen(QPen(kSeriesColour, 1));
    impulse_->setLineStyle(QCPGraph::lsImpulse);
    impulse_->setAdaptiveSampling(true);

    plot_->xAxis->setRange(0.5, 1.5);  // empty until the first fill
    plot_->yAxis->setRange(0, 1);
}

void ChannelChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    plot_->setGeometry(rect());
}

void ChannelChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    // The axes took their fonts when they were made; they follow the chart's.
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->setTickLabelFont(font());
        axis->setLabelFont(font());
    }
}

void ChannelChart::fill(Mode mode, const QVector<double>& values, const QStringList& labels) {
    mode_ = mode;
    const int count = static_cast<int>(values.size());
    labels_ = labels;
    labels_.resize(count);
    anyFinite_ = anyNonFinite_ = false;
    takeExtremes(values);
    QVector<double> keys(count);
    for (int i = 0; i < count; ++i)
        keys[i] = i + 1;

    // Bars narrower than a pixel would vanish; impulses with adaptive sampling keep each
    // pixel column's extremes.
    const bool dense = mode == Mode::Bars && count > plotWidth();
    bars_->data()->clear();
    line_->data()->clear();
    impulse_->data()->clear();
    if (mode == Mode::Line) {
        line_->setData(keys, values, true);
    } else if (dense) {
        impulse_->setData(keys, values, true);
    } else {
        bars_->setData(keys, values, true);
    }
    thinTicks();
    setRanges();
    plot_->replot();
}

void ChannelChart::append(const QVector<double>& values, const QStringList& labels) {
    if (values.isEmpty()) return;
    const int first = static_cast<int>(labels_.size());
    const int added = static_cast<int>(values.size());
    QStringList addedLabels = labels.mid(0, added);
    addedLabels.resize(added);
    labels_ += addedLabels;
    takeExtremes(values);
    QVector<double> keys(added);
    for (int i = 0; i < added; ++i)
        keys[i] = first + i + 1;

    if (mode_ == Mode::Line) {
        line_->addData(keys, values, true);
    } else {
        const bool dense = static_cast<int>(labels_.size()) > plotWidth();
        if (dense != barsDrawnAsImpulses()) moveBarRows(dense);
        if (dense) {
            impulse_->addData(keys, values, true);
        } else {
            bars_->addData(keys, values, true);
        }
    }
    thinTicks();
    setRanges();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

int ChannelChart::plotWidth() const {
    return std::max(1, width() - kAxisMargins);
}

void ChannelChart::takeExtremes(const QVector<double>& values) {
    for (const double value : values) {
        if (!std::isfinite(value)) {
            anyNonFinite_ = true;
            continue;
        }
        if (!anyFinite_ || value < low_) low_ = value;
        if (!anyFinite_ || value > high_) high_ = value;
        anyFinite_ = true;
    }
}

void ChannelChart::moveBarRows(bool toImpulses) {
    QVector<double> keys;
    QVector<double> values;
    auto take = [&](auto& data) {
        keys.reserve(data.size());
        values.reserve(data.size());
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            keys.append(it->key);
            values.append(it->value);
        }
        data.clear();
    };
    if (toImpulses) {
        take(*bars_->data());
        impulse_->setData(keys, values, true);
    } else {
        take(*impulse_->data());
        bars_->setData(keys, values, true);
    }
}

void ChannelChart::thinTicks() {
    const int count = static_cast<int>(labels_.size());
    auto ticker = qSharedPointerCast<QCPAxisTickerText>(plot_->xAxis->ticker());
    ticker->clear();
    const int step = std::max(
        1, static_cast<int>(std::ceil(count / std::max(1.0, plotWidth() / double(kLabelSpacing)))));
    for (int i = 0; i < count; i += step)
        ticker->addTick(i + 1, labels_[i]);
}

void ChannelChart::setRanges() {
    const int count = static_cast<int>(labels_.size());
    plot_->xAxis->setRange(0.5, std::max(1, count) + 0.5);
    // A value that is no number, or an infinite one, leaves no scale to show.
    if (count == 0 || anyNonFinite_) {
        plot_->yAxis->setRange(0, 1);
        return;
    }
    const double bottom = mode_ == Mode::Line ? low_ : std::min(low_, 0.0);
    const double top = mode_ == Mode::Line ? high_ : std::max(high_, 0.0);
    const double margin = top > bottom ? (top - bottom) * 0.05 : 1.0;
    plot_->yAxis->setRange(bottom - margin, top + margin);
}

int ChannelChart::rowCount() const {
    if (mode_ == Mode::Line) return line_->data()->size();
    return barsDrawnAsImpulses() ? impulse_->data()->size() : bars_->data()->size();
}

double ChannelChart::rowValue(int row) const {
    if (mode_ == Mode::Line) return line_->data()->at(row - 1)->value;
    return barsDrawnAsImpulses() ? impulse_->data()->at(row - 1)->value
                                 : bars_->data()->at(row - 1)->value;
}

QString ChannelChart::rowLabel(int row) const {
    return labels_.value(row - 1);
}

QStringList ChannelChart::shownLabels() const {
    const auto ticker = qSharedPointerCast<QCPAxisTickerText>(plot_->xAxis->ticker());
    return ticker->ticks().values();
}

bool ChannelChart::barsDrawnAsImpulses() const {
    return !impulse_->data()->isEmpty();
}

}  // namespace orvel2
