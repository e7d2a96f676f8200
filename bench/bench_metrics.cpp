// What the metrics endpoint costs the window: a shown TMainForm (offscreen) polls ctrlsim
// (unpaced, frozen values) at 150 ms in three runs one after the other: without the endpoint;
// with it and a scraper asking 50 times a second over one kept-alive connection, as Prometheus
// does; and the same with a crowd of idle connections from other addresses that fill every
// place the endpoint has (a hundred, each one closed or not let in tried again every 100 ms,
// so that the backlog stays full too). Each run
// gives the poll ticks' jitter (|actual - due|, as bench_jitter), the main thread's CPU time
// per tick, and the endpoint thread's CPU time per request.
//   bench_metrics [--ticks N] [--ctrlsim PATH]      (default 200 ticks per run)

#include "BenchSupport.h"
#include "platform/MessageTimer.h"
#include "terminal/MainForm.h"
#include "tests/HttpProbe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using SteadyClock = bench::Clock;
using namespace std::chrono_literals;

namespace {

constexpr int kIntervalMs = 150;
constexpr int kDefaultTicks = 200;
constexpr auto kScrapeEvery = 20ms;
constexpr int kCrowd = 100;
constexpr char kServerThread[] = "corvane-metrics";

enum class Mode { None, Scrapes, Crowd };

const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::None:
        return "no endpoint";
    case Mode::Scrapes:
        return "50 scrapes/s";
    case Mode::Crowd:
        return "50 scrapes/s, idle crowd";
    }
    return "";
}

// CPU time of this process's thread named `name`, from /proc (clock ticks, 10 ms here).
double threadCpuMs(const char *name)
{
    const QStringList tasks
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0
            / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

double mainThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Asks for /metrics every 20 ms over one kept-alive connection, as Prometheus would.
class Scraper
{
public:
    explicit Scraper(quint16 port)
        : m_thread([this, port] { run(port); })
    { }
    ~Scraper()
    {
        m_stop = true;
        m_thread.join();
    }
    int answered() const { return m_answered; }
    int failed() const { return m_failed; }

private:
    void run(quint16 port)
    {
        int fd = -1;
        auto next = SteadyClock::now();
        while (!m_stop) {
            std::this_thread::sleep_until(next);
            next += kScrapeEvery;
            if (fd < 0)
                fd = http::connectTo(port);
            if (!scrapeOnce(fd)) {
                ++m_failed;
                close(fd);
                fd = -1;
            } else {
                ++m_answered;
            }
        }
        if (fd >= 0)
            close(fd);
    }

    static bool scrapeOnce(int fd)
    {
        static const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: "
                                      "application/openmetrics-text;version=1.0.0\r\n\r\n";
        return http::sendAll(fd, request, 2000) && http::readReply(fd, 2000).status == 200;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_failed{0};
    std::thread m_thread;
};

// Idle connections from 127.0.0.2 on (8 per address, the endpoint's limit per address), kept
// at kCrowd: each one the endpoint closes is opened again a moment later.
class Crowd
{
public:
    explicit Crowd(quint16 port)
        : m_thread([this, port] { run(port); })
    { }
    ~Crowd()
    {
        m_stop = true;
        m_thread.join();
    }
    int opened() const { return m_opened; }

private:
    void run(quint16 port)
    {
        std::vector<int> fds(kCrowd, -1);
        while (!m_stop) {
            for (int i = 0; i < kCrowd; ++i) {
                if (fds[i] >= 0) {
                    char byte;
                    const ssize_t n = recv(fds[i], &byte, 1, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN)) {
                        close(fds[i]);
                        fds[i] = -1;
                    }
                }
                if (fds[i] < 0) {
                    const QByteArray source = "127.0.0." + QByteArray::number(2 + i / 8);
                    fds[i] = http::connectTo(port, source.constData(), 0);
                    ++m_opened;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        for (const int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

struct RunResult
{
    bench::Spread jitter;
    double mainCpuPerTickUs = 0;
    int scrapes = 0;
    int failed = 0;
    double serverCpuPerScrapeUs = 0;
    int crowdOpened = 0;
};

RunResult runOnce(QApplication &app, Mode mode, int ticks, const QString &link, QTemporaryDir &dir)
{
    const quint16 port = http::freePort();
    QFile config(dir.filePath(QStringLiteral("Config.ini")));
    config.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray text = "[Main]\nComPort=1\nAddr=1\nInterval=" + QByteArray::number(kIntervalMs)
        + "\n[Ports]\nCOM1=" + link.toLocal8Bit() + "\n";
    if (mode != Mode::None)
        text += "[Metrics]\nListen=127.0.0.1:" + QByteArray::number(port) + "\n";
    config.write(text);
    config.close();

    auto form = std::make_unique<TMainForm>(config.fileName(), Clock::system());
    MessageTimer *timer = form->Timer2;
    std::vector<SteadyClock::time_point> tickTimes;
    tickTimes.reserve(ticks);
    QEventLoop loop;
    QObject::disconnect(timer, &MessageTimer::timeout, form.get(), &TMainForm::Timer2Timer);
    QObject::connect(timer, &MessageTimer::timeout, &loop, [&] {
        tickTimes.push_back(SteadyClock::now());
        if (int(tickTimes.size()) == ticks)
            loop.quit();
    });
    QObject::connect(timer, &MessageTimer::timeout, form.get(), &TMainForm::Timer2Timer);
    form->show();

    // One cycle first, so that every value is in and the scrapes are full size.
    QTimer::singleShot(kIntervalMs * 22, &loop, &QEventLoop::quit);
    loop.exec();
    tickTimes.clear();

    std::unique_ptr<Scraper> scraper;
    std::unique_ptr<Crowd> crowd;
    if (mode != Mode::None)
        scraper = std::make_unique<Scraper>(port);
    if (mode == Mode::Crowd)
        crowd = std::make_unique<Crowd>(port);
    const double serverBefore = threadCpuMs(kServerThread);
    const double mainBefore = mainThreadCpuMs();
    SteadyClock::time_point started;
    QTimer::singleShot(0, &loop, [&] {
        timer->setEnabled(false);
        timer->setEnabled(true);
        started = SteadyClock::now();
    });
    loop.exec();
    const double mainCpu = mainThreadCpuMs() - mainBefore;
    const double serverCpu = threadCpuMs(kServerThread) - serverBefore;
    RunResult result;
    if (crowd)
        result.crowdOpened = crowd->opened();
    crowd.reset();
    if (scraper) {
        result.scrapes = scraper->answered();
        result.failed = scraper->failed();
    }
    scraper.reset();
    form.reset();
    app.processEvents();

    std::vector<double> strayMs;
    for (int k = 0; k < ticks; ++k) {
        const auto previous = k == 0 ? started : tickTimes[k - 1];
        strayMs.push_back(std::abs(
            bench::millis(tickTimes[k] - (previous + std::chrono::milliseconds(kIntervalMs)))));
    }
    result.jitter = bench::spreadOf(strayMs);
    result.mainCpuPerTickUs = mainCpu * 1000.0 / ticks;
    result.serverCpuPerScrapeUs = result.scrapes ? serverCpu * 1000.0 / result.scrapes : 0;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    bench::Args args(QStringList(argv, argv + argc), "bench_metrics [--ticks N] [--ctrlsim PATH]");
    const int ticks = std::max(20, args.number("--ticks", kDefaultTicks));
    QString ctrlsimPath = args.text("--ctrlsim", QString());
    args.done();
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyCTRL"));
    QProcess sim;
    if (!bench::startCtrlsim(sim, ctrlsimPath, {"--static", "--no-pace", "--link", link}))
        return 1;

    std::printf("poll ticks at %d ms, %d ticks per run, ctrlsim unpaced (%s):\n", kIntervalMs,
        ticks, "a full reply for each of the 18 reads");
    std::printf("  %-26s %10s %10s %10s %14s %8s %8s %18s\n", "run", "median ms", "p99 ms",
        "max ms", "main us/tick", "scrapes", "failed", "endpoint us/scrape");
    RunResult results[3];
    for (const Mode mode : {Mode::None, Mode::Scrapes, Mode::Crowd}) {
        const RunResult r = runOnce(app, mode, ticks, link, dir);
        results[int(mode)] = r;
        std::printf("  %-26s %10.3f %10.3f %10.3f %14.1f %8d %8d %18.1f\n", modeName(mode),
            r.jitter.median, r.jitter.p99, r.jitter.max, r.mainCpuPerTickUs, r.scrapes, r.failed,
            r.serverCpuPerScrapeUs);
        if (mode == Mode::Crowd)
            std::printf("  (connections the idle crowd opened or tried: %d)\n", r.crowdOpened);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    const RunResult &none = results[0];
    const RunResult &crowd = results[2];
    const double worse = std::max(results[1].jitter.p99, crowd.jitter.p99) - none.jitter.p99;
    bench::report(QStringLiteral("tick jitter p99 %1 ms without the endpoint, %2 ms at 50 "
                                 "scrapes/s, %3 ms with the idle crowd; %4 us of endpoint CPU "
                                 "per scrape")
                      .arg(none.jitter.p99, 0, 'f', 2)
                      .arg(results[1].jitter.p99, 0, 'f', 2)
                      .arg(crowd.jitter.p99, 0, 'f', 2)
                      .arg(results[1].serverCpuPerScrapeUs, 0, 'f', 0),
        QStringLiteral("p99 jitter within 2 ms of the run without the endpoint"), worse < 2.0);
    return 0;
}
