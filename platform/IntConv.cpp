#include "IntConv.h"

#include "platform/HexDigits.h"

#include <limits>

namespace {

// Only the space counts as a blank: a tab or any other white space before the number is as
// wrong as a trailing one, so a value that looks numeric but is not plain is never taken.
constexpr char16_t kBlank = u' ';

int decimalDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'0' && u <= u'9' ? u - u'0' : -1;
}

std::optional<qint32> fromHex(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        const int d = hexDigitValue(c.unicode());
        if (d < 0)
            return std::nullopt;
        value = value * 16 + quint64(d);
        // Stopping here keeps the accumulator far from overflow whatever the digit count.
        if (value > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    return qint32(quint32(value));
}

std::optional<qint32> fromDecimal(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min())
                                  : qint64(std::numeric_limits<qint32>::max());
    qint64 magnitude = 0;
    for (QChar c : text) {
        const int d = decimalDigit(c);
        if (d < 0)
            return std::nullopt;
        magnitude = magnitude * 10 + d;
        if (magnitude > limit)
            return std::nullopt;
    }
    return qint32(negative ? -magnitude : magnitude);
}

} // namespace

std::optional<qint32> toInt32(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == kBlank)
        ++start;
    text = text.sliced(start);

    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X'))
        return fromHex(text.sliced(1));
    if (text.startsWith(u"0x") || text.startsWith(u"0X"))
        return fromHex(text.sliced(2));
    return fromDecimal(text);
}
