// The shortest poll interval at which the terminal still decodes every reply of a full poll
// cycle, against the controller simulator. A reply must have been cut (its last byte + the
// 100 ms gap) and decoded before the next tick advances the poll step, and it must not run
// into the next reply; so the line's limit is a request and the longest reply at the line's
// pace plus the gap. A trial runs the window (offscreen, the same TMainForm that corvane
// shows) for whole poll cycles at one interval; it succeeds when the receive counter rose by
// 19 and the parse counter by 18 per cycle. Bisection between --low (fails) and --high, then
// the interval found is tried again --confirm times, and raised by 1 ms while one fails.
//   bench_min_interval [--no-pace] [--cycles N] [--confirm N] [--low MS] [--high MS]
//                      [--ctrlsim PATH]      (defaults: paced, 2 cycles, 3, 100, 600)

#include "BenchSupport.h"
#include "link/Comm.h"
#include "link/PollSchedule.h"
#include "link/RequestFrame.h"
#include "platform/MessageTimer.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace std::chrono_literals;
using SteadyClock = bench::Clock;

namespace {

// 9600 bit/s with a start bit, 7 data bits and a stop bit.
constexpr double kCharacterMs = 9 * 1000.0 / 9600;
constexpr int kLongestReply = replyLength(48);
constexpr auto kQuiet = 400ms; // the line counts as drained after this long without a chunk
constexpr int kMaxRaise = 30; // ms above the bisection's answer before giving up
constexpr double kAimWithin = 0.10;

// Runs the event loop until `done` holds, looking every few milliseconds.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeout);
    QEventLoop loop;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}

class Rig
{
public:
    explicit Rig(TMainForm &form)
        : m_form(form)
    {
        // Every chunk is seen here first, to know when the line has gone quiet.
        auto decode = m_form.Comm1->OnReceiveData;
        m_form.Comm1->OnReceiveData
            = [this, decode](QObject *sender, const char *buffer, quint16 length) {
                  m_lastChunk = SteadyClock::now();
                  decode(sender, buffer, length);
              };
    }

    bool drain()
    {
        return waitUntil([this] { return SteadyClock::now() - m_lastChunk > kQuiet; }, 60s);
    }

    struct Outcome
    {
        bool ok;
        quint32 received;
        quint32 parsed;
    };

    Outcome trial(int intervalMs, int cycles)
    {
        MessageTimer *timer = m_form.Timer2;
        timer->setEnabled(false);
        drain();
        timer->setInterval(quint32(intervalMs));
        m_form.FPollStep = 0;
        const quint32 received0 = m_form.FRecvCount;
        const quint32 parsed0 = m_form.FParseCount;
        const int ticksWanted = kPollSteps * cycles;
        int ticks = 0;
        const auto counting = QObject::connect(timer, &MessageTimer::timeout, &m_form, [&] {
            if (++ticks == ticksWanted)
                timer->setEnabled(false);
        });
        timer->setEnabled(true);
        waitUntil([&] { return ticks == ticksWanted; },
            std::chrono::milliseconds(std::int64_t(ticksWanted + 5) * intervalMs) + 10s);
        QObject::disconnect(counting);
        timer->setEnabled(false);
        const quint32 receivedWanted = quint32(kPollSteps * cycles);
        waitUntil([&] { return m_form.FRecvCount - received0 >= receivedWanted; }, 3s);
        drain();
        const quint32 received = m_form.FRecvCount - received0;
        const quint32 parsed = m_form.FParseCount - parsed0;
        return {ticks == ticksWanted && received == receivedWanted
                && parsed == quint32((kPollSteps - 1) * cycles),
            received, parsed};
    }

private:
    TMainForm &m_form;
    SteadyClock::time_point m_lastChunk = SteadyClock::now();
};

} // namespace

int main(int argc, char **argv)
{
    bench::Args args(QStringList(argv, argv + argc),
        "bench_min_interval [--no-pace] [--cycles N] [--confirm N] [--low MS] "
        "[--high MS] [--ctrlsim PATH]");
    const bool paced = !args.flag("--no-pace");
    const int cycles = std::max(1, args.number("--cycles", 2));
    const int confirmations = args.number("--confirm", 3);
    int low = args.number("--low", 100);
    int high = args.number("--high", 600);
    QString ctrlsimPath = args.text("--ctrlsim", QString());
    args.done();
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);

    QProcess sim;
    QStringList simArgs{QStringLiteral("--static")};
    if (!paced)
        simArgs << QStringLiteral("--no-pace");
    if (!bench::startCtrlsim(sim, ctrlsimPath, simArgs))
        return 1;
    const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();

    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("Config.ini")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the configuration\n");
        return 1;
    }
    config.write(QStringLiteral("[Main]\nComPort=1\nAddr=1\nInterval=3000\n[Ports]\nCOM1=%1\n")
                     .arg(line)
                     .toUtf8());
    config.close();

    {
        TMainForm form(config.fileName(), Clock::system());
        form.show();
        // Start-up resets the counters and goes full screen one second in: trials come after.
        waitUntil([&] { return !form.Timer1->enabled(); }, 10s);
        Rig rig(form);

        const auto tryInterval = [&](int intervalMs) {
            const Rig::Outcome o = rig.trial(intervalMs, cycles);
            std::printf("  %4d ms: %-6s receive %u/%d, parse %u/%d\n", intervalMs,
                o.ok ? "ok" : "missed", o.received, kPollSteps * cycles, o.parsed,
                (kPollSteps - 1) * cycles);
            std::fflush(stdout);
            return o.ok;
        };

        const double limitMs = paced
            ? (kRequestLength + kLongestReply) * kCharacterMs + bench::millis(100ms)
            : bench::millis(100ms);
        std::printf("shortest poll interval, ctrlsim %s, %d cycle(s) per trial:\n",
            paced ? "paced at 9600 bit/s" : "unpaced", cycles);
        std::fflush(stdout);
        int found = -1;
        if (tryInterval(high)) {
            if (tryInterval(low)) {
                found = low;
            } else {
                while (high - low > 1) {
                    const int mid = (low + high) / 2;
                    (tryInterval(mid) ? high : low) = mid;
                }
                found = high;
                for (int confirmed = 0; confirmed < confirmations;) {
                    if (tryInterval(found)) {
                        ++confirmed;
                    } else if (++found > high + kMaxRaise) {
                        found = -1;
                        break;
                    } else {
                        confirmed = 0;
                    }
                }
            }
        }
        const QString what = paced ? QStringLiteral("paced") : QStringLiteral("unpaced");
        if (found < 0) {
            bench::report(QStringLiteral("%1: no interval up to %2 ms holds").arg(what).arg(high),
                QStringLiteral("within 10 % of %1 ms").arg(limitMs, 0, 'f', 0), false);
        } else {
            const double off = (found - limitMs) / limitMs;
            std::printf("  shortest: %d ms; the line's limit %.1f ms (%+.1f %%)\n", found, limitMs,
                100 * off);
            bench::report(QStringLiteral("%1: %2 ms (limit %3 ms, %4%5 %)")
                              .arg(what)
                              .arg(found)
                              .arg(limitMs, 0, 'f', 0)
                              .arg(off >= 0 ? "+" : "")
                              .arg(100 * off, 0, 'f', 1),
                QStringLiteral("within 10 % of %1 ms").arg(limitMs, 0, 'f', 0),
                std::abs(off) <= kAimWithin);
        }
        form.Comm1->CloseLink();
    }
    sim.terminate();
    if (!sim.waitForFinished(5000))
        sim.kill();
    return 0;
}
