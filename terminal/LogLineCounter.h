#pragma once

#include <QFont>
#include <QHash>
#include <QString>

// Counts the display lines a log entry takes when the memo wraps it at its width, without
// laying out every entry. Entries differ mostly in their digits (time stamps, lengths) and hex
// dumps in their hex digits; where the font gives those characters one advance and no kerning
// among them, swapping one for another changes neither a glyph's width nor a break
// opportunity (digits and the letters A to F never break against each other), so the entry
// wraps exactly as its canonical form, in which they are all '0', and the canonical form's
// count is kept.
//
// The cache is bounded by the characters of its keys as well as by their number: a flood brings
// a dump of every length, each up to 6 KiB of characters, and so many of them would hold
// megabytes for shapes that never come back.
class LogLineCounter
{
public:
    // Far more than the distinct shapes of a poll cycle's entries; beyond either bound the
    // cache starts over.
    static constexpr qsizetype kMaxCached = 512;
    static constexpr qsizetype kMaxCachedChars = 64 * 1024;

    int displayLines(const QString &entry, const QFont &font, qreal width);
    // The characters of the entries whose count is kept.
    qsizetype cachedChars() const { return m_cachedChars; }

private:
    enum class Interchangeable { None, Digits, HexDigits };

    QString canonical(const QString &entry) const;

    QFont m_font;
    qreal m_width = -1;
    Interchangeable m_interchangeable = Interchangeable::None;
    QHash<QString, int> m_lines;
    qsizetype m_cachedChars = 0;
};
