// How the link judges a pause inside a reply: a pause of more than the 100 ms gap cuts the reply
// in two chunks, a shorter one keeps it whole, and a chunk is handed over no sooner than the gap
// after its last byte. Each trial writes the first half of a 79-byte reply into a
// pseudo-terminal, waits until the pause has passed on the monotonic clock, writes the second
// half, and looks at the chunks the receive handler gets for the reply and when it gets them.
// The writer sends as real senders do (--writer):
//   whole   each half at once
//   exact   a byte at a time at the line's pace (0.9375 ms a character at 9600 bit/s 7N1)
//   steps   on whole-millisecond steps, as the simulator and a controller's UART under its
//           scheduler: each step writes the characters the line's pace has made due
//   usb16   a USB adapter's batches: every 16 ms (its default latency) what has come by then
//   usb1    the same in its low-latency mode, every 1 ms
// The pause counts from the last byte. A thread of its own writes, so that the receive handler
// runs at once. The link's reader's wake-ups (the voluntary context switches of the thread named
// corvane-read) and CPU time per trial show what its gathering saves.
// A trial in which the writer's own sleeps strayed more than kWriterSlack from its schedule or
// from the pause (a busy machine) is not one of the row's: it is redone, and counted apart.
//   bench_gap [--trials N] [--writer whole|exact|steps|usb16|usb1]   (default 100, whole)

#include "BenchSupport.h"
#include "PtyLink.h"
#include "link/ChunkCutter.h"
#include "link/LinkWorkers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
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
constexpr double kLatestMs = 1.5; // beyond the gap
constexpr int kMaxRedoneFactor = 2; // at most this many times the trials redone per pause

// How a sender puts a reply on the line: every `step` the bytes the line's pace has made due
// (none: all at once); `framed` steps keep a grid of their own, as a USB adapter's frames do.
struct Writer
{
    const char *name;
    SteadyClock::duration step;
    bool framed;
    const char *says;
};
const Writer kWriters[] = {
    {"whole", {}, false, "each half written at once"},
    {"exact", kCharTime, false, "written at the line's pace (0.9375 ms a character)"},
    {"steps", 1ms, false, "written on whole-millisecond steps at the line's pace"},
    {"usb16", 16ms, true, "written in 16 ms USB frames at the line's pace"},
    {"usb1", 1ms, true, "written in 1 ms USB frames at the line's pace"},
};

// The id of this process's thread of that name, or 0.
long threadNamed(const std::string &name)
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name)
            return std::stol(task.path().filename().string());
    }
    return 0;
}

struct ThreadCost
{
    long long wakeUps = 0; // voluntary context switches: the waits it came back from
    long long cpuNs = 0;
};

ThreadCost costOf(long thread)
{
    ThreadCost cost;
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);)
        std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &cost.wakeUps);
    std::ifstream(task + "/schedstat") >> cost.cpuNs;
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
    const char *usage = "bench_gap [--trials N] [--writer whole|exact|steps|usb16|usb1]";
    bench::Args args(app.arguments(), usage);
    const int trials = std::max(1, args.number("--trials", kDefaultTrials));
    const QString writerName = args.text("--writer", QStringLiteral("whole"));
    args.done();
    const auto writerIt = std::find_if(std::begin(kWriters), std::end(kWriters),
        [&](const Writer &w) { return writerName == QLatin1String(w.name); });
    if (writerIt == std::end(kWriters)) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const Writer writerMode = *writerIt;

    bench::PtyLink link;
    if (!link.open())
        return 1;
    // The reader names itself once it runs.
    long reader = 0;
    for (int i = 0; i < 100 && reader == 0; ++i) {
        reader = threadNamed(LinkWorkers::kReaderName);
        if (reader == 0)
            std::this_thread::sleep_for(10ms);
    }
    if (reader == 0) {
        std::fprintf(stderr, "no thread named %s\n", LinkWorkers::kReaderName);
        return 1;
    }
    const ThreadCost costBefore = costOf(reader);

    const QByteArray reply = ":010422" + QByteArray("00F5").repeated(17) + "7B\r\n";
    Receipts receipts;
    link.comm.OnReceiveData = [&](QObject *, const char *, quint16 length) {
        receipts.add({SteadyClock::now(), length});
    };

    // Writes the bytes as the writer mode sends them; returns when the last byte was written, or
    // none when a write fails. `late` keeps how far the writer's sleeps overran its schedule at
    // the worst.
    SteadyClock::duration late{};
    const auto send
        = [&](const char *data, qsizetype length) -> std::optional<SteadyClock::time_point> {
        const auto start = SteadyClock::now();
        qsizetype sent = 0;
        while (sent < length) {
            auto now = SteadyClock::now();
            qsizetype due = length;
            if (writerMode.step != SteadyClock::duration::zero())
                due = std::min(length, qsizetype((now - start) / kCharTime) + 1);
            if (!link.send(data + sent, due - sent))
                return std::nullopt;
            sent = due;
            if (sent == length)
                break;
            // The next step: a whole step after this write, or the next frame of the adapter.
            now = SteadyClock::now();
            SteadyClock::time_point next = now + writerMode.step;
            if (writerMode.framed)
                next = start + ((now - start) / writerMode.step + 1) * writerMode.step;
            if (writerMode.step == kCharTime)
                next = start + sent * kCharTime;
            std::this_thread::sleep_until(next);
            late = std::max(late, SteadyClock::now() - next);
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
    const ThreadCost costAfter = costOf(reader);

    const double gapMs = bench::millis(ChunkCutter::kReceiveGap);
    std::printf("pauses inside a %lld-byte reply (after byte %lld), %s, %d trials each; the gap "
                "is %.0f ms:\n",
        static_cast<long long>(reply.size()), static_cast<long long>(kFirstHalf),
        writerMode.says,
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
    const auto later = std::count_if(afterLastByteMs.begin(), afterLastByteMs.end(),
        [&](double value) { return value > gapMs + kLatestMs; });
    std::printf("  %lld of %zu later than %.1f ms\n", static_cast<long long>(later),
        afterLastByteMs.size(), gapMs + kLatestMs);
    met = met && sooner(gapMs) == 0 && later == 0;
    int redone = 0;
    int run = 0;
    for (const PauseResult &r : results) {
        redone += r.redone;
        run += r.trials + r.redone;
    }
    const double wakeUps = double(costAfter.wakeUps - costBefore.wakeUps) / run;
    std::printf("  the link's reader: %.1f wake-ups and %.0f us of CPU time a trial (%lld bytes)\n",
        wakeUps,
        double(costAfter.cpuNs - costBefore.cpuNs) / 1000.0 / run,
        static_cast<long long>(reply.size()));
    bench::report(summary.join(QStringLiteral(", "))
            + QStringLiteral(" right; chunk after its last byte %1 to %2 ms, median %3 ms; "
                             "reader %4 wake-ups a trial; %5 trials redone, the writer off its "
                             "pace")
                  .arg(after.min, 0, 'f', 1)
                  .arg(after.max, 0, 'f', 1)
                  .arg(after.median, 0, 'f', 1)
                  .arg(wakeUps, 0, 'f', 1)
                  .arg(redone),
        QStringLiteral("every trial right (97-99 ms one chunk, 101-103 ms two); every chunk 100 "
                       "to %1 ms after its last byte")
            .arg(gapMs + kLatestMs, 0, 'f', 1),
        met);
    return 0;
}
