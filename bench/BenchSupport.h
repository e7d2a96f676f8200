#pragma once

// What the benchmarks share: order statistics, their command lines, and the last three lines
// of their output ("result:", "aim:", "verdict:"), which bench/run.sh puts into its table.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest rank over sorted values.
inline double percentile(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    const auto rank = std::size_t(std::max(1.0, fraction * double(sorted.size()) + 0.999999));
    return sorted[std::min(rank, sorted.size()) - 1];
}

struct Spread
{
    double median = 0;
    double p99 = 0;
    double min = 0;
    double max = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    return {percentile(values, 0.5), percentile(values, 0.99), values.front(), values.back()};
}

// A command line of "--name value" options and "--flag" switches; anything else is a usage error.
class Args
{
public:
    Args(const QStringList &args, const char *usage)
        : m_args(args.mid(1))
        , m_usage(usage)
    { }

    int number(const char *name, int fallback)
    {
        const qsizetype i = m_args.indexOf(QLatin1String(name));
        if (i < 0)
            return fallback;
        bool ok = false;
        const int value = i + 1 < m_args.size() ? m_args[i + 1].toInt(&ok) : 0;
        if (!ok || value < 0)
            fail();
        m_args.remove(i, 2);
        return value;
    }

    QString text(const char *name, const QString &fallback)
    {
        const qsizetype i = m_args.indexOf(QLatin1String(name));
        if (i < 0)
            return fallback;
        if (i + 1 >= m_args.size())
            fail();
        const QString value = m_args[i + 1];
        m_args.remove(i, 2);
        return value;
    }

    bool flag(const char *name) { return m_args.removeAll(QLatin1String(name)) > 0; }

    // Call after every option has been taken: anything left over is a mistake.
    void done() const
    {
        if (!m_args.isEmpty())
            fail();
    }

private:
    [[noreturn]] void fail() const
    {
        std::fprintf(stderr, "usage: %s\n", m_usage);
        std::exit(2);
    }

    QStringList m_args;
    const char *m_usage;
};

// For a benchmark that runs the window: the offscreen platform unless one is set. Before the
// application object.
inline void offscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Starts the controller simulator, the build tree's unless `path` names one, with `args`, and
// waits for its first line (its line's path); false, said on stderr, when it does not come.
inline bool startCtrlsim(QProcess &sim, QString path, const QStringList &args)
{
    if (path.isEmpty())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../ctrlsim"));
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(path, args);
    if (sim.waitForStarted(5000)) {
        while (!sim.canReadLine() && sim.waitForReadyRead(5000)) { }
        if (sim.canReadLine())
            return true;
    }
    std::fprintf(stderr, "ctrlsim did not start: %s\n", qUtf8Printable(path));
    return false;
}

inline void report(const QString &result, const QString &aim, bool met)
{
    std::printf("result: %s\naim: %s\nverdict: %s\n", qUtf8Printable(result), qUtf8Printable(aim),
        met ? "met" : "missed");
    std::fflush(stdout);
}

} // namespace bench
