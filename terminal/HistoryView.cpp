/*
 * Shows the trends and the events of the room or of one unit, and reads both without holding up
 * the window. A change of span, unit or end time ends in loadTrends(), which posts a read to the
 * reader; the read returns a second closure, and that one fills the chart. The events take another
 * path: open() gives the list a pager that posts to the same reader. The source has to be set
 * before open(), which otherwise leaves the list without a pager.
 */
#include "terminal/HistoryView.h"

#include "terminal/BackgroundReader.h"
#include "terminal/ChartScale.h"
#include "terminal/EventList.h"
#include "terminal/HistoryChart.h"
#include "terminal/UnitSelector.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

// layOut() leaves the title, list heading and footer strips free by these sizes, and paintEvent()
// draws its texts into them by the same ones.
constexpr int kMargin = 10;
constexpr int kHeaderHeight = 34;
constexpr int kFooterHeight = 24;
constexpr int kListTitleHeight = 22;
const QColor kTemperature(0xC0, 0x39, 0x2B);
const QColor kHumidity(0x24, 0x71, 0xA3);
const QColor kSupplyAir(0x1E, 0x84, 0x49);
const QColor kBackground(0xF0, 0xF0, 0xF0);

QString localText(qint64 ms)
{
    // With no time zone given, Qt takes local time, as on the chart's bottom axis.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

HistoryView::HistoryView(QWidget *parent)
    : QWidget(parent)
    , m_chart(new HistoryChart(this))
    , m_events(new EventList(this))
    , m_unitSelector(new UnitSelector(this))
    , m_reader(std::make_unique<BackgroundReader>())
{
    setObjectName(QStringLiteral("HistoryView"));
    m_chart->setObjectName(QStringLiteral("HistoryChart"));
    m_events->setObjectName(QStringLiteral("HistoryEvents"));
    m_unitSelector->setObjectName(QStringLiteral("HistoryUnit"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    for (std::size_t i = 0; i < kSpans.size(); ++i) {
        auto *button = new QPushButton(QString::fromLatin1(kSpans[i].label), this);
        button->setObjectName(QStringLiteral("HistorySpan%1").arg(i + 1));
        // The keys choose the span; the buttons are there for the mouse.
        button->setFocusPolicy(Qt::NoFocus);
        // A click on the button already chosen would uncheck it; loadTrends(), reached through
        // setSpan(), sets the checks anew from m_span.
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, i] { setSpan(int(i)); });
        m_spanButtons[i] = button;
    }
    m_unitSelector->changed = [this](int unit) { setUnit(unit); };
    // Focus given to the view lands in the list; a key the list ignores comes up to
    // keyPressEvent().
    setFocusProxy(m_events);
    layOut();
}

// Defaulted here and not in the header, where BackgroundReader is only declared: the unique_ptr
// needs the whole type to delete it.
HistoryView::~HistoryView() = default;

void HistoryView::setSource(const HistorySource *source)
{
    m_source = source;
}

bool HistoryView::isReading() const
{
    return m_readingTrends || m_events->isReading();
}

void HistoryView::open(qint64 nowMs)
{
    m_opened = true;
    m_nowMs = nowMs;
    // The end starts at the latest time allowed; moveSpan() may move it back, and m_nowMs stays as
    // the limit.
    m_endMs = nowMs;
    EventList::Pager pager;
    if (const HistorySource *source = m_source) {
        pager = [this, source](qint64 beforeId, int limit, EventList::PageAnswer answer) {
            m_reader->post(this, [source, beforeId, limit, answer = std::move(answer)] {
                // Stays without a value when the read throws, so that the list can tell a failure
                // from a page with no events.
                std::optional<QList<HistoryEvent>> page;
                try {
                    page = source->events(beforeId, limit);
                } catch (...) { }
                return [answer, page = std::move(page)] { answer(page); };
            });
        };
    }
    m_events->reset(std::move(pager));
    // What the chart showed is of another time: until the answer it says that it reads.
    m_chart->setSeries(m_endMs - spanMs(), m_endMs, {}, QStringLiteral("reading…"));
    loadTrends();
}

void HistoryView::setSpan(int span)
{
    // Keeps m_span a valid index into kSpans: 7 becomes 3. The end time stays, so a longer span
    // reaches further back.
    m_span = std::clamp(span, 0, int(kSpans.size()) - 1);
    loadTrends();
}

void HistoryView::setUnit(int unit)
{
    m_unit = std::clamp(unit, 0, UnitSelector::kUnits);
    m_unitSelector->setUnit(m_unit);
    loadTrends();
}

void HistoryView::moveSpan(int halves)
{
    // With 24 hours chosen, -1 moves the end back by 43,200,000 ms, which is 12 hours; 1 at the
    // newest end leaves it at m_nowMs.
    m_endMs = std::min(m_endMs + halves * (spanMs() / 2), m_nowMs);
    loadTrends();
}

// The source may fail as any reader of a file may: the chart then says so and shows nothing.
// Until the answer comes the chart shows what it showed (on a key: the span before); the title
// says it reads.
void HistoryView::loadTrends()
{
    for (std::size_t i = 0; i < m_spanButtons.size(); ++i)
        m_spanButtons[i]->setChecked(int(i) == m_span);
    const qint64 from = m_endMs - spanMs();
    const qint64 to = m_endMs;
    struct Wanted
    {
        // The key the source reads by, not HistoryChart::Series, which is what the chart draws.
        Series series;
        const char *name;
        QColor colour;
        bool right;
    };
    const QList<Wanted> wanted = m_unit == 0
        ? QList<Wanted>{{Series::RoomTemperature, "room temperature °C", kTemperature, false},
            {Series::RoomHumidity, "room humidity %RH", kHumidity, true}}
        : QList<Wanted>{{Series::UnitSupplyAir, "supply air °C", kSupplyAir, false},
            {Series::UnitRoomTemperature, "room temperature °C", kTemperature, false},
            {Series::UnitRoomHumidity, "room humidity %RH", kHumidity, true}};
    // Filled in step: the read puts the trend of keys[i] into series[i].
    QList<HistoryChart::Series> series;
    QList<SeriesKey> keys;
    for (const Wanted &w : wanted) {
        series.append({QString::fromUtf8(w.name), w.colour, w.right, {}});
        keys.append({w.series, m_unit});
    }
    // Counted before the source is looked at, so that even with none set an answer still under way
    // cannot replace the "no history" text.
    const quint64 asked = ++m_trendsAsked;
    const HistorySource *source = m_source;
    if (!source) {
        m_readingTrends = false;
        m_chart->setSeries(from, to, std::move(series), QStringLiteral("no history"));
        update();
        return;
    }
    m_readingTrends = true;
    // Taken here because the read runs on another thread, where no widget may be touched; the read
    // uses only its captured copies.
    const int width = m_chart->plotWidth();
    m_reader->post(this, [this, source, keys, from, to, width, series, asked]() mutable {
        QString empty = QStringLiteral("no history");
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // Each series has its own try: one that fails stays without points while the others
            // are still drawn. The error text shows only if none has a point.
            try {
                series[i].points = thinForColumns(source->trend(keys[i], from, to), from, to, width);
            } catch (const std::exception &e) {
                empty = QStringLiteral("no history: ") + QString::fromUtf8(e.what()).left(120);
            } catch (...) { }
        }
        return [this, from, to, series = std::move(series), empty, asked]() mutable {
            // If ask 5 is answered after ask 6 was made, it leaves here with m_readingTrends still
            // set, since 6 is yet to come.
            if (asked != m_trendsAsked)
                return;
            m_readingTrends = false;
            m_chart->setSeries(from, to, std::move(series), empty);
            update();
        };
    });
    update();
}

void HistoryView::keyPressEvent(QKeyEvent *event)
{
    // Digits and arrows of the keypad carry this modifier and are to work too; with any other
    // modifier the key is left to the parent.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
        // The key codes of the digits follow one another, so key 3 gives span 2, the 7 days.
        setSpan(event->key() - Qt::Key_1);
        break;
    case Qt::Key_Left:
        moveSpan(-1);
        break;
    case Qt::Key_Right:
        moveSpan(1);
        break;
    case Qt::Key_Escape:
        emit closeRequested();
        break;
    default:
        event->ignore();
    }
}

// Tab goes between the events and the unit selector only: the window's controls beneath are
// not to be reached while the view covers them.
bool HistoryView::focusNextPrevChild(bool)
{
    // With two stops, forward and backward lead to the same place, so the direction is not used.
    // Returning true tells Qt that the focus was moved.
    if (m_unitSelector->hasFocus())
        m_events->setFocus(Qt::TabFocusReason);
    else
        m_unitSelector->setFocus(Qt::TabFocusReason);
    return true;
}

void HistoryView::resizeEvent(QResizeEvent *)
{
    // Taken before layOut() resizes the chart; a change of height alone then reads nothing again.
    const int width = m_chart->plotWidth();
    layOut();
    // The points were thinned for the chart's width.
    if (m_opened && m_chart->plotWidth() != width)
        loadTrends();
}

void HistoryView::layOut()
{
    const int w = width();
    const int h = height();
    int x = w - kMargin - 150;
    m_unitSelector->setGeometry(x, 6, 150, kHeaderHeight - 10);
    x -= 16;
    // Placed from the right, so the last span goes first: at a width of 1009 the buttons stand at
    // 777, 721, 665 and 609, each 52 wide with a gap of 4.
    for (auto it = m_spanButtons.rbegin(); it != m_spanButtons.rend(); ++it) {
        x -= 56;
        (*it)->setGeometry(x, 6, 52, kHeaderHeight - 10);
    }
    const int body = std::max(0, h - kHeaderHeight - kFooterHeight);
    const int chartHeight = body * 55 / 100;
    m_chart->setGeometry(kMargin, kHeaderHeight, w - 2 * kMargin, chartHeight);
    // At a height of 645 the body is 587 and the chart 322, so the list starts at 378 and is 243
    // high.
    const int listTop = kHeaderHeight + chartHeight + kListTitleHeight;
    m_events->setGeometry(
        kMargin, listTop, w - 2 * kMargin, std::max(0, h - kFooterHeight - listTop));
}

void HistoryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QFont title = font();
    title.setBold(true);
    p.setFont(title);
    p.setPen(palette().color(QPalette::WindowText));
    const QString what
        = m_unit == 0 ? QStringLiteral("room") : QStringLiteral("unit %1").arg(m_unit);
    p.drawText(QRect(kMargin, 0, width(), kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
        QStringLiteral("History: %1, %2 to %3%4")
            .arg(what, localText(m_endMs - spanMs()), localText(m_endMs),
                m_readingTrends ? QStringLiteral("    reading…") : QString()));
    p.setFont(font());
    // QRect::bottom() is the last row inside the chart, so the heading starts one below it, in the
    // strip layOut() left above the list.
    const int listTitleTop = m_chart->geometry().bottom() + 1;
    p.drawText(QRect(kMargin, listTitleTop, width(), kListTitleHeight),
        Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Events, newest first"));
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(QRect(kMargin, height() - kFooterHeight, width() - 2 * kMargin, kFooterHeight),
        Qt::AlignVCenter | Qt::AlignLeft,
        QStringLiteral("1-4: span    Left/Right: back/forth    Up/Down, PgUp/PgDn: events    "
                       "Tab: unit    Esc or Ctrl+H: back"));
}
