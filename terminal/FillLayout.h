#pragma once

#include <QSize>

class QWidget;

// Fill=1: after the full-screen step the panel fills the screen. The grid grows into the room
// the screen leaves around the rest of the panel, up to the size at which every cell shows (its
// column widths and row height stay); the controls at its right stay at its right edge and
// bottom, the help labels below it, and the top part is centred over it. Any room beyond that
// stays around the panel, which full-screen mode centres as it does the layout's own.

// The grid as the layout table sizes it, with the help area covered.
QSize laidOutGridSize();

// Every cell of the grid with its frame: the size at which it needs no scroll bar.
QSize fullGridSize();

// The grid's size, with the help area covered, that fills a screen of `screen`: the room left
// beside and below the rest of the panel, from the layout's own size up to fullGridSize(), with
// room for the scroll bar across a direction in which not every cell shows. A screen with no
// room for more gives the layout's own size.
QSize filledGridSize(QSize screen, int scrollBarExtent);

// The panel around a grid of that size.
QSize filledPanelSize(QSize grid);

// Places the panel's controls around a grid of `grid` (help covered) from where the layout put
// them, and sizes the grid for the help area shown or covered.
void layOutFilled(QWidget *panel, QSize grid, bool helpShown);
