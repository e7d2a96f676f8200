#pragma once

#include "link/RequestFrame.h"
#include "link/StepMap.h"

#include <span>

// What one poll tick does, looked up for the step the tick finds.
struct TickPlan
{
    int step; // the step sent (a found step past the last is the first)
    const StepEntry *entry; // kStepMap[step]
    RequestFrame frame; // the request
    quint8 nextPollStep; // step + 1

    // The step's own log lines, in order (UTF-8).
    std::span<const char *const> logLines() const
    {
        return {entry->request.log, entry->request.log[1] ? 2u : 1u};
    }
};

TickPlan planTick(quint8 pollStep, qint32 deviceAddr);
