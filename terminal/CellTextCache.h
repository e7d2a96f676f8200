#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;
class QRect;

// Draws a grid cell's text exactly as QPainter::drawText(rect, Qt::AlignLeft | Qt::AlignVCenter
// | Qt::TextSingleLine, text) does, printable ASCII from glyphs laid out once per distinct text
// and kept. A poll step empties its cells and its reply fills them again, mostly with the values
// they had, so the same few texts would otherwise be laid out and shaped on every repaint.
class CellTextCache
{
public:
    void draw(QPainter &painter, const QRect &rect, const QString &text);

    // More distinct texts than this and the cache starts again: a grid of changing values
    // would otherwise keep every value it ever showed.
    static constexpr qsizetype kMaxTexts = 1024;

private:
    const QStaticText &laidOut(const QString &text, const QFont &font);

    QFont m_font;
    QHash<QString, QStaticText> m_texts;
};
