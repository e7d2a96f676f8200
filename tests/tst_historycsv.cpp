// The CSV export: its command line, the file it writes against one written by hand, the days it
// takes, and the real program's export with no display.

#include "history/HistoryCsv.h"
#include "history/HistoryFile.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "tests/GoldenCycle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <ctime>

namespace {

constexpr qint64 kNewYear = 1'767'225'600'000; // 2026-01-01 00:00 UTC
constexpr qint64 kNovember = 1'761'955'200'000; // 2025-11-01 00:00 UTC
constexpr int kWaitMs = 20'000;

RecordedEvent event(qint64 wallMs, EventKind kind)
{
    RecordedEvent e;
    e.wallMs = wallMs;
    e.kind = kind;
    return e;
}

// The events and trends the expected file shows.
bool writeSample(const QByteArray &path)
{
    HistoryOpen file = openHistoryForWriting(path, kNewYear);
    if (file.outcome != HistoryOpen::Outcome::Opened)
        return false;
    HistoryWriter writer(file.db, 400);
    HistoryBatch batch;
    RecordedEvent reset = event(kNewYear, EventKind::Operator);
    reset.which = quint8(OperatorEvent::CountersReset);
    RecordedEvent controller = event(kNewYear + 1000, EventKind::ControllerEvent);
    controller.eventId = 8;
    controller.controllerId = 3;
    controller.eventType = 1;
    controller.clockHour = 14;
    controller.clockMinute = 5;
    controller.clockDate = 17;
    RecordedEvent link = event(kNewYear + 2000, EventKind::Link);
    link.which = quint8(LinkEvent::OpenFailed);
    link.detail = QStringLiteral("/dev/tty\"x\": no such device");
    RecordedEvent alarm = event(kNewYear + 3000, EventKind::SystemAlarm);
    alarm.oldWord = 0;
    alarm.newWord = 4;
    batch.events = {reset, controller, link, alarm};
    SpanRow minute;
    minute.start = kNewYear;
    // Samples are in tenths: 215 and 225 make a minute with a minimum of 21.5, a maximum of 22.5
    // and a mean of 22.0.
    minute.series[seriesIndex({Series::RoomTemperature, 0})].add(215);
    minute.series[seriesIndex({Series::RoomTemperature, 0})].add(225);
    minute.series[seriesIndex({Series::UnitSupplyAir, 2})].add(180);
    batch.minutes = {minute};
    SpanRow hour;
    hour.start = kNovember;
    // 120 samples, half of them 190 and half 200, so the hour's mean is 195 as stored. It goes in
    // as a finished hour through commitHours, not folded from minutes.
    for (int i = 0; i < 60; ++i) {
        hour.series[0].add(190);
        hour.series[0].add(200);
    }
    // Both commits give 0 on success, and the hours are not tried once the batch has failed.
    return writer.commit({batch}) == 0 && writer.commitHours({hour}) == 0;
}

// writeHistoryCsv wants a stdio stream, so the export goes to an unnamed temporary file, which is
// rewound and read back in blocks of up to 4096 bytes. A failed export comes back as "failed: "
// and its error, so the comparison with the expected bytes fails and shows the reason.
QByteArray exportOf(const QByteArray &path, const CsvRequest &request)
{
    std::FILE *out = std::tmpfile();
    QString error;
    const bool written = writeHistoryCsv(HistoryReader(path), request, out, &error);
    QByteArray bytes;
    std::rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        bytes.append(buffer, qsizetype(n));
    std::fclose(out);
    return written ? bytes : "failed: " + error.toUtf8();
}

// CORVANE_SOURCE_DIR is joined to the rest of the path at compile time, so it must be defined as a
// quoted string. A file that cannot be opened gives an empty array, not an error of its own.
QByteArray expected()
{
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/historycsv/expected.csv"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Splitting at each newline leaves an empty piece after the last one, which is removed: "a\nb\n"
// gives "a", "b" and "", and two lines remain. Text without a final newline would lose its last
// line.
QByteArrayList lines(const QByteArray &csv)
{
    QByteArrayList list = csv.split('\n');
    list.removeLast();
    return list;
}

} // namespace

// QtTest calls initTestCase once, and init before each test function and each data row, so each of
// them gets a freshly written sample database. The exports are compared with one expected file,
// whole or by chosen lines, so writeSample, that file and the line numbers in
// takesTheDaysAskedFor_data have to change together.
class TestHistoryCsv : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void parsesTheCommandLine_data();
    void parsesTheCommandLine();
    void writesTheExpectedFile();
    void takesTheDaysAskedFor_data();
    void takesTheDaysAskedFor();
    void theProgramExportsWithNoDisplay();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_path;
};

void TestHistoryCsv::initTestCase()
{
    // The expected file shows local time in Berlin, an hour ahead of UTC in winter.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library take up the zone just set. The program started by the last test
    // gets the same zone through its environment.
    tzset();
}

void TestHistoryCsv::init()
{
    // The assignment destroys the previous QTemporaryDir, which removes its folder with the
    // database in it.
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = QFile::encodeName(m_dir->filePath(QStringLiteral("history.sqlite")));
    QVERIFY(writeSample(m_path));
}

// In rows with an error, the events and trends columns only fill the place: parsesTheCommandLine
// compares them when a request came back.
void TestHistoryCsv::parsesTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<bool>("events");
    QTest::addColumn<bool>("trends");
    const QString csv = QStringLiteral("--history-csv");
    QTest::newRow("both tables") << QStringList{csv} << QString() << true << true;
    QTest::newRow("events") << QStringList{csv, QStringLiteral("--events")} << QString() << true << false;
    QTest::newRow("trends, from a day to a day")
        << QStringList{csv, QStringLiteral("--trends"), QStringLiteral("--since"),
               QStringLiteral("2026-01-01"), QStringLiteral("--until"), QStringLiteral("2026-01-31")}
        << QString() << false << true;
    QTest::newRow("not a date")
        << QStringList{csv, QStringLiteral("--since"), QStringLiteral("2026-13-01")}
        << QStringLiteral("--since takes a date as YYYY-MM-DD") << false << false;
    // The option is the last argument, with nothing after it to read; the message is the same as
    // for an impossible date such as month 13.
    QTest::newRow("no date") << QStringList{csv, QStringLiteral("--until")}
                             << QStringLiteral("--until takes a date as YYYY-MM-DD") << false << false;
    QTest::newRow("both kinds")
        << QStringList{csv, QStringLiteral("--events"), QStringLiteral("--trends")}
        << QStringLiteral("--events and --trends exclude each other") << false << false;
    QTest::newRow("since after until")
        << QStringList{csv, QStringLiteral("--since"), QStringLiteral("2026-02-01"),
               QStringLiteral("--until"), QStringLiteral("2026-01-01")}
        << QStringLiteral("--since is after --until") << false << false;
    QTest::newRow("an unknown argument") << QStringList{csv, QStringLiteral("--all")}
                                         << QStringLiteral("unknown argument: --all") << false << false;
}

void TestHistoryCsv::parsesTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(bool, events);
    QFETCH(bool, trends);
    QString said;
    const std::optional<CsvRequest> request = parseCsvArguments(arguments, &said);
    QCOMPARE(said, error);
    QCOMPARE(request.has_value(), error.isEmpty());
    if (request) {
        QCOMPARE(request->events, events);
        QCOMPARE(request->trends, trends);
    }
}

void TestHistoryCsv::writesTheExpectedFile()
{
    QCOMPARE(exportOf(m_path, CsvRequest{}), expected());
}

// The line numbers lean on the file's layout: 0 heads the events, 1 to 4 are the four events, 5
// stands between the tables, 6 heads the trends and 7 is the November hour.
void TestHistoryCsv::takesTheDaysAskedFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("expectedLines"); // of the expected file, from 0
    const QString csv = QStringLiteral("--history-csv");
    // Both days named are included whole: the events, at 01:00:00 to 01:00:03 local time on 1
    // January, all stay.
    QTest::newRow("the events of the new year's day")
        << QStringList{csv, QStringLiteral("--events"), QStringLiteral("--since"),
               QStringLiteral("2026-01-01"), QStringLiteral("--until"), QStringLiteral("2026-01-01")}
        << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("the trends until the last day of the year before")
        << QStringList{csv, QStringLiteral("--trends"), QStringLiteral("--until"),
               QStringLiteral("2025-12-31")}
        << QList<int>{6, 7};
    // A span without data still gives both headings and the line between them, not an empty
    // export.
    QTest::newRow("nothing after the new year's day")
        << QStringList{csv, QStringLiteral("--since"), QStringLiteral("2026-01-02")}
        << QList<int>{0, 5, 6};
}

void TestHistoryCsv::takesTheDaysAskedFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, expectedLines);
    QString error;
    const std::optional<CsvRequest> request = parseCsvArguments(arguments, &error);
    QVERIFY(request);
    const QByteArrayList all = lines(expected());
    QByteArrayList wanted;
    for (int line : expectedLines)
        wanted.append(all[line]);
    QCOMPARE(lines(exportOf(m_path, *request)), wanted);
}

// The real program, beside a Config.ini that names the file, with no display to reach: the
// export comes on standard output, and the port named is never opened.
void TestHistoryCsv::theProgramExportsWithNoDisplay()
{
    const QString program = buildDir() + QStringLiteral("/corvane");
    if (!QFile::exists(program))
        QSKIP("corvane is not built");
    const QString copy = m_dir->filePath(QStringLiteral("corvane"));
    QVERIFY(QFile::copy(program, copy));
    const QString port = m_dir->filePath(QStringLiteral("port"));
    QFile ini(m_dir->filePath(QStringLiteral("Config.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Path= is relative and is taken from the folder of Config.ini, which makes it the database
    // init wrote at m_path.
    ini.write("[Main]\r\nComPort=1\r\n[Ports]\r\nCOM1=" + QFile::encodeName(port)
        + "\r\n[History]\r\nPath=history.sqlite\r\n");
    ini.close();
    QProcess process;
    // This copy includes the TZ set in initTestCase; without it the exported local times would
    // depend on the machine.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform set in the tester's environment, such as offscreen, would let a program that
    // needs a display pass.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(copy, {QStringLiteral("--history-csv")});
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), expected());
    QVERIFY(!QFile::exists(port));

    // A QProcess can be started again once it has finished, and it keeps the environment set
    // above. A refused command line ends with code 2 and the reason on standard error.
    process.start(copy, {QStringLiteral("--history-csv"), QStringLiteral("--since"), QStringLiteral("yesterday")});
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("--since takes a date"));
}

QTEST_GUILESS_MAIN(TestHistoryCsv)
#include "tst_historycsv.moc"
