#pragma once

#include <QStringView>
#include <optional>

// The one text-to-integer rule for configuration values and operator input: leading blanks,
// then a signed decimal number in 32-bit range, or "$", "x", "X", "0x", "0X" and hex digits
// whose 32-bit pattern is taken as signed. Anything else (trailing blanks included) fails.
std::optional<qint32> toInt32(QStringView text);
