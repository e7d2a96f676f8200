#pragma once

#include "link/RegisterMap.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <array>

// The fixed poll cycle: step 0 writes the alarm reset, steps 1 to 18 read registers.
constexpr int kPollSteps = 19;

struct PollStep
{
    const char *log1; // logged before the request
    const char *log2; // a second line, or null
    quint8 function;
    quint16 start; // Modbus address (register number - 1)
    quint16 quantity; // registers to read, or the value written by function 6

    constexpr bool isRead() const
    {
        return function == kReadInputRegisters || function == kReadHoldingRegisters;
    }
};

// What each step asks for. The read-outs and cells a step serves are not listed here: they are
// the register map's entries of that poll step.
// clang-format off
inline constexpr std::array<PollStep, kPollSteps> kPollSchedule{{
    {"先下发个告警复位命令：", nullptr,                 kWriteSingleRegister,  0,   1},
    {"取数据开始：",           "取温度和湿度：105~121", kReadInputRegisters,   104, 17},
    {"取前面数据：1~8",        nullptr,                 kReadInputRegisters,   0,   8},
    {"取部分数据1：9~56",      nullptr,                 kReadInputRegisters,   8,   48},
    {"取部分数据2：57~104",    nullptr,                 kReadInputRegisters,   56,  48},
    {"取部分数据3：137~168",   nullptr,                 kReadInputRegisters,   136, 32},
    {"取部分数据4：169~216",   nullptr,                 kReadInputRegisters,   168, 48},
    {"取部分数据5：217~264",   nullptr,                 kReadInputRegisters,   216, 48},
    {"取部分数据6：265~312",   nullptr,                 kReadInputRegisters,   264, 48},
    {"取部分数据7：313~344",   nullptr,                 kReadInputRegisters,   312, 32},
    {"取部分数据8：345~376",   nullptr,                 kReadInputRegisters,   344, 32},
    {"取部分数据9：35~82",     nullptr,                 kReadHoldingRegisters, 34,  48},
    {"取部分数据10：83~114",   nullptr,                 kReadHoldingRegisters, 82,  32},
    {"取部分数据11：243~290",  nullptr,                 kReadHoldingRegisters, 242, 48},
    {"取部分数据12：291~322",  nullptr,                 kReadHoldingRegisters, 290, 32},
    {"取部分数据13：339~370",  nullptr,                 kReadHoldingRegisters, 338, 32},
    {"取部分数据14：371~402",  nullptr,                 kReadHoldingRegisters, 370, 32},
    {"取部分数据15：419~466",  nullptr,                 kReadHoldingRegisters, 418, 48},
    {"取部分数据16：467~514",  nullptr,                 kReadHoldingRegisters, 466, 48},
}};
// clang-format on

// The length of a Modbus ASCII reply that carries `quantity` registers.
constexpr int replyLength(int quantity)
{
    return 11 + 4 * quantity;
}

// What one poll tick does, worked out from the step the tick finds.
struct TickPlan
{
    int step; // the step sent (a found step of 19 or more is 0)
    QStringList logLines; // the step's own lines, in order
    QByteArray frame; // the 17-byte request
    QList<Target> cleared; // read-outs and unit cells emptied before sending, in order
    quint8 nextPollStep; // step + 1
};

TickPlan planTick(quint8 pollStep, qint32 deviceAddr);

// Read-outs and unit cells that the reply to `step` fills (the ones its tick empties), in the
// order they are emptied: read-outs by name, then grid rows top down, columns left to right.
QList<Target> targetsOfStep(int step);

// A register field of a reply (counted from 0) and where its value is shown.
struct FieldPlacement
{
    Target target;
    int field;
    DisplayKind kind;
};

// Where the reply to `step` puts its fields, in the order they are shown: read-outs by
// register, then grid rows top down, columns left to right. Empty for the write of step 0.
QList<FieldPlacement> placementsOfStep(int step);
