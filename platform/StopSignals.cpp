#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler, which may touch nothing but a plain int; the object
// owns the descriptor.
volatile sig_atomic_t g_writeFd = -1;
// The actions found, put back when the object goes. SIGHUP found ignored is left so: that is
// what nohup asks for. SIGTERM and SIGINT are always taken over, also when a shell script that
// runs the terminal in the background left SIGINT ignored, so that `kill -INT` ends it cleanly
// wherever it was started.
std::array<struct sigaction, kStopSignals.size()> g_found = {};
std::array<bool, kStopSignals.size()> g_taken = {};

extern "C" void onStopSignal(int signalNumber)
{
    // Async-signal-safe calls only; errno is the interrupted code's.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    if (g_writeFd >= 0)
        (void)!::write(g_writeFd, &number, 1);
    errno = savedErrno;
}

void restoreFound()
{
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        if (std::exchange(g_taken[i], false))
            ::sigaction(kStopSignals[i], &g_found[i], nullptr);
    }
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (g_writeFd >= 0)
        return;
    int fds[2] = {-1, -1};
    // A full pipe drops a signal, which is no matter: one is enough to stop.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd.reset(fds[0]);
    m_writeEnd.reset(fds[1]);
    g_writeFd = fds[1];

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on as if nothing had come.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        if (::sigaction(kStopSignals[i], nullptr, &g_found[i]) == 0
            && g_found[i].sa_handler == SIG_IGN && kStopSignals[i] == SIGHUP)
            continue;
        g_taken[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
        if (!g_taken[i]) {
            restoreFound();
            g_writeFd = -1;
            m_readEnd.reset();
            m_writeEnd.reset();
            return;
        }
    }
    m_notifier = new QSocketNotifier(m_readEnd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    restoreFound();
    delete m_notifier;
    // Before the pipe closes with the object.
    g_writeFd = -1;
}

void StopSignals::readPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(m_readEnd.get(), numbers, sizeof numbers);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(numbers[i]);
    }
}
