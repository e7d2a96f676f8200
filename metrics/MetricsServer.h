#pragma once

#include "metrics/Exposition.h"
#include "metrics/ListenAddress.h"
#include "platform/Clock.h"
#include "platform/Fd.h"

#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct MHD_Connection;
struct MHD_Daemon;

// The read-only HTTP endpoint GET /metrics, served by libmicrohttpd on a thread of its own, so
// that a scrape never waits for the window and the window never waits for a scrape: the window
// publishes a copy of its values after each change, and a request renders the latest copy.
// Anything but GET or HEAD of /metrics is answered with an error; a request with a body, or
// whose request line and headers do not fit in kMemoryPerConnection, is refused. At most
// kConnections connections are served at once (kConnectionsPerAddress from one address); a
// connection idle for kIdleTimeout is closed, and every connection is closed kConnectionTime
// after it was accepted, whatever it does: one kept alive with a scrape every few seconds, or
// a request trickling in a byte at a time, holds its place for that long and no longer, so
// that a crowd of them cannot keep a scraper out: kConnectionTime is well within the 10 s a
// Prometheus scrape waits by default, and a scraper that finds every place taken is let in
// when the oldest connections close, at the latest kConnectionTime later. That time is kept on
// the clock the server is given, looked at whenever the server wakes; the idle timeout is
// libmicrohttpd's own.
class MetricsServer
{
public:
    static constexpr int kConnections = 32;
    static constexpr int kConnectionsPerAddress = 8;
    static constexpr std::chrono::seconds kIdleTimeout{5};
    static constexpr std::chrono::seconds kConnectionTime{5};
    static constexpr std::size_t kMemoryPerConnection = 8 * 1024;

    // Listens on `address` and serves `snapshot` until the first publish; null, with `error`
    // saying why, when the address cannot be had (in use, not on this machine). `clock` may be
    // read from the server's thread.
    static std::unique_ptr<MetricsServer> start(const ListenAddress &address,
        const MetricsSnapshot &snapshot, const Clock &clock, QString &error);
    ~MetricsServer();

    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Called from the window's thread: later requests show `snapshot`.
    void publish(const MetricsSnapshot &snapshot);

private:
    explicit MetricsServer(const Clock &clock)
        : m_clock(clock)
    { }
    void serve();
    void cutOverdue(Clock::TimePoint now);
    Clock::TimePoint connectionDeadline() const;
    std::string render(ExpositionFormat format);

    // The daemon's callbacks, which reach the members above.
    friend struct MetricsServerCallbacks;

    const Clock &m_clock;
    std::mutex m_mutex;
    MetricsSnapshot m_snapshot; // guarded by m_mutex

    MHD_Daemon *m_daemon = nullptr;
    Fd m_stop;
    std::thread m_thread;
    // Open connections by socket, with the time each is closed at.
    // Touched only on the server's thread, which also runs every callback of the daemon.
    std::map<int, Clock::TimePoint> m_deadlines;
};
