// The history view painted after Ctrl+H, with a year of history: from the key's handler to the
// return to the event loop after the view's chart has been painted (the painted window then
// handed to the display), for the 24-hour and the 30-day span. The history is held in memory,
// made by the generator: the room's two series and one unit's three, one row a minute over the
// last 31 days and one an hour before, and an event every three hours. Run it under a display
// (Xvfb) for the real window system, or offscreen.
//   bench_history [--trials N] [--days D] [--save DIR]   (defaults 20 and 365; DIR: a picture
//                                                          of each span)

#include "BenchSupport.h"
#include "history/MemoryHistory.h"
#include "terminal/HistoryView.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kAimMs = 200;

// Notes the chart's paint, then the return to the event loop after it.
class ChartPainted : public QObject
{
public:
    bool painted = false;
    bool flushed = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == "HistoryChart" && !painted) {
            painted = true;
            QTimer::singleShot(0, this, [this] { flushed = true; });
        }
        return QObject::eventFilter(watched, event);
    }
};

void waitFor(const bool &done)
{
    const auto until = bench::Clock::now() + std::chrono::seconds(20);
    while (!done && bench::Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_history [--trials N] [--days D] [--save DIR]");
    const int trials = std::max(1, args.number("--trials", 20));
    const int days = std::max(1, args.number("--days", 365));
    const QString save = args.text("--save", QString());
    args.done();

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto made = bench::Clock::now();
    const GeneratedHistory generated(now, days);
    MemoryHistory history;
    const QList<SeriesKey> keys{{Series::RoomTemperature, 0}, {Series::RoomHumidity, 0},
        {Series::UnitSupplyAir, 1}, {Series::UnitRoomTemperature, 1},
        {Series::UnitRoomHumidity, 1}};
    copyHistory(generated, keys, generated.firstMs(), now + 1, history);
    std::printf(
        "history: %d days, %zu rows of the room's temperature, %d events, made in %.0f ms\n", days,
        size_t(history.trend(keys[0], 0, now + 1).size()), generated.eventCount(),
        bench::millis(bench::Clock::now() - made));

    // The terminal's own history off: the view reads the one in memory.
    QTemporaryDir dir;
    QFile config(dir.filePath("Config.ini"));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)
        || config.write(
               "[Main]\nComPort=1\nInterval=0\n[Ports]\nCOM1=/nonexistent\n[History]\nPath=\n")
            < 0)
        return 1;
    config.close();
    TMainForm form(dir.filePath("Config.ini"), Clock::system());
    form.setHistory(&history);
    form.show();
    form.SetFullScreen();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    ChartPainted probe;
    app.installEventFilter(&probe);
    bool allMet = true;
    QStringList results;
    for (const auto &[span, key] : {std::pair{1, "24 h"}, std::pair{3, "30 d"}}) {
        // The span is chosen once; the view opens with it each time after.
        form.HistoryKeyClick();
        auto *view = form.findChild<HistoryView *>();
        view->setSpan(span);
        form.HistoryKeyClick();
        std::vector<double> times;
        for (int t = 0; t < trials; ++t) {
            probe.painted = probe.flushed = false;
            const auto start = bench::Clock::now();
            form.HistoryKeyClick();
            waitFor(probe.flushed);
            times.push_back(bench::millis(bench::Clock::now() - start));
            if (t == 0 && !save.isEmpty() && QDir().mkpath(save))
                form.grab().save(QDir(save).filePath(QStringLiteral("history-%1.png").arg(span)));
            form.HistoryKeyClick();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const bench::Spread s = bench::spreadOf(times);
        std::printf("%s: median %.1f ms, max %.1f ms, min %.1f ms over %d trials\n", key, s.median,
            s.max, s.min, trials);
        results << QStringLiteral("%1 median %2 ms, max %3 ms")
                       .arg(key)
                       .arg(s.median, 0, 'f', 1)
                       .arg(s.max, 0, 'f', 1);
        allMet = allMet && s.max <= kAimMs;
    }
    bench::report(
        results.join("; "), QStringLiteral("at most %1 ms, each trial").arg(kAimMs), allMet);
    return 0;
}
