#pragma once

#include "history/HistoryTypes.h"

#include <QList>
#include <QString>
#include <QVector>

// The arithmetic of the history chart, apart from its painting: value axes with round steps,
// time ticks at round local times, and a series folded into one column per pixel.

struct ValueAxis
{
    double low = 0;
    double high = 1;
    double step = 1;
};

// An axis from a round value at or below `min` to one at or above `max`, with at most
// `maxTicks` steps of 1, 2 or 5 times a power of ten. A flat or empty range is widened around it.
ValueAxis niceAxis(double min, double max, int maxTicks);

struct TimeTick
{
    qint64 ms = 0;
    QString label; // local time: "14:00", or the date where a day begins or the span is days
};

// Ticks at round local times within [fromMs, toMs]: about `maxTicks` of them, on whole minutes,
// hours or days as the span asks (days begin at local midnight, whatever the clock change).
QList<TimeTick> timeTicks(qint64 fromMs, qint64 toMs, int maxTicks);

// One pixel column of a series: the lowest minimum, the highest maximum and the mean of the
// means of the points that start within it (weighted by their spans).
struct ChartColumn
{
    double min = 0;
    double mean = 0;
    double max = 0;
    bool valid = false;
};

// `points` (oldest first) folded into `width` columns over [fromMs, toMs). A point that spans
// several columns fills each of them.
QVector<ChartColumn> foldColumns(
    const QList<TrendPoint> &points, qint64 fromMs, qint64 toMs, int width);

// `points` (oldest first) thinned for `width` columns over [fromMs, toMs): the points that lie
// within one column become one point there, with their lowest minimum, highest maximum, and
// mean and span such that foldColumns() draws the same columns from the few as from the many.
// 30 days of minute rows (43 200 a series) become at most a point or two per pixel.
QList<TrendPoint> thinForColumns(
    const QList<TrendPoint> &points, qint64 fromMs, qint64 toMs, int width);
