#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

// The messages in a window's log, without their time stamps.
inline QStringList logMessages(const QWidget &form)
{
    const QString all = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
    QStringList messages;
    for (const QString &line : all.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QStringLiteral("："));
        messages.append(colon < 0 ? line : line.mid(colon + 1));
    }
    return messages;
}
