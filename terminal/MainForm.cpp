#include "terminal/MainForm.h"

#include "history/HistorySettings.h"
#include "history/TerminalHistory.h"
#include "link/Comm.h"
#include "link/HexDump.h"
#include "link/LinkSupervisor.h"
#include "link/PollSchedule.h"
#include "link/PortName.h"
#include "link/TickPlan.h"
#include "metrics/ListenAddress.h"
#include "metrics/MetricsServer.h"
#include "platform/AtomicFile.h"
#include "platform/IntConv.h"
#include "platform/MessageTimer.h"
#include "platform/ProfileFile.h"
#include "terminal/AlarmBanner.h"
#include "terminal/AutoScroll.h"
#include "terminal/Controls.h"
#include "terminal/Dialogs.h"
#include "terminal/DisplaySettings.h"
#include "terminal/ErrorReport.h"
#include "terminal/FillLayout.h"
#include "terminal/HistoryView.h"
#include "terminal/LogMemo.h"
#include "terminal/MainSettings.h"
#include "terminal/PaintPacer.h"
#include "terminal/ReadOutControls.h"
#include "terminal/ReceiveLog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr int kMaxLogLines = 300;
constexpr int kReceiveViewSize = 4096;
constexpr QSize kOuterSize(805, 688);
constexpr QPoint kOuterPos(88, 53);

struct MenuEntry
{
    const char *name;
    const char *caption; // never shown: only the shortcut acts
    Qt::Key key;
    void (TMainForm::*handler)();
};

// Keys that scroll the window's client area, with a modifier that neither the grid nor the log
// uses, so that they act whichever control has the focus.
struct ScrollKey
{
    const char *name;
    Qt::Key key;
    QPoint steps; // line steps across and down; none: to the top left
};

const ScrollKey kScrollKeys[] = {
    {"ScrollHome", Qt::Key_Home, QPoint()},
    {"ScrollLeft", Qt::Key_Left, QPoint(-1, 0)},
    {"ScrollRight", Qt::Key_Right, QPoint(1, 0)},
    {"ScrollUp", Qt::Key_Up, QPoint(0, -1)},
    {"ScrollDown", Qt::Key_Down, QPoint(0, 1)},
};

const MenuEntry kMenu[] = {
    {"N1", QT_TRANSLATE_NOOP("TMainForm", "全屏幕"), Qt::Key_F, &TMainForm::N1Click},
    {"N2", QT_TRANSLATE_NOOP("TMainForm", "设置串口"), Qt::Key_M, &TMainForm::N2Click},
    {"N3", QT_TRANSLATE_NOOP("TMainForm", "退出"), Qt::Key_X, &TMainForm::N3Click},
    {"N4", QT_TRANSLATE_NOOP("TMainForm", "显示调试"), Qt::Key_K, &TMainForm::N4Click},
    {"N5", QT_TRANSLATE_NOOP("TMainForm", "设置地址"), Qt::Key_A, &TMainForm::N5Click},
    {"N6", QT_TRANSLATE_NOOP("TMainForm", "暂停/继续"), Qt::Key_P, &TMainForm::N6Click},
};

// The grid's fixed texts and column widths, as the register map's set-up writes them, into the
// grid control.
class GridControlWriter : public GridWriter
{
public:
    explicit GridControlWriter(StringGrid &grid)
        : m_grid(grid)
    { }
    void setCell(int col, int row, const QString &text) override { m_grid.setCell(col, row, text); }
    void setColWidth(int col, int width) override { m_grid.setColWidth(col, width); }

private:
    StringGrid &m_grid;
};

} // namespace

TMainForm::TMainForm(const FilePath &configPath, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_configPath(configPath)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(tr("岚拓空调显示终端"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(SysColor::BtnFace));
    pal.setColor(QPalette::Button, QColor(SysColor::BtnFace));
    pal.setColor(QPalette::Highlight, QColor(SysColor::Highlight));
    setPalette(pal);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));

    buildLayout();
    m_paintPacer = new PaintPacer(this);
    m_autoScroll = new AutoScroll(this);
    connect(m_autoScroll, &AutoScroll::scrolled, this, &TMainForm::placeAlarmBanner);
    followLog();

    Comm1 = new TComm(m_clock, this);
    Comm1->setObjectName(QStringLiteral("Comm1"));
    Comm1->setCommName(QStringLiteral("COM3"));
    Comm1->OnReceiveData = [this](QObject *sender, const char *buffer, quint16 length) {
        Comm1ReceiveData(sender, buffer, length);
    };

    Timer1 = new MessageTimer(m_clock, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer2 = new MessageTimer(m_clock, this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer2->setEnabled(true);
    connect(Timer1, &MessageTimer::timeout, this, &TMainForm::Timer1Timer);
    connect(Timer2, &MessageTimer::timeout, this, &TMainForm::Timer2Timer);
    const auto addLog = [this](const QString &line) { AddLog(line); };
    m_link = new LinkSupervisor(*Comm1, m_clock, addLog, this);
    m_link->OnLinkChanged = [this] {
        linkChanged();
        linkStateChanged();
    };
    m_receiveLog = new ReceiveLog(m_clock, addLog, this);
    buildMenu();
    buildScrollKeys();
    buildHistoryKeys();

    move(kOuterPos);
    resize(kOuterSize);

    FormCreate();
}

// The view reads the terminal's history on a thread of its own: it goes before the history.
TMainForm::~TMainForm()
{
    delete m_historyView;
}

void TMainForm::buildLayout()
{
    static_cast<WindowControls &>(*this) = buildWindowLayout(this);
    connect(RzButton1, &QPushButton::clicked, this, &TMainForm::RzButton1Click);
    connect(RzButton2, &QPushButton::clicked, this, &TMainForm::RzButton2Click);
    m_alarmBanner = findChild<AlarmBanner *>(QStringLiteral("AlarmBanner"));
    m_alarmBannerHome = layoutRect(u"AlarmBanner").topLeft();
    m_linkStatus = findChild<QLabel *>(QStringLiteral("LinkStatus"));
}

// The menu is never shown; its entries act through their Ctrl shortcuts whichever control has
// the focus. An error that leaves a command ends it and goes to the error report.
void TMainForm::buildMenu()
{
    MainMenu1 = new QMenu(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    for (const MenuEntry &entry : kMenu) {
        QAction *action = MainMenu1->addAction(tr(entry.caption));
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setShortcut(QKeySequence(Qt::CTRL | entry.key));
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, [this, handler = entry.handler] {
            try {
                (this->*handler)();
            } catch (const std::exception &e) {
                showErrorReport(QString::fromUtf8(e.what()), this);
            }
        });
    }
}

void TMainForm::buildScrollKeys()
{
    for (const ScrollKey &entry : kScrollKeys) {
        auto *key = new QShortcut(QKeySequence(Qt::ALT | entry.key), this);
        key->setObjectName(QString::fromLatin1(entry.name));
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, steps = entry.steps] {
            if (steps.isNull())
                m_autoScroll->scrollHome();
            else
                m_autoScroll->scrollBySteps(steps);
        });
    }
}

void TMainForm::FormCreate()
{
    const ProfileFile ini(m_configPath);
    if (const QString problem = ini.sectionProblem(u"Main"); !problem.isEmpty())
        AddLog(problem + QStringLiteral("; the defaults apply (ComPort=1, Addr=1, Interval=3000)"));
    const MainSettings main = readMainSettings(ini);
    FComPort = main.comPort;
    FDeviceAddr = main.address;
    Timer2->setInterval(main.intervalMs);
    // The scale is Qt's, set before the window existed (main.cpp); the fill is the window's.
    const DisplaySettings display = readDisplaySettings(ini);
    m_fill = display.fill;
    if (!display.unknownLanguage.isEmpty())
        AddLog(
            QStringLiteral("Language=%1 is not a language of the screen (en, zh); it stays Chinese")
                .arg(display.unknownLanguage));

    const HistorySettings historySettings = readHistorySettings(ini);
    if (!historySettings.offReason.isEmpty())
        AddLog(historySettings.offReason);
    m_history = TerminalHistory::start(historySettings, m_clock);

    Comm1->setCommName(QStringLiteral("COM") + QString::number(FComPort));
    Comm1->setPortMapFile(m_configPath);
    const std::optional<QString> openFailure = m_link->openAtStart();
    if (m_history) {
        if (openFailure)
            m_history->linkEvent(LinkEvent::OpenFailed, *openFailure, m_clock.msecsSinceEpoch());
        else
            m_history->linkEvent(LinkEvent::PortOpened, Comm1->CommName(), m_clock.msecsSinceEpoch());
    }
    linkStateChanged();

    // Off unless asked for: without the key the terminal opens no socket at all.
    if (const QString listen = ini.readString(u"Metrics", u"Listen"); !listen.isEmpty()) {
        if (const QString others = othersDecideMetrics(); !others.isEmpty())
            logRefusal(QStringLiteral("metrics off: run as root, [Metrics] is taken only from a "
                                      "Config.ini that root alone may change, and ")
                + others);
        else
            startMetrics(listen);
    }

    Timer1->setEnabled(true);
    FPollStep = 0;
    GridControlWriter grid(*RzStringGrid1);
    runGridSetup(grid);
}

// Run as root, the endpoint would bind with root's rights whatever address and port the file
// names (a port below 1024, every interface): the file must be root's word alone, not that of
// the operators' group that may write the configuration folder. What else could change it, in
// words for the log; empty when nothing could, or when the terminal does not run as root.
QString TMainForm::othersDecideMetrics() const
{
    if (::geteuid() != 0)
        return {};
    const std::optional<QByteArray> why = othersThanRootMayChange(m_configPath.native());
    return why ? QFile::decodeName(*why) : QString();
}

// The endpoint either runs or says in one log line why not; the terminal runs on either way.
void TMainForm::startMetrics(const QString &listen)
{
    const std::optional<ListenAddress> address = parseListenAddress(listen);
    if (!address) {
        logRefusal(
            QStringLiteral("metrics off: Listen=%1 is not ADDRESS:PORT").arg(listen.left(80)));
        return;
    }
    QString error;
    m_metrics = MetricsServer::start(
        *address, {m_linkValues, Comm1->isOpen(), Timer2->interval(), m_alarmsSeen}, m_clock,
        error);
    if (!m_metrics) {
        logRefusal(QStringLiteral("metrics off: ") + error);
        return;
    }
    AddLog(QStringLiteral("metrics on http://%1/metrics").arg(address->text()));
}

const HistorySource *TMainForm::historySource() const
{
    return m_history ? &m_history->source() : nullptr;
}

void TMainForm::logHistoryNotices()
{
    if (!m_history)
        return;
    for (const QString &line : m_history->takeNotices())
        AddLog(line);
}

// The link was let go when its device hung up or vanished, or opened again once it was back.
void TMainForm::linkChanged()
{
    if (m_history)
        m_history->linkEvent(Comm1->isOpen() ? LinkEvent::DeviceBack : LinkEvent::DeviceLost,
            Comm1->CommName(), m_clock.msecsSinceEpoch());
    publishMetrics();
}

void TMainForm::publishMetrics()
{
    if (m_metrics)
        m_metrics->publish({m_linkValues, Comm1->isOpen(), Timer2->interval(), m_alarmsSeen});
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Without a window manager nothing gives a new window the keyboard: it takes it itself.
    if (isWindow())
        activateWindow();
    fitOuterBounds();
}

void TMainForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    fitOuterBounds();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitOuterBounds();
}

// The layout gives the window's outer bounds. A window manager frames the window only after it
// is shown, and the frame's size shows in the next move or resize: the bounds are fitted to the
// frame whenever it changes, until full-screen mode.
void TMainForm::fitOuterBounds()
{
    if (m_fullScreen || !isWindow() || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - size();
    if (frame == m_fittedFrame)
        return;
    m_fittedFrame = frame;
    resize(kOuterSize - frame);
    move(kOuterPos);
}

// The log follows its newest entry while its scroll bar stands at the end, shown or hidden (it
// lays out its lines anew when shown, which moves the end); once the operator scrolls up it
// stays where they put it until they scroll back to the end.
void TMainForm::followLog()
{
    QScrollBar *bar = Memo1->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
        [this, bar](int value) { m_logFollows = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_logFollows)
            bar->setValue(maximum);
    });
}

// The memo wraps at its width, so a long entry takes several display lines. They are counted
// here from the memo's font and width rather than read back from the memo, which lays nothing
// out while it is hidden; the counter keeps the count of each shape of entry.
int TMainForm::displayLines(const QString &entry)
{
    return m_lineCounter.displayLines(entry, Memo1->document()->defaultFont(), Memo1->wrapWidth());
}

void TMainForm::AddLog(const QString &message)
{
    if (m_logLines > kMaxLogLines) {
        Memo1->clearEntries();
        m_logLines = 0;
    }
    //: Between a log entry's time and its text.
    const QString separator = tr("：");
    const QString entry = m_timeStamp.now(m_clock) + separator + message;
    Memo1->appendEntry(entry);
    m_logLines += displayLines(entry);
}

// The screen's counters are the link's counts less those at the last reset; 32-bit, they wrap.
quint32 TMainForm::sinceReset(quint64 count, quint64 atReset)
{
    return quint32(count - atReset);
}

void TMainForm::SetSendCount(quint32 value)
{
    FSendCount = value;
    m_sendAtReset = m_linkValues.requestsSent() - value;
    RzStatusPane3->setText(QString::number(value));
}

void TMainForm::SetRecvCount(quint32 value)
{
    FRecvCount = value;
    m_recvAtReset = m_linkValues.chunksReceived() - value;
    RzStatusPane4->setText(QString::number(value));
}

void TMainForm::SetParseCount(quint32 value)
{
    FParseCount = value;
    m_parseAtReset = m_linkValues.repliesShown() - value;
    RzStatusPane5->setText(QString::number(value));
}

void TMainForm::RzButton1Click()
{
    if (m_history && m_started)
        m_history->operatorEvent(OperatorEvent::CountersReset, {}, m_clock.msecsSinceEpoch());
    SetSendCount(0);
    SetRecvCount(0);
    SetParseCount(0);
}

void TMainForm::showValue(const Target &target, const QString &text)
{
    if (const auto *cell = std::get_if<GridCell>(&target)) {
        RzStringGrid1->setCell(cell->col, cell->row, text);
        return;
    }
    QLabel *label = readOuts[std::size_t(std::get<ReadOut>(target))];
    // An unchanged text would still be laid out and repainted.
    if (label->text() == text)
        return;
    // QLabel::setText is not virtual: a static text is told through its own, which widens it to
    // the value (an event number of four digits would otherwise show its first digit alone).
    if (auto *staticText = qobject_cast<StaticText *>(label))
        staticText->setText(text);
    else
        label->setText(text);
}

void TMainForm::Timer2Timer()
{
    const TickPlan plan = planTick(FPollStep, FDeviceAddr);
    if (m_history) {
        m_history->tick(plan.step, m_clock.msecsSinceEpoch());
        logHistoryNotices();
    }
    FPollStep = quint8(plan.step);
    for (const char *line : plan.logLines())
        AddLog(QCoreApplication::translate("PollSchedule", line));
    forEachEmptied(*plan.entry, [this](const Target &target) { showValue(target, QString()); });
    AddLog(QStringLiteral("send(%1):").arg(plan.frame.size()));
    AddLog(hexDump(QByteArrayView(plan.frame.data(), plan.frame.size())));
    FPollStep = plan.nextPollStep;
    const quint32 sent = m_link->sendRequest(plan.frame.data(), quint16(plan.frame.size()));
    m_linkValues.tickSent(sent);
    if (sent > 0)
        SetSendCount(sinceReset(m_linkValues.requestsSent(), m_sendAtReset));
    if (Comm1->isOpen())
        ++m_ticksUnanswered;
    showLinkStatus();
    publishMetrics();
    // The tick's clearing goes to the screen with the values of a reply that came just before.
    m_paintPacer->releaseWhenDue();
}

void TMainForm::Comm1ReceiveData(QObject *, const char *buffer, quint16 bufferLength)
{
    // The chunk stays the link's until the call returns: it is read in place, up to a bound.
    const QByteArrayView chunk(buffer, std::min<int>(bufferLength, kReceiveViewSize));
    m_receiveLog->chunkReceived(chunk, bufferLength);
    const qint64 wallMs = m_clock.msecsSinceEpoch();
    const std::optional<TakenReply> reply
        = m_linkValues.takeChunk(FPollStep, quint8(FDeviceAddr & 0xFF), chunk, wallMs);
    if (m_history && reply && reply->isSound())
        m_history->replyDecoded(reply->step, m_linkValues, wallMs);
    SetRecvCount(sinceReset(m_linkValues.chunksReceived(), m_recvAtReset));
    if (reply) {
        for (const ShownValue &value : reply->shown)
            showValue(value.target, value.text);
        SetParseCount(sinceReset(m_linkValues.repliesShown(), m_parseAtReset));
        if (reply->isSound()) {
            m_ticksUnanswered = 0;
            if (reply->step == readOutEntry(ReadOut::SystemAlarm).pollStep)
                takeAlarmWords();
            showLinkStatus();
        }
    }
    publishMetrics();
}

void TMainForm::RzButton2Click()
{
    const int height
        = RzStringGrid1->height() <= m_gridHelpShown ? m_gridHelpCovered : m_gridHelpShown;
    RzStringGrid1->resize(RzStringGrid1->width(), height);
}

void TMainForm::Timer1Timer()
{
    RzButton1->click();
    RzButton2->click();
    SetFullScreen();
    Timer1->setEnabled(false);
    m_started = true;
}

QPoint fullScreenPanelOrigin(QSize screen, QSize panel)
{
    // Integer division rounds toward zero, also for a screen smaller than the panel.
    return QPoint((screen.width() - panel.width()) / 2, (screen.height() - panel.height()) / 2);
}

void TMainForm::SetFullScreen()
{
    m_fullScreen = true;
    setUpdatesEnabled(false);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // The title bar goes through the window's handle, which keeps the window mapped; setting the
    // widget's flags would destroy and re-create it, which flickers and drops the keyboard focus.
    overrideWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    if (QWindow *handle = windowHandle())
        handle->setFlags(windowFlags());
    resize(width(), height() - titleBar);
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    // Without a window manager nothing carries out the maximised state, so the window takes the
    // screen itself first; a geometry set after the state would drop it again.
    const QRect screenRect = screen() ? screen()->geometry() : QRect();
    if (!screenRect.isEmpty())
        setGeometry(screenRect);
    setWindowState(windowState() | Qt::WindowMaximized);
    m_autoScroll->scrollTo(QPoint());
    const bool filled = m_fill && fillScreen(screenRect.size());
    MainPanel->move(fullScreenPanelOrigin(screenRect.size(), MainPanel->size()));
    if (filled)
        placeLogOverGrid();
    // Fill=1 moves the banner with the top part; otherwise it stands where it was laid out
    // (a banner shown before full-screen mode was moved into the part then in view).
    m_alarmBannerHome = filled ? m_alarmBanner->pos() : layoutRect(u"AlarmBanner").topLeft();
    placeAlarmBanner();
    setUpdatesEnabled(true);
    activateWindow();
}

// Fill=1: the grid takes the room the screen leaves, and the panel is laid out around it. False
// when the screen has no room for more than the layout's grid: the window then stays as laid out.
bool TMainForm::fillScreen(QSize screen)
{
    const QSize grid
        = filledGridSize(screen, RzStringGrid1->verticalScrollBar()->sizeHint().width());
    if (grid == laidOutGridSize())
        return false;
    const bool helpShown = RzStringGrid1->height() <= m_gridHelpShown;
    m_gridHelpCovered = grid.height();
    m_gridHelpShown = grid.height() - (kGridHelpCovered - kGridHelpShown);
    // A grid that shows every cell in a direction needs no bar for it.
    RzStringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RzStringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layOutFilled(MainPanel, grid, helpShown);
    return true;
}

// The log, a child of the window, lies over the lower left part of the grid, wherever the grid
// now stands; its size stays.
void TMainForm::placeLogOverGrid()
{
    const QRect grid(
        RzStringGrid1->mapTo(this, QPoint()), QSize(RzStringGrid1->width(), m_gridHelpCovered));
    Memo1->move(grid.left(), grid.bottom() + 1 - Memo1->height());
}

void TMainForm::N1Click()
{
    const QString text = QStringLiteral("Corvane for Modbus V2.85\r\nUse COM%1,Device Id is %2\r\n"
                                        "Collect Interval is %3")
                             .arg(FComPort)
                             .arg(FDeviceAddr)
                             .arg(Timer2->interval());
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("InformationBox"));
    QPushButton *yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    box.setDefaultButton(yes);
    execCentred(box);
}

void TMainForm::N2Click()
{
    changeLinkSetting(tr("串口配置"), tr("请输入新的串口号："), FComPort, u"ComPort", [this] {
        // The port is named by the converted number, as at start-up, so that "$A" opens
        // COM10 now just as it will at the next start.
        Comm1->setCommName(QStringLiteral("COM") + QString::number(FComPort));
    });
}

void TMainForm::N3Click()
{
    closeLinkByCommand();
    close();
}

void TMainForm::N4Click()
{
    Memo1->setHidden(!Memo1->isHidden());
}

void TMainForm::N5Click()
{
    changeLinkSetting(tr("地址配置"), tr("请输入新的地址："), FDeviceAddr, u"Addr",
        [this] { RzButton1->click(); });
}

// The port and address commands: the operator's text, when it converts, becomes the field and
// is written to the key exactly as typed; then the link is closed, `beforeOpen` does the
// command's own step (the port's new name, the address's counter reset) and the link opens.
void TMainForm::changeLinkSetting(const QString &title, const QString &prompt, qint32 &field,
    QStringView key, const std::function<void()> &beforeOpen)
{
    QString text = QString::number(field);
    if (!inputQuery(title, prompt, text, this) || m_ending)
        return;
    const std::optional<qint32> value = toInt32(text);
    if (!value)
        return;
    field = *value;
    if (m_history)
        m_history->operatorEvent(key == u"Addr" ? OperatorEvent::AddressChanged
                                                : OperatorEvent::PortChanged,
            text.left(80), m_clock.msecsSinceEpoch());
    ProfileFile(m_configPath).writeString(u"Main", key, text);
    // The link is down from the close on, also when the open fails and the command ends in
    // the error report.
    const MetricsAtEnd publish(*this);
    closeLinkByCommand();
    beforeOpen();
    openLinkNoted();
    AddLog(QStringLiteral("COM restart!"));
}

// What the configuration asked for and was not done, and why (the metrics endpoint's
// address, root's [Metrics] in a file that others may change): in the log, and on the standard
// error, which the kiosk service keeps in the journal and which root sees when it starts the
// terminal by hand.
void TMainForm::logRefusal(const QString &why)
{
    AddLog(why);
    std::fprintf(stderr, "corvane: %s\n", why.toLocal8Bit().constData());
}

void TMainForm::N6Click()
{
    Timer2->setEnabled(!Timer2->enabled());
    if (m_history)
        m_history->operatorEvent(
            Timer2->enabled() ? OperatorEvent::PollingResumed : OperatorEvent::PollingPaused, {},
            m_clock.msecsSinceEpoch());
    showLinkStatus();
}

void TMainForm::closeLinkByCommand()
{
    m_link->close();
}

bool TMainForm::isReopening() const
{
    return m_link->isReopening();
}

void TMainForm::EndRun()
{
    if (m_ending)
        return;
    m_ending = true;
    Timer2->setEnabled(false);
    closeLinkByCommand();
    // Each cancelled dialog's loop ends, and so does the command that opened it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
    close();
    QCoreApplication::exit(0);
}

// Opens the link by command; the status says the outcome either way (the error still goes to
// the caller).
void TMainForm::openLinkNoted()
{
    try {
        m_link->open();
    } catch (...) {
        linkStateChanged();
        throw;
    }
    linkStateChanged();
}

// The link opened or failed to open, was let go of a device that vanished, or opened again on
// its own: an open link starts the count of unanswered ticks afresh; a lost one is said with
// its device.
void TMainForm::linkStateChanged()
{
    if (Comm1->isOpen()) {
        m_ticksUnanswered = 0;
        m_unansweredSinceMs = m_clock.msecsSinceEpoch();
        m_lostDevice.clear();
    } else if (m_link->isReopening()) {
        m_lostDevice = portDevice(Comm1->CommName(), m_configPath);
    }
    showLinkStatus();
}

LinkState TMainForm::linkState() const
{
    LinkState state;
    state.portOpen = Comm1->isOpen();
    if (!state.portOpen) {
        // The reason of the last failed open names the device itself; right after a loss,
        // before the first attempt to open it again, there is none yet.
        state.openError = m_link->openFailure();
        if (state.openError.isEmpty() && m_link->isReopening()) {
            state.device = m_lostDevice;
            state.openError = QStringLiteral("device lost");
        }
    }
    state.polling = Timer2->enabled();
    if (m_ticksUnanswered >= kPollSteps)
        state.silentSince = QDateTime::fromMSecsSinceEpoch(
            m_linkValues.lastReplyTime().value_or(m_unansweredSinceMs));
    state.address = FDeviceAddr;
    return state;
}

void TMainForm::showLinkStatus()
{
    if (!m_linkStatus)
        return;
    const QString text
        = linkStatusText(linkState(), QDateTime::fromMSecsSinceEpoch(m_clock.msecsSinceEpoch()));
    if (text == m_linkStatus->text())
        return;
    m_linkStatus->setText(text);
    m_linkStatus->setVisible(!text.isEmpty());
}

// The reply that brings the last event and the system words: a new alarm in them shows the
// banner until the operator acknowledges it, and is counted for the metrics, so that a site's
// alert fires for it too, although the next cycle's reset write clears it.
void TMainForm::takeAlarmWords()
{
    const auto word = [this](ReadOut readOut) {
        const ReadOutRegister &entry = readOutEntry(readOut);
        return m_linkValues.freshValue(entry.pollStep, entry.reg).value_or(0);
    };
    const ControllerWords words{word(ReadOut::EventNumber), word(ReadOut::ControllerNumber),
        word(ReadOut::EventType), word(ReadOut::SystemAlarm)};
    const std::optional<AlarmWatch::Alarm> alarm = m_alarms.take(words, m_clock.msecsSinceEpoch());
    if (alarm) {
        m_alarmsSeen.seen(alarm->wallMs);
        m_alarmBanner->setText(
            m_alarms.bannerText(QString::fromLatin1(AlarmBanner::kAcknowledgeKey)));
        placeAlarmBanner();
    }
}

// Where the whole panel is in view the banner stands where it was laid out, over no value. On
// a screen smaller than the panel that corner may be scrolled out of view; an alarm must be
// seen, so the banner then stands at the edge of the part in view, over whatever is there,
// until it is acknowledged.
void TMainForm::placeAlarmBanner()
{
    const QRect view = m_autoScroll->viewport();
    const QPoint home = MainPanel->mapTo(this, m_alarmBannerHome);
    const QSize size = m_alarmBanner->size();
    const QPoint shown(
        std::clamp(home.x(), view.left(), std::max(view.left(), view.right() + 1 - size.width())),
        std::clamp(home.y(), view.top(), std::max(view.top(), view.bottom() + 1 - size.height())));
    m_alarmBanner->move(MainPanel->mapFrom(this, shown));
}

void TMainForm::AcknowledgeKeyClick()
{
    m_alarms.acknowledge();
    m_alarmBanner->setText(QString());
}

// Ctrl+H and Ctrl+Q act whichever control has the focus, the history view's too.
void TMainForm::buildHistoryKeys()
{
    const struct
    {
        const char *name;
        QKeySequence keys;
        void (TMainForm::*handler)();
    } keys[] = {
        {"HistoryKey", QKeySequence(Qt::CTRL | Qt::Key_H), &TMainForm::HistoryKeyClick},
        {"AcknowledgeKey", QKeySequence(QString::fromLatin1(AlarmBanner::kAcknowledgeKey)),
            &TMainForm::AcknowledgeKeyClick},
    };
    for (const auto &entry : keys) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setShortcut(entry.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, entry.handler);
    }
}

bool TMainForm::historyShown() const
{
    return m_historyView && m_historyView->isVisible();
}

// The view lies over the whole window and takes the keyboard; the window beneath stays as it
// is (the log shown or not, every scroll position), and the focus goes back where it was.
void TMainForm::HistoryKeyClick()
{
    if (historyShown()) {
        closeHistory();
        return;
    }
    if (!m_historyView) {
        m_historyView = new HistoryView(this);
        m_historyView->hide();
        m_autoScroll->addOverlay(m_historyView);
        connect(m_historyView, &HistoryView::closeRequested, this, &TMainForm::closeHistory);
    }
    m_focusBeforeHistory = focusWidget();
    m_focusFramesBeforeHistory = testAttribute(Qt::WA_KeyboardFocusChange);
    m_historyView->setSource(m_shownHistory ? m_shownHistory : historySource());
    m_historyView->setFont(font());
    m_historyView->open(m_clock.msecsSinceEpoch());
    m_historyView->show();
    m_historyView->raise();
    m_historyView->setFocus(Qt::OtherFocusReason);
}

void TMainForm::closeHistory()
{
    if (!historyShown())
        return;
    // The focus goes back before the view hides, so that hiding it moves the focus nowhere.
    if (m_focusBeforeHistory)
        m_focusBeforeHistory->setFocus(Qt::OtherFocusReason);
    else if (QWidget *focus = focusWidget())
        focus->clearFocus();
    setAttribute(Qt::WA_KeyboardFocusChange, m_focusFramesBeforeHistory);
    m_historyView->hide();
}
