// The long soak of the receive path: a million receive chunks of random length (1 to 2048, one in
// eight with the length of a reply) and random bytes through a running window, offscreen, with
// the log shown and the poll timer ticking on a closed link. A chunk reaches the window as the
// link's reader hands one over, as a queued call of Comm1ReceiveData on the main thread; the
// real line cannot carry this many chunks in a sensible time, since each one ends only after
// 100 ms of quiet. At most a batch of calls waits in the queue at a time. Prints the seed, the
// resident size (VmRSS) every 50 000 chunks, the peak of the log, the counters and the time.
//   soak_chunks [--chunks N] [--seed S] [--interval MS]
//   (defaults: 1000000 chunks, seed 1, poll interval 100 ms)

#include "BenchSupport.h"
#include "link/Comm.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/MainForm.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSampleEvery = 50000;
constexpr int kBatch = 16;
constexpr int kMaxLogLines = 300;
// The one chunk length decoded while the poll step holds the index (0 for none).
constexpr int kDecodedLength[20] = {
    0, 0, 79, 43, 203, 203, 139, 203, 203, 203, 139, 139, 203, 139, 203, 139, 139, 139, 203, 203};
constexpr int kReplyLengths[] = {43, 79, 139, 203};

long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

class Soak : public QObject
{
public:
    Soak(TMainForm &form, int chunks, quint32 seed)
        : m_form(form)
        , m_memo(*form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1")))
        , m_chunks(chunks)
        , m_random(seed)
    { }

    void start()
    {
        m_started = bench::Clock::now();
        std::printf("%9s %10s %9s\n", "chunks", "VmRSS_kB", "elapsed_s");
        sample();
        postBatch();
    }

    void report() const
    {
        const double seconds = bench::millis(bench::Clock::now() - m_started) / 1000.0;
        const long first = m_rss.front();
        const long last = m_rss.back();
        const long peakRss = *std::max_element(m_rss.begin(), m_rss.end());
        // The start-up sample comes before the first chunk; growth is judged from the second.
        const long settled = m_rss.size() > 1 ? m_rss[1] : first;
        std::printf("peak log: %d display lines (longest entry %d lines), %d entries\n",
            m_peakLines, m_longestEntry, m_peakBlocks);
        std::printf("counters: FSendCount %u, FRecvCount %u, FParseCount %u (expected %u)\n",
            m_form.FSendCount, m_form.FRecvCount, m_form.FParseCount, m_expectedParsed);
        std::printf("ticks during the run: %d\n", m_ticks);
        std::printf("VmRSS: %ld kB at start, %ld kB after %d chunks, %ld kB at the end, peak "
                    "%ld kB; VmHWM %ld kB\n",
            first, settled, kSampleEvery, last, peakRss, statusKb("VmHWM"));
        std::printf("elapsed: %.1f s, %.3f ms per chunk\n", seconds, 1000.0 * seconds / m_chunks);

        const bool counted
            = m_form.FRecvCount == quint32(m_chunks) && m_form.FParseCount == m_expectedParsed;
        const bool capped = m_peakLines <= kMaxLogLines + m_longestEntry;
        const bool flat = last - settled <= 1024;
        bench::report(QStringLiteral("%1 chunks in %2 s; every chunk counted: %3; log peak %4 "
                                     "lines; VmRSS %5 kB -> %6 kB")
                          .arg(m_chunks)
                          .arg(seconds, 0, 'f', 1)
                          .arg(counted ? "yes" : "no")
                          .arg(m_peakLines)
                          .arg(settled)
                          .arg(last),
            QStringLiteral("every chunk counted and judged by its length, log at most "
                           "300 lines + one entry, VmRSS within 1 MB after the first "
                           "%1 chunks")
                .arg(kSampleEvery),
            counted && capped && flat);
    }

    void tick() { ++m_ticks; }

private:
    void postBatch()
    {
        const int end = std::min(m_posted + kBatch, m_chunks);
        for (; m_posted < end; ++m_posted) {
            const int length = m_random.bounded(8) == 0 ? kReplyLengths[m_random.bounded(4)]
                                                        : int(m_random.bounded(1, 2049));
            QByteArray chunk(length, '\0');
            for (char &c : chunk)
                c = char(m_random.bounded(256));
            const bool last = m_posted + 1 == end;
            QMetaObject::invokeMethod(
                this, [this, chunk, last] { deliver(chunk, last); }, Qt::QueuedConnection);
        }
    }

    void deliver(const QByteArray &chunk, bool lastOfBatch)
    {
        const int step = m_form.FPollStep;
        if (step < 20 && kDecodedLength[step] == chunk.size())
            ++m_expectedParsed;
        const int before = m_form.logLineCount();
        m_form.Comm1ReceiveData(m_form.Comm1, chunk.constData(), quint16(chunk.size()));
        const int after = m_form.logLineCount();
        // Without a clearing in between, the two entries of this chunk added after - before.
        if (after > before)
            m_longestEntry = std::max(m_longestEntry, after - before - 1);
        m_peakLines = std::max(m_peakLines, after);
        m_peakBlocks = std::max(m_peakBlocks, m_memo.blockCount());
        ++m_delivered;
        if (m_delivered % kSampleEvery == 0)
            sample();
        if (m_delivered == m_chunks) {
            if (m_delivered % kSampleEvery != 0)
                sample();
            QCoreApplication::quit();
            return;
        }
        if (lastOfBatch)
            postBatch();
    }

    void sample()
    {
        const long rss = statusKb("VmRSS");
        m_rss.push_back(rss);
        std::printf("%9d %10ld %9.1f\n", m_delivered, rss,
            bench::millis(bench::Clock::now() - m_started) / 1000.0);
        std::fflush(stdout);
    }

    TMainForm &m_form;
    QPlainTextEdit &m_memo;
    const int m_chunks;
    QRandomGenerator m_random;
    int m_posted = 0;
    int m_delivered = 0;
    int m_ticks = 0;
    int m_peakLines = 0;
    int m_peakBlocks = 0;
    int m_longestEntry = 0;
    quint32 m_expectedParsed = 0;
    std::vector<long> m_rss;
    bench::Clock::time_point m_started;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Args args(app.arguments(), "soak_chunks [--chunks N] [--seed S] [--interval MS]");
    const int chunks = std::max(1, args.number("--chunks", 1000000));
    const int seed = args.number("--seed", 1);
    const int interval = args.number("--interval", 100);
    args.done();
    std::printf("soak_chunks: %d chunks, seed %d, poll interval %d ms\n", chunks, seed, interval);

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // No device behind the port: the link stays closed, and the ticks run on as they do then.
    setDefaultSerialDevicePrefix(dir.filePath(QStringLiteral("no-such-ttyS")));
    const QString config = dir.filePath(QStringLiteral("Config.ini"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(
        QByteArray("[Main]\nComPort=1\nAddr=1\nInterval=") + QByteArray::number(interval) + "\n");
    f.close();

    TMainForm form(config, Clock::system());
    form.show();
    form.N4Click();
    Soak soak(form, chunks, quint32(seed));
    QObject::connect(form.Timer2, &MessageTimer::timeout, &soak, [&soak] { soak.tick(); });
    // After the start-up timer's reset of the counters and the change to full screen.
    QTimer startUp;
    QObject::connect(&startUp, &QTimer::timeout, &soak, [&] {
        if (!form.Timer1->enabled()) {
            startUp.stop();
            soak.start();
        }
    });
    startUp.start(50);
    app.exec();
    soak.report();
    return 0;
}
