#pragma once

#include "history/HistoryTypes.h"
#include "terminal/ChartScale.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <algorithm>

// The trends of the history view: each series as the band from its minimum to its maximum with
// its mean drawn over it, temperatures on the left axis, humidities on the right, local time
// along the bottom. Drawn by hand, one column per pixel whatever the number of points.
class HistoryChart : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool empty READ isEmpty)
    Q_PROPERTY(QString text READ emptyText)

public:
    struct Series
    {
        QString name;
        QColor colour;
        bool rightAxis = false; // humidity (%RH); temperatures (°C) on the left
        QList<TrendPoint> points;
    };

    explicit HistoryChart(QWidget *parent = nullptr);

    // The series over [fromMs, toMs); `emptyText` stands in the middle when none has a point.
    void setSeries(qint64 fromMs, qint64 toMs, QList<Series> series, const QString &emptyText);
    bool isEmpty() const { return m_empty; }
    // Pixel columns of the plot: what a span's points are thinned for.
    int plotWidth() const { return std::max(plotRect().width(), 1); }
    QString emptyText() const { return m_empty ? m_emptyText : QString(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect plotRect() const;
    void fold();

    qint64 m_fromMs = 0;
    qint64 m_toMs = 1;
    QList<Series> m_series;
    QList<QVector<ChartColumn>> m_columns; // by series, one per pixel of the plot's width
    QString m_emptyText;
    bool m_empty = true;
};
