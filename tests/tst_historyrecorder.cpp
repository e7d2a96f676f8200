// The recorder: the events each sequence of replies makes, and the minute aggregates across a
// minute's end and a clock step.

#include "history/HistoryRecorder.h"
#include "tests/HistoryFeed.h"

#include <QTest>

namespace {

constexpr qint64 kStart = 1'767'225'600'000; // a whole minute

// What one poll cycle's controller holds in the registers of the last event: event number,
// controller number, event type, System Alarm, System Status; answered or silent.
struct CycleRegisters
{
    quint16 eventId = 7;
    quint16 eventType = 0;
    quint16 alarm = 0;
    quint16 status = 1;
    bool answers = true;
    quint16 minute = 5;
};

QString describe(const RecordedEvent &event)
{
    return (event.baseline ? QStringLiteral("first: ") : QString())
        + (event.isAlarm() ? QStringLiteral("ALARM ") : QString()) + eventText(event);
}

QStringList run(const QList<CycleRegisters> &cycles)
{
    HistoryFeed feed;
    feed.nowMs = kStart;
    QStringList seen;
    for (const CycleRegisters &c : cycles) {
        feed.registers = {{1, c.eventId}, {2, 3}, {3, c.minute}, {4, 14}, {5, 17},
            {6, c.eventType}, {7, c.alarm}, {8, c.status}};
        feed.answering = c.answers;
        feed.cycle();
        for (const RecordedEvent &event : feed.recorder.takeBatch(feed.nowMs).events)
            seen.append(describe(event));
    }
    return seen;
}

const QString kFirstEvent
    = QStringLiteral("first: event 7 from controller 3: message (controller clock 14:05, date 17)");
const QString kFirstAlarm = QStringLiteral("first: System Alarm 0000");
const QString kFirstStatus = QStringLiteral("first: System Status 0001");

} // namespace

Q_DECLARE_METATYPE(QList<CycleRegisters>)

class TestHistoryRecorder : public QObject
{
    Q_OBJECT

private slots:
    void eventsOfReplySequences_data();
    void eventsOfReplySequences();
    void minutesEndAtTheirBoundary();
    void aClockStepEndsTheMinute();
    void linkAndOperatorEventsKeepTheirDetail();
};

void TestHistoryRecorder::eventsOfReplySequences_data()
{
    QTest::addColumn<QList<CycleRegisters>>("cycles");
    QTest::addColumn<QStringList>("expected");

    const CycleRegisters quiet;
    CycleRegisters alarm = quiet;
    alarm.alarm = 0x0004;
    CycleRegisters newAlarmEvent = quiet;
    newAlarmEvent.eventId = 8;
    newAlarmEvent.eventType = 1;
    CycleRegisters status = quiet;
    status.status = 0x0013;
    CycleRegisters silent = quiet;
    silent.answers = false;
    CycleRegisters clockOnly = quiet;
    clockOnly.minute = 6;

    const QStringList first{kFirstEvent, kFirstAlarm, kFirstStatus};
    QTest::newRow("a steady controller: its first reading only")
        << QList{quiet, quiet, quiet} << first;
    QTest::newRow("an alarm that lasts one cycle is kept, and its end")
        << QList{quiet, alarm, quiet}
        << first + QStringList{QStringLiteral("ALARM System Alarm 0000 -> 0004"),
               QStringLiteral("System Alarm 0004 -> 0000")};
    QTest::newRow("a new event of the alarm type")
        << QList{quiet, newAlarmEvent}
        << first + QStringList{QStringLiteral(
               "ALARM event 8 from controller 3: alarm (controller clock 14:05, date 17)")};
    QTest::newRow("a change of System Status, with both words")
        << QList{quiet, status} << first + QStringList{QStringLiteral("System Status 0001 -> 0013")};
    QTest::newRow("the controller's clock alone moves: no event")
        << QList{quiet, clockOnly, quiet} << first;
    // The first silent cycle starts after the last reply, to step 18; the tick that follows a
    // whole cycle without one tells the replies have stopped.
    QTest::newRow("replies stop for two cycles and come back")
        << QList{quiet, silent, silent, quiet}
        << first + QStringList{QStringLiteral("replies stopped: none decoded for a whole poll cycle"),
               QStringLiteral("replies back")};
    QTest::newRow("no reply from the start")
        << QList{silent, silent}
        << QStringList{QStringLiteral("replies stopped: none decoded for a whole poll cycle")};
}

void TestHistoryRecorder::eventsOfReplySequences()
{
    QFETCH(QList<CycleRegisters>, cycles);
    QFETCH(QStringList, expected);
    QCOMPARE(run(cycles), expected);
}

// Each batch carries what each minute it touched brought since the batch before; the store adds
// up the rows of one minute.
void TestHistoryRecorder::minutesEndAtTheirBoundary()
{
    HistoryFeed feed;
    feed.intervalMs = 1000;
    const auto room = [](const HistoryBatch &batch, int row) {
        return batch.minutes[row].series[seriesIndex({Series::RoomTemperature, 0})];
    };
    // Step 1 (room temperature and humidity) at 58 s, steps 6 and 7 (the units) at 62 and 63 s.
    feed.nowMs = kStart + 57'000;
    feed.registers = {{121, 215}, {105, 450}};
    feed.cycle();
    HistoryBatch batch = feed.recorder.takeBatch(feed.nowMs);
    QCOMPARE(batch.minutes.size(), 2);
    QCOMPARE(batch.minutes[0].start, kStart);
    QCOMPARE(batch.minutes[1].start, kStart + kMinuteMs);
    QCOMPARE(room(batch, 0).count, 1u);
    QCOMPARE(room(batch, 0).min, quint16(215));
    QCOMPARE(room(batch, 1).count, 0u);
    QCOMPARE(batch.minutes[0].series[seriesIndex({Series::UnitSupplyAir, 5})].count, 0u);
    QCOMPARE(batch.minutes[1].series[seriesIndex({Series::UnitSupplyAir, 5})].min,
        modelValue(4, 201 + 4));

    // Two more cycles, step 1 at 77 s and 96 s: the second minute alone.
    feed.registers = {{121, 221}, {105, 440}};
    feed.cycle();
    feed.registers = {{121, 230}, {105, 430}};
    feed.cycle();
    batch = feed.recorder.takeBatch(feed.nowMs);
    QCOMPARE(batch.minutes.size(), 1);
    QCOMPARE(batch.minutes[0].start, kStart + kMinuteMs);
    QCOMPARE(room(batch, 0).count, 2u);
    QCOMPARE(room(batch, 0).min, quint16(221));
    QCOMPARE(room(batch, 0).max, quint16(230));
    QCOMPARE(room(batch, 0).mean, 225.5);
    const SeriesAggregate humidity = batch.minutes[0].series[seriesIndex({Series::RoomHumidity, 0})];
    QCOMPARE(humidity.min, quint16(430));
    QCOMPARE(humidity.max, quint16(440));
    QCOMPARE(batch.minutes[0].series[seriesIndex({Series::UnitRoomHumidity, 16})].min,
        modelValue(4, 217 + 15));
    QCOMPARE(batch.minutes[0].series[seriesIndex({Series::UnitRoomTemperature, 1})].min,
        modelValue(4, 233));
    QCOMPARE(batch.minutes[0].series[seriesIndex({Series::UnitRoomTemperature, 1})].count, 2u);
    QVERIFY(feed.recorder.takeBatch(feed.nowMs).minutes.isEmpty());
}

void TestHistoryRecorder::aClockStepEndsTheMinute()
{
    HistoryFeed feed;
    feed.intervalMs = 100;
    feed.nowMs = kStart + 10 * kMinuteMs;
    feed.cycle();
    // Set back by five minutes: the minute under way ends, and the values go to the earlier one.
    feed.nowMs -= 5 * kMinuteMs;
    feed.cycle();
    HistoryBatch batch = feed.recorder.takeBatch(feed.nowMs);
    QCOMPARE(batch.minutes.size(), 2);
    QCOMPARE(batch.minutes[0].start, kStart + 10 * kMinuteMs);
    QCOMPARE(batch.minutes[1].start, kStart + 5 * kMinuteMs);
    QCOMPARE(batch.minutes[0].series[0].count, 1u);
    QCOMPARE(batch.minutes[1].series[0].count, 1u);
    // Forward by an hour: the same.
    feed.cycle();
    feed.nowMs += kHourMs;
    feed.cycle();
    batch = feed.recorder.takeBatch(feed.nowMs);
    QCOMPARE(batch.minutes.size(), 2);
    QCOMPARE(batch.minutes[0].start, kStart + 5 * kMinuteMs);
    QCOMPARE(batch.minutes[1].start, kStart + 5 * kMinuteMs + kHourMs);
}

void TestHistoryRecorder::linkAndOperatorEventsKeepTheirDetail()
{
    HistoryRecorder recorder;
    recorder.linkEvent(LinkEvent::OpenFailed, QStringLiteral("/dev/ttyUSB0: no such device"), kStart);
    recorder.operatorEvent(OperatorEvent::AddressChanged, QStringLiteral("5"), kStart + 1);
    recorder.operatorEvent(OperatorEvent::PollingPaused, {}, kStart + 2);
    const HistoryBatch batch = recorder.takeBatch(kStart + 3);
    QStringList texts;
    for (const RecordedEvent &event : batch.events)
        texts.append(eventText(event));
    QCOMPARE(texts,
        (QStringList{QStringLiteral("port open failed: /dev/ttyUSB0: no such device"),
            QStringLiteral("address changed: 5"), QStringLiteral("polling paused")}));
    QCOMPARE(batch.events[1].kind, EventKind::Operator);
    QCOMPARE(batch.events[1].wallMs, kStart + 1);
}

QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_historyrecorder.moc"
