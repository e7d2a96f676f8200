// The window under faults of the line and the host: a burst of noise, a controller that vanishes
// in the middle of a reply, a port held by another program, a configuration folder that cannot
// be written, a full file system under it, and a long run of random chunks. The terminal runs on
// through each of them, and the operator's port command brings the link back.

#include "link/Comm.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/Controls.h"
#include "terminal/MainForm.h"
#include "tests/DialogAnswerer.h"
#include "tests/GoldenCycle.h"
#include "tests/LinkThreads.h"
#include "tests/LogMessages.h"
#include "tests/ManualClock.h"
#include "tests/PtyPair.h"
#include "tests/SmallTmpfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>

#include <functional>
#include <memory>
#include <utility>

#include <csignal>
#include <ctime>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace {

constexpr int kStartTimeoutMs = 10000;
// Far beyond the 100 ms receive gap and a loaded machine.
constexpr int kReplyTimeoutMs = 10000;

// clang-format off
// The one chunk length decoded while FPollStep holds the index (0 for none).
constexpr int kDecodedLength[26] = {0, 0, 79, 43, 203, 203, 139, 203, 203, 203, 139, 139, 203,
                                    139, 203, 139, 139, 139, 203, 203, 0, 0, 0, 0, 0, 0};
// clang-format on

// The reply of slave 1 to the read of input registers 105 to 121: 105 holds 00F5 (humidity
// 24.5), 121 holds 01A2 (temperature 41.8).
const QByteArray kReply79 = ":010422" + QByteArray("00F5").repeated(16) + "01A2" + "E6\r\n";

QString dumpOf(const QByteArray &bytes)
{
    QString dump;
    for (const char c : bytes)
        dump += QString::asprintf("%02X ", quint8(c));
    return dump;
}

QByteArray randomBytes(QRandomGenerator &random, int count)
{
    QByteArray bytes(count, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Sets or clears the immutable attribute of a folder (chattr +i): even root can then neither
// add nor replace a file in it. False when the filesystem or the caller cannot.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The port query answered "OK" with `typed` in its edit field (a null text keeps the start text).
std::function<void(QDialog *)> answerPortQuery(const QString &typed, QString *shown = nullptr)
{
    return [typed, shown](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Edit"));
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("OK"));
        if (dialog->objectName() != QLatin1String("InputQuery") || !edit || !ok) {
            dialog->done(QDialog::Rejected);
            return;
        }
        if (shown)
            *shown = edit->text();
        if (!typed.isNull())
            edit->setText(typed);
        ok->click();
    };
}

struct ErrorSeen
{
    bool found = false;
    QString objectName;
    QString text;
};

std::function<void(QDialog *)> answerErrorBox(ErrorSeen &seen)
{
    return [&seen](QDialog *dialog) {
        seen.found = true;
        seen.objectName = dialog->objectName();
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            seen.text = box->text();
        dialog->done(QDialog::Accepted);
    };
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noiseBurstWhilePolling();
    void controllerVanishesMidReply();
    void portHeldByAnotherProgramAtStart();
    void configFolderCannotBeWritten();
    void configFileSystemFull();
    void randomChunksKeepTheLogCapped();

private:
    TMainForm &makeForm(
        const QString &configPath, const QByteArray &text, const Clock &clock = Clock::system());
    QStringList logMessages() const;
    QString text(const char *name) const;
    bool startSimulator(QProcess &sim, const QStringList &args);
    void portCommand(const QString &typed);
    void stop(QProcess &process);

    QTemporaryDir m_dir;
    PtyPair m_pty;
    // For a window whose clock stands still.
    ManualClock m_stillClock;
    std::unique_ptr<TMainForm> m_form;
    QProcess m_sim;
    QProcess m_sim2;
    QProcess m_holder;
    QString m_immutableDir;
};

void tst_Faults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString missing = missingProgram({"ctrlsim"});
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" is not built")));
    // The simulator's values are checked as written with a decimal point.
    QLocale::setDefault(QLocale::c());
    for (QProcess *p : {&m_sim, &m_sim2, &m_holder})
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

void tst_Faults::init()
{
    // A port without a [Ports] entry must never reach a real serial device in a test.
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    QVERIFY(m_pty.open());
}

void tst_Faults::cleanup()
{
    m_form.reset();
    if (!m_immutableDir.isEmpty())
        setImmutable(std::exchange(m_immutableDir, QString()), false);
    for (QProcess *p : {&m_sim, &m_sim2, &m_holder})
        stop(*p);
    m_pty.close();
}

TMainForm &tst_Faults::makeForm(
    const QString &configPath, const QByteArray &text, const Clock &clock)
{
    QFile f(configPath);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QByteArray(text).replace("@PTY@", m_pty.slavePath.toLocal8Bit()));
    f.close();
    m_form = std::make_unique<TMainForm>(configPath, clock);
    // The one-second start timer would reset the counters in the middle of a case.
    m_form->Timer1->setEnabled(false);
    return *m_form;
}

QStringList tst_Faults::logMessages() const
{
    return ::logMessages(*m_form);
}

QString tst_Faults::text(const char *name) const
{
    QWidget *w = m_form->findChild<QWidget *>(QString::fromLatin1(name));
    return w ? w->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

bool tst_Faults::startSimulator(QProcess &sim, const QStringList &args)
{
    sim.start(buildDir() + QStringLiteral("/ctrlsim"), args);
    if (!sim.waitForStarted(kStartTimeoutMs))
        return false;
    // The first line, the line's path, comes once the line and the --link are in place.
    return QTest::qWaitFor([&sim] { return sim.canReadLine(); }, kStartTimeoutMs);
}

// The operator's port command, as Ctrl+M gives it: errors go to the error report.
void tst_Faults::portCommand(const QString &typed)
{
    DialogAnswerer answerer;
    answerer.expect(answerPortQuery(typed));
    m_form->findChild<QAction *>(QStringLiteral("N2"))->trigger();
    QVERIFY2(answerer.unexpected.isEmpty(), qPrintable(answerer.unexpected.join(QLatin1Char('|'))));
    QVERIFY(answerer.allAnswered());
}

void tst_Faults::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(kStartTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStartTimeoutMs);
    }
}

// 3000 bytes of noise after a request: two chunks, 2048 and 952 bytes, each logged in full and
// counted, neither decoded; the controller's good reply after them is shown.
void tst_Faults::noiseBurstWhilePolling()
{
    TMainForm &form = makeForm(m_dir.filePath(QStringLiteral("Config.ini")),
        "[Main]\nComPort=7\nInterval=0\n[Ports]\nCOM7=@PTY@\n");
    QVERIFY(form.Comm1->isOpen());
    form.FPollStep = 1;
    form.Timer2Timer();
    QCOMPARE(m_pty.read(17), QByteArray(kCycleFrames[1]));
    QCOMPARE(text("RzStatusPane2"), QString());

    QRandomGenerator random(3000);
    const QByteArray noise = randomBytes(random, 3000);
    const qsizetype logged = logMessages().size();
    QVERIFY(m_pty.write(noise));
    QTRY_COMPARE_WITH_TIMEOUT(form.FRecvCount, 2u, kReplyTimeoutMs);
    QCOMPARE(logMessages().mid(logged),
        QStringList({QStringLiteral("recv(2048):"), dumpOf(noise.first(2048)),
            QStringLiteral("recv(952):"), dumpOf(noise.sliced(2048))}));
    QCOMPARE(form.FParseCount, 0u);
    QCOMPARE(text("RzStatusPane2"), QString());
    QCOMPARE(text("RzStatusPane1"), QString());

    QVERIFY(m_pty.write(kReply79));
    QTRY_COMPARE_WITH_TIMEOUT(form.FRecvCount, 3u, kReplyTimeoutMs);
    QCOMPARE(form.FParseCount, 1u);
    QCOMPARE(text("RzStatusPane2"), QStringLiteral("24.5"));
    QCOMPARE(text("RzStatusPane1"), QStringLiteral("41.8"));
    QCOMPARE(text("RzStatusPane4"), QStringLiteral("3"));
    QCOMPARE(text("RzStatusPane5"), QStringLiteral("1"));
}

// The controller is killed while the second half of a reply is still held back. Once the link
// has seen the hang-up it takes no request, so the send counter stops, and it lets the device
// go: no worker is left to spin on it, and the terminal keeps ticking.
// A new controller on the same path and the port command with the same number bring back the
// link, and the next cycle shows every value again.
void tst_Faults::controllerVanishesMidReply()
{
    const QString link = m_dir.filePath(QStringLiteral("ttyVANISH"));
    QVERIFY(
        startSimulator(m_sim, {"--static", "--no-pace", "--link", link, "--fault", "split:5000"}));
    TMainForm &form = makeForm(m_dir.filePath(QStringLiteral("Config.ini")),
        "[Main]\nComPort=1\nAddr=1\nInterval=0\n[Ports]\nCOM1=" + link.toLocal8Bit() + "\n");
    QVERIFY(form.Comm1->isOpen());

    // The reply to step 1 has 79 characters; the first 39 come, then a pause of 5 s.
    form.FPollStep = 1;
    form.Timer2Timer();
    QCOMPARE(form.FSendCount, 1u);
    QTRY_COMPARE_WITH_TIMEOUT(form.FRecvCount, 1u, kReplyTimeoutMs);
    QCOMPARE(logMessages().mid(logMessages().size() - 2, 1), QStringList{"recv(39):"});
    ::kill(pid_t(m_sim.processId()), SIGKILL);
    QVERIFY(m_sim.waitForFinished(kStartTimeoutMs));
    // The killed simulator leaves its link behind, pointing at a pseudo-terminal number that
    // another program may take next, while the terminal tries the port again; a pulled
    // adapter's path goes with it.
    QFile::remove(link);

    const auto tickLogs = [&] {
        const quint8 step = form.FPollStep >= kCycle ? 0 : form.FPollStep;
        form.Timer2Timer();
        // The log may have been emptied at the dump's entry, which then stands alone.
        const QStringList all = logMessages();
        const QString dump = dumpOf(kCycleFrames[step]);
        const bool logged = all.size() >= 2
            ? all.mid(all.size() - 2) == QStringList({QStringLiteral("send(17):"), dump})
            : all == QStringList{dump};
        return logged && form.FPollStep == step + 1;
    };

    // Once the reader has seen the hang-up, the link takes no request.
    const char probe = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!form.Comm1->WriteLink(&probe, 1), kReplyTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        linkThreadsOf(QCoreApplication::applicationPid()), 0, kReplyTimeoutMs);
    for (int i = 0; i < 10; ++i)
        QVERIFY2(tickLogs(), qPrintable(QStringLiteral("tick %1 after the hang-up").arg(i + 1)));
    QVERIFY2(form.FSendCount == 1u,
        qPrintable(QStringLiteral("send counter %1 after the writer ended").arg(form.FSendCount)));
    QCOMPARE(form.FRecvCount, 1u);
    QCOMPARE(form.FParseCount, 0u);
    // The lost device is let go and tried again while it is gone.
    QVERIFY(!form.Comm1->isOpen());
    QVERIFY(form.isReopening());

    QVERIFY(startSimulator(m_sim2, {"--static", "--no-pace", "--link", link}));
    portCommand(QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(logMessages().last(), QStringLiteral("COM restart!"));
    QCOMPARE(form.FComPort, 1);
    QVERIFY(form.Comm1->isOpen());

    for (int k = 0; k < kCycle; ++k) {
        const quint32 wanted = form.FRecvCount + 1;
        QVERIFY(tickLogs());
        QVERIFY2(QTest::qWaitFor([&] { return form.FRecvCount >= wanted; }, kReplyTimeoutMs),
            qPrintable(QStringLiteral("no reply to tick %1 after the restart").arg(k)));
        QCOMPARE(form.FRecvCount, wanted);
    }
    QCOMPARE(form.FSendCount, 1u + kCycle);
    // Every reply of the cycle is decoded but the echo of the alarm reset.
    QCOMPARE(form.FParseCount, quint32(kCycle - 1));
    QCOMPARE(text("RzStatusPane2"), QStringLiteral("10.5"));
    QCOMPARE(text("RzStatusPane1"), QStringLiteral("12.1"));
    QCOMPARE(text("StaticText3"), QStringLiteral("6"));
    auto *grid = form.findChild<StringGrid *>(QStringLiteral("RzStringGrid1"));
    QCOMPARE(grid->cell(4, 1), QStringLiteral("9"));
    QCOMPARE(grid->cell(19, 41), QStringLiteral("33282"));
}

// Another program holds the port's lock when the terminal starts: start-up logs the failure and
// the terminal runs on with the link closed; once the port is free, the port command opens it.
void tst_Faults::portHeldByAnotherProgramAtStart()
{
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty())
        QSKIP("flock (util-linux) is not installed: no other program to hold the port");
    // flock holds the locked descriptor until the shell's input ends; the shell does not have it.
    m_holder.start(flock, {"-o", m_pty.slavePath, "-c", "echo held; read line"});
    QVERIFY(m_holder.waitForStarted(kStartTimeoutMs));
    QVERIFY(QTest::qWaitFor([this] { return m_holder.canReadLine(); }, kStartTimeoutMs));
    QCOMPARE(m_holder.readLine(), QByteArray("held\n"));

    TMainForm &form = makeForm(m_dir.filePath(QStringLiteral("Config.ini")),
        "[Main]\nComPort=7\nInterval=0\n[Ports]\nCOM7=@PTY@\n");
    QCOMPARE(logMessages(),
        QStringList{QStringLiteral("串口打开失败！ %1: held by another program (pid %2)")
                        .arg(m_pty.slavePath)
                        .arg(m_holder.processId())});
    QVERIFY(!form.Comm1->isOpen());
    for (int step = 0; step < 3; ++step)
        form.Timer2Timer();
    QCOMPARE(form.FPollStep, quint8(3));
    QCOMPARE(form.FSendCount, 0u);

    m_holder.closeWriteChannel();
    QVERIFY(m_holder.waitForFinished(kStartTimeoutMs));
    portCommand(QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(logMessages().last(), QStringLiteral("COM restart!"));
    QVERIFY(form.Comm1->isOpen());
    form.Timer2Timer();
    QCOMPARE(m_pty.read(17), QByteArray(kCycleFrames[3]));
    QCOMPARE(form.FSendCount, 1u);
    QVERIFY(m_pty.write(QByteArray::fromHex("06")));
    QTRY_COMPARE_WITH_TIMEOUT(form.FRecvCount, 1u, kReplyTimeoutMs);
}

// The configuration file can be written in place, but its folder takes no new file, so the
// file cannot be replaced whole. The port command stops at the write: the error box names the
// file, the new number is kept, the link is untouched and the file is as it was.
void tst_Faults::configFolderCannotBeWritten()
{
    const QString folder = m_dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString config = folder + QStringLiteral("/Config.ini");
    TMainForm &form
        = makeForm(config, "[Main]\r\nComPort=7\r\nInterval=0\r\n[Ports]\r\nCOM7=@PTY@\r\n");
    QVERIFY(form.Comm1->isOpen());
    QFile file(config);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    if (!setImmutable(folder, true))
        QSKIP("This filesystem or user cannot make a folder immutable (chattr +i)");
    m_immutableDir = folder;
    if (QFile probe(folder + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly))
        QSKIP("An immutable folder still takes new files here");

    const QString logBefore = logText(form);
    DialogAnswerer answerer;
    answerer.expect(answerPortQuery(QStringLiteral("5")));
    ErrorSeen error;
    answerer.expect(answerErrorBox(error));
    form.findChild<QAction *>(QStringLiteral("N2"))->trigger();

    QVERIFY(error.found);
    QCOMPARE(answerer.unexpected, QStringList());
    QCOMPARE(error.objectName, QStringLiteral("ErrorReport"));
    QCOMPARE(error.text, QStringLiteral("Unable to write to %1.").arg(config));
    QCOMPARE(form.FComPort, 5);
    QCOMPARE(form.Comm1->CommName(), QStringLiteral("COM7"));
    QVERIFY(form.Comm1->isOpen());
    QCOMPARE(logText(form), logBefore);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"Config.ini"});

    // The old link still carries both ways.
    form.Timer2Timer();
    QCOMPARE(m_pty.read(17), QByteArray(kCycleFrames[0]));
    QVERIFY(m_pty.write(QByteArray::fromHex("06")));
    QTRY_COMPARE_WITH_TIMEOUT(form.FRecvCount, 1u, kReplyTimeoutMs);
}

// The configuration file's file system is full. The address command, given by its key stroke,
// stops at the write: the error box names the file, the file keeps every byte, no temporary file
// is left, and the link, which is not restarted, still carries.
void tst_Faults::configFileSystemFull()
{
    if (::geteuid() != 0)
        QSKIP("Mounting a small file system needs root");
    const QString folder = m_dir.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(folder));
    SmallTmpfs tmpfs;
    if (!tmpfs.mount(folder))
        QSKIP("No tmpfs can be mounted here");
    const QString config = folder + QStringLiteral("/Config.ini");
    TMainForm &form = makeForm(
        config, "[Main]\r\nComPort=7\r\nAddr=1\r\nInterval=0\r\n[Ports]\r\nCOM7=@PTY@\r\n");
    QVERIFY(form.Comm1->isOpen());
    QFile file(config);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(tmpfs.fill());
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(entries, QStringList({"Config.ini", "filler"}));

    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    DialogAnswerer answerer;
    answerer.expect(answerPortQuery(QStringLiteral("5")));
    ErrorSeen error;
    answerer.expect(answerErrorBox(error));
    QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier);

    QVERIFY(error.found);
    QCOMPARE(answerer.unexpected, QStringList());
    QCOMPARE(error.objectName, QStringLiteral("ErrorReport"));
    QCOMPARE(error.text, QStringLiteral("Unable to write to %1.").arg(config));
    QCOMPARE(form.FDeviceAddr, 5);
    QVERIFY(form.Comm1->isOpen());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    QCOMPARE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);

    form.Timer2Timer();
    QVERIFY(m_pty.read(17).startsWith(":05"));
    m_form.reset();
}

// Random chunks of every length, a share of them with the length of a reply, at random poll
// steps, on a shown window with the log visible: every chunk is counted, exactly those of the
// expected length are decoded, and the log stays capped.
void tst_Faults::randomChunksKeepTheLogCapped()
{
    constexpr int kChunks = 20000;
    const quint32 seed = 20000;
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    // A clock that stands still: every entry has the same stamp, and the log's budget shows
    // only the first second's share of the chunks.
    TMainForm &form = makeForm(m_dir.filePath(QStringLiteral("Config.ini")),
        "[Main]\nComPort=7\nInterval=0\n[Ports]\nCOM7=" + m_dir.filePath("none").toLocal8Bit()
            + "\n",
        m_stillClock);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.N4Click();
    auto *memo = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    QVERIFY(memo->isVisible());

    // The longest entry a chunk can bring: the dump of 2048 bytes.
    const QByteArray longest = randomBytes(random, 2048);
    const int linesBefore = form.logLineCount();
    form.Comm1ReceiveData(form.Comm1, longest.constData(), quint16(longest.size()));
    const int longestEntry = form.logLineCount() - linesBefore;
    QVERIFY2(longestEntry > 10, qPrintable(QString::number(longestEntry)));

    const int replyLengths[] = {43, 79, 139, 203};
    quint32 decoded = 0;
    int peakLines = 0;
    int peakBlocks = 0;
    for (int i = 1; i < kChunks; ++i) {
        const int length = random.bounded(8) == 0 ? replyLengths[random.bounded(4)]
                                                  : int(random.bounded(1, 2049));
        const QByteArray chunk = randomBytes(random, length);
        form.FPollStep = quint8(random.bounded(26));
        decoded += length == kDecodedLength[form.FPollStep] ? 1 : 0;
        form.Comm1ReceiveData(form.Comm1, chunk.constData(), quint16(length));
        peakLines = std::max(peakLines, form.logLineCount());
        peakBlocks = std::max(peakBlocks, memo->blockCount());
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    qInfo("peak %d log lines, %d entries; %u decoded", peakLines, peakBlocks, decoded);

    QCOMPARE(form.FRecvCount, quint32(kChunks));
    QCOMPARE(form.FParseCount, decoded);
    QVERIFY(decoded > 0);
    QVERIFY2(peakLines <= 300 + longestEntry,
        qPrintable(
            QStringLiteral("%1 lines, one entry takes up to %2").arg(peakLines).arg(longestEntry)));
    QVERIFY2(peakBlocks <= 302, qPrintable(QString::number(peakBlocks)));
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral(" ")));
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
