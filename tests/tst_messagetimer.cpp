#include "platform/MessageTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <limits>

using namespace std::chrono;

class TestMessageTimer : public QObject
{
    Q_OBJECT

private slots:
    void ticks();
    void neverTicks_data();
    void neverTicks();
    void disabledByItsHandler();
    void restart_data();
    void restart();
    void partWait_data();
    void partWait();
    void noCatchUpAfterALateTick();
};

void TestMessageTimer::ticks()
{
    MessageTimer timer;
    timer.setInterval(50);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 5000);
}

// Each case runs beside a 300 ms control timer; by its tick a 50 ms timer would have ticked often.
void TestMessageTimer::neverTicks_data()
{
    QTest::addColumn<quint32>("interval");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("interval 0") << quint32(0) << true;
    QTest::newRow("disabled") << quint32(50) << false;
    QTest::newRow("4294967295 ms, waited in parts") << quint32(4294967295u) << true;
    QTest::newRow("2147483648 ms, just past one part") << quint32(2147483648u) << true;
}

void TestMessageTimer::neverTicks()
{
    QFETCH(quint32, interval);
    QFETCH(bool, enabled);

    MessageTimer timer;
    timer.setInterval(interval);
    timer.setEnabled(enabled);
    QCOMPARE(timer.interval(), interval);
    QCOMPARE(timer.enabled(), enabled);
    QSignalSpy spy(&timer, &MessageTimer::timeout);

    MessageTimer control;
    control.setInterval(300);
    QSignalSpy controlSpy(&control, &MessageTimer::timeout);
    control.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(controlSpy.count() >= 1, 5000);
    QCOMPARE(spy.count(), 0);
}

// The one-shot pattern: the handler switches its own timer off.
void TestMessageTimer::disabledByItsHandler()
{
    MessageTimer timer;
    timer.setInterval(50);
    QSignalSpy spy(&timer, &MessageTimer::timeout);
    connect(&timer, &MessageTimer::timeout, &timer, [&timer] { timer.setEnabled(false); });
    timer.setEnabled(true);

    MessageTimer control;
    control.setInterval(400);
    QSignalSpy controlSpy(&control, &MessageTimer::timeout);
    control.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(controlSpy.count() >= 1, 5000);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!timer.enabled());
}

// A 1000 ms timer is touched after 500 ms. A restarted wait ends no earlier than a full
// interval after the touch; an untouched one ends about 500 ms before that.
enum class Touch { NewInterval, OffAndOn, SameInterval, EnabledAgain };

void TestMessageTimer::restart_data()
{
    QTest::addColumn<Touch>("touch");
    QTest::addColumn<bool>("restarts");

    QTest::newRow("new interval restarts") << Touch::NewInterval << true;
    QTest::newRow("off and on again restarts") << Touch::OffAndOn << true;
    QTest::newRow("same interval keeps the wait") << Touch::SameInterval << false;
    QTest::newRow("enabled again keeps the wait") << Touch::EnabledAgain << false;
}

void TestMessageTimer::restart()
{
    QFETCH(Touch, touch);
    QFETCH(bool, restarts);

    MessageTimer timer;
    timer.setInterval(1000);
    QElapsedTimer clock;
    qint64 tickedAt = -1;
    connect(&timer, &MessageTimer::timeout, this, [&] {
        if (tickedAt < 0)
            tickedAt = clock.elapsed();
    });
    clock.start();
    timer.setEnabled(true);

    QTest::qWait(500);
    QCOMPARE(tickedAt, -1);
    const qint64 touchedAt = clock.elapsed();
    switch (touch) {
    case Touch::NewInterval:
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
    QTRY_VERIFY_WITH_TIMEOUT(tickedAt >= 0, 10000);

    QVERIFY2(tickedAt >= 1000, qPrintable(QString::number(tickedAt)));
    if (restarts)
        QVERIFY2(tickedAt >= touchedAt + 1000, qPrintable(QString::number(tickedAt - touchedAt)));
    else
        QVERIFY2(tickedAt < touchedAt + 1000, qPrintable(QString::number(tickedAt - touchedAt)));
}

void TestMessageTimer::partWait_data()
{
    QTest::addColumn<qint64>("remainingNs");
    QTest::addColumn<int>("wait");

    constexpr qint64 ms = 1'000'000;
    constexpr int kMax = std::numeric_limits<int>::max();
    QTest::newRow("4294967295 ms: first part at QTimer's limit") << 4294967295 * ms << kMax;
    QTest::newRow("2147483648 ms: 100 ms short") << 2147483648 * ms << 2147483548;
    QTest::newRow("2147483747 ms: one part, then the final stretch") << 2147483747 * ms << kMax;
    QTest::newRow("1500 ms: ends 100 ms short, against timer slack") << 1500 * ms << 1400;
    QTest::newRow("201 ms: ends 100 ms short") << 201 * ms << 101;
    QTest::newRow("200 ms: the final stretch itself") << 200 * ms << 200;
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

// A handler that holds the thread makes the next tick late; the one after it must still wait a
// whole interval, where a fixed grid of deadlines would bring it 150 ms early. Timers only ever
// come late, so the lower bound holds on a loaded machine too.
void TestMessageTimer::noCatchUpAfterALateTick()
{
    constexpr int kInterval = 250;
    MessageTimer timer;
    timer.setInterval(kInterval);
    QList<qint64> ticks;
    QElapsedTimer clock;
    connect(&timer, &MessageTimer::timeout, this, [&] {
        ticks.append(clock.nsecsElapsed());
        if (ticks.size() == 1)
            QThread::msleep(400);
    });
    clock.start();
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 4, 10000);
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        const qint64 spacingMs = (ticks[i] - ticks[i - 1]) / 1000000;
        QVERIFY2(spacingMs >= kInterval - 1,
            qPrintable(QString("tick %1 came %2 ms after the one before").arg(i).arg(spacingMs)));
    }
}

QTEST_GUILESS_MAIN(TestMessageTimer)
#include "tst_messagetimer.moc"
