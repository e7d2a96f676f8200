// The alarm watch: which sequences of decoded words raise a banner, and its acknowledgement.

#include "terminal/AlarmWatch.h"

#include <QTest>

using Words = QList<ControllerWords>;
// Lets a test row carry the list: addColumn and QFETCH move values through Qt's meta-type system.
Q_DECLARE_METATYPE(Words)

class tst_AlarmWatch : public QObject
{
    Q_OBJECT

private slots:
    void alarmsRaised_data();
    void alarmsRaised();
    void acknowledgeClearsTheBanner();
    void alarmUnitsOfAWord_data();
    void alarmUnitsOfAWord();
};

namespace {

// The controller comes last here, unlike in the struct, so that rows can leave it at 3.
ControllerWords words(quint16 eventId, quint16 type, quint16 alarm, quint16 controller = 3)
{
    return {eventId, controller, type, alarm};
}

} // namespace

// Both lists of a row must be equally long, since the test indexes them together. Each row gets a
// fresh watch, so its first reply is the first look.
void tst_AlarmWatch::alarmsRaised_data()
{
    QTest::addColumn<Words>("replies");
    QTest::addColumn<QStringList>("raised"); // per reply: the alarm's text, or empty

    QTest::newRow("all quiet") << Words{words(10, 0, 0), words(10, 0, 0), words(11, 2, 0)}
                               << QStringList{"", "", ""};
    QTest::newRow("an old alarm event at the first look is no news")
        << Words{words(10, 1, 0), words(10, 1, 0)} << QStringList{"", ""};
    QTest::newRow("a new event of type 1") << Words{words(10, 0, 0), words(11, 1, 0, 5)}
                                           << QStringList{"", "event 11 on unit 5, type 1"};
    QTest::newRow("types 0, 2, 3 and 4 are no alarm") << Words{words(10, 0, 0), words(11, 0, 0),
        words(12, 2, 0), words(13, 3, 0), words(14, 4, 0)}
                                                      << QStringList{"", "", "", "", ""};
    // Unit n is bit n - 1 of the alarm word: 4 is bit 2, hence unit 3. The controller argument
    // plays no part in this text.
    QTest::newRow("alarm word not 0 at the first look")
        << Words{words(10, 0, 4)} << QStringList{"System Alarm 4: unit 3"};
    QTest::newRow("alarm word that stays raises once") << Words{words(10, 0, 0), words(10, 0, 4),
        words(10, 0, 4)} << QStringList{"", "System Alarm 4: unit 3", ""};
    // 0x8001 is 32769, bits 0 and 15. Unit 1 was raised already, so the text gives the whole word
    // but names only unit 16.
    QTest::newRow("a bit more: the new unit")
        << Words{words(10, 0, 1), words(10, 0, 0x8001)}
        << QStringList{"System Alarm 1: unit 1", "System Alarm 32769: unit 16"};
    // One reading of 0 does not end an alarm, so the 4 that follows is still the old one. Two
    // zeros in a row do end it, as a later row shows.
    QTest::newRow("standing: back after each reset, read between them: raised once")
        << Words{words(10, 0, 4), words(10, 0, 0), words(10, 0, 4), words(10, 0, 0),
               words(10, 0, 4), words(10, 0, 4), words(10, 0, 0), words(10, 0, 4)}
        << QStringList{"System Alarm 4: unit 3", "", "", "", "", "", "", ""};
    // 6 is 4 + 2. Bit 2 still counts as standing across the single 0, which leaves bit 1, unit 2,
    // as the news.
    QTest::newRow("standing, then a new bit beside it: the new unit")
        << Words{words(10, 0, 4), words(10, 0, 0), words(10, 0, 6)}
        << QStringList{"System Alarm 4: unit 3", "", "System Alarm 6: unit 2"};
    // The word 4 is still standing here and adds nothing, so the event supplies the text. With a
    // word that is new, the word's text wins, as in the last row.
    QTest::newRow("standing, then a new alarm event: raised")
        << Words{words(10, 0, 4), words(10, 0, 0), words(11, 1, 4, 5)}
        << QStringList{"System Alarm 4: unit 3", "", "event 11 on unit 5, type 1"};
    QTest::newRow("cleared for two readings, then back: raised again")
        << Words{words(10, 0, 4), words(10, 0, 0), words(10, 0, 0), words(10, 0, 4)}
        << QStringList{"System Alarm 4: unit 3", "", "", "System Alarm 4: unit 3"};
    QTest::newRow("event and word in one reply: the word")
        << Words{words(10, 0, 0), words(11, 1, 4)} << QStringList{"", "System Alarm 4: unit 3"};
}

void tst_AlarmWatch::alarmsRaised()
{
    QFETCH(Words, replies);
    QFETCH(QStringList, raised);
    AlarmWatch watch;
    int waiting = 0;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const std::optional<AlarmWatch::Alarm> alarm = watch.take(replies[i], 1000 * i);
        // A null QString equals "", so a reply without an alarm matches an empty entry.
        QCOMPARE(alarm ? alarm->text : QString(), raised[i]);
        if (alarm) {
            QCOMPARE(alarm->wallMs, 1000 * i);
            ++waiting;
        }
    }
    // Nothing is acknowledged in this test, so every alarm raised must still be waiting.
    QCOMPARE(watch.waitingCount(), waiting);
    QCOMPARE(watch.waiting().has_value(), waiting > 0);
}

void tst_AlarmWatch::acknowledgeClearsTheBanner()
{
    // The expected banner times are UTC, so the zone is set before any time is formatted.
    qputenv("TZ", "UTC");
    AlarmWatch watch;
    QVERIFY(watch.bannerText("Ctrl+Q").isEmpty());
    const qint64 at = QDateTime(QDate(2026, 3, 2), QTime(14, 2, 17), Qt::UTC).toMSecsSinceEpoch();
    watch.take(words(10, 0, 4), at - 60000);
    // The word 4 was raised a minute earlier, so only event 11 is new. The banner shows this later
    // alarm and counts the earlier one as "+1 more".
    watch.take(words(11, 1, 4, 6), at);
    QCOMPARE(watch.bannerText("Ctrl+Q"),
        QStringLiteral(
            "ALARM 14:02:17 (+1 more)\nevent 11 on unit 6, type 1\nCtrl+Q: acknowledge"));
    watch.acknowledge();
    QVERIFY(watch.bannerText("Ctrl+Q").isEmpty());
    QCOMPARE(watch.waitingCount(), 0);
    // What was acknowledged stays so: the same words raise nothing.
    QVERIFY(!watch.take(words(11, 1, 4, 6), at + 1000));
    QVERIFY(watch.bannerText("Ctrl+Q").isEmpty());
    // A new event number raises again although type, word and controller are unchanged. The banner
    // has no "more" count, because the acknowledged alarms are gone.
    QVERIFY(watch.take(words(12, 1, 4, 6), at + 2000));
    QCOMPARE(watch.bannerText("Ctrl+Q"),
        QStringLiteral("ALARM 14:02:19\nevent 12 on unit 6, type 1\nCtrl+Q: acknowledge"));
}

void tst_AlarmWatch::alarmUnitsOfAWord_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("units");
    QTest::newRow("unit 1") << 0x0001 << "unit 1";
    QTest::newRow("units 1 and 16") << 0x8001 << "units 1, 16";
    // 0x000E has bits 1, 2 and 3 set.
    QTest::newRow("units 2, 3, 4") << 0x000E << "units 2, 3, 4";
}

void tst_AlarmWatch::alarmUnitsOfAWord()
{
    // The column is int because the rows' hex literals are, and the fetched type must match it.
    QFETCH(int, word);
    QTEST(alarmUnits(quint16(word)), "units");
}

QTEST_APPLESS_MAIN(tst_AlarmWatch)
#include "tst_alarmwatch.moc"
