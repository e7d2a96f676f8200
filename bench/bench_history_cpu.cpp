// The CPU that history adds to polling: two real terminals side by side, at 110 ms, each against
// its own simulator (unpaced), one with history on and one with [History] Path= empty, on the
// offscreen platform unless one is set. Their CPU time (all threads, /proc/PID/stat) over the
// same seconds after start-up, in rounds; the terminals swap folders each round.
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

// The process's CPU time, or one thread's.
double cpuMs(qint64 pid, qint64 thread = 0)
{
    // A thread of 0 selects the process's own stat, whose times cover all its threads. An
    // unreadable or short line gives 0.
    QFile stat(thread ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread)
                      : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which ends with the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // After the cut, index 0 is the state, field 3 of the line, so user and system time, fields 14
    // and 15, sit at 11 and 12. Cutting at the last ')' keeps a name with spaces or brackets from
    // shifting them.
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    // At 100 ticks a second one tick is 10 ms, so 250 ticks give 2500 ms.
    return ticks * 1000 / double(::sysconf(_SC_CLK_TCK));
}

// The CPU time of the process's thread named `name`.
double threadCpuMs(qint64 pid, const QByteArray &name)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        // comm ends with a newline, hence the trim. The first thread that matches is taken; with
        // none the result is 0.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return cpuMs(pid, task.toLongLong());
    }
    return 0;
}

// Members are destroyed in reverse order, and a QProcess kills its process as it goes, so an early
// return from main ends the terminal first, then its simulator.
struct Terminal
{
    QString folder;
    QProcess sim;
    QProcess corvane;
};

bool start(Terminal &t, const QString &program, bool history)
{
    const QString link = t.folder + QStringLiteral("/ctrlsim.tty");
    QFile::remove(link);
    if (!bench::startCtrlsim(t.sim, QString(), {QStringLiteral("--no-pace"), QStringLiteral("--link"), link}))
        return false;
    QFile ini(t.folder + QStringLiteral("/Config.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[Main]\r\nComPort=1\r\nAddr=1\r\nInterval=110\r\n[Ports]\r\nCOM1=" + QFile::encodeName(link)
        + "\r\n[History]\r\nPath=" + (history ? "history.sqlite" : "") + "\r\n");
    ini.close();
    // The terminal runs as a copy beside its Config.ini, since no argument names that file.
    // QFile::copy does not overwrite, so a copy from an earlier round has to go first.
    const QString copy = t.folder + QStringLiteral("/corvane");
    QFile::remove(copy);
    if (!QFile::copy(program, copy))
        return false;
    t.corvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    t.corvane.setStandardOutputFile(QProcess::nullDevice());
    t.corvane.start(copy, {});
    // True once the process runs, not once it polls; main's first sleep covers the rest.
    return t.corvane.waitForStarted(5000);
}

void stop(QProcess &p)
{
    // processId() is 0 for a process that is not running, and kill with 0 would signal the
    // benchmark's own process group.
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(5000)) {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(5000);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The terminals inherit this process's environment, so the platform is set before either of
    // them starts.
    bench::offscreenUnlessSet();
    QCoreApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_history_cpu [--seconds S] [--rounds N]");
    const int seconds = std::max(5, args.number("--seconds", 60));
    const int rounds = std::max(1, args.number("--rounds", 3));
    args.done();
    const QString program
        = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane")).absoluteFilePath();
    QTemporaryDir dir;
    double onMs = 0;
    double offMs = 0;
    double storeMs = 0;
    qint64 historyBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        Terminal terminals[2];
        for (int i = 0; i < 2; ++i) {
            // Round 0 has history on in t0 and off in t1, round 1 the reverse, round 2 as round 0.
            // The folders are not emptied, so what round 0 left in t0 is still there in round 2.
            terminals[i].folder = dir.filePath(QStringLiteral("t%1").arg((i + round) % 2));
            QDir().mkpath(terminals[i].folder);
            if (!start(terminals[i], program, i == 0))
                return 1;
        }
        // Start-up, full-screen mode and the first cycles, then the same seconds for both.
        QThread::sleep(5);
        const double on0 = cpuMs(terminals[0].corvane.processId());
        const double store0 = threadCpuMs(terminals[0].corvane.processId(), "corvane-hist");
        const double off0 = cpuMs(terminals[1].corvane.processId());
        QThread::sleep(seconds);
        const double on = cpuMs(terminals[0].corvane.processId()) - on0;
        const double store = threadCpuMs(terminals[0].corvane.processId(), "corvane-hist") - store0;
        const double off = cpuMs(terminals[1].corvane.processId()) - off0;
        std::printf("round %d: history on %.0f ms (its store's thread %.0f ms), off %.0f ms of CPU"
                    " in %d s\n",
            round + 1, on, store, off, seconds);
        std::fflush(stdout);
        onMs += on;
        storeMs += store;
        offMs += off;
        // Terminal before simulator, so that its line does not vanish while it still runs. Both
        // must end before the next round reuses the folders.
        for (Terminal &t : terminals) {
            stop(t.corvane);
            stop(t.sim);
        }
        historyBytes = QFileInfo(terminals[0].folder + QStringLiteral("/history.sqlite")).size();
    }
    // With 660 ms on and 600 ms off the share is +10 %, over the target. An off total of 0 gives 0
    // rather than a division by zero.
    const double share = offMs > 0 ? (onMs - offMs) / offMs * 100 : 0;
    const double total = double(seconds) * rounds;
    std::printf("the store's thread: %.2f ms/s\n", storeMs / (double(seconds) * rounds));
    std::printf("history file after the last round: %lld bytes\n", static_cast<long long>(historyBytes));
    bench::report(QStringLiteral("history on %1 ms/s, off %2 ms/s of CPU: %3%4 % (%5 rounds of %6 s)")
                      .arg(onMs / total, 0, 'f', 1)
                      .arg(offMs / total, 0, 'f', 1)
                      .arg(share >= 0 ? QStringLiteral("+") : QString())
                      .arg(share, 0, 'f', 1)
                      .arg(rounds)
                      .arg(seconds),
        QStringLiteral("at most +5 %"), share <= 5);
    return 0;
}
