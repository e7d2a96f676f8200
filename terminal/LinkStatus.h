#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// What the main window says about the link while it is not all well: the port closed (and
// why), no reply decoded for a whole poll cycle, or polling paused. A pure value and a pure
// function of it, so that each state's text is tested alone.
struct LinkState
{
    bool portOpen = true;
    QString device; // the port's device, e.g. /dev/ttyUSB0
    QString openError; // why the last open failed, or why the link was lost
    bool polling = true; // false while paused
    // Set while no reply has been decoded for a whole poll cycle: since when (the last decoded
    // reply, or the start of polling when none came).
    std::optional<QDateTime> silentSince;
    int address = 1;

    friend bool operator==(const LinkState &, const LinkState &) = default;
};

// One line per matter, empty while all is well. "since" gives the time of day, with the date in
// front when that was not today (`now`'s date).
QString linkStatusText(const LinkState &state, const QDateTime &now);
