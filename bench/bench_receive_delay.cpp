// How long after a reply's last byte is written the receive handler runs on the main thread.
// The link must wait out its 100 ms gap, so that is the floor; the rest is the link's own delay.
// Sends 79-byte replies over a pseudo-terminal, each after the previous one has been delivered.
//   bench_receive_delay [--replies N]      (default 500)

#include "BenchSupport.h"
#include "PtyLink.h"

#include "link/ChunkCutter.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int kDefaultReplies = 500;
constexpr int kReplyLength = 79;
// Aims: the median and the 99th percentile within a few milliseconds of the gap.
constexpr double kAimMedianMs = 103.0;
constexpr double kAimP99Ms = 110.0;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_receive_delay [--replies N]");
    const int replies = args.number("--replies", kDefaultReplies);
    args.done();
    if (replies < 1) {
        std::fprintf(stderr, "usage: bench_receive_delay [--replies N]\n");
        return 2;
    }

    bench::PtyLink link;
    if (!link.open())
        return 1;

    const QByteArray reply = ":010422" + QByteArray("00F5").repeated(17) + "7B\r\n";
    bench::Clock::time_point lastByteWritten;
    std::vector<double> delaysMs;
    delaysMs.reserve(replies);

    const auto sendReply = [&] {
        if (!link.send(reply.constData(), reply.size())) {
            app.exit(1);
            return;
        }
        lastByteWritten = bench::Clock::now();
    };
    link.comm.OnReceiveData = [&](QObject *, const char *, quint16 length) {
        const auto now = bench::Clock::now();
        if (length != kReplyLength) {
            std::fprintf(stderr, "a chunk of %u bytes instead of %d\n", length, kReplyLength);
            app.exit(1);
            return;
        }
        delaysMs.push_back(bench::millis(now - lastByteWritten));
        if (int(delaysMs.size()) == replies)
            app.quit();
        else
            QTimer::singleShot(0, &app, sendReply);
    };
    QTimer::singleShot(0, &app, sendReply);
    QTimer::singleShot(replies * 1000, &app, [&] {
        std::fprintf(stderr, "timed out after %zu replies\n", delaysMs.size());
        app.exit(2);
    });

    if (const int result = app.exec(); result != 0)
        return result;

    const bench::Spread delay = bench::spreadOf(delaysMs);
    const double gapMs = bench::millis(ChunkCutter::kReceiveGap);
    std::printf(
        "receive delay after the last byte, %d replies of %d bytes:\n", replies, kReplyLength);
    std::printf("  median %.3f ms (%.3f ms beyond the %.0f ms gap)\n", delay.median,
        delay.median - gapMs, gapMs);
    std::printf(
        "  99th percentile %.3f ms (%.3f ms beyond the gap)\n", delay.p99, delay.p99 - gapMs);
    std::printf("  min %.3f ms, max %.3f ms\n", delay.min, delay.max);
    bench::report(QString::asprintf(
                      "median %.1f ms, p99 %.1f ms (%d replies)", delay.median, delay.p99, replies),
        QString::asprintf(
            "median <= %.0f ms, p99 <= %.0f ms (floor %.0f ms)", kAimMedianMs, kAimP99Ms, gapMs),
        delay.median <= kAimMedianMs && delay.p99 <= kAimP99Ms);
    return 0;
}
