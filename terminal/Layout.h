#pragma once

class QWidget;

// Builds the window's controls from the layout table: every control at its position and size,
// with its name, text, font and colours, in the right stacking and focus order.
void buildWindowLayout(QWidget *window);
