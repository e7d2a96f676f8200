#pragma once

#include <QRect>
#include <QStringView>

class QWidget;

// The grid's two heights: its layout height, with the help area below it uncovered, and the
// height at which it covers the help area.
constexpr int kGridHelpShown = 365;
constexpr int kGridHelpCovered = 465;

// Builds the window's controls from the layout table: every control at its position and size,
// with its name, text, font and colours, in the right stacking and focus order.
void buildWindowLayout(QWidget *window);

// Where the layout table places the control of that name, in its parent; an empty rectangle for
// a name it does not hold.
QRect layoutRect(QStringView name);
