// The poll cycle and the reply decoder as the operator sees them: ticks and receive chunks on a
// real window whose link runs over a pseudo-terminal, checked by the log, the bytes on the wire,
// the read-outs, the grid cells and the counters.

#include "link/Comm.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/Controls.h"
#include "terminal/Main.h"
#include "tests/PtyPair.h"
#include "tests/ControllerModel.h"
#include "tests/GoldenCycle.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

namespace {

enum class Kind { Whole, Tenths, Hundredths };

// A place the window shows a value: a read-out by name, or a grid cell.
struct Spot
{
    const char *readOut = nullptr;
    int col = 0;
    int row = 0;

    QString key() const
    {
        return readOut ? QString::fromLatin1(readOut)
                       : QStringLiteral("cell(%1,%2)").arg(col).arg(row);
    }
};

// Where a register is shown and how.
struct Shown
{
    Spot spot;
    int reg;
    Kind kind;
};

// Text of every read-out and grid cell, keyed by Spot::key().
using Texts = QHash<QString, QString>;

const char *const kReadOuts[] = {"RzStatusPane1", "RzStatusPane2", "StaticText1", "StaticText2",
    "StaticText3", "StaticText4", "StaticText5", "StaticText6", "StaticText7", "StaticText8"};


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
QString displayed(quint16 value, Kind kind)
{
    QString text;
    switch (kind) {
    case Kind::Whole:
        return QString::asprintf("%u", value);
    case Kind::Tenths:
        text = QString::asprintf("%.1f", value / 10.0);
        break;
    case Kind::Hundredths:
        text = QString::asprintf("%.1f", ((value + 5) / 10) / 10.0);
        break;
    }
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QList<Shown> readOuts(
    std::initializer_list<std::pair<const char *, int>> namesAndRegisters, Kind kind)
{
    QList<Shown> list;
    for (const auto &[name, reg] : namesAndRegisters)
        list.append({Spot{name}, reg, kind});
    return list;
}

// Grid rows first..last, unit u of row r showing register firstRegister + 16 (r - first) + u - 1.
QList<Shown> unitRows(int first, int last, int firstRegister, Kind kind)
{
    QList<Shown> list;
    for (int row = first; row <= last; ++row) {
        for (int unit = 0; unit < 16; ++unit)
            list.append(
                {Spot{nullptr, 4 + unit, row}, firstRegister + 16 * (row - first) + unit, kind});
    }
    return list;
}

QList<Shown> mic1Only(int row, int reg, Kind kind)
{
    return {{Spot{nullptr, 4, row}, reg, kind}};
}

// A read step of the poll cycle: what it asks for and where the reply's values are shown.
struct ReadStep
{
    int step;
    int function;
    int firstRegister;
    int quantity;
    QList<Shown> shown;
};

QList<ReadStep> readSteps()
{
    using enum Kind;
    return {
        {1, 4, 105, 17, readOuts({{"RzStatusPane2", 105}, {"RzStatusPane1", 121}}, Tenths)},
        {2, 4, 1, 8,
            readOuts(
                {{"StaticText1", 1}, {"StaticText2", 2}, {"StaticText4", 3}, {"StaticText5", 4},
                    {"StaticText6", 5}, {"StaticText3", 6}, {"StaticText7", 7}, {"StaticText8", 8}},
                Whole)},
        {3, 4, 9, 48, unitRows(1, 3, 9, Whole)},
        {4, 4, 57, 48, unitRows(4, 6, 57, Whole)},
        {5, 4, 137, 32, unitRows(7, 7, 137, Whole) + unitRows(8, 8, 153, Hundredths)},
        {6, 4, 169, 48, unitRows(9, 11, 169, Tenths)},
        {7, 4, 217, 48, unitRows(12, 14, 217, Tenths)},
        {8, 4, 265, 48,
            unitRows(15, 15, 265, Whole) + mic1Only(16, 281, Tenths)
                + unitRows(17, 17, 297, Tenths)},
        {9, 4, 313, 32, mic1Only(18, 313, Tenths) + unitRows(19, 19, 329, Tenths)},
        {10, 4, 345, 32, unitRows(20, 21, 345, Whole)},
        {11, 3, 35, 48, unitRows(22, 24, 35, Whole)},
        {12, 3, 83, 32, unitRows(25, 26, 83, Whole)},
        {13, 3, 243, 48, unitRows(27, 29, 243, Whole)},
        {14, 3, 291, 32, unitRows(30, 31, 291, Whole)},
        {15, 3, 339, 32, unitRows(32, 33, 339, Whole)},
        {16, 3, 371, 32, unitRows(34, 35, 371, Whole)},
        {17, 3, 419, 48, unitRows(36, 38, 419, Whole)},
        {18, 3, 467, 48, unitRows(39, 41, 467, Whole)},
    };
}

Texts textsOf(int function, const QList<Shown> &shown)
{
    Texts texts;
    for (const Shown &s : shown)
        texts.insert(s.spot.key(), displayed(modelValue(function, s.reg), s.kind));
    return texts;
}

Texts filledByStep(int step)
{
    for (const ReadStep &read : readSteps()) {
        if (read.step == step)
            return textsOf(read.function, read.shown);
    }
    return {};
}

Texts everyStepFilled()
{
    Texts texts;
    for (const ReadStep &read : readSteps())
        texts.insert(textsOf(read.function, read.shown));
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

private:
    TMainForm &makeForm(const QByteArray &config = kPtyConfig);
    StringGrid &grid() const;
    QString text(const char *name) const;
    QStringList logMessages() const;
    QStringList logSince(int lines) const;
    void markEverySpot();
    Texts state() const;
    void verifyState(const Texts &before, const Texts &changed) const;

    static constexpr const char *kPtyConfig
        = "[Main]\nComPort=7\nInterval=0\n[Ports]\nCOM7=@PTY@\n";

    QTemporaryDir m_dir;
    PtyPair m_pty;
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
    m_form = std::make_unique<TMainForm>(writeConfig(m_dir, text));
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

// The log's messages without their time stamps.
QStringList tst_PollCycle::logMessages() const
{
    const QString all = m_form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
    QStringList messages;
    for (const QString &line : all.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QStringLiteral("："));
        messages.append(
            colon < 0 ? QStringLiteral("<no time stamp> ") + line : line.mid(colon + 1));
    }
    return messages;
}

QStringList tst_PollCycle::logSince(int lines) const
{
    return logMessages().mid(lines);
}

// A marker in every unit cell and read-out, so that what a tick or reply touches shows;
// the "not used" cells keep their text.
void tst_PollCycle::markEverySpot()
{
    for (const char *name : kReadOuts)
        m_form->findChild<QWidget *>(QString::fromLatin1(name))->setProperty("text", "mark");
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
    for (const char *name : kReadOuts)
        texts.insert(QString::fromLatin1(name), text(name));
    for (int row = 0; row < 42; ++row) {
        for (int col = 0; col < 20; ++col)
            texts.insert(Spot{nullptr, col, row}.key(), grid().cell(col, row));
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
                             .arg(it.key(), now.value(it.key()), expected));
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
    row("0 alarm reset", 0, {"先下发个告警复位命令："}, 0);
    row("1 temperature and humidity", 1, {"取数据开始：", "取温度和湿度：105~121"}, 1);
    row("2 leading data", 2, {"取前面数据：1~8"}, 2);
    row("3 rows 1-3", 3, {"取部分数据1：9~56"}, 3);
    row("4 rows 4-6", 4, {"取部分数据2：57~104"}, 4);
    row("5 rows 7-8", 5, {"取部分数据3：137~168"}, 5);
    row("6 rows 9-11", 6, {"取部分数据4：169~216"}, 6);
    row("7 rows 12-14", 7, {"取部分数据5：217~264"}, 7);
    row("8 row 15, MIC1 of row 16, row 17", 8, {"取部分数据6：265~312"}, 8);
    row("9 MIC1 of row 18, row 19", 9, {"取部分数据7：313~344"}, 9);
    row("10 rows 20-21", 10, {"取部分数据8：345~376"}, 10);
    row("11 rows 22-24 holding", 11, {"取部分数据9：35~82"}, 11);
    row("12 rows 25-26", 12, {"取部分数据10：83~114"}, 12);
    row("13 rows 27-29", 13, {"取部分数据11：243~290"}, 13);
    row("14 rows 30-31", 14, {"取部分数据12：291~322"}, 14);
    row("15 rows 32-33", 15, {"取部分数据13：339~370"}, 15);
    row("16 rows 34-35", 16, {"取部分数据14：371~402"}, 16);
    row("17 rows 36-38", 17, {"取部分数据15：419~466"}, 17);
    row("18 rows 39-41", 18, {"取部分数据16：467~514"}, 18);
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

    for (const ReadStep &read : readSteps()) {
        const QByteArray chunk = reply(read.function, read.firstRegister, read.quantity);
        QTest::addRow(
            "reply to step %d (%d characters) at %d", read.step, int(chunk.size()), read.step + 1)
            << read.step + 1 << chunk << textsOf(read.function, read.shown);
    }
    // The reply to step 6 comes after step 7 has gone out: it lands where step 7's would.
    QTest::newRow("late reply to step 6 at 8 fills rows 12-14")
        << 8 << reply(4, 169, 48) << textsOf(4, unitRows(12, 14, 169, Kind::Tenths));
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

    QTest::newRow("header 0") << 0 << 0 << QStringLiteral("编号");
    QTest::newRow("header 1") << 1 << 0 << QStringLiteral("范围");
    QTest::newRow("header 2") << 2 << 0 << QStringLiteral("名称");
    QTest::newRow("header 3") << 3 << 0 << QStringLiteral("说明");
    QTest::newRow("header MIC1") << 4 << 0 << QStringLiteral("MIC1");
    QTest::newRow("header MIC16") << 19 << 0 << QStringLiteral("MIC16");
    QTest::newRow("row number 41") << 0 << 41 << QStringLiteral("41");
    QTest::newRow("row 4 name ends in a blank")
        << 2 << 4 << QStringLiteral("Status Electrical Heater 1 ");
    QTest::newRow("row 2 comma") << 3 << 2 << QStringLiteral("0 -> Off, 1 -> On");
    QTest::newRow("row 15 semicolon") << 3 << 15 << QStringLiteral("0 -> Off; 1 -> On");
    QTest::newRow("row 28 1- 99") << 3 << 28 << QStringLiteral("0 -> No, 1- 99; [%RH]");
    QTest::newRow("row 30 1 - 99 degrees") << 3 << 30 << QStringLiteral("0 -> No, 1 - 99; [°C]");
    QTest::newRow("row 32 5 -15") << 3 << 32 << QStringLiteral("4 -> No, 5 -15; [min]");
    QTest::newRow("row 16 range") << 1 << 16 << QStringLiteral("281-296");
    QTest::newRow("row 16 name") << 2 << 16 << QStringLiteral("Shared Glycol Temperature");
    QTest::newRow("row 16 MIC2 not used") << 5 << 16 << QStringLiteral("not used");
    QTest::newRow("row 18 MIC16 not used") << 19 << 18 << QStringLiteral("not used");
    QTest::newRow("row 22 holding range") << 1 << 22 << QStringLiteral("35-50");
    QTest::newRow("row 35 description") << 3 << 35 << QStringLiteral("10 - 100; [1/10 K]");
    QTest::newRow("row 41 range") << 1 << 41 << QStringLiteral("499-514");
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
    for (const char *name : kReadOuts)
        QCOMPARE(text(name), QStringLiteral("0"));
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

QTEST_MAIN(tst_PollCycle)
#include "tst_pollcycle.moc"
