// Start-up time to the first painted window. Each trial starts this program anew as a child
// that does what corvane's entry does (the application object, TMainForm on a Config.ini whose
// port is a pseudo-terminal, show) and watches the window for its first paint with an event
// filter. Times run on the monotonic clock, which parent and child share, from just before the
// child is started: to main(), to the window constructed, to the first paint event, and to the
// return to the event loop after it, when the painted window has been handed to the display.
// Run it under a display (Xvfb) for the real window system, or offscreen.
//   bench_startup [--trials N]      (default 20; the first one is reported apart)

#include "BenchSupport.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cinttypes>
#include <pty.h>
#include <unistd.h>

using SteadyClock = bench::Clock;

namespace {

constexpr int kDefaultTrials = 20;
constexpr int kAimMs = 1000; // the window goes full screen one second after start

std::int64_t stamp(SteadyClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            std::printf("painted %" PRId64 "\n", stamp(SteadyClock::now()));
            // Runs once the paint and the flush that follows it in the same pass are done.
            QTimer::singleShot(0, this, [] {
                std::printf("flushed %" PRId64 "\n", stamp(SteadyClock::now()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

int child(int argc, char **argv, const SteadyClock::time_point entered)
{
    QApplication app(argc, argv);
    TMainForm form(QString::fromLocal8Bit(argv[2]), Clock::system());
    FirstPaint probe;
    form.installEventFilter(&probe);
    std::printf(
        "main %" PRId64 "\nconstructed %" PRId64 "\n", stamp(entered), stamp(SteadyClock::now()));
    form.show();
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}

struct Trial
{
    double toMain = 0;
    double toConstructed = 0;
    double toPaint = 0;
    double toFlushed = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const auto entered = SteadyClock::now();
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, entered);

    QCoreApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_startup [--trials N]");
    const int trials = std::max(1, args.number("--trials", kDefaultTrials));
    args.done();

    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("Config.ini")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the configuration\n");
        return 1;
    }
    config.write(
        QByteArray("[Main]\nComPort=1\nAddr=1\nInterval=3000\n[Ports]\nCOM1=") + slaveName + "\n");
    config.close();

    std::vector<Trial> results;
    for (int i = 0; i < trials; ++i) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto started = SteadyClock::now();
        process.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), config.fileName()});
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            std::fprintf(stderr, "trial %d: the window did not paint (exit code %d)\n", i + 1,
                process.exitCode());
            return 1;
        }
        Trial t;
        const auto since = [&](const QByteArray &value) {
            const auto at = SteadyClock::time_point(std::chrono::nanoseconds(value.toLongLong()));
            return bench::millis(at - started);
        };
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2)
                continue;
            if (parts[0] == "main")
                t.toMain = since(parts[1]);
            else if (parts[0] == "constructed")
                t.toConstructed = since(parts[1]);
            else if (parts[0] == "painted")
                t.toPaint = since(parts[1]);
            else if (parts[0] == "flushed")
                t.toFlushed = since(parts[1]);
        }
        results.push_back(t);
    }
    ::close(master);
    ::close(slave);

    const QByteArray platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        ? QByteArray("xcb, DISPLAY=") + qgetenv("DISPLAY")
        : qgetenv("QT_QPA_PLATFORM");
    std::printf(
        "start-up to the first painted window (%s), %d trials:\n", platform.constData(), trials);
    const Trial &first = results.front();
    std::printf("  first trial: main %.1f ms, window constructed %.1f ms, first paint %.1f ms, "
                "painted %.1f ms\n",
        first.toMain, first.toConstructed, first.toPaint, first.toFlushed);
    std::vector<double> toMain, toConstructed, toPaint, toFlushed;
    for (std::size_t i = results.size() > 1 ? 1 : 0; i < results.size(); ++i) {
        toMain.push_back(results[i].toMain);
        toConstructed.push_back(results[i].toConstructed);
        toPaint.push_back(results[i].toPaint);
        toFlushed.push_back(results[i].toFlushed);
    }
    const bench::Spread painted = bench::spreadOf(toFlushed);
    std::printf("  the rest, median: main %.1f ms, window constructed %.1f ms, first paint %.1f "
                "ms, painted %.1f ms (max %.1f ms)\n",
        bench::spreadOf(toMain).median, bench::spreadOf(toConstructed).median,
        bench::spreadOf(toPaint).median, painted.median, painted.max);
    bench::report(QStringLiteral("median %1 ms, max %2 ms; first trial %3 ms (%4 trials)")
                      .arg(painted.median, 0, 'f', 0)
                      .arg(painted.max, 0, 'f', 0)
                      .arg(first.toFlushed, 0, 'f', 0)
                      .arg(trials),
        QStringLiteral("< %1 ms (full screen follows at 1 s)").arg(kAimMs),
        std::max(painted.max, first.toFlushed) < kAimMs);
    return 0;
}
