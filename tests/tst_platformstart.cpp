/*
 * Checks the one-line text that platformFailureLine makes out of Qt's start-up messages and the
 * DISPLAY value. Each data row pairs those two inputs with the line expected for them.
 */
#include "terminal/PlatformStart.h"

#include <QTest>

class tst_PlatformStart : public QObject
{
    Q_OBJECT

private slots:
    void failureLine_data();
    void failureLine();
};

void tst_PlatformStart::failureLine_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("line");

    // The platform messages as Qt 6.4 gives them before its fatal one.
    const QString xcbFailed = QStringLiteral(
        "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.");
    QTest::newRow("no DISPLAY") << QStringList{"could not connect to display ", xcbFailed}
                                << QString() << "cannot open the display: DISPLAY is not set";
    // Empty but not null, unlike the row above; both must give the same line.
    QTest::newRow("DISPLAY empty") << QStringList{"could not connect to display ", xcbFailed} << ""
                                   << "cannot open the display: DISPLAY is not set";
    QTest::newRow("DISPLAY=:99, nothing there")
        << QStringList{"could not connect to display :99", xcbFailed} << ":99"
        << "cannot open the display :99";
    QTest::newRow("no such plugin")
        << QStringList{"Could not find the Qt platform plugin \"bogus\" in \"\""} << ":0"
        << "cannot open the display: there is no platform plugin \"bogus\"";
    // No message here tells of a failed connection, so the expected line names the plugin and
    // leaves out display :0.
    QTest::newRow("xcb there, its libraries not")
        << QStringList{"From 6.5.0, xcb-cursor0 or libxcb-cursor0 is needed to load the Qt xcb "
                       "platform plugin.",
               xcbFailed}
        << ":0"
        << "cannot open the display: the platform plugin \"xcb\" did not start";
    // With no message to go by, only the display's name is left to report.
    QTest::newRow("nothing said before the fatal message") << QStringList() << ":0"
                                                           << "cannot open the display :0";
}

void tst_PlatformStart::failureLine()
{
    QFETCH(QStringList, messages);
    QFETCH(QString, display);
    // QTEST fetches the expected text from the "line" column itself, so only the inputs are
    // fetched above.
    QTEST(platformFailureLine(messages, display), "line");
}

// This main creates a QCoreApplication, which loads no platform plugin, so the test runs without a
// display.
QTEST_GUILESS_MAIN(tst_PlatformStart)
#include "tst_platformstart.moc"
