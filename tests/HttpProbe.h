#pragma once

// Plain HTTP over POSIX sockets for the metrics tests: requests written byte for byte, also
// those no client library would send, from any address of the loopback range (the endpoint
// counts connections per address); and the TCP ports a process listens on, read from /proc.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace http {

struct Reply
{
    int status = 0; // 0: no status line came
    QByteArray head; // status line and headers
    QByteArray body;
    bool closed = false; // the far end closed the connection

    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.first(colon).trimmed().toLower() == name.toLower())
                return line.sliced(colon + 1).trimmed();
        }
        return {};
    }
};

// A socket connected to 127.0.0.1:port from `source` (127.0.0.1 when null); -1 on failure.
inline int connectTo(quint16 port, const char *source = nullptr, int timeoutMs = 5000)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (source) {
        inet_pton(AF_INET, source, &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(port);
    far.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&far), sizeof far) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || poll(&p, 1, timeoutMs) != 1
            || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

inline bool sendAll(int fd, QByteArrayView data, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!data.isEmpty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data = data.sliced(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, int(deadline.remainingTime())) != 1)
            return false;
    }
    return true;
}

// One response: until its head and its Content-Length of body are in (no body after a HEAD),
// the far end closes, or the time is up.
inline Reply readReply(int fd, int timeoutMs = 10000, bool headOnly = false)
{
    Reply reply;
    QByteArray data;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            reply.head = data.first(end);
            const QList<QByteArray> status = reply.head.split(' ');
            reply.status = status.size() > 1 ? status[1].toInt() : 0;
            const qsizetype length = headOnly ? 0 : reply.header("Content-Length").toLongLong();
            if (data.size() - end - 4 >= length) {
                reply.body = data.sliced(end + 4);
                return reply;
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(deadline.remainingTime())) != 1)
            return reply;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            data.append(buffer, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            reply.closed = true;
            const qsizetype headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                reply.head = data.first(headEnd);
                const QList<QByteArray> status = reply.head.split(' ');
                reply.status = status.size() > 1 ? status[1].toInt() : 0;
                reply.body = data.sliced(headEnd + 4);
            }
            return reply;
        }
    }
}

// Sends `raw` on a new connection and reads the response; the connection is closed after.
inline Reply exchange(quint16 port, QByteArrayView raw, int timeoutMs = 10000,
    const char *source = nullptr, bool headOnly = false)
{
    const int fd = connectTo(port, source);
    if (fd < 0)
        return {};
    Reply reply;
    if (sendAll(fd, raw))
        reply = readReply(fd, timeoutMs, headOnly);
    close(fd);
    return reply;
}

inline Reply get(quint16 port, const QByteArray &path, const QByteArray &headers = {})
{
    return exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

// Whether the far end has closed `fd` (read gives 0 or fails), waiting up to `timeoutMs`.
inline bool closedByPeer(int fd, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(deadline.remainingTime())) != 1)
            return false;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
}

// A port that nothing used a moment ago, for a server the test starts: at random below the
// range the system takes ports from for outgoing connections and for port 0
// (net.ipv4.ip_local_port_range), so that no client's connection, of this test or of another
// program running at once, and no server that asked for any port takes it first.
inline quint16 freePort()
{
    int firstEphemeral = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        if (!bounds.isEmpty() && bounds.first().toInt() > 10000)
            firstEphemeral = bounds.first().toInt();
    }
    // Whether the port is free on every address of the family (a system without IPv6 has
    // none to take).
    const auto freeOn = [](int family, quint16 port) {
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno == EAFNOSUPPORT;
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_any;
            v6->sin6_port = htons(port);
            length = sizeof *v6;
            const int only = 1;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        } else {
            auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_ANY);
            v4->sin_port = htons(port);
            length = sizeof *v4;
        }
        const bool free = bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
        close(fd);
        return free;
    };
    for (;;) {
        const auto port = quint16(QRandomGenerator::global()->bounded(10000, firstEphemeral));
        if (freeOn(AF_INET, port) && freeOn(AF_INET6, port))
            return port;
    }
}

// The TCP sockets process `pid` holds, as its socket descriptors matched by inode against
// /proc/<pid>/net/tcp and tcp6: each one's local port and state (0A listening, 01 connected).
struct SocketEntry
{
    quint16 port;
    QByteArray state;
};

inline QList<SocketEntry> tcpSockets(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QSet<QByteArray> inodes;
    const QStringList fds = QDir(proc + QStringLiteral("fd")).entryList(QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        const QByteArray target
            = QFile::symLinkTarget(proc + QStringLiteral("fd/") + fd).section(u'/', -1).toLatin1();
        if (target.startsWith("socket:["))
            inodes.insert(target.mid(8, target.size() - 9));
    }
    QList<SocketEntry> sockets;
    for (const char *table : {"net/tcp", "net/tcp6"}) {
        QFile file(proc + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            if (fields.size() > 9 && inodes.contains(fields[9])) {
                const QByteArray &local = fields[1];
                sockets.append(
                    {quint16(local.mid(local.indexOf(':') + 1).toUInt(nullptr, 16)), fields[3]});
            }
        }
    }
    return sockets;
}

// The TCP ports on which process `pid` listens.
inline QList<quint16> listeningPorts(qint64 pid)
{
    QList<quint16> ports;
    for (const SocketEntry &entry : tcpSockets(pid)) {
        if (entry.state == "0A")
            ports.append(entry.port);
    }
    return ports;
}

// The connections process `pid` has accepted on `port` and still holds open.
inline int acceptedConnections(qint64 pid, quint16 port)
{
    int count = 0;
    for (const SocketEntry &entry : tcpSockets(pid))
        count += entry.port == port && entry.state != "0A";
    return count;
}

} // namespace http
