// The link's state as the main window says it: each state alone, and the ones that come
// together.

#include "terminal/LinkStatus.h"

#include <QTest>

#include <ctime>

// Checks the exact wording of linkStatusText against a table in which a row pairs a LinkState with
// the text expected at one fixed moment. Qt Test runs initTestCase first, then the _data function
// that fills the table, then textOfEachState once per row. The metatype declaration lets a
// LinkState be stored in a table column and fetched back by type.
Q_DECLARE_METATYPE(LinkState)

class tst_LinkStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textOfEachState_data();
    void textOfEachState();
};

void tst_LinkStatus::initTestCase()
{
    // Pins the local zone before any row builds a local QDateTime, so results don't depend on the
    // machine; tzset makes the C library reread TZ.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
}

void tst_LinkStatus::textOfEachState_data()
{
    QTest::addColumn<LinkState>("state");
    QTest::addColumn<QString>("text");

    // Said at 2 March 2026, 14:30.
    const LinkState well;
    QTest::newRow("all well: nothing") << well << QString();

    LinkState closed;
    closed.portOpen = false;
    closed.device = "/dev/ttyUSB0";
    closed.openError = "no such device";
    QTest::newRow("port closed, device and reason")
        << closed << "port closed: /dev/ttyUSB0: no such device";
    // Without a device its separator goes too, leaving a single colon.
    LinkState unnamed = closed;
    unnamed.device.clear();
    unnamed.openError = "Error opening serial port";
    QTest::newRow("port closed, no device for the name")
        << unnamed << "port closed: Error opening serial port";

    LinkState silent;
    // The 59 seconds are cut, not rounded: 14:02:59 reads 14:02.
    silent.silentSince = QDateTime(QDate(2026, 3, 2), QTime(14, 2, 59));
    silent.address = 7;
    QTest::newRow("no reply today: the time") << silent << "no reply from address 7 since 14:02";
    LinkState overnight = silent;
    // Only 14 h 35 min before the fixed moment, yet dated: the calendar day decides, not 24 hours.
    overnight.silentSince = QDateTime(QDate(2026, 3, 1), QTime(23, 55));
    QTest::newRow("no reply since yesterday: the date too")
        << overnight << "no reply from address 7 since 2026-03-01 23:55";

    LinkState paused;
    paused.polling = false;
    QTest::newRow("paused") << paused << "polling paused (Ctrl+P)";
    LinkState pausedSilent = silent;
    pausedSilent.polling = false;
    QTest::newRow("paused: silence is no news") << pausedSilent << "polling paused (Ctrl+P)";
    LinkState closedSilent = closed;
    closedSilent.silentSince = silent.silentSince;
    QTest::newRow("closed: silence is no news")
        << closedSilent << "port closed: /dev/ttyUSB0: no such device";
    // Closed comes first, with no newline after the last line.
    LinkState closedPaused = closed;
    closedPaused.polling = false;
    QTest::newRow("closed and paused: a line each")
        << closedPaused << "port closed: /dev/ttyUSB0: no such device\npolling paused (Ctrl+P)";
}

void tst_LinkStatus::textOfEachState()
{
    QFETCH(LinkState, state);
    // Passing the current time in keeps the today-or-earlier choice the same on any day.
    QTEST(linkStatusText(state, QDateTime(QDate(2026, 3, 2), QTime(14, 30))), "text");
}

QTEST_APPLESS_MAIN(tst_LinkStatus)
#include "tst_linkstatus.moc"
