/*
 * Renders the terminal's link values as a metrics page, in either the classic text format or
 * OpenMetrics. A caller picks the format from an Accept header with negotiateFormat(), sends the
 * matching contentType(), and passes the same format to renderMetrics(), which walks the register
 * tables and writes through a Writer of its own. For the grid rows, rowExport() reads unit and
 * scaling out of the row's description, and name, unit, value and help text are all derived from
 * its answer, so they agree with each other. No state is kept between calls.
 */
#include "metrics/Exposition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kOpenMetricsType = "application/openmetrics-text";

// The table below is indexed by the numeric value of ReadOut, so its rows must follow the enum,
// not the order of kReadOuts. A row left out at the end would still compile and give an empty
// name.
struct ReadOutMetric
{
    std::string_view name;
    // When not empty, this must also be the ending of the name, since OpenMetrics wants a family
    // with a UNIT line to be named after that unit.
    std::string_view unit;
    std::string_view help;
};

// In the order of ReadOut.
constexpr std::array<ReadOutMetric, kReadOuts.size()> kReadOutMetrics{{
    {"corvane_room_humidity_percent", "percent", "Room humidity in %RH"},
    {"corvane_room_temperature_celsius", "celsius", "Room temperature in degrees Celsius"},
    {"corvane_event_id", "", "Number of the last event"},
    {"corvane_controller_id", "", "Unit (controller) of the last event"},
    {"corvane_controller_minute", "", "Minute of the controller's clock"},
    {"corvane_controller_hour", "", "Hour of the controller's clock"},
    {"corvane_controller_day", "", "Day of the month of the controller's clock"},
    {"corvane_event_type", "",
        "Type of the last event: 0 message, 1 alarm, 2 warning, 3 and 4 reset"},
    {"corvane_system_alarm", "",
        "System alarm word: 0 no alarm, any other value an alarm of the controller (the reset "
        "write that opens each poll cycle clears it; corvane_alarms_total counts each one seen)"},
    {"corvane_system_status", "", "System status word, as the controller gives it"},
}};

// The result is a view into the text passed in and lives no longer than it. Text of nothing but
// spaces comes out empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Folds only the ASCII letters, so the result does not depend on the locale. Passing both ends of
// both ranges to std::equal makes texts of different length unequal instead of reading past the
// shorter one.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// One media range of an Accept header: the quality it gives, and the format it stands for.
struct Offer
{
    // A range without a q parameter counts as fully preferred, as HTTP has it.
    double quality = 1.0;
    // Stays empty for a type or version that cannot be served; negotiateFormat() then skips the
    // range whatever its quality.
    std::optional<ExpositionFormat> format;
};

// Splits one range into its type and parameters, for example "text/plain; version=0.0.4; q=0.5"
// into text/plain, version 0.0.4 and quality 0.5. Other parameters are ignored. The format is
// settled only after the loop, because version and q may come in either order.
Offer parseMediaRange(std::string_view range)
{
    Offer offer;
    const std::size_t semicolon = range.find(';');
    const std::string_view type = trimmed(range.substr(0, semicolon));
    std::string_view version;
    std::string_view params = semicolon == std::string_view::npos ? "" : range.substr(semicolon);
    while (!params.empty()) {
        // At the top of each round params starts with a semicolon: the first substr() keeps it,
        // and so does the one that moves on to the next parameter.
        params.remove_prefix(1); // the ';'
        const std::size_t next = params.find(';');
        const std::string_view param = params.substr(0, next);
        params = next == std::string_view::npos ? "" : params.substr(next);
        const std::size_t eq = param.find('=');
        // Skipping here cannot loop for ever, as params has already been moved past this
        // parameter.
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(param.substr(0, eq));
        std::string_view value = trimmed(param.substr(eq + 1));
        // Parameter values may be quoted, as in version="1.0.0". The size check keeps a lone quote
        // from being taken for both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (equalsIgnoringCase(key, "q")) {
            // strtod needs a terminated string, which a view does not promise. The zeroed buffer
            // takes at most 15 characters, so its last byte remains the terminator; further digits
            // are cut off.
            char buffer[16] = {};
            value.copy(buffer, std::min(value.size(), sizeof buffer - 1));
            char *end = nullptr;
            const double q = std::strtod(buffer, &end);
            // The number must fill the whole value: "0.5x", an empty value, "inf" and "nan" all
            // give 0, and a range of quality 0 is never chosen.
            offer.quality = end && *end == '\0' && !value.empty() && std::isfinite(q) ? q : 0.0;
        } else if (equalsIgnoringCase(key, "version")) {
            version = value;
        }
    }
    if (equalsIgnoringCase(type, kOpenMetricsType)) {
        // A range that names no version accepts the one served here; one that asks for a different
        // version leaves the format empty, so a later range can still match.
        if (version.empty() || version == "1.0.0")
            offer.format = ExpositionFormat::OpenMetrics100;
    } else if (equalsIgnoringCase(type, "text/plain")) {
        if (version.empty() || version == "0.0.4")
            offer.format = ExpositionFormat::Text004;
    } else if (type == "*/*" || equalsIgnoringCase(type, "text/*")) {
        // A client that takes anything gets the classic text; OpenMetrics is served only when
        // asked for by name.
        offer.format = ExpositionFormat::Text004;
    }
    return offer;
}

enum class Kind { Gauge, Counter, Info };

// Writes families in either format. A counter's or an info's family name has no suffix in
// OpenMetrics (its samples carry _total or _info); the classic text names the family after
// its samples and has no info type.
class Writer
{
public:
    explicit Writer(ExpositionFormat format)
        : m_openMetrics(format == ExpositionFormat::OpenMetrics100)
    {
        // Room set aside to spare repeated regrowth while the page is built; it is no limit on its
        // size.
        m_out.reserve(64 * 1024);
    }

    // Starts a family and must come before its samples, which take their name from m_sample as set
    // here. Pass the name without a suffix: the counter "corvane_alarms" is declared under that
    // name in OpenMetrics and as "corvane_alarms_total" in the classic text, while its samples
    // read "corvane_alarms_total" in both.
    void family(std::string_view name, Kind kind, std::string_view unit, std::string_view help)
    {
        m_sample.assign(name);
        if (kind == Kind::Counter)
            m_sample += "_total";
        else if (kind == Kind::Info)
            m_sample += "_info";
        const std::string_view metaName = m_openMetrics ? name : std::string_view(m_sample);
        m_out += "# HELP ";
        m_out += metaName;
        m_out += ' ';
        escapeInto(help, m_openMetrics);
        m_out += "\n# TYPE ";
        m_out += metaName;
        m_out += ' ';
        m_out += kind == Kind::Counter            ? "counter"
            : kind == Kind::Info && m_openMetrics ? "info"
                                                  : "gauge";
        m_out += '\n';
        // UNIT is a line of OpenMetrics only; in the classic text the unit shows just in the name.
        if (m_openMetrics && !unit.empty()) {
            m_out += "# UNIT ";
            m_out += metaName;
            m_out += ' ';
            m_out += unit;
            m_out += '\n';
        }
    }

    // A sample of the last family; `labels` as written between the braces, or empty.
    void sample(std::string_view labels, std::string_view value)
    {
        m_out += m_sample;
        if (!labels.empty()) {
            m_out += '{';
            m_out += labels;
            m_out += '}';
        }
        m_out += ' ';
        m_out += value;
        m_out += '\n';
    }

    // Call once, after the last sample: the text is moved out of the writer, and OpenMetrics
    // allows nothing after the EOF line that marks the page as complete.
    std::string finish()
    {
        if (m_openMetrics)
            m_out += "# EOF\n";
        return std::move(m_out);
    }

    // Backslash and line feed, and in OpenMetrics the double quote, are escaped in HELP.
    void escapeInto(std::string_view text, bool quote)
    {
        for (const char c : text) {
            if (c == '\\')
                m_out += "\\\\";
            else if (c == '\n')
                m_out += "\\n";
            else if (c == '"' && quote)
                m_out += "\\\"";
            else
                m_out += c;
        }
    }

private:
    bool m_openMetrics;
    std::string m_out;
    // The name the samples of the current family carry, suffix included; replaced by the next
    // family().
    std::string m_sample;
};

// A value with every digit the register carries: tenths and hundredths applied, a point as
// the separator.
std::string valueText(quint32 value, DisplayKind kind)
{
    // Whole-number arithmetic keeps the digits exact and the point independent of the locale: 215
    // in tenths gives "21.5", and 2105 in hundredths gives "21.05", where %02u keeps the zero. The
    // longest result, a 10-digit number with a point, fits the buffer.
    char buffer[16];
    switch (kind) {
    case DisplayKind::Whole:
        std::snprintf(buffer, sizeof buffer, "%u", unsigned(value));
        break;
    case DisplayKind::Tenths:
        std::snprintf(buffer, sizeof buffer, "%u.%u", unsigned(value / 10), unsigned(value % 10));
        break;
    case DisplayKind::Hundredths:
        std::snprintf(
            buffer, sizeof buffer, "%u.%02u", unsigned(value / 100), unsigned(value % 100));
        break;
    }
    return buffer;
}

// Backslash, double quote and line feed are escaped in a label value, in both formats.
std::string labelValue(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// The milliseconds are padded to three digits, without which 1005 would read as 1.5 instead of
// "1.005".
std::string millisAsSeconds(qint64 ms)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(ms / 1000),
        static_cast<long long>(ms % 1000));
    return buffer;
}

// How a grid row is served: its unit, the scaling of its register and the words for it.
struct RowExport
{
    std::string_view unit;
    DisplayKind kind = DisplayKind::Whole;
    // Multiplies the register's value first; kind then places the decimal point in the product.
    quint32 factor = 1;
    std::string_view conversion; // empty when served as the screen shows it
};

// Chooses by the first marker found in the description, so the order of the tests matters, and
// rewording a description in the register map can change the metric's unit and name. Rows with a
// bracketed tenths or time marker get a fixed kind and a conversion text; the others keep the
// row's own kind and are not scaled.
RowExport rowExport(const ParameterRow &row)
{
    const std::string_view description = row.description;
    if (contains(description, "[1/10 K]"))
        return {"kelvin", DisplayKind::Tenths, 1, "served in kelvin, the register's tenths / 10"};
    // Must stay ahead of the plain "°C" test below, which this marker would also satisfy; the row
    // would then be served with its own kind and without the words on the conversion.
    if (contains(description, "[1/10 °C]"))
        return {"celsius", DisplayKind::Tenths, 1,
            "served in degrees Celsius, the register's tenths / 10"};
    if (contains(description, "[h]"))
        return {"seconds", DisplayKind::Whole, 3600, "served in seconds, the register's hours * 3600"};
    if (contains(description, "[min]"))
        return {"seconds", DisplayKind::Whole, 60, "served in seconds, the register's minutes * 60"};
    if (contains(description, "°C"))
        return {"celsius", row.kind, 1, {}};
    if (contains(description, "%RH") || contains(description, "[%]"))
        return {"percent", row.kind, 1, {}};
    if (description == "A")
        return {"amperes", row.kind, 1, {}};
    return {{}, row.kind, 1, {}};
}

// The words of row 7 on the screen point to a text the terminal does not have.
constexpr std::string_view kPerUnitStatusHelp
    = "the unit's status word, a word of bits set by the controller, served as its number "
      "(which bit means what is the controller's: see its register documentation)";

// "4 -> No, 5 -15; [min]": the code a scaled row's description starts with, in the served
// unit ("240 -> No").
std::string scaledCode(const ParameterRow &row, const RowExport &exported)
{
    const std::string_view description = row.description;
    const std::size_t arrow = description.find(" -> ");
    if (exported.conversion.empty() || arrow == std::string_view::npos || arrow == 0)
        return {};
    // Everything before the arrow must be digits. Otherwise nothing is added, and the help text
    // keeps only the description's own words.
    quint32 code = 0;
    for (const char c : description.substr(0, arrow)) {
        if (c < '0' || c > '9')
            return {};
        code = code * 10 + quint32(c - '0');
    }
    const std::string_view rest = description.substr(arrow);
    const std::string_view word = rest.substr(0, rest.find_first_of(",;"));
    // The word still begins with its arrow and ends before the first comma or semicolon. With code
    // 4 and factor 60 the result is ", so 240 -> No", which tells a reader of the served seconds
    // what to look for.
    return ", so " + valueText(code * exported.factor, exported.kind) + std::string(word);
}

// Joins the row's name, its description, the conversion if there is one, and the source registers.
// The description keeps the register's own codes, so for scaled rows scaledCode() adds the first
// code as it appears in the served value.
std::string unitHelp(const ParameterRow &row)
{
    const RowExport exported = rowExport(row);
    std::string help(trimmed(row.name));
    help += ": ";
    // Compared as a whole, so a change to this wording in the register map must be made here too,
    // or the help text will again point to an explanation that is not there.
    if (std::string_view(row.description) == "See explanation below") {
        help += kPerUnitStatusHelp;
    } else {
        if (contains(row.description, "->"))
            help += "codes ";
        help += row.description;
    }
    if (!exported.conversion.empty()) {
        help += "; ";
        help += exported.conversion;
        help += scaledCode(row, exported);
    }
    help += row.function == kReadHoldingRegisters ? " (holding register" : " (input register";
    if (row.shared) {
        help += ' ';
        help += std::to_string(row.firstRegister);
        help += ", one value for all units)";
    } else {
        help += "s ";
        help += row.range;
        help += ", one per unit)";
    }
    return help;
}

} // namespace

// Always yields a format, never a refusal: an empty header, or one with nothing servable, gives
// the classic text. For "text/plain;q=0.5, application/openmetrics-text;q=0.9" the first range
// sets 0.5 and the second beats it, so OpenMetrics is chosen.
ExpositionFormat negotiateFormat(std::string_view accept)
{
    ExpositionFormat best = ExpositionFormat::Text004;
    // Starting from 0 with a strict comparison also shuts out ranges marked q=0, which HTTP
    // defines as not acceptable.
    double bestQuality = 0.0;
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        const Offer offer = parseMediaRange(accept.substr(0, comma));
        accept = comma == std::string_view::npos ? "" : accept.substr(comma + 1);
        // The first of equally preferred ranges wins.
        if (offer.format && offer.quality > bestQuality) {
            best = *offer.format;
            bestQuality = offer.quality;
        }
    }
    return best;
}

// The versions named here are the ones parseMediaRange() accepts; change them together.
const char *contentType(ExpositionFormat format)
{
    return format == ExpositionFormat::OpenMetrics100
        ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
        : "text/plain; version=0.0.4; charset=utf-8";
}

// The view refers to a string literal, so it stays valid after the row is gone; it is empty for a
// row without a unit.
std::string_view unitMetricUnit(const ParameterRow &row)
{
    return rowExport(row).unit;
}

// A register of 2 hours gives "7200", and 2981 tenths of a kelvin give "298.1". The largest
// product, 65535 * 3600 = 235926000, fits 32 bits.
std::string unitMetricValue(const ParameterRow &row, quint16 value)
{
    const RowExport exported = rowExport(row);
    return valueText(quint32(value) * exported.factor, exported.kind);
}

// Derives the name from the row's label, so renaming a row in the register map renames its metric
// for everyone who collects it.
std::string unitMetricName(const ParameterRow &row)
{
    std::string name = "corvane_unit_";
    bool gap = false;
    for (const char c : trimmed(row.name)) {
        const bool alnum
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            gap = true;
            continue;
        }
        // A run of other characters becomes one underscore, written only once a letter or digit
        // follows, so none is left at the end. The check on the last character avoids doubling the
        // one that ends the prefix.
        if (gap && name.back() != '_')
            name += '_';
        gap = false;
        name += c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    // Hours and minutes are served in seconds: "Working Hours" becomes working_seconds.
    const std::string_view unit = unitMetricUnit(row);
    if (unit == "seconds" && std::string_view(name).ends_with("_hours"))
        name.resize(name.size() - std::string_view("_hours").size());
    // A name that already ends in its unit does not get it twice.
    const bool hasUnit = name.size() > unit.size() && std::string_view(name).ends_with(unit)
        && name[name.size() - unit.size() - 1] == '_';
    if (!unit.empty() && !hasUnit) {
        name += '_';
        name += unit;
    }
    return name;
}

std::string_view readOutMetricName(ReadOut readOut)
{
    return kReadOutMetrics[std::size_t(readOut)].name;
}

std::string renderMetrics(
    const MetricsSnapshot &snapshot, ExpositionFormat format, std::string_view version)
{
    const LinkValues &values = snapshot.values;
    Writer out(format);

    for (const ReadOutRegister &entry : kReadOuts) {
        const ReadOutMetric &metric = kReadOutMetrics[std::size_t(entry.readOut)];
        std::string help(metric.help);
        help += " (input register " + std::to_string(entry.reg) + ")";
        out.family(metric.name, Kind::Gauge, metric.unit, help);
        // This tests whether there is a value, not whether it is 0, so a reading of 0 is served.
        // Without a fresh value the family is declared but has no sample, and no old reading
        // passes for a current one.
        if (const std::optional<quint16> value = values.freshValue(entry.pollStep, entry.reg))
            out.sample({}, valueText(*value, entry.kind));
    }

    for (const ParameterRow &row : kParameterRows) {
        out.family(unitMetricName(row), Kind::Gauge, unitMetricUnit(row), unitHelp(row));
        // A shared row holds a single register and gives one sample, labelled unit="1".
        const int units = row.shared ? 1 : kUnits;
        // Units count from 1 and registers run on from the first: with a first register of 100,
        // unit 3 is read from 102.
        for (int unit = 1; unit <= units; ++unit) {
            const std::optional<quint16> value
                = values.freshValue(row.pollStep, quint16(row.firstRegister + unit - 1));
            if (value)
                out.sample("unit=\"" + std::to_string(unit) + "\"", unitMetricValue(row, *value));
        }
    }

    out.family("corvane_requests_sent", Kind::Counter, {},
        "Requests the serial link took, since the terminal started");
    out.sample({}, std::to_string(values.requestsSent()));
    out.family("corvane_chunks_received", Kind::Counter, {},
        "Runs of received bytes (receive chunks), since the terminal started");
    out.sample({}, std::to_string(values.chunksReceived()));
    out.family("corvane_replies_decoded", Kind::Counter, {},
        "Replies decoded whole and sound, whose values are served here, since the terminal "
        "started");
    out.sample({}, std::to_string(values.repliesDecoded()));
    out.family("corvane_replies_rejected", Kind::Counter, {},
        "Replies of the expected length shown on the screen but not sound, by the first fault "
        "found, since the terminal started");
    // Every reason gets its sample, whatever its count. The labels go in as they stand, so they
    // must hold no quote, backslash or line feed.
    for (const ReplyFaultName &fault : kReplyFaultNames)
        out.sample(std::string("reason=\"") + fault.label + "\"",
            std::to_string(values.repliesRejected(fault.fault)));
    out.family("corvane_link_up", Kind::Gauge, {}, "1 while the serial port is open");
    out.sample({}, snapshot.linkUp ? "1" : "0");
    out.family("corvane_controller_up", Kind::Gauge, {},
        "1 while the controller answers: a sound reply was decoded within the last poll cycle; "
        "0 before the first one and after a whole cycle without one, when the screen stands "
        "empty");
    // Separate from the link gauge above: an open port with a silent controller gives 1 there and
    // 0 here.
    out.sample({}, values.repliesComing() ? "1" : "0");
    out.family("corvane_alarms", Kind::Counter, {},
        "Alarms seen since the terminal started, as its alarm banner shows them: a bit the "
        "System Alarm word gains (a word not 0 at the first reply included), or a new last "
        "event of type 1 (alarm), also when the next reset write cleared it within the poll "
        "cycle");
    out.sample({}, std::to_string(snapshot.alarms.count));
    out.family("corvane_last_alarm_timestamp_seconds", Kind::Gauge, "seconds",
        "When the last alarm was seen, in seconds since the epoch");
    // Before the first alarm there is no sample, since a 0 would read as an alarm in 1970.
    if (snapshot.alarms.lastMs)
        out.sample({}, millisAsSeconds(*snapshot.alarms.lastMs));
    out.family("corvane_poll_interval_seconds", Kind::Gauge, "seconds",
        "Time between two requests of the poll cycle");
    out.sample({}, millisAsSeconds(snapshot.pollIntervalMs));
    out.family("corvane_last_decoded_reply_timestamp_seconds", Kind::Gauge, "seconds",
        "When the last reply was decoded, in seconds since the epoch");
    if (const std::optional<qint64> time = values.lastReplyTime())
        out.sample({}, millisAsSeconds(*time));
    out.family("corvane_build", Kind::Info, {}, "The terminal's version");
    // The information is in the label, and the value is a constant 1. The version comes from the
    // caller, hence the escaping.
    out.sample("version=\"" + labelValue(version) + "\"", "1");
    return out.finish();
}
