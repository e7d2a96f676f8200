// What the terminal costs while its device is gone: a shown window polling at 400 ms over the
// controller simulator's line, the simulator stopped (its end of the line closed and its link
// removed, as when an adapter is pulled), and the process's CPU time over the next seconds,
// while the window keeps ticking and tries the port again once a second. The tests show that
// the link's workers end at the loss; this shows that nothing else spins meanwhile.
//   bench_lost_device [--seconds N] [--ctrlsim PATH]      (default 10 s)

#include "BenchSupport.h"
#include "link/Comm.h"
#include "link/LinkWorkers.h"
#include "platform/MessageTimer.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <ctime>
#include <functional>

using namespace std::chrono_literals;

namespace {

constexpr int kIntervalMs = 400; // as the demo polls
constexpr double kAimShare = 0.05; // of one core: a worker spinning on the device takes all of one

// Runs the event loop for `timeout`, or until `done` holds when one is given.
bool runFor(std::chrono::milliseconds timeout, const std::function<bool()> &done = {})
{
    const QDeadlineTimer deadline(timeout);
    QEventLoop loop;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if ((done && done()) || deadline.hasExpired())
            loop.quit();
    });
    look.start();
    loop.exec();
    return done && done();
}

double processCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

int linkThreads()
{
    int count = 0;
    for (const QString &task :
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        count += name == LinkWorkers::kReaderName || name == LinkWorkers::kWriterName ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    bench::Args args(
        QStringList(argv, argv + argc), "bench_lost_device [--seconds N] [--ctrlsim PATH]");
    const int seconds = std::max(1, args.number("--seconds", 10));
    QString ctrlsimPath = args.text("--ctrlsim", QString());
    args.done();
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLOST"));
    QProcess sim;
    if (!bench::startCtrlsim(
            sim, ctrlsimPath, {QStringLiteral("--static"), QStringLiteral("--link"), link}))
        return 1;
    QFile config(dir.filePath(QStringLiteral("Config.ini")));
    if (!config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the configuration\n");
        return 1;
    }
    config.write(QStringLiteral("[Main]\nComPort=1\nAddr=1\nInterval=%1\n[Ports]\nCOM1=%2\n")
                     .arg(kIntervalMs)
                     .arg(link)
                     .toUtf8());
    config.close();

    TMainForm form(config.fileName(), Clock::system());
    form.show();
    if (!runFor(10s, [&] { return form.FRecvCount >= 3; })) {
        std::fprintf(stderr, "no replies from ctrlsim\n");
        return 1;
    }
    ::kill(pid_t(sim.processId()), SIGTERM);
    sim.waitForFinished(5000);
    if (!runFor(10s, [&] { return form.isReopening() && linkThreads() == 0; })) {
        std::fprintf(stderr, "the lost device was not let go\n");
        return 1;
    }

    const double cpuBefore = processCpuMs();
    const auto wallBefore = bench::Clock::now();
    const quint8 stepBefore = form.FPollStep;
    runFor(std::chrono::seconds(seconds));
    const double cpuMs = processCpuMs() - cpuBefore;
    const double wallMs = bench::millis(bench::Clock::now() - wallBefore);
    const double share = cpuMs / wallMs;
    const bool ticking = form.FPollStep != stepBefore;

    std::printf("the device gone for %.0f ms, polling at %d ms and reopening once a second:\n",
        wallMs, kIntervalMs);
    std::printf("  CPU time %.1f ms (%.2f %% of one core); link threads running: %d; "
                "still ticking: %s; still reopening: %s\n",
        cpuMs, share * 100, linkThreads(), ticking ? "yes" : "no",
        form.isReopening() ? "yes" : "no");
    bench::report(QStringLiteral("%1 % of one core with the device gone (%2 ms of CPU in %3 s)")
                      .arg(share * 100, 0, 'f', 2)
                      .arg(cpuMs, 0, 'f', 1)
                      .arg(wallMs / 1000, 0, 'f', 1),
        QStringLiteral("under %1 % of one core, no link thread left, the window ticking")
            .arg(kAimShare * 100, 0, 'f', 0),
        share < kAimShare && linkThreads() == 0 && ticking && form.isReopening());
    return 0;
}
