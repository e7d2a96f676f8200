#include "terminal/CellTextCache.h"

#include <QPainter>
#include <QRect>

namespace {

// Printable ASCII: one face of the grid's font draws it, and the kept glyphs land on the pixels
// drawText gives them. A line of other text may mix in a fallback face, whose fractional line
// height drawText centres differently by a pixel: it is drawn by drawText itself, as are line
// breaks, tabs and other controls, which drawText turns into spaces first.
bool keptAsGlyphs(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

} // namespace

void CellTextCache::draw(QPainter &painter, const QRect &rect, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!keptAsGlyphs(text)) {
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    const QStaticText &laid = laidOut(text, painter.font());
    const QSizeF size = laid.size();
    // drawText centres the line's height in the rectangle and clips only what does not fit.
    const QPointF at(rect.x(), rect.y() + (rect.height() - size.height()) / 2);
    const bool clip = !QRectF(rect).contains(QRectF(at, size));
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    painter.drawStaticText(at, laid);
    if (clip)
        painter.restore();
}

const QStaticText &CellTextCache::laidOut(const QString &text, const QFont &font)
{
    if (font != m_font) {
        m_texts.clear();
        m_font = font;
    }
    auto found = m_texts.constFind(text);
    if (found != m_texts.constEnd())
        return *found;
    if (m_texts.size() >= kMaxTexts)
        m_texts.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font);
    return *m_texts.insert(text, laid);
}
