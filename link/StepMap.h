#pragma once

#include "link/PollSchedule.h"
#include "link/RegisterMap.h"

#include <array>
#include <span>

// Everything one poll step does, worked out once at compile time from the poll schedule and the
// register map: the request, the length of the reply the decoder takes, and the read-outs and
// cells that reply fills, which are also what the tick empties before the request. The tick
// and the decoder only look it up.

// The most read-outs and cells one step can serve: one per register of the longest read.
constexpr int kMaxStepTargets = longestRead();

// A register field of a reply (counted from 0), where its value is shown and how.
struct Placement
{
    Target target;
    int field = 0;
    DisplayKind kind = DisplayKind::Whole;

    friend constexpr bool operator==(const Placement &, const Placement &) = default;
};

// One poll step as kStepMap holds it.
struct StepEntry
{
    PollStep request;
    // The only reply length the decoder takes for this step; 0 for the write, whose echo is
    // never decoded.
    int replyLength = 0;
    int targetCount = 0;
    // In the order they are shown: read-outs by register, then grid rows top down, columns
    // left to right.
    std::array<Placement, kMaxStepTargets> placementSlots{};

    constexpr std::span<const Placement> placements() const
    {
        return {placementSlots.data(), std::size_t(targetCount)};
    }
};

namespace stepmap_detail {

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
    for (const ReadOutRegister &readOut : kReadOuts) {
        if (!requestCovers(readOut.pollStep, readOut.function, readOut.reg, 1))
            return false;
    }
    return true;
}

static_assert(mapMatchesSchedule());
static_assert(kParameterRows.size() == kGridRows - 1);
static_assert(kFirstUnitColumn + kUnits == kGridColumns);

// The read-outs of a step, by register; the count is returned.
constexpr int readOutsOfStep(int step, std::array<ReadOut, kReadOuts.size()> &found)
{
    int count = 0;
    for (const ReadOutRegister &entry : kReadOuts) {
        if (entry.pollStep != step)
            continue;
        // Insertion sort: a handful of entries, and it keeps equal ones in table order.
        int at = count++;
        for (; at > 0 && entry.reg < readOutEntry(found[at - 1]).reg; --at)
            found[at] = found[at - 1];
        found[at] = entry.readOut;
    }
    return count;
}

// A step's entry, or one with targetCount above kMaxStepTargets when its targets do not fit.
constexpr StepEntry makeStep(int step)
{
    StepEntry entry;
    entry.request = kPollSchedule[step];
    if (!entry.request.isRead())
        return entry;
    entry.replyLength = replyLength(entry.request.quantity);
    // The reply carries the requested registers in order, from the request's start on.
    const int firstRegister = entry.request.start + 1;
    int count = 0;
    const auto add = [&](const Target &target, int reg, DisplayKind kind) {
        if (count < kMaxStepTargets)
            entry.placementSlots[count] = Placement{target, reg - firstRegister, kind};
        ++count;
    };

    std::array<ReadOut, kReadOuts.size()> readOuts{};
    const int readOutCount = readOutsOfStep(step, readOuts);
    for (int i = 0; i < readOutCount; ++i) {
        const ReadOutRegister &r = readOutEntry(readOuts[i]);
        add(r.readOut, r.reg, r.kind);
    }

    for (int index = 0; index < int(kParameterRows.size()); ++index) {
        const ParameterRow &row = kParameterRows[index];
        if (row.pollStep != step)
            continue;
        const int units = row.shared ? 1 : kUnits;
        for (int unit = 0; unit < units; ++unit)
            add(GridCell{kFirstUnitColumn + unit, index + 1}, row.firstRegister + unit, row.kind);
    }
    entry.targetCount = count;
    return entry;
}

constexpr std::array<StepEntry, kPollSteps> makeStepMap()
{
    std::array<StepEntry, kPollSteps> map{};
    for (int step = 0; step < kPollSteps; ++step)
        map[step] = makeStep(step);
    return map;
}

} // namespace stepmap_detail

inline constexpr std::array<StepEntry, kPollSteps> kStepMap = stepmap_detail::makeStepMap();

// The number of a step of kStepMap: its index, as the poll schedule counts it.
constexpr int stepNumber(const StepEntry &entry)
{
    return int(&entry - kStepMap.data());
}

namespace stepmap_detail {

constexpr bool targetsFit()
{
    for (const StepEntry &entry : kStepMap) {
        if (entry.targetCount > kMaxStepTargets)
            return false;
        for (const Placement &p : entry.placements()) {
            if (p.field < 0 || p.field >= entry.request.quantity)
                return false;
        }
    }
    return true;
}

static_assert(targetsFit());

} // namespace stepmap_detail

// The step whose reply is judged while FPollStep holds `pollStep`, or null (0, and 20 up). The
// tick advances FPollStep before it writes the request, so the reply to step k arrives while
// FPollStep holds k + 1.
constexpr const StepEntry *answeredStep(quint8 pollStep)
{
    if (pollStep < 1 || pollStep > kPollSteps)
        return nullptr;
    return &kStepMap[pollStep - 1];
}
