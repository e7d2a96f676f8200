#pragma once

#include "terminal/CellTextCache.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVector>

// The window's control kinds, drawn with Qt: recessed labels, framed panes, a rounded panel,
// a gradient separator, hot-track buttons and the parameter grid.

// The system colours the layout names, fixed so that the window looks the same on every desktop.
namespace SysColor {
constexpr QRgb BtnFace = 0xF0F0F0;
constexpr QRgb Highlight = 0x3399FF;
constexpr QRgb HotLight = 0x0066CC;
constexpr QRgb InactiveCaption = 0xBFCDDB;
constexpr QRgb InactiveCaptionText = 0xD8E4F8;
constexpr QRgb Green = 0x008000;
constexpr QRgb GridFrame = 0x7F9DB9; // red 127, green 157, blue 185
} // namespace SysColor

// A font by the face the layout names, falling back to an installed face of the same kind.
// The size is the character height in pixels.
QFont layoutFont(const QString &family, int pixelSize);

// A label whose text is drawn recessed: a light copy one pixel down and right beneath it.
class RecessedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A label for a value that changes while the terminal polls (a counter, a read-out): its
// one-line text is drawn from kept glyphs, where a plain label lays out and shapes it afresh on
// every paint. It looks exactly as a plain label with the same frame, indent and alignment.
class ValueLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
    CellTextCache m_text;
};

// A borderless text that sizes itself to its content whenever the text changes.
class StaticText : public ValueLabel
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    using ValueLabel::ValueLabel;
    void setText(const QString &text);
};

// A multi-line label whose text keeps its CR LF line breaks.
class MultiLineLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    using QLabel::QLabel;
    QString text() const { return m_text; }
    void setText(const QString &text);

private:
    QString m_text;
};

// A group box that paints as QGroupBox does in the Fusion style, the style the terminal runs
// with, but with its frame's and title's places kept and its title drawn from kept glyphs: a
// read-out inside it that changes repaints the box behind it, and the style would measure and
// shape the title each time. In another style, or checkable, it paints as QGroupBox.
class GroupBox : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QString text READ title WRITE setTitle)
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Places
    {
        QSize size;
        QFont font;
        QString title;
        QRect frame;
        QRect label;
    };
    Places m_places;
    CellTextCache m_title;
};

// A panel with flat, rounded inner and outer frames.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A horizontal line shaded from the panel colour to the highlight colour at its centre.
class Separator : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A push button that lights up while the mouse is over it, and draws its focus frame only once
// the focus has been moved by the keyboard.
class HotButton : public QPushButton
{
    Q_OBJECT
public:
    explicit HotButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A grid of text cells with one fixed row and one fixed column that stay in view while the
// rest scrolls by whole cells. Cells are (column, row) from 0, fixed ones included; the
// operator cannot edit them.
class StringGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    StringGrid(int cols, int rows, QWidget *parent = nullptr);

    Q_INVOKABLE int colCount() const { return m_cols; }
    Q_INVOKABLE int rowCount() const { return m_rows; }
    Q_INVOKABLE QString cell(int col, int row) const;
    Q_INVOKABLE void setCell(int col, int row, const QString &text);
    int colWidth(int col) const { return m_widths.value(col); }
    void setColWidth(int col, int width);
    int rowHeight() const { return kRowHeight; }

    // First scrollable column and row in view.
    int leftCol() const { return 1 + horizontalScrollBar()->value(); }
    int topRow() const { return 1 + verticalScrollBar()->value(); }
    // The part of a cell that the view shows, in the viewport's coordinates; empty when none.
    Q_INVOKABLE QRect visibleCellRect(int col, int row) const;

    static constexpr int kDefaultColWidth = 64;
    static constexpr int kRowHeight = 18;
    static constexpr int kFrameWidth = 1;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateScrollRanges();
    QSize settledViewSize() const;
    void updateCell(int col, int row);
    QRect cellRect(int col, int row) const;
    void moveCurrent(int col, int row);

    int m_cols;
    int m_rows;
    QVector<int> m_widths;
    QVector<QString> m_cells;
    int m_curCol = 1;
    int m_curRow = 1;
    CellTextCache m_cellText;
};
