/*
 * Keeps a unit number from 0 to kUnits, where 0 reads as "room", and changes it by keys, mouse
 * click or wheel. Those inputs go through step(), which wraps the number in setUnit() and then
 * calls changed.
 */
#include "terminal/UnitSelector.h"

#include <QKeyEvent>
#include <QPainter>

UnitSelector::UnitSelector(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

QString UnitSelector::text() const
{
    return m_unit == 0 ? QStringLiteral("room") : QStringLiteral("unit %1").arg(m_unit);
}

void UnitSelector::setUnit(int unit)
{
    // The remainder of a negative number is negative in C++, hence the second addition and
    // remainder: -1 becomes kUnits, and kUnits + 1 becomes 0.
    m_unit = ((unit % (kUnits + 1)) + kUnits + 1) % (kUnits + 1);
    update();
}

void UnitSelector::step(int by)
{
    setUnit(m_unit + by);
    // Called here and not in setUnit(), so setting the unit from code does not notify.
    if (changed)
        changed(m_unit);
}

void UnitSelector::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys on the keypad carry KeypadModifier and still count; with another modifier the key
    // is left to the parent widget.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        step(-1);
        break;
    case Qt::Key_Down:
        step(1);
        break;
    case Qt::Key_PageUp:
        step(-4);
        break;
    case Qt::Key_PageDown:
        step(4);
        break;
    default:
        event->ignore();
    }
}

void UnitSelector::mousePressEvent(QMouseEvent *)
{
    setFocus(Qt::MouseFocusReason);
    step(1);
}

void UnitSelector::wheelEvent(QWheelEvent *event)
{
    step(event->angleDelta().y() > 0 ? -1 : 1);
}

void UnitSelector::focusInEvent(QFocusEvent *)
{
    update();
}

void UnitSelector::focusOutEvent(QFocusEvent *)
{
    update();
}

void UnitSelector::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so it is
    // shrunk to stay inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, hasFocus() ? palette().color(QPalette::Highlight) : QColor(Qt::white));
    p.setPen(QColor(0x7F, 0x9D, 0xB9));
    p.drawRect(r);
    p.setPen(hasFocus() ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    p.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    p.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("▲▼"));
}
