#include "link/ArrivalClock.h"
#include "link/ChunkCutter.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One character at 9600 bit/s, 7N1.
constexpr Clock::TimePoint::duration kCharTime = 937500ns;
constexpr Clock::TimePoint::duration kGap = ChunkCutter::kReceiveGap;
constexpr Clock::TimePoint::duration kMaxWakeUp = 120us;
constexpr Clock::TimePoint::duration kMaxOverrun = 150us;

// When each byte reaches the host, in order, counted from the start.
using Arrivals = QList<Clock::TimePoint::duration>;

Arrivals atOnce(int count)
{
    return Arrivals(count, Clock::TimePoint::duration::zero());
}

Arrivals paced(int count, Clock::TimePoint::duration spacing = kCharTime)
{
    Arrivals arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.append(i * spacing);
    return arrivals;
}

// As a USB adapter hands them over: `perBatch` bytes at a time, a batch every `every`.
Arrivals inBatches(int count, int perBatch, Clock::TimePoint::duration every)
{
    Arrivals arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.append((i / perBatch) * every);
    return arrivals;
}

// As a USB adapter that polls every `frame` hands them over: each at the next frame after it.
Arrivals framed(Arrivals arrivals, Clock::TimePoint::duration frame)
{
    for (Clock::TimePoint::duration &at : arrivals)
        at = (at + frame - 1ns) / frame * frame;
    return arrivals;
}

// The second run of bytes begins `pause` after the first one's last byte.
Arrivals then(const Arrivals &first, Clock::TimePoint::duration pause, const Arrivals &second)
{
    Arrivals arrivals = first;
    const Clock::TimePoint::duration offset = first.last() + pause - second.first();
    for (const Clock::TimePoint::duration at : second)
        arrivals.append(at + offset);
    return arrivals;
}

// Each byte moved by up to `amount` either way, as a sender's own timing scatters them; the
// offsets repeat from run to run.
Arrivals jittered(Arrivals arrivals, Clock::TimePoint::duration amount)
{
    unsigned state = 12345;
    for (Clock::TimePoint::duration &at : arrivals) {
        state = state * 1103515245u + 12345u;
        const auto step = (state >> 8) % 2001; // 0 to 2000
        at += amount * (int(step) - 1000) / 1000;
    }
    std::sort(arrivals.begin(), arrivals.end());
    return arrivals;
}

// The reader's latencies, spread over their ranges in a fixed order: a wake-up by the device
// comes 20 to 120 us after the byte, a timed wait ends 30 to 150 us after its time.
class Latencies
{
public:
    Clock::TimePoint::duration wakeUp() { return 20us + (37us * ++m_wakeUps) % 100us; }
    Clock::TimePoint::duration overrun() { return 30us + (53us * ++m_overruns) % 120us; }

private:
    int m_wakeUps = 0;
    int m_overruns = 0;
};

struct Outcome
{
    QList<int> sizes;
    // For each chunk, from its last byte's arrival to its hand-over.
    QList<Clock::TimePoint::duration> afterLastByte;
    int wakeUps = 0;
};

// The link's reader over fake time: it waits as the arrival clock says, reads every byte that
// has arrived by then, and hands chunks over as the cutter completes them.
Outcome runReader(const Arrivals &arrivals)
{
    const Clock::TimePoint start = Clock::TimePoint{} + 1h;
    ArrivalClock clock;
    ChunkCutter cutter;
    Latencies latencies;
    Outcome outcome;
    qsizetype unread = 0;
    qsizetype handedOver = 0;
    const auto handOver = [&](const ChunkCutter::Chunk &chunk, Clock::TimePoint at) {
        outcome.sizes.append(int(chunk.size()));
        handedOver += qsizetype(chunk.size());
        outcome.afterLastByte.append(at - (start + arrivals[handedOver - 1]));
    };

    Clock::TimePoint now = start;
    for (;;) {
        if (auto chunk = cutter.takeDue(now))
            handOver(*chunk, now);
        const ArrivalClock::Wait wait = clock.next(cutter.deadline());
        const bool byteComes
            = unread < arrivals.size() && (!wait.until || start + arrivals[unread] <= *wait.until);
        bool reads = true;
        if (wait.device && byteComes) {
            now = std::max(now, start + arrivals[unread]) + latencies.wakeUp();
        } else if (wait.until) {
            now = *wait.until + latencies.overrun();
            reads = !wait.device;
        } else {
            break;
        }
        ++outcome.wakeUps;
        if (!reads)
            continue;
        qsizetype count = 0;
        while (unread + count < arrivals.size() && start + arrivals[unread + count] <= now)
            ++count;
        const Clock::TimePoint date = clock.took(std::size_t(count), now);
        if (count == 0)
            continue;
        const std::vector<char> bytes(std::size_t(count), 'x');
        for (const auto &chunk : cutter.feed(bytes.data(), bytes.size(), date))
            handOver(chunk, now);
        unread += count;
    }
    return outcome;
}

QString pauseName(Clock::TimePoint::duration pause)
{
    return QString::number(std::chrono::duration<double, std::milli>(pause).count()) + " ms";
}

} // namespace

Q_DECLARE_METATYPE(Arrivals)

class TestArrivalClock : public QObject
{
    Q_OBJECT

private slots:
    void gapIsJudged_data();
    void gapIsJudged();
    void stretchOutcomes_data();
    void stretchOutcomes();
    void trickleIsGathered_data();
    void trickleIsGathered();
};

// Pauses of 99 and 101 ms are told apart whatever the bytes' pace, and every chunk is handed
// over 100 ms after its last byte, to within 1 ms, never before 99 ms.
void TestArrivalClock::gapIsJudged_data()
{
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("a 79-byte reply at once") << atOnce(79) << QList{79};
    QTest::newRow("a 79-byte reply at the line's pace") << paced(79) << QList{79};
    QTest::newRow("a 203-byte reply at the line's pace") << paced(203) << QList{203};
    QTest::newRow("a 203-byte reply at a line 2 % slow")
        << paced(203, kCharTime * 102 / 100) << QList{203};
    QTest::newRow("a 203-byte reply at a line 2 % fast")
        << paced(203, kCharTime * 98 / 100) << QList{203};
    QTest::newRow("a 203-byte reply at the line's pace, 0.1 ms jitter")
        << jittered(paced(203), 100us) << QList{203};
    QTest::newRow("3000 bytes at once") << atOnce(3000) << QList{2048, 952};
    QTest::newRow("3000 bytes at the line's pace") << paced(3000) << QList{2048, 952};

    // Where the pause falls against the reader's stretches depends on the first part's length.
    for (const int first : {3, 10, 37, 40, 43}) {
        for (const Clock::TimePoint::duration pause : {97ms, 99ms, 101ms, 103ms}) {
            const QList<int> sizes = pause > kGap ? QList{first, 79 - first} : QList{79};
            const QString where = pauseName(pause) + " after byte " + QString::number(first);
            QTest::addRow("the line's pace, %s", qPrintable(where))
                << then(paced(first), pause, paced(79 - first)) << sizes;
            QTest::addRow("the line's pace with 0.1 ms jitter, %s", qPrintable(where))
                << jittered(then(paced(first), pause, paced(79 - first)), 100us) << sizes;
        }
    }
    for (const Clock::TimePoint::duration pause : {99000us, 99900us, 100100us, 101000us}) {
        const QList<int> sizes = pause > kGap ? QList{40, 39} : QList{79};
        QTest::addRow("halves at once, %s apart", qPrintable(pauseName(pause)))
            << then(atOnce(40), pause, atOnce(39)) << sizes;
        QTest::addRow("16 ms batches of 16, %s apart", qPrintable(pauseName(pause)))
            << then(inBatches(40, 16, 16ms), pause, inBatches(39, 16, 16ms)) << sizes;
        QTest::addRow("the line's pace, then at once, %s apart", qPrintable(pauseName(pause)))
            << then(paced(40), pause, atOnce(39)) << sizes;
        QTest::addRow("at once, then the line's pace, %s apart", qPrintable(pauseName(pause)))
            << then(atOnce(40), pause, paced(39)) << sizes;
    }
    QTest::newRow("a reply in 16 ms batches of 16") << inBatches(79, 16, 16ms) << QList{79};
    QTest::newRow("a reply at the line's pace in 1 ms frames")
        << framed(paced(79), 1ms) << QList{79};
    for (const Clock::TimePoint::duration pause : {99ms, 101ms}) {
        QTest::addRow(
            "the line's pace in 1 ms frames, %s after byte 40", qPrintable(pauseName(pause)))
            << framed(then(paced(40), pause, paced(39)), 1ms)
            << (pause > kGap ? QList{40, 39} : QList{79});
    }
    QTest::newRow("the line's pace into a batch 5 ms later")
        << then(paced(40), 5ms, atOnce(39)) << QList{79};
    QTest::newRow("a drip, a byte every 2 ms") << paced(40, 2ms) << QList{40};
    QTest::newRow("a drip, a byte every 2.5 ms") << paced(40, 2500us) << QList{40};
    QTest::newRow("a drip, a byte every 5 ms") << paced(20, 5ms) << QList{20};
    QTest::newRow("a drip, a byte every 30 ms") << paced(8, 30ms) << QList{8};
    QTest::newRow("a drip, a byte every 99 ms") << paced(5, 99ms) << QList{5};
    QTest::newRow("a drip, a byte every 101 ms") << paced(4, 101ms) << QList{1, 1, 1, 1};
    QTest::newRow("the line's pace slowing to a drip")
        << then(paced(30), 4ms, paced(10, 4ms)) << QList{40};
    QTest::newRow("the line's pace with a 20 ms hold-up")
        << then(paced(30), 20ms, paced(30)) << QList{60};
}

void TestArrivalClock::gapIsJudged()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(QList<int>, sizes);

    const Outcome outcome = runReader(arrivals);
    QCOMPARE(outcome.sizes, sizes);
    for (qsizetype i = 0; i < outcome.sizes.size(); ++i) {
        // A chunk cut at the size limit is handed over at once.
        if (outcome.sizes[i] == int(ChunkCutter::kMaxChunk))
            continue;
        const Clock::TimePoint::duration after = outcome.afterLastByte[i];
        const auto ms = std::chrono::duration<double, std::milli>(after).count();
        QVERIFY2(after >= kGap - 1ms && after <= kGap + 1ms + kMaxOverrun,
            qPrintable(QString("handed over %1 ms after its last byte").arg(ms, 0, 'f', 3)));
    }
}

// What the clock makes of a gathering stretch in a trickle of a character a millisecond, once
// the pace is measured over 11 characters: a stretch of 6 ms from 11 ms, read at 17.1 ms. Its
// bytes are dated where the pace puts them, within the stretch, and only bytes that fit the
// pace let the reader sleep on.
void TestArrivalClock::stretchOutcomes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("dateUs");
    QTest::addColumn<bool>("sleepsOn");

    QTest::newRow("six bytes, as the pace has it") << 6 << 17000 << true;
    QTest::newRow("one byte: the line stopped or slowed") << 1 << 12000 << false;
    QTest::newRow("a batch: the line hurried") << 20 << 17100 << false;
    QTest::newRow("none: the line paused") << 0 << 11000 << false;
}

void TestArrivalClock::stretchOutcomes()
{
    QFETCH(int, count);
    QFETCH(int, dateUs);
    QFETCH(bool, sleepsOn);

    const Clock::TimePoint start{};
    const auto deadline = std::optional(start + 1s);
    ArrivalClock clock;
    // The reader as the clock leads it: three bytes it wakes for, then a stretch of two
    // characters, a byte that checks the pace, a stretch of five, and another check.
    const auto wakesFor = [&](Clock::TimePoint::duration at) {
        QVERIFY(clock.next(deadline).device);
        QCOMPARE(clock.took(1, start + at), start + at);
    };
    const auto sleepsTo = [&](Clock::TimePoint::duration end, std::size_t bytes) {
        const ArrivalClock::Wait wait = clock.next(deadline);
        QVERIFY(!wait.device);
        QCOMPARE(wait.until, std::optional(start + end));
        QCOMPARE(clock.took(bytes, start + end), start + end);
    };
    wakesFor(0ms);
    wakesFor(1ms);
    wakesFor(2ms);
    sleepsTo(4ms, 2);
    wakesFor(5ms);
    sleepsTo(10ms, 5);
    wakesFor(11ms);

    const ArrivalClock::Wait stretch = clock.next(deadline);
    QVERIFY(!stretch.device);
    QCOMPARE(stretch.until, std::optional(start + 17ms));
    QCOMPARE(
        clock.took(std::size_t(count), start + 17100us), start + std::chrono::microseconds(dateUs));
    const ArrivalClock::Wait after = clock.next(deadline);
    QCOMPARE(!after.device, sleepsOn);
    if (after.device)
        QCOMPARE(after.until, deadline);
}

// At the line's pace the reader sleeps through most characters rather than waking for each;
// batches and drips bring no more wake-ups than they bring deliveries, and a gap's end one.
void TestArrivalClock::trickleIsGathered_data()
{
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<int>("maxWakeUps");

    QTest::newRow("79 bytes at the line's pace") << paced(79) << 79 / 3;
    QTest::newRow("203 bytes at the line's pace") << paced(203) << 203 / 4;
    QTest::newRow("203 bytes at the line's pace, 0.1 ms jitter")
        << jittered(paced(203), 100us) << 203 / 3;
    QTest::newRow("79 bytes in 16 ms batches of 16") << inBatches(79, 16, 16ms) << 5 + 1;
    QTest::newRow("a reply at once") << atOnce(79) << 1 + 1;
    QTest::newRow("a byte every 5 ms") << paced(20, 5ms) << 20 + 1;
}

void TestArrivalClock::trickleIsGathered()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(int, maxWakeUps);

    const Outcome outcome = runReader(arrivals);
    QVERIFY2(outcome.wakeUps <= maxWakeUps, qPrintable(QString::number(outcome.wakeUps)));
}

QTEST_GUILESS_MAIN(TestArrivalClock)
#include "tst_arrivalclock.moc"
