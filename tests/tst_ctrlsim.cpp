// The controller simulator, driven over its pseudo-terminal with hand-written frames.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Limits for a slow machine, not expected times: the waits end as soon as the awaited thing
// happens.
constexpr int kStartTimeoutMs = 10000;
constexpr int kReplyTimeoutMs = 5000;

// Read input register 1 (frozen value 1), the probe that shows a request before it got no reply.
const QByteArray kProbe = ":010400000001FA\r\n";
// The last two digits are the check byte: 01 + 04 + 02 + 00 + 01 = 08, and 0x100 - 0x08 = 0xF8.
const QByteArray kProbeReply = ":0104020001F8\r\n";

// Input registers 1 and 2.
const QByteArray kReadTwo = ":010400000002F9\r\n";
// Differs from the probe's reply in length and content, so in a mixed stream it is plain which
// request was answered.
const QByteArray kReadTwoReply = ":01040400010002F4\r\n";

QString simulatorPath()
{
    // The environment variable names the build folder. When it is unset or empty, the folder above
    // the test program's own is taken.
    QString dir = qEnvironmentVariable("CORVANE_BUILD_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return dir + QStringLiteral("/ctrlsim");
}

} // namespace

// Each test starts the simulator with its own arguments through start(), talks to it over m_fd and
// is tidied up by cleanup(), even after a failed check. Requests and replies go through the
// pseudo-terminal, while the device path and the log come on standard output.
class tst_CtrlSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void replies_data();
    void replies();
    void writtenValueIsReadBack();
    void faultsShapeReplies_data();
    void faultsShapeReplies();
    void splitPausesInsideReply();
    void signalEndsRunAndRemovesLink_data();
    void signalEndsRunAndRemovesLink();
    void alarmRaisedAtItsTime_data();
    void alarmRaisedAtItsTime();
    void badAlarmOrValueRefused_data();
    void badAlarmOrValueRefused();

private:
    bool start(const QStringList &args);
    void stop();
    bool send(const QByteArray &bytes);
    // Reads until `count` bytes came or the deadline passed.
    QByteArray receive(int count, int timeoutMs = kReplyTimeoutMs);
    bool logHas(const QByteArray &line) const;
    // Input registers 1 to 8 as the simulator reads them out now; empty when it did not answer.
    QList<quint16> firstInputs();

    QProcess m_sim;
    // All of the standard output since the last start. It grows only while events are handled, so
    // tests wait for a log line instead of looking once.
    QByteArray m_output;
    QString m_path;
    // The test's end of the line, or -1 while none is open.
    int m_fd = -1;
};

bool tst_CtrlSim::start(const QStringList &args)
{
    // Must come before the start: the first line is taken as the device path, and one left from
    // the run before would be the wrong one.
    m_output.clear();
    m_sim.start(simulatorPath(), args);
    if (!m_sim.waitForStarted(kStartTimeoutMs)) {
        qWarning("cannot start %s", qPrintable(simulatorPath()));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // qWait() lets Qt handle events meanwhile, so that the slot connected in initTestCase() can
    // fill m_output.
    while (!m_output.contains('\n') && timer.elapsed() < kStartTimeoutMs)
        QTest::qWait(10);
    if (!m_output.contains('\n'))
        return false;
    m_path = QString::fromLocal8Bit(m_output.left(m_output.indexOf('\n')));
    // O_NOCTTY keeps the device from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps a read from hanging.
    m_fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return false;
    termios tio{};
    tcgetattr(m_fd, &tio);
    // Without raw mode the terminal would echo replies back to the simulator and turn the CR at
    // the end of a frame into a line feed.
    cfmakeraw(&tio);
    tcsetattr(m_fd, TCSANOW, &tio);
    return true;
}

void tst_CtrlSim::initTestCase()
{
    QVERIFY2(QFileInfo(simulatorPath()).isExecutable(), qPrintable(simulatorPath()));
    // Connected once for the whole run, since the same QProcess object serves all tests.
    connect(&m_sim, &QProcess::readyReadStandardOutput, this,
        [this] { m_output += m_sim.readAllStandardOutput(); });
}

void tst_CtrlSim::stop()
{
    // Also works when start() failed halfway or the test has already ended the process: what is
    // not open or not running is passed over.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_sim.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_sim.processId()), SIGTERM);
        // The simulator is asked to end first, and is killed only if it does not do so in time.
        if (!m_sim.waitForFinished(kStartTimeoutMs))
            m_sim.kill();
        m_sim.waitForFinished(kStartTimeoutMs);
    }
}

void tst_CtrlSim::cleanup()
{
    stop();
}

bool tst_CtrlSim::send(const QByteArray &bytes)
{
    // A partial write counts as a failure, and so does an error, which returns -1.
    return ::write(m_fd, bytes.constData(), bytes.size()) == bytes.size();
}

QByteArray tst_CtrlSim::receive(int count, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < count && timer.elapsed() < timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        // Waits in slices of 20 ms so that the deadline is noticed. A timeout or an interrupted
        // call just starts the next round.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buffer[512];
        // Never takes more than is still wanted, so the bytes of a following reply stay in the
        // line for the next call.
        const ssize_t n
            = ::read(m_fd, buffer, std::min<qsizetype>(sizeof buffer, count - got.size()));
        if (n > 0)
            got.append(buffer, n);
    }
    return got;
}

bool tst_CtrlSim::logHas(const QByteArray &line) const
{
    // Compares whole lines, so a log line that merely contains the text does not count.
    return m_output.split('\n').contains(line);
}

// The check byte makes all bytes of a frame add up to 0 modulo 256: 01 + 04 + 01 = 06, so the
// first request ends in FA. A read reply has 11 + 4 * quantity characters with its CR LF: 15 for
// one register, 43 for 8, 79 for 17 and 203 for 48.
void tst_CtrlSim::replies_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // empty: no reply at all
    QTest::addColumn<QByteArray>("log");

    const QStringList none;
    // clang-format off
    QTest::newRow(":010400000001FA one input register")
        << none << QByteArray(":010400000001FA\r\n") << QByteArray(":0104020001F8\r\n")
        << QByteArray("REQ :010400000001FA slave=1 fn=4 addr=0 qty=1 -> reply 15");
    // With frozen values an input register holds its own number. Addresses in a frame start at 0,
    // so address 0 is register 1.
    QTest::newRow(":010400000008F3 inputs 1-8, 43 characters")
        << none << QByteArray(":010400000008F3\r\n")
        << QByteArray(":01041000010002000300040005000600070008C7\r\n")
        << QByteArray("REQ :010400000008F3 slave=1 fn=4 addr=0 qty=8 -> reply 43");
    QTest::newRow(":01040068001182 inputs 105-121, 79 characters")
        << none << QByteArray(":01040068001182\r\n")
        << QByteArray(":0104220069006A006B006C006D006E006F00700071007200730074007500760077007800"
                      "7958\r\n")
        << QByteArray("REQ :01040068001182 slave=1 fn=4 addr=104 qty=17 -> reply 79");
    // A holding register holds 0x8000 plus its number: address 0x22 = 34 is register 35 = 0x23,
    // which reads as 8023.
    QTest::newRow(":010300220002D8 holdings 35-36, values above 32767")
        << none << QByteArray(":010300220002D8\r\n") << QByteArray(":01030480238024B1\r\n")
        << QByteArray("REQ :010300220002D8 slave=1 fn=3 addr=34 qty=2 -> reply 19");
    QTest::newRow(":010302570001A2 holding 600, the last")
        << none << QByteArray(":010302570001A2\r\n") << QByteArray(":010302825820\r\n")
        << QByteArray("REQ :010302570001A2 slave=1 fn=3 addr=599 qty=1 -> reply 15");
    QTest::newRow(":FF0301D20030FB slave 255, holdings 467-514, 203 characters")
        << QStringList{"--address", "255"} << QByteArray(":FF0301D20030FB\r\n")
        << QByteArray(":FF036081D381D481D581D681D781D881D981DA81DB81DC81DD81DE81DF81E081E181E2"
                      "81E381E481E581E681E781E881E981EA81EB81EC81ED81EE81EF81F081F181F281F381F4"
                      "81F581F681F781F881F981FA81FB81FC81FD81FE81FF82008201820273\r\n")
        << QByteArray("REQ :FF0301D20030FB slave=255 fn=3 addr=466 qty=48 -> reply 203");
    QTest::newRow(":010600000001F8 alarm reset echoed")
        << none << QByteArray(":010600000001F8\r\n") << QByteArray(":010600000001F8\r\n")
        << QByteArray("REQ :010600000001F8 slave=1 fn=6 addr=0 value=1 -> reply 17");
    QTest::newRow(":010300220002d8 lower case in, upper case out")
        << none << QByteArray(":010300220002d8\r\n") << QByteArray(":01030480238024B1\r\n")
        << QByteArray("REQ :010300220002d8 slave=1 fn=3 addr=34 qty=2 -> reply 19");
    // The zero byte is built separately because it would end a string literal's conversion early.
    QTest::newRow("noise before the colon is skipped")
        << none << QByteArray(1, '\0') + "\x13zz\r\n:010400000001FA\r\n"
        << QByteArray(":0104020001F8\r\n")
        << QByteArray("REQ :010400000001FA slave=1 fn=4 addr=0 qty=1 -> reply 15");
    QTest::newRow("a colon restarts the frame")
        << none << QByteArray(":0104:010400000001FA\r\n") << QByteArray(":0104020001F8\r\n")
        << QByteArray("REQ :010400000001FA slave=1 fn=4 addr=0 qty=1 -> reply 15");

    // An exception reply carries the function with 0x80 added, here 05 to 85, followed by the
    // exception code.
    QTest::newRow(":01050000FF00FB function 5, exception 01")
        << none << QByteArray(":01050000FF00FB\r\n") << QByteArray(":01850179\r\n")
        << QByteArray("REQ :01050000FF00FB slave=1 fn=5 -> reply 11 exception=1");
    QTest::newRow(":010402580001A0 input 601, exception 02")
        << none << QByteArray(":010402580001A0\r\n") << QByteArray(":01840279\r\n")
        << QByteArray("REQ :010402580001A0 slave=1 fn=4 addr=600 qty=1 -> reply 11 exception=2");
    // The first register is the last valid one, but the second lies past the end: the whole range
    // counts, not only its start.
    QTest::newRow(":010402570002A0 inputs 600-601, exception 02")
        << none << QByteArray(":010402570002A0\r\n") << QByteArray(":01840279\r\n")
        << QByteArray("REQ :010402570002A0 slave=1 fn=4 addr=599 qty=2 -> reply 11 exception=2");
    QTest::newRow(":0106025800019E write holding 601, exception 02")
        << none << QByteArray(":0106025800019E\r\n") << QByteArray(":01860277\r\n")
        << QByteArray("REQ :0106025800019E slave=1 fn=6 addr=600 value=1 -> reply 11 exception=2");
    QTest::newRow(":010400000000FB quantity 0, exception 03")
        << none << QByteArray(":010400000000FB\r\n") << QByteArray(":01840378\r\n")
        << QByteArray("REQ :010400000000FB slave=1 fn=4 addr=0 qty=0 -> reply 11 exception=3");
    // 0x7E = 126 is one more than the 125 registers Modbus allows in a read.
    QTest::newRow(":01040000007E7D quantity 126, exception 03")
        << none << QByteArray(":01040000007E7D\r\n") << QByteArray(":01840378\r\n")
        << QByteArray("REQ :01040000007E7D slave=1 fn=4 addr=0 qty=126 -> reply 11 exception=3");

    // Ignored frames get no reply, not even an exception, and are logged with the reason.
    QTest::newRow(":020400000001F9 another slave")
        << none << QByteArray(":020400000001F9\r\n") << QByteArray()
        << QByteArray("IGN :020400000001F9 reason=slave");
    QTest::newRow(":000400000001FB broadcast")
        << none << QByteArray(":000400000001FB\r\n") << QByteArray()
        << QByteArray("IGN :000400000001FB reason=broadcast");
    QTest::newRow(":010400000001FB bad LRC")
        << none << QByteArray(":010400000001FB\r\n") << QByteArray()
        << QByteArray("IGN :010400000001FB reason=lrc");
    QTest::newRow(":01040000001FA odd number of digits")
        << none << QByteArray(":01040000001FA\r\n") << QByteArray()
        << QByteArray("IGN :01040000001FA reason=malformed");
    QTest::newRow(":0104000G0001FA not a hex digit")
        << none << QByteArray(":0104000G0001FA\r\n") << QByteArray()
        << QByteArray("IGN :0104000G0001FA reason=malformed");
    // The check byte is right (01 + 04 + FB = 0x100), so only the length can be the cause.
    QTest::newRow(":01040000FB read without a quantity")
        << none << QByteArray(":01040000FB\r\n") << QByteArray()
        << QByteArray("IGN :01040000FB reason=malformed");
    // clang-format on
}

void tst_CtrlSim::replies()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, log);

    QVERIFY(start(args + QStringList{"--static", "--no-pace", "--log"}));
    QVERIFY(send(request));
    if (reply.isEmpty()) {
        // Replies come in order, so the probe's reply coming first shows there was none before.
        QVERIFY(send(kProbe));
        QCOMPARE(receive(kProbeReply.size()), kProbeReply);
    } else {
        QCOMPARE(receive(reply.size()), reply);
    }
    // The log comes through another channel than the reply and may arrive after it, hence the
    // wait.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(log), kReplyTimeoutMs);
}

void tst_CtrlSim::writtenValueIsReadBack()
{
    QVERIFY(start({"--static", "--no-pace"}));
    // Writes 0x1234 to address 0x63 = 99, that is holding register 100. The echo is read in full
    // first, so that the second read begins with the answer to the read request.
    QVERIFY(send(":01060063123450\r\n"));
    QCOMPARE(receive(17), QByteArray(":01060063123450\r\n"));
    QVERIFY(send(":01030063000198\r\n"));
    QCOMPARE(receive(15), QByteArray(":0103021234B4\r\n"));
}

void tst_CtrlSim::faultsShapeReplies_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("stream"); // every byte received for all the requests

    const QByteArray readHolding = ":010300220002D8\r\n";
    // The middle request differs from its neighbours, so the stream shows which of the three
    // replies was dropped or changed.
    const QByteArrayList mixed{kReadTwo, kProbe, kReadTwo};
    QTest::newRow("double") << "double" << QByteArrayList{kProbe}
                            << QByteArray(kProbeReply + kProbeReply);
    QTest::newRow("silent every 2nd")
        << "silent,every=2" << mixed << QByteArray(kReadTwoReply + kReadTwoReply);
    QTest::newRow("bad LRC every 2nd: F8 becomes F9")
        << "badlrc,every=2" << mixed
        << QByteArray(kReadTwoReply + ":0104020001F9\r\n" + kReadTwoReply);
    // The input read passes untouched, and only the function 3 request gets 83 04 instead of its
    // data.
    QTest::newRow("exception 04 on function 3 only")
        << "exception:4,fn=3" << QByteArrayList{kReadTwo, readHolding}
        << QByteArray(kReadTwoReply + ":01830478\r\n");
}

void tst_CtrlSim::faultsShapeReplies()
{
    QFETCH(QString, fault);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, stream);

    QVERIFY(start({"--static", "--no-pace", "--fault", fault}));
    // Everything is sent before anything is read. The replies queue up in order and are compared
    // as one stream.
    for (const QByteArray &request : requests)
        QVERIFY(send(request));
    QCOMPARE(receive(stream.size()), stream);
}

void tst_CtrlSim::splitPausesInsideReply()
{
    // A pause far beyond the terminal's 100 ms chunk gap, so that a busy machine cannot hide it.
    QVERIFY(start({"--static", "--no-pace", "--fault", "split:1000"}));
    QVERIFY(send(kReadTwo));

    QByteArray got;
    qint64 longestGap = 0;
    QElapsedTimer sinceLastByte;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < kReadTwoReply.size() && timer.elapsed() < kReplyTimeoutMs) {
        // Read byte by byte, so that a pause can be measured wherever in the reply it falls.
        const QByteArray part = receive(1, 50);
        if (part.isEmpty())
            continue;
        // The timer is not valid until the first byte has come, so the wait before the reply is
        // not taken for a pause inside it.
        if (sinceLastByte.isValid())
            longestGap = std::max(longestGap, sinceLastByte.elapsed());
        sinceLastByte.start();
        got += part;
    }
    QCOMPARE(got, kReadTwoReply);
    QVERIFY2(longestGap > 100, qPrintable(QString::number(longestGap)));
}

void tst_CtrlSim::signalEndsRunAndRemovesLink_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_CtrlSim::signalEndsRunAndRemovesLink()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("ttyCTRL");

    QVERIFY(start({"--static", "--link", link}));
    // The link must point to the same device that the simulator printed as its first line.
    QCOMPARE(QFileInfo(link).symLinkTarget(), m_path);
    ::kill(static_cast<pid_t>(m_sim.processId()), signal);
    QVERIFY(m_sim.waitForFinished(kStartTimeoutMs));
    // A normal exit with code 0 shows that the signal was caught and the program ended by itself.
    QCOMPARE(m_sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_sim.exitCode(), 0);
    // exists() follows a link and says no when its target is gone, so a link left behind is found
    // only by the second check.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

// The tests use no windows, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(tst_CtrlSim)

#include "tst_ctrlsim.moc"

QList<quint16> tst_CtrlSim::firstInputs()
{
    if (!send(":010400000008F3\r\n"))
        return {};
    const QByteArray reply = receive(43);
    // 0x10 = 16 bytes of data are 8 registers. A short reply or an exception gives an empty list,
    // which callers notice by its size.
    if (reply.size() != 43 || !reply.startsWith(":010410"))
        return {};
    QList<quint16> words;
    // The data starts after the 7 characters ":010410", with 4 digits per register: register 7, at
    // i = 6, is read from position 31.
    for (int i = 0; i < 8; ++i)
        words << reply.mid(7 + 4 * i, 4).toUShort(nullptr, 16);
    return words;
}

void tst_CtrlSim::alarmRaisedAtItsTime_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("frozen");
    // A time of day two seconds ahead stands as "TIME".
    const QStringList frozen{"--static", "--set", "in:7=0"};
    QTest::newRow("frozen values, 1 s after the start")
        << frozen + QStringList{"--alarm", "3@+1"} << 3 << true;
    QTest::newRow("frozen values, at a time of day")
        << frozen + QStringList{"--alarm", "3@TIME"} << 3 << true;
    QTest::newRow("moving values, 1 s after the start")
        << QStringList{"--alarm", "16@+1"} << 16 << false;
}

// At its time the alarm is there: a new event of type 1 on the unit and the unit's bit in the
// System Alarm word, until the alarm reset clears the word again.
void tst_CtrlSim::alarmRaisedAtItsTime()
{
    QFETCH(QStringList, args);
    QFETCH(int, unit);
    QFETCH(bool, frozen);
    // Worked out here and not in the data function, which runs once before all rows, so that its
    // time could have passed by the time the row runs.
    const QString at = QTime::currentTime().addSecs(2).toString("HH:mm:ss");
    args.replaceInStrings("TIME", at);
    QVERIFY(start(args + QStringList{"--no-pace", "--log"}));
    const QList<quint16> before = firstInputs();
    QCOMPARE(before.size(), 8);
    // Unit 1 has the lowest bit: unit 3 gives 0x0004 and unit 16 gives 0x8000.
    const quint16 bit = quint16(1u << (unit - 1));
    if (frozen)
        QCOMPARE(before, (QList<quint16>{1, 2, 3, 4, 5, 6, 0, 8}));

    QList<quint16> words;
    // Asks again and again until a complete reply has the unit's bit set. The list of that last
    // reply stays in `words` for the checks that follow.
    QTRY_VERIFY_WITH_TIMEOUT((words = firstInputs()).size() == 8 && (words[6] & bit), 10000);
    QCOMPARE(words[1], quint16(unit)); // controller
    QCOMPARE(words[5], quint16(1)); // event type: alarm
    QVERIFY(words[0] != before[0]); // a new event
    if (frozen)
        QCOMPARE(words, (QList<quint16>{2, quint16(unit), 3, 4, 5, 1, bit, 8}));
    QTRY_VERIFY_WITH_TIMEOUT(logHas("ALARM unit=" + QByteArray::number(unit)), kReplyTimeoutMs);

    QVERIFY(send(":010600000001F8\r\n"));
    QCOMPARE(receive(17), QByteArray(":010600000001F8\r\n"));
    words = firstInputs();
    QCOMPARE(words.size(), 8);
    // With moving values only this bit can be relied on. With frozen ones the whole block is
    // compared: the event registers keep the alarm, and just register 7 goes back to 0.
    QVERIFY(!(words[6] & bit));
    if (frozen)
        QCOMPARE(words, (QList<quint16>{2, quint16(unit), 3, 4, 5, 1, 0, 8}));
}

void tst_CtrlSim::badAlarmOrValueRefused_data()
{
    QTest::addColumn<QStringList>("args");
    // Units run from 1 to 16, one for each bit of the alarm word, so 17 and 0 lie just outside.
    QTest::newRow("unit 17") << QStringList{"--alarm", "17@+1"};
    QTest::newRow("unit 0") << QStringList{"--alarm", "0@+1"};
    QTest::newRow("no time") << QStringList{"--alarm", "3"};
    QTest::newRow("hour 24") << QStringList{"--alarm", "3@24:00"};
    QTest::newRow("one-digit minute") << QStringList{"--alarm", "3@12:5"};
    QTest::newRow("negative seconds") << QStringList{"--alarm", "3@+-1"};
    QTest::newRow("register 601") << QStringList{"--set", "in:601=1"};
    // One more than a 16-bit register can hold.
    QTest::newRow("value 65536") << QStringList{"--set", "hold:1=65536"};
    QTest::newRow("no space") << QStringList{"--set", "7=0"};
}

void tst_CtrlSim::badAlarmOrValueRefused()
{
    QFETCH(QStringList, args);
    m_output.clear();
    // Started directly, because start() would wait for a device path that a refused run does not
    // print.
    m_sim.start(simulatorPath(), args);
    QVERIFY(m_sim.waitForFinished(kStartTimeoutMs));
    QCOMPARE(m_sim.exitCode(), 2);
    // Refused before any line is opened.
    QVERIFY(m_output.isEmpty());
    // The message names the program and goes on with the option it complains about.
    QVERIFY(m_sim.readAllStandardError().startsWith("ctrlsim: --"));
}
