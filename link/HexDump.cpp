#include "link/HexDump.h"

QString hexDump(QByteArrayView bytes)
{
    QString line;
    line.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = quint8(c);
        line += QLatin1Char(kHexDigits[byte >> 4]);
        line += QLatin1Char(kHexDigits[byte & 0x0F]);
        line += QLatin1Char(' ');
    }
    return line;
}
