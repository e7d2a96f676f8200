#pragma once

#include "link/RequestFrame.h"

#include <array>

// The fixed poll cycle: its first step writes the alarm reset, every other step reads registers.
constexpr int kPollSteps = 19;

struct PollStep
{
    // Logged before the request: one line, or two (UTF-8), the screen's texts in the
    // "PollSchedule" context of its translations.
    const char *log[2];
    quint8 function;
    quint16 start; // Modbus address (register number - 1)
    quint16 quantity; // registers to read, or the value written by function 6

    constexpr bool isRead() const
    {
        return function == kReadInputRegisters || function == kReadHoldingRegisters;
    }
};

// What each step asks for. The read-outs and cells a step serves are not listed here: they are
// the register map's entries of that poll step, gathered in the step map (link/StepMap.h).
// clang-format off
inline constexpr std::array<PollStep, kPollSteps> kPollSchedule{{
    {{QT_TRANSLATE_NOOP("PollSchedule", "先下发个告警复位命令："), nullptr},                 kWriteSingleRegister,  0,   1},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取数据开始："),           QT_TRANSLATE_NOOP("PollSchedule", "取温度和湿度：105~121")}, kReadInputRegisters,   104, 17},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取前面数据：1~8"),        nullptr},                 kReadInputRegisters,   0,   8},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据1：9~56"),      nullptr},                 kReadInputRegisters,   8,   48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据2：57~104"),    nullptr},                 kReadInputRegisters,   56,  48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据3：137~168"),   nullptr},                 kReadInputRegisters,   136, 32},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据4：169~216"),   nullptr},                 kReadInputRegisters,   168, 48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据5：217~264"),   nullptr},                 kReadInputRegisters,   216, 48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据6：265~312"),   nullptr},                 kReadInputRegisters,   264, 48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据7：313~344"),   nullptr},                 kReadInputRegisters,   312, 32},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据8：345~376"),   nullptr},                 kReadInputRegisters,   344, 32},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据9：35~82"),     nullptr},                 kReadHoldingRegisters, 34,  48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据10：83~114"),   nullptr},                 kReadHoldingRegisters, 82,  32},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据11：243~290"),  nullptr},                 kReadHoldingRegisters, 242, 48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据12：291~322"),  nullptr},                 kReadHoldingRegisters, 290, 32},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据13：339~370"),  nullptr},                 kReadHoldingRegisters, 338, 32},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据14：371~402"),  nullptr},                 kReadHoldingRegisters, 370, 32},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据15：419~466"),  nullptr},                 kReadHoldingRegisters, 418, 48},
    {{QT_TRANSLATE_NOOP("PollSchedule", "取部分数据16：467~514"),  nullptr},                 kReadHoldingRegisters, 466, 48},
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

// The step a tick sends when FPollStep holds `pollStep`: after the last step the cycle starts
// again.
constexpr int tickStep(quint8 pollStep)
{
    return pollStep >= kPollSteps ? 0 : pollStep;
}
