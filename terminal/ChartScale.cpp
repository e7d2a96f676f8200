#include "terminal/ChartScale.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

ValueAxis niceAxis(double min, double max, int maxTicks)
{
    if (!(min <= max) || !std::isfinite(min) || !std::isfinite(max)) {
        min = 0;
        max = 1;
    }
    if (max - min < 1e-9) {
        min -= 0.5;
        max += 0.5;
    }
    maxTicks = std::max(maxTicks, 1);
    const double rough = (max - min) / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (power * factor >= rough - 1e-12) {
            step = power * factor;
            break;
        }
    }
    return {std::floor(min / step + 1e-9) * step, std::ceil(max / step - 1e-9) * step, step};
}

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

} // namespace

QList<TimeTick> timeTicks(qint64 fromMs, qint64 toMs, int maxTicks)
{
    QList<TimeTick> ticks;
    if (toMs <= fromMs || maxTicks < 1)
        return ticks;
    const qint64 span = toMs - fromMs;
    static const qint64 steps[]
        = {kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour, 2 * kHour,
            3 * kHour, 6 * kHour, 12 * kHour, kDay, 2 * kDay, 5 * kDay, 7 * kDay, 14 * kDay};
    qint64 step = steps[std::size(steps) - 1];
    for (qint64 s : steps) {
        if (span / s <= maxTicks) {
            step = s;
            break;
        }
    }
    if (step < kDay) {
        // Whole minutes and hours of the local clock: the offset from UTC is a whole number of
        // quarter hours everywhere, so a step up to an hour falls on the local round time once
        // taken from a local whole hour.
        // Steps of hours go hour by hour and keep the local hours that divide by them, so that
        // they stay on 00:00, 03:00, ... across a clock change.
        QDateTime t = QDateTime::fromMSecsSinceEpoch(fromMs);
        t.setTime(QTime(t.time().hour(), 0));
        for (qint64 ms = t.toMSecsSinceEpoch(); ms <= toMs; ms += std::min(step, kHour)) {
            if (ms < fromMs)
                continue;
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
            if (step > kHour && local.time().hour() % (step / kHour) != 0)
                continue;
            const bool dayBegins = local.time() == QTime(0, 0);
            ticks.append({ms,
                dayBegins ? local.toString(QStringLiteral("MM-dd"))
                          : local.toString(QStringLiteral("HH:mm"))});
        }
        return ticks;
    }
    const int days = int(step / kDay);
    QDate day = QDateTime::fromMSecsSinceEpoch(fromMs).date();
    for (int guard = 0; guard < 1000; ++guard, day = day.addDays(1)) {
        const qint64 ms = day.startOfDay().toMSecsSinceEpoch();
        if (ms > toMs)
            break;
        if (ms < fromMs || (days > 1 && day.toJulianDay() % days != 0))
            continue;
        ticks.append({ms, day.toString(QStringLiteral("MM-dd"))});
    }
    return ticks;
}

namespace {

// The columns a point falls in, as foldColumns() takes them; false when it falls in none.
bool pointColumns(const TrendPoint &p, qint64 fromMs, qint64 toMs, int width, double perColumn,
    int &first, int &last)
{
    const qint64 end = p.startMs + std::max<qint64>(p.spanMs, 1);
    if (end <= fromMs || p.startMs >= toMs)
        return false;
    first = std::clamp(int((p.startMs - fromMs) / perColumn), 0, width - 1);
    last = std::clamp(int(std::ceil((end - fromMs) / perColumn)) - 1, first, width - 1);
    return true;
}

bool drawable(const TrendPoint &p)
{
    return std::isfinite(p.min) && std::isfinite(p.mean) && std::isfinite(p.max);
}

} // namespace

QList<TrendPoint> thinForColumns(
    const QList<TrendPoint> &points, qint64 fromMs, qint64 toMs, int width)
{
    if (width <= 0 || toMs <= fromMs || points.size() <= 2 * qsizetype(width))
        return points;
    const double perColumn = double(toMs - fromMs) / width;
    QList<TrendPoint> thin;
    thin.reserve(2 * width);
    // The point that gathers the one-column points of `column`; its span is the sum of theirs
    // (their weight in the column's mean), which keeps it within that column.
    int column = -1;
    TrendPoint gathered;
    double weightedMean = 0;
    const auto flush = [&] {
        if (column < 0)
            return;
        gathered.mean = weightedMean / double(gathered.spanMs);
        thin.append(gathered);
        column = -1;
    };
    for (const TrendPoint &p : points) {
        int first = 0;
        int last = 0;
        if (!drawable(p) || !pointColumns(p, fromMs, toMs, width, perColumn, first, last))
            continue;
        const qint64 span = std::max<qint64>(p.spanMs, 1);
        if (first != last) {
            flush();
            thin.append(p);
            continue;
        }
        // Rows that overlap (a file is not trusted) would carry the sum past the column's end.
        const bool fits = double(gathered.startMs + gathered.spanMs + span - fromMs)
            <= perColumn * (first + 1);
        if (first != column || !fits) {
            flush();
            column = first;
            gathered = {p.startMs, span, p.min, 0, p.max};
            weightedMean = p.mean * double(span);
            continue;
        }
        gathered.min = std::min(gathered.min, p.min);
        gathered.max = std::max(gathered.max, p.max);
        gathered.spanMs += span;
        weightedMean += p.mean * double(span);
    }
    flush();
    return thin;
}

QVector<ChartColumn> foldColumns(
    const QList<TrendPoint> &points, qint64 fromMs, qint64 toMs, int width)
{
    QVector<ChartColumn> columns(std::max(width, 0));
    if (width <= 0 || toMs <= fromMs)
        return columns;
    QVector<double> weights(width, 0.0);
    const double perColumn = double(toMs - fromMs) / width;
    for (const TrendPoint &p : points) {
        // What a history file holds is not trusted: a value that is no number draws nothing.
        int first = 0;
        int last = 0;
        if (!drawable(p) || !pointColumns(p, fromMs, toMs, width, perColumn, first, last))
            continue;
        for (int x = first; x <= last; ++x) {
            ChartColumn &c = columns[x];
            const double w = double(std::max<qint64>(p.spanMs, 1));
            if (!c.valid) {
                c = {p.min, p.mean * w, p.max, true};
            } else {
                c.min = std::min(c.min, p.min);
                c.max = std::max(c.max, p.max);
                c.mean += p.mean * w;
            }
            weights[x] += w;
        }
    }
    for (int x = 0; x < width; ++x)
        if (columns[x].valid)
            columns[x].mean /= weights[x];
    return columns;
}
