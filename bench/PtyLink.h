#pragma once

// The terminal's serial link opened on a pseudo-terminal: the benchmark holds the controller's
// end (`master`) and writes replies into it as the controller would.

#include "link/Comm.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <pty.h>
#include <unistd.h>

namespace bench {

class PtyLink
{
public:
    PtyLink() = default;
    PtyLink(const PtyLink &) = delete;
    PtyLink &operator=(const PtyLink &) = delete;
    ~PtyLink()
    {
        comm.CloseLink();
        if (master >= 0)
            ::close(master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    // False, with the reason on stderr, when the pseudo-terminal or the link cannot be opened.
    bool open()
    {
        char slaveName[256] = {};
        if (::openpty(&master, &m_slave, nullptr, nullptr, nullptr) != 0
            || ::ttyname_r(m_slave, slaveName, sizeof slaveName) != 0) {
            std::perror("openpty");
            return false;
        }
        QFile config(m_dir.filePath(QStringLiteral("Config.ini")));
        if (!m_dir.isValid() || !config.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the port map\n");
            return false;
        }
        config.write(QByteArray("[Ports]\nCOM1=") + slaveName + "\n");
        config.close();
        comm.setPortMapFile(config.fileName());
        comm.setCommName(QStringLiteral("COM1"));
        try {
            comm.OpenLink();
        } catch (const ECommsError &error) {
            std::fprintf(stderr, "OpenLink: %s\n", error.what());
            return false;
        }
        return true;
    }

    // Writes all of the bytes into the controller's end; false when the pseudo-terminal fails.
    bool send(const char *data, qsizetype length) const
    {
        qsizetype done = 0;
        while (done < length) {
            const ssize_t count = ::write(master, data + done, size_t(length - done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                std::perror("write");
                return false;
            }
            done += count;
        }
        return true;
    }

    TComm comm{::Clock::system()};
    int master = -1;

private:
    // Held open so that the line stays up between the terminal's own opens.
    int m_slave = -1;
    QTemporaryDir m_dir;
};

} // namespace bench
