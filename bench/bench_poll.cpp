// Main-thread cost of the poll cycle's two handlers on a real window: one poll tick (log lines,
// clearing, request, hand-over to the link) and the decoding of each reply size, grid and
// read-out updates included. "+ paint" adds the repaint of what the handler marked dirty, at
// once (the window would otherwise hold it for up to 20 ms, to paint it with what follows).
// The link is closed, so a tick's request goes nowhere; the rest of the tick is unchanged.

#include "link/PollSchedule.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/MainForm.h"
#include "terminal/PaintPacer.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kIterations = 2000;

double percentile(const std::vector<double> &sorted, double fraction)
{
    // Nearest rank.
    const auto rank = std::size_t(std::max(1.0, fraction * double(sorted.size()) + 0.999999));
    return sorted[std::min(rank, sorted.size()) - 1];
}

QByteArray hex(int value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

// The reply to a poll step; `seed` varies the values, so that every cell changes each time.
QByteArray reply(int step, int seed)
{
    const PollStep &request = kPollSchedule[step];
    int sum = 1 + request.function + 2 * request.quantity;
    QByteArray fields;
    for (int i = 0; i < request.quantity; ++i) {
        const quint16 value = quint16((request.start + i) * 131 + seed);
        fields += hex(value, 4);
        sum += (value >> 8) + (value & 0xFF);
    }
    return ":01" + hex(request.function, 2) + hex(2 * request.quantity, 2) + fields
        + hex(-sum & 0xFF, 2) + "\r\n";
}

struct Figures
{
    double median;
    double p99;
};

Figures figuresOf(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    return {percentile(micros, 0.5), percentile(micros, 0.99)};
}

struct Result
{
    Figures handler;
    Figures withPaint;
};

// Times `prepare` (untimed), then `run`, then the repaint it caused.
Result measure(
    PaintPacer *pacer, const std::function<void(int)> &prepare, const std::function<void()> &run)
{
    std::vector<double> handler, withPaint;
    handler.reserve(kIterations);
    withPaint.reserve(kIterations);
    for (int i = 0; i < kIterations; ++i) {
        prepare(i);
        pacer->paintHeldNow();
        QApplication::processEvents();
        const auto start = SteadyClock::now();
        run();
        const auto ran = SteadyClock::now();
        QApplication::processEvents();
        pacer->paintHeldNow();
        QApplication::processEvents();
        const auto painted = SteadyClock::now();
        handler.push_back(std::chrono::duration<double, std::micro>(ran - start).count());
        withPaint.push_back(std::chrono::duration<double, std::micro>(painted - start).count());
    }
    return {figuresOf(handler), figuresOf(withPaint)};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    QFile config(dir.filePath("Config.ini"));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the configuration\n");
        return 1;
    }
    config.write("[Main]\nComPort=7\nInterval=0\n[Ports]\nCOM7="
        + dir.filePath("none").toLocal8Bit() + "\n");
    config.close();
    setDefaultSerialDevicePrefix(dir.filePath("no-such-ttyS"));

    TMainForm form(config.fileName(), Clock::system());
    form.Timer1->setEnabled(false);
    form.show();
    QApplication::processEvents();

    const auto decode = [&form](const QByteArray &chunk) {
        form.Comm1ReceiveData(nullptr, chunk.constData(), quint16(chunk.size()));
    };

    std::printf("%d iterations each, microseconds on the main thread\n", kIterations);
    std::printf("%-28s %10s %10s %14s %14s\n", "", "median", "p99", "median+paint", "p99+paint");
    const auto print = [](const char *what, const Result &r) {
        std::printf("%-28s %10.1f %10.1f %14.1f %14.1f\n", what, r.handler.median, r.handler.p99,
            r.withPaint.median, r.withPaint.p99);
    };

    auto *pacer = form.findChild<PaintPacer *>(QStringLiteral("PaintPacer"));
    // Each tick finds its step's read-outs and cells filled by a reply, as on a live line.
    int step = 0;
    print("tick, steps 0-18 in turn",
        measure(
            pacer,
            [&](int i) {
                step = i % kPollSteps;
                if (kPollSchedule[step].isRead()) {
                    form.FPollStep = quint8(step + 1);
                    decode(reply(step, i));
                }
                form.FPollStep = quint8(step);
            },
            [&] { form.Timer2Timer(); }));

    struct Size
    {
        const char *what;
        int step;
    };
    const Size sizes[] = {{"decode 43 (8 read-outs)", 2}, {"decode 79 (2 panes)", 1},
        {"decode 139 (32 cells)", 5}, {"decode 203 (48 cells)", 3}};
    for (const Size &size : sizes) {
        const QByteArray replies[] = {reply(size.step, 1), reply(size.step, 2)};
        int i = 0;
        print(size.what,
            measure(
                pacer,
                [&](int iteration) {
                    i = iteration;
                    form.FPollStep = quint8(size.step + 1);
                },
                [&] { decode(replies[i % 2]); }));
    }

    // For comparison: the log's share of a 203 decode, its two lines alone.
    const QString dump = QString::fromLatin1(reply(3, 1).toHex(' ').toUpper() + ' ');
    print("log lines of a 203 reply",
        measure(
            pacer, [](int) {},
            [&] {
                form.AddLog(QStringLiteral("recv(203):"));
                form.AddLog(dump);
            }));
    return 0;
}
