// The terminal without an operator: stopped by a signal as a service manager, a shell or a
// closed session stops it, and a device that vanishes and comes back at the same path.

#include "link/Comm.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "platform/ProfileFile.h"
#include "platform/StopSignals.h"
#include "terminal/MainForm.h"
#include "tests/DialogAnswerer.h"
#include "tests/GoldenCycle.h"
#include "tests/LinkThreads.h"
#include "tests/LogMessages.h"
#include "tests/ManualClock.h"
#include "tests/PtyPair.h"
#include "tests/StopProcess.h"
#include "tests/XServer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;
constexpr int kReplyTimeoutMs = 10000;
// The reopen is tried once a second; a device back for this long has been found.
constexpr int kReopenTimeoutMs = 10000;
// A user of this test program's own, who is not root and is in no group of the device.
const char kOperator[] = "cvsignal11";

// What a dialog row opens before the signal comes, and what is typed into it.
struct DialogKeys
{
    const char *keys = nullptr; // xdotool key names
    const char *typed = nullptr;
    const char *title = nullptr;
};

bool sameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc)
        && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace

Q_DECLARE_METATYPE(DialogKeys)

class tst_Unattended : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void signalEndsTheTerminal_data();
    void signalEndsTheTerminal();
    void signalsDuringConfigWrites();
    void ignoredSignalStaysIgnored();
    void vanishedDeviceIsOpenedAgain();
    void windowReopensTheLostPort();
    void commandTakesTheLinkOver_data();
    void commandTakesTheLinkOver();
    void noDisplay_data();
    void noDisplay();

private:
    int openAsOperator(const QString &path) const;
    bool startDisplay();
    bool startTerminal(const QString &display);
    bool startTerminal(QProcess &terminal, const QProcessEnvironment &env);
    bool startSimulator(QProcess &sim, QByteArray &output, const QString &link);
    static void stop(QProcess &process);
    static int requestsIn(const QByteArray &output);
    void writeConfig(const QByteArray &device, int interval);
    QStringList logMessages() const;
    void makeForm(const QString &link, const Clock &clock = Clock::system());

    QTemporaryDir m_dir;
    bool m_userCreated = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    XServer m_display;
    QProcess m_terminal;
    QProcess m_sim;
    QByteArray m_simOutput;
    PtyPair m_pty;
    // For a window whose clock moves only as the test moves it.
    ManualClock m_clock;
    std::unique_ptr<TMainForm> m_form;
};

void tst_Unattended::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString missing = missingProgram({"ctrlsim", "corvane"});
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" is not built")));
    if (::geteuid() == 0) {
        if (!::getpwnam(kOperator)) {
            QProcess add;
            add.start(QStringLiteral("useradd"),
                {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kOperator});
            QVERIFY(add.waitForFinished(kStartTimeoutMs) && add.exitCode() == 0);
            m_userCreated = true;
        }
        const passwd *user = ::getpwnam(kOperator);
        QVERIFY(user);
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    } else {
        m_uid = ::geteuid();
        m_gid = ::getegid();
    }
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_sim, &QProcess::readyReadStandardOutput, this,
        [this] { m_simOutput += m_sim.readAllStandardOutput(); });
    m_terminal.setProcessChannelMode(QProcess::ForwardedChannels);
}

void tst_Unattended::cleanupTestCase()
{
    m_display.stop();
    if (m_userCreated) {
        QProcess del;
        del.start(QStringLiteral("userdel"), {kOperator});
        del.waitForFinished(kStopTimeoutMs);
    }
}

void tst_Unattended::init()
{
    // A port without a [Ports] entry must never reach a real serial device.
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    m_simOutput.clear();
}

void tst_Unattended::cleanup()
{
    m_form.reset();
    stop(m_terminal);
    stop(m_sim);
    m_pty.close();
}

// 0 when the operator (not root) can open the device for reading and writing, else the errno.
int tst_Unattended::openAsOperator(const QString &path) const
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and _exit.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setresgid(m_gid, m_gid, m_gid) != 0
                || ::setresuid(m_uid, m_uid, m_uid) != 0))
            ::_exit(255);
        const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// An X server of this test's own (tests/XServer.h).
bool tst_Unattended::startDisplay()
{
    return m_display.running()
        || m_display.start(QSize(1280, 1024), m_dir.filePath(QStringLiteral("xvfb.log")));
}

// The real terminal from a folder of its own, beside the Config.ini it reads there; on the
// offscreen platform, or on `display`.
bool tst_Unattended::startTerminal(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    return startTerminal(m_terminal, env);
}

bool tst_Unattended::startTerminal(QProcess &terminal, const QProcessEnvironment &env)
{
    const QString exe = m_dir.filePath(QStringLiteral("corvane"));
    if (!QFileInfo::exists(exe) && !QFile::copy(buildDir() + QStringLiteral("/corvane"), exe))
        return false;
    terminal.setProcessEnvironment(env);
    terminal.setWorkingDirectory(m_dir.path());
    // Whatever this test was started with, the terminal meets the signals in their default
    // state, as a service manager starts it.
    terminal.setChildProcessModifier([] {
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            std::signal(number, SIG_DFL);
    });
    terminal.start(exe, {});
    return terminal.waitForStarted(kStartTimeoutMs);
}

bool tst_Unattended::startSimulator(QProcess &sim, QByteArray &output, const QString &link)
{
    output.clear();
    sim.start(buildDir() + QStringLiteral("/ctrlsim"), {"--static", "--log", "--link", link});
    return sim.waitForStarted(kStartTimeoutMs)
        && QTest::qWaitFor([&] { return output.contains('\n'); }, kStartTimeoutMs);
}

void tst_Unattended::stop(QProcess &process)
{
    stopProcess(process, kStopTimeoutMs);
}

// The requests the simulator logged.
int tst_Unattended::requestsIn(const QByteArray &output)
{
    return int(output.count("\nREQ "));
}

void tst_Unattended::writeConfig(const QByteArray &device, int interval)
{
    QFile f(m_dir.filePath(QStringLiteral("Config.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Main]\nComPort=1\nAddr=1\nInterval=" + QByteArray::number(interval)
        + "\n[Ports]\nCOM1=" + device + "\n");
}

// A window of this test's own on the simulator at `link`, whose poll ticks the test gives.
void tst_Unattended::makeForm(const QString &link, const Clock &clock)
{
    QVERIFY(startSimulator(m_sim, m_simOutput, link));
    writeConfig(link.toLocal8Bit(), 0);
    m_form = std::make_unique<TMainForm>(m_dir.filePath(QStringLiteral("Config.ini")), clock);
    // The one-second start timer would reset the counters in the middle of a case.
    m_form->Timer1->setEnabled(false);
    QVERIFY(m_form->Comm1->isOpen());
}

QStringList tst_Unattended::logMessages() const
{
    return ::logMessages(*m_form);
}

void tst_Unattended::signalEndsTheTerminal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<DialogKeys>("dialog");

    QTest::newRow("SIGTERM") << int(SIGTERM) << DialogKeys{};
    QTest::newRow("SIGINT") << int(SIGINT) << DialogKeys{};
    QTest::newRow("SIGHUP") << int(SIGHUP) << DialogKeys{};
    QTest::newRow("SIGTERM in the information box")
        << int(SIGTERM) << DialogKeys{"ctrl+f", nullptr, "Information"};
    QTest::newRow("SIGHUP in the port query, 7 typed")
        << int(SIGHUP) << DialogKeys{"ctrl+m", "7", "串口配置"};
    QTest::newRow("SIGINT in the address query, 9 typed")
        << int(SIGINT) << DialogKeys{"ctrl+a", "9", "地址配置"};
}

// A signal ends the terminal as the exit command does, dialog or not: exit status 0, the device
// given back with its line settings, and, with the device kept alive by another holder (here
// the test, which holds both ends), open to an operator who is not root at once. The command
// whose dialog was open writes nothing.
void tst_Unattended::signalEndsTheTerminal()
{
    QFETCH(int, signalNumber);
    QFETCH(DialogKeys, dialog);

    QString display;
    if (dialog.keys) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb and xdotool are needed to open a dialog in the real terminal");
        QVERIFY2(startDisplay(), qPrintable(m_display.error));
        display = m_display.display();
    }
    QVERIFY(m_pty.open());
    m_pty.slave = ::open(QFile::encodeName(m_pty.slavePath).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(m_pty.slave >= 0);
    QVERIFY(::fchmod(m_pty.slave, 0666) == 0);
    termios found = {};
    QVERIFY(::tcgetattr(m_pty.slave, &found) == 0);
    writeConfig(m_pty.slavePath.toLocal8Bit(), 200);
    const QByteArray config = [&] {
        QFile f(m_dir.filePath(QStringLiteral("Config.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(openAsOperator(m_pty.slavePath) == 0);

    QVERIFY(startTerminal(display));
    // Requests on the line: the terminal holds the port.
    QVERIFY(!m_pty.read(17, kReplyTimeoutMs).isEmpty());
    QCOMPARE(openAsOperator(m_pty.slavePath), EBUSY);

    if (dialog.keys) {
        const QString pid = QString::number(m_terminal.processId());
        const auto xdotool = [&](const QStringList &args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display);
            p.setProcessEnvironment(env);
            p.start(QStringLiteral("xdotool"), args);
            p.waitForFinished(kStartTimeoutMs);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        const auto windowNames = [&] {
            QStringList names;
            for (const QString &id : xdotool({"search", "--pid", pid}).split(QLatin1Char('\n')))
                if (!id.isEmpty())
                    names << xdotool({"getwindowname", id}).trimmed();
            return names;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            windowNames().contains(QStringLiteral("岚拓空调显示终端")), kStartTimeoutMs);
        const QString window = xdotool({"search", "--pid", pid, "--name", "岚拓空调显示终端"})
                                   .split(QLatin1Char('\n'))
                                   .first();
        xdotool({"windowfocus", "--sync", window, "key", dialog.keys});
        QTRY_VERIFY_WITH_TIMEOUT(
            windowNames().contains(QString::fromUtf8(dialog.title)), kStartTimeoutMs);
        if (dialog.typed)
            xdotool({"type", "--delay", "50", dialog.typed});
    }

    ::kill(pid_t(m_terminal.processId()), signalNumber);
    QVERIFY(m_terminal.waitForFinished(kStopTimeoutMs));
    QCOMPARE(m_terminal.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_terminal.exitCode(), 0);

    QCOMPARE(openAsOperator(m_pty.slavePath), 0);
    termios after = {};
    QVERIFY(::tcgetattr(m_pty.slave, &after) == 0);
    QVERIFY2(sameSettings(after, found), "the line settings were not put back");
    int exclusive = -1;
    QVERIFY(::ioctl(m_pty.slave, TIOCGEXCL, &exclusive) == 0);
    QCOMPARE(exclusive, 0);
    QFile f(m_dir.filePath(QStringLiteral("Config.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), config);
}

// Signals that come while the configuration file is written neither break the write nor act
// inside it: each write is whole, and the signals are handled afterwards, from the event loop.
void tst_Unattended::signalsDuringConfigWrites()
{
    const QString path = m_dir.filePath(QStringLiteral("Config.ini"));
    writeConfig("/dev/null", 3000);
    auto stopSignals = std::make_unique<StopSignals>();
    QVERIFY(stopSignals->isActive());
    bool writing = false;
    int received = 0;
    int receivedWhileWriting = 0;
    connect(stopSignals.get(), &StopSignals::received, this, [&](int number) {
        QCOMPARE(number, int(SIGHUP));
        ++received;
        receivedWhileWriting += writing ? 1 : 0;
    });

    std::atomic<bool> done = false;
    std::thread sender([&done] {
        while (!done)
            ::kill(::getpid(), SIGHUP);
    });
    constexpr int kWrites = 200;
    for (int i = 0; i < kWrites; ++i) {
        const QString addr = QString::number(1000 + i);
        writing = true;
        try {
            ProfileFile(path).writeString(u"Main", u"Addr", addr);
        } catch (const std::exception &e) {
            writing = false;
            done = true;
            sender.join();
            QFAIL(e.what());
        }
        writing = false;
        QCOMPARE(ProfileFile(path).readString(u"Main", u"Addr", QString()), addr);
        QCOMPARE(ProfileFile(path).readString(u"Ports", u"COM1", QString()),
            QStringLiteral("/dev/null"));
    }
    done = true;
    sender.join();
    QTRY_VERIFY_WITH_TIMEOUT(received > 0, kStartTimeoutMs);
    QCOMPARE(receivedWhileWriting, 0);
    // A signal still on its way lands in the handler, not in the default action.
    const auto hangUpPending = [] {
        sigset_t pending;
        return ::sigpending(&pending) == 0 && sigismember(&pending, SIGHUP) == 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!hangUpPending(), kStartTimeoutMs);
    stopSignals.reset();
}

// SIGHUP that the program was started with ignored (under nohup) is left so; SIGTERM and SIGINT
// are taken over even when found ignored (SIGINT for a background job of a script), and all are
// given back as found.
void tst_Unattended::ignoredSignalStaysIgnored()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction hupBefore = {};
    struct sigaction intBefore = {};
    struct sigaction termBefore = {};
    QVERIFY(::sigaction(SIGTERM, nullptr, &termBefore) == 0);
    QVERIFY(::sigaction(SIGHUP, &ignore, &hupBefore) == 0);
    QVERIFY(::sigaction(SIGINT, &ignore, &intBefore) == 0);
    const auto restore = qScopeGuard([&] {
        ::sigaction(SIGHUP, &hupBefore, nullptr);
        ::sigaction(SIGINT, &intBefore, nullptr);
    });
    {
        StopSignals stopSignals;
        QVERIFY(stopSignals.isActive());
        QList<int> received;
        connect(&stopSignals, &StopSignals::received, this,
            [&received](int number) { received.append(number); });
        ::raise(SIGHUP);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(received, (QList<int>{SIGINT, SIGTERM}), kStartTimeoutMs);
        struct sigaction now = {};
        QVERIFY(::sigaction(SIGHUP, nullptr, &now) == 0);
        QVERIFY(now.sa_handler == SIG_IGN);
    }
    // This test program's own handlers (Qt Test's) are back, and SIGINT is ignored again.
    struct sigaction termAfter = {};
    QVERIFY(::sigaction(SIGTERM, nullptr, &termAfter) == 0);
    QVERIFY(termAfter.sa_handler == termBefore.sa_handler);
    QVERIFY(termAfter.sa_sigaction == termBefore.sa_sigaction);
    struct sigaction intAfter = {};
    QVERIFY(::sigaction(SIGINT, nullptr, &intAfter) == 0);
    QVERIFY(intAfter.sa_handler == SIG_IGN);
}

// The real terminal while the simulator is gone and after it is back at the same path: the lost
// device let go, so that no worker of the link is left to spin on it, and the requests go on.
void tst_Unattended::vanishedDeviceIsOpenedAgain()
{
    const QString link = m_dir.filePath(QStringLiteral("ttyREPLUG"));
    QVERIFY(startSimulator(m_sim, m_simOutput, link));
    writeConfig(link.toLocal8Bit(), 100);
    QVERIFY(startTerminal(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(requestsIn(m_simOutput) >= 3, kReplyTimeoutMs);

    // The simulator's end of the line closes and its link goes: the device has vanished.
    stop(m_sim);
    QVERIFY(!QFileInfo::exists(link));
    const qint64 pid = m_terminal.processId();
    QTRY_COMPARE_WITH_TIMEOUT(linkThreadsOf(pid), 0, kReplyTimeoutMs);
    QCOMPARE(m_terminal.state(), QProcess::Running);

    QVERIFY(startSimulator(m_sim, m_simOutput, link));
    QTRY_VERIFY_WITH_TIMEOUT(requestsIn(m_simOutput) >= kCycle, kReopenTimeoutMs + 30000);
    QCOMPARE(m_terminal.state(), QProcess::Running);
}

// The window's side of the same: the lost port is let go, opened again once it is back, and
// "COM restart!" logged, with the counters and the poll step as they were; the attempts
// before it say nothing.
void tst_Unattended::windowReopensTheLostPort()
{
    const QString link = m_dir.filePath(QStringLiteral("ttyWINDOW"));
    makeForm(link);
    if (QTest::currentTestFailed())
        return;
    TMainForm &form = *m_form;
    for (int step = 0; step < 3; ++step) {
        const quint32 wanted = form.FRecvCount + 1;
        form.Timer2Timer();
        QTRY_COMPARE_WITH_TIMEOUT(form.FRecvCount, wanted, kReplyTimeoutMs);
    }

    stop(m_sim);
    QTRY_VERIFY_WITH_TIMEOUT(form.isReopening(), kReplyTimeoutMs);
    QVERIFY(!form.Comm1->isOpen());
    const QStringList logBefore = logMessages();
    const quint32 sent = form.FSendCount;
    const quint32 received = form.FRecvCount;
    const quint32 parsed = form.FParseCount;
    const quint8 step = form.FPollStep;
    // Several attempts fail meanwhile, without a word or a box.
    QSignalSpy attempts(
        form.findChild<MessageTimer *>(QStringLiteral("ReopenTimer")), &MessageTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(attempts.count() >= 2, kReopenTimeoutMs);
    QCOMPARE(logMessages(), logBefore);
    QVERIFY(!QApplication::activeModalWidget());

    QVERIFY(startSimulator(m_sim, m_simOutput, link));
    QTRY_VERIFY_WITH_TIMEOUT(form.Comm1->isOpen(), kReopenTimeoutMs);
    QCOMPARE(logMessages(), logBefore + QStringList{QStringLiteral("COM restart!")});
    QVERIFY(!form.isReopening());
    QCOMPARE(form.FSendCount, sent);
    QCOMPARE(form.FRecvCount, received);
    QCOMPARE(form.FParseCount, parsed);
    QCOMPARE(form.FPollStep, step);

    // The cycle goes on from where it was.
    const int before = requestsIn(m_simOutput);
    for (int k = 0; k < kCycle; ++k) {
        const quint32 wanted = form.FRecvCount + 1;
        form.Timer2Timer();
        QVERIFY2(QTest::qWaitFor([&] { return form.FRecvCount >= wanted; }, kReplyTimeoutMs),
            qPrintable(QStringLiteral("no reply to tick %1 after the reopen").arg(k)));
    }
    QCOMPARE(requestsIn(m_simOutput) - before, kCycle);
    QCOMPARE(form.FSendCount, sent + kCycle);
    QCOMPARE(form.FParseCount, parsed + kCycle - 1);
}

void tst_Unattended::commandTakesTheLinkOver_data()
{
    QTest::addColumn<QString>("entry");

    QTest::newRow("port command") << QStringLiteral("N2");
    QTest::newRow("address command") << QStringLiteral("N5");
    QTest::newRow("exit command") << QStringLiteral("N3");
}

// A command that closes or reopens the port while the lost device is tried again ends the
// attempts: once the device is back, the link stays as the command left it.
void tst_Unattended::commandTakesTheLinkOver()
{
    QFETCH(QString, entry);

    const QString link = m_dir.filePath(QStringLiteral("ttyCOMMAND"));
    makeForm(link, m_clock);
    if (QTest::currentTestFailed())
        return;
    TMainForm &form = *m_form;
    stop(m_sim);
    QTRY_VERIFY_WITH_TIMEOUT(form.isReopening(), kReplyTimeoutMs);

    // The query is answered "OK" with its start text; the device being gone, the reopen fails
    // with the error box, which is answered too.
    DialogAnswerer answerer;
    const auto pressOk = [](QDialog *dialog) {
        if (auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("OK")))
            ok->click();
        else
            dialog->done(QDialog::Accepted);
    };
    if (entry != QLatin1String("N3")) {
        answerer.expect(pressOk);
        answerer.expect(pressOk);
    }
    form.findChild<QAction *>(entry)->trigger();
    QCOMPARE(answerer.unexpected, QStringList());
    QVERIFY(answerer.allAnswered());
    QVERIFY(!form.isReopening());
    QVERIFY(!form.Comm1->isOpen());

    QVERIFY(startSimulator(m_sim, m_simOutput, link));
    // Long enough for several attempts, were they still made.
    for (int second = 0; second < 3; ++second)
        m_clock.pass(std::chrono::seconds(1));
    QVERIFY(!form.Comm1->isOpen());
    QVERIFY(!logMessages().contains(QStringLiteral("COM restart!")));
    QCOMPARE(answerer.unexpected, QStringList());
}

void tst_Unattended::noDisplay_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("line");

    const QString none = XServer::unusedDisplay();
    QTest::newRow("no DISPLAY") << QString() << QString()
                                << "cannot open the display: DISPLAY is not set";
    QTest::newRow("a display that is not there")
        << QString() << none << "cannot open the display " + none;
    QTest::newRow("QT_QPA_PLATFORM=bogus")
        << "bogus" << none << "cannot open the display: there is no platform plugin \"bogus\"";
}

// The real terminal started where it can have no window, as a kiosk service may start it before
// the X server is up: one line on standard error and status 1, not Qt's abort with a core dump
// (a crash to the service); the port was never opened, so no request reached the line.
void tst_Unattended::noDisplay()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, line);

    QVERIFY(m_pty.open());
    writeConfig(m_pty.slavePath.toLocal8Bit(), 100);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "QT_DEBUG_PLUGINS"})
        env.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);

    QProcess terminal;
    const auto stopped = qScopeGuard([&terminal] { stop(terminal); });
    QVERIFY(startTerminal(terminal, env));
    QVERIFY(terminal.waitForFinished(kStopTimeoutMs));
    QCOMPARE(terminal.exitStatus(), QProcess::NormalExit);
    QCOMPARE(terminal.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(terminal.readAllStandardError()), line + QLatin1Char('\n'));
    QCOMPARE(terminal.readAllStandardOutput(), QByteArray());
    QCOMPARE(m_pty.drain(), QByteArray());
}

QTEST_MAIN(tst_Unattended)
#include "tst_unattended.moc"
