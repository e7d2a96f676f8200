/*
 * Builds an error box from a title derived from the program's path and a punctuated message, then
 * blocks until it is dismissed.
 */
#include "terminal/ErrorReport.h"

#include "terminal/Dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString errorReportTitle(const QString &programPath)
{
    const QString name = QFileInfo(programPath).fileName();
    // A name without a dot is kept whole; "/opt/TERM.x.bin" gives "TERM", titled "Term".
    const QString stem = name.left(
        name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    return stem.left(1) + stem.mid(1).toLower();
}

QString errorReportText(const QString &message)
{
    const QByteArray bytes = message.toUtf8();
    // Compared unsigned because non-ASCII text ends in a byte above 127, negative where char is
    // signed.
    if (!bytes.isEmpty() && quint8(bytes.back()) > quint8('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorReport(const QString &message, QWidget *parent)
{
    QMessageBox box(QMessageBox::Critical,
        errorReportTitle(QCoreApplication::applicationFilePath()), errorReportText(message),
        QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ErrorReport"));
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // The result is dropped, as OK is the only button.
    execCentred(box);
}
