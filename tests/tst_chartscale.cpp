// The history chart's arithmetic: round axes, ticks at round local times, a series folded into
// pixel columns.

#include "terminal/ChartScale.h"

#include <QTest>

#include <cmath>
#include <ctime>

class tst_ChartScale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void niceAxes_data();
    void niceAxes();
    void ticksAtRoundLocalTimes_data();
    void ticksAtRoundLocalTimes();
    void foldedColumns();
    void thinnedPointsDrawTheSame_data();
    void thinnedPointsDrawTheSame();
};

// Runs before the other slots, so the local times in the data rows and the ones timeTicks() works
// out follow one rule, whatever zone the machine is set to.
void tst_ChartScale::initTestCase()
{
    // Central European time by its rule: summer time from the last Sunday of March.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
}

// Each expected axis begins and ends on a multiple of its step and holds no more than `ticks`
// steps: 22.43 to 23.81 becomes 22.4 to 24.0, eight steps of 0.2. For the humidity a step of 1
// would take nine, from 39 to 48, so the step is 2.
void tst_ChartScale::niceAxes_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("step");
    QTest::newRow("room temperature") << 22.43 << 23.81 << 8 << 22.4 << 24.0 << 0.2;
    QTest::newRow("humidity") << 39.2 << 47.9 << 8 << 38.0 << 48.0 << 2.0;
    QTest::newRow("a flat line is widened") << 23.5 << 23.5 << 5 << 23.0 << 24.0 << 0.2;
    QTest::newRow("nothing: 0 to 1") << qQNaN() << qQNaN() << 5 << 0.0 << 1.0 << 0.2;
    QTest::newRow("below zero") << -7.5 << 3.2 << 6 << -8.0 << 4.0 << 2.0;
}

void tst_ChartScale::niceAxes()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, ticks);
    const ValueAxis axis = niceAxis(min, max, ticks);
    QTEST(axis.step, "step");
    QFETCH(double, low);
    QFETCH(double, high);
    // An absolute tolerance: QCOMPARE compares doubles relative to their size, which leaves no
    // room for rounding where 0 is expected.
    QVERIFY2(qAbs(axis.low - low) < 1e-9 && qAbs(axis.high - high) < 1e-9,
        qPrintable(QStringLiteral("%1 to %2").arg(axis.low).arg(axis.high)));
}

void tst_ChartScale::ticksAtRoundLocalTimes_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QStringList>("labels");
    const qint64 hour = 3'600'000;
    // Elapsed time, not a calendar day: on 2026-03-29 the clock skips from 02:00 to 03:00, so the
    // ticks at midnight and at 03:00 are two hours apart, and steps of a fixed 3 hours would go on
    // at 04:00. That row has nine labels for a maxTicks of 8, as both its ends fall on a tick.
    const qint64 day = 24 * hour;
    QTest::newRow("1 h: every 10 minutes")
        << QDateTime(QDate(2026, 7, 14), QTime(9, 57)) << hour << 8
        << QStringList{"10:00", "10:10", "10:20", "10:30", "10:40", "10:50"};
    QTest::newRow("24 h over midnight: the date at midnight")
        << QDateTime(QDate(2026, 7, 14), QTime(16, 30)) << day << 8
        << QStringList{"18:00", "21:00", "07-15", "03:00", "06:00", "09:00", "12:00", "15:00"};
    // 23 hours from noon to noon, the night an hour short.
    QTest::newRow("as summer time begins: local hours")
        << QDateTime(QDate(2026, 3, 28), QTime(12, 0)) << day - hour << 8
        << QStringList{
               "12:00", "15:00", "18:00", "21:00", "03-29", "03:00", "06:00", "09:00", "12:00"};
    // The 168 hours end at 09:00 on 04-02, not at 08:00, as the clock skips an hour on the way.
    // Steps of 24 hours would land on 01:00 from 03-30 on.
    QTest::newRow("7 d: each local midnight")
        << QDateTime(QDate(2026, 3, 26), QTime(8, 0)) << 7 * day << 8
        << QStringList{"03-27", "03-28", "03-29", "03-30", "03-31", "04-01", "04-02"};
}

void tst_ChartScale::ticksAtRoundLocalTimes()
{
    QFETCH(QDateTime, from);
    QFETCH(qint64, spanMs);
    QFETCH(int, maxTicks);
    const qint64 start = from.toMSecsSinceEpoch();
    QStringList labels;
    for (const TimeTick &tick : timeTicks(start, start + spanMs, maxTicks)) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(tick.ms);
        QVERIFY(local.time().minute() % 10 == 0 && local.time().second() == 0);
        labels << tick.label;
    }
    QTEST(labels, "labels");
}

// Minute points into columns of ten minutes; an hour point fills every column it spans.
void tst_ChartScale::foldedColumns()
{
    const qint64 minute = 60'000;
    QList<TrendPoint> points;
    for (int m = 0; m < 20; ++m)
        points.append({m * minute, minute, 20.0 + m, 21.0 + m, 22.0 + m});
    // Columns are ten minutes wide. The first takes m = 0 to 9: minimum 20 + 0, maximum 22 + 9 =
    // 31. The points end at minute 20, so the third column gets none and is not valid.
    const QVector<ChartColumn> columns = foldColumns(points, 0, 30 * minute, 3);
    QCOMPARE(columns.size(), 3);
    QVERIFY(columns[0].valid && columns[1].valid && !columns[2].valid);
    QCOMPARE(columns[0].min, 20.0);
    QCOMPARE(columns[0].max, 31.0);
    QCOMPARE(columns[0].mean, 25.5); // 21 to 30
    QCOMPARE(columns[1].mean, 35.5);

    // Columns of 15 minutes: a point counted only where it begins would leave the last three
    // empty.
    const QVector<ChartColumn> wide
        = foldColumns({{0, 60 * minute, 1.0, 2.0, 3.0}}, 0, 60 * minute, 4);
    for (const ChartColumn &c : wide)
        QVERIFY(c.valid && c.min == 1.0 && c.mean == 2.0 && c.max == 3.0);
    QVERIFY(foldColumns(points, 0, 30 * minute, 0).isEmpty());
    // A value that is no number (a damaged history) is left out.
    const QVector<ChartColumn> damaged = foldColumns(
        {{0, minute, qQNaN(), 1.0, 2.0}, {minute, minute, 0.0, qInf(), 2.0}}, 0, 2 * minute, 2);
    // One bad number drops its whole point: the first still has a mean of 1 and a maximum of 2,
    // yet its column stays empty.
    QVERIFY(!damaged[0].valid && !damaged[1].valid);
    QCOMPARE(foldColumns({}, 0, 30 * minute, 5).size(), 5);
}

using Points = QList<TrendPoint>;
Q_DECLARE_METATYPE(Points)

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 86'400'000;

// A series of `spanMs` rows from `fromMs` to `toMs`, its values wandering by the row's index.
Points rows(qint64 fromMs, qint64 toMs, qint64 spanMs)
{
    Points points;
    for (qint64 t = fromMs; t < toMs; t += spanMs) {
        const double v = 20.0 + 3.0 * std::sin(double(t / spanMs) / 37.0);
        // The minimum lies 0.4, 0.5 or 0.6 below the mean in turn, so a column's lowest value need
        // not come from the row with the lowest mean.
        points.append({t, spanMs, v - 0.4 - 0.1 * double((t / spanMs) % 3), v, v + 0.5});
    }
    return points;
}

} // namespace

void tst_ChartScale::thinnedPointsDrawTheSame_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<qint64>("fromMs");
    QTest::addColumn<qint64>("toMs");
    QTest::addColumn<int>("width");

    const qint64 to = 400 * kDay;
    QTest::newRow("30 days of minutes, 900 columns")
        << rows(to - 30 * kDay, to, kMinute) << to - 30 * kDay << to << 900;
    // About 34.9 rows a column, where 900 columns take exactly 48 each: here column edges fall
    // inside rows.
    QTest::newRow("30 days of minutes, an odd 1237 columns")
        << rows(to - 30 * kDay, to, kMinute) << to - 30 * kDay << to << 1237;
    QTest::newRow("hours, then minutes: the rows' retention inside the span")
        << rows(to - 60 * kDay, to - 31 * kDay, kHour) + rows(to - 31 * kDay, to, kMinute)
        << to - 60 * kDay << to << 1000;
    // A column is about 6 minutes wide, so an hour's row reaches over some ten of them.
    QTest::newRow("hours wider than a column among minutes")
        << rows(to - 3 * kDay, to - 2 * kDay, kHour) + rows(to - 2 * kDay, to, kMinute)
        << to - 3 * kDay << to << 700;
    // The span starts in the middle of a minute's row, 8.5 minutes before a whole day, and rows
    // lie outside it on both sides: nearly a day before and 8 hours after.
    QTest::newRow("a span that begins and ends within rows")
        << rows(to - 30 * kDay, to, kMinute) << to - 29 * kDay - 17 * kMinute / 2
        << to - kDay / 3 << 811;
    Points gaps = rows(to - 30 * kDay, to, kMinute);
    // From the end backwards, so that a removal does not shift the rows still to be removed.
    for (qsizetype i = gaps.size() - 1; i >= 0; i -= 7)
        gaps.removeAt(i);
    // Each spoils one row in a column that has others: the column must stay valid without that
    // row, thinned or not.
    gaps[100].mean = qQNaN();
    gaps[2000].max = qInf();
    QTest::newRow("gaps and values that are no number") << gaps << to - 30 * kDay << to << 900;
    Points overlapping = rows(to - 30 * kDay, to, kMinute);
    for (qsizetype i = 0; i < overlapping.size(); i += 3)
        overlapping[i].spanMs = 5 * kMinute / 2;
    QTest::newRow("rows that overlap") << overlapping << to - 30 * kDay << to << 900;
    QTest::newRow("few: left as they are") << rows(to - kHour, to, kMinute) << to - kHour << to
                                           << 900;
}

// However many points a span holds, the chart draws from a point or two a column, and draws
// the same columns as from all of them.
void tst_ChartScale::thinnedPointsDrawTheSame()
{
    QFETCH(Points, points);
    QFETCH(qint64, fromMs);
    QFETCH(qint64, toMs);
    QFETCH(int, width);
    const Points thin = thinForColumns(points, fromMs, toMs, width);
    // Rows that overlap (a damaged file) may keep more, but draw the same.
    if (QByteArray(QTest::currentDataTag()) != "rows that overlap")
        QVERIFY(thin.size() <= 2 * width + 2);
    QVERIFY(thin.size() <= points.size());
    const QVector<ChartColumn> all = foldColumns(points, fromMs, toMs, width);
    const QVector<ChartColumn> few = foldColumns(thin, fromMs, toMs, width);
    QCOMPARE(few.size(), all.size());
    int valid = 0;
    for (int x = 0; x < width; ++x) {
        QCOMPARE(few[x].valid, all[x].valid);
        if (!all[x].valid)
            continue;
        ++valid;
        QCOMPARE(few[x].min, all[x].min);
        QCOMPARE(few[x].max, all[x].max);
        // A mean reached by way of fewer points is rounded differently, hence the tolerance;
        // minimum and maximum are picked from the rows.
        QVERIFY2(std::abs(few[x].mean - all[x].mean) < 1e-9,
            qPrintable(QStringLiteral("column %1: %2, not %3")
                           .arg(x)
                           .arg(few[x].mean, 0, 'g', 17)
                           .arg(all[x].mean, 0, 'g', 17)));
    }
    // Without this, two results with no valid column at all would agree and pass.
    QVERIFY(valid > width / 2);
}

QTEST_APPLESS_MAIN(tst_ChartScale)
#include "tst_chartscale.moc"
