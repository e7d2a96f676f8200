// ctrlsim: a Modbus ASCII slave that answers like the air-conditioning controller, on a
// pseudo-terminal of its own or a serial device. See --help.

#include "Alarms.h"
#include "AsciiFrame.h"
#include "Faults.h"
#include "Line.h"
#include "Options.h"
#include "Plant.h"
#include "RegisterBank.h"
#include "RequestLog.h"
#include "Slave.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

using namespace ctrlsim;
using namespace std::chrono_literals;

namespace {

// One simulated step per interval; the main loop also restarts its schedule from this value after
// falling too far behind.
constexpr auto kPlantStep = 1s;
// After a hang-up the line is left alone this long before it is looked at again, so that a
// line that keeps reporting the hang-up costs no processor time.
constexpr auto kHangupRest = 200ms;

// Flushes after each line, because stdout to a pipe or file is block-buffered and a program
// following it would otherwise see lines late.
void printLine(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    return now;
}

// Gives poll its timeout: -1 waits without limit when nothing is scheduled, 0 returns at once for
// a deadline already reached. With 1.2 ms left the result is 2.
int timeoutMs(std::optional<Clock::time_point> deadline, Clock::time_point now)
{
    if (!deadline)
        return -1;
    if (*deadline <= now)
        return 0;
    // Rounded up, so that a wake-up never comes before the deadline and turns into a busy loop.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
}

// An empty deadline counts as later than any time, so the first candidate is always taken.
void earliest(std::optional<Clock::time_point> &deadline, Clock::time_point t)
{
    if (!deadline || t < *deadline)
        deadline = t;
}

} // namespace

// Returns 2 for bad options, 1 when set-up, polling or the line fails, and 0 after the help text
// or a stop signal.
int main(int argc, char **argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "ctrlsim: %s\nTry 'ctrlsim --help'.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kHelpText, stdout);
        return 0;
    }

    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Unless blocked, these signals would take their default action and end the process instead of
    // waiting to be reported through signalFd.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("ctrlsim: signalfd");
        return 1;
    }

    Line line;
    const bool opened
        = options.device.empty() ? line.openPty(error) : line.openDevice(options.device, error);
    if (!opened || (!options.link.empty() && !line.makeLink(options.link, error))) {
        std::fprintf(stderr, "ctrlsim: %s\n", error.c_str());
        return 1;
    }
    // Printed only after the link has been made, so whoever waits for this line can use either
    // path.
    printLine(line.path());

    const std::uint32_t seed = options.seed ? *options.seed : std::random_device{}();
    RegisterBank registers;
    std::optional<Plant> plant;
    if (!options.frozen) {
        std::fprintf(stderr, "ctrlsim: seed %u\n", seed);
        plant.emplace(registers, seed);
    }
    // Runs after the plant has been constructed on the same bank, so its constructor cannot
    // overwrite values given as options.
    for (const Options::RegisterValue &set : options.values)
        registers.set(set.space, set.number, set.value);
    Slave slave(registers, static_cast<std::uint8_t>(options.address));
    FrozenAlarms frozenAlarms;
    slave.onAlarmReset = [&] {
        if (plant)
            plant->alarmReset();
        else
            frozenAlarms.reset(registers);
    };
    // Each alarm once, at its time; the list stays in the order they fall due.
    struct DueAlarm
    {
        Clock::time_point due;
        int unit;
    };
    std::vector<DueAlarm> dueAlarms;
    {
        // Both clocks are read once, side by side, so every alarm counts from the same moment: one
        // 90 seconds away falls due at start + 90 s.
        const Clock::time_point start = Clock::now();
        const std::tm local = localNow();
        for (const ScheduledAlarm &alarm : options.alarms)
            dueAlarms.push_back(
                {start + std::chrono::seconds(secondsUntil(alarm, local, 0)), alarm.unit});
        // The main loop looks only at the front entry, both to choose its wake-up time and to
        // raise alarms, so it depends on this order.
        std::sort(dueAlarms.begin(), dueAlarms.end(),
            [](const DueAlarm &a, const DueAlarm &b) { return a.due < b.due; });
    }
    // Its own sequence, so that switching a fault on does not change the values.
    FaultPlan faults(options.faults, seed ^ 0x5EEDFA17u);
    FrameSync sync;

    // An ignored frame sends nothing and is logged with an empty Transmission.
    auto serve = [&](const std::string &frame, Clock::time_point now) {
        const Exchange ex = slave.serve(frame);
        Transmission tx;
        if (ex.ignored == Ignored::No) {
            tx = faults.shape(ex.slave, ex.function, ex.reply);
            line.send(tx, options.pace, now);
        }
        if (options.log)
            printLine(requestLogLine(frame, ex, tx));
    };

    Clock::time_point nextStep = Clock::now() + kPlantStep;
    // The line is left alone while this lies ahead.
    Clock::time_point restUntil{};
    int status = 0;

    for (;;) {
        Clock::time_point now = Clock::now();
        const bool resting = now < restUntil;
        std::optional<Clock::time_point> deadline = line.nextDue();
        if (plant)
            earliest(deadline, nextStep);
        if (resting)
            earliest(deadline, restUntil);
        if (!dueAlarms.empty())
            earliest(deadline, dueAlarms.front().due);

        // POLLOUT is requested only while output is waiting for room; a writable line would
        // otherwise end every poll at once.
        const short lineEvents = POLLIN | (line.waitingForRoom() ? POLLOUT : 0);
        // poll skips a negative descriptor and reports no events for it, which keeps a resting
        // line out of the wait while signals are still noticed.
        pollfd fds[3] = {
            {signalFd, POLLIN, 0},
            {resting ? -1 : line.fd(), lineEvents, 0},
            {line.watchFd(), POLLIN, 0},
        };
        if (poll(fds, 3, timeoutMs(deadline, now)) < 0 && errno != EINTR) {
            std::perror("ctrlsim: poll");
            status = 1;
            break;
        }
        // Read again because poll may have slept up to the deadline; with the earlier time, the
        // work that is now due would look early.
        now = Clock::now();

        if (fds[0].revents & POLLIN)
            break;
        if (fds[2].revents & POLLIN)
            line.handleWatch();

        const short events = fds[1].revents;
        // While input is still readable the hang-up is left to the read loop below, so the last
        // bytes are served first.
        bool hungUp = (events & (POLLHUP | POLLERR)) && !(events & POLLIN);
        if (events & POLLIN) {
            char buffer[512];
            ssize_t n;
            while ((n = read(line.fd(), buffer, sizeof buffer)) > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (sync.feed(buffer[i]))
                        serve(sync.frame(), now);
                }
            }
            // The last call made was the failed read, so errno still belongs to it. EAGAIN just
            // means that the input is drained.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                hungUp = true;
        }
        if (hungUp) {
            // A hang-up ends the run on a device, whereas a pseudo-terminal only rests, so another
            // program can open it later.
            if (!line.isPty()) {
                std::fprintf(stderr, "ctrlsim: %s hung up\n", line.path().c_str());
                status = 1;
                break;
            }
            restUntil = now + kHangupRest;
        }
        if (events & POLLOUT)
            line.roomAgain();
        // Called on every pass, not only after POLLOUT, since output can also fall due by time
        // through nextDue().
        if (!line.writeDue(now) && !line.isPty()) {
            std::fprintf(stderr, "ctrlsim: writing to %s failed\n", line.path().c_str());
            status = 1;
            break;
        }

        // Raises all alarms that have come due, in order; unit is copied first because erase
        // destroys the front entry.
        while (!dueAlarms.empty() && dueAlarms.front().due <= now) {
            const int unit = dueAlarms.front().unit;
            dueAlarms.erase(dueAlarms.begin());
            if (plant)
                plant->raiseAlarm(unit, localNow());
            else
                frozenAlarms.raise(registers, unit);
            std::fprintf(stderr, "ctrlsim: alarm raised on unit %d\n", unit);
            if (options.log)
                printLine("ALARM unit=" + std::to_string(unit));
        }

        if (plant && now >= nextStep) {
            const std::tm local = localNow();
            // Steps missed while the machine was busy are made up, a few at most.
            for (int i = 0; i < 5 && now >= nextStep; ++i) {
                // With nextStep at 10 s and now at 12.5 s, three steps run and nextStep becomes 13
                // s.
                plant->step(local);
                nextStep += kPlantStep;
            }
            // Still behind after five steps, the remaining ones are dropped: with nextStep at 10 s
            // and now at 20 s, it reaches 15 s and is then moved to 21 s.
            if (now >= nextStep)
                nextStep = now + kPlantStep;
        }
    }
    close(signalFd);
    return status;
}
