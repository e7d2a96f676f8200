#pragma once

#include "platform/Fd.h"

#include <QObject>

class QSocketNotifier;

// The signals by which the system or a shell stops a program: SIGTERM (a service manager),
// SIGINT (Ctrl+C in a shell) and SIGHUP (the session closed). Their handler only writes the
// signal's number to a pipe; the pipe's read end wakes the thread this object lives on, which
// raises `received` from its event loop, inside any modal dialog's loop too. So whatever the
// program is doing when a signal comes (writing the configuration file, for one) runs to its
// end first.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    // Takes the three signals over for this process, but SIGHUP when it finds it ignored (as
    // nohup leaves it); only one object may exist at a time.
    explicit StopSignals(QObject *parent = nullptr);
    // Puts back the actions it found.
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the pipe or a handler could not be set up; the signals then keep the action
    // they had.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    Fd m_writeEnd;
    Fd m_readEnd;
    QSocketNotifier *m_notifier = nullptr;
};
