// The metrics as Prometheus reads them: the fixed names, the format an Accept header gets, the
// values with their scaling, the metadata of each format, and what a stale value leaves out.

#include "link/TickPlan.h"
#include "metrics/Exposition.h"
#include "tests/ControllerModel.h"
#include "tests/GoldenCycle.h"

#include <QRegularExpression>
#include <QTest>

// Lets the data tables hold the enum as a column, since addColumn and QFETCH pass through Qt's
// metatype system. The macro has to stay outside the unnamed namespace below.
Q_DECLARE_METATYPE(ExpositionFormat)

namespace {

// Milliseconds since the epoch. The odd 250 ms are there to be seen in the output: the timestamps
// are expected as 1700000000.250, so a time cut to whole seconds would fail.
constexpr qint64 kReplyTime = 1'700'000'000'250;

// Every step of the poll cycle answered once with the model's values.
LinkValues answeredCycle()
{
    LinkValues values;
    // The walk starts at step 0 and follows the plan's own nextPollStep, so the order of the
    // requests is the one planTick gives and not a copy of it kept here.
    quint8 pollStep = 0;
    for (int tick = 0; tick < kPollSteps; ++tick) {
        const TickPlan plan = planTick(pollStep, 1);
        // Advanced before the reply is taken: takeChunk gets the step number after the tick, not
        // the one planTick was given. The second tick plans step 1 and its chunk goes in under 2,
        // the same number controllerUpFollowsTheCycle uses for registers 105 to 121.
        pollStep = plan.nextPollStep;
        values.tickSent(true);
        const PollStep &request = plan.entry->request;
        // A step that is not a read gets no chunk. One of the 19 steps is such a step, hence the
        // 19 requests sent but 18 chunks received that showsEveryCurrentValue expects.
        if (request.isRead())
            values.takeChunk(pollStep, 1,
                reply(request.function, request.start + 1, request.quantity), kReplyTime);
    }
    return values;
}

// A rendered page taken apart for lookups. The text is kept whole as well, for the checks that
// depend on the order of lines or on how the page ends.
struct Exposition
{
    QMap<QString, QString> samples; // "name{labels}" to value
    QStringList metadata; // "# HELP ...", "# TYPE ...", "# UNIT ..." lines as written
    QString text;

    // The type is the fourth blank-separated field of "# TYPE name type". The blank after the
    // family in the prefix keeps corvane_requests_sent from matching corvane_requests_sent_total.
    // A family without a TYPE line gives an empty string, which fails a comparison with a real
    // type.
    QString type(const QString &family) const
    {
        for (const QString &line : metadata) {
            if (line.startsWith(QStringLiteral("# TYPE ") + family + u' '))
                return line.section(u' ', 3);
        }
        return {};
    }
    // Counts the samples of one name over its label sets. The key has to be the bare name or go on
    // with a brace, so a longer name that merely begins the same is not counted.
    int samplesOf(const QString &name) const
    {
        int count = 0;
        for (auto it = samples.cbegin(); it != samples.cend(); ++it)
            count += it.key() == name || it.key().startsWith(name + u'{');
        return count;
    }
};

// Splits the page into comment lines and samples. A sample is cut at its last blank, so that
// blanks inside a label's value stay in the key. The closing # EOF of OpenMetrics lands in the
// metadata, as it starts with a hash too.
Exposition parsed(const std::string &text)
{
    Exposition e;
    e.text = QString::fromStdString(text);
    for (const QString &line : e.text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            e.metadata.append(line);
        else
            e.samples.insert(line.section(u' ', 0, -2), line.section(u' ', -1));
    }
    return e;
}

// Renders with fixed surroundings: a link that is up and a poll interval of 3000 ms, which the
// checks expect back as corvane_link_up 1 and 3.000 seconds. Tests that need alarms build their
// own snapshot.
Exposition rendered(const LinkValues &values, ExpositionFormat format, const char *version = "2.85")
{
    return parsed(renderMetrics({values, true, 3000, {}}, format, version));
}

// How each grid row is served, written out: its name, its unit, and what a register value is
// multiplied by to be in that unit.
struct Served
{
    // The table's position is the key: entry 0 describes grid row 1, entry 40 row 41. Its order
    // has to stay that of kParameterRows, as the tests index both with the same number.
    const char *name;
    // Empty for rows served as bare numbers or codes. Where there is one, it is also the ending of
    // the name.
    const char *unit;
    // Compared exactly in scaled(), so a fraction has to be written as the literal 0.1 or 0.01.
    double scale;
};

// clang-format off
constexpr Served kServed[41] = {
    {"corvane_unit_cooling_ramp_percent", "percent", 1},
    {"corvane_unit_status_dehumidification", "", 1},
    {"corvane_unit_status_electrical_heater_2", "", 1},
    {"corvane_unit_status_electrical_heater_1", "", 1},
    {"corvane_unit_status_compressor_1", "", 1},
    {"corvane_unit_status_fan", "", 1},
    {"corvane_unit_single_status_per_unit", "", 1},
    {"corvane_unit_humidifier_current_amperes", "amperes", 0.01},
    {"corvane_unit_seltrix_1_value_2_celsius", "celsius", 0.1},
    {"corvane_unit_seltrix_1_value_1_celsius", "celsius", 0.1},
    {"corvane_unit_supply_air_temperature_celsius", "celsius", 0.1},
    {"corvane_unit_room_humidity_percent", "percent", 0.1},
    {"corvane_unit_room_temperature_celsius", "celsius", 0.1},
    {"corvane_unit_actual_temperature_setpoint_celsius", "celsius", 0.1},
    {"corvane_unit_status_compressor_2", "", 1},
    {"corvane_unit_shared_glycol_temperature_celsius", "celsius", 0.1},
    {"corvane_unit_glycol_temperature_celsius", "celsius", 0.1},
    {"corvane_unit_shared_outdoor_temperature_celsius", "celsius", 0.1},
    {"corvane_unit_outdoor_temperature_celsius", "celsius", 0.1},
    {"corvane_unit_freecooling_status", "", 1},
    {"corvane_unit_radcooler_ramp_percent", "percent", 1},
    {"corvane_unit_heater_working_seconds", "seconds", 3600},
    {"corvane_unit_humidifier_working_seconds", "seconds", 3600},
    {"corvane_unit_compressor_1_working_seconds", "seconds", 3600},
    {"corvane_unit_conditioner_working_seconds", "seconds", 3600},
    {"corvane_unit_sleep_mode_reset", "", 1},
    {"corvane_unit_low_pressure_delay_time_seconds", "seconds", 60},
    {"corvane_unit_low_humidity_warning_percent", "percent", 1},
    {"corvane_unit_high_humidity_warning_percent", "percent", 1},
    {"corvane_unit_low_temperature_warning_celsius", "celsius", 1},
    {"corvane_unit_high_temperature_warning_celsius", "celsius", 1},
    {"corvane_unit_humidity_integral_factor_seconds", "seconds", 60},
    {"corvane_unit_temperature_integral_factor_seconds", "seconds", 60},
    {"corvane_unit_humidity_proportional_band_percent", "percent", 1},
    {"corvane_unit_temperature_proportional_band_kelvin", "kelvin", 0.1},
    {"corvane_unit_fanspeed_percent", "percent", 1},
    {"corvane_unit_supply_air_setpoint_celsius", "celsius", 1},
    {"corvane_unit_room_humidity_setpoint_percent", "percent", 1},
    {"corvane_unit_room_temperature_setpoint_1_celsius", "celsius", 0.1},
    {"corvane_unit_room_temperature_setpoint_2_celsius", "celsius", 0.1},
    {"corvane_unit_compressor_2_working_seconds", "seconds", 3600},
};
// clang-format on

// Written apart from the exporter's formatting: the value as a number with its scaling.
QString scaled(quint16 value, double scale)
{
    // An exact comparison of doubles holds here because both sides come from the same literal.
    // 11742 tenths become 1174.2, and the decimal stays even when it is 0: 100 gives 10.0.
    if (scale == 0.1)
        return QString::asprintf("%.1f", value / 10.0);
    // Two decimals, so 14846 becomes 148.46.
    if (scale == 0.01)
        return QString::asprintf("%.2f", value / 100.0);
    // Whole scales (1, 60, 3600) stay in integers and print without a decimal point: 2 hours give
    // 7200. The cast would turn another fraction below 1 into 0, so a new one needs its own branch
    // above.
    return QString::number(qint64(value) * qint64(scale));
}

// For the read-outs, whose scaling comes from the display kind and not from kServed. A kind other
// than tenths and hundredths is taken as a whole number.
QString scaled(quint16 value, DisplayKind kind)
{
    return scaled(value, kind == DisplayKind::Tenths ? 0.1 : kind == DisplayKind::Hundredths ? 0.01 : 1);
}

} // namespace

// Qt Test runs a slot once for each row its _data partner adds. The class has no members: each
// test builds its own values, so the tests may run alone or in any order.
class TestExposition : public QObject
{
    Q_OBJECT

private slots:
    void namesEveryGridRow_data();
    void namesEveryGridRow();
    void namesTheReadOuts();
    void negotiatesTheFormat_data();
    void negotiatesTheFormat();
    void showsEveryCurrentValue_data();
    void showsEveryCurrentValue();
    void writesEachFormatsMetadata_data();
    void writesEachFormatsMetadata();
    void servesEachRowInItsUnit_data();
    void servesEachRowInItsUnit();
    void controllerUpFollowsTheCycle_data();
    void controllerUpFollowsTheCycle();
    void servesTheAlarmsSeen();
    void leavesOutWhatIsNotCurrent_data();
    void leavesOutWhatIsNotCurrent();
    void escapesTheVersion();
};

void TestExposition::namesEveryGridRow_data()
{
    QTest::addColumn<int>("row");
    for (int row = 1; row <= 41; ++row)
        QTest::addRow("row %d %s", row, kServed[row - 1].name) << row;
}

void TestExposition::namesEveryGridRow()
{
    QFETCH(int, row);
    // Grid rows count from 1, the tables from 0.
    const ParameterRow &entry = kParameterRows[row - 1];
    QCOMPARE(QString::fromStdString(unitMetricName(entry)), kServed[row - 1].name);
    QCOMPARE(QString::fromUtf8(unitMetricUnit(entry)), kServed[row - 1].unit);
}

void TestExposition::namesTheReadOuts()
{
    const QStringList expected = {"corvane_room_humidity_percent",
        "corvane_room_temperature_celsius", "corvane_event_id", "corvane_controller_id",
        "corvane_controller_minute", "corvane_controller_hour", "corvane_controller_day",
        "corvane_event_type", "corvane_system_alarm", "corvane_system_status"};
    using enum ReadOut;
    // Paired with the expected names by index, so an addition to one list needs its partner at the
    // same place in the other.
    const ReadOut order[] = {RoomHumidity, RoomTemperature, EventNumber, ControllerNumber, Minute,
        Hour, Date, EventType, SystemAlarm, SystemStatus};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(QString::fromUtf8(readOutMetricName(order[i])), expected[i]);
}

void TestExposition::negotiatesTheFormat_data()
{
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<ExpositionFormat>("format");
    using enum ExpositionFormat;
    // An entry without q weighs 1 by the HTTP rules, so version 1.0.0 wins over the 0.75, 0.5 and
    // 0.1 of the others.
    QTest::newRow("Prometheus 2.42")
        << QByteArray("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                      "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
        << OpenMetrics100;
    // The classic text is the fallback: it is what a client gets that names no format, accepts
    // anything or sends something unreadable.
    QTest::newRow("no Accept") << QByteArray() << Text004;
    QTest::newRow("anything") << QByteArray("*/*") << Text004;
    QTest::newRow("classic text") << QByteArray("text/plain; version=0.0.4") << Text004;
    // A missing version counts as 1.0.0, whereas an explicit 0.0.1, two rows on, does not get
    // OpenMetrics.
    QTest::newRow("OpenMetrics without version")
        << QByteArray("application/openmetrics-text") << OpenMetrics100;
    QTest::newRow("OpenMetrics 1.0.0 in another case, blanks")
        << QByteArray(" Application/OpenMetrics-Text ; Version=1.0.0 ") << OpenMetrics100;
    QTest::newRow("only OpenMetrics 0.0.1")
        << QByteArray("application/openmetrics-text; version=0.0.1") << Text004;
    // This row and the next show that the weight decides, not the place in the list: 0.9 beats 0.5
    // here, and there 0.8 beats 0.3 although it is listed last.
    QTest::newRow("OpenMetrics less preferred")
        << QByteArray("text/plain;version=0.0.4;q=0.9,application/openmetrics-text;q=0.5")
        << Text004;
    QTest::newRow("OpenMetrics more preferred, listed last")
        << QByteArray("text/plain;q=0.3,application/openmetrics-text;version=1.0.0;q=0.8")
        << OpenMetrics100;
    // In HTTP q=0 means not acceptable, so being the single entry does not help it.
    QTest::newRow("OpenMetrics refused with q=0")
        << QByteArray("application/openmetrics-text;q=0") << Text004;
    // A weight that cannot be read must not count as the default of 1, which would select
    // OpenMetrics.
    QTest::newRow("q not a number") << QByteArray("application/openmetrics-text;q=x") << Text004;
    QTest::newRow("a browser") << QByteArray(
        "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8")
                               << Text004;
    QTest::newRow("garbage") << QByteArray(";;,,=;q=;version") << Text004;
}

void TestExposition::negotiatesTheFormat()
{
    QFETCH(QByteArray, accept);
    QFETCH(ExpositionFormat, format);
    // The view only borrows the bytes of accept, which outlives the call. The size is passed
    // along, so the length does not depend on a terminating zero.
    QCOMPARE(negotiateFormat(std::string_view(accept.constData(), accept.size())), format);
}

void TestExposition::showsEveryCurrentValue_data()
{
    QTest::addColumn<ExpositionFormat>("format");
    QTest::newRow("classic text") << ExpositionFormat::Text004;
    QTest::newRow("OpenMetrics") << ExpositionFormat::OpenMetrics100;
}

// Each read-out and each unit cell the screen shows, once, with its register's value scaled
// as on the screen, and the link's figures beside them.
void TestExposition::showsEveryCurrentValue()
{
    QFETCH(ExpositionFormat, format);
    const Exposition e = rendered(answeredCycle(), format);

    for (const ReadOutRegister &r : kReadOuts) {
        const QString name = QString::fromUtf8(readOutMetricName(r.readOut));
        QCOMPARE(e.samples.value(name), scaled(modelValue(r.function, r.reg), r.kind));
    }
    // Counts what is really on the page, beside the lookups by key below. A sample with an
    // unexpected unit label would pass those lookups but raise this sum.
    int unitSamples = 0;
    for (std::size_t i = 0; i < kParameterRows.size(); ++i) {
        const ParameterRow &row = kParameterRows[i];
        const QString name = QString::fromUtf8(kServed[i].name);
        unitSamples += e.samplesOf(name);
        // A shared row holds one value for the whole group and is served under unit 1 alone.
        for (int unit = 1; unit <= (row.shared ? 1 : kUnits); ++unit) {
            const QString key = QStringLiteral("%1{unit=\"%2\"}").arg(name).arg(unit);
            // The units of a row lie in consecutive registers, so unit 3 reads firstRegister + 2.
            QCOMPARE(e.samples.value(key),
                scaled(modelValue(row.function, row.firstRegister + unit - 1), kServed[i].scale));
        }
    }
    // Of the 41 rows two are shared, the glycol and the outdoor temperature, with one sample each;
    // the other 39 have one for each unit.
    QCOMPARE(unitSamples, 39 * kUnits + 2);
    // Spot checks written out: register 121 is 121 * 97 + 5 = 11742 tenths; register 153 of
    // row 8 is 14846 hundredths; register 387 of row 35 ("[1/10 K]") is 65535 - 387 * 13 =
    // 60504 tenths of a kelvin.
    QCOMPARE(e.samples.value("corvane_room_temperature_celsius"), "1174.2");
    QCOMPARE(e.samples.value("corvane_unit_humidifier_current_amperes{unit=\"1\"}"), "148.46");
    QCOMPARE(
        e.samples.value("corvane_unit_temperature_proportional_band_kelvin{unit=\"1\"}"), "6050.4");
    QVERIFY(!e.samples.contains("corvane_unit_shared_glycol_temperature_celsius{unit=\"2\"}"));

    QCOMPARE(e.samples.value("corvane_requests_sent_total"), "19");
    QCOMPARE(e.samples.value("corvane_chunks_received_total"), "18");
    QCOMPARE(e.samples.value("corvane_replies_decoded_total"), "18");
    // Each reason has its series from the start, at 0 while nothing was rejected, so that a first
    // rejection shows as an increase.
    QCOMPARE(e.samplesOf("corvane_replies_rejected_total"), int(kReplyFaultNames.size()));
    QCOMPARE(e.samples.value("corvane_replies_rejected_total{reason=\"lrc\"}"), "0");
    QCOMPARE(e.samples.value("corvane_link_up"), "1");
    QCOMPARE(e.samples.value("corvane_poll_interval_seconds"), "3.000");
    QCOMPARE(e.samples.value("corvane_last_decoded_reply_timestamp_seconds"), "1700000000.250");
    QCOMPARE(e.samples.value("corvane_build_info{version=\"2.85\"}"), "1");
}

void TestExposition::writesEachFormatsMetadata_data()
{
    QTest::addColumn<ExpositionFormat>("format");
    QTest::addColumn<QString>("counterFamily");
    QTest::addColumn<QString>("infoFamily");
    QTest::addColumn<QString>("infoType");
    QTest::addColumn<bool>("units");
    // The classic format has no info type, so the build information is a gauge there, and a
    // counter's family keeps the _total of its samples.
    QTest::newRow("classic text") << ExpositionFormat::Text004 << "corvane_requests_sent_total"
                                  << "corvane_build_info"
                                  << "gauge" << false;
    QTest::newRow("OpenMetrics") << ExpositionFormat::OpenMetrics100 << "corvane_requests_sent"
                                 << "corvane_build"
                                 << "info" << true;
}

// Every sample follows the HELP and TYPE of its family; OpenMetrics names a counter's and an
// info's family without the suffix its samples carry, gives units, and ends in # EOF.
void TestExposition::writesEachFormatsMetadata()
{
    QFETCH(ExpositionFormat, format);
    QFETCH(QString, counterFamily);
    QFETCH(QString, infoFamily);
    QFETCH(QString, infoType);
    QFETCH(bool, units);
    const Exposition e = rendered(answeredCycle(), format);

    // The family of the latest HELP line. The samples that follow have to belong to it until the
    // next HELP replaces it.
    QString family;
    int helps = 0;
    for (const QString &line : e.text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("# HELP "))) {
            family = line.section(u' ', 2, 2);
            ++helps;
            QVERIFY2(!line.section(u' ', 3).isEmpty(), qPrintable(line));
        } else if (!line.startsWith(u'#')) {
            // The check for an empty family catches a sample ahead of the first HELP, since any
            // line starts with an empty string.
            QVERIFY2(!family.isEmpty() && line.startsWith(family), qPrintable(line));
            // What is left after the family may be a _total or _info, a label set, one blank and
            // the value. For OpenMetrics that is, say, _total{reason="lrc"} 0. A sample of another
            // family whose name merely begins the same leaves some other ending and fails.
            const QString rest = line.mid(family.size());
            QVERIFY2(QRegularExpression(QStringLiteral("^(_total|_info)?(\\{[^}]*\\})? \\S+$"))
                         .match(rest)
                         .hasMatch(),
                qPrintable(line));
        }
    }
    // One family for each read-out and each grid row. The 11 are those that come from neither
    // table, such as the request counters, the link's state and the build information. A new one
    // has to be added to this number.
    QCOMPARE(helps, int(kReadOuts.size() + kParameterRows.size()) + 11);
    QCOMPARE(e.type(counterFamily), "counter");
    QCOMPARE(e.type(infoFamily), infoType);
    QCOMPARE(e.type("corvane_unit_room_temperature_celsius"), "gauge");
    // The UNIT lines belong to OpenMetrics: they have to be there in that format and absent in the
    // classic one, so presence is compared with the flag.
    QCOMPARE(e.metadata.contains("# UNIT corvane_unit_room_temperature_celsius celsius"), units);
    QCOMPARE(e.metadata.contains("# UNIT corvane_unit_heater_working_seconds seconds"), units);
    QCOMPARE(e.metadata.contains(
                 "# UNIT corvane_unit_temperature_proportional_band_kelvin kelvin"), units);
    // A row without a unit gets no UNIT line in either format.
    QVERIFY(!e.text.contains("# UNIT corvane_unit_status_fan"));
    QCOMPARE(e.text.endsWith("\n# EOF\n"), format == ExpositionFormat::OpenMetrics100);
    QVERIFY(e.text.contains(QStringLiteral("°C")));
}

void TestExposition::servesEachRowInItsUnit_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("served");
    QTest::addColumn<QString>("help"); // a part of its HELP

    QTest::newRow("hours in seconds") << 22 << 2 << "7200" << "hours * 3600";
    QTest::newRow("hours at the row's top") << 41 << 32000 << "115200000" << "[h]";
    // The largest register value, 65535 * 3600 = 235926000. The empty help text matches any line,
    // so this row tests the number alone.
    QTest::newRow("hours at the register's top") << 25 << 65535 << "235926000" << "";
    QTest::newRow("minutes in seconds") << 27 << 5 << "300" << "minutes * 60";
    // The HELP gives a code in the served unit: the register's 4 is served as 4 * 60 = 240, so a
    // reader of the metric has to look for 240, not 4.
    QTest::newRow("a minutes code in seconds") << 32 << 4 << "240" << "so 240 -> No";
    QTest::newRow("tenths of a kelvin") << 35 << 100 << "10.0" << "kelvin, the register's tenths";
    QTest::newRow("tenths of a degree") << 39 << 235 << "23.5" << "tenths / 10";
    QTest::newRow("a tenths code") << 40 << 4 << "0.4" << "so 0.4 -> No";
    // Registers are unsigned: 65535 is 6553.5 and not -0.1.
    QTest::newRow("tenths at the register's top") << 39 << 65535 << "6553.5" << "";
    QTest::newRow("a temperature the screen shows in tenths") << 13 << 235 << "23.5" << "°C";
    QTest::newRow("hundredths of an ampere") << 8 << 1235 << "12.35" << "";
    QTest::newRow("whole degrees") << 31 << 27 << "27" << "0 -> No, 1 - 99; [°C]";
    QTest::newRow("a code keeps its number") << 20 << 3 << "3" << "codes 0 -> FC Off; 1 -> FC Start";
    QTest::newRow("a status code") << 6 << 1 << "1" << "codes 0 -> Off, 1 -> On";
    // 0x8005 has its top bit set and still has to come out as the positive 32773.
    QTest::newRow("the status word of bits") << 7 << 0x8005 << "32773" << "a word of bits";
}

// A register value as served in the row's unit, and its HELP saying how it was scaled and
// what its codes are.
void TestExposition::servesEachRowInItsUnit()
{
    QFETCH(int, row);
    QFETCH(int, value);
    QFETCH(QString, served);
    QFETCH(QString, help);
    const ParameterRow &entry = kParameterRows[row - 1];
    QCOMPARE(QString::fromStdString(unitMetricValue(entry, quint16(value))), served);

    // Values that never had a reply are enough here, because the HELP lines are written whether or
    // not a sample follows.
    const Exposition e = rendered(LinkValues(), ExpositionFormat::Text004);
    // The blank after the name keeps out a family whose name only begins the same.
    const QString helpLine = e.metadata.filter(
        QStringLiteral("# HELP %1 ").arg(QString::fromStdString(unitMetricName(entry)))).value(0);
    QVERIFY2(helpLine.contains(help), qPrintable(helpLine));
    QVERIFY2(!helpLine.contains(QStringLiteral("See explanation")), qPrintable(helpLine));
}

void TestExposition::controllerUpFollowsTheCycle_data()
{
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<int>("silentTicks");
    QTest::addColumn<bool>("up");
    QTest::newRow("never decoded") << false << 0 << false;
    QTest::newRow("a cycle answered") << true << 0 << true;
    // The cycle's last reply answered step 18; 19 ticks later step 18 is asked again and its
    // reply may still come.
    QTest::newRow("a whole cycle asked, its last reply due") << true << kPollSteps << true;
    // One tick more than the row before, 20 in place of 19: the last answered step has been asked
    // again and the next tick has passed without its reply.
    QTest::newRow("the tick after a whole silent cycle") << true << kPollSteps + 1 << false;
    QTest::newRow("hours silent") << true << 5000 << false;
}

void TestExposition::controllerUpFollowsTheCycle()
{
    QFETCH(bool, decoded);
    QFETCH(int, silentTicks);
    QFETCH(bool, up);
    LinkValues values = decoded ? answeredCycle() : LinkValues();
    for (int i = 0; i < silentTicks; ++i)
        values.tickSent(1);
    // Unlike a reading, this metric is not left out when the controller is silent: it is served as
    // 0.
    QCOMPARE(rendered(values, ExpositionFormat::Text004).samples.value("corvane_controller_up"),
        up ? "1" : "0");
    // One sound reply brings it back at once.
    values.tickSent(1);
    // The 17 registers 105 to 121, the cycle's first read, sent as that step's reply. It suffices
    // in each row of the table, after 5000 silent ticks as well as with no reply before.
    values.takeChunk(2, 1, reply(kReadInputRegisters, 105, 17), kReplyTime);
    QCOMPARE(rendered(values, ExpositionFormat::Text004).samples.value("corvane_controller_up"),
        "1");
}

// The counter is there from the start, at 0; the time only once an alarm was seen.
void TestExposition::servesTheAlarmsSeen()
{
    // Built by hand because rendered() has no way to pass alarms in.
    MetricsSnapshot snapshot{LinkValues(), true, 3000, {}};
    Exposition e = parsed(renderMetrics(snapshot, ExpositionFormat::Text004, "2.85"));
    QCOMPARE(e.samples.value("corvane_alarms_total"), "0");
    QCOMPARE(e.type("corvane_alarms_total"), "counter");
    QVERIFY(!e.samples.contains("corvane_last_alarm_timestamp_seconds"));

    // Two alarms one second apart, so that the count and the time can be told apart: the total has
    // to be 2 and the time that of the later one.
    snapshot.alarms.seen(kReplyTime - 1000);
    snapshot.alarms.seen(kReplyTime);
    e = parsed(renderMetrics(snapshot, ExpositionFormat::OpenMetrics100, "2.85"));
    QCOMPARE(e.samples.value("corvane_alarms_total"), "2");
    // The second page is OpenMetrics, where the counter's family drops the _total that its sample
    // keeps.
    QCOMPARE(e.type("corvane_alarms"), "counter");
    QCOMPARE(e.samples.value("corvane_last_alarm_timestamp_seconds"), "1700000000.250");
}

void TestExposition::leavesOutWhatIsNotCurrent_data()
{
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<int>("ticksSinceRoomReply");
    QTest::addColumn<bool>("roomShown");
    QTest::addColumn<bool>("unitsShown");
    QTest::newRow("never decoded") << false << 0 << false << false;
    // Three cycles of 19 ticks are 57, the last age at which the room's value is still shown; at
    // 58 it is gone.
    QTest::newRow("third ask of step 1 out") << true << 57 << true << true;
    QTest::newRow("the tick after it, step 7 still current") << true << 58 << false << true;
    QTest::newRow("ten cycles in vain") << true << 190 << false << false;
}

// No sample at all for a value that is not current, never a 0: Prometheus then marks the
// series stale. The families' metadata and the link's figures stay.
void TestExposition::leavesOutWhatIsNotCurrent()
{
    QFETCH(bool, decoded);
    QFETCH(int, ticksSinceRoomReply);
    QFETCH(bool, roomShown);
    QFETCH(bool, unitsShown);

    LinkValues values;
    // Counted from the room's reply and not from the end of the cycle, so the part of the cycle
    // already run is taken off below.
    int ticks = ticksSinceRoomReply;
    if (decoded) {
        values = answeredCycle();
        // Step 1's reply came after the cycle's second tick, 17 ticks before its end.
        ticks -= kPollSteps - 2;
    }
    // For 58 this adds 58 - 17 = 41 ticks. Step 7 was answered after the eighth tick, 11 before
    // the cycle's end, so the unit values are 41 + 11 = 52 ticks old and still within 57, while
    // the room's value is past it.
    for (int i = 0; i < ticks; ++i)
        values.tickSent(false);
    const Exposition e = rendered(values, ExpositionFormat::OpenMetrics100);
    QCOMPARE(e.samples.contains("corvane_room_temperature_celsius"), roomShown);
    QCOMPARE(e.samplesOf("corvane_unit_room_temperature_celsius"), unitsShown ? kUnits : 0);
    QCOMPARE(e.type("corvane_unit_room_temperature_celsius"), "gauge");
    // The time of the last reply does not go stale: it stays after ten silent cycles and is
    // missing only if no reply was ever decoded.
    QCOMPARE(e.samples.contains("corvane_last_decoded_reply_timestamp_seconds"), decoded);
    QVERIFY(e.samples.contains("corvane_requests_sent_total"));
    QVERIFY(e.samples.contains("corvane_link_up"));
}

void TestExposition::escapesTheVersion()
{
    // The version is 2.85"x\y once the compiler has read the literal. In a label's value the quote
    // and the backslash each get a backslash in front; a bare quote would end the value early.
    const Exposition e = rendered(LinkValues(), ExpositionFormat::Text004, "2.85\"x\\y");
    QCOMPARE(e.samples.value("corvane_build_info{version=\"2.85\\\"x\\\\y\"}"), "1");
}

// Rendering text needs no window system, so this main sets up a QCoreApplication and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestExposition)
#include "tst_exposition.moc"
