/*
 * Converts an ADDRESS:PORT text into a socket address for bind() and back again. Parsing splits
 * host from port, checks the port by hand and leaves the address itself to inet_pton; a failure at
 * any step gives nullopt. The family stored while parsing later decides how the text is rebuilt.
 */
#include "metrics/ListenAddress.h"

#include <arpa/inet.h>

namespace {

std::optional<quint16> parsePort(QStringView text)
{
    // Five digits at most keep the sum below 100000, so it cannot overflow; leading zeros pass,
    // 00080 being 80.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

std::optional<ListenAddress> parseListenAddress(QStringView text)
{
    ListenAddress result;
    QStringView host;
    QStringView port;
    const bool v6 = text.startsWith(u'[');
    if (v6) {
        const qsizetype close = text.indexOf(u']');
        // The size test comes first, so that the index stays in range. For [::1]:9870 the bracket
        // closes at 4, the host is ::1 and the port starts at 6.
        if (close < 0 || text.sliced(close + 1).size() < 2 || text[close + 1] != u':')
            return std::nullopt;
        host = text.sliced(1, close - 1);
        port = text.sliced(close + 2);
    } else {
        // An unbracketed ::1:9870 splits into ::1 and 9870, and inet_pton then refuses ::1 as
        // IPv4.
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon < 0)
            return std::nullopt;
        host = text.first(colon);
        port = text.sliced(colon + 1);
    }
    const std::optional<quint16> portNumber = parsePort(port);
    // Only printable ASCII reaches inet_pton: it takes a C string, and a NUL or a non-ASCII
    // character must not cut the text into something that passes.
    if (!portNumber || host.isEmpty() || host.size() > INET6_ADDRSTRLEN)
        return std::nullopt;
    for (const QChar c : host) {
        if (c.unicode() <= u' ' || c.unicode() > u'~')
            return std::nullopt;
    }
    const QByteArray hostText = host.toLatin1();
    if (v6) {
        // The storage starts zeroed, so the flow label and scope id stay 0.
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&result.address);
        if (inet_pton(AF_INET6, hostText.constData(), &in6->sin6_addr) != 1)
            return std::nullopt;
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(*portNumber);
        result.length = sizeof(sockaddr_in6);
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&result.address);
        if (inet_pton(AF_INET, hostText.constData(), &in4->sin_addr) != 1)
            return std::nullopt;
        in4->sin_family = AF_INET;
        in4->sin_port = htons(*portNumber);
        result.length = sizeof(sockaddr_in);
    }
    return result;
}

QString ListenAddress::text() const
{
    char host[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(host)).arg(ntohs(in6->sin6_port));
    }
    const auto *in4 = reinterpret_cast<const sockaddr_in *>(&address);
    inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    return QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(ntohs(in4->sin_port));
}
