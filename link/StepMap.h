#pragma once

#include "link/RegisterMap.h"
#include "link/RequestFrame.h"

#include <array>
#include <span>
#include <string_view>

// Everything one poll step does, worked out once at compile time from the poll schedule and the
// register map: the request, the length of the reply the decoder takes, where each field of
// that reply is shown, and what the tick empties. The tick and the decoder only look it up.

// The fixed poll cycle: step 0 writes the alarm reset, steps 1 to 18 read registers.
constexpr int kPollSteps = 19;

struct PollStep
{
    const char *log[2]; // logged before the request: one line, or two (UTF-8)
    quint8 function;
    quint16 start; // Modbus address (register number - 1)
    quint16 quantity; // registers to read, or the value written by function 6

    constexpr bool isRead() const
    {
        return function == kReadInputRegisters || function == kReadHoldingRegisters;
    }
};

// What each step asks for. The read-outs and cells a step serves are not listed here: they are
// the register map's entries of that poll step, gathered in kStepMap below.
// clang-format off
inline constexpr std::array<PollStep, kPollSteps> kPollSchedule{{
    {{"先下发个告警复位命令：", nullptr},                 kWriteSingleRegister,  0,   1},
    {{"取数据开始：",           "取温度和湿度：105~121"}, kReadInputRegisters,   104, 17},
    {{"取前面数据：1~8",        nullptr},                 kReadInputRegisters,   0,   8},
    {{"取部分数据1：9~56",      nullptr},                 kReadInputRegisters,   8,   48},
    {{"取部分数据2：57~104",    nullptr},                 kReadInputRegisters,   56,  48},
    {{"取部分数据3：137~168",   nullptr},                 kReadInputRegisters,   136, 32},
    {{"取部分数据4：169~216",   nullptr},                 kReadInputRegisters,   168, 48},
    {{"取部分数据5：217~264",   nullptr},                 kReadInputRegisters,   216, 48},
    {{"取部分数据6：265~312",   nullptr},                 kReadInputRegisters,   264, 48},
    {{"取部分数据7：313~344",   nullptr},                 kReadInputRegisters,   312, 32},
    {{"取部分数据8：345~376",   nullptr},                 kReadInputRegisters,   344, 32},
    {{"取部分数据9：35~82",     nullptr},                 kReadHoldingRegisters, 34,  48},
    {{"取部分数据10：83~114",   nullptr},                 kReadHoldingRegisters, 82,  32},
    {{"取部分数据11：243~290",  nullptr},                 kReadHoldingRegisters, 242, 48},
    {{"取部分数据12：291~322",  nullptr},                 kReadHoldingRegisters, 290, 32},
    {{"取部分数据13：339~370",  nullptr},                 kReadHoldingRegisters, 338, 32},
    {{"取部分数据14：371~402",  nullptr},                 kReadHoldingRegisters, 370, 32},
    {{"取部分数据15：419~466",  nullptr},                 kReadHoldingRegisters, 418, 48},
    {{"取部分数据16：467~514",  nullptr},                 kReadHoldingRegisters, 466, 48},
}};
// clang-format on

// The length of a Modbus ASCII reply that carries `quantity` registers.
constexpr int replyLength(int quantity)
{
    return 11 + 4 * quantity;
}

constexpr int longestRead()
{
    int longest = 0;
    for (const PollStep &step : kPollSchedule) {
        if (step.isRead() && step.quantity > longest)
            longest = step.quantity;
    }
    return longest;
}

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
    // The same targets in the order the tick empties them: read-outs by objectName, then the
    // cells as above.
    std::array<Target, kMaxStepTargets> clearedSlots{};

    constexpr std::span<const Placement> placements() const
    {
        return {placementSlots.data(), std::size_t(targetCount)};
    }
    constexpr std::span<const Target> cleared() const
    {
        return {clearedSlots.data(), std::size_t(targetCount)};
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

// The read-outs of a step, ordered by `less`; the count is returned.
template <typename Less>
constexpr int readOutsOfStep(int step, std::array<ReadOut, kReadOuts.size()> &found, Less less)
{
    int count = 0;
    for (const ReadOutRegister &entry : kReadOuts) {
        if (entry.pollStep != step)
            continue;
        // Insertion sort: a handful of entries, and it keeps equal ones in table order.
        int at = count++;
        for (; at > 0 && less(entry, readOutEntry(found[at - 1])); --at)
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
        if (count < kMaxStepTargets) {
            entry.placementSlots[count] = Placement{target, reg - firstRegister, kind};
            entry.clearedSlots[count] = target;
        }
        ++count;
    };

    std::array<ReadOut, kReadOuts.size()> readOuts{};
    const int readOutCount = readOutsOfStep(step, readOuts,
        [](const ReadOutRegister &a, const ReadOutRegister &b) { return a.reg < b.reg; });
    for (int i = 0; i < readOutCount; ++i) {
        const ReadOutRegister &r = readOutEntry(readOuts[i]);
        add(r.readOut, r.reg, r.kind);
    }
    const int byNameCount
        = readOutsOfStep(step, readOuts, [](const ReadOutRegister &a, const ReadOutRegister &b) {
              return std::string_view(a.name) < std::string_view(b.name);
          });
    for (int i = 0; i < byNameCount && i < kMaxStepTargets; ++i)
        entry.clearedSlots[i] = readOuts[i];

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

// The number of a step of kStepMap, 0 to 18.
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

// The step a tick sends when FPollStep holds `pollStep`: after step 18 the cycle starts again.
constexpr int tickStep(quint8 pollStep)
{
    return pollStep >= kPollSteps ? 0 : pollStep;
}

// The step whose reply is judged while FPollStep holds `pollStep`, or null (0, and 20 up). The
// tick advances FPollStep before it writes the request, so the reply to step k arrives while
// FPollStep holds k + 1.
constexpr const StepEntry *answeredStep(quint8 pollStep)
{
    if (pollStep < 1 || pollStep > kPollSteps)
        return nullptr;
    return &kStepMap[pollStep - 1];
}
