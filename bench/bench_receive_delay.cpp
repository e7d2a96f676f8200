// How long after a reply's last byte is written the receive handler runs on the main thread.
// The link must wait out its 100 ms gap, so that is the floor; the rest is the link's own delay.
// Sends 79-byte replies over a pseudo-terminal, each after the previous one has been delivered.
//   bench_receive_delay [--replies N]      (default 500)

#include "link/ChunkCutter.h"
#include "link/Comm.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <pty.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultReplies = 500;
constexpr int kReplyLength = 79;
// Aims: the median and the 99th percentile within a few milliseconds of the gap.
constexpr double kAimMedianMs = 103.0;
constexpr double kAimP99Ms = 110.0;

double percentile(const std::vector<double> &sorted, double fraction)
{
    // Nearest rank.
    const auto rank = std::size_t(std::max(1.0, fraction * double(sorted.size()) + 0.999999));
    return sorted[std::min(rank, sorted.size()) - 1];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int replies = kDefaultReplies;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool ok = false;
        if (args[i] == QLatin1String("--replies") && i + 1 < args.size())
            replies = args[++i].toInt(&ok);
        if (!ok || replies < 1) {
            std::fprintf(stderr, "usage: bench_receive_delay [--replies N]\n");
            return 2;
        }
    }

    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0
        || ttyname_r(slave, slaveName, sizeof slaveName) != 0) {
        std::perror("openpty");
        return 1;
    }
    QTemporaryDir dir;
    QFile config(dir.filePath("Config.ini"));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the port map\n");
        return 1;
    }
    config.write(QByteArray("[Ports]\nCOM1=") + slaveName + "\n");
    config.close();

    TComm comm;
    comm.setPortMapFile(config.fileName());
    comm.setCommName(QStringLiteral("COM1"));
    try {
        comm.OpenLink();
    } catch (const ECommsError &error) {
        std::fprintf(stderr, "OpenLink: %s\n", error.what());
        return 1;
    }

    const QByteArray reply = ":010422" + QByteArray("00F5").repeated(17) + "7B\r\n";
    Clock::time_point lastByteWritten;
    std::vector<double> delaysMs;
    delaysMs.reserve(replies);

    const auto sendReply = [&] {
        qsizetype done = 0;
        while (done < reply.size()) {
            const ssize_t count = ::write(master, reply.constData() + done, reply.size() - done);
            if (count <= 0) {
                std::perror("write");
                app.exit(1);
                return;
            }
            done += count;
        }
        lastByteWritten = Clock::now();
    };
    comm.OnReceiveData = [&](QObject *, const char *, quint16 length) {
        const auto now = Clock::now();
        if (length != kReplyLength) {
            std::fprintf(stderr, "a chunk of %u bytes instead of %d\n", length, kReplyLength);
            app.exit(1);
            return;
        }
        delaysMs.push_back(
            std::chrono::duration<double, std::milli>(now - lastByteWritten).count());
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

    const int result = app.exec();
    comm.CloseLink();
    ::close(master);
    ::close(slave);
    if (result != 0)
        return result;

    std::sort(delaysMs.begin(), delaysMs.end());
    const double gapMs
        = std::chrono::duration<double, std::milli>(ChunkCutter::kReceiveGap).count();
    const double median = percentile(delaysMs, 0.5);
    const double p99 = percentile(delaysMs, 0.99);
    std::printf(
        "receive delay after the last byte, %d replies of %d bytes:\n", replies, kReplyLength);
    std::printf(
        "  median %.3f ms (%.3f ms beyond the %.0f ms gap)\n", median, median - gapMs, gapMs);
    std::printf("  99th percentile %.3f ms (%.3f ms beyond the gap)\n", p99, p99 - gapMs);
    std::printf("  min %.3f ms, max %.3f ms\n", delaysMs.front(), delaysMs.back());
    std::printf("result: median %.1f ms, p99 %.1f ms (%d replies)\n", median, p99, replies);
    std::printf("aim: median <= %.0f ms, p99 <= %.0f ms (floor %.0f ms)\n", kAimMedianMs,
                kAimP99Ms, gapMs);
    std::printf("verdict: %s\n", median <= kAimMedianMs && p99 <= kAimP99Ms ? "met" : "missed");
    return 0;
}
