// The terminal against the controller simulator: the real programs on a pseudo-terminal, and
// the window in this process with the simulator's frozen values and injected faults.

#include "link/Comm.h"
#include "link/PortName.h"
#include "link/RegisterMap.h"
#include "platform/MessageTimer.h"
#include "terminal/Controls.h"
#include "terminal/MainForm.h"
#include "tests/GoldenCycle.h"
#include "tests/LogMessages.h"
#include "tests/StopProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;
// Far beyond the 100 ms receive gap, the simulator's delays and pauses and a loaded machine.
constexpr int kReplyTimeoutMs = 10000;

// clang-format off
// The same cycle to slave 2C, which an address of 300 stands for (its low 8 bits).
const char *const kCycleSlave2C[kCycle] = {
    ":2C0600000001CD", ":2C040068001157", ":2C0400000008C8", ":2C040008003098",
    ":2C040038003068", ":2C040088002028", ":2C0400A80030F8", ":2C0400D80030C8",
    ":2C040108003097", ":2C040138002077", ":2C040158002057", ":2C03002200307F",
    ":2C03005200205F", ":2C0300F20030AF", ":2C03012200208E", ":2C03015200205E",
    ":2C03017200203E", ":2C0301A20030FE", ":2C0301D20030CE",
};

// The length of the controller's reply to each step: the echo of the write, then the reads.
constexpr int kReplyLength[kCycle] = {17,  79,  43,  203, 203, 139, 203, 203, 203, 139,
                                      139, 203, 139, 203, 139, 139, 139, 203, 203};
// clang-format on

// Input register n holds n, holding register n holds 32768 + n (the simulator's --static).
int staticValue(quint8 function, int reg)
{
    return function == kReadHoldingRegisters ? 32768 + reg : reg;
}

QString tenthsText(int tenths)
{
    return QString::asprintf("%d.%d", tenths / 10, tenths % 10);
}

QString shownAs(int value, DisplayKind kind)
{
    switch (kind) {
    case DisplayKind::Whole:
        return QString::number(value);
    case DisplayKind::Tenths:
        return tenthsText(value);
    case DisplayKind::Hundredths:
        return tenthsText(value / 10 + (value % 10 >= 5 ? 1 : 0));
    }
    return {};
}

struct Shown
{
    Target target;
    QString text;
};

// What the reply to `step` shows with the simulator's frozen values.
QList<Shown> shownByStep(int step)
{
    QList<Shown> shown;
    for (const ReadOutRegister &r : kReadOuts) {
        if (r.pollStep == step)
            shown.append({r.readOut, shownAs(staticValue(r.function, r.reg), r.kind)});
    }
    for (int i = 0; i < int(kParameterRows.size()); ++i) {
        const ParameterRow &p = kParameterRows[i];
        if (p.pollStep != step)
            continue;
        for (int unit = 1; unit <= (p.shared ? 1 : kUnits); ++unit) {
            shown.append({GridCell{kFirstUnitColumn + unit - 1, i + 1},
                shownAs(staticValue(p.function, p.firstRegister + unit - 1), p.kind)});
        }
    }
    return shown;
}

// How an injected fault changes the replies it strikes.
enum class Hit { None, Split, Double, Noise, Exception, Silent };

// The chunk lengths in which a reply of `length` characters arrives.
QList<int> chunksOf(int length, Hit hit)
{
    switch (hit) {
    case Hit::None:
        return {length};
    case Hit::Split: // the pause falls in the middle
        return {length / 2, length - length / 2};
    case Hit::Double:
        return {2 * length};
    case Hit::Noise: // 8 bytes before the reply
        return {length + 8};
    case Hit::Exception:
        return {11};
    case Hit::Silent:
        return {};
    }
    return {};
}

QString targetName(const Target &t)
{
    return QString::fromLatin1(targetText(t));
}

} // namespace

Q_DECLARE_METATYPE(Hit)

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void programsPollTheCycleInOrder();
    void windowShowsTheStaticValues();
    void faultsLeaveTheTerminalRunning_data();
    void faultsLeaveTheTerminalRunning();

private:
    bool startSimulator(const QStringList &args);
    bool startTerminal();
    static void stop(QProcess &process);
    QStringList simulatorRequests() const;

    void makeForm();
    void tick(int step, const QList<int> &chunks, bool decoded);
    QString textOf(const Target &target) const;
    QList<int> receivedSinceLastSend() const;

    QTemporaryDir m_dir;
    QProcess m_sim;
    QByteArray m_simOutput;
    QString m_simPath;
    QProcess m_terminal;
    std::unique_ptr<TMainForm> m_form;
};

void tst_EndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString missing = missingProgram({"ctrlsim", "corvane"});
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" is not built")));
    // The expected texts are written with a decimal point.
    QLocale::setDefault(QLocale::c());
    connect(&m_sim, &QProcess::readyReadStandardOutput, this,
        [this] { m_simOutput += m_sim.readAllStandardOutput(); });
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_terminal.setProcessChannelMode(QProcess::ForwardedChannels);
}

void tst_EndToEnd::init()
{
    // A port without a [Ports] entry must never reach a real serial device.
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
}

void tst_EndToEnd::cleanup()
{
    m_form.reset();
    stop(m_terminal);
    stop(m_sim);
    m_simOutput.clear();
    m_simPath.clear();
}

bool tst_EndToEnd::startSimulator(const QStringList &args)
{
    m_simOutput.clear();
    m_sim.start(buildDir() + QStringLiteral("/ctrlsim"), args);
    if (!m_sim.waitForStarted(kStartTimeoutMs))
        return false;
    if (!QTest::qWaitFor([this] { return m_simOutput.contains('\n'); }, kStartTimeoutMs))
        return false;
    m_simPath = QString::fromLocal8Bit(m_simOutput.left(m_simOutput.indexOf('\n')));
    return true;
}

// The terminal runs from a folder of its own, beside the Config.ini it reads there.
bool tst_EndToEnd::startTerminal()
{
    const QString exe = m_dir.filePath(QStringLiteral("corvane"));
    if (!QFileInfo::exists(exe) && !QFile::copy(buildDir() + QStringLiteral("/corvane"), exe))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_terminal.setProcessEnvironment(env);
    m_terminal.setWorkingDirectory(m_dir.path());
    m_terminal.start(exe, {});
    return m_terminal.waitForStarted(kStartTimeoutMs);
}

void tst_EndToEnd::stop(QProcess &process)
{
    stopProcess(process, kStopTimeoutMs);
}

// The request frames the simulator logged, answered or not, in the order they came.
QStringList tst_EndToEnd::simulatorRequests() const
{
    QStringList frames;
    const QList<QByteArray> lines = m_simOutput.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() > 1 && (fields[0] == "REQ" || fields[0] == "IGN"))
            frames.append(QString::fromLatin1(fields[1]));
    }
    return frames;
}

// The real programs: the simulator's log shows the terminal's requests, one poll cycle after
// another, and after a restart with another address the same cycle to the new slave.
void tst_EndToEnd::programsPollTheCycleInOrder()
{
    const QString link = m_dir.filePath(QStringLiteral("ttyCTRL"));
    QVERIFY(startSimulator({"--static", "--no-pace", "--log", "--link", link}));
    const auto writeConfig = [&](const char *addr) {
        QFile f(m_dir.filePath(QStringLiteral("Config.ini")));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && f.write("[Main]\nComPort=1\nAddr=" + QByteArray(addr)
                   + "\nInterval=150\n[Ports]\nCOM1=" + link.toLocal8Bit() + "\n")
            > 0;
    };

    // One cycle and the wrap into the next.
    constexpr int kWanted = kCycle + 5;
    QVERIFY(writeConfig("1"));
    QVERIFY(startTerminal());
    QTRY_VERIFY_WITH_TIMEOUT(simulatorRequests().size() >= kWanted, 30000);
    QCOMPARE(m_terminal.state(), QProcess::Running);
    const QStringList first = simulatorRequests();
    for (int i = 0; i < kWanted; ++i)
        QVERIFY2(first[i] == QLatin1String(kCycleFrames[i % kCycle]).chopped(2),
            qPrintable(QStringLiteral("request %1: %2").arg(i).arg(first[i])));

    stop(m_terminal);
    const qsizetype before = simulatorRequests().size();
    QVERIFY(writeConfig("300"));
    QVERIFY(startTerminal());
    // A request written just before the stop may be logged only now.
    const auto restarted = [&] {
        QStringList frames = simulatorRequests().mid(before);
        while (!frames.isEmpty() && frames.first().startsWith(QLatin1String(":01")))
            frames.removeFirst();
        return frames;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarted().size() >= kWanted, 30000);
    QVERIFY(simulatorRequests().size() - before - restarted().size() <= 1);
    const QStringList second = restarted();
    for (int i = 0; i < kWanted; ++i)
        QVERIFY2(second[i] == QLatin1String(kCycleSlave2C[i % kCycle]),
            qPrintable(QStringLiteral("request %1 after the restart: %2").arg(i).arg(second[i])));
    QCOMPARE(m_terminal.state(), QProcess::Running);
}

// A window of this test's own, whose poll ticks the test gives one at a time.
void tst_EndToEnd::makeForm()
{
    const QString path = m_dir.filePath(QStringLiteral("Config.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(
        "[Main]\nComPort=1\nAddr=1\nInterval=0\n[Ports]\nCOM1=" + m_simPath.toLocal8Bit() + "\n");
    f.close();
    // The simulator answers in real time.
    m_form = std::make_unique<TMainForm>(path, Clock::system());
    // The one-second start-up timer would reset the counters in the middle of a cycle.
    m_form->Timer1->setEnabled(false);
    QVERIFY(m_form->Comm1->isOpen());
}

QString tst_EndToEnd::textOf(const Target &target) const
{
    if (const auto *cell = std::get_if<GridCell>(&target))
        return m_form->findChild<StringGrid *>(QStringLiteral("RzStringGrid1"))
            ->cell(cell->col, cell->row);
    const char *name = goldenName(std::get<ReadOut>(target));
    QWidget *w = m_form->findChild<QWidget *>(QString::fromLatin1(name));
    return w ? w->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

// The lengths in the "recv(n):" lines logged since the last request, each checked against its
// dump line. The log may have been emptied since; then all it holds came after the request.
QList<int> tst_EndToEnd::receivedSinceLastSend() const
{
    QStringList messages;
    for (const QString &message : logMessages(*m_form)) {
        if (message == QLatin1String("send(17):"))
            messages.clear();
        else
            messages.append(message);
    }
    QList<int> lengths;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QString &m = messages[i];
        if (!m.startsWith(QLatin1String("recv(")) || !m.endsWith(QLatin1String("):")))
            continue;
        const int n = m.mid(5, m.size() - 7).toInt();
        lengths.append(i + 1 < messages.size() && messages[i + 1].size() == 3 * n ? n : -n);
    }
    return lengths;
}

// One tick, then the chunks it brings (lengths in order) and whether the reply is decoded: the
// counters, the log and the step's read-outs and cells, filled or left empty.
void tst_EndToEnd::tick(int step, const QList<int> &chunks, bool decoded)
{
    TMainForm &form = *m_form;
    QCOMPARE(form.FPollStep >= kCycle ? 0 : int(form.FPollStep), step);
    const quint32 sent = form.FSendCount;
    const quint32 received = form.FRecvCount;
    const quint32 parsed = form.FParseCount;
    form.Timer2Timer();
    QCOMPARE(form.FSendCount, sent + 1);
    // Waited for in short steps: each tick's reply takes only the 100 ms receive gap.
    const quint32 wanted = received + quint32(chunks.size());
    QVERIFY(QTest::qWaitFor([&] { return form.FRecvCount >= wanted; }, kReplyTimeoutMs));
    QCOMPARE(form.FRecvCount, wanted);
    QCOMPARE(form.FParseCount, parsed + (decoded ? 1 : 0));
    QCOMPARE(receivedSinceLastSend(), chunks);
    for (const Shown &s : shownByStep(step))
        QVERIFY2(textOf(s.target) == (decoded ? s.text : QString()),
            qPrintable(QStringLiteral("step %1, %2: \"%3\"")
                           .arg(step)
                           .arg(targetName(s.target), textOf(s.target))));
}

void tst_EndToEnd::windowShowsTheStaticValues()
{
    QVERIFY(startSimulator({"--static", "--no-pace", "--log"}));
    makeForm();
    if (QTest::currentTestFailed())
        return;
    for (int step = 0; step < kCycle; ++step) {
        tick(step, {kReplyLength[step]}, step != 0);
        if (QTest::currentTestFailed())
            return;
    }

    int filled = 0;
    for (int step = 1; step < kCycle; ++step) {
        for (const Shown &s : shownByStep(step)) {
            QCOMPARE(textOf(s.target), s.text);
            ++filled;
        }
    }
    // Every unit cell of the 39 rows with a value per unit, the two shared cells, the read-outs.
    QCOMPARE(filled, 39 * kUnits + 2 + 10);

    // A few by hand: the kinds, half-up rounding of hundredths, the holding registers, and a
    // shared row's other cells untouched.
    const Shown byHand[] = {
        {ReadOut::RoomHumidity, "10.5"},
        {ReadOut::RoomTemperature, "12.1"},
        {ReadOut::EventType, "6"},
        {ReadOut::SystemStatus, "8"},
        {GridCell{4, 1}, "9"},
        {GridCell{19, 6}, "104"},
        {GridCell{4, 8}, "1.5"},
        {GridCell{6, 8}, "1.6"},
        {GridCell{19, 8}, "1.7"},
        {GridCell{4, 9}, "16.9"},
        {GridCell{4, 16}, "28.1"},
        {GridCell{5, 16}, "not used"},
        {GridCell{4, 18}, "31.3"},
        {GridCell{19, 19}, "34.4"},
        {GridCell{4, 22}, "32803"},
        {GridCell{19, 41}, "33282"},
    };
    for (const Shown &s : byHand)
        QVERIFY2(textOf(s.target) == s.text,
            qPrintable(targetName(s.target) + QStringLiteral(": ") + textOf(s.target)));
    QCOMPARE(m_form->FSendCount, quint32(kCycle));
    QCOMPARE(m_form->FRecvCount, quint32(kCycle));
    QCOMPARE(m_form->FParseCount, quint32(kCycle - 1));
}

void tst_EndToEnd::faultsLeaveTheTerminalRunning_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("every"); // the fault strikes reply k (from 0) when every divides k + 1
    QTest::addColumn<Hit>("hit");
    QTest::addColumn<bool>("shown"); // a struck reply is still decoded

    QTest::newRow("split:300,every=2 two chunks, neither decoded")
        << QStringLiteral("split:300,every=2") << 2 << Hit::Split << false;
    QTest::newRow("double,every=2 two replies in one chunk, not decoded")
        << QStringLiteral("double,every=2") << 2 << Hit::Double << false;
    QTest::newRow("noise:8,every=2 not decoded")
        << QStringLiteral("noise:8,every=2") << 2 << Hit::Noise << false;
    QTest::newRow("badlrc decoded and shown") << QStringLiteral("badlrc") << 1 << Hit::None << true;
    QTest::newRow("exception:4,every=2 11 characters, not decoded")
        << QStringLiteral("exception:4,every=2") << 2 << Hit::Exception << false;
    QTest::newRow("silent,every=2 nothing received")
        << QStringLiteral("silent,every=2") << 2 << Hit::Silent << false;
    QTest::newRow("delay:300,every=2 late but decoded")
        << QStringLiteral("delay:300,every=2") << 2 << Hit::None << true;
}

// A cycle and the start of the next: every tick sends, every chunk is logged and counted, a
// struck reply is decoded or not by its length alone, and the next good reply fills in again
// (the replies to step 1 are struck in the first cycle and good in the second).
void tst_EndToEnd::faultsLeaveTheTerminalRunning()
{
    QFETCH(QString, fault);
    QFETCH(int, every);
    QFETCH(Hit, hit);
    QFETCH(bool, shown);

    QVERIFY(startSimulator({"--static", "--no-pace", "--log", "--fault", fault}));
    makeForm();
    if (QTest::currentTestFailed())
        return;
    constexpr int kTicks = kCycle + 2;
    quint32 chunks = 0;
    quint32 decoded = 0;
    for (int k = 0; k < kTicks; ++k) {
        const int step = k % kCycle;
        const bool struck = (k + 1) % every == 0;
        const QList<int> expected = chunksOf(kReplyLength[step], struck ? hit : Hit::None);
        const bool isDecoded = step != 0 && (!struck || shown);
        tick(step, expected, isDecoded);
        if (QTest::currentTestFailed())
            return;
        chunks += quint32(expected.size());
        decoded += isDecoded ? 1 : 0;
    }
    QCOMPARE(m_form->FSendCount, quint32(kTicks));
    QCOMPARE(m_form->FRecvCount, chunks);
    QCOMPARE(m_form->FParseCount, decoded);
    QTRY_COMPARE_WITH_TIMEOUT(simulatorRequests().size(), qsizetype(kTicks), kReplyTimeoutMs);
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
