#pragma once

#include "terminal/LogMemo.h"

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>

// A window's log with every entry in its document, also the ones waiting while it is hidden.
inline LogMemo &caughtUpLog(const QWidget &form)
{
    auto *memo = form.findChild<LogMemo *>(QStringLiteral("Memo1"));
    memo->catchUp();
    return *memo;
}

// The whole text of a window's log, time stamps included.
inline QString logText(const QWidget &form)
{
    return caughtUpLog(form).toPlainText();
}

// The messages in a window's log, without their time stamps. A line without one is marked, so
// that it never passes for the message it holds.
inline QStringList logMessages(const QWidget &form)
{
    // The screen's own, in the language it shows.
    const QString separator = QCoreApplication::translate("TMainForm", "：");
    QStringList messages;
    for (const QString &line : logText(form).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(separator);
        messages.append(colon < 0 ? QStringLiteral("<no time stamp> ") + line
                                  : line.mid(colon + separator.size()));
    }
    return messages;
}
