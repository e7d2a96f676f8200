#pragma once

#include "link/StepMap.h"

#include <array>
#include <span>

// What one poll tick does, looked up for the step the tick finds.
struct TickPlan
{
    int step; // the step sent (a found step of 19 or more is 0)
    const StepEntry *entry; // kStepMap[step]
    std::array<char, kRequestLength> frame; // the request
    quint8 nextPollStep; // step + 1

    // The step's own log lines, in order (UTF-8).
    std::span<const char *const> logLines() const
    {
        return {entry->request.log, entry->request.log[1] ? 2u : 1u};
    }
    // Read-outs and unit cells emptied before sending, in order.
    std::span<const Target> cleared() const { return entry->cleared(); }
};

TickPlan planTick(quint8 pollStep, qint32 deviceAddr);
