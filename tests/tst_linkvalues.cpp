// The link's own record of the decoded values: what a reply leaves there, what it does not,
// the traffic counted since start, and when a value stops being current.

#include "link/LinkValues.h"
#include "link/TickPlan.h"
#include "tests/ControllerModel.h"
#include "tests/GoldenCycle.h"

#include <QTest>

namespace {

constexpr qint64 kReplyTime = 1'700'000'000'123;

// A controller that answers every read of the poll cycle with the model's values, except the
// asks of `silentStep` in the cycles listed.
struct Controller
{
    int silentStep = -1;
    QList<int> silentCycles;

    std::optional<QByteArray> answer(int step, int cycle) const
    {
        const PollStep &request = kPollSchedule[step];
        if (!request.isRead() || (step == silentStep && silentCycles.contains(cycle)))
            return std::nullopt;
        return reply(request.function, request.start + 1, request.quantity);
    }
};

} // namespace

class TestLinkValues : public QObject
{
    Q_OBJECT

private slots:
    void keepsEveryRegisterOfAReply_data();
    void keepsEveryRegisterOfAReply();
    void keepsNothingOfAChunkOfOtherLength_data();
    void keepsNothingOfAChunkOfOtherLength();
    void keepsALateReplyAsTheNewerStepsOwn();
    void countsTrafficSinceStart();
    void freshForThreePollCycles_data();
    void freshForThreePollCycles();
    void staleAfterThreeUnansweredCycles_data();
    void staleAfterThreeUnansweredCycles();
};

void TestLinkValues::keepsEveryRegisterOfAReply_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("firstRegister");
    QTest::addColumn<int>("quantity");
    for (const GoldenStep &golden : goldenSteps()) {
        if (golden.quantity > 0)
            QTest::addRow("step %d", golden.step)
                << golden.step << golden.function << golden.firstRegister << golden.quantity;
    }
}

// Every register the request read is kept, also those the screen does not show (106 to 120,
// 282 to 296), and none beyond it.
void TestLinkValues::keepsEveryRegisterOfAReply()
{
    QFETCH(int, step);
    QFETCH(int, function);
    QFETCH(int, firstRegister);
    QFETCH(int, quantity);

    LinkValues values;
    values.tickSent(true);
    const std::optional<TakenReply> taken = values.takeChunk(
        quint8(step + 1), 1, reply(function, firstRegister, quantity), kReplyTime);
    QVERIFY(taken);
    QCOMPARE(taken->step, step);
    QVERIFY(taken->isSound());
    for (int reg = firstRegister; reg < firstRegister + quantity; ++reg) {
        QCOMPARE(values.field(step, reg - firstRegister), modelValue(function, reg));
        QCOMPARE(values.freshValue(step, quint16(reg)), std::optional(modelValue(function, reg)));
    }
    QCOMPARE(values.freshValue(step, quint16(firstRegister - 1)), std::nullopt);
    QCOMPARE(values.freshValue(step, quint16(firstRegister + quantity)), std::nullopt);
    for (int other = 0; other < kPollSteps; ++other)
        QCOMPARE(values.isFresh(other), other == step);
    QCOMPARE(values.lastReplyTime(), std::optional(kReplyTime));
    QCOMPARE(values.repliesDecoded(), 1u);
}

void TestLinkValues::keepsNothingOfAChunkOfOtherLength_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QByteArray>("chunk");

    const QByteArray rows1to3 = reply(4, 9, 48);
    QTest::newRow("first part of a split reply") << 4 << rows1to3.first(100);
    QTest::newRow("two replies in one chunk") << 3 << reply(4, 1, 8) + reply(4, 1, 8);
    QTest::newRow("exception reply") << 4 << QByteArray(":01840279\r\n");
    QTest::newRow("echo of the alarm reset") << 1 << QByteArray(":010600000001F8\r\n");
    QTest::newRow("before the first tick") << 0 << reply(4, 1, 8);
    QTest::newRow("203 characters at 20") << 20 << rows1to3;
}

// A chunk that is not the expected reply is counted and changes no value: the values of an
// earlier reply to the same step stay, with their time.
void TestLinkValues::keepsNothingOfAChunkOfOtherLength()
{
    QFETCH(int, pollStep);
    QFETCH(QByteArray, chunk);

    LinkValues values;
    const int step = pollStep >= 1 && pollStep <= kPollSteps ? pollStep - 1 : 3;
    const PollStep &request = kPollSchedule[step];
    if (request.isRead())
        QVERIFY(values.takeChunk(quint8(step + 1), 1,
            reply(request.function, request.start + 1, request.quantity), kReplyTime));
    const LinkValues before = values;

    QVERIFY(!values.takeChunk(quint8(pollStep), 1, chunk, kReplyTime + 5000));
    QCOMPARE(values.chunksReceived(), before.chunksReceived() + 1);
    QCOMPARE(values.repliesDecoded(), before.repliesDecoded());
    QCOMPARE(values.lastReplyTime(), before.lastReplyTime());
    for (int s = 0; s < kPollSteps; ++s) {
        QCOMPARE(values.isFresh(s), before.isFresh(s));
        for (int field = 0; field < kPollSchedule[s].quantity && kPollSchedule[s].isRead(); ++field)
            QCOMPARE(values.field(s, field), before.field(s, field));
    }
}

// A reply judged against the newer step is that step's, as on the screen: the late reply to
// step 6 (registers 169 to 216) arriving at 8 is kept as registers 217 to 264.
void TestLinkValues::keepsALateReplyAsTheNewerStepsOwn()
{
    LinkValues values;
    QVERIFY(values.takeChunk(8, 1, reply(4, 169, 48), kReplyTime));
    QVERIFY(values.isFresh(7));
    QVERIFY(!values.isFresh(6));
    QCOMPARE(values.freshValue(7, 217), std::optional(modelValue(4, 169)));
}

void TestLinkValues::countsTrafficSinceStart()
{
    LinkValues values;
    values.tickSent(true);
    values.tickSent(false);
    values.tickSent(true);
    QVERIFY(values.takeChunk(2, 1, reply(4, 105, 17), kReplyTime));
    QVERIFY(!values.takeChunk(2, 1, QByteArray("noise"), kReplyTime));
    QCOMPARE(values.ticks(), 3u);
    QCOMPARE(values.requestsSent(), 2u);
    QCOMPARE(values.chunksReceived(), 2u);
    QCOMPARE(values.repliesDecoded(), 1u);
    QCOMPARE(LinkValues().lastReplyTime(), std::nullopt);
}

void TestLinkValues::freshForThreePollCycles_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("fresh");
    QTest::newRow("just decoded") << 0 << true;
    QTest::newRow("one cycle later") << 19 << true;
    QTest::newRow("third ask out, its answer not yet in") << 57 << true;
    QTest::newRow("the tick after the third ask in vain") << 58 << false;
    QTest::newRow("ten cycles later") << 190 << false;
}

// Counted in ticks, not in time: while the poll cycle is paused no tick goes, and a value is
// as current as when the pause began, however long it lasts.
void TestLinkValues::freshForThreePollCycles()
{
    QFETCH(int, ticks);
    QFETCH(bool, fresh);

    LinkValues values;
    QVERIFY(!values.isFresh(1));
    values.tickSent(true);
    QVERIFY(values.takeChunk(2, 1, reply(4, 105, 17), kReplyTime));
    for (int i = 0; i < ticks; ++i)
        values.tickSent(i % 2 == 0);
    QCOMPARE(values.isFresh(1), fresh);
    QCOMPARE(values.freshValue(1, 121).has_value(), fresh);
    QCOMPARE(values.lastReplyTime(), std::optional(kReplyTime));
}

void TestLinkValues::staleAfterThreeUnansweredCycles_data()
{
    QTest::addColumn<QList<int>>("silentCycles");
    QTest::addColumn<QList<int>>("staleCycles");
    QTest::newRow("answered every cycle") << QList<int>{} << QList<int>{};
    QTest::newRow("one ask in vain") << QList<int>{2} << QList<int>{};
    QTest::newRow("two in a row") << QList<int>{2, 3} << QList<int>{};
    QTest::newRow("every other one") << QList<int>{2, 4, 6} << QList<int>{};
    QTest::newRow("three in a row") << QList<int>{2, 3, 4} << QList<int>{5};
    QTest::newRow("four in a row") << QList<int>{2, 3, 4, 5} << QList<int>{5, 6};
}

// The poll cycle as the window runs it, with the controller silent on step 17 in some cycles:
// the step's value is looked at just before each of its asks.
void TestLinkValues::staleAfterThreeUnansweredCycles()
{
    QFETCH(QList<int>, silentCycles);
    QFETCH(QList<int>, staleCycles);

    constexpr int kStep = 17;
    const Controller controller{kStep, silentCycles};
    LinkValues values;
    quint8 pollStep = 0;
    QList<int> stale;
    for (int cycle = 0; cycle < 8; ++cycle) {
        for (int tick = 0; tick < kPollSteps; ++tick) {
            const TickPlan plan = planTick(pollStep, 1);
            if (plan.step == kStep && cycle > 0 && !values.isFresh(kStep))
                stale.append(cycle);
            pollStep = plan.nextPollStep;
            values.tickSent(true);
            if (const std::optional<QByteArray> chunk = controller.answer(plan.step, cycle))
                QVERIFY(values.takeChunk(pollStep, 1, *chunk, kReplyTime));
        }
    }
    QCOMPARE(stale, staleCycles);
}

QTEST_GUILESS_MAIN(TestLinkValues)
#include "tst_linkvalues.moc"
