#pragma once

#include "link/LinkValues.h"
#include "link/RegisterMap.h"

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

// What one scrape shows: the link's values and the state around them.
struct MetricsSnapshot
{
    LinkValues values;
    bool linkUp = false;
    quint32 pollIntervalMs = 0;
};

// corvane_unit_<name in snake_case>[_<unit>], the unit taken from the description.
std::string unitMetricName(const ParameterRow &row);
// The unit of a grid row's metric ("celsius", "percent", ...), empty for none.
std::string_view unitMetricUnit(const ParameterRow &row);
std::string_view readOutMetricName(ReadOut readOut);

// Every metric whose value is current; a value gone stale, or never decoded, has no sample.
std::string renderMetrics(
    const MetricsSnapshot &snapshot, ExpositionFormat format, std::string_view version);
