/*
 * Holds Qt's messages while a PlatformStart exists, and turns a fatal failure to open the display
 * into one line on stderr and exit status 1. The constructor installs holdMessage(), which queues
 * messages under g_mutex; the destructor restores the previous handler and replays the queue to it
 * in order. On a fatal message, its own text and category and the queue decide between the
 * one-line exit and a replay.
 */
#include "terminal/PlatformStart.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// Owns copies of the strings, as QMessageLogContext carries bare pointers that need not outlive
// the handler call.
struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// Messages may come from any thread Qt starts meanwhile.
std::mutex g_mutex;
QtMessageHandler g_previous = nullptr;
std::vector<HeldMessage> *g_held = nullptr; // while a PlatformStart exists

bool isPlatformCategory(QByteArrayView category)
{
    return category.startsWith("qt.qpa");
}

// A null context string stays null through the copy, so the replay does not turn it into an empty
// one.
const char *orNull(const QByteArray &text)
{
    return text.isNull() ? nullptr : text.constData();
}

void handOn(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previous)
        g_previous(type, context, text);
}

void handOn(const std::vector<HeldMessage> &held)
{
    for (const HeldMessage &m : held)
        handOn(m.type,
            QMessageLogContext(orNull(m.file), m.line, orNull(m.function), orNull(m.category)),
            m.text);
}

// Says the line and ends at once: nothing else has run yet that would need undoing, and Qt's
// half-made platform is better left alone than torn down.
[[noreturn]] void endForNoDisplay(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    // write() may take only part of the line, so each pass goes on from the first unwritten byte.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n
            = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::_exit(1);
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::unique_lock lock(g_mutex);
    // A thread can enter here and get the lock only after the destructor has emptied g_held; its
    // message then goes straight on, with the mutex released first.
    if (!g_held) {
        lock.unlock();
        handOn(type, context, text);
        return;
    }
    if (type != QtFatalMsg) {
        g_held->push_back({type, QByteArray(context.file), context.line,
            QByteArray(context.function), QByteArray(context.category), text});
        return;
    }

    QStringList platformMessages;
    for (const HeldMessage &held : *g_held) {
        if (isPlatformCategory(held.category))
            platformMessages.append(held.text);
    }
    // One held platform message is enough, even if the fatal one names neither the category nor
    // the plugin.
    const bool platform = isPlatformCategory(context.category)
        || text.contains(QLatin1String("platform plugin")) || !platformMessages.isEmpty();
    if (platform)
        endForNoDisplay(platformFailureLine(platformMessages, qEnvironmentVariable("DISPLAY")));
    // Some other fatal error: it is reported as Qt reports it, after what came before it.
    const std::vector<HeldMessage> held = std::move(*g_held);
    g_held->clear();
    lock.unlock();
    handOn(held);
    handOn(type, context, text);
}

} // namespace

PlatformStart::PlatformStart()
{
    // Locked before the handler is installed, so a message from another thread waits until
    // g_previous is set.
    std::lock_guard lock(g_mutex);
    g_held = new std::vector<HeldMessage>;
    g_previous = qInstallMessageHandler(holdMessage);
}

PlatformStart::~PlatformStart()
{
    std::vector<HeldMessage> held;
    {
        std::lock_guard lock(g_mutex);
        qInstallMessageHandler(g_previous);
        held = std::move(*g_held);
        delete std::exchange(g_held, nullptr);
    }
    handOn(held);
}

QString platformFailureLine(const QStringList &platformMessages, const QString &display)
{
    static const QRegularExpression pluginName(QStringLiteral("platform plugin \"([^\"]*)\""));
    QString plugin;
    bool missing = false;
    bool noConnection = false;
    for (const QString &message : platformMessages) {
        noConnection
            = noConnection || message.contains(QLatin1String("could not connect to display"));
        // The first message that names a plugin settles both values: 'Could not find the Qt
        // platform plugin "abc"' gives plugin abc and missing true.
        if (const auto match = pluginName.match(message); match.hasMatch() && plugin.isEmpty()) {
            plugin = match.captured(1);
            missing = message.contains(QLatin1String("Could not find"));
        }
    }
    if (missing)
        return QStringLiteral("cannot open the display: there is no platform plugin \"%1\"")
            .arg(plugin);
    // A refused connection outranks the plugin's name, so the line then speaks of the display.
    if (!noConnection && !plugin.isEmpty())
        return QStringLiteral("cannot open the display: the platform plugin \"%1\" did not start")
            .arg(plugin);
    if (display.isEmpty())
        return QStringLiteral("cannot open the display: DISPLAY is not set");
    return QStringLiteral("cannot open the display ") + display;
}
