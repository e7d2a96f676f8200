/*
 * Builds the text in one pass, high nibble first, and keeps the trailing blank.
 */
#include "link/HexDump.h"

#include "platform/HexDigits.h"

QString hexDump(QByteArrayView bytes)
{
    QString line;
    line.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Where char is signed, 0x9F shifted unconverted would give a negative index.
        const auto byte = quint8(c);
        line += QLatin1Char(kUpperHexDigits[byte >> 4]);
        line += QLatin1Char(kUpperHexDigits[byte & 0x0F]);
        line += QLatin1Char(' ');
    }
    return line;
}
