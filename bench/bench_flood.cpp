// A flood on the line: 1 MB/s of random bytes into a shown window's port (offscreen) for a
// while, with the window polling at 110 ms meanwhile. It measures how long the window's events
// wait (a 20 ms probe timer's lateness), how much resident memory grows, whether the requests
// keep their interval, and whether every byte is counted in a chunk; when the flood stops it
// answers the next read request and waits for the reply to be decoded.
//   bench_flood [--seconds S] [--rate BYTES_PER_S]      (defaults 60 s, 1000000)

#include "BenchSupport.h"
#include "link/Comm.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

using SteadyClock = bench::Clock;
using namespace std::chrono_literals;

namespace {

// Written into the configuration as the window's poll interval and used again in the verdict:
// spacings must have a minimum of at least 100 ms and a median below 120 ms.
constexpr int kIntervalMs = 110;
constexpr auto kProbeEvery = 20ms;
constexpr auto kSettle = 3s;
// The aim text printed at the end spells out 500 ms and 10 MiB itself, so a change to either limit
// has to be made there too.
constexpr double kAimWaitMs = 500;
constexpr double kAimGrowthMiB = 10;

// Takes the kB figure from the VmRSS line and divides by 1024, so 51200 kB gives 50. Returns 0
// when the file or the line cannot be read.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// Returns true only once the whole block is out. The descriptor is non-blocking, so a full
// pseudo-terminal shows as EAGAIN; the loop then waits up to 100 ms for room and tries again from
// the first unwritten byte.
bool writeAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t count = ::write(fd, data, length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd out = {fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (count <= 0)
            return false;
        data += count;
        length -= std::size_t(count);
    }
    return true;
}

// A well-formed reply of the right length to a read request (function 3 or 4); empty for any
// other frame. The decoder looks at nothing but the length and the register fields.
QByteArray replyTo(const QByteArray &request)
{
    // 17 characters are the colon, address (2), function (2), start (4), quantity (4), checksum
    // (2) and CR LF. The function is therefore at offset 3 and the quantity at 9.
    if (request.size() != 17 || (request.mid(3, 2) != "03" && request.mid(3, 2) != "04"))
        return {};
    const int quantity = request.mid(9, 4).toInt(nullptr, 16);
    // Two data bytes per register, four hex digits each: a quantity of 17 gives the byte count
    // "22" and 68 digits, 79 characters in all.
    return ":01" + request.mid(3, 2)
        + QByteArray::number(2 * quantity, 16).rightJustified(2, '0').toUpper()
        + QByteArray("0123").repeated(quantity) + "00\r\n";
}

} // namespace

int main(int argc, char **argv)
{
    bench::Args args(
        QStringList(argv, argv + argc), "bench_flood [--seconds S] [--rate BYTES_PER_S]");
    const int seconds = std::max(5, args.number("--seconds", 60));
    // The flood goes out in 250 blocks a second, so the floor of 1000 keeps each block at 4 bytes
    // or more.
    const int rate = std::max(1000, args.number("--rate", 1000000));
    args.done();
    // Has to come before the QApplication, which picks its platform when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int master = -1;
    // Kept open until the end, so that the master's reads do not fail while the window has the
    // port closed.
    int slave = -1;
    char slaveName[256] = {};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0
        || ::ttyname_r(slave, slaveName, sizeof slaveName) != 0) {
        std::perror("openpty");
        return 1;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("Config.ini")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the configuration\n");
        return 1;
    }
    // ComPort=1 leads through the COM1 entry to the pseudo-terminal's slave name. The file must be
    // complete and closed before the form is given its path.
    config.write(QStringLiteral("[Main]\nComPort=1\nAddr=1\nInterval=%1\n[Ports]\nCOM1=%2\n")
                     .arg(kIntervalMs)
                     .arg(QString::fromLocal8Bit(slaveName))
                     .toUtf8());
    config.close();

    TMainForm form(config.fileName(), Clock::system());
    qint64 receivedBytes = 0;
    // Stands in for the port's receive handler to count the bytes, then passes each chunk on to
    // the form, which could not decode the reply otherwise.
    form.Comm1->OnReceiveData = [&](QObject *sender, const char *buffer, quint16 length) {
        receivedBytes += length;
        form.Comm1ReceiveData(sender, buffer, length);
    };
    form.show();

    // The controller's end: the flood goes out from one thread, the requests come in on another.
    std::atomic<bool> flooding = true;
    // Set by the watch timer once the flood is over and cleared by the request thread after one
    // reply, so exactly one request is answered and the reply never mixes with flood bytes.
    std::atomic<bool> answer = false;
    std::atomic<qint64> writtenBytes = 0;
    std::atomic<bool> stop = false;
    std::vector<SteadyClock::time_point> requestTimes;
    std::mutex requestMutex;
    std::thread flood([&] {
        std::mt19937 random(12);
        std::vector<char> block(std::size_t(rate / 250));
        // The window's own start-up first: full-screen mode comes one second after start.
        std::this_thread::sleep_for(kSettle);
        const auto start = SteadyClock::now();
        // Each block is due at a fixed time from the start, not 4 ms after the last one, so a
        // delayed write is followed by blocks without a pause until the rate is caught up.
        for (int i = 0; SteadyClock::now() < start + std::chrono::seconds(seconds); ++i) {
            for (char &c : block)
                c = char(random());
            if (!writeAll(master, block.data(), block.size()))
                break;
            writtenBytes += qint64(block.size());
            std::this_thread::sleep_until(start + (i + 1) * 4ms);
        }
        // Comes after the last addition to writtenBytes, so whoever sees false here also sees the
        // final count. A failed write ends up here too.
        flooding = false;
    });
    std::thread requests([&] {
        QByteArray pending;
        char buffer[512];
        while (!stop) {
            // The 50 ms limit lets the thread notice `stop` when no request comes in.
            pollfd in = {master, POLLIN, 0};
            if (::poll(&in, 1, 50) <= 0)
                continue;
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count <= 0)
                continue;
            pending.append(buffer, count);
            qsizetype end;
            // A read may end inside a request or bring several; an unfinished tail stays in
            // `pending` for the next read.
            while ((end = pending.indexOf("\r\n")) >= 0) {
                const QByteArray request = pending.left(end + 2);
                pending.remove(0, end + 2);
                {
                    std::lock_guard lock(requestMutex);
                    requestTimes.push_back(SteadyClock::now());
                }
                // Frames that are not read requests leave `answer` set, so the reply waits for the
                // next one that is.
                if (answer && !replyTo(request).isEmpty()) {
                    const QByteArray reply = replyTo(request);
                    writeAll(master, reply.constData(), std::size_t(reply.size()));
                    answer = false;
                }
            }
        }
    });

    // The probe: how late a 20 ms timer of the window's thread comes.
    double worstWaitMs = 0;
    // The next due time counts from the last firing, so one delay is not charged twice: a timer
    // that comes 90 ms after the previous one adds a wait of 70 ms. The window's start-up is
    // measured as well.
    auto probeDue = SteadyClock::now() + kProbeEvery;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const auto now = SteadyClock::now();
        worstWaitMs = std::max(worstWaitMs, bench::millis(now - probeDue));
        probeDue = now + kProbeEvery;
    });
    probe.start(int(kProbeEvery.count()));

    // Resident memory just before the flood, and its peak from then on.
    double rssBefore = 0;
    double rssPeak = 0;
    bool flooded = false;
    const auto started = SteadyClock::now();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const double rss = residentMiB();
        if (!flooded && SteadyClock::now() >= started + kSettle - 200ms) {
            flooded = true;
            // Resets the peak too, which drops whatever the samples during start-up had reached.
            rssBefore = rssPeak = rss;
        }
        rssPeak = std::max(rssPeak, rss);
    });
    sampler.start(200);

    // After the flood: every byte counted, then one reply answered and decoded.
    quint32 parseAtAnswer = 0;
    qint64 receivedAtFloodEnd = 0;
    bool replyShown = false;
    SteadyClock::time_point floodEnded;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (flooding)
            return;
        if (floodEnded == SteadyClock::time_point())
            floodEnded = SteadyClock::now();
        // Bytes still on their way get up to 10 s to arrive; after that the run goes on and the
        // shortfall shows in the verdict.
        if (receivedBytes < writtenBytes && SteadyClock::now() < floodEnded + 10s)
            return;
        if (!answer && parseAtAnswer == 0) {
            // Latched before the reply is allowed, because its bytes would also be added to
            // receivedBytes and spoil the comparison with writtenBytes.
            receivedAtFloodEnd = receivedBytes;
            // One more parse than now marks the reply as decoded. Being above zero, it also keeps
            // this branch from running again once `answer` is cleared.
            parseAtAnswer = form.FParseCount + 1;
            answer = true;
            return;
        }
        if (form.FParseCount >= parseAtAnswer) {
            replyShown = true;
            // The 15 s below count from the end of the flood, so a drain that used its full 10 s
            // leaves the reply 5 s.
            app.quit();
        } else if (SteadyClock::now() > floodEnded + 15s) {
            app.quit();
        }
    });
    watch.start(50);
    app.exec();
    // Must precede the joins, since the request thread loops until it is set. Both threads use
    // locals of main and have to end before it returns.
    stop = true;
    flood.join();
    requests.join();

    std::vector<double> spacingMs;
    {
        std::lock_guard lock(requestMutex);
        for (std::size_t i = 1; i < requestTimes.size(); ++i)
            spacingMs.push_back(bench::millis(requestTimes[i] - requestTimes[i - 1]));
    }
    const bench::Spread spacing = bench::spreadOf(spacingMs);
    const qint64 received = receivedAtFloodEnd;
    const qint64 written = writtenBytes;
    const double growth = rssPeak - rssBefore;
    std::printf("flood of %d bytes/s for %d s into a shown window polling at %d ms:\n", rate,
        seconds, kIntervalMs);
    std::printf("  bytes written %lld (%.2f MB/s), counted in chunks %lld; chunks %u\n",
        static_cast<long long>(written), double(written) / seconds / 1e6,
        static_cast<long long>(received), form.FRecvCount);
    std::printf("  longest wait of a window event %.1f ms\n", worstWaitMs);
    std::printf("  RSS %.1f MiB before, peak %.1f MiB (+%.1f MiB)\n", rssBefore, rssPeak, growth);
    std::printf("  requests %zu, spacing median %.1f ms, min %.1f ms, max %.1f ms\n",
        spacingMs.size() + 1, spacing.median, spacing.min, spacing.max);
    std::printf("  the reply after the flood %s\n", replyShown ? "was decoded" : "was NOT decoded");
    // The longest spacing is printed but not judged. With fewer than two requests the spread is
    // all zeros, so the minimum fails and the verdict is "missed".
    const bool met = worstWaitMs <= kAimWaitMs && growth < kAimGrowthMiB && received == written
        && replyShown && spacing.min >= kIntervalMs - 10 && spacing.median < kIntervalMs + 10;
    bench::report(QStringLiteral("event wait max %1 ms, RSS +%2 MiB, request spacing median %3 ms "
                                 "(min %4), %5 of %6 bytes in chunks, reply after it %7")
                      .arg(worstWaitMs, 0, 'f', 1)
                      .arg(growth, 0, 'f', 1)
                      .arg(spacing.median, 0, 'f', 1)
                      .arg(spacing.min, 0, 'f', 1)
                      .arg(received)
                      .arg(written)
                      .arg(replyShown ? QStringLiteral("decoded") : QStringLiteral("not decoded")),
        QStringLiteral("wait <= 500 ms, growth < 10 MiB, polling at its interval, every byte "
                       "counted, the next reply decoded"),
        met);
    ::close(master);
    ::close(slave);
    // A missed aim still exits with 0; only the verdict line tells. Set-up failures return 1 and
    // usage errors exit with 2.
    return 0;
}
