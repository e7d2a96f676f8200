#include "terminal/LogLineCounter.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

const QString kDigits = QStringLiteral("0123456789");
const QString kHexDigits = QStringLiteral("0123456789ABCDEF");
// What stands next to a digit in the log: the time stamp's separators, the blank of a dump,
// the brackets of a length, the full-width colon after the stamp.
const QString kNeighbours = QStringLiteral(" /:.-()~,\uFF1A");

int layoutLines(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

// True when every character of `set` has the same advance, and no pair of them, nor any of them
// beside a neighbour, is kerned or shaped together.
bool sameAdvances(const QFontMetricsF &metrics, const QString &set)
{
    const qreal advance = metrics.horizontalAdvance(set.front());
    for (const QChar c : set) {
        if (metrics.horizontalAdvance(c) != advance)
            return false;
    }
    const auto pairFits = [&](QChar a, QChar b) {
        return metrics.horizontalAdvance(QString(a) + b)
            == metrics.horizontalAdvance(a) + metrics.horizontalAdvance(b);
    };
    for (const QChar a : set) {
        for (const QChar b : set) {
            if (!pairFits(a, b))
                return false;
        }
        for (const QChar n : kNeighbours) {
            if (!pairFits(a, n) || !pairFits(n, a))
                return false;
        }
    }
    return true;
}

bool isHexDump(QStringView message)
{
    return !message.isEmpty() && std::all_of(message.begin(), message.end(), [](QChar c) {
        return c == QLatin1Char(' ') || kHexDigits.contains(c);
    });
}

} // namespace

int LogLineCounter::displayLines(const QString &entry, const QFont &font, qreal width)
{
    if (width != m_width || font != m_font) {
        m_font = font;
        m_width = width;
        m_lines.clear();
        m_cachedChars = 0;
        const QFontMetricsF metrics(font);
        m_interchangeable = sameAdvances(metrics, kHexDigits) ? Interchangeable::HexDigits
            : sameAdvances(metrics, kDigits)                  ? Interchangeable::Digits
                                                              : Interchangeable::None;
    }
    const QString key = canonical(entry);
    if (const auto found = m_lines.constFind(key); found != m_lines.cend())
        return *found;
    const int lines = layoutLines(key, font, width);
    // An entry that alone would take most of the room is counted each time it comes.
    if (key.size() > kMaxCachedChars / 2)
        return lines;
    if (m_lines.size() >= kMaxCached || m_cachedChars + key.size() > kMaxCachedChars) {
        m_lines.clear();
        m_cachedChars = 0;
    }
    m_lines.insert(key, lines);
    m_cachedChars += key.size();
    return lines;
}

QString LogLineCounter::canonical(const QString &entry) const
{
    if (m_interchangeable == Interchangeable::None)
        return entry;
    QString key = entry;
    // Letters A to F only inside a hex dump: elsewhere a letter beside other letters breaks
    // otherwise than a digit would.
    const qsizetype colon = key.indexOf(QChar(0xFF1A));
    const qsizetype hexFrom = m_interchangeable == Interchangeable::HexDigits && colon >= 0
            && isHexDump(QStringView(key).mid(colon + 1))
        ? colon + 1
        : key.size();
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        const bool digit = c.unicode() >= '0' && c.unicode() <= '9';
        if (digit || (i >= hexFrom && c != QLatin1Char(' ')))
            key[i] = QLatin1Char('0');
    }
    return key;
}
