#include "link/LinkSupervisor.h"
#include "link/PortName.h"
#include "link/RegisterMap.h"
#include "platform/ProfileFile.h"
#include "terminal/Controls.h"
#include "terminal/Dialogs.h"
#include "terminal/DisplaySettings.h"
#include "terminal/FillLayout.h"
#include "terminal/AlarmBanner.h"
#include "terminal/Layout.h"
#include "terminal/LinkStatus.h"
#include "terminal/MainForm.h"
#include "terminal/ScreenLanguage.h"
#include "tests/LogMessages.h"
#include "tests/PtyPair.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <memory>

// The English screen: the program's translations installed into the test as into the terminal.
class tst_English : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void languageSetting_data();
    void languageSetting();
    void unknownLanguageIsLogged();
    void controlsFitTheirText_data();
    void controlsFitTheirText();
    void statusAndBannerFit_data();
    void statusAndBannerFit();
    void noChineseIsLeft();
    void pollCycleLog();
    void dialogsFitTheirPrompts();

private:
    QTemporaryDir m_dir;
    PtyPair m_pty;
};

namespace {

// The scripts the Chinese texts are written in, and their full-width punctuation.
bool hasChinese(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x4E00 && u <= 0x9FFF)
            || (u >= 0xFF00 && u <= 0xFFEF) || u == 0x2105) // ℅, a percent sign in Chinese only
            return true;
    }
    return false;
}

QString shownText(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *box = qobject_cast<const QGroupBox *>(w))
        return box->title();
    return {};
}

// The room a control gives its text: a label's contents, a button's face less its frame.
QSize roomForText(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->contentsRect().size() - QSize(qMax(label->indent(), 0), 0);
    return w->size() - QSize(8, 4);
}

} // namespace

void tst_English::initTestCase()
{
    QVERIFY(installScreenLanguage(DisplaySettings::Language::English, *qApp));
}

// The window's history is off in each configuration here ([History] Path=).
void tst_English::init()
{
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    QVERIFY(m_pty.open());
}

void tst_English::cleanup()
{
    m_pty.close();
}

void tst_English::languageSetting_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("unknown");
    QTest::newRow("no key") << QByteArray("[Display]\n") << QByteArray("en_GB.UTF-8") << false
                            << "";
    QTest::newRow("empty") << QByteArray("[Display]\nLanguage=\n") << QByteArray() << false << "";
    QTest::newRow("zh") << QByteArray("[Display]\nLanguage=zh\n") << QByteArray() << false << "";
    QTest::newRow("en") << QByteArray("[Display]\nLanguage=en\n") << QByteArray() << true << "";
    QTest::newRow("EN") << QByteArray("[Display]\nLanguage=EN\n") << QByteArray() << true << "";
    QTest::newRow("another") << QByteArray("[Display]\nLanguage=fr\n") << QByteArray() << false
                             << "fr";
    QTest::newRow("auto, English")
        << QByteArray("[Display]\nLanguage=auto\n") << QByteArray("en_US.UTF-8") << true << "";
    QTest::newRow("auto, Chinese")
        << QByteArray("[Display]\nLanguage=auto\n") << QByteArray("zh_CN.UTF-8") << false << "";
    QTest::newRow("auto, not a word of en")
        << QByteArray("[Display]\nLanguage=auto\n") << QByteArray("eng") << false << "";
}

void tst_English::languageSetting()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, lang);
    QFETCH(bool, english);
    QFETCH(QString, unknown);
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", lang);
    const DisplaySettings settings = readDisplaySettings(ProfileFile(writeConfig(m_dir, config)));
    qputenv("LC_ALL", saved[0]);
    qputenv("LC_MESSAGES", saved[1]);
    qputenv("LANG", saved[2]);
    QCOMPARE(settings.language == DisplaySettings::Language::English, english);
    QCOMPARE(settings.unknownLanguage, unknown);
}

// Once, at start-up.
void tst_English::unknownLanguageIsLogged()
{
    TMainForm form(writeConfig(m_dir,
                       "[Main]\nComPort=7\n[History]\nPath=\n[Ports]\nCOM7=/nonexistent/tty\n"
                       "[Display]\nLanguage=Klingon\n"),
        Clock::system());
    const QStringList expected = {
        QStringLiteral("Language=Klingon is not a language of the screen (en, zh); it stays Chinese")};
    QCOMPARE(logMessages(form).filter(QStringLiteral("Language=")), expected);
}

void tst_English::controlsFitTheirText_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("fill");
    for (const QSize screen : {QSize(800, 600), QSize(1024, 768), QSize(1920, 1080)}) {
        const QByteArray size
            = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height());
        QTest::newRow(size.constData()) << screen << false;
        QTest::newRow((size + ", Fill=1").constData()) << screen << true;
    }
}

// Every text of the window within its control, and the grid's headings within their columns, as
// the window is laid out for the screen.
void tst_English::controlsFitTheirText()
{
    QFETCH(QSize, screen);
    QFETCH(bool, fill);
    QWidget window;
    const WindowControls controls = buildWindowLayout(&window);
    StringGrid &grid = *controls.RzStringGrid1;
    if (fill) {
        const QSize filled = filledGridSize(screen, grid.verticalScrollBar()->sizeHint().width());
        if (filled != laidOutGridSize())
            layOutFilled(controls.MainPanel, filled, false);
    }
    int checked = 0;
    QStringList cutOff;
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        const QString text = shownText(w);
        if (text.isEmpty())
            continue;
        const QSize room = roomForText(w);
        const QRect needed = w->fontMetrics().boundingRect(
            QRect(QPoint(), QSize(10000, 10000)), Qt::AlignLeft | Qt::AlignTop, text);
        const QByteArray what = w->objectName().toUtf8() + " \"" + text.toUtf8() + "\" needs "
            + QByteArray::number(needed.width()) + 'x' + QByteArray::number(needed.height())
            + ", has " + QByteArray::number(room.width()) + 'x' + QByteArray::number(room.height());
        if (needed.width() > room.width())
            cutOff.append(QString::fromUtf8(what));
        // Every line of a multi-line label.
        if (text.contains(QLatin1Char('\n')) && needed.height() > room.height())
            cutOff.append(QString::fromUtf8(what));
        // A line is centred in its control: what is drawn of it has to lie inside, not the
        // font's whole line height (the Chinese faces' too is taller than some labels). The
        // multi-line labels are the layout's English texts, drawn from the top.
        if (!text.contains(QLatin1Char('\n'))) {
            const QFontMetrics fm = w->fontMetrics();
            const int baseline = (room.height() - fm.height()) / 2 + fm.ascent();
            const QRect ink = fm.tightBoundingRect(text).translated(0, baseline);
            // The layout's 12-pixel labels are as high as their font: a descender's last row
            // of pixels (g, p, y) may touch the edge below, as the layout's own English labels'
            // do; anything more is cut off.
            if (ink.top() < 0 || ink.bottom() > room.height())
                cutOff.append(QString::fromUtf8(what + ", ink from " + QByteArray::number(ink.top())
                    + " to " + QByteArray::number(ink.bottom())));
        }
        ++checked;
    }
    QVERIFY(checked > 20);
    QVERIFY2(cutOff.isEmpty(), qPrintable(cutOff.join(QLatin1String("; "))));

    struct Writer : GridWriter
    {
        StringGrid &grid;
        explicit Writer(StringGrid &g)
            : grid(g)
        { }
        void setCell(int col, int row, const QString &text) override
        {
            grid.setCell(col, row, text);
        }
        void setColWidth(int col, int width) override { grid.setColWidth(col, width); }
    } writer(grid);
    runGridSetup(writer);
    for (int col = 0; col < 4; ++col) {
        const QString heading = grid.cell(col, 0);
        const int needed = grid.fontMetrics().horizontalAdvance(heading);
        // A cell's text starts a few pixels in, as the Chinese headings do.
        QVERIFY2(needed + 4 <= grid.colWidth(col),
            qPrintable(heading + QStringLiteral(" in column %1").arg(col)));
    }
}

void tst_English::statusAndBannerFit_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("banner");
    const QDateTime now(QDate(2027, 1, 3), QTime(5, 8));
    LinkState closed;
    closed.portOpen = false;
    closed.device = QStringLiteral("/dev/ttyUSB0");
    closed.openError = QStringLiteral("no such device");
    closed.polling = false;
    LinkState silent;
    silent.silentSince = now.addDays(-1);
    silent.address = 247;
    silent.polling = false;
    QTest::newRow("port closed, paused")
        << linkStatusText(closed, now)
        << "ALARM 05:08:00 (+12 more)\nevent 65535 on unit 16, type 4\nCtrl+Q: acknowledge";
    QTest::newRow("no reply since yesterday, paused")
        << linkStatusText(silent, now)
        << "ALARM 23:59:59\nSystem Alarm 65535: units 1, 2, 3\nCtrl+Q: acknowledge";
}

// The link's status and the alarm banner wrap their lines in the room the layout gives them.
void tst_English::statusAndBannerFit()
{
    QFETCH(QString, status);
    QFETCH(QString, banner);
    QWidget window;
    buildWindowLayout(&window);
    auto *statusLabel = window.findChild<QLabel *>(QStringLiteral("LinkStatus"));
    auto *bannerWidget = window.findChild<AlarmBanner *>(QStringLiteral("AlarmBanner"));
    QVERIFY(statusLabel && bannerWidget);
    statusLabel->setText(status);
    QVERIFY2(statusLabel->heightForWidth(statusLabel->width()) <= statusLabel->height(),
        qPrintable(status));
    // As the banner draws it: within its edges, wrapped.
    const QRect room = bannerWidget->rect().adjusted(6, 2, -6, -2);
    const QRect needed = bannerWidget->fontMetrics().boundingRect(
        room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, banner);
    QVERIFY2(room.contains(needed), qPrintable(banner));
}

// Each text the operator sees on the English screen: the window, its hidden menu, the grid's
// headings and the log.
void tst_English::noChineseIsLeft()
{
    TMainForm form(
        writeConfig(m_dir, "[Main]\nComPort=7\n[History]\nPath=\n[Ports]\nCOM7=/nonexistent/tty\n"), Clock::system());
    QVERIFY2(!hasChinese(form.windowTitle()), qPrintable(form.windowTitle()));
    for (const QWidget *w : form.findChildren<QWidget *>())
        QVERIFY2(!hasChinese(shownText(w)), qPrintable(w->objectName() + u' ' + shownText(w)));
    const QList<QAction *> actions = form.findChildren<QAction *>();
    QVERIFY(actions.size() >= 6);
    for (const QAction *action : actions)
        QVERIFY2(!hasChinese(action->text()), qPrintable(action->text()));
    const auto *grid = form.findChild<StringGrid *>(QStringLiteral("RzStringGrid1"));
    QVERIFY(grid);
    for (int col = 0; col < 4; ++col)
        QVERIFY2(!hasChinese(grid->cell(col, 0)), qPrintable(grid->cell(col, 0)));
    QCOMPARE(logMessages(form).value(0),
        QStringLiteral("Serial port failed to open: /nonexistent/tty: no such device"));
    QVERIFY2(!hasChinese(logText(form)), qPrintable(logText(form)));
}

// The lines of a whole poll cycle in English, the requests' own lines aside.
void tst_English::pollCycleLog()
{
    TMainForm form(
        writeConfig(m_dir,
            QByteArray("[Main]\nComPort=7\n[History]\nPath=\n[Ports]\nCOM7=") + m_pty.slavePath.toLocal8Bit() + '\n'),
        Clock::system());
    for (int tick = 0; tick < 19; ++tick)
        form.Timer2Timer();
    QStringList lines;
    for (const QString &message : logMessages(form)) {
        const bool request = message.startsWith(QLatin1String("send("))
            || QRegularExpression(QStringLiteral("^[0-9A-F ]+$")).match(message).hasMatch();
        if (!request)
            lines.append(message);
    }
    const QStringList expected = {
        "Serial port open.",
        "Alarm reset first:",
        "Poll cycle begins:",
        "Temperature and humidity: 105~121",
        "First data: 1~8",
        "Data part 1: 9~56",
        "Data part 2: 57~104",
        "Data part 3: 137~168",
        "Data part 4: 169~216",
        "Data part 5: 217~264",
        "Data part 6: 265~312",
        "Data part 7: 313~344",
        "Data part 8: 345~376",
        "Data part 9: 35~82",
        "Data part 10: 83~114",
        "Data part 11: 243~290",
        "Data part 12: 291~322",
        "Data part 13: 339~370",
        "Data part 14: 371~402",
        "Data part 15: 419~466",
        "Data part 16: 467~514",
    };
    // Joined, so that a difference shows in the failure.
    QCOMPARE(lines.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

// The port and address dialogs, laid out around their English prompts.
void tst_English::dialogsFitTheirPrompts()
{
    for (const char *prompt : {"请输入新的串口号：", "请输入新的地址："}) {
        const QString text = QCoreApplication::translate("TMainForm", prompt);
        QVERIFY(!hasChinese(text));
        InputQuery dialog(QStringLiteral("title"), text, QStringLiteral("1"));
        dialog.show();
        const auto *label = dialog.findChild<QLabel *>(QStringLiteral("Prompt"));
        QVERIFY(label);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width(),
            qPrintable(text));
    }
}

QTEST_MAIN(tst_English)
#include "tst_english.moc"
