/*
 * Resolves the history file's path and the days to keep from Config.ini, falling back on the
 * environment when Path= is missing.
 */
#include "history/HistorySettings.h"

#include "platform/ProfileFile.h"

#include <QFile>

#include <algorithm>

namespace {

// No value of Config.ini can be this: a missing key tells itself by it.
const QString kMissing = QString(QChar(0xFFFF));

} // namespace

HistorySettings readHistorySettings(const ProfileFile &ini)
{
    HistorySettings settings;
    const QString path = ini.readString(u"History", u"Path", kMissing);
    // An empty Path= is not kMissing, so it takes the other branch and leaves both path and
    // offReason empty.
    if (path == kMissing) {
        settings.path = defaultHistoryPath();
        if (settings.path.isEmpty())
            settings.offReason = QStringLiteral(
                "history off: neither XDG_STATE_HOME nor HOME is set to a folder; [History] Path= "
                "in Config.ini names a file");
    } else
        settings.path = QFile::encodeName(path);
    // A relative path is taken from Config.ini's folder, as the terminal's other files are.
    const QByteArray config = ini.path().native();
    // With /opt/a/Config.ini, Path=h.db becomes /opt/a/h.db; the + 1 keeps the slash that joins
    // the two.
    if (!settings.path.isEmpty() && !settings.path.startsWith('/') && config.contains('/'))
        settings.path = config.left(config.lastIndexOf('/') + 1) + settings.path;
    // Days outside the range are moved to its nearer end: 5 becomes 31.
    settings.days = std::clamp(ini.readInteger(u"History", u"Days", HistorySettings::kDefaultDays),
        HistorySettings::kMinDays, HistorySettings::kMaxDays);
    return settings;
}

QByteArray defaultHistoryPath()
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return {};
        state = home + "/.local/state";
    }
    // Turns /s// into /s, while a lone / stays.
    while (state.size() > 1 && state.endsWith('/'))
        state.chop(1);
    return state + "/corvane/history.sqlite";
}
