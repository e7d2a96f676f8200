#pragma once

#include <QWidget>
#include <functional>

// Which trends the history view shows: the room's, or one unit's. Up and Down (or a click, or the
// wheel) step through the room and units 1 to 16.
class UnitSelector : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int unit READ unit)
    Q_PROPERTY(QString text READ text)

public:
    explicit UnitSelector(QWidget *parent = nullptr);

    int unit() const { return m_unit; }
    void setUnit(int unit);
    QString text() const;
    // Called with the new unit when the operator changes it.
    std::function<void(int)> changed;

    static constexpr int kUnits = 16;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void step(int by);

    int m_unit = 0;
};
