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
class LogLineCounter
{
public:
    int displayLines(const QString &entry, const QFont &font, qreal width);

private:
    enum class Interchangeable { None, Digits, HexDigits };

    QString canonical(const QString &entry) const;

    QFont m_font;
    qreal m_width = -1;
    Interchangeable m_interchangeable = Interchangeable::None;
    QHash<QString, int> m_lines;
};
