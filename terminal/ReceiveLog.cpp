/*
 * Logs a received chunk when the budget takes it; otherwise a timer is armed to report what was
 * left out. Both paths end in sayUnshown(), which takes the pending totals from the budget.
 */
#include "terminal/ReceiveLog.h"

#include "link/HexDump.h"
#include "platform/MessageTimer.h"

#include <algorithm>

ReceiveLog::ReceiveLog(const Clock &clock, LogLine log, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_log(std::move(log))
{
    m_unshownTimer = new MessageTimer(m_clock, this);
    m_unshownTimer->setObjectName(QStringLiteral("UnshownTimer"));
    connect(m_unshownTimer, &MessageTimer::timeout, this, &ReceiveLog::sayUnshown);
}

void ReceiveLog::chunkReceived(QByteArrayView bytes, quint16 length)
{
    const Clock::TimePoint now = m_clock.monotonic();
    if (m_budget.take(length, now)) {
        // Said first, so the summary stands in the log before the chunk that came later.
        sayUnshown();
        m_log(QStringLiteral("recv(%1):").arg(length));
        m_log(hexDump(bytes));
    } else if (!m_unshownTimer->enabled()) {
        // Rounded up so the timer does not fire before the summary is due: 2.3 ms left becomes 3,
        // and a time already past becomes 1.
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(*m_budget.unshownDue() - now);
        m_unshownTimer->setInterval(quint32(std::max<qint64>(left.count(), 1)));
        m_unshownTimer->setEnabled(true);
    }
}

void ReceiveLog::sayUnshown()
{
    m_unshownTimer->setEnabled(false);
    if (const std::optional<LogBudget::Unshown> unshown = m_budget.takeUnshown())
        m_log(QStringLiteral("recv not shown: %1 chunks, %2 bytes")
                  .arg(unshown->chunks)
                  .arg(unshown->bytes));
}
