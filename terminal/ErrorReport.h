#pragma once

#include <QString>

class QWidget;

// The report of an error that ends an operator command: a modal error box with the error's
// text and one "OK" button, after which the program runs on.

// The title: the program's file name up to its first dot, every letter after the first in
// lower case.
QString errorReportTitle(const QString &programPath);
// The text: the message with a full stop added when its last character sorts after "." in
// byte order.
QString errorReportText(const QString &message);

void showErrorReport(const QString &message, QWidget *parent = nullptr);
