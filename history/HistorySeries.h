#pragma once

#include "history/HistoryTypes.h"
#include "link/StepMap.h"

#include <array>

// The trend series the history keeps, numbered 0 to kSeriesCount - 1 for the store's rows, and
// the register each comes from.

constexpr int kUnitSeriesKinds = 3;
constexpr int kSeriesCount = 2 + kUnitSeriesKinds * kUnits;

// Where a series' values stand in the replies: the step and the register field (from 0).
struct SeriesSource
{
    int step = -1;
    int field = -1;
};

namespace series_detail {

constexpr SeriesSource sourceOf(quint8 function, int reg)
{
    for (int step = 0; step < kPollSteps; ++step) {
        const PollStep &request = kPollSchedule[step];
        if (request.isRead() && request.function == function && reg > request.start
            && reg <= request.start + request.quantity)
            return {step, reg - request.start - 1};
    }
    return {};
}

constexpr bool sameText(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The grid row named `name`; the build fails on a name the register map lacks.
constexpr const ParameterRow &rowNamed(const char *name)
{
    for (const ParameterRow &row : kParameterRows) {
        if (sameText(row.name, name))
            return row;
    }
    throw "no such grid row";
}

constexpr std::array<const char *, kUnitSeriesKinds> kUnitRows{
    "Supply Air Temperature", "Room Temperature", "Room Humidity"};

constexpr std::array<SeriesSource, kSeriesCount> makeSources()
{
    std::array<SeriesSource, kSeriesCount> sources{};
    const ReadOutRegister &t = readOutEntry(ReadOut::RoomTemperature);
    const ReadOutRegister &h = readOutEntry(ReadOut::RoomHumidity);
    sources[0] = sourceOf(t.function, t.reg);
    sources[1] = sourceOf(h.function, h.reg);
    for (int kind = 0; kind < kUnitSeriesKinds; ++kind) {
        const ParameterRow &row = rowNamed(kUnitRows[kind]);
        for (int unit = 0; unit < kUnits; ++unit)
            sources[2 + kind * kUnits + unit] = sourceOf(row.function, row.firstRegister + unit);
    }
    return sources;
}

} // namespace series_detail

inline constexpr std::array<SeriesSource, kSeriesCount> kSeriesSources
    = series_detail::makeSources();

constexpr bool everySeriesHasASource()
{
    for (const SeriesSource &source : kSeriesSources) {
        if (source.step < 0)
            return false;
    }
    return true;
}
static_assert(everySeriesHasASource());

// The store's number of a series, or -1 for a key that names none.
constexpr int seriesIndex(const SeriesKey &key)
{
    switch (key.series) {
    case Series::RoomTemperature:
        return key.unit == 0 ? 0 : -1;
    case Series::RoomHumidity:
        return key.unit == 0 ? 1 : -1;
    case Series::UnitSupplyAir:
    case Series::UnitRoomTemperature:
    case Series::UnitRoomHumidity:
        if (key.unit < 1 || key.unit > kUnits)
            return -1;
        return 2 + (int(key.series) - int(Series::UnitSupplyAir)) * kUnits + key.unit - 1;
    }
    return -1;
}

constexpr SeriesKey seriesKey(int index)
{
    if (index < 2)
        return {index == 0 ? Series::RoomTemperature : Series::RoomHumidity, 0};
    const int kind = (index - 2) / kUnits;
    return {Series(int(Series::UnitSupplyAir) + kind), (index - 2) % kUnits + 1};
}

// The series' name in the CSV export.
const char *seriesName(Series series);
