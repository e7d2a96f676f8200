#include "link/ArrivalDater.h"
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
// The simulator's step: a poll() of 1 ms and the scheduler's slack.
constexpr Clock::TimePoint::duration kStep = 1060us;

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

// As a sender that writes on whole-millisecond steps of its own (a controller's UART under its
// scheduler, the simulator): every `step` it writes the bytes due by then at the line's pace.
Arrivals stepped(int count, Clock::TimePoint::duration step = kStep)
{
    Arrivals arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.append((i * kCharTime + step - 1ns) / step * step);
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

// The link's reader over fake time: it waits as the dater says, reads every byte that
// has arrived by then, and hands chunks over as the cutter completes them.
Outcome runReader(const Arrivals &arrivals)
{
    const Clock::TimePoint start = Clock::TimePoint{} + 1h;
    ArrivalDater dater;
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
        const ArrivalDater::Wait wait = dater.nextWait(cutter.deadline());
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
        const Clock::TimePoint date = dater.dateRead(std::size_t(count), now);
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

class TestArrivalDater : public QObject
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

// Pauses of 97 to 99 ms and of 101 to 103 ms are told apart whatever the bytes' pace, and every
// chunk is handed over 100 ms after its last byte, off by no more than the sender's grain and
// the reader's latencies.
// over 100 ms after its last byte, to within 1 ms, never before 99 ms.
void TestArrivalDater::gapIsJudged_data()
{
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<QList<int>>("sizes");
    // How far the sender strays from its pace: a byte read after a stretch is dated by the pace
    // and may be that far off.
    QTest::addColumn<Clock::TimePoint::duration>("grain");

    QTest::newRow("a 79-byte reply at once") << atOnce(79) << QList{79} << Clock::TimePoint::duration{};
    QTest::newRow("a 79-byte reply at the line's pace") << paced(79) << QList{79} << Clock::TimePoint::duration{};
    QTest::newRow("a 203-byte reply at the line's pace") << paced(203) << QList{203} << Clock::TimePoint::duration{};
    QTest::newRow("a 203-byte reply at a line 2 % slow")
        << paced(203, kCharTime * 102 / 100) << QList{203} << Clock::TimePoint::duration{};
    QTest::newRow("a 203-byte reply at a line 2 % fast")
        << paced(203, kCharTime * 98 / 100) << QList{203} << Clock::TimePoint::duration{};
    QTest::newRow("a 203-byte reply at the line's pace, 0.1 ms jitter")
        << jittered(paced(203), 100us) << QList{203} << Clock::TimePoint::duration(100us);
    QTest::newRow("3000 bytes at once") << atOnce(3000) << QList{2048, 952} << Clock::TimePoint::duration{};
    QTest::newRow("3000 bytes at the line's pace") << paced(3000) << QList{2048, 952} << Clock::TimePoint::duration{};

    // Where the pause falls against the reader's stretches depends on the first part's length;
    // each sender's grain is its own: exact, jittered, whole-millisecond steps, a USB adapter's
    // 1 ms frames in low-latency mode and its 16 ms ones by default.
    struct Sender
    {
        const char *name;
        Arrivals (*bytes)(int count);
        Clock::TimePoint::duration grain;
    };
    const Sender senders[] = {
        {"the line's pace", [](int n) { return paced(n); }, {}},
        {"the line's pace with 0.1 ms jitter", [](int n) { return jittered(paced(n), 100us); }, 100us},
        {"millisecond steps", [](int n) { return stepped(n); }, kStep},
        {"1 ms USB frames", [](int n) { return framed(paced(n), 1ms); }, 1ms},
        {"16 ms USB frames", [](int n) { return framed(paced(n), 16ms); }, {}},
    };
    for (const Sender &sender : senders) {
        for (const int first : {3, 10, 37, 40, 43, 60}) {
            for (const Clock::TimePoint::duration pause : {97ms, 99ms, 101ms, 103ms}) {
                const QList<int> sizes = pause > kGap ? QList{first, 79 - first} : QList{79};
                QTest::addRow("%s, %s after byte %d", sender.name, qPrintable(pauseName(pause)),
                    first)
                    << then(sender.bytes(first), pause, sender.bytes(79 - first)) << sizes
                    << sender.grain;
            }
        }
    }
    QTest::newRow("a 203-byte reply on millisecond steps") << stepped(203) << QList{203} << kStep;
    for (const Clock::TimePoint::duration pause : {99000us, 99900us, 100100us, 101000us}) {
        const QList<int> sizes = pause > kGap ? QList{40, 39} : QList{79};
        QTest::addRow("halves at once, %s apart", qPrintable(pauseName(pause)))
            << then(atOnce(40), pause, atOnce(39)) << sizes << Clock::TimePoint::duration{};
        QTest::addRow("16 ms batches of 16, %s apart", qPrintable(pauseName(pause)))
            << then(inBatches(40, 16, 16ms), pause, inBatches(39, 16, 16ms)) << sizes << Clock::TimePoint::duration{};
        QTest::addRow("the line's pace, then at once, %s apart", qPrintable(pauseName(pause)))
            << then(paced(40), pause, atOnce(39)) << sizes << Clock::TimePoint::duration{};
        QTest::addRow("at once, then the line's pace, %s apart", qPrintable(pauseName(pause)))
            << then(atOnce(40), pause, paced(39)) << sizes << Clock::TimePoint::duration{};
    }
    QTest::newRow("a reply in 16 ms batches of 16") << inBatches(79, 16, 16ms) << QList{79} << Clock::TimePoint::duration{};
    QTest::newRow("a reply at the line's pace in 1 ms frames")
        << framed(paced(79), 1ms) << QList{79} << Clock::TimePoint::duration(1ms);
    for (const Clock::TimePoint::duration pause : {99ms, 101ms}) {
        QTest::addRow(
            "the line's pace in 1 ms frames, %s after byte 40", qPrintable(pauseName(pause)))
            << framed(then(paced(40), pause, paced(39)), 1ms)
            << (pause > kGap ? QList{40, 39} : QList{79}) << Clock::TimePoint::duration(1ms);
    }
    QTest::newRow("the line's pace into a batch 5 ms later")
        << then(paced(40), 5ms, atOnce(39)) << QList{79} << Clock::TimePoint::duration{};
    QTest::newRow("a drip, a byte every 2 ms") << paced(40, 2ms) << QList{40} << Clock::TimePoint::duration{};
    QTest::newRow("a drip, a byte every 2.5 ms") << paced(40, 2500us) << QList{40} << Clock::TimePoint::duration{};
    QTest::newRow("a drip, a byte every 5 ms") << paced(20, 5ms) << QList{20} << Clock::TimePoint::duration{};
    QTest::newRow("a drip, a byte every 30 ms") << paced(8, 30ms) << QList{8} << Clock::TimePoint::duration{};
    QTest::newRow("a drip, a byte every 99 ms") << paced(5, 99ms) << QList{5} << Clock::TimePoint::duration{};
    QTest::newRow("a drip, a byte every 101 ms") << paced(4, 101ms) << QList{1, 1, 1, 1} << Clock::TimePoint::duration{};
    QTest::newRow("the line's pace slowing to a drip")
        << then(paced(30), 4ms, paced(10, 4ms)) << QList{40} << Clock::TimePoint::duration{};
    QTest::newRow("the line's pace with a 20 ms hold-up")
        << then(paced(30), 20ms, paced(30)) << QList{60} << Clock::TimePoint::duration{};
}

void TestArrivalDater::gapIsJudged()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(QList<int>, sizes);
    QFETCH(Clock::TimePoint::duration, grain);

    const Outcome outcome = runReader(arrivals);
    QCOMPARE(outcome.sizes, sizes);
    for (qsizetype i = 0; i < outcome.sizes.size(); ++i) {
        // A chunk cut at the size limit is handed over at once.
        if (outcome.sizes[i] == int(ChunkCutter::kMaxChunk))
            continue;
        const Clock::TimePoint::duration after = outcome.afterLastByte[i];
        const auto ms = std::chrono::duration<double, std::milli>(after).count();
        QVERIFY2(after >= kGap - grain && after <= kGap + grain + 2 * kMaxWakeUp + kMaxOverrun,
            qPrintable(QString("handed over %1 ms after its last byte").arg(ms, 0, 'f', 3)));
    }
}

// What the dater makes of a gathering stretch: the first two bytes are woken for, the second
// one starts a stretch, and the bytes it brings are dated by the pace counted on from it, within
// the stretch. A count that fits the line's pace lets the reader sleep on; any other has the
// next byte woken for.
void TestArrivalDater::stretchOutcomes_data()
{
    QTest::addColumn<int>("spacingUs"); // of the two bytes woken for
    QTest::addColumn<int>("count"); // read at the stretch's end
    QTest::addColumn<int>("dateUs");
    QTest::addColumn<bool>("sleepsOn");

    // The stretch runs 40 ms from the second byte and is read 0.1 ms after its end.
    QTest::newRow("the line's pace: 42 bytes, the line busy throughout")
        << 938 << 42 << 40313 << true;
    QTest::newRow("the line's pace: 41 bytes, a grain short") << 938 << 41 << 39376 << true;
    QTest::newRow("the line's pace: 10 bytes, the line stopped inside")
        << 938 << 10 << 10313 << false;
    QTest::newRow("millisecond steps: taken as the line's pace") << 1060 << 10 << 10435 << false;
    QTest::newRow("a drip of 2 ms: its own pace, measured next") << 2000 << 20 << 42000 << false;
    QTest::newRow("more than the pace brings: dated as read") << 938 << 60 << 41038 << false;
    QTest::newRow("none: the line paused") << 938 << 0 << 938 << false;
}

void TestArrivalDater::stretchOutcomes()
{
    QFETCH(int, spacingUs);
    QFETCH(int, count);
    QFETCH(int, dateUs);
    QFETCH(bool, sleepsOn);

    using std::chrono::microseconds;
    const Clock::TimePoint start{};
    const auto deadline = std::optional(start + 1s);
    const Clock::TimePoint second = start + microseconds(spacingUs);
    ArrivalDater dater;
    QVERIFY(dater.nextWait(deadline).device);
    QCOMPARE(dater.dateRead(1, start), start);
    QVERIFY(dater.nextWait(deadline).device);
    QCOMPARE(dater.dateRead(1, second), second);

    const ArrivalDater::Wait stretch = dater.nextWait(deadline);
    QVERIFY(!stretch.device);
    QCOMPARE(stretch.until, std::optional(second + ArrivalDater::kStretch));
    const Clock::TimePoint readAt = *stretch.until + 100us;
    const Clock::TimePoint date = dater.dateRead(std::size_t(count), readAt);
    QCOMPARE(std::chrono::round<microseconds>(date - start).count(), dateUs);
    const ArrivalDater::Wait after = dater.nextWait(deadline);
    QCOMPARE(!after.device, sleepsOn);
    QCOMPARE(after.until, sleepsOn ? std::optional(readAt + ArrivalDater::kStretch) : deadline);
}

// Whatever the grain of the line's pace, the reader wakes a handful of times a reply rather than
// for each character; batches and drips bring no more wake-ups than deliveries, and a gap's end one.
void TestArrivalDater::trickleIsGathered_data()
{
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<int>("maxWakeUps"); // the gap's end included

    QTest::newRow("79 bytes at the line's pace") << paced(79) << 5;
    QTest::newRow("79 bytes at the line's pace, 0.1 ms jitter") << jittered(paced(79), 100us) << 5;
    QTest::newRow("79 bytes on millisecond steps") << stepped(79) << 5;
    QTest::newRow("79 bytes in 1 ms USB frames") << framed(paced(79), 1ms) << 5;
    QTest::newRow("79 bytes in 16 ms USB frames") << framed(paced(79), 16ms) << 6 + 1;
    QTest::newRow("203 bytes at the line's pace") << paced(203) << 8;
    QTest::newRow("203 bytes on millisecond steps") << stepped(203) << 8;
    QTest::newRow("203 bytes at a line 2 % fast") << paced(203, kCharTime * 98 / 100) << 10;
    QTest::newRow("a reply at once") << atOnce(79) << 1 + 1;
    QTest::newRow("a byte every 5 ms") << paced(20, 5ms) << 20 + 1;
}

void TestArrivalDater::trickleIsGathered()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(int, maxWakeUps);

    const Outcome outcome = runReader(arrivals);
    QVERIFY2(outcome.wakeUps <= maxWakeUps, qPrintable(QString::number(outcome.wakeUps)));
}

QTEST_GUILESS_MAIN(TestArrivalDater)
#include "tst_arrivaldater.moc"
