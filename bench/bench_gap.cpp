// How the link judges a pause inside a reply: a pause of more than the 100 ms gap cuts the reply
// in two chunks, a shorter one keeps it whole, and a chunk is handed over no sooner than the gap
// after its last byte. Each trial writes the first half of a 79-byte reply into a
// pseudo-terminal, waits until the pause has passed on the monotonic clock, writes the second
// half, and looks at the chunks the receive handler gets for the reply and when it gets them.
// With --paced each half goes out a byte at a time at the line's pace (0.9375 ms a character at
// 9600 bit/s 7N1, on the monotonic clock), as a real controller sends it, and the pause counts
// from the last byte. A thread of its own writes, so that the receive handler runs at once.
// The link's worker threads' wake-ups and CPU time per trial show what the reader's gathering
// saves (the link's writer has nothing to do meanwhile, so they are the reader's).
// A trial in which the writer's own sleeps strayed more than kWriterSlack from the line's pace or
// from the pause (a busy machine) is not one of the row's: it is redone, and counted apart.
//   bench_gap [--trials N] [--paced]      (default 100 per pause)

#include "BenchSupport.h"
#include "PtyLink.h"
#include "link/ChunkCutter.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using SteadyClock = bench::Clock;

namespace {

constexpr std::array kPausesMs{97, 98, 99, 101, 102, 103};
constexpr int kDefaultTrials = 100;
constexpr qsizetype kFirstHalf = 40;
constexpr SteadyClock::duration kCharTime = std::chrono::microseconds(9375) / 10;
constexpr auto kTrialTimeout = 10s;
constexpr SteadyClock::duration kWriterSlack = 500us;
constexpr int kMaxRedoneFactor = 2; // at most this many times the trials redone per pause

// The ids of this process's threads.
std::set<long> threadIds()
{
    std::set<long> ids;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stol(task.path().filename().string()));
    return ids;
}

struct ThreadCost
{
    long long wakeUps = 0; // context switches, voluntary or not
    long long cpuNs = 0;
};

ThreadCost costOf(const std::set<long> &threads)
{
    ThreadCost cost;
    for (const long id : threads) {
        const std::string task = "/proc/self/task/" + std::to_string(id);
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            long long count = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &count) == 1
                || std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %lld", &count) == 1)
                cost.wakeUps += count;
        }
        long long ns = 0;
        if (std::ifstream(task + "/schedstat") >> ns)
            cost.cpuNs += ns;
    }
    return cost;
}

struct Received
{
    SteadyClock::time_point at;
    int length = 0;
};

// The chunks of the trial under way, from the main thread to the writer.
class Receipts
{
public:
    void add(Received chunk)
    {
        std::lock_guard lock(m_mutex);
        m_chunks.push_back(chunk);
        m_bytes += chunk.length;
        m_changed.notify_all();
    }

    // The chunks once `bytes` have come, or none at the timeout; the next trial starts afresh.
    std::optional<std::vector<Received>> waitFor(qsizetype bytes)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kTrialTimeout, [&] { return m_bytes >= bytes; }))
            return std::nullopt;
        std::vector<Received> chunks = std::exchange(m_chunks, {});
        m_bytes = 0;
        return chunks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_chunks;
    qsizetype m_bytes = 0;
};

struct PauseResult
{
    int pauseMs = 0;
    int trials = 0;
    int right = 0;
    int otherCounts = 0; // neither one chunk nor the two halves: a fault of the link
    std::vector<double> keptMs; // the pause as the writer kept it
    int redone = 0; // the writer strayed from the pace or the pause
    int redoneRight = 0; // of those, judged as the pause meant them to be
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
    const std::set<long> before = threadIds();
    if (!link.open())
        return 1;
    std::set<long> workers;
    for (const long id : threadIds())
        if (before.count(id) == 0)
            workers.insert(id);
    const ThreadCost costBefore = costOf(workers);

    const QByteArray reply = ":010422" + QByteArray("00F5").repeated(17) + "7B\r\n";
    Receipts receipts;
    link.comm.OnReceiveData = [&](QObject *, const char *, quint16 length) {
        receipts.add({SteadyClock::now(), length});
    };

    // Writes the bytes whole, or paced a character at a time; returns when the last byte was
    // written, or none when a write fails. `late` keeps how far the writer's sleeps overran the
    // line's pace at the worst.
    SteadyClock::duration late{};
    const auto send
        = [&](const char *data, qsizetype length) -> std::optional<SteadyClock::time_point> {
        const auto start = SteadyClock::now();
        for (qsizetype i = 0; i < length; i += paced ? 1 : length) {
            if (paced) {
                const SteadyClock::time_point due = start + i * kCharTime;
                std::this_thread::sleep_until(due);
                late = std::max(late, SteadyClock::now() - due);
            }
            if (!link.send(data + i, paced ? 1 : length))
                return std::nullopt;
        }
        return SteadyClock::now();
    };

    std::vector<PauseResult> results;
    std::vector<double> afterLastByteMs; // from a chunk's last byte to its receive event
    int status = 0;
    std::thread writer([&] {
        for (const int pauseMs : kPausesMs) {
            PauseResult r;
            r.pauseMs = pauseMs;
            const auto pause = std::chrono::milliseconds(pauseMs);
            const bool split = pause > ChunkCutter::kReceiveGap;
            while (r.trials < trials && r.redone < kMaxRedoneFactor * trials) {
                late = {};
                const auto firstEnd = send(reply.constData(), kFirstHalf);
                if (!firstEnd) {
                    status = 1;
                    break;
                }
                std::this_thread::sleep_until(*firstEnd + pause);
                const auto secondStart = SteadyClock::now();
                const auto secondEnd
                    = send(reply.constData() + kFirstHalf, reply.size() - kFirstHalf);
                const auto chunks = secondEnd ? receipts.waitFor(reply.size()) : std::nullopt;
                if (!chunks) {
                    std::fprintf(stderr, "no reply at the pause of %d ms\n", pauseMs);
                    status = 2;
                    break;
                }
                const bool whole = chunks->size() == 1 && chunks->front().length == reply.size();
                const bool halves = chunks->size() == 2 && chunks->front().length == kFirstHalf;
                const bool right = split ? halves : whole;
                const auto kept = secondStart - *firstEnd;
                if (late > kWriterSlack || kept - pause > kWriterSlack) {
                    ++r.redone;
                    r.redoneRight += right ? 1 : 0;
                    continue;
                }
                ++r.trials;
                r.keptMs.push_back(bench::millis(kept));
                r.right += right ? 1 : 0;
                if (whole) {
                    afterLastByteMs.push_back(bench::millis(chunks->front().at - *secondEnd));
                } else if (halves) {
                    afterLastByteMs.push_back(bench::millis((*chunks)[0].at - *firstEnd));
                    afterLastByteMs.push_back(bench::millis((*chunks)[1].at - *secondEnd));
                } else {
                    ++r.otherCounts;
                }
            }
            results.push_back(r);
            if (status != 0)
                break;
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    writer.join();
    if (status != 0)
        return status;
    const ThreadCost costAfter = costOf(workers);

    const double gapMs = bench::millis(ChunkCutter::kReceiveGap);
    std::printf("pauses inside a %lld-byte reply (after byte %lld), %s, %d trials each; the gap "
                "is %.0f ms:\n",
        static_cast<long long>(reply.size()), static_cast<long long>(kFirstHalf),
        paced ? "written at the line's pace (0.9375 ms a character)" : "each half written at once",
        trials, gapMs);
    QStringList summary;
    bool met = true;
    for (const PauseResult &r : results) {
        const bench::Spread kept = bench::spreadOf(r.keptMs);
        std::printf("  %3d ms: %3d of %d trials right (%s), %d other; pause kept %.3f ms median, "
                    "%.3f ms max; %d redone, the writer off its pace (%d of them right)\n",
            r.pauseMs, r.right, r.trials, r.pauseMs > gapMs ? "two chunks" : "one chunk",
            r.otherCounts, kept.median, kept.max, r.redone, r.redoneRight);
        summary << QStringLiteral("%1 ms %2/%3").arg(r.pauseMs).arg(r.right).arg(r.trials);
        met = met && r.trials == trials && r.right == r.trials;
    }
    const bench::Spread after = bench::spreadOf(afterLastByteMs);
    const auto sooner = [&](double ms) {
        return std::count_if(afterLastByteMs.begin(), afterLastByteMs.end(),
            [ms](double value) { return value < ms; });
    };
    std::printf("  receive event after a chunk's last byte: median %.3f ms, min %.3f ms, max "
                "%.3f ms; %lld of %zu sooner than %.0f ms, %lld sooner than %.0f ms\n",
        after.median, after.min, after.max, static_cast<long long>(sooner(gapMs)),
        afterLastByteMs.size(), gapMs, static_cast<long long>(sooner(gapMs - 1)), gapMs - 1);
    met = met && sooner(gapMs - 1) == 0;
    int redone = 0;
    int run = 0;
    for (const PauseResult &r : results) {
        redone += r.redone;
        run += r.trials + r.redone;
    }
    std::printf("  the link's reader: %.1f wake-ups and %.0f us of CPU time a trial (%lld bytes)\n",
        double(costAfter.wakeUps - costBefore.wakeUps) / run,
        double(costAfter.cpuNs - costBefore.cpuNs) / 1000.0 / run,
        static_cast<long long>(reply.size()));
    bench::report(summary.join(QStringLiteral(", "))
            + QStringLiteral(" right; chunk after its last byte min %1 ms, median %2 ms; %3 "
                             "trials redone, the writer off its pace")
                  .arg(after.min, 0, 'f', 1)
                  .arg(after.median, 0, 'f', 1)
                  .arg(redone),
        QStringLiteral("every trial right (97-99 ms one chunk, 101-103 ms two); no chunk sooner "
                       "than 99 ms after its last byte"),
        met);
    return 0;
}
