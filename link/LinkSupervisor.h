#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class MessageTimer;
class TComm;

// Keeps the controller link as the operator's commands leave it: a device that hangs up or
// vanishes is let go at once and tried again once a second until it opens or a command takes
// the link over, and the poll requests go out through the link's hold-back on a line that does
// not drain. What the operator must know of either goes to the log through `log`.
class LinkSupervisor : public QObject
{
    Q_OBJECT

public:
    using LogLine = std::function<void(const QString &line)>;

    // How often a lost link is tried again: a device that is not there fails at once, so this
    // only keeps the attempts from running all the time.
    static constexpr quint32 kReopenIntervalMs = 1000;

    // Takes `comm`'s loss handler: the link is to be closed or gone before this object goes.
    LinkSupervisor(TComm &comm, const Clock &clock, LogLine log, QObject *parent = nullptr);

    // Opens the link at start or by command; throws ECommsError, with the link's own text.
    void open();
    // Opens the link at start, where a failure ends nothing: the outcome goes to the log, a
    // failure with the device and why, and the link stays closed for the commands to open.
    // Returns what the log said of a failure (the device and why), nothing when it opened.
    std::optional<QString> openAtStart();
    // Closes the link by command: a lost link is no longer tried again.
    void close();
    // Hands a request of the poll cycle to the link; returns the requests to count as sent.
    quint32 sendRequest(const char *frame, quint16 length);

    // True while the link is lost and is tried again once a second.
    bool isReopening() const;
    // Why the last attempt to open the link failed, at start, by command or once a second after
    // a loss: the link error's detail ("/dev/ttyUSB0: no such device"), or its message when it
    // has none; empty once an attempt succeeded.
    QString openFailure() const { return m_openFailure; }

    // The link was let go or opened again on its own, not by a call of this object's.
    std::function<void()> OnLinkChanged;

private:
    void openNoted();
    void linkLost();
    void reopenTimerTimer();
    void reportChange();

    TComm &m_comm;
    LogLine m_log;
    MessageTimer *m_reopenTimer = nullptr;
    QString m_openFailure;
};
