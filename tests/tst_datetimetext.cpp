/*
 * Checks the text that dateTimeText() makes of a moment in a given locale. Each row gives a
 * locale, a time of day and the expected text. text() joins the time to one fixed date, compares
 * the result and makes sure that no time zone abbreviation is left in it.
 */
#include "platform/DateTimeText.h"

#include <QTest>

class TestDateTimeText : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

// Hand-written texts of the locales' short date and long time; the long time formats carry a
// zone field in front, behind, in brackets, and beside quoted literal text.
void TestDateTimeText::text_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");

    const QTime afternoon(13, 4, 5);
    QTest::newRow("C") << "C" << afternoon << "7 Mar 2024 13:04:05";
    QTest::newRow("en_US, zone behind AM/PM") << "en_US" << afternoon << "3/7/24 1:04:05 PM";
    QTest::newRow("de_DE") << "de_DE" << afternoon << "07.03.24 13:04:05";
    QTest::newRow("zh_CN, zone in front") << "zh_CN" << afternoon << "2024/3/7 13:04:05";
    QTest::newRow("zh_HK, zone before AM/PM")
        << "zh_HK" << afternoon << QStringLiteral("7/3/2024 下午1:04:05");
    QTest::newRow("ca_ES, zone in brackets") << "ca_ES" << afternoon << "7/3/24 13:04:05";
    QTest::newRow("bg_BG, quoted text kept")
        << "bg_BG" << afternoon << QStringLiteral("7.03.24 г. 13:04:05 ч.");

    // At midnight the text is the date alone, with no blank left behind it.
    QTest::newRow("midnight, C") << "C" << QTime(0, 0) << "7 Mar 2024";
    QTest::newRow("midnight, en_US") << "en_US" << QTime(0, 0) << "3/7/24";
    QTest::newRow("midnight, de_DE") << "de_DE" << QTime(0, 0) << "07.03.24";
    // Milliseconds do not count: 00:00:00.999 is still midnight, while the next row, one second
    // later, shows its time.
    QTest::newRow("midnight and 999 ms, zh_CN") << "zh_CN" << QTime(0, 0, 0, 999) << "2024/3/7";
    QTest::newRow("one second past midnight") << "C" << QTime(0, 0, 1) << "7 Mar 2024 00:00:01";
    QTest::newRow("one minute past midnight, en_US")
        << "en_US" << QTime(0, 1) << "3/7/24 12:01:00 AM";
    QTest::newRow("one hour past midnight, zh_CN") << "zh_CN" << QTime(1, 0) << "2024/3/7 01:00:00";
}

void TestDateTimeText::text()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, expected);

    // Without a zone argument the moment is in the machine's local time, so the abbreviation
    // looked for below depends on where the test runs.
    const QDateTime when(QDate(2024, 3, 7), time);
    const QString result = dateTimeText(when, QLocale(locale));
    QCOMPARE(result, expected);
    QVERIFY(!result.contains(when.timeZoneAbbreviation()));
}

QTEST_GUILESS_MAIN(TestDateTimeText)
#include "tst_datetimetext.moc"
