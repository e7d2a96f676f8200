// The text-to-integer rule against a second implementation of it written another way (digit
// strings compared with the range's limits instead of an accumulator). The bytes are read as
// UTF-8, as Latin-1 and as raw UTF-16, so that characters whose low byte looks like a digit,
// a sign or a prefix are tried too.

#include "platform/IntConv.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool isDecimal(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHex(char16_t c)
{
    return isDecimal(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::u16string withoutLeadingZeros(std::u16string digits)
{
    // A text of zeros only, and an empty one too, comes back as "0", so callers must refuse a
    // missing number before they call this.
    const size_t first = digits.find_first_not_of(u'0');
    return first == std::u16string::npos ? std::u16string(u"0") : digits.substr(first);
}

// Equal-length digit strings order like their values.
bool notAbove(const std::u16string &digits, const std::u16string &limit)
{
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

std::optional<qint32> reference(const std::u16string &text)
{
    size_t pos = 0;
    // Only the space character is skipped, and only in front: a tab or a trailing blank stays and
    // fails the digit checks below.
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    std::u16string rest = text.substr(pos);

    size_t prefix = 0;
    if (rest.starts_with(u"0x") || rest.starts_with(u"0X"))
        prefix = 2;
    else if (rest.starts_with(u"$") || rest.starts_with(u"x") || rest.starts_with(u"X"))
        prefix = 1;
    // A prefix must come before anything else, so "-$10" falls to the decimal branch and is
    // refused at the "$", and "$-10" is refused here at the minus.
    if (prefix > 0) {
        const std::u16string digits = rest.substr(prefix);
        if (digits.empty())
            return std::nullopt;
        for (char16_t c : digits) {
            if (!isHex(c))
                return std::nullopt;
        }
        const std::u16string significant = withoutLeadingZeros(digits);
        // Eight hex digits fill 32 bits. Zeros in front don't count, so "$0000000001" is 1 while
        // "$100000000" is refused.
        if (significant.size() > 8)
            return std::nullopt;
        quint32 pattern = 0;
        for (char16_t c : significant)
            pattern = pattern << 4 | quint32(isDecimal(c) ? c - u'0' : (c | 0x20) - u'a' + 10);
        // The pattern is reread as two's complement: "$FFFFFFFF" gives -1, though "4294967295" in
        // decimal is out of range.
        return qint32(pattern);
    }

    bool negative = false;
    if (!rest.empty() && (rest[0] == u'+' || rest[0] == u'-')) {
        negative = rest[0] == u'-';
        rest = rest.substr(1);
    }
    if (rest.empty())
        return std::nullopt;
    for (char16_t c : rest) {
        if (!isDecimal(c))
            return std::nullopt;
    }
    const std::u16string significant = withoutLeadingZeros(rest);
    // The negative side reaches one further, so "-2147483648" passes and "2147483648" does not.
    // Checking the digits first also keeps the sum below from overflowing.
    if (!notAbove(significant, negative ? u"2147483648" : u"2147483647"))
        return std::nullopt;
    // Needs 64 bits, since 2147483648 must be held as a positive number before it is negated.
    qint64 magnitude = 0;
    for (char16_t c : significant)
        magnitude = magnitude * 10 + (c - u'0');
    return qint32(negative ? -magnitude : magnitude);
}

void compare(const QString &text, const char *reading)
{
    const std::optional<qint32> got = toInt32(text);
    const std::optional<qint32> want = reference(text.toStdU16String());
    if (got == want)
        return;
    std::fprintf(stderr, "toInt32 (%s) of \"%s\": got %s%d, want %s%d\n", reading, qPrintable(text),
        got ? "" : "none ", got.value_or(0), want ? "" : "none ", want.value_or(0));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    compare(QString::fromUtf8(bytes, qsizetype(size)), "UTF-8");
    compare(QString::fromLatin1(bytes, qsizetype(size)), "Latin-1");
    QString wide(qsizetype(size / 2), Qt::Uninitialized);
    // Low byte first. An odd last byte is dropped: 5 bytes give 2 units, and the loop fills both,
    // leaving none uninitialized.
    for (size_t i = 0; i + 1 < size; i += 2)
        wide[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    compare(wide, "UTF-16");
    return 0;
}
