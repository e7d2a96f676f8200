#pragma once

// An X server of a test's own (Xvfb). Its display number is taken at random far above those
// that people and scripts pick on a shared machine (:0, :1, :99, :100 and up, the first free
// one): a client started on a number that another server already held would otherwise reach
// the test's server, and its windows, key strokes and clicks would land on the test's screen.
// Two servers never share a number: the second one to ask for it ends at once, and another
// number is tried.

#include "tests/StopProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSize>
#include <QString>
#include <QTest>

class XServer
{
public:
    ~XServer() { stop(); }

    // Started with a screen of `size`, its words written to `logPath`; true once a client got
    // through to it. `error` says what failed otherwise.
    bool start(QSize size, const QString &logPath)
    {
        const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QString display = QStringLiteral(":%1").arg(randomNumber());
            if (taken(display))
                continue;
            m_process.setStandardErrorFile(logPath);
            // -displayfd 1: the number on standard output once the server takes clients.
            // -noreset: by default the server resets whenever its last client leaves, and a
            // client that comes in the middle of the reset may fail to open the display.
            m_process.start(QStringLiteral("Xvfb"),
                {display, "-displayfd", "1", "-noreset", "-screen", "0", screen, "-nolisten",
                    "tcp"});
            if (!m_process.waitForStarted(kTimeoutMs))
                return failed(logPath, QStringLiteral("Xvfb did not start"));
            QByteArray out;
            const bool said = QTest::qWaitFor(
                [&] {
                    out += m_process.readAllStandardOutput();
                    return out.contains('\n') || m_process.state() != QProcess::Running;
                },
                kTimeoutMs);
            if (!out.contains('\n')) {
                if (!said)
                    return failed(logPath, QStringLiteral("no display number from Xvfb"));
                continue; // the number was taken meanwhile
            }
            m_display = display;
            // Up once a client gets through, to this server: the screen is the one asked for.
            const QByteArray dimensions = "dimensions:    " + screen.chopped(3).toLatin1() + " ";
            if (!QTest::qWaitFor(
                    [&] { return tool(QStringLiteral("xdpyinfo"), {}).contains(dimensions); },
                    kTimeoutMs))
                return failed(logPath, QStringLiteral("no client got through to ") + display);
            return true;
        }
        return failed(logPath, QStringLiteral("every display number tried was taken"));
    }

    void stop() { stopProcess(m_process, kTimeoutMs); }

    bool running() const { return m_process.state() == QProcess::Running; }
    QString display() const { return m_display; }

    // Runs an X client on this display; its standard output, or a null array when it failed.
    QByteArray tool(const QString &program, const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(kTimeoutMs) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0)
            return {};
        return p.readAllStandardOutput().trimmed();
    }

    QString error;

    // A display that no server has, in the same range.
    static QString unusedDisplay()
    {
        for (;;) {
            const QString display = QStringLiteral(":%1").arg(randomNumber());
            if (!taken(display))
                return display;
        }
    }

private:
    static constexpr int kTimeoutMs = 20000;

    static int randomNumber() { return int(QRandomGenerator::global()->bounded(1000, 30000)); }

    static bool taken(const QString &display)
    {
        const QString number = display.mid(1);
        return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number)
            || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number));
    }

    bool failed(const QString &logPath, const QString &what)
    {
        error = what + QStringLiteral(" (Xvfb ")
            + (running() ? QStringLiteral("running") : QStringLiteral("ended"))
            + QStringLiteral(")");
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            error += QStringLiteral(": ") + QString::fromLocal8Bit(log.readAll());
        stop();
        return false;
    }

    QProcess m_process;
    QString m_display;
};
