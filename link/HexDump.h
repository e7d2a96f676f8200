#pragma once

#include <QByteArrayView>
#include <QString>

// The log's dump of bytes on the wire: per byte two upper-case hex digits and one blank.
QString hexDump(QByteArrayView bytes);
