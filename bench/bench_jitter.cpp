// How far the poll ticks stray from their schedule: each tick of Timer2 is due one interval
// after the tick before it (the first one interval after the timer was (re)started), and each
// tick's |actual - due| is taken, with the shortest spacing between two ticks beside it.
// By default the whole window runs (offscreen): a shown TMainForm whose link is closed, so that
// every tick does its real work (log lines, clearing, the request handed to the closed link)
// and the window repaints between ticks. With --bare a MessageTimer runs alone.
//   bench_jitter [--interval MS] [--ticks N] [--bare]      (defaults 100 ms, 600 ticks)

#include "BenchSupport.h"
#include "platform/MessageTimer.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <memory>

using SteadyClock = bench::Clock;

namespace {

constexpr int kDefaultIntervalMs = 100;
constexpr int kDefaultTicks = 600;
constexpr double kAimMedianMs = 2.0;

} // namespace

int main(int argc, char **argv)
{
    bench::Args args(
        QStringList(argv, argv + argc), "bench_jitter [--interval MS] [--ticks N] [--bare]");
    const int intervalMs = std::max(1, args.number("--interval", kDefaultIntervalMs));
    const int ticks = std::max(1, args.number("--ticks", kDefaultTicks));
    const bool bare = args.flag("--bare");
    args.done();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<MessageTimer> bareTimer;
    MessageTimer *timer = nullptr;
    std::vector<SteadyClock::time_point> tickTimes;
    tickTimes.reserve(ticks);
    const auto onTick = [&] {
        tickTimes.push_back(SteadyClock::now());
        if (int(tickTimes.size()) == ticks)
            app.quit();
    };

    if (bare) {
        bareTimer = std::make_unique<MessageTimer>(::Clock::system());
        timer = bareTimer.get();
        timer->setInterval(quint32(intervalMs));
        QObject::connect(timer, &MessageTimer::timeout, &app, onTick);
    } else {
        // COM1 names a device that is not there: the window starts with its link closed.
        QFile config(dir.filePath(QStringLiteral("Config.ini")));
        if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the configuration\n");
            return 1;
        }
        config.write(QStringLiteral("[Main]\nComPort=1\nAddr=1\nInterval=%1\n[Ports]\nCOM1=%2\n")
                         .arg(intervalMs)
                         .arg(dir.filePath(QStringLiteral("no-such-device")))
                         .toUtf8());
        config.close();
        form = std::make_unique<TMainForm>(config.fileName(), Clock::system());
        timer = form->Timer2;
        // The tick is taken before the window's own handler runs, so that the handler's time
        // is not counted as lateness.
        QObject::disconnect(timer, &MessageTimer::timeout, form.get(), &TMainForm::Timer2Timer);
        QObject::connect(timer, &MessageTimer::timeout, &app, onTick);
        QObject::connect(timer, &MessageTimer::timeout, form.get(), &TMainForm::Timer2Timer);
        form->show();
    }

    SteadyClock::time_point started;
    QTimer::singleShot(0, &app, [&] {
        timer->setEnabled(false);
        timer->setEnabled(true);
        started = SteadyClock::now();
    });
    QTimer::singleShot(std::int64_t(ticks + 10) * intervalMs + 10000, &app, [&] {
        std::fprintf(stderr, "timed out after %zu ticks\n", tickTimes.size());
        app.exit(2);
    });
    if (const int status = app.exec(); status != 0)
        return status;

    std::vector<double> strayMs;
    double lateSum = 0;
    double shortestMs = 1e300;
    for (int k = 0; k < ticks; ++k) {
        const auto previous = k == 0 ? started : tickTimes[k - 1];
        const auto due = previous + std::chrono::milliseconds(intervalMs);
        const double late = bench::millis(tickTimes[k] - due);
        lateSum += late;
        strayMs.push_back(std::abs(late));
        if (k > 0)
            shortestMs = std::min(shortestMs, bench::millis(tickTimes[k] - previous));
    }
    const bench::Spread s = bench::spreadOf(strayMs);
    const char *what = bare ? "MessageTimer alone" : "Timer2 of a shown TMainForm, link closed";
    std::printf("tick jitter at %d ms, %d ticks, %s:\n", intervalMs, ticks, what);
    std::printf("  |actual - due| median %.3f ms, p99 %.3f ms, max %.3f ms; mean lateness "
                "%+.3f ms; shortest spacing %.3f ms\n",
        s.median, s.p99, s.max, lateSum / ticks, shortestMs);
    bench::report(QStringLiteral("median %1 ms, p99 %2 ms (%3 ticks)")
                      .arg(s.median, 0, 'f', 2)
                      .arg(s.p99, 0, 'f', 2)
                      .arg(ticks),
        QStringLiteral("median < %1 ms").arg(kAimMedianMs, 0, 'f', 0), s.median < kAimMedianMs);
    return 0;
}
