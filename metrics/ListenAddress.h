#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>

// The address the metrics endpoint listens on, from the configuration's Listen=ADDRESS:PORT:
// an IPv4 address (127.0.0.1:9870, 0.0.0.0:9870 for every interface) or an IPv6 address in
// brackets ([::1]:9870), and a port from 1 to 65535. Numbers only: a host name would make the
// start of the terminal wait on a name service.
struct ListenAddress
{
    sockaddr_storage address{};
    socklen_t length = 0;

    int family() const { return address.ss_family; }
    // As configured, normalised: 127.0.0.1:9870, [::1]:9870.
    QString text() const;
};

std::optional<ListenAddress> parseListenAddress(QStringView text);
