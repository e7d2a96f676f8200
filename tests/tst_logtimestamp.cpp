#include "platform/DateTimeText.h"
#include "platform/LogTimeStamp.h"
#include "tests/ManualClock.h"

#include <QSet>
#include <QTest>

#include <ctime>

class TestLogTimeStamp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsReadEachTime_data();
    void sameAsReadEachTime();
    void followsItsClockBackAndForth();
};

// Central European time by its rule, so that no zone files are needed: summer time from the
// last Sunday of March, 01:00 UTC, to the last Sunday of October, 01:00 UTC.
void TestLogTimeStamp::initTestCase()
{
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
}

void TestLogTimeStamp::sameAsReadEachTime_data()
{
    QTest::addColumn<QDateTime>("around");
    QTest::addColumn<bool>("offsetChanges");

    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    QTest::newRow("second") << utc(2026, 7, 14, 10, 20, 30) << false;
    QTest::newRow("minute") << utc(2026, 7, 14, 10, 21, 0) << false;
    QTest::newRow("local midnight") << utc(2026, 12, 24, 23, 0, 0) << false;
    QTest::newRow("summer time begins") << utc(2026, 3, 29, 1, 0, 0) << true;
    QTest::newRow("summer time ends") << utc(2026, 10, 25, 1, 0, 0) << true;
    QTest::newRow("before 1970") << utc(1969, 12, 31, 23, 0, 0) << false;
}

// Moments a quarter second apart, from one and a half seconds before to as long after, stamped
// by one kept stamp: each text is the one the moment gets when read on its own.
void TestLogTimeStamp::sameAsReadEachTime()
{
    QFETCH(QDateTime, around);
    QFETCH(bool, offsetChanges);

    const qint64 middle = around.toMSecsSinceEpoch();
    LogTimeStamp stamp;
    QSet<QString> texts;
    for (qint64 at = middle - 1500; at <= middle + 1500; at += 250) {
        const QString expected = dateTimeText(QDateTime::fromMSecsSinceEpoch(at));
        QCOMPARE(stamp.text(at), expected);
        texts.insert(expected);
    }
    // Four seconds are touched, and the zone's offset does change where it should.
    QCOMPARE(texts.size(), 4);
    const int before = QDateTime::fromMSecsSinceEpoch(middle - 1000).offsetFromUtc();
    const int after = QDateTime::fromMSecsSinceEpoch(middle).offsetFromUtc();
    QCOMPARE(before != after, offsetChanges);
}

// The window stamps by its clock: a kept stamp follows the clock's wall time wherever it is set,
// back by a day as well as on by a second.
void TestLogTimeStamp::followsItsClockBackAndForth()
{
    const QDateTime start(QDate(2026, 7, 14), QTime(10, 20, 30, 400));
    ManualClock clock(start);
    LogTimeStamp stamp;
    QCOMPARE(stamp.now(clock), dateTimeText(start));
    clock.advance(std::chrono::milliseconds(599));
    QCOMPARE(stamp.now(clock), dateTimeText(start));
    clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(stamp.now(clock), dateTimeText(start.addSecs(1)));
    clock.setWall(start.addDays(-1));
    QCOMPARE(stamp.now(clock), dateTimeText(start.addDays(-1)));
    clock.setWall(start);
    QCOMPARE(stamp.now(clock), dateTimeText(start));
}

QTEST_GUILESS_MAIN(TestLogTimeStamp)
#include "tst_logtimestamp.moc"
