// The history view alone, offscreen, with a history in memory: the keys move the span and the
// list, Tab reaches the unit selector, and a history that has nothing or fails shows so. The
// view reads on a thread of its own: each look waits for the answers (settled()).

#include "history/MemoryHistory.h"
#include "terminal/EventList.h"
#include "terminal/HistoryChart.h"
#include "terminal/HistoryView.h"
#include "terminal/UnitSelector.h"

#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
// 2 March 2026, 09:30 UTC.
constexpr qint64 kNow = 1772443800000;

// Tells what was asked of it, and answers with what it was given, or fails.
class RecordingHistory : public MemoryHistory
{
public:
    mutable QList<SeriesKey> keys;
    mutable QList<std::pair<qint64, qint64>> spans;
    mutable int eventPages = 0;
    bool fails = false;

    QList<TrendPoint> trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const override
    {
        if (fails)
            throw std::runtime_error("database disk image is malformed");
        keys << key;
        spans << std::pair{fromMs, toMs};
        return MemoryHistory::trend(key, fromMs, toMs);
    }
    QList<HistoryEvent> events(qint64 beforeId, int limit) const override
    {
        if (fails)
            throw std::runtime_error("database disk image is malformed");
        ++eventPages;
        return MemoryHistory::events(beforeId, limit);
    }
};

// A history on a disk that does not answer until told to.
class StuckHistory : public RecordingHistory
{
public:
    mutable QSemaphore gate;

    QList<TrendPoint> trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const override
    {
        gate.acquire();
        return RecordingHistory::trend(key, fromMs, toMs);
    }
    QList<HistoryEvent> events(qint64 beforeId, int limit) const override
    {
        gate.acquire();
        return RecordingHistory::events(beforeId, limit);
    }
};

} // namespace

class tst_HistoryView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void spanKeys_data();
    void spanKeys();
    void leftAndRightMoveByHalfASpan();
    void eventListMovesAndLoadsOlderPages();
    void tabReachesTheUnitSelector();
    void nothingOrAFailureShowsNoHistory_data();
    void nothingOrAFailureShowsNoHistory();
    void escapeAsksToClose();
    void aHistoryThatDoesNotAnswerHoldsNothingUp();

private:
    // Every answer asked for is in, and painted.
    bool settled() const { return !m_view->isReading(); }

    QWidget *m_window = nullptr;
    HistoryView *m_view = nullptr;
    RecordingHistory m_history;
};

void tst_HistoryView::init()
{
    m_history = RecordingHistory();
    for (qint64 t = kNow - 2 * kHour; t < kNow; t += kMinute) {
        m_history.addPoint({Series::RoomTemperature, 0}, {t, kMinute, 23, 23.5, 24});
        m_history.addPoint({Series::RoomHumidity, 0}, {t, kMinute, 44, 45, 46});
    }
    for (int i = 0; i < 1000; ++i)
        m_history.addEvent({0, kNow - (1000 - i) * kMinute, EventKind::ControllerEvent, i % 7 == 0,
            QStringLiteral("event %1").arg(i)});
    // A window of its own, with a control that had the focus before the view.
    m_window = new QWidget;
    m_window->resize(1024, 768);
    m_view = new HistoryView(m_window);
    m_view->setGeometry(m_window->rect());
    m_view->setSource(&m_history);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_view->open(kNow);
    m_view->setFocus();
    QTRY_VERIFY(m_view->findChild<EventList *>()->hasFocus());
    QTRY_VERIFY(settled());
}

void tst_HistoryView::cleanup()
{
    QTRY_VERIFY(settled());
    delete m_window;
    m_window = nullptr;
}

void tst_HistoryView::spanKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("span");
    QTest::addColumn<qint64>("spanMs");
    QTest::newRow("1: one hour") << "1" << 0 << kHour;
    QTest::newRow("2: 24 hours") << "2" << 1 << 24 * kHour;
    QTest::newRow("3: 7 days") << "3" << 2 << 7 * 24 * kHour;
    QTest::newRow("4: 30 days") << "4" << 3 << 30 * 24 * kHour;
}

// The span's key asks the history for the room's two series over that span, ending now.
void tst_HistoryView::spanKeys()
{
    QFETCH(QString, key);
    QFETCH(qint64, spanMs);
    m_history.keys.clear();
    m_history.spans.clear();
    QTest::keyClick(QApplication::focusWidget(), key.at(0).toLatin1());
    QTEST(m_view->span(), "span");
    QTRY_VERIFY(settled());
    QCOMPARE(m_history.keys.size(), 2);
    QCOMPARE(m_history.keys[0], (SeriesKey{Series::RoomTemperature, 0}));
    QCOMPARE(m_history.keys[1], (SeriesKey{Series::RoomHumidity, 0}));
    QCOMPARE(m_history.spans.last(), (std::pair{kNow - spanMs, kNow}));
    auto *chart = m_view->findChild<HistoryChart *>();
    QVERIFY(!chart->isEmpty());
    // The button of the span shows it chosen; clicking another chooses that one.
    QVERIFY(
        m_view->findChild<QPushButton *>(QStringLiteral("HistorySpan%1").arg(m_view->span() + 1))
            ->isChecked());
    QTest::mouseClick(m_view->findChild<QPushButton *>("HistorySpan1"), Qt::LeftButton);
    QCOMPARE(m_view->span(), 0);
    QVERIFY(m_view->findChild<EventList *>()->hasFocus());
}

void tst_HistoryView::leftAndRightMoveByHalfASpan()
{
    QTest::keyClick(QApplication::focusWidget(), '1');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(m_view->endMs(), kNow - kHour / 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(m_view->endMs(), kNow - kHour);
    QTRY_VERIFY(settled());
    QCOMPARE(m_history.spans.last(), (std::pair{kNow - 2 * kHour, kNow - kHour}));
    // The span's new length keeps the end where it is.
    QTest::keyClick(QApplication::focusWidget(), '2');
    QCOMPARE(m_view->endMs(), kNow - kHour);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(m_view->endMs(), kNow);
    // Not past the time the view was opened at.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(m_view->endMs(), kNow);
    // Days back, where nothing was kept: the chart says so.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTRY_VERIFY(settled());
    QVERIFY(m_view->findChild<HistoryChart *>()->isEmpty());
}

// Newest first; the keys move the current line, and older events come a page at a time as the
// current line nears the end of those held, until there are no more.
void tst_HistoryView::eventListMovesAndLoadsOlderPages()
{
    auto *list = m_view->findChild<EventList *>();
    QCOMPARE(list->current(), 0);
    QCOMPARE(list->event(0)->text, QStringLiteral("event 999"));
    QCOMPARE(list->count(), EventList::kPage);
    const int page = list->pageRows();
    QVERIFY(page > 5);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->current(), 2);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->current(), 1);
    QTest::keyClick(list, Qt::Key_PageDown);
    QCOMPARE(list->current(), 1 + page);
    QTest::keyClick(list, Qt::Key_PageUp);
    QTest::keyClick(list, Qt::Key_PageUp);
    QCOMPARE(list->current(), 0);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->current(), 0);
    // Pressed faster than the pages come: every press counts.
    for (int i = 0; i < 1000 / page + 2; ++i)
        QTest::keyClick(list, Qt::Key_PageDown);
    QTRY_VERIFY(settled());
    QCOMPARE(list->count(), 1000);
    QCOMPARE(list->current(), 999);
    QCOMPARE(list->event(999)->text, QStringLiteral("event 0"));
    const int pages = m_history.eventPages;
    QTest::keyClick(list, Qt::Key_PageDown);
    QVERIFY(settled());
    QCOMPARE(m_history.eventPages, pages);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->current(), 0);
}

// Tab goes to the unit selector and back, nowhere else; there Up and Down choose the room or a
// unit, whose three series the chart then shows, while Left and Right still move the span.
void tst_HistoryView::tabReachesTheUnitSelector()
{
    auto *list = m_view->findChild<EventList *>();
    auto *unit = m_view->findChild<UnitSelector *>();
    QTest::keyClick(list, Qt::Key_Tab);
    QVERIFY(unit->hasFocus());
    m_history.keys.clear();
    QTest::keyClick(unit, Qt::Key_Down);
    QCOMPARE(m_view->unit(), 1);
    QCOMPARE(unit->text(), QStringLiteral("unit 1"));
    QTRY_VERIFY(settled());
    QCOMPARE(m_history.keys,
        (QList<SeriesKey>{{Series::UnitSupplyAir, 1}, {Series::UnitRoomTemperature, 1},
            {Series::UnitRoomHumidity, 1}}));
    QTest::keyClick(unit, Qt::Key_Up);
    QTest::keyClick(unit, Qt::Key_Up);
    QCOMPARE(m_view->unit(), 16);
    QCOMPARE(list->current(), 0);
    QTest::keyClick(unit, Qt::Key_Left);
    QCOMPARE(m_view->endMs(), kNow - 12 * kHour);
    QTest::keyClick(unit, Qt::Key_Tab);
    QVERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(unit->hasFocus());
}

void tst_HistoryView::nothingOrAFailureShowsNoHistory_data()
{
    QTest::addColumn<int>("source"); // 0: none, 1: empty, 2: failing
    QTest::addColumn<QString>("text");
    QTest::newRow("no history at all") << 0 << "no history";
    QTest::newRow("a history that holds nothing") << 1 << "no history";
    QTest::newRow("a history that fails") << 2 << "no history: database disk image is malformed";
}

void tst_HistoryView::nothingOrAFailureShowsNoHistory()
{
    QFETCH(int, source);
    RecordingHistory empty;
    empty.fails = source == 2;
    m_view->setSource(source == 0 ? nullptr : &empty);
    m_view->open(kNow);
    QTRY_VERIFY(settled());
    auto *chart = m_view->findChild<HistoryChart *>();
    QVERIFY(chart->isEmpty());
    QTEST(chart->emptyText(), "text");
    auto *list = m_view->findChild<EventList *>();
    QCOMPARE(list->count(), 0);
    QTest::keyClick(list, Qt::Key_PageDown);
    QTest::keyClick(list, '4');
    QCOMPARE(m_view->span(), 3);
    // And it paints; `empty` is read until the answers are in.
    QVERIFY(!m_view->grab().isNull());
    QTRY_VERIFY(settled());
}

void tst_HistoryView::escapeAsksToClose()
{
    QSignalSpy closing(m_view, &HistoryView::closeRequested);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(closing.size(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(closing.size(), 2);
}

// The view opens, paints, and takes its keys while the history reads nothing; once it answers,
// the chart shows the span last chosen, not the ones chosen before it.
void tst_HistoryView::aHistoryThatDoesNotAnswerHoldsNothingUp()
{
    StuckHistory stuck;
    for (qint64 t = kNow - 2 * kHour; t < kNow; t += kMinute)
        stuck.addPoint({Series::RoomTemperature, 0}, {t, kMinute, 23, 23.5, 24});
    stuck.addEvent({0, kNow - kMinute, EventKind::SystemAlarm, true, QStringLiteral("alarm")});
    m_view->setSource(&stuck);
    m_view->open(kNow);
    auto *list = m_view->findChild<EventList *>();
    auto *chart = m_view->findChild<HistoryChart *>();
    QVERIFY(m_view->isReading());
    QCOMPARE(list->count(), 0);
    QVERIFY(!m_view->grab().isNull());
    QTest::keyClick(list, '3');
    QTest::keyClick(list, '1');
    QCOMPARE(m_view->span(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QSignalSpy closing(m_view, &HistoryView::closeRequested);
    QTest::keyClick(list, Qt::Key_Escape);
    QCOMPARE(closing.size(), 1);
    QVERIFY(m_view->isReading());
    stuck.gate.release(1000);
    QTRY_VERIFY(settled());
    QCOMPARE(stuck.spans.last(), (std::pair{kNow - kHour, kNow}));
    QVERIFY(!chart->isEmpty());
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->event(0)->text, QStringLiteral("alarm"));
}

QTEST_MAIN(tst_HistoryView)
#include "tst_historyview.moc"
