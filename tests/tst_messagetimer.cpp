/*
 * Checks when a MessageTimer emits its timeout: at the deadline and not before, when off or
 * restarted, over waits longer than one QTimer takes, and after a late tick. Apart from one test
 * on the system's clock and one of the bare wait calculation, the tests move a ManualClock by
 * hand, so weeks can go by without real waiting. Several pass time up to 1 ms before the expected
 * tick and then over that last millisecond, which pins the tick down from both sides. The clock is
 * declared before the timer built on it and so outlives it.
 */
#include "platform/MessageTimer.h"
#include "tests/ManualClock.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace std::chrono;
using namespace std::chrono_literals;

class TestMessageTimer : public QObject
{
    Q_OBJECT

private slots:
    void ticks();
    void ticksOnItsClock();
    void neverTicks_data();
    void neverTicks();
    void longIntervalsAreWaitedInParts_data();
    void longIntervalsAreWaitedInParts();
    void disabledByItsHandler();
    void restart_data();
    void restart();
    void partWait_data();
    void partWait();
    void noCatchUpAfterALateTick();
};

// On the system's clock, by the system's timers.
void TestMessageTimer::ticks()
{
    MessageTimer timer(Clock::system());
    timer.setInterval(50);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    timer.setEnabled(true);
    // The macro runs the event loop until the third tick, about 150 ms away, and gives up after 5
    // s. Real timers may be late, so no exact count or time is asked for.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 5000);
}

// Once per interval of its clock, and not before the interval is over.
void TestMessageTimer::ticksOnItsClock()
{
    ManualClock clock;
    MessageTimer timer(clock);
    timer.setInterval(50);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    timer.setEnabled(true);
    for (int tick = 1; tick <= 3; ++tick) {
        clock.pass(49ms);
        QCOMPARE(spy.count(), tick - 1);
        clock.pass(1ms);
        QCOMPARE(spy.count(), tick);
    }
}

void TestMessageTimer::neverTicks_data()
{
    QTest::addColumn<quint32>("interval");
    QTest::addColumn<bool>("enabled");

    // QTest compares the type of a value with its column's, hence the cast: a plain 0 is an int.
    QTest::newRow("interval 0") << quint32(0) << true;
    QTest::newRow("disabled") << quint32(50) << false;
}

void TestMessageTimer::neverTicks()
{
    QFETCH(quint32, interval);
    QFETCH(bool, enabled);

    ManualClock clock;
    MessageTimer timer(clock);
    timer.setInterval(interval);
    timer.setEnabled(enabled);
    // Both settings read back as given: an interval of 0 does not switch the timer off, it just
    // never ticks.
    QCOMPARE(timer.interval(), interval);
    QCOMPARE(timer.enabled(), enabled);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    for (int step = 0; step < 100; ++step)
        clock.pass(1h);
    QCOMPARE(spy.count(), 0);
}

// Intervals beyond what one QTimer takes still end at their deadline, not before.
void TestMessageTimer::longIntervalsAreWaitedInParts_data()
{
    QTest::addColumn<quint32>("interval");

    // By the rows of partWait_data this takes three waits: 2147483647 ms, then 2147483548 of the
    // 2147483648 left, then the last 100.
    QTest::newRow("4294967295 ms") << quint32(4294967295u);
    QTest::newRow("2147483648 ms, just past one part") << quint32(2147483648u);
}

void TestMessageTimer::longIntervalsAreWaitedInParts()
{
    QFETCH(quint32, interval);

    ManualClock clock;
    MessageTimer timer(clock);
    timer.setInterval(interval);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    timer.setEnabled(true);
    // The waits in between end within this one pass, and none of them may show as a timeout.
    clock.pass(milliseconds(interval) - 1ms);
    QCOMPARE(spy.count(), 0);
    clock.pass(1ms);
    QCOMPARE(spy.count(), 1);
}

// The one-shot pattern: the handler switches its own timer off.
void TestMessageTimer::disabledByItsHandler()
{
    ManualClock clock;
    MessageTimer timer(clock);
    timer.setInterval(50);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    connect(&timer, &MessageTimer::timeout, &timer, [&timer] { timer.setEnabled(false); });
    timer.setEnabled(true);

    clock.pass(50ms);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!timer.enabled());
    // Ten more intervals, to show that no wait was started again after the handler returned.
    for (int step = 0; step < 10; ++step)
        clock.pass(50ms);
    QCOMPARE(spy.count(), 1);
}

// A 1000 ms timer is touched after 500 ms. A restarted wait ends a full interval after the
// touch; an untouched one at the first deadline.
enum class Touch { NewInterval, OffAndOn, SameInterval, EnabledAgain };

void TestMessageTimer::restart_data()
{
    QTest::addColumn<Touch>("touch");
    QTest::addColumn<int>("ticksAfterMs"); // counted from the touch

    QTest::newRow("new interval restarts") << Touch::NewInterval << 1001;
    QTest::newRow("off and on again restarts") << Touch::OffAndOn << 1000;
    QTest::newRow("same interval keeps the wait") << Touch::SameInterval << 500;
    QTest::newRow("enabled again keeps the wait") << Touch::EnabledAgain << 500;
}

void TestMessageTimer::restart()
{
    QFETCH(Touch, touch);
    QFETCH(int, ticksAfterMs);

    ManualClock clock;
    MessageTimer timer(clock);
    timer.setInterval(1000);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    timer.setEnabled(true);

    clock.pass(500ms);
    QCOMPARE(spy.count(), 0);
    switch (touch) {
    case Touch::NewInterval:
        // 1001 rather than 1000, since an equal value would count as no change; the tick is then
        // due 1501 ms after the start.
        timer.setInterval(1001);
        break;
    case Touch::OffAndOn:
        timer.setEnabled(false);
        timer.setEnabled(true);
        break;
    case Touch::SameInterval:
        timer.setInterval(1000);
        break;
    case Touch::EnabledAgain:
        timer.setEnabled(true);
        break;
    }
    clock.pass(milliseconds(ticksAfterMs) - 1ms);
    QCOMPARE(spy.count(), 0);
    clock.pass(1ms);
    QCOMPARE(spy.count(), 1);
}

void TestMessageTimer::partWait_data()
{
    QTest::addColumn<qint64>("remainingNs");
    QTest::addColumn<int>("wait");

    constexpr qint64 ms = 1'000'000;
    constexpr int kMax = std::numeric_limits<int>::max();
    // What partWait returns is the remaining time less 100 ms, capped at the largest int; from 200
    // ms down it is the whole remainder, rounded up.
    QTest::newRow("4294967295 ms: first part at QTimer's limit") << 4294967295 * ms << kMax;
    QTest::newRow("2147483648 ms: 100 ms short") << 2147483648 * ms << 2147483548;
    QTest::newRow("2147483747 ms: one part, then the final stretch") << 2147483747 * ms << kMax;
    QTest::newRow("1500 ms: ends 100 ms short, against timer slack") << 1500 * ms << 1400;
    QTest::newRow("201 ms: ends 100 ms short") << 201 * ms << 101;
    QTest::newRow("200 ms: the final stretch itself") << 200 * ms << 200;
    // Rounding down would give 0, the value that means tick now.
    QTest::newRow("1 ns is a whole ms, never early") << qint64(1) << 1;
    QTest::newRow("1.5 ms rounded up") << 1500 * 1000LL << 2;
    QTest::newRow("deadline reached: tick") << qint64(0) << 0;
    QTest::newRow("deadline passed: tick") << -5 * ms << 0;
}

void TestMessageTimer::partWait()
{
    QFETCH(qint64, remainingNs);
    QFETCH(int, wait);
    QCOMPARE(MessageTimer::partWait(nanoseconds(remainingNs)), wait);
}

// A handler that holds the thread for 400 ms makes the next tick late; the one after it must
// still wait a whole interval after that late tick, where a fixed grid of deadlines would bring
// it 150 ms early.
void TestMessageTimer::noCatchUpAfterALateTick()
{
    constexpr auto kInterval = 250ms;
    ManualClock clock;
    MessageTimer timer(clock);
    timer.setInterval(quint32(kInterval.count()));
    QList<Clock::TimePoint> ticks;
    connect(&timer, &MessageTimer::timeout, this, [&] {
        // Noted before the clock is advanced, so the first entry is 250 ms and not 650. Only the
        // first tick stalls; the later ones must find a free thread.
        ticks.append(clock.monotonic());
        if (ticks.size() == 1)
            clock.advance(400ms);
    });
    const Clock::TimePoint start = clock.monotonic();
    timer.setEnabled(true);
    clock.pass(kInterval);
    QCOMPARE(ticks, QList{start + kInterval});
    // The late tick comes as soon as the loop runs again.
    clock.pass(0ms);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    QCOMPARE(ticks, (QList{start + kInterval, start + kInterval + 400ms}));
    clock.pass(kInterval - 1ms);
    QCOMPARE(ticks.size(), 2);
    clock.pass(1ms);
    // 900 ms after the start: the late tick at 650 plus a whole interval of 250.
    QCOMPARE(ticks.last(), start + 2 * kInterval + 400ms);
}

QTEST_GUILESS_MAIN(TestMessageTimer)
#include "tst_messagetimer.moc"
