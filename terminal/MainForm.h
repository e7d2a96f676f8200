#pragma once

#include "link/LinkValues.h"
#include "link/RegisterMap.h"
#include "metrics/Exposition.h"
#include "platform/Clock.h"
#include "platform/FilePath.h"
#include "platform/LogTimeStamp.h"
#include "terminal/AlarmWatch.h"
#include "terminal/Layout.h"
#include "terminal/LinkStatus.h"
#include "terminal/LogLineCounter.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class AlarmBanner;
class AutoScroll;
class HistorySource;
class HistoryView;
class TerminalHistory;
class LinkSupervisor;
class LogMemo;
class MessageTimer;
class MetricsServer;
class PaintPacer;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class ReceiveLog;
class StringGrid;
class TComm;

// Where full-screen mode places the panel: centred on the screen, offsets rounded toward zero.
QPoint fullScreenPanelOrigin(QSize screen, QSize panel);

// The terminal's one window: its layout, state fields, start-up, commands, the log and the
// traffic counters. Handlers are thin: the protocol work is done by the link modules.
// The controls it works with are its own members, by their layout names.
class TMainForm : public QWidget, private WindowControls
{
    Q_OBJECT

public:
    // `configPath` is the configuration file the window reads and writes; `clock` is read by the
    // timers, the link, the log's time stamps and its budget.
    TMainForm(const FilePath &configPath, const Clock &clock, QWidget *parent = nullptr);
    ~TMainForm() override;

    void AddLog(const QString &message);
    void SetSendCount(quint32 value);
    void SetRecvCount(quint32 value);
    void SetParseCount(quint32 value);

    // Display lines the log holds, counted as the memo wraps them at its width.
    int logLineCount() const { return m_logLines; }

    QString configPath() const { return m_configPath.display(); }

    // The decoded values and the traffic since start, as the link keeps them; what the screen
    // shows and the metrics endpoint serves.
    const LinkValues &linkValues() const { return m_linkValues; }

    // The history of this terminal, for the view; null while history is off ([History] Path=
    // empty).
    const HistorySource *historySource() const;

    // State fields; every handler of the window reads and writes them directly.
    quint32 FSendCount = 0;
    quint32 FRecvCount = 0;
    quint32 FParseCount = 0;
    qint32 FComPort = 0;
    qint32 FDeviceAddr = 0;
    quint8 FPollStep = 0;

    TComm *Comm1 = nullptr;
    MessageTimer *Timer1 = nullptr;
    MessageTimer *Timer2 = nullptr;

    void RzButton1Click();
    void RzButton2Click();
    void Timer1Timer();
    void Timer2Timer();
    void SetFullScreen();
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void N6Click();
    void Comm1ReceiveData(QObject *sender, const char *buffer, quint16 bufferLength);

    // Ends the run from outside the window (a stop signal) as the exit command does: the link
    // closed, then the window; an open dialog is cancelled, and the command that opened it
    // goes no further. The event loops end with status 0.
    void EndRun();
    // True while the link is lost and is tried again once a second.
    bool isReopening() const;

    // A history for Ctrl+H to show instead of the terminal's own (the demo's made-up year); the
    // window does not own it.
    void setHistory(const HistorySource *history) { m_shownHistory = history; }
    // Ctrl+H: the history over the whole window, or, when it is open, the window back as it
    // was (Escape too).
    void HistoryKeyClick();
    bool historyShown() const;
    // Ctrl+Q: the alarm banner acknowledged.
    void AcknowledgeKeyClick();
    // What the window says about the link now, and the state it says it of.
    LinkState linkState() const;

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void buildMenu();
    void FormCreate();
    // Publishes the metrics when it goes out of scope, however the handler ends.
    struct MetricsAtEnd
    {
        TMainForm &form;
        ~MetricsAtEnd() { form.publishMetrics(); }
    };

    static quint32 sinceReset(quint64 count, quint64 atReset);
    int displayLines(const QString &entry);
    void showValue(const Target &target, const QString &text);
    QString othersDecideMetrics() const;
    void startMetrics(const QString &listen);
    void publishMetrics();
    void logHistoryNotices();
    void linkChanged();
    void closeLinkByCommand();
    void logRefusal(const QString &why);
    void changeLinkSetting(const QString &title, const QString &prompt, qint32 &field,
        QStringView key, const std::function<void()> &beforeOpen);
    void fitOuterBounds();
    void followLog();
    void buildScrollKeys();
    bool fillScreen(QSize screen);
    void placeLogOverGrid();
    void buildHistoryKeys();
    void closeHistory();
    void openLinkNoted();
    void linkStateChanged();
    void showLinkStatus();
    void takeAlarmWords();
    void placeAlarmBanner();

    FilePath m_configPath;
    LinkValues m_linkValues;
    // Serves the values to Prometheus when [Metrics] Listen is set; null otherwise.
    std::unique_ptr<MetricsServer> m_metrics;
    // Records the decoded replies and the link's and operator's events; null with history off.
    std::unique_ptr<TerminalHistory> m_history;
    // Start-up's own counter reset (Timer1) is no operator's.
    bool m_started = false;
    const Clock &m_clock;
    LogTimeStamp m_timeStamp;
    int m_logLines = 0;
    bool m_ending = false;
    LinkSupervisor *m_link = nullptr;
    ReceiveLog *m_receiveLog = nullptr;
    // The link's counts when the screen's counters were last set.
    quint64 m_sendAtReset = 0;
    quint64 m_recvAtReset = 0;
    quint64 m_parseAtReset = 0;
    // The frame the outer bounds were last fitted to; a window manager adds its frame only after
    // the window is shown.
    QSize m_fittedFrame{0, 0};
    bool m_fullScreen = false;
    // [Display] Fill: the panel fills the screen in full-screen mode.
    bool m_fill = false;
    // The grid's heights with the help area shown and covered; Fill makes them its own.
    int m_gridHelpShown = kGridHelpShown;
    int m_gridHelpCovered = kGridHelpCovered;
    // The log keeps its newest entry in view until the operator scrolls up.
    bool m_logFollows = true;
    AutoScroll *m_autoScroll = nullptr;
    PaintPacer *m_paintPacer = nullptr;
    LogLineCounter m_lineCounter;

    const HistorySource *m_shownHistory = nullptr;
    HistoryView *m_historyView = nullptr; // made at the first Ctrl+H
    // What had the keyboard before the history view, and whether the window showed focus
    // frames then, for the way back.
    QPointer<QWidget> m_focusBeforeHistory;
    bool m_focusFramesBeforeHistory = false;
    AlarmWatch m_alarms;
    // Every alarm m_alarms raised, acknowledged or not, for the metrics.
    AlarmsSeen m_alarmsSeen;
    AlarmBanner *m_alarmBanner = nullptr;
    // The banner's place in the panel as laid out; on a screen smaller than the panel it is
    // moved into the part in view.
    QPoint m_alarmBannerHome;
    QLabel *m_linkStatus = nullptr;
    // The device of a link lost, until it opens again.
    QString m_lostDevice;
    // Ticks sent since the last sound reply, or since the port opened; a whole cycle of them
    // is silence.
    int m_ticksUnanswered = 0;
    qint64 m_unansweredSinceMs = 0;

    QMenu *MainMenu1 = nullptr;
};
