// Whether a scraper gets through to the metrics endpoint while a crowd of local clients holds
// every place it has: 32 connections kept alive from four loopback addresses (8 each, the
// endpoint's limit per address; any local user may use all of 127/8), each asking for /metrics
// every 3 s and opening a new connection at once when the endpoint closes one. A scraper from
// another address asks every 15 s on a new connection, as Prometheus at its default interval
// does (its kept-alive connection is idle longer than the endpoint keeps one), and waits up to
// 10 s, Prometheus's default scrape timeout.
//   bench_scrape_share [--scrapes N] [--every SECONDS] [--timeout SECONDS]   (10, 15, 10)

#include "BenchSupport.h"
#include "metrics/ListenAddress.h"
#include "metrics/MetricsServer.h"
#include "tests/HttpProbe.h"

#include <atomic>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int kAddresses = 4;
constexpr auto kCrowdEvery = 3s;
const char kRequest[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// What the crowd did.
struct CrowdCounts
{
    std::atomic<int> opened{0};
    std::atomic<int> answered{0};
};

// The crowd's connections, all on one thread until `stop`: a request every kCrowdEvery on
// each, the answers read and dropped, a connection the endpoint closes opened again at once.
void runCrowd(quint16 port, const std::atomic<bool> &stop, CrowdCounts &counts)
{
    struct Connection
    {
        int fd = -1;
        bench::Clock::time_point next;
    };
    const int count = kAddresses * MetricsServer::kConnectionsPerAddress;
    std::vector<Connection> connections(count);
    while (!stop) {
        const auto now = bench::Clock::now();
        std::vector<pollfd> watched;
        for (int i = 0; i < count; ++i) {
            Connection &c = connections[i];
            if (c.fd < 0) {
                const QByteArray source = "127.0.0."
                    + QByteArray::number(2 + i / MetricsServer::kConnectionsPerAddress);
                // Not waiting: a connection the endpoint has not accepted yet waits in its
                // backlog, and one that did not get there is tried again next time round.
                c.fd = http::connectTo(port, source.constData(), 0);
                ++counts.opened;
                c.next = now;
            }
            if (c.fd >= 0 && c.next <= now) {
                if (send(c.fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) < 0) {
                    close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.next = now + kCrowdEvery;
            }
            if (c.fd >= 0)
                watched.push_back({c.fd, POLLIN, 0});
        }
        poll(watched.data(), nfds_t(watched.size()), 50);
        for (const pollfd &p : watched) {
            if (!p.revents)
                continue;
            char buffer[65536];
            const ssize_t n = recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0 && QByteArrayView(buffer, n).startsWith("HTTP/1.1 200"))
                ++counts.answered;
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                for (Connection &c : connections) {
                    if (c.fd == p.fd) {
                        close(c.fd);
                        c.fd = -1;
                    }
                }
            }
        }
    }
    for (const Connection &c : connections) {
        if (c.fd >= 0)
            close(c.fd);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::Args args(QStringList(argv, argv + argc),
        "bench_scrape_share [--scrapes N] [--every SECONDS] [--timeout SECONDS]");
    const int scrapes = std::max(1, args.number("--scrapes", 10));
    const int every = std::max(1, args.number("--every", 15));
    const int timeout = std::max(1, args.number("--timeout", 10));
    args.done();

    const quint16 port = http::freePort();
    QString error;
    const std::unique_ptr<MetricsServer> server = MetricsServer::start(
        *parseListenAddress(QStringLiteral("127.0.0.1:%1").arg(port)), {}, Clock::system(), error);
    if (!server) {
        std::fprintf(stderr, "bench_scrape_share: %s\n", qUtf8Printable(error));
        return 1;
    }
    std::atomic<bool> stop{false};
    CrowdCounts crowd;
    std::thread crowdThread([&] { runCrowd(port, stop, crowd); });
    // The crowd holds every place before the first scrape.
    std::this_thread::sleep_for(kCrowdEvery);

    std::printf("a scrape every %d s from 127.0.0.9, waiting up to %d s, against %d kept-alive "
                "connections from %d addresses asking every %lld s:\n",
        every, timeout, kAddresses * MetricsServer::kConnectionsPerAddress, kAddresses,
        static_cast<long long>(kCrowdEvery.count()));
    int answered = 0;
    std::vector<double> waits;
    auto next = bench::Clock::now();
    for (int i = 0; i < scrapes; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::seconds(every);
        const auto start = bench::Clock::now();
        const http::Reply reply = http::exchange(port,
            "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", timeout * 1000,
            "127.0.0.9");
        const double waited = bench::millis(bench::Clock::now() - start) / 1000.0;
        const bool ok = reply.status == 200;
        answered += ok;
        if (ok)
            waits.push_back(waited);
        std::printf(
            "  scrape %2d: %s after %.2f s\n", i + 1, ok ? "answered" : "no answer", waited);
        std::fflush(stdout);
    }
    stop = true;
    crowdThread.join();
    std::printf("  (the crowd opened or tried %d connections and got %d answers)\n",
        crowd.opened.load(), crowd.answered.load());
    const bench::Spread wait = bench::spreadOf(waits);
    const int wanted = (scrapes * 9 + 9) / 10;
    bench::report(QStringLiteral("%1 of %2 scrapes answered (wait median %3 s, max %4 s)")
                      .arg(answered)
                      .arg(scrapes)
                      .arg(wait.median, 0, 'f', 2)
                      .arg(wait.max, 0, 'f', 2),
        QStringLiteral("at least 9 of 10 answered"), answered >= wanted);
    return 0;
}
