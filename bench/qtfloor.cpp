// The floor under the terminal's CPU per request: the least a Qt program does for the same wire
// work. A precise timer that writes the poll cycle's next request, a reader thread whose blocking
// read the line discipline ends after 100 ms of quiet (its inter-byte timer, VTIME), so that the
// reader wakes once a reply, and one queued hand-over of each chunk to the main thread. No log,
// no decoding.
// With --window it is the display floor too: a bare full-screen Qt Widgets window that repaints,
// per request, what the terminal's screen repaints: the send counter and the step's read-outs and
// cells emptied at the tick, the receive and decode counters and the same read-outs and cells
// filled when a reply of the step's length comes, each a plain text in its own rectangle where
// the terminal's layout puts it.
//   qtfloor DEVICE INTERVAL_MS [--window]
// SIGTERM ends it at once.

#include "link/StepMap.h"
#include "link/TickPlan.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <variant>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kGapMs = 100;
constexpr std::size_t kMaxChunk = 2048;
constexpr int kReadMost = 255; // VMIN's largest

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
        tio.c_cc[VMIN] = kReadMost;
        tio.c_cc[VTIME] = kGapMs / 100;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // The inter-byte timer works on a blocking read only.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// The rectangles the terminal repaints, on a 1024 x 768 screen: its three counters, its read-outs
// and the grid's cells (18 pixels a row, 44 a column).
QRect counterRect(int i)
{
    return {872, 532 + 24 * i, 49, 20};
}

QRect targetRect(const Target &target)
{
    if (const auto *cell = std::get_if<GridCell>(&target))
        return {-24 + 2 + 44 * cell->col, 148 + 2 + 18 * cell->row, 43, 17};
    const int readOut = int(std::get<ReadOut>(target));
    return {121 + 120 * (readOut % 6), 4 + 56 * (readOut / 6), 113, 49};
}

// Plain texts in their rectangles; a changed text repaints its rectangle alone.
class Screen : public QWidget
{
public:
    void setText(const QRect &rect, const QString &text)
    {
        QString &held = m_texts[{rect.x(), rect.y()}].second;
        m_texts[{rect.x(), rect.y()}].first = rect;
        if (held == text)
            return;
        held = text;
        update(rect);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0xF0, 0xF0, 0xF0));
        for (const auto &[at, entry] : m_texts) {
            if (entry.first.intersects(event->rect()))
                painter.drawText(entry.first, Qt::AlignCenter, entry.second);
        }
    }

private:
    std::map<std::pair<int, int>, std::pair<QRect, QString>> m_texts;
};

} // namespace

int main(int argc, char *argv[])
{
    const bool window = argc == 4 && std::strcmp(argv[3], "--window") == 0;
    if (argc != 3 && !window) {
        std::fprintf(stderr, "usage: qtfloor DEVICE INTERVAL_MS [--window]\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    std::unique_ptr<QCoreApplication> application;
    if (window)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication &app = *application;
    std::unique_ptr<Screen> screen;
    if (window)
        screen = std::make_unique<Screen>();
    quint32 counters[3] = {};
    const auto count = [&](int i) {
        if (screen)
            screen->setText(counterRect(i), QString::number(++counters[i]));
    };
    quint8 expecting = 0; // the step whose reply would come next
    const auto show = [&](bool filled) {
        if (!screen)
            return;
        for (const Placement &placement : kStepMap[expecting].placements())
            screen->setText(targetRect(placement.target), filled ? QStringLiteral("12.3") : QString());
    };
    if (screen) {
        // Without a window manager the screen's size is set by hand, as the terminal does.
        screen->setGeometry(QGuiApplication::primaryScreen()->geometry());
        screen->showFullScreen();
    }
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
        char buffer[kReadMost];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            chunk.append(buffer, n);
            // A short read ended at the gap.
            if (n == kReadMost && std::size_t(chunk.size()) < kMaxChunk)
                continue;
            QMetaObject::invokeMethod(
                &receiver,
                [&, c = std::move(chunk)] {
                    ++chunks;
                    bytes += quint64(c.size());
                    count(1);
                    if (c.size() == kStepMap[expecting].replyLength) {
                        show(true);
                        count(2);
                    }
                },
                Qt::QueuedConnection);
            chunk = QByteArray();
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
        expecting = quint8(plan.step);
        show(false);
        count(0);
        [[maybe_unused]] const ssize_t written = ::write(fd, plan.frame.data(), plan.frame.size());
    });
    timer.start();
    return app.exec();
}
