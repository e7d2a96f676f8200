#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The system's default date-time text: the locale's short date, one blank and the locale's
// long time (seconds, no time zone). At exactly midnight the date stands alone.
QString dateTimeText(const QDateTime &when, const QLocale &locale = QLocale());
