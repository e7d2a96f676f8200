#include "terminal/FillLayout.h"

#include "link/RegisterMap.h"
#include "terminal/Controls.h"
#include "terminal/Layout.h"

#include <QVector>
#include <QWidget>

namespace {

// The grid set-up gives the column widths; the grid itself is not needed for them.
class WidthRecorder : public GridWriter
{
public:
    QVector<int> widths = QVector<int>(kGridColumns, StringGrid::kDefaultColWidth);
    void setCell(int, int, const QString &) override { }
    void setColWidth(int col, int width) override
    {
        if (col >= 0 && col < widths.size())
            widths[col] = width;
    }
};

// What the panel holds beside and below the grid.
QSize marginsAroundGrid()
{
    return layoutRect(u"MainPanel").size() - laidOutGridSize();
}

} // namespace

QSize laidOutGridSize()
{
    return QSize(layoutRect(u"RzStringGrid1").width(), kGridHelpCovered);
}

QSize fullGridSize()
{
    WidthRecorder recorder;
    runGridSetup(recorder);
    int width = 0;
    for (int w : recorder.widths)
        width += w;
    const int frame = 2 * StringGrid::kFrameWidth;
    return QSize(width + frame, kGridRows * StringGrid::kRowHeight + frame);
}

QSize filledGridSize(QSize screen, int scrollBarExtent)
{
    const QSize least = laidOutGridSize();
    const QSize room = screen - marginsAroundGrid();
    const QSize full = fullGridSize();
    // A direction that cannot show every cell scrolls, and its bar takes room across it.
    bool across = false; // the horizontal bar is shown
    bool down = false; // the vertical bar is shown
    QSize grid = least;
    for (int pass = 0; pass < 3; ++pass) {
        const QSize most = full + QSize(down ? scrollBarExtent : 0, across ? scrollBarExtent : 0);
        grid = QSize(std::clamp(room.width(), least.width(), most.width()),
            std::clamp(room.height(), least.height(), most.height()));
        across = grid.width() < most.width();
        down = grid.height() < most.height();
    }
    return grid;
}

QSize filledPanelSize(QSize grid)
{
    return grid + marginsAroundGrid();
}

void layOutFilled(QWidget *panel, QSize grid, bool helpShown)
{
    const QRect laidOut = layoutRect(u"RzStringGrid1");
    const QPoint grown(grid.width() - laidOut.width(), grid.height() - kGridHelpCovered);
    const int helpArea = kGridHelpCovered - kGridHelpShown;
    for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect at = layoutRect(w->objectName());
        if (at.isEmpty())
            continue;
        if (at == laidOut) {
            w->resize(grid.width(), grid.height() - (helpShown ? helpArea : 0));
        } else if (at.left() > laidOut.right()) { // beside the grid: at its right edge, bottom
            w->move(at.topLeft() + grown);
        } else if (at.top() > laidOut.bottom()) { // the help labels, below it
            w->move(at.topLeft() + QPoint(0, grown.y()));
        } else if (at.bottom() < laidOut.top()) { // the top part, centred over it
            w->move(at.topLeft() + QPoint(grown.x() / 2, 0));
        }
    }
    panel->resize(filledPanelSize(grid));
}
