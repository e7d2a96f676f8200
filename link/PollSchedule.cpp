#include "link/PollSchedule.h"

#include "link/RequestFrame.h"

#include <algorithm>
#include <string_view>

namespace {

// Every entry of the register map must lie within the request of its poll step, in the same
// register space; a mistyped step or register then fails the build instead of showing a
// neighbour's value.
constexpr bool requestCovers(int step, quint8 function, int firstRegister, int count)
{
    if (step < 0 || step >= kPollSteps)
        return false;
    const PollStep &request = kPollSchedule[step];
    return request.isRead() && request.function == function && firstRegister > request.start
        && firstRegister + count - 1 <= request.start + request.quantity;
}

constexpr bool mapMatchesSchedule()
{
    for (const ParameterRow &row : kParameterRows) {
        if (!requestCovers(row.pollStep, row.function, row.firstRegister, row.shared ? 1 : kUnits))
            return false;
    }
    for (const ReadOut &readOut : kReadOuts) {
        if (!requestCovers(readOut.pollStep, readOut.function, readOut.reg, 1))
            return false;
    }
    return true;
}

static_assert(mapMatchesSchedule());
static_assert(kParameterRows.size() == kGridRows - 1);
static_assert(kFirstUnitColumn + kUnits == kGridColumns);

// The read-outs of a step, ordered by `less`.
template <typename Less> QList<const ReadOut *> readOutsOfStep(int step, Less less)
{
    QList<const ReadOut *> found;
    for (const ReadOut &readOut : kReadOuts) {
        if (readOut.pollStep == step)
            found.append(&readOut);
    }
    std::ranges::stable_sort(found, less);
    return found;
}

// Calls f(cell, register, kind) for each unit cell of the grid rows a step serves, rows top
// down and columns left to right.
template <typename F> void forEachCellOfStep(int step, F f)
{
    for (int index = 0; index < int(kParameterRows.size()); ++index) {
        const ParameterRow &row = kParameterRows[index];
        if (row.pollStep != step)
            continue;
        const int units = row.shared ? 1 : kUnits;
        for (int unit = 0; unit < units; ++unit)
            f(Target{nullptr, kFirstUnitColumn + unit, index + 1}, row.firstRegister + unit,
                row.kind);
    }
}

} // namespace

TickPlan planTick(quint8 pollStep, qint32 deviceAddr)
{
    TickPlan plan;
    plan.step = pollStep >= kPollSteps ? 0 : pollStep;
    const PollStep &entry = kPollSchedule[plan.step];

    plan.logLines.append(QString::fromUtf8(entry.log1));
    if (entry.log2)
        plan.logLines.append(QString::fromUtf8(entry.log2));

    char request[kRequestLength];
    BuildRequest(quint8(deviceAddr & 0xFF), entry.function, entry.start, entry.quantity, request);
    plan.frame = QByteArray(request, kRequestLength);

    plan.cleared = targetsOfStep(plan.step);
    plan.nextPollStep = quint8(plan.step + 1);
    return plan;
}

QList<Target> targetsOfStep(int step)
{
    QList<Target> targets;
    const auto byName = [](const ReadOut *a, const ReadOut *b) {
        return std::string_view(a->name) < std::string_view(b->name);
    };
    for (const ReadOut *readOut : readOutsOfStep(step, byName))
        targets.append(Target{readOut->name});
    forEachCellOfStep(step, [&](const Target &cell, int, DisplayKind) { targets.append(cell); });
    return targets;
}

QList<FieldPlacement> placementsOfStep(int step)
{
    QList<FieldPlacement> placements;
    if (step < 0 || step >= kPollSteps || !kPollSchedule[step].isRead())
        return placements;
    // The reply carries the requested registers in order, from the request's start on.
    const int firstRegister = kPollSchedule[step].start + 1;
    const auto byRegister = [](const ReadOut *a, const ReadOut *b) { return a->reg < b->reg; };
    for (const ReadOut *readOut : readOutsOfStep(step, byRegister))
        placements.append({Target{readOut->name}, readOut->reg - firstRegister, readOut->kind});
    forEachCellOfStep(step, [&](const Target &cell, int reg, DisplayKind kind) {
        placements.append({cell, reg - firstRegister, kind});
    });
    return placements;
}
