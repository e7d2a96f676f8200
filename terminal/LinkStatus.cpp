/*
 * Turns a snapshot of the link into at most two lines: a closed port hides any silence, while the
 * pause note is added independently.
 */
#include "terminal/LinkStatus.h"

#include <QStringList>

QString linkStatusText(const LinkState &state, const QDateTime &now)
{
    QStringList lines;
    if (!state.portOpen) {
        QString line = QStringLiteral("port closed");
        if (!state.device.isEmpty())
            line += QStringLiteral(": ") + state.device;
        if (!state.openError.isEmpty())
            line += QStringLiteral(": ") + state.openError;
        lines << line;
    } else if (state.polling && state.silentSince) {
        // Nothing is asked for while the port is closed or polling paused: silence is then no
        // news.
        const QDateTime &since = *state.silentSince;
        // The calendar day decides, not the hours elapsed: at 00:05, a silence begun at 23:58
        // already shows its date.
        const QString when = since.date() == now.date()
            ? since.toString(QStringLiteral("HH:mm"))
            : since.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        lines << QStringLiteral("no reply from address %1 since %2").arg(state.address).arg(when);
    }
    // Stands outside the chain above, so a closed port and a pause are both told.
    if (!state.polling)
        lines << QStringLiteral("polling paused (Ctrl+P)");
    return lines.join(QLatin1Char('\n'));
}
