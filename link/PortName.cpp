#include "link/PortName.h"

#include "platform/ProfileFile.h"

#include <climits>

namespace {

// The port number of a name "COM" + n, written as the system writes a number in decimal (no
// sign, blank or leading zero); -1 for any other name. The prefix is matched exactly.
qint64 portNumber(const QString &commName)
{
    static constexpr QStringView prefix = u"COM";
    if (!commName.startsWith(prefix))
        return -1;
    const QStringView digits = QStringView(commName).mid(prefix.size());
    if (digits.isEmpty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == u'0'))
        return -1;
    qint64 number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number <= INT_MAX ? number : -1;
}

QString &defaultPrefix()
{
    static QString prefix = QStringLiteral("/dev/ttyS");
    return prefix;
}

} // namespace

void setDefaultSerialDevicePrefix(const QString &prefix)
{
    defaultPrefix() = prefix;
}

QString portDevice(const QString &commName, const FilePath &configPath)
{
    const qint64 number = portNumber(commName);
    if (number < 0)
        return {};
    const QString mapped = ProfileFile(configPath).readString(u"Ports", commName);
    if (!mapped.isEmpty())
        return mapped;
    // There is no COM0 to stand for a device of its own.
    if (number == 0)
        return {};
    return defaultPrefix() + QString::number(number - 1);
}
