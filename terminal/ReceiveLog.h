#pragma once

#include "platform/Clock.h"
#include "terminal/LogBudget.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <functional>

class MessageTimer;

// What the log says of received chunks: each chunk's length and hex dump while the flood
// budget lasts, and one line for the chunks it left out, said when their window is over
// whether or not another chunk comes, or before the next chunk shown if that comes first.
class ReceiveLog : public QObject
{
    Q_OBJECT

public:
    using LogLine = std::function<void(const QString &line)>;

    ReceiveLog(const Clock &clock, LogLine log, QObject *parent = nullptr);

    // A chunk of `length` bytes came, of which `bytes` (the start of it, or all) are dumped.
    void chunkReceived(QByteArrayView bytes, quint16 length);

private:
    void sayUnshown();

    const Clock &m_clock;
    LogLine m_log;
    LogBudget m_budget;
    MessageTimer *m_unshownTimer = nullptr;
};
