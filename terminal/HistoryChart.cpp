/*
 * Draws measured series over a time range, with one value axis at the left and one at the right.
 * setSeries() stores the data and fold() reduces each series to columns of minimum, maximum and
 * mean, which paintEvent() draws one pixel apart. The columns therefore depend on the plot's width
 * and are folded again on a resize. m_columns runs parallel to m_series, and painting relies on
 * the same index in both.
 */
#include "terminal/HistoryChart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLeftMargin = 52;
constexpr int kRightMargin = 52;
constexpr int kTopMargin = 24;
constexpr int kBottomMargin = 22;
constexpr int kBandAlpha = 70;
const QColor kGridLine(0xDD, 0xDD, 0xDD);
const QColor kAxisText(0x33, 0x33, 0x33);

QString axisLabel(double value, double step)
{
    // The decimals follow the step: 5 gives none, 0.5 gives one and 0.05 gives two.
    return QString::number(value, 'f', step < 1 ? (step < 0.1 ? 2 : 1) : 0);
}

} // namespace

HistoryChart::HistoryChart(QWidget *parent)
    : QWidget(parent)
{
    // Promises Qt that every pixel gets painted, which the white fill at the start of paintEvent()
    // does even when the plot is too small to draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistoryChart::setSeries(
    qint64 fromMs, qint64 toMs, QList<Series> series, const QString &emptyText)
{
    m_fromMs = fromMs;
    // Keeps the range at least 1 ms long, since paintEvent() divides by its length.
    m_toMs = std::max(toMs, fromMs + 1);
    m_series = std::move(series);
    m_emptyText = emptyText;
    fold();
    update();
}

QRect HistoryChart::plotRect() const
{
    return rect().adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

void HistoryChart::resizeEvent(QResizeEvent *)
{
    // No update() is needed here, as Qt repaints the widget after a resize.
    fold();
}

void HistoryChart::fold()
{
    m_columns.clear();
    m_empty = true;
    // In a widget narrower than its margins the plot's width is zero or negative; the folding
    // still gets one column.
    const int width = std::max(plotRect().width(), 1);
    for (const Series &s : m_series) {
        m_columns.append(foldColumns(s.points, m_fromMs, m_toMs, width));
        // Stays true only while no series has a valid column; paintEvent() then shows the empty
        // text.
        m_empty = m_empty
            && std::none_of(m_columns.last().cbegin(), m_columns.last().cend(),
                [](const ChartColumn &c) { return c.valid; });
    }
}

void HistoryChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect plot = plotRect();
    if (plot.width() < 10 || plot.height() < 10)
        return;
    const QFontMetrics fm(font());

    // Each axis over the values of its own series.
    ValueAxis axes[2];
    for (int side = 0; side < 2; ++side) {
        double low = INFINITY;
        double high = -INFINITY;
        for (qsizetype i = 0; i < m_series.size(); ++i) {
            if (m_series[i].rightAxis != (side == 1))
                continue;
            for (const ChartColumn &c : m_columns[i]) {
                if (c.valid) {
                    low = std::min(low, c.min);
                    high = std::max(high, c.max);
                }
            }
        }
        // With no valid column on this side, low is still above high; a fixed range then keeps the
        // axis drawable.
        if (!(low <= high)) {
            low = side == 0 ? 15 : 30;
            high = side == 0 ? 30 : 60;
        }
        // The count passed grows with the height, one for every 40 pixels: a plot 300 pixels high
        // passes 7.
        axes[side] = niceAxis(low, high, std::max(2, plot.height() / 40));
    }
    // Pixel rows grow downwards, so values are subtracted from the bottom: on an axis from 15 to
    // 30 over 300 pixels, 22.5 lies 150 above it. The axis must have high above low.
    const auto yOf = [&](const ValueAxis &a, double v) {
        return plot.bottom() - (v - a.low) / (a.high - a.low) * plot.height();
    };

    // Grid: the left axis's steps across, the time ticks down.
    p.setFont(font());
    // The half step of slack keeps the top line despite rounding: adding 0.1 three times gives
    // slightly more than 0.3.
    for (double v = axes[0].low; v <= axes[0].high + axes[0].step / 2; v += axes[0].step) {
        const int y = qRound(yOf(axes[0], v));
        p.setPen(kGridLine);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kAxisText);
        p.drawText(QRect(0, y - fm.height() / 2, kLeftMargin - 6, fm.height()),
            Qt::AlignRight | Qt::AlignVCenter, axisLabel(v, axes[0].step));
    }
    for (double v = axes[1].low; v <= axes[1].high + axes[1].step / 2; v += axes[1].step) {
        const int y = qRound(yOf(axes[1], v));
        p.setPen(kAxisText);
        p.drawLine(plot.right(), y, plot.right() + 3, y);
        p.drawText(QRect(plot.right() + 6, y - fm.height() / 2, kRightMargin - 6, fm.height()),
            Qt::AlignLeft | Qt::AlignVCenter, axisLabel(v, axes[1].step));
    }
    // Pixels per millisecond: a day across 864 pixels gives 0.00001, so a tick six hours in lies
    // 216 pixels from the left.
    const double perMs = double(plot.width()) / double(m_toMs - m_fromMs);
    // The 16 pixels are the gap between labels, and the tick count below is limited to the labels
    // that fit side by side.
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + 16;
    for (const TimeTick &tick :
        timeTicks(m_fromMs, m_toMs, std::max(2, plot.width() / labelWidth))) {
        const int x = plot.left() + qRound((tick.ms - m_fromMs) * perMs);
        p.setPen(kGridLine);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(kAxisText);
        p.drawLine(x, plot.bottom(), x, plot.bottom() + 3);
        p.drawText(QRect(x - labelWidth / 2, plot.bottom() + 4, labelWidth, fm.height()),
            Qt::AlignHCenter | Qt::AlignTop, tick.label);
    }
    p.setPen(kAxisText);
    p.drawText(QRect(0, 2, kLeftMargin + 40, fm.height()), Qt::AlignLeft, QStringLiteral("°C"));
    p.drawText(QRect(width() - kRightMargin - 40, 2, kRightMargin + 38, fm.height()),
        Qt::AlignRight, QStringLiteral("%RH"));

    // The series: a band for each run of columns with values, the mean over it.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < m_series.size(); ++i) {
        const Series &s = m_series[i];
        const QVector<ChartColumn> &cols = m_columns[i];
        const ValueAxis &axis = axes[s.rightAxis ? 1 : 0];
        QColor band = s.colour;
        band.setAlpha(kBandAlpha);
        QPainterPath bands;
        QPainterPath means;
        for (int x = 0; x < cols.size();) {
            // A column without values ends the run, so neither band nor mean line bridges a gap in
            // the data.
            if (!cols[x].valid) {
                ++x;
                continue;
            }
            int end = x;
            while (end < cols.size() && cols[end].valid)
                ++end;
            QPolygonF outline;
            QPolygonF mean;
            for (int c = x; c < end; ++c) {
                // The half pixel puts each point in the middle of its column. The outline runs
                // forward along the maxima here and back along the minima below, enclosing the
                // band.
                outline << QPointF(plot.left() + c + 0.5, yOf(axis, cols[c].max));
                mean << QPointF(plot.left() + c + 0.5, yOf(axis, cols[c].mean));
            }
            for (int c = end - 1; c >= x; --c)
                outline << QPointF(plot.left() + c + 0.5, yOf(axis, cols[c].min));
            // A single column would give an outline without width and a line of one point. It
            // becomes a rectangle one pixel wide and at least one high, and its mean a half-pixel
            // stroke.
            if (end - x == 1) { // a lone column still shows
                outline = QPolygonF(QRectF(plot.left() + x, yOf(axis, cols[x].max), 1,
                    std::max(1.0, yOf(axis, cols[x].min) - yOf(axis, cols[x].max))));
                mean << mean.first() + QPointF(0.5, 0);
            }
            bands.addPolygon(outline);
            bands.closeSubpath();
            // Left open, unlike the bands: closing it would draw a line from the last mean back to
            // the first.
            means.addPolygon(mean);
            x = end;
        }
        p.fillPath(bands, band);
        p.strokePath(means, QPen(s.colour, 1.0));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // The legend lies above the plot and would be cut away by the clip.
    p.setClipping(false);
    p.setPen(QColor(0x99, 0x99, 0x99));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so this keeps
    // the frame on the plot's own edge.
    p.drawRect(plot.adjusted(0, 0, -1, -1));

    // Legend along the top, between the two units.
    int x = kLeftMargin + 30;
    for (const Series &s : m_series) {
        p.fillRect(QRect(x, 2 + fm.height() / 2 - 2, 18, 4), s.colour);
        // The swatch's 18 pixels and a gap of 6.
        x += 24;
        p.setPen(kAxisText);
        p.drawText(QPoint(x, 2 + fm.ascent()), s.name);
        x += fm.horizontalAdvance(s.name) + 20;
    }

    if (m_empty) {
        QFont big = font();
        // A font sized in points reports a pixel size of -1, in which case 24 is used.
        big.setPixelSize(font().pixelSize() > 0 ? font().pixelSize() * 2 : 24);
        p.setFont(big);
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
    }
}
