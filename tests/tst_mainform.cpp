#include "link/Comm.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/AlarmBanner.h"
#include "terminal/Controls.h"
#include "terminal/HistoryView.h"
#include "terminal/MainForm.h"
#include "tests/LogMessages.h"
#include "tests/ManualClock.h"
#include "tests/PtyPair.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>

using namespace std::chrono_literals;

// A configuration with nothing to say about itself: the port outcome is the log's one line.
const QByteArray kMainOnly = "[Main]\n";

class tst_MainForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startWithoutConfig();
    void configValues_data();
    void configValues();
    void portOutcomeIsLogged_data();
    void portOutcomeIsLogged();
    void configProblemIsLogged_data();
    void configProblemIsLogged();
    void layout_data();
    void layout();
    void focusOrder();
    void focusShowsOnceTheKeyboardMovedIt();
    void logIsEmptiedAfter300Lines();
    void hiddenLogCatchesUpWhenShown();
    void wrappedEntriesCountEveryDisplayLine();
    void midnightStampIsTheDateAlone();
    void countersWrapAndReset();
    void helpLabelsLieBeneathTheGrid_data();
    void helpLabelsLieBeneathTheGrid();
    void floodIsLoggedWithinBounds();
    void fixedRowAndColumnStayInView();
    void linkStateInSight();
    void closedPortSaysWhy();
    void alarmBannerUntilAcknowledged();
    void alarmBannerInViewOnASmallScreen();
    void historyKeyWhateverHasTheFocus_data();
    void historyKeyWhateverHasTheFocus();
    void historyOffForWantOfAHomeIsLogged_data();
    void historyOffForWantOfAHomeIsLogged();

private:
    // The clock is passed by reference and the form follows its later changes, so a test has to
    // declare its own clock before the form.
    std::unique_ptr<TMainForm> makeForm(
        const QByteArray &config, const Clock &clock = Clock::system());
    QStringList logLines(TMainForm &form) const;

    QTemporaryDir m_dir;
    PtyPair m_pty;
};

void tst_MainForm::init()
{
    // A port without a [Ports] entry must never reach a real serial device in a test.
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    QVERIFY(m_pty.open());
}

void tst_MainForm::cleanup()
{
    m_pty.close();
    // The directory outlives the single test, so a Config.ini left behind would be read by a later
    // form made with a null config. The result is ignored because the test may have written no
    // file.
    QFile::remove(m_dir.filePath(QStringLiteral("Config.ini")));
}

std::unique_ptr<TMainForm> tst_MainForm::makeForm(const QByteArray &config, const Clock &clock)
{
    QByteArray text = config;
    // The data tables are filled before init opens the terminal, so their rows can't contain its
    // path and carry the @PTY@ mark instead. Texts without the mark pass through unchanged.
    text.replace("@PTY@", m_pty.slavePath.toLocal8Bit());
    // Asks for null, not for empty: QByteArray() selects a path without a file, while
    // QByteArray("") would still go through writeConfig.
    const QString path
        = config.isNull() ? m_dir.filePath(QStringLiteral("Config.ini")) : writeConfig(m_dir, text);
    return std::make_unique<TMainForm>(path, clock);
}

QStringList tst_MainForm::logLines(TMainForm &form) const
{
    // Splitting an empty text yields one empty string, so the list never has size 0, and an entry
    // with a line break in it counts as several lines.
    return logText(form).split(QLatin1Char('\n'));
}

void tst_MainForm::startWithoutConfig()
{
    auto form = makeForm(QByteArray());
    QCOMPARE(form->FComPort, 1);
    QCOMPARE(form->FDeviceAddr, 1);
    QCOMPARE(form->Timer2->interval(), 3000u);
    QVERIFY(form->Timer2->enabled());
    QVERIFY(form->Timer1->enabled());
    QCOMPARE(form->Timer1->interval(), 1000u);
    QCOMPARE(form->FPollStep, quint8(0));
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM1"));
    QVERIFY(!QFileInfo::exists(form->configPath()));
    // COM1 has no [Ports] entry here, so it resolves under the prefix set in init, where no device
    // exists, and opening fails.
    QVERIFY(!form->Comm1->isOpen());
}

void tst_MainForm::configValues_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("commName");
    QTest::addColumn<int>("addr");
    QTest::addColumn<quint32>("interval");

    QTest::newRow("values") << QByteArray("[Main]\nComPort=5\nAddr=300\nInterval=250\n") << "COM5"
                            << 300 << 250u;
    // A leading $ marks hexadecimal, so $A is 10 and gives COM10.
    QTest::newRow("hex port") << QByteArray("[Main]\nComPort=$A\n") << "COM10" << 1 << 3000u;
    QTest::newRow("0x port") << QByteArray("[main]\ncomport=0x0A\n") << "COM10" << 1 << 3000u;
    // A value has to parse as a whole: 5x does not become 5 but falls back to 3000, and the empty
    // Addr falls back to 1.
    QTest::newRow("bad values take defaults")
        << QByteArray("[Main]\nComPort=abc\nAddr=\nInterval=5x\n") << "COM1" << 1 << 3000u;
    // The interval is held in 32 unsigned bits, so -1 wraps to 4294967295 and is neither rejected
    // nor replaced by the default.
    QTest::newRow("interval -1") << QByteArray("[Main]\nInterval=-1\n") << "COM1" << 1
                                 << 4294967295u;
    QTest::newRow("interval 0") << QByteArray("[Main]\nInterval=0\n") << "COM1" << 1 << 0u;
    QTest::newRow("other section") << QByteArray("[Other]\nComPort=7\n") << "COM1" << 1 << 3000u;
}

void tst_MainForm::configValues()
{
    QFETCH(QByteArray, config);
    auto form = makeForm(config);
    QTEST(form->Comm1->CommName(), "commName");
    QTEST(form->FDeviceAddr, "addr");
    QTEST(form->Timer2->interval(), "interval");
}

void tst_MainForm::portOutcomeIsLogged_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("open");

    QTest::newRow("opens") << QByteArray("[Main]\nComPort=7\n[Ports]\nCOM7=@PTY@\n")
                           << QStringLiteral("串口打开成功！") << true;
    QTest::newRow("fails") << QByteArray("[Main]\nComPort=7\n[Ports]\nCOM7=/no/such/device\n")
                           << QStringLiteral("串口打开失败！ /no/such/device: no such device")
                           << false;
    QTest::newRow("fails, not a serial device")
        << QByteArray("[Main]\nComPort=7\n[Ports]\nCOM7=/dev/null\n")
        << QStringLiteral("串口打开失败！ /dev/null: not a serial device") << false;
    QTest::newRow("fails, /dev/tty")
        << QByteArray("[Main]\nComPort=7\n[Ports]\nCOM7=/dev/tty\n")
        << QStringLiteral("串口打开失败！ /dev/tty: the controlling terminal of whoever runs the "
                          "terminal (/dev/tty), not a serial line")
        << false;
}

void tst_MainForm::portOutcomeIsLogged()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, line);
    QFETCH(bool, open);
    auto form = makeForm(config);
    const QStringList lines = logLines(*form);
    // A fresh form logs the outcome of opening the port and nothing else; other tests build on
    // this when they count that line as entry 1.
    QCOMPARE(lines.size(), 1);
    // The stamp in front varies with the time, so the comparison starts at the full-width colon
    // that ends it.
    QVERIFY2(lines.first().endsWith(QStringLiteral("：") + line), qPrintable(lines.first()));
    QCOMPARE(form->Comm1->isOpen(), open);
    QVERIFY(form->Timer2->enabled());
}

void tst_MainForm::configProblemIsLogged_data()
{
    QTest::addColumn<QByteArray>("config"); // null: no file
    QTest::addColumn<QString>("problem"); // after the file's path; empty: nothing is said

    QTest::newRow("no file") << QByteArray() << " cannot be read (no such file or directory)";
    QTest::newRow("no [Main] section")
        << QByteArray("[Ports]\nCOM1=/no/such/device\n") << " holds no [Main] section";
    QTest::newRow("[Main] section, no key") << kMainOnly << "";
}

// The defaults are taken with a word in the log, once, before the port's outcome.
void tst_MainForm::configProblemIsLogged()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, problem);
    auto form = makeForm(config);
    const QStringList lines = logLines(*form);
    const QString path = QDir(m_dir.path()).absoluteFilePath(QStringLiteral("Config.ini"));
    QStringList expected;
    if (!problem.isEmpty())
        expected << QStringLiteral("：") + path + problem
                + QStringLiteral("; the defaults apply (ComPort=1, Addr=1, Interval=3000)");
    expected << QStringLiteral("串口打开失败！");
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].contains(expected[i]), qPrintable(lines[i]));
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM1"));
}

void tst_MainForm::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("MainPanel") << "MainPanel"
                               << "MainForm" << QRect(-48, -68, 1009, 713) << "";
    QTest::newRow("Memo1") << "Memo1"
                           << "MainForm" << QRect(8, 516, 753, 153) << "";
    QTest::newRow("RzLabel1") << "RzLabel1"
                              << "MainPanel" << QRect(292, 8, 352, 33) << "岚拓空调数据显示终端";
    QTest::newRow("RzGroupBox1") << "RzGroupBox1"
                                 << "MainPanel" << QRect(24, 57, 249, 145) << "part1";
    QTest::newRow("RzStringGrid1") << "RzStringGrid1"
                                   << "MainPanel" << QRect(24, 216, 881, 365) << "";
    QTest::newRow("RzLabel3 leading blank")
        << "RzLabel3"
        << "MainPanel" << QRect(164, 611, 144, 12) << " CTRL +  F      基本信息";
    QTest::newRow("RzLabel16 blanks")
        << "RzLabel16"
        << "MainPanel" << QRect(450, 659, 150, 12) << "CTRL +  X      退      出";
    QTest::newRow("RzStatusPane3 empty") << "RzStatusPane3"
                                         << "MainPanel" << QRect(920, 600, 49, 20) << "";
    QTest::newRow("RzButton1") << "RzButton1"
                               << "MainPanel" << QRect(920, 678, 81, 25) << "Reset";
    QTest::newRow("RzButton2") << "RzButton2"
                               << "MainPanel" << QRect(920, 558, 81, 25) << "display_help";
    QTest::newRow("RzStatusPane1") << "RzStatusPane1"
                                   << "Panel1" << QRect(169, 16, 113, 49) << "0";
    QTest::newRow("RzLabel5") << "RzLabel5"
                              << "Panel1" << QRect(33, 24, 112, 32) << "温       度";
    QTest::newRow("RzLabel8") << "RzLabel8"
                              << "Panel1" << QRect(297, 88, 29, 29) << "℅";
    QTest::newRow("Label4 CR LF") << "Label4"
                                  << "RzGroupBox1" << QRect(145, 88, 96, 48)
                                  << "0 -> message, \r\n1 -> alarm\r\n2 -> warning, \r\n"
                                     "3 and 4 -> reset";
    QTest::newRow("StaticText7") << "StaticText7"
                                 << "RzGroupBox2" << QRect(128, 98, 10, 16) << "0";
    QTest::newRow("Label9") << "Label9"
                            << "RzGroupBox2" << QRect(30, 118, 78, 12) << "System Status";
}

void tst_MainForm::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    auto form = makeForm(QByteArray());
    QCOMPARE(form->windowTitle(), QStringLiteral("岚拓空调显示终端"));
    QCOMPARE(form->frameGeometry(), QRect(88, 53, 805, 688));
    auto *w = form->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    // These three rows check geometry and leave the text column empty. The other widgets are read
    // through the text property, whatever their class.
    if (name != QLatin1String("Memo1") && name != QLatin1String("MainPanel")
        && name != QLatin1String("RzStringGrid1"))
        QTEST(w->property("text").toString(), "text");
    QCOMPARE(form->findChild<QWidget *>("Memo1")->isHidden(), true);
    auto *grid = form->findChild<StringGrid *>("RzStringGrid1");
    QCOMPARE(grid->colCount(), 20);
    QCOMPARE(grid->rowCount(), 42);
}

void tst_MainForm::focusOrder()
{
    auto form = makeForm(QByteArray());
    form->show();
    // Hidden widgets are passed over below, and the log starts hidden, so it has to be shown to
    // appear in the order.
    form->findChild<QWidget *>("Memo1")->show();
    QStringList order;
    QWidget *w = form->findChild<QWidget *>("RzButton1");
    for (int i = 0; i < 4; ++i, w = w->nextInFocusChain()) {
        // The focus chain is a ring that also holds widgets which take no focus. Skipping ends at
        // the latest back at RzButton1, which qualifies.
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(form.get()))
            w = w->nextInFocusChain();
        order << w->objectName();
    }
    QCOMPARE(order, QStringList({"RzButton1", "RzStringGrid1", "RzButton2", "Memo1"}));
}

// The button that has the focus at the start looks as laid out; once Tab has moved the focus,
// the focused button shows its frame and the grid its current cell.
void tst_MainForm::focusShowsOnceTheKeyboardMovedIt()
{
    auto form = makeForm(QByteArray());
    form->Timer1->setEnabled(false);
    auto *reset = form->findChild<QPushButton *>("RzButton1");
    auto *grid = form->findChild<StringGrid *>("RzStringGrid1");
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    reset->setFocus(Qt::ActiveWindowFocusReason);
    const QImage untouched = reset->grab().toImage();
    reset->clearFocus();
    // The picture without focus equals the one with it, so untouched serves as the plain look for
    // the comparison after the Tab keys.
    QCOMPARE(reset->grab().toImage(), untouched);
    const QRect cell = grid->visibleCellRect(1, 1);
    const QColor highlight = grid->palette().color(QPalette::Highlight);
    // Grabs the cell afresh at each call and samples one pixel near its corner, where a
    // highlighted cell shows its fill.
    const auto currentShown
        = [&] { return grid->viewport()->grab(cell).toImage().pixelColor(4, 4) == highlight; };
    QVERIFY(!currentShown());

    reset->setFocus(Qt::ActiveWindowFocusReason);
    QTest::keyClick(reset, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), grid);
    QVERIFY(currentShown());
    // Two more Tabs go by way of RzButton2 back to RzButton1, because the hidden log is left out
    // of the round.
    QTest::keyClick(grid, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), reset);
    QVERIFY(!currentShown());
    const QImage framed = reset->grab().toImage();
    QVERIFY(framed != untouched);
    // The dotted frame, three pixels inside the edge.
    int dots = 0;
    // For a button 81 pixels wide, x runs from 4 to 76, which is 73 pixels, and at least 24 of
    // them must be dark. A third leaves room for the gaps between the dots.
    for (int x = 4; x < framed.width() - 4; ++x)
        dots += qGray(framed.pixel(x, 3)) < 96;
    QVERIFY2(dots >= (framed.width() - 8) / 3, qPrintable(QString::number(dots)));
}

void tst_MainForm::logIsEmptiedAfter300Lines()
{
    auto form = makeForm(kMainOnly);
    const auto entries = [&] { return caughtUpLog(*form).blockCount(); };
    QCOMPARE(form->logLineCount(), 1); // the port outcome
    for (int i = 2; i <= 300; ++i)
        form->AddLog(QString::number(i));
    QCOMPARE(entries(), 300);
    form->AddLog(QStringLiteral("301"));
    QCOMPARE(entries(), 301);
    form->AddLog(QStringLiteral("alone"));
    QCOMPARE(entries(), 1);
    QVERIFY(logText(*form).endsWith(QStringLiteral("：alone")));
}

// Entries given while the log is hidden wait outside its document; shown, it holds them one per
// line, as a log on screen all along would, without what the 300-line rule emptied meanwhile.
void tst_MainForm::hiddenLogCatchesUpWhenShown()
{
    auto form = makeForm(kMainOnly);
    form->Timer2->setEnabled(false);
    auto *memo = form->findChild<LogMemo *>("Memo1");
    for (int i = 2; i <= 310; ++i) // emptied before "302": the port outcome and 2..301 filled it
        form->AddLog(QString::number(i));
    QVERIFY(memo->document()->isEmpty());
    QCOMPARE(memo->waitingEntries(), 9);

    form->show();
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(memo->waitingEntries(), 0);
    QCOMPARE(memo->blockCount(), 9);
    QVERIFY(memo->document()->firstBlock().text().endsWith(QStringLiteral("：302")));
    QVERIFY(memo->document()->lastBlock().text().endsWith(QStringLiteral("：310")));
    form->AddLog(QStringLiteral("shown"));
    QCOMPARE(memo->waitingEntries(), 0);
    QCOMPARE(memo->blockCount(), 10);
    QVERIFY(memo->document()->lastBlock().text().endsWith(QStringLiteral("：shown")));
}

// The count that drives the 300-line rule matches what the memo shows once it is on screen.
void tst_MainForm::wrappedEntriesCountEveryDisplayLine()
{
    auto form = makeForm(QByteArray());
    form->Timer2->setEnabled(false); // no poll tick adds its lines meanwhile
    const QString dump = QStringLiteral("3A 30 31 ").repeated(70); // a long hex dump
    form->AddLog(dump);
    form->AddLog(QStringLiteral("short"));
    form->AddLog(QString(400, QLatin1Char('X'))); // no blank to wrap at
    // Same shapes with other digits: counted from the first of each shape.
    form->AddLog(QStringLiteral("FF 09 B7 ").repeated(70));
    form->AddLog(QStringLiteral("取部分数据10：83~114 ").repeated(12));
    form->AddLog(QStringLiteral("取部分数据16：467~514 ").repeated(12));
    // Taken while the log has never been on screen, so the lines are worked out without a shown
    // layout. Seven entries exist with the port outcome, so a count above 6 means at least one
    // line for each.
    const int counted = form->logLineCount();
    QVERIFY(counted > 6);

    form->show();
    auto *memo = form->findChild<QPlainTextEdit *>("Memo1");
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    int shown = 0;
    // The shown log keeps its newest entry in view, so the older ones are laid out on demand.
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
        // Asking for the rectangle makes the layout lay out this block; without it lineCount could
        // be 0 for a block that was never in view.
        QVERIFY(memo->document()->documentLayout()->blockBoundingRect(b).isValid());
        shown += b.layout()->lineCount();
    }
    QCOMPARE(counted, shown);
}

void tst_MainForm::midnightStampIsTheDateAlone()
{
    const QDate date(2026, 12, 22);
    ManualClock clock(QDateTime(date, QTime(23, 59, 59)));
    auto form = makeForm(kMainOnly, clock);
    const QLocale locale;
    const QString shortDate = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
    clock.setWall(QDateTime(date, QTime(0, 0, 0)));
    form->AddLog(QStringLiteral("midnight"));
    clock.setWall(QDateTime(date, QTime(0, 0, 1)));
    form->AddLog(QStringLiteral("later"));
    const QStringList lines = logLines(*form);
    QCOMPARE(lines.at(1), shortDate + QStringLiteral("：midnight"));
    QVERIFY2(lines.at(2).startsWith(shortDate + QLatin1Char(' ')), qPrintable(lines.at(2)));
    QVERIFY(lines.at(2).endsWith(QStringLiteral("：later")));
}

void tst_MainForm::countersWrapAndReset()
{
    auto form = makeForm(QByteArray());
    auto text = [&](const char *pane) {
        return form->findChild<QWidget *>(pane)->property("text").toString();
    };
    QCOMPARE(text("RzStatusPane3"), QString());
    QCOMPARE(text("RzStatusPane4"), QString());
    QCOMPARE(text("RzStatusPane5"), QString());

    // The largest 32-bit value; adding 1 below wraps to 0, and the pane has to follow.
    form->SetSendCount(4294967295u);
    QCOMPARE(text("RzStatusPane3"), QStringLiteral("4294967295"));
    form->SetSendCount(form->FSendCount + 1);
    QCOMPARE(text("RzStatusPane3"), QStringLiteral("0"));
    form->SetRecvCount(7);
    // 2 to the power of 31 would come out negative if the count were printed as signed.
    form->SetParseCount(2147483648u);
    QCOMPARE(text("RzStatusPane5"), QStringLiteral("2147483648"));

    QTest::mouseClick(form->findChild<QPushButton *>("RzButton1"), Qt::LeftButton);
    for (const char *pane : {"RzStatusPane3", "RzStatusPane4", "RzStatusPane5"})
        QCOMPARE(text(pane), QStringLiteral("0"));
    QCOMPARE(form->FRecvCount, 0u);
    QCOMPARE(form->FParseCount, 0u);
}

// The hint labels are drawn on the panel beneath the grid: with the help area covered, the grid
// is what lies over each label and what is painted there.
void tst_MainForm::helpLabelsLieBeneathTheGrid_data()
{
    QTest::addColumn<QString>("label");
    for (const char *label :
        {"RzLabel2", "RzLabel3", "RzLabel4", "RzLabel9", "RzLabel17", "RzLabel13", "RzLabel16"})
        QTest::newRow(label) << QString::fromLatin1(label);
}

void tst_MainForm::helpLabelsLieBeneathTheGrid()
{
    QFETCH(QString, label);
    auto form = makeForm(QByteArray());
    form->Timer1->setEnabled(false);
    auto *panel = form->findChild<QWidget *>(QStringLiteral("MainPanel"));
    auto *grid = form->findChild<QWidget *>(QStringLiteral("RzStringGrid1"));
    auto *hint = form->findChild<QWidget *>(label);
    QVERIFY(hint);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QRect area = hint->geometry();

    // Uncovered, the label's text is what the panel shows there.
    QCOMPARE(grid->height(), 365);
    QCOMPARE(panel->childAt(area.center()), hint);
    const QImage shown = panel->grab(area).toImage();
    QImage background(shown.size(), shown.format());
    background.fill(shown.pixel(0, 0));
    QVERIFY2(shown != background, "the label paints no text");

    // The grid grows to 216 + 465 = 681, which reaches below RzLabel16, whose bottom is at 659 +
    // 12 = 671.
    form->RzButton2Click();
    QCOMPARE(grid->height(), 465);
    QWidget *onTop = panel->childAt(area.center());
    // The topmost widget may be a child of the grid, such as its viewport, so ancestry counts as
    // well as identity.
    QVERIFY2(onTop && (onTop == grid || grid->isAncestorOf(onTop)),
        qPrintable(onTop ? onTop->objectName() : QStringLiteral("nothing")));
    // RzLabel3 at (164, 611) in the panel becomes (140, 395) in the grid, whose origin there is
    // (24, 216).
    const QRect inGrid(grid->mapFrom(panel, area.topLeft()), area.size());
    QCOMPARE(panel->grab(area).toImage(), grid->grab(inGrid).toImage());
}

// A flood of input: the log takes only so many received bytes a second and says in one line
// what it left out, before the next chunk it shows; the counters count every chunk.
void tst_MainForm::floodIsLoggedWithinBounds()
{
    ManualClock clock(QDateTime(QDate(2026, 12, 24), QTime(21, 0, 0)));
    auto form = makeForm(QByteArray(), clock);
    const QByteArray noise(2048, '\x5A');
    for (int i = 0; i < 50; ++i)
        form->Comm1ReceiveData(nullptr, noise.constData(), quint16(noise.size()));
    QCOMPARE(form->FRecvCount, 50u);
    QStringList lines = logLines(*form);
    // 8192 bytes a second are shown: four chunks of 2048.
    const qsizetype shown = lines.filter(QStringLiteral("：recv(2048):")).size();
    QCOMPARE(shown, 4);
    QVERIFY(lines.filter(QStringLiteral("not shown")).isEmpty());

    // The next chunk comes before the window's end is seen to: it brings the summary.
    clock.advance(2s);
    form->FPollStep = 2; // expects the 79-character reply to step 1
    // 7 characters in front, 17 times 4 in the middle and 4 at the end make 79.
    const QByteArray reply = ":010422" + QByteArray("00F5").repeated(17) + "7B\r\n";
    form->Comm1ReceiveData(nullptr, reply.constData(), quint16(reply.size()));
    QCOMPARE(form->FRecvCount, 51u);
    QCOMPARE(form->FParseCount, 1u);
    lines = logLines(*form);
    QCOMPARE(lines.size() >= 3, true);
    const int unshown = 50 - int(shown);
    // Counted from the end come one closing line, the heading of the reply and the summary, which
    // thus precedes the chunk that brought it. It speaks of 50 - 4 = 46 chunks, or 94208 bytes.
    QVERIFY2(lines.at(lines.size() - 3)
                 .endsWith(QStringLiteral("：recv not shown: %1 chunks, %2 bytes")
                               .arg(unshown)
                               .arg(unshown * 2048)),
        qPrintable(lines.at(lines.size() - 3)));
    QVERIFY(lines.at(lines.size() - 2).endsWith(QStringLiteral("：recv(79):")));
}

// Scrolling moves the unit cells under the fixed row and column, which are painted unmoved: what
// the view paints after scrolling by 10 rows and 3 columns is what it painted before, moved by
// exactly that many cells, with the fixed column showing the row numbers of the rows in view.
void tst_MainForm::fixedRowAndColumnStayInView()
{
    constexpr int kRowsScrolled = 10;
    constexpr int kColsScrolled = 3;
    auto form = makeForm(QByteArray());
    auto *grid = form->findChild<StringGrid *>("RzStringGrid1");
    for (int row = 1; row < grid->rowCount(); ++row)
        for (int col = 1; col < grid->colCount(); ++col)
            grid->setCell(col, row, QStringLiteral("%1:%2").arg(col).arg(row));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QWidget *view = grid->viewport();
    const int pitch = grid->rowHeight();
    const int fixedWidth = grid->colWidth(0);
    // The bar moves by whole columns, whose widths may differ, so the pixel shift is the sum over
    // columns 1 to 3.
    int shift = 0;
    for (int col = 1; col <= kColsScrolled; ++col)
        shift += grid->colWidth(col);
    const QImage before = view->grab().toImage();

    grid->verticalScrollBar()->setValue(kRowsScrolled);
    grid->horizontalScrollBar()->setValue(kColsScrolled);
    // Row 0 and column 0 are fixed, so bar value 0 puts row 1 on top, and value 10 gives row 11.
    QCOMPARE(grid->topRow(), 1 + kRowsScrolled);
    QCOMPARE(grid->leftCol(), 1 + kColsScrolled);
    const QImage after = view->grab().toImage();

    // Both the old and the new place of each compared area lie in view.
    const int width = view->width() - fixedWidth - shift;
    const int height = view->height() - pitch - kRowsScrolled * pitch;
    // Empty areas would compare equal and prove nothing, so at least one full row has to be left.
    QVERIFY(width > 0 && height >= pitch);
    const int firstX = fixedWidth + shift;
    const int firstY = pitch + kRowsScrolled * pitch;

    // The row number under the header and the column titles changed.
    const QRect firstRowNumber(0, pitch, fixedWidth, pitch);
    // Without a change here, equal pictures further down could also come from blank headers.
    QVERIFY(after.copy(firstRowNumber) != before.copy(firstRowNumber));
    const QRect titles(fixedWidth, 0, width, pitch);
    QVERIFY(after.copy(titles) != before.copy(titles));
    const QRect corner(0, 0, fixedWidth, pitch);
    QCOMPARE(after.copy(corner), before.copy(corner));
    // What now stands beside the corner is what stood shift pixels further right; the row numbers
    // are compared the same way vertically, the cells in both directions.
    QCOMPARE(after.copy(titles), before.copy(firstX, 0, width, pitch));
    QCOMPARE(after.copy(0, pitch, fixedWidth, height), before.copy(0, firstY, fixedWidth, height));
    QCOMPARE(
        after.copy(fixedWidth, pitch, width, height), before.copy(firstX, firstY, width, height));
}

// While all is well the status says nothing; a whole cycle without a decoded reply and a pause
// each say so, in the window, as the ticks go.
void tst_MainForm::linkStateInSight()
{
    ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0)));
    auto form = makeForm("[Main]\nComPort=1\nAddr=7\nInterval=100\n[Ports]\nCOM1=@PTY@\n", clock);
    form->Timer1->setEnabled(false);
    auto *status = form->findChild<QLabel *>("LinkStatus");
    QVERIFY(form->Comm1->isOpen());
    QVERIFY(status->isHidden());
    for (int tick = 1; tick < 19; ++tick)
        clock.pass(100ms);
    QVERIFY(status->isHidden());
    clock.pass(100ms);
    QVERIFY(!status->isHidden());
    QCOMPARE(status->text(), QStringLiteral("no reply from address 7 since 09:30"));
    form->N6Click();
    QCOMPARE(status->text(), QStringLiteral("polling paused (Ctrl+P)"));
    form->N6Click();
    QCOMPARE(status->text(), QStringLiteral("no reply from address 7 since 09:30"));
    // A reply from another slave is no answer; a sound reply from slave 7 (inputs 1 to 8, the
    // reply to step 2) ends the silence.
    const QByteArray stranger = ":01041000010002000300040005000600070008C7\r\n";
    form->FPollStep = 3;
    form->Comm1ReceiveData(nullptr, stranger.constData(), quint16(stranger.size()));
    QVERIFY(!status->isHidden());
    const QByteArray reply = ":07041000010002000300040005000600070008C1\r\n";
    form->FPollStep = 3;
    form->Comm1ReceiveData(nullptr, reply.constData(), quint16(reply.size()));
    QVERIFY(status->isHidden());
    QVERIFY(form->linkState() == (LinkState{true, {}, {}, true, std::nullopt, 7}));
}

void tst_MainForm::closedPortSaysWhy()
{
    const QString missing = m_dir.filePath("ttyUSB0");
    auto form = makeForm("[Main]\nComPort=1\n[Ports]\nCOM1=" + missing.toLocal8Bit() + "\n");
    auto *status = form->findChild<QLabel *>("LinkStatus");
    QVERIFY(!status->isHidden());
    QCOMPARE(status->text(), QStringLiteral("port closed: %1: no such device").arg(missing));
    form->N6Click();
    QCOMPARE(status->text(),
        QStringLiteral("port closed: %1: no such device\npolling paused (Ctrl+P)").arg(missing));
}

// A new alarm in a decoded reply shows its banner, which stays, also once the controller's
// alarm is reset, until Ctrl+Q.
void tst_MainForm::alarmBannerUntilAcknowledged()
{
    qputenv("TZ", "UTC");
    ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0), Qt::UTC));
    auto form = makeForm(QByteArray(), clock);
    auto *banner = form->findChild<AlarmBanner *>("AlarmBanner");
    QVERIFY(banner->isHidden());
    // Inputs 1 to 8: System Alarm (register 7) holds 7, units 1 to 3.
    const QByteArray alarm = ":01041000010002000300040005000600070008C7\r\n";
    form->FPollStep = 3;
    form->Comm1ReceiveData(nullptr, alarm.constData(), quint16(alarm.size()));
    QVERIFY(!banner->isHidden());
    QCOMPARE(banner->text(),
        QStringLiteral("ALARM 09:30:00\nSystem Alarm 7: units 1, 2, 3\nCtrl+Q: acknowledge"));
    // The same words again raise nothing new; the banner stays until the key.
    form->FPollStep = 3;
    form->Comm1ReceiveData(nullptr, alarm.constData(), quint16(alarm.size()));
    QVERIFY(!banner->isHidden());
    form->AcknowledgeKeyClick();
    QVERIFY(banner->isHidden());
    form->FPollStep = 3;
    form->Comm1ReceiveData(nullptr, alarm.constData(), quint16(alarm.size()));
    QVERIFY(banner->isHidden());
}

// On a screen smaller than the panel (offscreen: 800 x 600) the banner's corner is scrolled
// out of view: the banner stands at the edge of the part in view, and goes back to its place
// when the panel is scrolled home.
void tst_MainForm::alarmBannerInViewOnASmallScreen()
{
    auto form = makeForm(QByteArray());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->SetFullScreen();
    auto *banner = form->findChild<AlarmBanner *>("AlarmBanner");
    const QByteArray alarm = ":01041000010002000300040005000600070008C7\r\n";
    form->FPollStep = 3;
    form->Comm1ReceiveData(nullptr, alarm.constData(), quint16(alarm.size()));
    QVERIFY(!banner->isHidden());
    const auto onWindow
        = [&] { return QRect(banner->mapTo(form.get(), QPoint()), banner->size()); };
    // Its corner lies left of the window.
    QVERIFY(banner->mapTo(form.get(), QPoint(24, 4) - banner->pos()).x() < 0);
    QVERIFY(form->rect().contains(onWindow()));
    form->findChild<QShortcut *>("ScrollHome")->activated();
    QCOMPARE(banner->pos(), QPoint(24, 4));
    QVERIFY(form->rect().contains(onWindow()));
}

void tst_MainForm::historyKeyWhateverHasTheFocus_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("back"); // the key that closes the view
    QTest::newRow("the log, back by Escape") << "Memo1"
                                             << "Escape";
    QTest::newRow("the grid, back by Ctrl+H") << "RzStringGrid1"
                                              << "ctrl+h";
    QTest::newRow("Reset, back by Escape") << "RzButton1"
                                           << "Escape";
}

// Ctrl+H opens the view over the whole window from any control, the log's text field too, and
// the way back gives the focus to that control.
void tst_MainForm::historyKeyWhateverHasTheFocus()
{
    QFETCH(QString, focus);
    QFETCH(QString, back);
    auto form = makeForm(QByteArray());
    form->Timer1->setEnabled(false);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->N4Click();
    auto *control = form->findChild<QWidget *>(focus);
    control->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control);
    QTest::keyClick(control, Qt::Key_H, Qt::ControlModifier);
    auto *view = form->findChild<HistoryView *>();
    QVERIFY(view && form->historyShown());
    QCOMPARE(view->geometry(), form->rect());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("HistoryEvents"));
    QTest::keyClick(QApplication::focusWidget(), '3');
    QCOMPARE(view->span(), 2);
    if (back == "Escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!form->historyShown());
    QCOMPARE(QApplication::focusWidget(), control);
    QVERIFY(form->findChild<QWidget *>("Memo1")->isVisible());
    // Open again: the span stays as chosen.
    QTest::keyClick(control, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(form->historyShown());
    QCOMPARE(view->span(), 2);
}

void tst_MainForm::historyOffForWantOfAHomeIsLogged_data()
{
    QTest::addColumn<QByteArray>("history"); // Config.ini's [History] section
    QTest::addColumn<bool>("said");
    QTest::newRow("no Path=: off, said") << QByteArray() << true;
    QTest::newRow("Path= empty: off by choice, not said") << QByteArray("[History]\nPath=\n")
                                                          << false;
}

// Neither HOME nor XDG_STATE_HOME: nowhere to keep the history, said once in the log.
void tst_MainForm::historyOffForWantOfAHomeIsLogged()
{
    QFETCH(QByteArray, history);
    QFETCH(bool, said);
    const QByteArray home = qgetenv("HOME");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_STATE_HOME");
    auto form = makeForm(kMainOnly + history);
    if (!home.isNull())
        qputenv("HOME", home);
    if (!state.isNull())
        qputenv("XDG_STATE_HOME", state);
    QVERIFY(!form->historySource());
    const QStringList lines = logLines(*form);
    QCOMPARE(lines.filter(QStringLiteral("history off: ")).size(), said ? 1 : 0);
    QCOMPARE(lines.size(), said ? 2 : 1);
}

// The tests build and show widgets, which need the QApplication that QTEST_MAIN creates. The moc
// file is included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_MainForm)
#include "tst_mainform.moc"
