/*
 * Feeds chunks of given sizes and times to a LogBudget and checks which ones it lets through, how
 * many chunks and bytes it counts as left out, and when that count is due. A ManualClock supplies
 * the time points, so windows pass without waiting. The rows rest on a budget of 8192 bytes in a
 * window of 1000 ms, which opens with a chunk and not at fixed seconds.
 */
#include "terminal/LogBudget.h"
#include "tests/ManualClock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// A chunk of `length` bytes at `atMs` from the start.
struct Arrival
{
    int length;
    int atMs;
};

} // namespace

// Lets the test table carry arrival lists; the macro specialises a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Arrival>)

class TestLogBudget : public QObject
{
    Q_OBJECT

private slots:
    void chunksShown_data();
    void chunksShown();
    void unshownAreSaidOnce();
};

void TestLogBudget::chunksShown_data()
{
    QTest::addColumn<QList<Arrival>>("arrivals");
    QTest::addColumn<QList<bool>>("shown");
    QTest::addColumn<int>("unshownChunks");
    QTest::addColumn<int>("unshownBytes");
    QTest::addColumn<int>("dueMs"); // when they are to be said; -1: none wait

    QTest::newRow("a poll cycle's replies, one a tick")
        << QList<Arrival>{{43, 0}, {79, 100}, {139, 200}, {203, 300}, {203, 400}}
        << QList{true, true, true, true, true} << 0 << 0 << -1;
    // Four times 2048 is exactly 8192 and still fits; the one byte more is refused and falls due
    // when the window opened at 0 ends.
    QTest::newRow("8192 bytes a second, the chunk beyond left out")
        << QList<Arrival>{{2048, 0}, {2048, 1}, {2048, 2}, {2048, 3}, {1, 4}}
        << QList{true, true, true, true, false} << 1 << 1 << 1000;
    QTest::newRow("a window's first chunk is shown whatever its size")
        << QList<Arrival>{{10000, 0}, {1, 5}} << QList{true, false} << 1 << 1 << 1000;
    // 8000 + 300 would pass 8192, so the 300 are refused and use nothing up; 8000 + 192 fits
    // exactly. Left out are 300 + 1 = 301 bytes.
    QTest::newRow("each chunk judged alone: a smaller one fits after one that did not")
        << QList<Arrival>{{8000, 0}, {300, 10}, {192, 20}, {1, 30}}
        << QList{true, false, true, false} << 2 << 301 << 1000;
    // Opened at 300, the window still holds at 1299. The chunk at 1300 opens the next one, yet the
    // refused byte stays due at 1300.
    QTest::newRow("the window is counted from its first chunk")
        << QList<Arrival>{{8192, 300}, {1, 1299}, {1, 1300}} << QList{true, false, true} << 1 << 1
        << 1300;
    QTest::newRow("a pause starts the next window at the next chunk")
        << QList<Arrival>{{8192, 0}, {8192, 5000}, {100, 5999}} << QList{true, true, false} << 1
        << 100 << 6000;
}

void TestLogBudget::chunksShown()
{
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QList<bool>, shown);
    QFETCH(int, unshownChunks);
    QFETCH(int, unshownBytes);
    QFETCH(int, dueMs);

    ManualClock clock;
    const Clock::TimePoint start = clock.monotonic();
    LogBudget budget;
    QList<bool> taken;
    for (const Arrival &arrival : arrivals) {
        // advance() takes a step, not a moment: for an arrival at 20 after one at 10 it is 10 ms.
        clock.advance(start + std::chrono::milliseconds(arrival.atMs) - clock.monotonic());
        taken.append(budget.take(quint16(std::min(arrival.length, 65535)), clock.monotonic()));
    }
    QCOMPARE(taken, shown);
    // Asked before takeUnshown(), which clears the due time together with the count.
    const auto due = budget.unshownDue();
    QCOMPARE(due.has_value(), dueMs >= 0);
    if (due)
        QCOMPARE(*due, start + std::chrono::milliseconds(dueMs));
    const std::optional<LogBudget::Unshown> unshown = budget.takeUnshown();
    QCOMPARE(unshown.has_value(), unshownChunks > 0);
    if (unshown) {
        QCOMPARE(int(unshown->chunks), unshownChunks);
        QCOMPARE(qint64(unshown->bytes), qint64(unshownBytes));
    }
}

// What was left out is taken once; the count starts afresh after it.
void TestLogBudget::unshownAreSaidOnce()
{
    ManualClock clock;
    LogBudget budget;
    QVERIFY(budget.take(8192, clock.monotonic()));
    QVERIFY(!budget.take(2048, clock.monotonic()));
    QVERIFY(!budget.take(2048, clock.monotonic()));
    const std::optional<LogBudget::Unshown> first = budget.takeUnshown();
    QVERIFY(first);
    QCOMPARE(first->chunks, 2u);
    QCOMPARE(first->bytes, 4096u);
    QVERIFY(!budget.takeUnshown());
    QVERIFY(!budget.unshownDue());

    // The clock has not moved, so the window is still full: taking the count gives no bytes back
    // to the budget.
    QVERIFY(!budget.take(100, clock.monotonic()));
    QCOMPARE(budget.takeUnshown()->bytes, 100u);
}

QTEST_GUILESS_MAIN(TestLogBudget)
#include "tst_logbudget.moc"
