// What the window paints when its values change. After a change the screen shows exactly what
// a fresh rendering of the whole window shows: the new text, and nothing left of a text that was
// cleared. Changes that come within the paint window go to the screen in one paint, as do a
// reply's values and the clearing of the tick that follows it.

#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/Controls.h"
#include "terminal/MainForm.h"
#include "terminal/PaintPacer.h"
#include "tests/ControllerModel.h"
#include "tests/ManualClock.h"

#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr int kDeadlineMs = 10000;
// Set while the test renders the window itself, whose paint events are not the screen's.
bool g_rendering = false;

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
    {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !g_rendering)
            ++paints;
        return false;
    }
};

} // namespace

class tst_Painting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void valueLabelsLookLikeLabels_data();
    void valueLabelsLookLikeLabels();
    void groupBoxLooksLikeAGroupBox();
    void screenShowsNewAndClearedTexts_data();
    void screenShowsNewAndClearedTexts();
    void changesWithinTheWindowAreOnePaint();
    void replyBeforeATickIsPaintedWithIt();
    void staticTextsWidenToTheirValues();

private:
    // What the window shows on the screen now, and what it shows when rendered afresh.
    QImage onScreen() const;
    QImage rendered() const;
    bool screenIsCurrent() const { return onScreen() == rendered(); }
    void showForm();
    PaintPacer *pacer() const;

    QTemporaryDir m_dir;
    // The window's clock: no timer of the window ticks but by the test's hand.
    ManualClock m_clock;
    std::unique_ptr<TMainForm> m_form;
};

void tst_Painting::init()
{
    // No configuration: a port without a [Ports] entry must never reach a real serial device.
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    m_form = std::make_unique<TMainForm>(m_dir.filePath(QStringLiteral("Config.ini")), m_clock);
    // No start-up step and no tick but the test's own.
    m_form->Timer1->setEnabled(false);
    m_form->Timer2->setEnabled(false);
}

void tst_Painting::cleanup()
{
    m_form.reset();
}

QImage tst_Painting::onScreen() const
{
    return m_form->screen()
        ->grabWindow(m_form->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage tst_Painting::rendered() const
{
    g_rendering = true;
    const QImage image = m_form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    g_rendering = false;
    return image;
}

// The panel placed as full-screen mode places it on a 1024 x 768 screen, larger than the test
// platform's, so that every control is in view.
void tst_Painting::showForm()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->resize(1024, 768);
    m_form->findChild<QWidget *>(QStringLiteral("MainPanel"))->move(7, 27);
    QTRY_VERIFY_WITH_TIMEOUT(screenIsCurrent(), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(pacer()->idle(), kDeadlineMs);
}

PaintPacer *tst_Painting::pacer() const
{
    return m_form->findChild<PaintPacer *>(QStringLiteral("PaintPacer"));
}

void tst_Painting::valueLabelsLookLikeLabels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    for (const char *kind : {"counter", "read-out", "static text"}) {
        QTest::addRow("%s: one digit", kind) << kind << QStringLiteral("0");
        QTest::addRow("%s: tenths", kind) << kind << QStringLiteral("6553.5");
        QTest::addRow("%s: wider than the pane", kind) << kind << QStringLiteral("4294967295");
        QTest::addRow("%s: empty", kind) << kind << QString();
        QTest::addRow("%s: not kept", kind) << kind << QStringLiteral("°C");
    }
}

// A counter's pane, a read-out's pane and a static text draw their values from kept glyphs and
// look, pixel for pixel, as plain labels of the same frame, indent and font.
void tst_Painting::valueLabelsLookLikeLabels()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QWidget window;
    QLabel plain(&window);
    std::unique_ptr<QLabel> kept;
    if (kind == QLatin1String("static text")) {
        kept = std::make_unique<StaticText>(&window);
        kept->setFont(layoutFont(QStringLiteral("宋体"), 12));
        kept->resize(10, 16);
    } else {
        kept = std::make_unique<ValueLabel>(&window);
        const bool counter = kind == QLatin1String("counter");
        kept->setFont(layoutFont(QStringLiteral("宋体"), counter ? 12 : 29));
        kept->setFrameStyle(counter ? QFrame::Panel | QFrame::Sunken : QFrame::Box | QFrame::Plain);
        kept->setIndent(counter ? 2 : 25);
        kept->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        kept->resize(counter ? QSize(49, 20) : QSize(113, 49));
    }
    kept->setProperty("text", text); // as the window sets it
    plain.setFont(kept->font());
    plain.setFrameStyle(kept->frameStyle());
    plain.setIndent(kept->indent());
    plain.setAlignment(kept->alignment());
    plain.setText(text);
    plain.resize(kept->size());
    if (kind == QLatin1String("static text"))
        QCOMPARE(kept->width(), QFontMetrics(kept->font()).horizontalAdvance(text) + 4);
    for (int pass = 0; pass < 2; ++pass) // laid out, then from what was kept
        QCOMPARE(kept->grab().toImage(), plain.grab().toImage());
}

// The group boxes keep their title's glyphs and its place and look, pixel for pixel, as plain
// group boxes, also where a read-out inside them is repainted.
void tst_Painting::groupBoxLooksLikeAGroupBox()
{
    QWidget window;
    window.setFont(layoutFont(QStringLiteral("宋体"), 12));
    GroupBox kept(&window);
    QGroupBox plain(&window);
    for (QGroupBox *box : {static_cast<QGroupBox *>(&kept), &plain}) {
        box->setTitle(QStringLiteral("part1"));
        box->resize(249, 145);
    }
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(kept.grab().toImage(), plain.grab().toImage());
        const QRect readOut(105, 24, 40, 16);
        QCOMPARE(kept.grab(readOut).toImage(), plain.grab(readOut).toImage());
    }
    kept.setTitle(QStringLiteral("part2"));
    plain.setTitle(QStringLiteral("part2"));
    QCOMPARE(kept.grab().toImage(), plain.grab().toImage());
}

void tst_Painting::screenShowsNewAndClearedTexts_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("counter") << QStringLiteral("RzStatusPane4");
    QTest::newRow("temperature") << QStringLiteral("RzStatusPane1");
    QTest::newRow("static text") << QStringLiteral("StaticText3");
    QTest::newRow("grid cell") << QStringLiteral("RzStringGrid1");
}

void tst_Painting::screenShowsNewAndClearedTexts()
{
    QFETCH(QString, control);
    showForm();
    auto *grid = m_form->findChild<StringGrid *>(QStringLiteral("RzStringGrid1"));
    QWidget *w = m_form->findChild<QWidget *>(control);
    QVERIFY(w);
    const auto show = [&](const QString &text) {
        if (w == grid)
            grid->setCell(5, 2, text);
        else
            w->setProperty("text", text);
    };
    const QRect area(w->mapTo(m_form.get(), QPoint()), w->size());

    show(QStringLiteral("6553.5"));
    QTRY_VERIFY_WITH_TIMEOUT(screenIsCurrent(), kDeadlineMs);
    const QImage filled = onScreen().copy(area);
    show(QString());
    QTRY_VERIFY_WITH_TIMEOUT(screenIsCurrent(), kDeadlineMs);
    const QImage cleared = onScreen().copy(area);
    QVERIFY2(filled != cleared, "the text left no trace on the screen");
    show(QStringLiteral("7"));
    QTRY_VERIFY_WITH_TIMEOUT(screenIsCurrent(), kDeadlineMs);
    QVERIFY(onScreen().copy(area) != cleared);
}

// The first change is held until the window's time is up; the second joins it.
void tst_Painting::changesWithinTheWindowAreOnePaint()
{
    showForm();
    auto *pane = m_form->findChild<QWidget *>(QStringLiteral("RzStatusPane4"));
    PaintCounter counter(pane);
    m_form->SetRecvCount(1);
    // Qt's request to paint the change reaches the window; no timer runs meanwhile.
    QCoreApplication::sendPostedEvents(m_form.get(), QEvent::UpdateRequest);
    QVERIFY(!pacer()->idle());
    QCOMPARE(counter.paints, 0);
    m_form->SetRecvCount(2);
    QTRY_VERIFY_WITH_TIMEOUT(screenIsCurrent(), kDeadlineMs);
    QCOMPARE(counter.paints, 1);
    QCOMPARE(pane->property("text").toString(), QStringLiteral("2"));
}

// A reply's values and the next tick's clearing go to the screen in one paint, right after the
// tick.
void tst_Painting::replyBeforeATickIsPaintedWithIt()
{
    showForm();
    auto *temperature = m_form->findChild<QWidget *>(QStringLiteral("RzStatusPane1"));
    auto *eventId = m_form->findChild<QWidget *>(QStringLiteral("StaticText1"));
    PaintCounter window(m_form.get());
    PaintCounter filled(temperature);
    PaintCounter emptied(eventId);

    m_form->FPollStep = 2; // the reply to step 1: humidity and temperature, in tenths
    const QByteArray reply = ":010422" + QByteArray("00F5").repeated(17) + "7B\r\n";
    m_form->Comm1ReceiveData(nullptr, reply.constData(), quint16(reply.size()));
    QCOMPARE(m_form->FParseCount, 1u);
    QCOMPARE(temperature->property("text").toString(), QStringLiteral("24.5"));
    QCoreApplication::sendPostedEvents(m_form.get(), QEvent::UpdateRequest);
    QVERIFY(!pacer()->idle());
    QCOMPARE(filled.paints, 0);

    m_form->Timer2Timer(); // step 2 empties the event's read-outs
    QCOMPARE(eventId->property("text").toString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(screenIsCurrent(), kDeadlineMs);
    QCOMPARE(filled.paints, 1);
    QCOMPARE(emptied.paints, 1);
    QCOMPARE(window.paints, 1);
}

// The event's and the clock's static texts grow with their values: a five-digit status word is
// shown whole, not cut at the width of the "0" they start with.
void tst_Painting::staticTextsWidenToTheirValues()
{
    showForm();
    m_form->FPollStep = 3; // the reply to step 2: the event, the clock and the two words
    const QByteArray reply = replyOf(4, 1, 8, [](int reg) { return quint16(65000 + reg); });
    m_form->Comm1ReceiveData(nullptr, reply.constData(), quint16(reply.size()));
    QCOMPARE(m_form->FParseCount, 1u);
    for (int n = 1; n <= 8; ++n) {
        const auto *text = m_form->findChild<QLabel *>(QStringLiteral("StaticText%1").arg(n));
        QVERIFY(text);
        QCOMPARE(text->text().size(), 5);
        QVERIFY2(text->width() >= text->fontMetrics().horizontalAdvance(text->text()),
            qPrintable(text->objectName()));
    }
}

QTEST_MAIN(tst_Painting)
#include "tst_painting.moc"
