// How the link classifies a pause inside a reply: a pause of more than the 100 ms gap cuts the
// reply in two chunks, a shorter one keeps it whole. Each trial writes the first half of a
// 79-byte reply into a pseudo-terminal, waits until the pause has passed on the monotonic clock,
// writes the second half, and counts the chunks the receive handler gets for the reply.
// With --paced each half goes out a byte at a time at the line's pace (0.9375 ms a character at
// 9600 bit/s 7N1), as a real controller sends it, and the pause counts from the last byte.
//   bench_gap [--trials N] [--paced]      (default 100 per pause)

#include "BenchSupport.h"
#include "PtyLink.h"
#include "link/ChunkCutter.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <thread>

using namespace std::chrono_literals;
using bench::Clock;

namespace {

constexpr std::array kPausesMs{80, 95, 105, 120};
constexpr int kDefaultTrials = 100;
constexpr qsizetype kFirstHalf = 40;
constexpr auto kCharTime = std::chrono::microseconds(9375) / 10;

struct PauseResult
{
    int pauseMs = 0;
    int trials = 0;
    int splits = 0;
    int otherCounts = 0; // neither one chunk nor two: a fault of the link
    std::vector<double> writtenPausesMs; // the pause as the writer kept it
    int crossed = 0; // trials whose kept pause overran to the other side of the gap
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_gap [--trials N] [--paced]");
    const int trials = std::max(1, args.number("--trials", kDefaultTrials));
    const bool paced = args.flag("--paced");
    args.done();

    bench::PtyLink link;
    if (!link.open())
        return 1;

    const QByteArray reply = ":010422" + QByteArray("00F5").repeated(17) + "7B\r\n";
    std::vector<PauseResult> results;
    for (int pause : kPausesMs)
        results.push_back({pause, 0, 0, 0, {}, 0});

    // Writes the bytes whole, or paced a character at a time; false when a write fails.
    const auto send = [&](const char *data, qsizetype length) {
        if (!paced)
            return link.send(data, length);
        const auto start = Clock::now();
        for (qsizetype i = 0; i < length; ++i) {
            std::this_thread::sleep_until(start + i * kCharTime);
            if (!link.send(data + i, 1))
                return false;
        }
        return true;
    };

    std::size_t pauseIndex = 0;
    int chunks = 0;
    qsizetype received = 0;

    // Blocks the main thread for the pause: the link cuts chunks on its own reader thread, and
    // a chunk completed meanwhile is delivered, in order, once the trial returns to the loop.
    const auto runTrial = [&] {
        PauseResult &r = results[pauseIndex];
        chunks = 0;
        received = 0;
        if (!send(reply.constData(), kFirstHalf)) {
            app.exit(1);
            return;
        }
        const auto firstWritten = Clock::now();
        std::this_thread::sleep_until(firstWritten + std::chrono::milliseconds(r.pauseMs));
        const auto secondStarted = Clock::now();
        if (!send(reply.constData() + kFirstHalf, reply.size() - kFirstHalf)) {
            app.exit(1);
            return;
        }
        const auto kept = secondStarted - firstWritten;
        r.writtenPausesMs.push_back(bench::millis(kept));
        if ((kept > ChunkCutter::kReceiveGap)
            != (std::chrono::milliseconds(r.pauseMs) > ChunkCutter::kReceiveGap))
            ++r.crossed;
    };

    link.comm.OnReceiveData = [&](QObject *, const char *, quint16 length) {
        ++chunks;
        received += length;
        if (received < reply.size())
            return;
        PauseResult &r = results[pauseIndex];
        ++r.trials;
        if (received != reply.size() || chunks > 2)
            ++r.otherCounts;
        else if (chunks == 2)
            ++r.splits;
        if (r.trials == trials && ++pauseIndex == results.size()) {
            app.quit();
            return;
        }
        QTimer::singleShot(0, &app, runTrial);
    };
    QTimer::singleShot(0, &app, runTrial);
    const int deadlineMs = int(kPausesMs.size()) * trials * 1000;
    QTimer::singleShot(deadlineMs, &app, [&] {
        std::fprintf(stderr, "timed out at the pause of %d ms\n", results[pauseIndex].pauseMs);
        app.exit(2);
    });
    if (const int status = app.exec(); status != 0)
        return status;

    const double gapMs = bench::millis(ChunkCutter::kReceiveGap);
    std::printf("pauses inside a %lld-byte reply (after byte %lld), %s, %d trials each; the gap "
                "is %.0f ms:\n",
        static_cast<long long>(reply.size()), static_cast<long long>(kFirstHalf),
        paced ? "written at the line's pace" : "each half written at once", trials, gapMs);
    QStringList summary;
    bool met = true;
    for (const PauseResult &r : results) {
        const bench::Spread written = bench::spreadOf(r.writtenPausesMs);
        const double percent = 100.0 * r.splits / r.trials;
        std::printf("  %3d ms: %3d of %d split (%.0f %%), %d other; pause kept %.3f ms median, "
                    "%.3f ms max (%d overran the gap)\n",
            r.pauseMs, r.splits, r.trials, percent, r.otherCounts, written.median, written.max,
            r.crossed);
        summary << QStringLiteral("%1 ms: %2 %").arg(r.pauseMs).arg(percent, 0, 'f', 0);
        const int expected = r.pauseMs > gapMs ? r.trials : 0;
        met = met && r.splits == expected && r.otherCounts == 0;
    }
    bench::report(
        summary.join(QStringLiteral(", ")) + QStringLiteral(" split (%1 trials each)").arg(trials),
        QStringLiteral("80, 95 ms: 0 %; 105, 120 ms: 100 %"), met);
    return 0;
}
