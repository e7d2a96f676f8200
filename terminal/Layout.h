#pragma once

#include "link/RegisterMap.h"

#include <QRect>
#include <QStringView>
#include <array>

class LogMemo;
class QLabel;
class QPushButton;
class QWidget;
class StringGrid;

// The grid's two heights: its layout height, with the help area below it uncovered, and the
// height at which it covers the help area.
constexpr int kGridHelpShown = 365;
constexpr int kGridHelpCovered = 465;

// The controls the window works with, by their layout names; the rest only stand where the
// layout puts them.
struct WindowControls
{
    QWidget *MainPanel = nullptr;
    LogMemo *Memo1 = nullptr;
    StringGrid *RzStringGrid1 = nullptr;
    QLabel *RzStatusPane3 = nullptr;
    QLabel *RzStatusPane4 = nullptr;
    QLabel *RzStatusPane5 = nullptr;
    QPushButton *RzButton1 = nullptr;
    QPushButton *RzButton2 = nullptr;
    std::array<QLabel *, kReadOuts.size()> readOuts{}; // indexed by ReadOut
};

// Builds the window's controls from the layout table: every control at its position and size,
// with its name (for what finds them from outside), text, font and colours, in the right
// stacking and focus order.
WindowControls buildWindowLayout(QWidget *window);

// Where the layout table places the control of that name, in its parent; an empty rectangle for
// a name it does not hold.
QRect layoutRect(QStringView name);
