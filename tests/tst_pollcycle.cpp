// The poll cycle and the reply decoder as the operator sees them: ticks and receive chunks on a
// real window whose link runs over a pseudo-terminal, checked by the log, the bytes on the wire,
// the read-outs, the grid cells and the counters.

#include "link/Comm.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/Controls.h"
#include "terminal/MainForm.h"
#include "tests/ControllerModel.h"
#include "tests/GoldenCycle.h"
#include "tests/LogMessages.h"
#include "tests/PtyPair.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

namespace {

// Text of every read-out and grid cell, keyed by targetText().
using Texts = QHash<QByteArray, QString>;

constexpr ReadOut kEveryReadOut[] = {ReadOut::RoomHumidity, ReadOut::RoomTemperature,
    ReadOut::EventNumber, ReadOut::ControllerNumber, ReadOut::Minute, ReadOut::Hour, ReadOut::Date,
    ReadOut::EventType, ReadOut::SystemAlarm, ReadOut::SystemStatus};

// What the controller answers to a request: the echo of a register write, the registers read.
QByteArray answer(const QByteArray &request)
{
    const int function = request.mid(3, 2).toInt(nullptr, 16);
    const int start = request.mid(5, 4).toInt(nullptr, 16);
    const int word = request.mid(9, 4).toInt(nullptr, 16);
    return function == 6 ? request : reply(function, start + 1, word);
}

QString dumpOf(const QByteArray &bytes)
{
    QString dump;
    for (const char c : bytes)
        dump += QString::asprintf("%02X ", quint8(c));
    return dump;
}

// Written without the window's arithmetic, with the locale's decimal separator.
QString displayed(quint16 value, DisplayKind kind)
{
    QString text;
    switch (kind) {
    case DisplayKind::Whole:
        return QString::asprintf("%u", value);
    case DisplayKind::Tenths:
        text = QString::asprintf("%.1f", value / 10.0);
        break;
    case DisplayKind::Hundredths:
        text = QString::asprintf("%.1f", ((value + 5) / 10) / 10.0);
        break;
    }
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

Texts textsOf(int function, const QList<GoldenShown> &shown)
{
    Texts texts;
    for (const GoldenShown &s : shown)
        texts.insert(targetText(s.target), displayed(modelValue(function, s.reg), s.kind));
    return texts;
}

Texts filledByStep(int step)
{
    const GoldenStep golden = goldenSteps().at(step);
    return textsOf(golden.function, golden.shown);
}

Texts everyStepFilled()
{
    Texts texts;
    for (const GoldenStep &golden : goldenSteps())
        texts.insert(textsOf(golden.function, golden.shown));
    return texts;
}

// The same spots, empty: what a tick clears is what its reply fills.
Texts emptied(Texts texts)
{
    for (QString &text : texts)
        text.clear();
    return texts;
}

} // namespace

class tst_PollCycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tickSendsStep_data();
    void tickSendsStep();
    void sendCounterCountsEveryAcceptedRequest();
    void closedLinkStillCycles_data();
    void closedLinkStillCycles();

    void decodesReplyIntoWidgets_data();
    void decodesReplyIntoWidgets();
    void ignoresChunkOfOtherLength_data();
    void ignoresChunkOfOtherLength();

    void gridFixedTexts_data();
    void gridFixedTexts();
    void gridAfterStartUp();

    void fullCycleAgainstController();
    void stalledLineHoldsRequestsBack();

private:
    TMainForm &makeForm(const QByteArray &config = kPtyConfig);
    StringGrid &grid() const;
    QString text(const char *name) const;
    QString text(ReadOut readOut) const;
    QStringList logMessages() const;
    QStringList logSince(int lines) const;
    void markEverySpot();
    Texts state() const;
    void verifyState(const Texts &before, const Texts &changed) const;

    static constexpr const char *kPtyConfig
        = "[Main]\nComPort=7\nInterval=0\n[Ports]\nCOM7=@PTY@\n";

    QTemporaryDir m_dir;
    PtyPair m_pty;
    QByteArray m_dropped;
    std::unique_ptr<TMainForm> m_form;
};

void tst_PollCycle::initTestCase()
{
    // A comma as decimal separator shows that tenths follow the regional settings.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void tst_PollCycle::init()
{
    // A port without a [Ports] entry must never reach a real serial device in a test.
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    QVERIFY(m_pty.open());
}

void tst_PollCycle::cleanup()
{
    m_form.reset();
    m_pty.close();
    QFile::remove(m_dir.filePath(QStringLiteral("Config.ini")));
}

TMainForm &tst_PollCycle::makeForm(const QByteArray &config)
{
    QByteArray text = config;
    text.replace("@PTY@", m_pty.slavePath.toLocal8Bit());
    text.replace("@DIR@", m_dir.path().toLocal8Bit());
    // The replies come over a pseudo-terminal, cut at the receive gap in real time.
    m_form = std::make_unique<TMainForm>(writeConfig(m_dir, text), Clock::system());
    // The one-second start timer resets the counters; a cycle over the line takes longer.
    m_form->Timer1->setEnabled(false);
    return *m_form;
}

StringGrid &tst_PollCycle::grid() const
{
    return *m_form->findChild<StringGrid *>(QStringLiteral("RzStringGrid1"));
}

QString tst_PollCycle::text(const char *name) const
{
    return m_form->findChild<QWidget *>(QString::fromLatin1(name))->property("text").toString();
}

QString tst_PollCycle::text(ReadOut readOut) const
{
    return text(goldenName(readOut));
}

QStringList tst_PollCycle::logMessages() const
{
    return ::logMessages(*m_form);
}

QStringList tst_PollCycle::logSince(int lines) const
{
    return logMessages().mid(lines);
}

// A marker in every unit cell and read-out, so that what a tick or reply touches shows;
// the "not used" cells keep their text.
void tst_PollCycle::markEverySpot()
{
    for (const ReadOut readOut : kEveryReadOut)
        m_form->findChild<QWidget *>(QString::fromLatin1(goldenName(readOut)))
            ->setProperty("text", "mark");
    for (int row = 1; row < 42; ++row) {
        for (int col = 4; col < 20; ++col) {
            if (grid().cell(col, row) != QLatin1String("not used"))
                grid().setCell(col, row, QStringLiteral("mark"));
        }
    }
}

Texts tst_PollCycle::state() const
{
    Texts texts;
    for (const ReadOut readOut : kEveryReadOut)
        texts.insert(targetText(readOut), text(readOut));
    for (int row = 0; row < 42; ++row) {
        for (int col = 0; col < 20; ++col)
            texts.insert(targetText(GridCell{col, row}), grid().cell(col, row));
    }
    return texts;
}

// Every read-out and cell holds its text from `before`, unless `changed` gives a new one.
void tst_PollCycle::verifyState(const Texts &before, const Texts &changed) const
{
    const Texts now = state();
    QStringList wrong;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString expected = changed.value(it.key(), it.value());
        if (now.value(it.key()) != expected)
            wrong.append(QStringLiteral("%1 is \"%2\", expected \"%3\"")
                             .arg(QString::fromLatin1(it.key()), now.value(it.key()), expected));
    }
    wrong.sort();
    QVERIFY2(wrong.isEmpty(),
        qPrintable(QString::number(wrong.size()) + QStringLiteral(" wrong: ")
            + wrong.mid(0, 8).join(QStringLiteral("; "))));
}

void tst_PollCycle::tickSendsStep_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QStringList>("stepLines");
    QTest::addColumn<int>("sentStep");

    const auto row = [](const char *name, int pollStep, std::initializer_list<const char *> lines,
                         int sentStep) {
        QStringList list;
        for (const char *line : lines)
            list.append(QString::fromUtf8(line));
        QTest::newRow(name) << pollStep << list << sentStep;
    };
    // The schedule test holds every step; these show the wiring: the write, two log lines and
    // the panes, the eight static texts, cells of a full row and of a shared one, the wrap.
    row("0 alarm reset", 0, {"先下发个告警复位命令："}, 0);
    row("1 temperature and humidity", 1, {"取数据开始：", "取温度和湿度：105~121"}, 1);
    row("2 leading data", 2, {"取前面数据：1~8"}, 2);
    row("8 row 15, MIC1 of row 16, row 17", 8, {"取部分数据6：265~312"}, 8);
    row("19 after step 18 wraps to step 0", 19, {"先下发个告警复位命令："}, 0);
}

void tst_PollCycle::tickSendsStep()
{
    QFETCH(int, pollStep);
    QFETCH(QStringList, stepLines);
    QFETCH(int, sentStep);

    TMainForm &form = makeForm();
    QVERIFY(form.Comm1->isOpen());
    markEverySpot();
    const Texts before = state();
    const int logged = int(logMessages().size());
    form.FPollStep = quint8(pollStep);

    form.Timer2Timer();

    const QByteArray frame(kCycleFrames[sentStep]);
    const QString dump = dumpOf(frame);
    QCOMPARE(dump.size(), 51);
    QCOMPARE(logSince(logged), stepLines + QStringList({QStringLiteral("send(17):"), dump}));
    QCOMPARE(form.FPollStep, quint8(sentStep + 1));
    verifyState(before, emptied(filledByStep(sentStep)));
    QCOMPARE(m_pty.read(frame.size()), frame);
    QCOMPARE(form.FSendCount, 1u);
    QCOMPARE(text("RzStatusPane3"), QStringLiteral("1"));
}

// Every request the link took counts, the last of the cycle too, so that a full cycle on an
// open link counts 19.
void tst_PollCycle::sendCounterCountsEveryAcceptedRequest()
{
    TMainForm &form = makeForm();
    QByteArray cycle;
    for (const char *frame : kCycleFrames)
        cycle += frame;

    for (int tick = 1; tick <= 38; ++tick) {
        form.Timer2Timer();
        QCOMPARE(form.FSendCount, quint32(tick));
    }
    QCOMPARE(text("RzStatusPane3"), QStringLiteral("38"));
    QCOMPARE(form.FPollStep, quint8(19));
    QCOMPARE(m_pty.read(2 * cycle.size()), cycle + cycle);
}

void tst_PollCycle::closedLinkStillCycles_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("closeAfterStart");

    QTest::newRow("port on a missing device")
        << QByteArray("[Main]\nComPort=7\nInterval=0\n[Ports]\nCOM7=@DIR@/no-such-device\n")
        << false;
    QTest::newRow("link closed after start") << QByteArray(kPtyConfig) << true;
}

void tst_PollCycle::closedLinkStillCycles()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, closeAfterStart);

    TMainForm &form = makeForm(config);
    if (closeAfterStart) {
        QVERIFY(form.Comm1->isOpen());
        form.Comm1->CloseLink();
    }
    QVERIFY(!form.Comm1->isOpen());
    markEverySpot();
    const Texts before = state();

    for (int step = 0; step < 19; ++step) {
        const int logged = int(logMessages().size());
        form.Timer2Timer();
        const QStringList lines = logSince(logged);
        QCOMPARE(lines.size(), step == 1 ? 4 : 3);
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("send(17):"));
        QCOMPARE(lines.last(), dumpOf(kCycleFrames[step]));
        QCOMPARE(form.FPollStep, quint8(step + 1));
    }
    verifyState(before, emptied(everyStepFilled()));
    QCOMPARE(form.FSendCount, 0u);
    QCOMPARE(text("RzStatusPane3"), QString());
    if (closeAfterStart) // nothing queued for later either: a bounded wait for silence
        QCOMPARE(m_pty.read(1, 300), QByteArray());
}

void tst_PollCycle::decodesReplyIntoWidgets_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<Texts>("filled");

    // The link's decoding test holds every step; these show the wiring: the panes in tenths with
    // the locale's separator, the eight static texts, hundredths, a shared cell.
    for (const int step : {1, 2, 5, 8}) {
        const GoldenStep golden = goldenSteps().at(step);
        const QByteArray chunk = reply(golden.function, golden.firstRegister, golden.quantity);
        QTest::addRow("reply to step %d (%d characters) at %d", step, int(chunk.size()), step + 1)
            << step + 1 << chunk << textsOf(golden.function, golden.shown);
    }
    // The reply to step 6 comes after step 7 has gone out: it lands where step 7's would.
    QTest::newRow("late reply to step 6 at 8 fills rows 12-14")
        << 8 << reply(4, 169, 48) << textsOf(4, golden::unitRows(12, 14, 169, DisplayKind::Tenths));
}

void tst_PollCycle::decodesReplyIntoWidgets()
{
    QFETCH(int, pollStep);
    QFETCH(QByteArray, chunk);
    QFETCH(Texts, filled);

    TMainForm &form = makeForm();
    markEverySpot();
    const Texts before = state();
    const int logged = int(logMessages().size());
    form.FPollStep = quint8(pollStep);

    form.Comm1ReceiveData(nullptr, chunk.constData(), quint16(chunk.size()));

    QCOMPARE(logSince(logged),
        (QStringList{QStringLiteral("recv(%1):").arg(chunk.size()), dumpOf(chunk)}));
    verifyState(before, filled);
    QCOMPARE(form.FRecvCount, 1u);
    QCOMPARE(form.FParseCount, 1u);
    QCOMPARE(text("RzStatusPane4"), QStringLiteral("1"));
    QCOMPARE(text("RzStatusPane5"), QStringLiteral("1"));
    QCOMPARE(form.FPollStep, quint8(pollStep));
}

void tst_PollCycle::ignoresChunkOfOtherLength_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QList<QByteArray>>("chunks");

    const QByteArray rows1to3 = reply(4, 9, 48);
    const QByteArray leading = reply(4, 1, 8);
    QTest::newRow("203-character reply split 100 + 103")
        << 4 << QList<QByteArray>{rows1to3.first(100), rows1to3.sliced(100)};
    QTest::newRow("two 43-character replies joined") << 3 << QList<QByteArray>{leading + leading};
    QTest::newRow("exception reply, 11 characters")
        << 4 << QList<QByteArray>{QByteArray(":01840279\r\n")};
    QTest::newRow("late 139-character reply while 203 expected")
        << 8 << QList<QByteArray>{reply(4, 137, 32)};
}

void tst_PollCycle::ignoresChunkOfOtherLength()
{
    QFETCH(int, pollStep);
    QFETCH(QList<QByteArray>, chunks);

    TMainForm &form = makeForm();
    markEverySpot();
    const Texts before = state();
    const int logged = int(logMessages().size());
    form.FPollStep = quint8(pollStep);

    QStringList expectedLog;
    for (const QByteArray &chunk : chunks) {
        form.Comm1ReceiveData(nullptr, chunk.constData(), quint16(chunk.size()));
        expectedLog << QStringLiteral("recv(%1):").arg(chunk.size()) << dumpOf(chunk);
    }

    QCOMPARE(logSince(logged), expectedLog);
    verifyState(before, {});
    QCOMPARE(form.FRecvCount, quint32(chunks.size()));
    QCOMPARE(text("RzStatusPane4"), QString::number(chunks.size()));
    QCOMPARE(form.FParseCount, 0u);
    QCOMPARE(text("RzStatusPane5"), QString());
}

void tst_PollCycle::gridFixedTexts_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");

    // The register map test holds the texts; these show they reach the grid unchanged.
    QTest::newRow("header 0") << 0 << 0 << QStringLiteral("编号");
    QTest::newRow("row 4 name ends in a blank")
        << 2 << 4 << QStringLiteral("Status Electrical Heater 1 ");
    QTest::newRow("row 30 1 - 99 degrees") << 3 << 30 << QStringLiteral("0 -> No, 1 - 99; [°C]");
}

void tst_PollCycle::gridFixedTexts()
{
    QFETCH(int, col);
    QFETCH(int, row);
    makeForm();
    QTEST(grid().cell(col, row), "text");
}

void tst_PollCycle::gridAfterStartUp()
{
    makeForm();
    StringGrid &g = grid();
    QCOMPARE(g.colWidth(0), 64);
    QCOMPARE(g.colWidth(1), 80);
    QCOMPARE(g.colWidth(2), 170);
    QCOMPARE(g.colWidth(3), 300);
    for (int col = 4; col < 20; ++col) {
        QCOMPARE(g.colWidth(col), 64);
        QCOMPARE(g.cell(col, 0), QStringLiteral("MIC%1").arg(col - 3));
    }
    for (int row = 1; row < 42; ++row) {
        QCOMPARE(g.cell(0, row), QString::number(row));
        for (int col = 4; col < 20; ++col) {
            const bool notUsed = (row == 16 || row == 18) && col > 4;
            QCOMPARE(g.cell(col, row), notUsed ? QStringLiteral("not used") : QString());
        }
    }
    for (const ReadOut readOut : kEveryReadOut)
        QCOMPARE(text(readOut), QStringLiteral("0"));
}

// The test holds the controller's end of the line and answers every request from its register
// model; one full cycle later every read-out and unit cell shows the model's value.
void tst_PollCycle::fullCycleAgainstController()
{
    TMainForm &form = makeForm();
    QVERIFY(form.Comm1->isOpen());
    const Texts before = state();

    for (int step = 0; step < 19; ++step) {
        form.Timer2Timer();
        const QByteArray request = m_pty.read(17);
        QCOMPARE(request, QByteArray(kCycleFrames[step]));
        QVERIFY(m_pty.write(answer(request)));
        // The reply is handed over once the line has been quiet for 100 ms.
        QTRY_COMPARE_WITH_TIMEOUT(form.FRecvCount, quint32(step + 1), 5000);
    }

    verifyState(before, everyStepFilled());
    QCOMPARE(form.FSendCount, 19u);
    QCOMPARE(form.FRecvCount, 19u);
    QCOMPARE(form.FParseCount, 18u);
    QCOMPARE(text("RzStatusPane3"), QStringLiteral("19"));
    QCOMPARE(text("RzStatusPane4"), QStringLiteral("19"));
    QCOMPARE(text("RzStatusPane5"), QStringLiteral("18"));
}

// The controller's side stops taking bytes for a while (a stalled bridge, a stuck adapter),
// modelled by a serial port's output queue that fills while the test reads nothing. The send
// counter stops, the log says once that requests are held back; when the far end reads again it
// gets one request, the newest, not the pile of the stall; its reply is decoded, the log says
// once that requests go out again, and the cycle goes on.
void tst_PollCycle::stalledLineHoldsRequestsBack()
{
    constexpr int kStalledTicks = 10;
    const QString heldBack = QStringLiteral("send held back: the port is not sending");
    const QString goesOn = QStringLiteral("send goes on: the port is sending again");
    TMainForm &form = makeForm();
    QVERIFY(form.Comm1->isOpen());
    // The window's link outlives this function: what it drops goes to the fixture.
    QByteArray &dropped = m_dropped;
    dropped.clear();
    form.Comm1->setDeviceFactory(m_pty.queuedDevice(&dropped));
    form.Comm1->CloseLink();
    form.Comm1->OpenLink();
    // The controller answers what it reads; every reply but the echo of step 0 is decoded.
    const auto answered = [&](const QByteArray &request) {
        const quint32 received = form.FRecvCount;
        const quint32 decoded = form.FParseCount + (request.mid(3, 2) == "06" ? 0 : 1);
        return m_pty.write(answer(request))
            && QTest::qWaitFor([&] { return form.FRecvCount > received; }, 10000)
            && form.FRecvCount == received + 1 && form.FParseCount == decoded;
    };
    const auto tickAnswered = [&] {
        const int step = form.FPollStep >= kCycle ? 0 : form.FPollStep;
        form.Timer2Timer();
        const QByteArray request = m_pty.read(17);
        return request == kCycleFrames[step] && answered(request);
    };

    for (int step = 0; step < 3; ++step)
        QVERIFY(tickAnswered());
    QCOMPARE(form.FSendCount, 3u);

    // The request of step 3 is taken and stays in the queue: the far end reads no more.
    form.Timer2Timer();
    QCOMPARE(form.FSendCount, 4u);
    QTRY_COMPARE_WITH_TIMEOUT(m_pty.unread(), 17, 10000);
    for (int tick = 0; tick < kStalledTicks; ++tick) {
        form.Timer2Timer();
        QTRY_COMPARE_WITH_TIMEOUT(m_pty.unread(), 17, 10000);
    }
    QCOMPARE(form.FSendCount, 4u);
    QCOMPARE(text("RzStatusPane3"), QStringLiteral("4"));
    QCOMPARE(logMessages().count(heldBack), 1);
    QCOMPARE(form.FPollStep, quint8(4 + kStalledTicks));

    // The far end reads again: one request is there, the last tick's, and its reply meets its
    // own step. Each one before it was dropped from the queue by the next.
    const QByteArray waiting = m_pty.drain();
    QCOMPARE(waiting, QByteArray(kCycleFrames[3 + kStalledTicks]));
    QByteArray replaced;
    for (int step = 3; step < 3 + kStalledTicks; ++step)
        replaced += kCycleFrames[step];
    QCOMPARE(dropped, replaced);
    QVERIFY(answered(waiting));

    const quint32 parsed = form.FParseCount;
    for (int k = 0; k < kCycle; ++k)
        QVERIFY2(tickAnswered(), qPrintable(QStringLiteral("tick %1 after the stall").arg(k)));
    // The request that went out at the end of the stall is counted with the first after it.
    QCOMPARE(form.FSendCount, 4u + 1 + kCycle);
    QCOMPARE(form.FParseCount, parsed + kCycle - 1);
    QCOMPARE(logMessages().count(heldBack), 1);
    QCOMPARE(logMessages().count(goesOn), 1);
    QVERIFY(logMessages().indexOf(goesOn) > logMessages().indexOf(heldBack));
}

QTEST_MAIN(tst_PollCycle)
#include "tst_pollcycle.moc"
