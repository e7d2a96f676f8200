/*
 * Builds fonts with substitute faces and paints a set of small widgets and a grid of text cells.
 * Several widgets take a short cut for simple texts, drawing them through a kept-glyph cache, and
 * hand everything else to their Qt base class. In the grid, cellRect() turns a cell's indices and
 * the scroll position into viewport coordinates, and painting, repaint requests, mouse clicks and
 * keyboard movement rely on it. The scroll ranges derive from the column widths and the view size,
 * so a change of either has to pass through updateScrollRanges() before positions are used again.
 */
#include "terminal/Controls.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QVarLengthArray>

namespace {

// Installed faces that stand in for the named ones when they are missing.
QStringList fallbacks(const QString &family)
{
    if (family == QStringLiteral("宋体"))
        return {QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")};
    if (family == QStringLiteral("黑体"))
        return {QStringLiteral("SimHei"), QStringLiteral("WenQuanYi Zen Hei")};
    if (family == QStringLiteral("华文新魏"))
        return {QStringLiteral("STXinwei"), QStringLiteral("AR PL UKai CN")};
    // Any family not named above gets this pair, so a Latin face comes first and a Chinese one
    // covers the characters it lacks.
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Zen Hei")};
}

} // namespace

QFont layoutFont(const QString &family, int pixelSize)
{
    QFont font;
    // Qt tries the families in order, so the requested face wins where it is installed and the
    // substitutes serve only when it is missing or lacks a character.
    font.setFamilies(QStringList{family} + fallbacks(family));
    // A size in pixels keeps the text the same height whatever the screen's DPI, which a size in
    // points would not.
    font.setPixelSize(pixelSize);
    return font;
}

void RecessedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    const QRect r = contentsRect();
    const int flags = int(alignment()) | Qt::TextSingleLine;
    // Three passes make the sunken look: a light copy one pixel down and right, a dark copy one
    // pixel up and left, then the text itself. The real text must come last, or the shifted copies
    // would cover it.
    p.setPen(palette().color(QPalette::Light));
    p.drawText(r.translated(1, 1), flags, text());
    p.setPen(palette().color(QPalette::Dark));
    p.drawText(r.translated(-1, -1), flags, text());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, flags, text());
}

// What QLabel::paintEvent draws for a plain text: the frame, then the text in the contents
// rectangle less the margin and the indent, in the foreground role's colour. Anything else (a
// disabled label, a text that is not kept, another alignment) is left to QLabel.
void ValueLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = text();
    // Each condition rules out a case where QLabel would place or interpret the text differently.
    // A negative indent, for one, makes QLabel derive an indent from the font when the label has a
    // frame, while without a frame it counts as 0. An AutoText label is tested as well, because a
    // text that looks like markup would be rendered as rich text.
    const bool plain = isEnabled() && alignment() == (Qt::AlignLeft | Qt::AlignVCenter)
        && layoutDirection() == Qt::LeftToRight && textFormat() != Qt::RichText
        && (indent() >= 0 || frameWidth() == 0) && CellTextCache::keeps(shown)
        && !(textFormat() == Qt::AutoText && Qt::mightBeRichText(shown));
    if (!plain) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    // A new text repaints the contents only; the frame around them is drawn when it shows.
    if (!contentsRect().contains(event->region().boundingRect()))
        drawFrame(&p);
    // With a margin of 2 and an indent of 5 the text starts 7 pixels inside the contents
    // rectangle; a negative indent adds nothing, as the test above admits it only for a frameless
    // label.
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    r.setLeft(r.left() + std::max(indent(), 0));
    p.setFont(font());
    p.setPen(QPen(palette().brush(foregroundRole()), p.pen().widthF()));
    m_text.draw(p, r, shown);
}

// The width follows the text, two pixels clear on either side; the height stays.
void StaticText::setText(const QString &text)
{
    // QLabel::setText is not virtual, so a call made through a QLabel pointer changes the text
    // without resizing the label.
    QLabel::setText(text);
    resize(m_text.advance(text, font()) + 4, height());
}

void MultiLineLabel::setText(const QString &text)
{
    // The text is kept as given, with its line ends, while QLabel gets a copy in which each CR LF
    // pair is a single LF. The copy is needed because replace() changes the string it is called
    // on.
    m_text = text;
    QLabel::setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void GroupBox::paintEvent(QPaintEvent *event)
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QString text = title();
    // The short cut reproduces only the Fusion style's look of a plain, enabled, left-aligned box.
    // An '&' in the title marks a mnemonic, which the cache would draw literally, so such a title
    // goes to QGroupBox.
    const bool kept = style()->name() == QLatin1String("fusion") && !isCheckable()
        && !(option.state & QStyle::State_HasFocus) && isEnabled() && alignment() == Qt::AlignLeft
        && CellTextCache::keeps(text) && !text.contains(QLatin1Char('&'));
    if (!kept) {
        QGroupBox::paintEvent(event);
        return;
    }
    // The style is asked for the two rectangles only when the size, the font or the title differs
    // from the last paint; other repaints reuse them. Anything else that comes to move the frame
    // or the label must join this comparison.
    if (m_places.size != size() || m_places.font != font() || m_places.title != text) {
        m_places.size = size();
        m_places.font = font();
        m_places.title = text;
        m_places.frame
            = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
        m_places.label
            = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    }
    QStylePainter p(this);
    QStyleOptionFrame frame;
    // Only the part common to all style options is assigned here, so the frame's own fields follow
    // one by one. The assignment brings the whole box's rectangle along, which is why frame.rect
    // has to be set after it.
    frame.QStyleOption::operator=(option);
    frame.features = option.features;
    frame.lineWidth = option.lineWidth;
    frame.midLineWidth = option.midLineWidth;
    frame.rect = m_places.frame;
    p.drawPrimitive(QStyle::PE_FrameGroupBox, frame);
    if (text.isEmpty())
        return;
    p.setPen(QPen(option.palette.windowText(), 1));
    m_title.draw(p, m_places.label, text, Qt::AlignTop);
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = palette().color(QPalette::Window);
    // The corners outside the rounded outline keep this colour, so it is filled before the panel's
    // face.
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(QPen(face.darker(160), 1));
    p.setBrush(face);
    // The half pixel puts the centre of a one-pixel pen on pixel centres, so that antialiasing
    // does not smear the straight edges over two pixels. In a panel 100 wide the outline runs from
    // 0.5 to 99.5 and covers the outermost pixels; the lighter one from 2.5 to 97.5 leaves one
    // pixel of face between them.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(QPen(face.lighter(150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
}

void Separator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    const QColor face = palette().color(QPalette::Window);
    const QColor centre = palette().color(QPalette::Highlight);
    // Both ends take the window's own colour, so the line fades into a background of that colour
    // and is strongest in the middle.
    g.setColorAt(0, face);
    g.setColorAt(0.5, centre);
    g.setColorAt(1, face);
    p.fillRect(rect(), g);
}

HotButton::HotButton(QWidget *parent)
    : QPushButton(parent)
{
    // With this attribute Qt repaints the button when the pointer enters or leaves; paintEvent()
    // reads underMouse() and would otherwise show a stale state.
    setAttribute(Qt::WA_Hover);
}

void HotButton::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The focus frame shows once the operator moves the focus with the keyboard, as the window
    // then has it noted; a button that took the focus otherwise (at the start, after a click)
    // looks as laid out.
    if (!(option.state & QStyle::State_KeyboardFocusChange))
        option.state &= ~QStyle::State_HasFocus;
    if (underMouse()) {
        // Only the option's copy of the palette changes, so the button's own palette is untouched
        // and the tint is gone at the next paint without the pointer.
        option.palette.setColor(
            QPalette::Button, palette().color(QPalette::Highlight).lighter(170));
        option.state |= QStyle::State_MouseOver;
    }
    p.drawControl(QStyle::CE_PushButton, option);
    // The style's own frame is a faint outline; a dotted one inside it is seen from afar.
    if (option.state & QStyle::State_HasFocus) {
        p.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
        // A one-pixel pen draws the right and bottom lines one pixel outside the rectangle's width
        // and height, hence -4 against 3. On a button 80 wide the lines fall on pixels 3 and 76,
        // which leaves three pixels clear on each side.
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

// Both counts include the fixed column 0 and row 0, which hold the headings and never scroll. The
// cells lie row by row in one array, so cell (col, row) is at row * m_cols + col.
StringGrid::StringGrid(int cols, int rows, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_cols(cols)
    , m_rows(rows)
    , m_widths(cols, kDefaultColWidth)
    , m_cells(cols * rows)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(kFrameWidth);
    QPalette pal = palette();
    // A plain box frame is drawn in the WindowText colour, so this sets the frame's colour; the
    // cells' texts choose their own pens in paintEvent().
    pal.setColor(QPalette::WindowText, QColor(SysColor::GridFrame));
    setPalette(pal);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    updateScrollRanges();
}

QString StringGrid::cell(int col, int row) const
{
    if (col < 0 || col >= m_cols || row < 0 || row >= m_rows)
        return {};
    return m_cells[row * m_cols + col];
}

void StringGrid::setCell(int col, int row, const QString &text)
{
    if (col < 0 || col >= m_cols || row < 0 || row >= m_rows)
        return;
    QString &c = m_cells[row * m_cols + col];
    // An unchanged text asks for no repaint, so refilling the grid with the same values costs no
    // drawing.
    if (c == text)
        return;
    c = text;
    updateCell(col, row);
}

void StringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= m_cols)
        return;
    m_widths[col] = width;
    // A new width moves all the columns to its right and changes how many fit, so the ranges are
    // worked out again and the whole viewport is redrawn, not one column.
    updateScrollRanges();
    viewport()->update();
}

// The view the cells get once the scroll bars shown only as needed have come or gone: judged by
// the viewport as it stands, a bar would keep the room it takes from a grid whose cells all fit.
QSize StringGrid::settledViewSize() const
{
    const bool acrossAsNeeded = horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    const bool downAsNeeded = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    if (!acrossAsNeeded && !downAsNeeded)
        return viewport()->size();
    const QSize most = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    int width = 0;
    for (int w : m_widths)
        width += w;
    const QSize content(width, m_rows * kRowHeight);
    bool across = false;
    bool down = false;
    // One bar can make the other necessary, so the test runs twice. With room for 100 by 100, bars
    // 10 thick and content 95 by 105, the first pass finds only the vertical bar needed; the
    // second sees 95 against the remaining 90 and adds the horizontal one, which leaves 90 by 90.
    for (int pass = 0; pass < 2; ++pass) {
        across = acrossAsNeeded && content.width() > most.width() - (down ? barWidth : 0);
        down = downAsNeeded && content.height() > most.height() - (across ? barHeight : 0);
    }
    return most - QSize(down ? barWidth : 0, across ? barHeight : 0);
}

// Scroll positions count whole cells past the fixed ones; the range stops where the last
// column or row has come fully into view.
void StringGrid::updateScrollRanges()
{
    const QSize view = settledViewSize();
    // The room left beside the fixed column; value(0) yields 0 instead of failing when the grid
    // has no columns.
    const int w = view.width() - m_widths.value(0);
    int col = m_cols, used = 0;
    // Counts back from the last column while whole columns still fit. With six columns of 50 and a
    // view of 200, w is 150: columns 5, 4 and 3 fit, col ends at 3, the range is 0 to 2 and a page
    // is 3 columns.
    while (col > 1 && used + m_widths[col - 1] <= w)
        used += m_widths[--col];
    horizontalScrollBar()->setRange(0, std::max(0, col - 1));
    horizontalScrollBar()->setPageStep(std::max(1, m_cols - col));

    // Whole rows below the fixed one, at least one so that a very low view still pages. With 20
    // rows of which 5 are visible the maximum is 14, where rows 15 to 19 show.
    const int visibleRows = std::max(1, (view.height() - kRowHeight) / kRowHeight);
    verticalScrollBar()->setRange(0, std::max(0, m_rows - 1 - visibleRows));
    verticalScrollBar()->setPageStep(visibleRows);
}

// The cell's place in viewport coordinates. A cell scrolled away behind the fixed row or column
// gives an invalid rectangle, while one beyond the right or bottom edge gives a valid one outside
// the viewport, so callers test both. The indices are not checked here and must lie within the
// grid.
QRect StringGrid::cellRect(int col, int row) const
{
    auto xOf = [this](int c) {
        int x = 0;
        if (c == 0)
            return 0;
        x = m_widths[0];
        for (int i = leftCol(); i < c; ++i)
            x += m_widths[i];
        return x;
    };
    // The top scrolling row always stands one row height down, just below the fixed row: with
    // topRow() at 4, row 4 is at 1 and row 6 at 3 row heights.
    auto yOf = [this](int r) { return r == 0 ? 0 : kRowHeight * (1 + r - topRow()); };
    if ((col != 0 && col < leftCol()) || (row != 0 && row < topRow()))
        return {};
    return QRect(xOf(col), yOf(row), m_widths[col], kRowHeight);
}

QRect StringGrid::visibleCellRect(int col, int row) const
{
    if (col < 0 || col >= m_cols || row < 0 || row >= m_rows)
        return {};
    const QRect r = cellRect(col, row);
    return r.isValid() ? r.intersected(viewport()->rect()) : QRect();
}

void StringGrid::updateCell(int col, int row)
{
    const QRect r = cellRect(col, row);
    if (r.isValid() && r.intersects(viewport()->rect()))
        viewport()->update(r);
}

void StringGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

void StringGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.setFont(font());
    const QColor cellColour(SysColor::BtnFace);
    const QColor fixedColour(SysColor::InactiveCaptionText);
    const QColor lineColour(SysColor::InactiveCaption);
    const QColor fixedLineColour(SysColor::GridFrame);
    const QRect dirty = event->rect();

    // Cells do not overlap and each one's lines and text stay inside it, so the cells' grid
    // lines are gathered and drawn together, two calls instead of two per cell, after the fills
    // and before the texts, as each cell had them.
    struct DirtyCell
    {
        int col;
        int row;
        QRect rect;
    };
    QVarLengthArray<DirtyCell, 256> cells;
    QVarLengthArray<QLine, 256> lines;
    QVarLengthArray<QLine, 256> fixedLines;
    const bool focused = hasFocus();
    const auto isCurrent
        = [&](int col, int row) { return focused && col == m_curCol && row == m_curRow; };
    auto fillCell = [&](int col, int row) {
        const QRect r = cellRect(col, row);
        if (!r.isValid() || !r.intersects(dirty))
            return;
        const bool fixed = col == 0 || row == 0;
        p.fillRect(r, fixed ? fixedColour : cellColour);
        // The last pixel column and row are left out of the highlight, as the cell's grid lines go
        // there.
        if (!fixed && isCurrent(col, row))
            p.fillRect(r.adjusted(0, 0, -1, -1), palette().color(QPalette::Highlight));
        auto &into = fixed ? fixedLines : lines;
        // A cell draws only its right and bottom lines; its left and top ones belong to its
        // neighbours, so no line is doubled.
        into.append(QLine(r.topRight(), r.bottomRight()));
        into.append(QLine(r.bottomLeft(), r.bottomRight()));
        cells.append({col, row, r});
    };

    // The division ignores the fixed row, so the last, partly visible row is included. With a view
    // 5.5 rows high and topRow() at 4 the loop runs to row 9; row 8 is cut off by the edge, and
    // row 9 lies below it and is dropped by fillCell().
    const int lastRow = std::min(m_rows - 1, topRow() + viewport()->height() / kRowHeight);
    for (int row = 0; row <= lastRow; ++row) {
        if (row != 0 && row < topRow())
            continue;
        int x = m_widths[0];
        fillCell(0, row);
        for (int col = leftCol(); col < m_cols && x < viewport()->width(); ++col) {
            fillCell(col, row);
            x += m_widths[col];
        }
    }

    p.setPen(lineColour);
    p.drawLines(lines.constData(), int(lines.size()));
    p.setPen(fixedLineColour);
    p.drawLines(fixedLines.constData(), int(fixedLines.size()));
    const QColor textColour(Qt::black);
    p.setPen(textColour);
    for (const DirtyCell &c : cells) {
        const bool current = c.col != 0 && c.row != 0 && isCurrent(c.col, c.row);
        if (current)
            p.setPen(palette().color(QPalette::HighlightedText));
        m_cellText.draw(p, c.rect.adjusted(2, 0, -2, 0), m_cells[c.row * m_cols + c.col]);
        if (current)
            p.setPen(textColour);
    }
}

// Takes any target and clamps it to the scrolling cells, so the key handler may pass positions
// beyond the edges. The grid needs at least one column and one row besides the fixed ones, since
// std::clamp requires its lower bound not to exceed the upper.
void StringGrid::moveCurrent(int col, int row)
{
    col = std::clamp(col, 1, m_cols - 1);
    row = std::clamp(row, 1, m_rows - 1);
    updateCell(m_curCol, m_curRow);
    m_curCol = col;
    m_curRow = row;
    // Scrolls no further than needed. With topRow() at 5 and a page of 10, rows 5 to 14 are in
    // view: going to row 15 sets the value to 5, which makes it the last visible row, and going to
    // row 3 sets it to 2, which makes it the first.
    if (row < topRow())
        verticalScrollBar()->setValue(row - 1);
    else if (row >= topRow() + verticalScrollBar()->pageStep())
        verticalScrollBar()->setValue(row - verticalScrollBar()->pageStep());
    if (col < leftCol())
        horizontalScrollBar()->setValue(col - 1);
    else {
        while (col > leftCol() && !cellRect(col, row).isValid())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 1);
        // Columns differ in width, so the grid scrolls one column at a time and measures again. It
        // stops when the cell's right edge is inside the view, when the cell has become the
        // leftmost, as one wider than the view does, or at the end of the range.
        while (col > leftCol() && cellRect(col, row).right() >= viewport()->width()
            && horizontalScrollBar()->value() < horizontalScrollBar()->maximum())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 1);
    }
    viewport()->update();
}

void StringGrid::keyPressEvent(QKeyEvent *event)
{
    const int page = verticalScrollBar()->pageStep();
    switch (event->key()) {
    case Qt::Key_Left:
        moveCurrent(m_curCol - 1, m_curRow);
        break;
    case Qt::Key_Right:
        moveCurrent(m_curCol + 1, m_curRow);
        break;
    case Qt::Key_Up:
        moveCurrent(m_curCol, m_curRow - 1);
        break;
    case Qt::Key_Down:
        moveCurrent(m_curCol, m_curRow + 1);
        break;
    case Qt::Key_PageUp:
        moveCurrent(m_curCol, m_curRow - page);
        break;
    case Qt::Key_PageDown:
        moveCurrent(m_curCol, m_curRow + page);
        break;
    case Qt::Key_Home:
        moveCurrent(1, m_curRow);
        break;
    case Qt::Key_End:
        moveCurrent(m_cols - 1, m_curRow);
        break;
    default:
        // Keys the grid has no use for go to the base class, so that they can still reach the
        // parent widgets.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}

// The current cell is highlighted while the grid has the focus, so it is drawn anew when the
// focus comes or goes; the frame alone would be otherwise.
void StringGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    updateCell(m_curCol, m_curRow);
}

void StringGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    updateCell(m_curCol, m_curRow);
}

void StringGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The search begins at the first scrolled-in row and column, so a click on a fixed cell or on
    // the empty area past the last cell leaves the current cell as it is.
    for (int row = topRow(); row < m_rows; ++row) {
        for (int col = leftCol(); col < m_cols; ++col) {
            if (cellRect(col, row).contains(pos)) {
                moveCurrent(col, row);
                return;
            }
        }
    }
}
