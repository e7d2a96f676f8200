#include "terminal/AutoScroll.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>

namespace {

constexpr QSize kWindow(400, 300);

// A window with one child at `child` and another button in its top left corner.
struct Fixture
{
    explicit Fixture(const QRect &child)
    {
        window.resize(kWindow);
        first = new QPushButton(QStringLiteral("first"), &window);
        first->setGeometry(10, 10, 60, 20);
        control = new QPushButton(QStringLiteral("control"), &window);
        control->setGeometry(child);
        scroll = new AutoScroll(&window);
        window.show();
    }

    QWidget window;
    QPushButton *first;
    QPushButton *control;
    AutoScroll *scroll;
};

} // namespace

class tst_AutoScroll : public QObject
{
    Q_OBJECT

private slots:
    void barsAppearWhereChildrenReachBeyond_data();
    void barsAppearWhereChildrenReachBeyond();
    void scrollingMovesTheChildrenOnly();
    void aRangeThatShrinksTakesTheChildrenBack();
    void tabBringsAControlIntoView();
    void tabLeavesRoomAroundTheControl();
    void homeAndSteps();
};

void tst_AutoScroll::barsAppearWhereChildrenReachBeyond_data()
{
    QTest::addColumn<QRect>("child");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("horizontalMin");
    QTest::addColumn<int>("verticalMin");

    QTest::newRow("inside") << QRect(100, 100, 100, 50) << false << false << 0 << 0;
    QTest::newRow("beyond the right edge") << QRect(350, 100, 100, 50) << true << false << 0 << 0;
    QTest::newRow("left of and above the window")
        << QRect(-50, -30, 100, 50) << true << true << -50 << -30;
    // The horizontal bar takes the room the child needs down, which then needs a bar too.
    QTest::newRow("one bar brings the other") << QRect(100, 260, 350, 35) << true << true << 0 << 0;
}

void tst_AutoScroll::barsAppearWhereChildrenReachBeyond()
{
    QFETCH(QRect, child);
    Fixture f(child);
    QTEST(f.scroll->horizontalBar()->isVisible(), "horizontal");
    QTEST(f.scroll->verticalBar()->isVisible(), "vertical");
    QTEST(f.scroll->horizontalBar()->minimum(), "horizontalMin");
    QTEST(f.scroll->verticalBar()->minimum(), "verticalMin");
    // At either end of each bar, the child's far edge is in view.
    const QRect view = f.scroll->viewport();
    f.scroll->scrollTo(
        QPoint(f.scroll->horizontalBar()->maximum(), f.scroll->verticalBar()->maximum()));
    QVERIFY(view.contains(f.control->geometry().bottomRight()));
    f.scroll->scrollTo(
        QPoint(f.scroll->horizontalBar()->minimum(), f.scroll->verticalBar()->minimum()));
    QVERIFY(view.contains(f.control->geometry().topLeft()));

    f.control->hide(); // a hidden child needs no room
    QVERIFY(!f.scroll->horizontalBar()->isVisible());
    QVERIFY(!f.scroll->verticalBar()->isVisible());
}

void tst_AutoScroll::scrollingMovesTheChildrenOnly()
{
    Fixture f(QRect(500, 400, 100, 50));
    QScrollBar *h = f.scroll->horizontalBar();
    const QRect barBefore = h->geometry();
    h->setValue(150);
    f.scroll->verticalBar()->setValue(40);
    QCOMPARE(f.scroll->position(), QPoint(150, 40));
    QCOMPARE(f.control->pos(), QPoint(350, 360));
    QCOMPARE(f.first->pos(), QPoint(-140, -30));
    QCOMPARE(h->geometry(), barBefore);
    f.scroll->scrollTo(QPoint());
    QCOMPARE(f.control->pos(), QPoint(500, 400));
    QCOMPARE(f.first->pos(), QPoint(10, 10));
}

void tst_AutoScroll::aRangeThatShrinksTakesTheChildrenBack()
{
    Fixture f(QRect(500, 100, 100, 50));
    f.scroll->scrollTo(QPoint(1000, 0));
    QCOMPARE(f.control->x(), 500 - f.scroll->horizontalBar()->maximum());
    f.window.resize(700, 300); // room for everything
    QVERIFY(!f.scroll->horizontalBar()->isVisible());
    QCOMPARE(f.scroll->position(), QPoint());
    QCOMPARE(f.control->pos(), QPoint(500, 100));
}

void tst_AutoScroll::tabBringsAControlIntoView()
{
    Fixture f(QRect(600, 500, 80, 20));
    QApplication::setActiveWindow(&f.window);
    f.first->setFocus(Qt::MouseFocusReason);
    QCOMPARE(f.scroll->position(), QPoint()); // a click lands on a control in view
    QTest::keyClick(f.first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.control);
    QVERIFY(f.scroll->viewport().contains(f.control->geometry()));
    QTest::keyClick(f.control, Qt::Key_Backtab);
    QVERIFY(f.scroll->viewport().contains(f.first->geometry()));
}

// A button near the children's far corner with a label just beyond it, as Reset has the
// counters' labels: Tab shows the button with room around it, so the label is not under a bar.
void tst_AutoScroll::tabLeavesRoomAroundTheControl()
{
    Fixture f(QRect(600, 500, 81, 25));
    auto *label = new QWidget(&f.window);
    label->setGeometry(661, 480, 24, 12); // 4 pixels beyond the button's right edge
    label->show();
    QApplication::setActiveWindow(&f.window);
    f.first->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(f.first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.control);
    const QRect view = f.scroll->viewport();
    QVERIFY(view.contains(label->geometry()));
    // The range ends at the label: no further.
    QCOMPARE(f.scroll->position().x(), f.scroll->horizontalBar()->maximum());

    // With children beyond, the room is kept in full.
    auto *far = new QWidget(&f.window);
    far->setGeometry(900 - f.scroll->position().x(), 800 - f.scroll->position().y(), 10, 10);
    far->show();
    const int m = AutoScroll::kFocusMargin;
    QTest::keyClick(f.control, Qt::Key_Backtab);
    QCOMPARE(f.first->geometry().topLeft(), QPoint(m, m));
    QTest::keyClick(f.first, Qt::Key_Tab);
    QCOMPARE(
        f.control->geometry().bottomRight() + QPoint(m, m), f.scroll->viewport().bottomRight());
}

void tst_AutoScroll::homeAndSteps()
{
    Fixture f(QRect(-50, -30, 600, 500));
    QCOMPARE(f.scroll->horizontalBar()->minimum(), -50);
    QCOMPARE(f.scroll->verticalBar()->minimum(), -30);
    f.scroll->scrollHome();
    QCOMPARE(f.scroll->position(), QPoint(-50, -30));
    QCOMPARE(f.control->pos(), QPoint(0, 0));
    f.scroll->scrollBySteps(QPoint(1, 2));
    QCOMPARE(
        f.scroll->position(), QPoint(-50 + AutoScroll::kLineStep, -30 + 2 * AutoScroll::kLineStep));
    // Not beyond either end.
    f.scroll->scrollBySteps(QPoint(-10, -10));
    QCOMPARE(f.scroll->position(), QPoint(-50, -30));
    f.scroll->scrollBySteps(QPoint(100, 100));
    QCOMPARE(f.scroll->position(),
        QPoint(f.scroll->horizontalBar()->maximum(), f.scroll->verticalBar()->maximum()));
}

QTEST_MAIN(tst_AutoScroll)
#include "tst_autoscroll.moc"
