#pragma once

#include <QtGlobal>

// Hex digits both ways: the wire and the log write upper case; reading takes either case.

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of one hex digit, or -1 for any other character.
constexpr int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}
