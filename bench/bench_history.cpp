// The history view painted after Ctrl+H, with a year of history in a real history file: from
// the key's handler to the return to the event loop after the view's chart has been painted with
// what was read (the painted window then handed to the display), for the 24-hour and the 30-day
// span. The file is the terminal's own ([History] Path=), a year made by the store's writer
// (HistoryGenerator.h: every series, one row a minute over the last 31 days and one an hour
// before, 24 events a day), or one given. First, what the reads cost on their own, as the view's
// thread makes them: the room's two series over each span, and a page of events. Run it under a
// display (Xvfb) for the real window system, or offscreen.
//   bench_history [--trials N] [--days D] [--file PATH] [--save DIR]
//       (defaults 20 and 366; PATH: a history file to read instead of a new one; DIR: a
//       picture of each span)

#include "BenchSupport.h"
#include "HistoryGenerator.h"
#include "history/HistoryReader.h"
#include "terminal/EventList.h"
#include "terminal/HistoryView.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

constexpr int kAimMs = 200;

// Notes the chart's first paint once the view has its answers, then the return to the event
// loop after it.
class ChartPainted : public QObject
{
public:
    const HistoryView *view = nullptr;
    bool painted = false;
    bool flushed = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == "HistoryChart" && !painted
            && view && !view->isReading()) {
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

// Each read the view makes, timed on its own over `trials`.
QString timedRead(const char *what, int trials, const std::function<qsizetype()> &read)
{
    std::vector<double> times;
    qsizetype rows = 0;
    for (int t = 0; t < trials; ++t) {
        const auto start = bench::Clock::now();
        rows = read();
        times.push_back(bench::millis(bench::Clock::now() - start));
    }
    const bench::Spread s = bench::spreadOf(times);
    std::printf("read %s: %lld rows, median %.1f ms, max %.1f ms\n", what, (long long)rows, s.median, s.max);
    return QStringLiteral("%1 %2 ms").arg(QString::fromLatin1(what)).arg(s.median, 0, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    bench::Args args(
        app.arguments(), "bench_history [--trials N] [--days D] [--file PATH] [--save DIR]");
    const int trials = std::max(1, args.number("--trials", 20));
    const int days = std::max(1, args.number("--days", 366));
    QString file = args.text("--file", QString());
    const QString save = args.text("--save", QString());
    args.done();

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (file.isEmpty()) {
        file = dir.filePath("history.sqlite");
        const auto made = bench::Clock::now();
        QString error;
        if (!bench::generateHistory(QFile::encodeName(file), now, days, &error)) {
            std::fprintf(stderr, "bench_history: %s\n", qUtf8Printable(error));
            return 1;
        }
        std::printf("history: %d days, %.1f MB, made in %.0f ms\n", days,
            double(QFileInfo(file).size()) / 1e6, bench::millis(bench::Clock::now() - made));
    }

    QStringList reads;
    {
        const HistoryReader reader(QFile::encodeName(file));
        for (const auto &[name, spanMs] : {std::pair{"24 h", 86'400'000LL},
                 std::pair{"30 d", 30 * 86'400'000LL}})
            reads << timedRead(name, trials, [&reader, now, spanMs = spanMs] {
                return reader.trend({Series::RoomTemperature, 0}, now - spanMs, now).size()
                    + reader.trend({Series::RoomHumidity, 0}, now - spanMs, now).size();
            });
        reads << timedRead("events page", trials,
            [&reader] { return reader.events(0, EventList::kPage).size(); });
    }

    // The terminal's own history is the file.
    QFile config(dir.filePath("Config.ini"));
    if (!config.open(QIODevice::WriteOnly)
        || config.write("[Main]\nComPort=1\nInterval=0\n[Ports]\nCOM1=/nonexistent\n[History]\n"
                        "Path="
               + QFile::encodeName(file) + "\n")
            < 0)
        return 1;
    config.close();
    TMainForm form(dir.filePath("Config.ini"), Clock::system());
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
        probe.view = view;
        form.HistoryKeyClick();
        std::vector<double> times;
        std::vector<double> answered;
        for (int t = 0; t < trials; ++t) {
            probe.painted = probe.flushed = false;
            const auto start = bench::Clock::now();
            form.HistoryKeyClick();
            // The reads are the view's thread's: the main thread only waits for the answer.
            const auto until = bench::Clock::now() + std::chrono::seconds(20);
            while (view->isReading() && bench::Clock::now() < until)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
            answered.push_back(bench::millis(bench::Clock::now() - start));
            waitFor(probe.flushed);
            times.push_back(bench::millis(bench::Clock::now() - start));
            if (t == 0 && !save.isEmpty() && QDir().mkpath(save))
                form.grab().save(QDir(save).filePath(QStringLiteral("history-%1.png").arg(span)));
            form.HistoryKeyClick();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const bench::Spread s = bench::spreadOf(times);
        std::printf("%s: median %.1f ms, max %.1f ms, min %.1f ms over %d trials (answered: median "
                    "%.1f ms)\n",
            key, s.median, s.max, s.min, trials, bench::spreadOf(answered).median);
        results << QStringLiteral("%1 median %2 ms, max %3 ms")
                       .arg(key)
                       .arg(s.median, 0, 'f', 1)
                       .arg(s.max, 0, 'f', 1);
        allMet = allMet && s.max <= kAimMs;
    }
    bench::report(results.join("; ") + QStringLiteral(" (reads: ") + reads.join(", ") + ")",
        QStringLiteral("at most %1 ms, each trial").arg(kAimMs), allMet);
    return 0;
}
