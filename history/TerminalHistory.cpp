/*
 * Passes what the terminal reports to a recorder and moves the recorder's batches to the store: at
 * a cycle's first tick once enough time has passed, after each operator event, and at destruction.
 */
#include "history/TerminalHistory.h"

#include "platform/Clock.h"

namespace {

// At the end of the run, the store gets this long to write the last batches.
constexpr int kLastWriteMs = 3000;

} // namespace

std::unique_ptr<TerminalHistory> TerminalHistory::start(
    const HistorySettings &settings, const Clock &clock)
{
    if (settings.path.isEmpty())
        return nullptr;
    return std::make_unique<TerminalHistory>(settings, clock);
}

// The clock is kept by reference and read in the destructor, so it must outlive this object.
TerminalHistory::TerminalHistory(const HistorySettings &settings, const Clock &clock)
    : m_store(settings.path, settings.days, clock)
    , m_reader(settings.path)
    , m_clock(clock)
{ }

TerminalHistory::~TerminalHistory()
{
    m_store.submit(m_recorder.takeBatch(m_clock.msecsSinceEpoch()));
    m_store.waitIdle(kLastWriteMs);
}

void TerminalHistory::tick(int step, qint64 wallMs)
{
    // A clock set back hands over at once too.
    if (step == 0 && (wallMs - m_lastSubmitMs >= kShortestBatchMs || wallMs < m_lastSubmitMs)) {
        // Taken before the recorder gets this tick, so the batch ends with what came before it.
        // After a hand-over at 100 000, a first tick at 108 000 skips this and one at 112 000 does
        // not.
        m_store.submit(m_recorder.takeBatch(wallMs));
        m_lastSubmitMs = wallMs;
    }
    m_recorder.tick(wallMs);
}

void TerminalHistory::replyDecoded(int step, const LinkValues &values, qint64 wallMs)
{
    m_recorder.replyDecoded(step, values, wallMs);
}

void TerminalHistory::linkEvent(LinkEvent which, const QString &detail, qint64 wallMs)
{
    m_recorder.linkEvent(which, detail, wallMs);
}

void TerminalHistory::operatorEvent(OperatorEvent which, const QString &detail, qint64 wallMs)
{
    m_recorder.operatorEvent(which, detail, wallMs);
    m_store.submit(m_recorder.takeBatch(wallMs));
    // Restarts the kShortestBatchMs wait, as a batch has just gone.
    m_lastSubmitMs = wallMs;
}
