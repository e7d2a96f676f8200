#include "terminal/CellTextCache.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFlags = Qt::AlignLeft | Qt::TextSingleLine;

const QString kNumberText = QString::fromLatin1(CellTextCache::kNumberChars);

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

bool isNumber(const QString &text)
{
    for (const QChar c : text) {
        if (!kNumberText.contains(c))
            return false;
    }
    return true;
}

// drawText centres the line's height in the rectangle or puts it at the top, and clips only
// what does not fit.
struct Placement
{
    QPointF at;
    bool clip;
};

Placement place(const QRect &rect, QSizeF size, Qt::Alignment vertical)
{
    const qreal y
        = vertical == Qt::AlignTop ? rect.y() : rect.y() + (rect.height() - size.height()) / 2;
    const QPointF at(rect.x(), y);
    return {at, !QRectF(rect).contains(QRectF(at, size))};
}

} // namespace

bool CellTextCache::keeps(const QString &text)
{
    return keptAsGlyphs(text);
}

void CellTextCache::draw(
    QPainter &painter, const QRect &rect, const QString &text, Qt::Alignment vertical)
{
    if (text.isEmpty())
        return;
    if (!keptAsGlyphs(text)) {
        painter.drawText(rect, kFlags | int(vertical), text);
        return;
    }
    useFont(painter.font());
    if (m_numbersSideBySide && isNumber(text)) {
        drawNumber(painter, rect, text, vertical);
        return;
    }
    const QStaticText &laid = laidOut(text);
    const Placement p = place(rect, laid.size(), vertical);
    if (p.clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    painter.drawStaticText(p.at, laid);
    if (p.clip)
        painter.restore();
}

void CellTextCache::drawNumber(
    QPainter &painter, const QRect &rect, const QString &text, Qt::Alignment vertical)
{
    qreal width = 0;
    for (const QChar c : text)
        width += m_numberAdvances[kNumberText.indexOf(c)];
    const Placement p = place(rect, QSizeF(width, m_numberGlyphs[0].size().height()), vertical);
    if (p.clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    QPointF at = p.at;
    for (const QChar c : text) {
        const qsizetype i = kNumberText.indexOf(c);
        painter.drawStaticText(at, m_numberGlyphs[i]);
        at.rx() += m_numberAdvances[i];
    }
    if (p.clip)
        painter.restore();
}

int CellTextCache::advance(const QString &text, const QFont &font)
{
    if (!keptAsGlyphs(text))
        return QFontMetrics(font).horizontalAdvance(text);
    useFont(font);
    if (m_numbersSideBySide && isNumber(text)) {
        qreal width = 0;
        for (const QChar c : text)
            width += m_numberAdvances[kNumberText.indexOf(c)];
        return qRound(width);
    }
    auto found = m_advances.constFind(text);
    if (found != m_advances.constEnd())
        return *found;
    if (m_advances.size() >= kMaxTexts)
        m_advances.clear();
    return *m_advances.insert(text, QFontMetrics(font).horizontalAdvance(text));
}

void CellTextCache::useFont(const QFont &font)
{
    if (m_hasFont && font == m_font)
        return;
    m_hasFont = true;
    m_font = font;
    m_texts.clear();
    m_advances.clear();
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < kNumberText.size(); ++i) {
        m_numberGlyphs[i] = QStaticText(kNumberText.mid(i, 1));
        m_numberGlyphs[i].setTextFormat(Qt::PlainText);
        m_numberGlyphs[i].prepare(QTransform(), font);
        m_numberAdvances[i] = metrics.horizontalAdvance(kNumberText.at(i));
    }
    m_numbersSideBySide = drawsNumbersSideBySide();
}

// Every pair of a number's characters, drawn side by side from their glyphs and by drawText,
// once for the font: the same pixels, the same advance, and one line height for all of them.
bool CellTextCache::drawsNumbersSideBySide()
{
    const qreal height = m_numberGlyphs[0].size().height();
    qreal widest = 0;
    for (qsizetype i = 0; i < kNumberText.size(); ++i) {
        if (m_numberGlyphs[i].size().height() != height)
            return false;
        widest = std::max(widest, m_numberAdvances[i]);
    }
    const int rowHeight = int(std::ceil(height)) + 4;
    const int rowWidth = int(std::ceil(widest * 2 * kNumberText.size())) + 8;
    QImage drawn(rowWidth, rowHeight * int(kNumberText.size()), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QImage expected = drawn;
    QPainter byGlyphs(&drawn);
    QPainter byDrawText(&expected);
    byGlyphs.setFont(m_font);
    byDrawText.setFont(m_font);
    const QFontMetrics metrics(m_font);
    bool same = true;
    for (qsizetype i = 0; i < kNumberText.size() && same; ++i) {
        QString row;
        for (const QChar b : kNumberText)
            row += kNumberText.at(i) + QString(b);
        const QRect rect(2, 2 + rowHeight * int(i), rowWidth - 4, rowHeight - 2);
        drawNumber(byGlyphs, rect, row, Qt::AlignVCenter);
        byDrawText.drawText(rect, kFlags | Qt::AlignVCenter, row);
        qreal width = 0;
        for (const QChar c : row)
            width += m_numberAdvances[kNumberText.indexOf(c)];
        same = metrics.horizontalAdvance(row) == qRound(width);
    }
    byGlyphs.end();
    byDrawText.end();
    return same && drawn == expected;
}

const QStaticText &CellTextCache::laidOut(const QString &text)
{
    auto found = m_texts.constFind(text);
    if (found != m_texts.constEnd())
        return *found;
    if (m_texts.size() >= kMaxTexts)
        m_texts.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), m_font);
    return *m_texts.insert(text, laid);
}
