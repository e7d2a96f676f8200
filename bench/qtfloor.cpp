// The floor under the terminal's CPU per request: the least a Qt program does for the same wire
// work. A QCoreApplication, a precise timer that writes the poll cycle's next request, a reader
// thread that collects bytes until poll() times out after 100 ms of quiet, and one queued
// hand-over of each chunk to the main thread. No window, no log, no decoding.
//   qtfloor DEVICE INTERVAL_MS
// SIGTERM ends it at once.

#include "link/TickPlan.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kGapMs = 100;
constexpr std::size_t kMaxChunk = 2048;

bool openRaw(const char *path, int &fd)
{
    fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qtfloor DEVICE INTERVAL_MS\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    QCoreApplication app(argc, argv);
    int fd = -1;
    if (!openRaw(argv[1], fd)) {
        std::perror(argv[1]);
        return 1;
    }

    QObject receiver;
    quint64 chunks = 0;
    quint64 bytes = 0;
    std::thread reader([&] {
        QByteArray chunk;
        char buffer[kMaxChunk];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, chunk.isEmpty() ? -1 : kGapMs);
            if (ready < 0)
                continue;
            if (ready == 0 || std::size_t(chunk.size()) >= kMaxChunk) {
                QMetaObject::invokeMethod(
                    &receiver,
                    [&chunks, &bytes, c = std::move(chunk)] {
                        ++chunks;
                        bytes += quint64(c.size());
                    },
                    Qt::QueuedConnection);
                chunk = QByteArray();
                continue;
            }
            if (p.revents & (POLLHUP | POLLERR))
                return;
            const ssize_t n = ::read(fd, buffer, kMaxChunk - std::size_t(chunk.size()));
            if (n > 0)
                chunk.append(buffer, n);
            else if (n == 0)
                return;
        }
    });
    reader.detach();

    quint8 step = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(std::atoi(argv[2]));
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const TickPlan plan = planTick(step, 1);
        step = plan.nextPollStep;
        [[maybe_unused]] const ssize_t written = ::write(fd, plan.frame.data(), plan.frame.size());
    });
    timer.start();
    return app.exec();
}
