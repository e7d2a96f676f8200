/*
 * Checks what planTick makes of a poll step and a device address. The steps from goldenSteps() are
 * compared in full, then come steps past the end of the cycle and addresses that do not fit a
 * byte. The helpers turn a plan's frame and log lines into Qt values for these comparisons.
 */
#include "link/TickPlan.h"
#include "tests/GoldenCycle.h"

#include <QTest>

namespace {

QByteArray frameOf(const TickPlan &plan)
{
    return QByteArray(plan.frame.data(), plan.frame.size());
}

QStringList logLinesOf(const TickPlan &plan)
{
    QStringList lines;
    for (const char *line : plan.logLines())
        lines.append(QString::fromUtf8(line));
    return lines;
}

// Adds only the line end; the text must already hold the colon and the check digits.
QByteArray frame(const char *text)
{
    return QByteArray(text) + "\r\n";
}

} // namespace

class TestTickPlan : public QObject
{
    Q_OBJECT

private slots:
    void plansStep_data();
    void plansStep();
    void wrapsToStepZero_data();
    void wrapsToStepZero();
    void sendsLowByteOfDeviceAddress_data();
    void sendsLowByteOfDeviceAddress();
};

void TestTickPlan::plansStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<QByteArray>("frame");

    for (const GoldenStep &golden : goldenSteps())
        QTest::addRow("step %d", golden.step) << golden.step << golden.logLines << golden.frame;
}

void TestTickPlan::plansStep()
{
    QFETCH(int, step);
    QFETCH(QStringList, logLines);
    QFETCH(QByteArray, frame);

    const TickPlan plan = planTick(quint8(step), 1);
    QCOMPARE(plan.step, step);
    QCOMPARE(logLinesOf(plan), logLines);
    QCOMPARE(frameOf(plan), frame);
    // Compares addresses: the entry must point into kStepMap itself, so an equal copy would fail.
    QCOMPARE(plan.entry, &kStepMap[step]);
    // The successor is not wrapped here: after 18 it is 19, and planTick turns that into step 0 on
    // the next call.
    QCOMPARE(plan.nextPollStep, quint8(step + 1));
}

void TestTickPlan::wrapsToStepZero_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::newRow("19 after step 18") << 19;
    QTest::newRow("200") << 200;
    QTest::newRow("255") << 255;
}

void TestTickPlan::wrapsToStepZero()
{
    QFETCH(int, pollStep);
    const TickPlan plan = planTick(quint8(pollStep), 1);
    QCOMPARE(plan.step, 0);
    QCOMPARE(logLinesOf(plan), QStringList{QStringLiteral("先下发个告警复位命令：")});
    QCOMPARE(frameOf(plan), frame(":010600000001F8"));
    QCOMPARE(plan.entry, &kStepMap[0]);
    QCOMPARE(plan.nextPollStep, quint8(1));
}

void TestTickPlan::sendsLowByteOfDeviceAddress_data()
{
    QTest::addColumn<int>("deviceAddr");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("257 sends 01") << 257 << frame(":010600000001F8");
    QTest::newRow("255 sends FF") << 255 << frame(":FF0600000001FA");
    // 300 is 12C hex, so 2C is sent; the check byte covers the cut address: 2C+06+01 is 33, which
    // gives CD.
    QTest::newRow("300 sends 2C") << 300 << frame(":2C0600000001CD");
    QTest::newRow("-1 sends FF") << -1 << frame(":FF0600000001FA");
}

void TestTickPlan::sendsLowByteOfDeviceAddress()
{
    QFETCH(int, deviceAddr);
    QFETCH(QByteArray, frame);
    QCOMPARE(frameOf(planTick(0, deviceAddr)), frame);
}

QTEST_GUILESS_MAIN(TestTickPlan)
#include "tst_tickplan.moc"
