// A terminal's history store writing as fast as it can, for the test that kills it: batch n holds
// the operator event "counters reset: n" and the minute n; once the store has written it, n is
// printed. history_writer PATH FIRST
#include "history/HistoryStore.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    HistoryStore store(argv[1], 400, Clock::system());
    constexpr qint64 kBase = 1'767'225'600'000;
    for (qint64 n = std::atoll(argv[2]);; ++n) {
        HistoryBatch batch;
        RecordedEvent event;
        event.wallMs = kBase + n;
        event.kind = EventKind::Operator;
        event.which = quint8(OperatorEvent::CountersReset);
        event.detail = QString::number(n);
        batch.events.append(event);
        SpanRow minute;
        minute.start = kBase + n * kMinuteMs;
        minute.series[0].add(quint16(n));
        batch.minutes.append(minute);
        batch.wallMs = kBase + n;
        store.submit(batch);
        if (!store.waitIdle(10'000) || store.state() != HistoryStore::State::Writing)
            return 1;
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
