#pragma once

#include "link/LinkValues.h"
#include "link/RegisterMap.h"

#include <optional>
#include <string>
#include <string_view>

// The terminal's values in the text formats Prometheus scrapes. The metric names are fixed:
// dashboards and alert rules are written against them.

enum class ExpositionFormat { Text004, OpenMetrics100 };

// The format an Accept header asks for, as Prometheus's own client libraries choose it:
// OpenMetrics 1.0.0 when it is the most preferred of the two, the classic text otherwise (and
// without an Accept header).
ExpositionFormat negotiateFormat(std::string_view accept);

const char *contentType(ExpositionFormat format);

// The alarms the terminal saw the controller raise since it started, as its alarm banner tells
// them from each decoded reply: a bit the System Alarm word gains, a new last event of the
// alarm type. Counted as they come, so that one the next reset write clears is not lost.
struct AlarmsSeen
{
    quint64 count = 0;
    std::optional<qint64> lastMs; // ms since the epoch of the last one

    void seen(qint64 wallMs)
    {
        ++count;
        lastMs = wallMs;
    }
};

// What one scrape shows: the link's values and the state around them.
struct MetricsSnapshot
{
    LinkValues values;
    bool linkUp = false;
    quint32 pollIntervalMs = 0;
    AlarmsSeen alarms;
};

// corvane_unit_<name in snake_case>[_<unit>], in base units: a row counted in hours or minutes
// is served in seconds ("Heater Working Hours" is corvane_unit_heater_working_seconds), one in
// tenths of a degree in degrees.
std::string unitMetricName(const ParameterRow &row);
// The unit of a grid row's metric ("celsius", "seconds", ...), empty for none (codes, words).
std::string_view unitMetricUnit(const ParameterRow &row);
// A register value of the row as served: in the metric's unit ("1.5" for 15 tenths of a
// degree, "7200" for 2 hours).
std::string unitMetricValue(const ParameterRow &row, quint16 value);
std::string_view readOutMetricName(ReadOut readOut);

// Every metric whose value is current; a value gone stale, or never decoded, has no sample.
std::string renderMetrics(
    const MetricsSnapshot &snapshot, ExpositionFormat format, std::string_view version);
