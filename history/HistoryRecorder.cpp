/*
 * Sorts decoded replies into minute aggregates and events, gathered in one pending batch until
 * takeBatch hands it over. A reply feeds the series its step carries; the reply of kEventStep is
 * also compared with the last values seen, so that first readings and changes become events. Ticks
 * count up and replies reset the same counter, which yields one event when replies stop and one
 * when they return.
 */
#include "history/HistoryRecorder.h"

#include "link/LinkValues.h"

namespace {

// Registers count from 1 and a request's start from 0, hence the extra 1: register 5 in a request
// that starts at 4 is field 0.
constexpr int fieldOf(ReadOut readOut)
{
    const ReadOutRegister &entry = readOutEntry(readOut);
    return entry.reg - kPollSchedule[entry.pollStep].start - 1;
}

constexpr int kEventStep = readOutEntry(ReadOut::EventNumber).pollStep;

// recordStep2 reads all these registers from one reply; one moved to another step would get a
// field offset that belongs to a different request.
constexpr bool lastEventInOneStep()
{
    for (ReadOut r : {ReadOut::ControllerNumber, ReadOut::EventType, ReadOut::Minute,
             ReadOut::Hour, ReadOut::Date, ReadOut::SystemAlarm, ReadOut::SystemStatus}) {
        if (readOutEntry(r).pollStep != kEventStep)
            return false;
    }
    return true;
}
static_assert(lastEventInOneStep(), "the last event and its clock come in one reply");

} // namespace

void HistoryRecorder::replyDecoded(int step, const LinkValues &values, qint64 wallMs)
{
    if (step < 0 || step >= kPollSteps)
        return;
    m_ticksWithoutReply = 0;
    if (m_stopped) {
        m_stopped = false;
        linkEvent(LinkEvent::RepliesBack, {}, wallMs);
    }
    for (int series = 0; series < kSeriesCount; ++series) {
        const SeriesSource &source = kSeriesSources[series];
        if (source.step == step)
            addValue(series, values.field(step, source.field), wallMs);
    }
    if (step == kEventStep)
        recordStep2(values, wallMs);
}

// The answer to a tick's request comes before the next tick: when a tick comes and the whole
// cycle before it, step 0's write included, brought no decoded reply, the replies have stopped.
void HistoryRecorder::tick(qint64 wallMs)
{
    // Testing for equality after the increment gives one event however long the silence lasts. The
    // first tick after a reply counts 1, so tick kPollSteps + 1 follows a full cycle of unanswered
    // requests.
    if (++m_ticksWithoutReply == kPollSteps + 1 && !m_stopped) {
        m_stopped = true;
        linkEvent(LinkEvent::RepliesStopped, {}, wallMs);
    }
}

void HistoryRecorder::linkEvent(LinkEvent which, const QString &detail, qint64 wallMs)
{
    addEvent(EventKind::Link, quint8(which), detail, wallMs);
}

void HistoryRecorder::operatorEvent(OperatorEvent which, const QString &detail, qint64 wallMs)
{
    addEvent(EventKind::Operator, quint8(which), detail, wallMs);
}

void HistoryRecorder::addEvent(EventKind kind, quint8 which, const QString &detail, qint64 wallMs)
{
    RecordedEvent event;
    event.wallMs = wallMs;
    event.kind = kind;
    event.which = which;
    event.detail = detail;
    m_batch.events.append(event);
}

HistoryBatch HistoryRecorder::takeBatch(qint64 wallMs)
{
    if (m_minute) {
        m_batch.minutes.append(*m_minute);
        m_minute.reset();
    }
    HistoryBatch batch = std::move(m_batch);
    m_batch = {};
    batch.wallMs = wallMs;
    return batch;
}

void HistoryRecorder::addValue(int series, quint16 value, qint64 wallMs)
{
    const qint64 start = spanStart(wallMs, kMinuteMs);
    // An earlier minute closes the row too, so after a clock set back a batch can hold two rows
    // with the same start; the writer merges them.
    if (m_minute && m_minute->start != start) {
        m_batch.minutes.append(*m_minute);
        m_minute.reset();
    }
    if (!m_minute) {
        m_minute.emplace();
        m_minute->start = start;
    }
    m_minute->series[series].add(value);
}

void HistoryRecorder::recordStep2(const LinkValues &values, qint64 wallMs)
{
    const auto read = [&](ReadOut r) { return values.field(kEventStep, fieldOf(r)); };
    const ControllerEvent now{
        read(ReadOut::EventNumber), read(ReadOut::ControllerNumber), read(ReadOut::EventType)};
    // An empty m_lastEvent differs from every reading, so the first one is recorded, as the
    // baseline. The clock fields take no part: a new clock reading alone records nothing.
    if (m_lastEvent != now) {
        RecordedEvent event;
        event.wallMs = wallMs;
        event.kind = EventKind::ControllerEvent;
        event.baseline = !m_lastEvent;
        event.eventId = now.eventId;
        event.controllerId = now.controllerId;
        event.eventType = now.eventType;
        event.clockMinute = read(ReadOut::Minute);
        event.clockHour = read(ReadOut::Hour);
        event.clockDate = read(ReadOut::Date);
        m_batch.events.append(event);
        m_lastEvent = now;
    }
    recordWord(EventKind::SystemAlarm, m_lastAlarm, read(ReadOut::SystemAlarm), wallMs);
    recordWord(EventKind::SystemStatus, m_lastStatus, read(ReadOut::SystemStatus), wallMs);
}

void HistoryRecorder::recordWord(
    EventKind kind, std::optional<quint16> &last, quint16 now, qint64 wallMs)
{
    // With nothing kept yet, even a 0 passes, as the baseline. Readings 0, 0, 4 give two events: 0
    // without an old word, then 0 to 4.
    if (last == now)
        return;
    RecordedEvent event;
    event.wallMs = wallMs;
    event.kind = kind;
    event.baseline = !last;
    event.oldWord = last;
    event.newWord = now;
    m_batch.events.append(event);
    last = now;
}
