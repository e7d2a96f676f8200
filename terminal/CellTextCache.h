#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

#include <array>

class QPainter;
class QRect;

// Draws a text exactly as QPainter::drawText(rect, Qt::AlignLeft | Qt::AlignVCenter |
// Qt::TextSingleLine, text) does, which is also how a label draws its plain one-line text, but
// from glyphs that were laid out once and kept. A poll step empties the grid's cells and the
// read-outs, and its reply fills them again, mostly with the values they had, and the counters
// change on every request: without the kept glyphs the same few texts would be laid out and
// shaped again on every repaint.
//
// Printable ASCII is kept laid out per distinct text. A number (digits, signs and separators)
// is drawn from the kept glyphs of its characters set side by side, where the font draws the
// characters of a number so (no kerning, no shaping among them: checked once per font, pixel
// for pixel), so that a counter's ever new values lay out nothing.
class CellTextCache
{
public:
    // True for the texts drawn from kept glyphs; others are drawn by drawText.
    static bool keeps(const QString &text);

    // `vertical` is Qt::AlignVCenter or, as a group box draws its title, Qt::AlignTop.
    void draw(QPainter &painter, const QRect &rect, const QString &text,
        Qt::Alignment vertical = Qt::AlignVCenter);
    // QFontMetrics(font).horizontalAdvance(text), kept like the glyphs.
    int advance(const QString &text, const QFont &font);

    // More distinct texts than this and the cache starts again: a grid of changing values
    // would otherwise keep every value it ever showed.
    static constexpr qsizetype kMaxTexts = 1024;
    // The characters of a number in any of the display kinds and regional settings.
    static constexpr char kNumberChars[] = "0123456789.,-+";

private:

    void useFont(const QFont &font);
    bool drawsNumbersSideBySide();
    void drawNumber(
        QPainter &painter, const QRect &rect, const QString &text, Qt::Alignment vertical);
    const QStaticText &laidOut(const QString &text);

    QFont m_font;
    bool m_hasFont = false;
    bool m_numbersSideBySide = false;
    std::array<QStaticText, sizeof(kNumberChars) - 1> m_numberGlyphs;
    std::array<qreal, sizeof(kNumberChars) - 1> m_numberAdvances{};
    QHash<QString, QStaticText> m_texts;
    QHash<QString, int> m_advances;
};
