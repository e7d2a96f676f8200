/*
 * A changed text sets the widget's visibility and asks for a repaint, in which paintEvent draws
 * the stored text.
 */
#include "terminal/AlarmBanner.h"

#include <QPainter>

namespace {
const QColor kAlarmRed(0xC0, 0x10, 0x10);
} // namespace

AlarmBanner::AlarmBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AlarmBanner"));
    // Qt then skips erasing the background, so paintEvent must fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void AlarmBanner::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setVisible(!text.isEmpty());
    update();
}

void AlarmBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kAlarmRed);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(
        rect().adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
}
