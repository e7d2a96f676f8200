#include "metrics/MetricsServer.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION must be defined by the build"
#endif

namespace {

constexpr int kListenBacklog = 16;
constexpr char kThreadName[] = "corvane-metrics";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The listening socket is made here rather than by the daemon, so that a port in use or an
// address not on this machine is reported as such.
Fd listenOn(const ListenAddress &address, QString &error)
{
    Fd socketFd(socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int fd = socketFd.get();
    if (fd < 0) {
        error = QStringLiteral("no socket for %1 (%2)").arg(address.text(), systemError(errno));
        return {};
    }
    const int on = 1;
    // A restarted terminal takes its port back while the last run's connections linger;
    // a second listener on it is still refused.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address.family() == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address.address), address.length) != 0
        || listen(fd, kListenBacklog) != 0) {
        const int e = errno;
        error = e == EADDRINUSE
            ? QStringLiteral("%1 is in use (%2)").arg(address.text(), systemError(e))
            : QStringLiteral("cannot listen on %1 (%2)").arg(address.text(), systemError(e));
        return {};
    }
    return socketFd;
}

MHD_Result respond(MHD_Connection *connection, unsigned status, std::string_view body,
    const char *type = "text/plain; charset=utf-8")
{
    MHD_Response *response = MHD_create_response_from_buffer(
        body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

int socketOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

} // namespace

struct MetricsServerCallbacks
{
    // Errors are answered at the first call, on the request line and headers alone; the
    // daemon then closes the connection, which also drops a body it has not read. The metrics
    // come at the second call, once the daemon knows the request is whole, so that the
    // connection can stay open for the next scrape.
    static MHD_Result handleRequest(void *cls, MHD_Connection *connection, const char *url,
        const char *method, const char *, const char *, size_t *uploadDataSize,
        void **requestContext)
    {
        auto *server = static_cast<MetricsServer *>(cls);
        if (!*requestContext) {
            if (std::string_view(url) != "/metrics")
                return respond(
                    connection, MHD_HTTP_NOT_FOUND, "Not found: the metrics are at /metrics\n");
            const std::string_view verb = method;
            if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
                return respond(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD\n");
            const char *length = MHD_lookup_connection_value(
                connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            const char *coding = MHD_lookup_connection_value(
                connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
            if (coding || (length && std::string_view(length) != "0"))
                return respond(
                    connection, MHD_HTTP_CONTENT_TOO_LARGE, "A request body is not taken\n");
            *requestContext = server;
            return MHD_YES;
        }
        if (*uploadDataSize != 0)
            return MHD_NO;
        const char *accept
            = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
        const ExpositionFormat format = negotiateFormat(accept ? accept : "");
        return respond(connection, MHD_HTTP_OK, server->render(format), contentType(format));
    }

    static void connectionNotified(
        void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code)
    {
        auto *server = static_cast<MetricsServer *>(cls);
        const int fd = socketOf(connection);
        // The daemon reports the close before it closes the socket, so the number is never
        // that of a newer connection.
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            server->m_deadlines[fd] = server->connectionDeadline();
        else
            server->m_deadlines.erase(fd);
    }
};

std::unique_ptr<MetricsServer> MetricsServer::start(const ListenAddress &address,
    const MetricsSnapshot &snapshot, const Clock &clock, QString &error)
{
    Fd listening = listenOn(address, error);
    if (!listening.isOpen())
        return nullptr;
    std::unique_ptr<MetricsServer> server(new MetricsServer(clock));
    server->m_snapshot = snapshot;
    server->m_stop.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The daemon runs on no thread of its own: the server's thread drives it, so that the
    // deadlines above are kept on the thread that also closes the connections.
    server->m_daemon = MHD_start_daemon(MHD_USE_EPOLL, 0, nullptr, nullptr,
        &MetricsServerCallbacks::handleRequest, server.get(), MHD_OPTION_LISTEN_SOCKET,
        listening.get(), MHD_OPTION_CONNECTION_LIMIT, unsigned(kConnections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, unsigned(kConnectionsPerAddress),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(kIdleTimeout.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kMemoryPerConnection, MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_NOTIFY_CONNECTION, &MetricsServerCallbacks::connectionNotified, server.get(),
        MHD_OPTION_END);
    const int startError = errno;
    // A daemon that started closes the socket when it stops.
    if (server->m_daemon)
        listening.release();
    if (!server->m_daemon || !server->m_stop.isOpen()) {
        error = QStringLiteral("cannot serve on %1 (%2)")
                    .arg(address.text(), systemError(startError));
        return nullptr;
    }
    server->m_thread = std::thread([s = server.get()] { s->serve(); });
    return server;
}

MetricsServer::~MetricsServer()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_stop.get(), &one, sizeof one);
        m_thread.join();
    }
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
}

void MetricsServer::publish(const MetricsSnapshot &snapshot)
{
    const std::lock_guard lock(m_mutex);
    m_snapshot = snapshot;
}

std::string MetricsServer::render(ExpositionFormat format)
{
    MetricsSnapshot snapshot;
    {
        const std::lock_guard lock(m_mutex);
        snapshot = m_snapshot;
    }
    return renderMetrics(snapshot, format, CORVANE_VERSION);
}

void MetricsServer::serve()
{
    pthread_setname_np(pthread_self(), kThreadName);
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int epollFd = info ? info->epoll_fd : -1;
    for (;;) {
        int timeoutMs = -1;
        MHD_UNSIGNED_LONG_LONG daemonTimeout = 0;
        if (MHD_get_timeout(m_daemon, &daemonTimeout) == MHD_YES)
            timeoutMs = int(std::min<MHD_UNSIGNED_LONG_LONG>(daemonTimeout, 60000));
        const Clock::TimePoint now = m_clock.monotonic();
        for (const auto &[fd, deadline] : m_deadlines) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            const int leftMs
                = int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
            timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
        }
        pollfd fds[2] = {{m_stop.get(), POLLIN, 0}, {epollFd, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            break;
        // At its connection limit the daemon stops watching the listening socket, and takes
        // it back only at the start of a run: after a run that closed connections, one more,
        // or connections waiting to be accepted would wait for an event that never comes.
        std::size_t open = 0;
        do {
            open = m_deadlines.size();
            MHD_run(m_daemon);
        } while (m_deadlines.size() < open);
        cutOverdue(m_clock.monotonic());
    }
}

// A connection past its deadline is shut down; the daemon sees it end at its next run (the
// shutdown wakes the poll above) and closes it as a connection the client dropped.
Clock::TimePoint MetricsServer::connectionDeadline() const
{
    return m_clock.monotonic() + kConnectionTime;
}

void MetricsServer::cutOverdue(Clock::TimePoint now)
{
    for (auto &[fd, deadline] : m_deadlines) {
        if (deadline > now)
            continue;
        shutdown(fd, SHUT_RDWR);
        deadline = Clock::TimePoint::max();
    }
}
