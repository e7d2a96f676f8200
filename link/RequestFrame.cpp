/*
 * Lays out the request's 16-bit values high byte first and writes each byte as two hex characters,
 * closing with the LRC and CR LF.
 */
#include "link/RequestFrame.h"

#include "platform/HexDigits.h"

namespace {

char *putHexByte(char *dest, quint8 byte)
{
    *dest++ = kUpperHexDigits[byte >> 4];
    *dest++ = kUpperHexDigits[byte & 0x0F];
    return dest;
}

} // namespace

RequestFrame BuildRequest(quint8 slave, quint8 function, quint16 address, quint16 word)
{
    const quint8 bytes[] = {slave, function, quint8(address >> 8), quint8(address & 0xFF),
        quint8(word >> 8), quint8(word & 0xFF)};
    RequestFrame frame;
    char *p = frame.data();
    *p++ = ':';
    for (const quint8 byte : bytes)
        p = putHexByte(p, byte);
    // Covers the six binary bytes, not the colon or the hex characters.
    p = putHexByte(p, lrc(bytes, int(sizeof bytes)));
    *p++ = '\r';
    *p = '\n';
    return frame;
}

quint8 lrc(const quint8 *bytes, int count)
{
    quint8 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = quint8(sum + bytes[i]);
    // Sum 0x0D gives 0xF3; sum 0 gives 0x100, which the cast wraps to 0.
    return quint8(0x100 - sum);
}
