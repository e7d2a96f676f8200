#pragma once

#include <QByteArrayView>
#include <QString>

// Hex digits go upper case both on the wire and in the log; this is the one place that says so.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The log's dump of bytes on the wire: per byte two upper-case hex digits and one blank.
QString hexDump(QByteArrayView bytes);
