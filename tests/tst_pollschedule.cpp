/*
 * Checks planTick() by comparing whole plans with literal tables: given a step number and a device
 * address, it must return the step taken, log lines, a text frame, the targets to clear and the
 * next step. Data functions fill the rows with the help of small builders for targets and frames,
 * and the test functions fetch each row and compare. No state passes between calls; the step to
 * continue with travels in the plan itself.
 */
#include "link/PollSchedule.h"

#include <QTest>

// Qt Test calls this to print targets when a comparison fails, and frees the result with delete[].
// Both branches therefore return a qstrdup() copy, which also outlives the temporary QByteArray. A
// non-null readOut decides which form is printed.
char *toString(const Target &target)
{
    if (target.readOut)
        return qstrdup(target.readOut);
    return qstrdup(QByteArray(
        "cell(" + QByteArray::number(target.col) + "," + QByteArray::number(target.row) + ")"));
}

namespace {

Target readOut(const char *name)
{
    return Target{name};
}

Target cell(int col, int row)
{
    return Target{nullptr, col, row};
}

// The sixteen unit cells of grid rows first..last, row by row, left to right.
QList<Target> unitRows(int first, int last)
{
    // The order matters, since lists compare element by element: unitRows(1, 3) gives (4,1) to
    // (19,1), then rows 2 and 3, 48 targets in all. If first is above last, the list is empty.
    QList<Target> cells;
    for (int row = first; row <= last; ++row) {
        for (int col = 4; col <= 19; ++col)
            cells.append(cell(col, row));
    }
    return cells;
}

QByteArray frame(const char *text)
{
    return QByteArray(text) + "\r\n";
}

} // namespace

class TestPollSchedule : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the one of the same name plus _data, so renaming one without
    // the other leaves the test without its rows.
    void plansStep_data();
    void plansStep();
    void wrapsToStepZero_data();
    void wrapsToStepZero();
    void sendsLowByteOfDeviceAddress_data();
    void sendsLowByteOfDeviceAddress();
};

void TestPollSchedule::plansStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<Target>>("cleared");

    const auto lines = [](std::initializer_list<const char *> utf8) {
        QStringList list;
        for (const char *line : utf8)
            list.append(QString::fromUtf8(line));
        return list;
    };

    QTest::newRow("0 alarm reset")
        << 0 << lines({"先下发个告警复位命令："}) << frame(":010600000001F8") << QList<Target>{};
    // The log range follows from the frame: 0x68 is 104 and 0x11 is 17, hence 105 to 121. The last
    // byte brings the sum of all bytes to zero modulo 256: 01+04+00+68+00+11 is 7E, and 7E+82 is
    // 100.
    QTest::newRow("1 temperature and humidity")
        << 1 << lines({"取数据开始：", "取温度和湿度：105~121"}) << frame(":01040068001182")
        << QList<Target>{readOut("RzStatusPane1"), readOut("RzStatusPane2")};
    QTest::newRow("2 leading data")
        << 2 << lines({"取前面数据：1~8"}) << frame(":010400000008F3")
        << QList<Target>{readOut("StaticText1"), readOut("StaticText2"), readOut("StaticText3"),
               readOut("StaticText4"), readOut("StaticText5"), readOut("StaticText6"),
               readOut("StaticText7"), readOut("StaticText8")};
    QTest::newRow("3 rows 1-3") << 3 << lines({"取部分数据1：9~56"}) << frame(":010400080030C3")
                                << unitRows(1, 3);
    QTest::newRow("4 rows 4-6") << 4 << lines({"取部分数据2：57~104"}) << frame(":01040038003093")
                                << unitRows(4, 6);
    QTest::newRow("5 rows 7-8") << 5 << lines({"取部分数据3：137~168"}) << frame(":01040088002053")
                                << unitRows(7, 8);
    QTest::newRow("6 rows 9-11") << 6 << lines({"取部分数据4：169~216"}) << frame(":010400A8003023")
                                 << unitRows(9, 11);
    QTest::newRow("7 rows 12-14") << 7 << lines({"取部分数据5：217~264"})
                                  << frame(":010400D80030F3") << unitRows(12, 14);
    // The targets can be fewer than the frame's count: here 16+1+16 = 33 against 0x30 = 48.
    QTest::newRow("8 row 15, cell (4,16), row 17")
        << 8 << lines({"取部分数据6：265~312"}) << frame(":010401080030C2")
        << unitRows(15, 15) + QList<Target>{cell(4, 16)} + unitRows(17, 17);
    QTest::newRow("9 cell (4,18), row 19")
        << 9 << lines({"取部分数据7：313~344"}) << frame(":010401380020A2")
        << QList<Target>{cell(4, 18)} + unitRows(19, 19);
    QTest::newRow("10 rows 20-21")
        << 10 << lines({"取部分数据8：345~376"}) << frame(":01040158002082") << unitRows(20, 21);
    // From here on the second byte is 03 instead of 04, and the log numbers start again lower:
    // 0x22 is 34, hence 35.
    QTest::newRow("11 rows 22-24 holding")
        << 11 << lines({"取部分数据9：35~82"}) << frame(":010300220030AA") << unitRows(22, 24);
    QTest::newRow("12 rows 25-26")
        << 12 << lines({"取部分数据10：83~114"}) << frame(":0103005200208A") << unitRows(25, 26);
    QTest::newRow("13 rows 27-29")
        << 13 << lines({"取部分数据11：243~290"}) << frame(":010300F20030DA") << unitRows(27, 29);
    QTest::newRow("14 rows 30-31")
        << 14 << lines({"取部分数据12：291~322"}) << frame(":010301220020B9") << unitRows(30, 31);
    QTest::newRow("15 rows 32-33")
        << 15 << lines({"取部分数据13：339~370"}) << frame(":01030152002089") << unitRows(32, 33);
    QTest::newRow("16 rows 34-35")
        << 16 << lines({"取部分数据14：371~402"}) << frame(":01030172002069") << unitRows(34, 35);
    QTest::newRow("17 rows 36-38")
        << 17 << lines({"取部分数据15：419~466"}) << frame(":010301A2003029") << unitRows(36, 38);
    QTest::newRow("18 rows 39-41")
        << 18 << lines({"取部分数据16：467~514"}) << frame(":010301D20030F9") << unitRows(39, 41);
}

void TestPollSchedule::plansStep()
{
    QFETCH(int, step);
    QFETCH(QStringList, logLines);
    // This local hides the helper frame(); the fetched bytes already end in CR LF.
    QFETCH(QByteArray, frame);
    QFETCH(QList<Target>, cleared);

    const TickPlan plan = planTick(quint8(step), 1);
    QCOMPARE(plan.step, step);
    QCOMPARE(plan.logLines, logLines);
    QCOMPARE(plan.frame, frame);
    QCOMPARE(plan.cleared, cleared);
    // Step 18 must give 19, not 0: the wrap is left to the next call.
    QCOMPARE(plan.nextPollStep, quint8(step + 1));
}

void TestPollSchedule::wrapsToStepZero_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::newRow("19 after step 18") << 19;
    QTest::newRow("200") << 200;
    // The largest quint8, where a plain increment would give 0 instead of the expected 1.
    QTest::newRow("255") << 255;
}

void TestPollSchedule::wrapsToStepZero()
{
    QFETCH(int, pollStep);
    const TickPlan plan = planTick(quint8(pollStep), 1);
    QCOMPARE(plan.step, 0);
    QCOMPARE(plan.frame, frame(":010600000001F8"));
    QCOMPARE(plan.nextPollStep, quint8(1));
}

void TestPollSchedule::sendsLowByteOfDeviceAddress_data()
{
    QTest::addColumn<int>("deviceAddr");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("257 sends 01") << 257 << frame(":010600000001F8");
    QTest::newRow("255 sends FF") << 255 << frame(":FF0600000001FA");
    // 300 is 0x12C, so 2C is sent, and the last byte follows it: 2C+06+01 is 33, and 33+CD is 100.
    QTest::newRow("300 sends 2C") << 300 << frame(":2C0600000001CD");
    QTest::newRow("-1 sends FF") << -1 << frame(":FF0600000001FA");
}

void TestPollSchedule::sendsLowByteOfDeviceAddress()
{
    QFETCH(int, deviceAddr);
    QFETCH(QByteArray, frame);
    QCOMPARE(planTick(0, deviceAddr).frame, frame);
}

QTEST_GUILESS_MAIN(TestPollSchedule)
#include "tst_pollschedule.moc"
