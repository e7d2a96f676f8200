/*
 * Turns the poll step a tick finds into the frame to send and the step number that follows it.
 */
#include "link/TickPlan.h"

TickPlan planTick(quint8 pollStep, qint32 deviceAddr)
{
    TickPlan plan;
    plan.step = tickStep(pollStep);
    plan.entry = &kStepMap[plan.step];
    const PollStep &request = plan.entry->request;
    plan.frame = BuildRequest(
        quint8(deviceAddr & 0xFF), request.function, request.start, request.quantity);
    plan.nextPollStep = quint8(plan.step + 1);
    return plan;
}
