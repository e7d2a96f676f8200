#pragma once

#include "link/RequestFrame.h"

#include <QLocale>
#include <QString>
#include <array>
#include <variant>

// Which registers the terminal reads, where each value is shown and how. Register numbers
// count from 1 (Modbus address + 1); input registers (function 4) and holding registers
// (function 3) are separate spaces.

enum class DisplayKind { Whole, Tenths, Hundredths };

// The values of the installation as a whole, shown outside the grid, each in a read-out of its
// own; which control shows it is the window's business.
enum class ReadOut : quint8 {
    RoomHumidity,
    RoomTemperature,
    EventNumber,
    ControllerNumber,
    Minute,
    Hour,
    Date,
    EventType,
    SystemAlarm,
    SystemStatus,
};

// A cell of the grid: column and row, both counted from 0.
struct GridCell
{
    int col = 0;
    int row = 0;

    friend constexpr bool operator==(const GridCell &, const GridCell &) = default;
};

// Where a value goes: a read-out or a grid cell.
using Target = std::variant<ReadOut, GridCell>;

struct ParameterRow
{
    const char *range; // column 1, exactly as shown
    const char *name; // column 2
    const char *description; // column 3
    quint8 function;
    quint8 pollStep;
    quint16 firstRegister; // register of MIC1
    bool shared; // one value for all units, in column 4 only ("not used" elsewhere)
    DisplayKind kind;
};

struct ReadOutRegister
{
    ReadOut readOut;
    quint8 function;
    quint16 reg;
    quint8 pollStep;
    DisplayKind kind;
};

constexpr int kGridColumns = 20;
constexpr int kGridRows = 42;
constexpr int kFirstUnitColumn = 4;
constexpr int kUnits = 16;

// Grid rows 1 to 41, in row order: range, name, description; function, poll step, register of
// MIC1, shared, display kind.
// clang-format off
inline constexpr std::array<ParameterRow, 41> kParameterRows{{
    {"9-24", "Cooling Ramp", "0 - 100; [%]",
     kReadInputRegisters,   3,  9,   false, DisplayKind::Whole},
    {"25-40", "Status Dehumidification", "0 -> Off, 1 -> On",
     kReadInputRegisters,   3,  25,  false, DisplayKind::Whole},
    {"41-56", "Status Electrical Heater 2", "0 -> Off, 1 -> On",
     kReadInputRegisters,   3,  41,  false, DisplayKind::Whole},
    {"57-72", "Status Electrical Heater 1 ", "0 -> Off, 1 -> On",
     kReadInputRegisters,   4,  57,  false, DisplayKind::Whole},
    {"73-88", "Status Compressor 1", "0 -> Off, 1 -> On",
     kReadInputRegisters,   4,  73,  false, DisplayKind::Whole},
    {"89-104", "Status Fan", "0 -> Off, 1 -> On",
     kReadInputRegisters,   4,  89,  false, DisplayKind::Whole},
    {"137-152", "Single Status (per Unit)", "See explanation below",
     kReadInputRegisters,   5,  137, false, DisplayKind::Whole},
    {"153-168", "Humidifier Current", "A",
     kReadInputRegisters,   5,  153, false, DisplayKind::Hundredths},
    {"169-184", "Seltrix 1 Value 2", "°C",
     kReadInputRegisters,   6,  169, false, DisplayKind::Tenths},
    {"185-200", "Seltrix 1 Value 1", "°C",
     kReadInputRegisters,   6,  185, false, DisplayKind::Tenths},
    {"201-216", "Supply Air Temperature", "°C",
     kReadInputRegisters,   6,  201, false, DisplayKind::Tenths},
    {"217-232", "Room Humidity", "%RH",
     kReadInputRegisters,   7,  217, false, DisplayKind::Tenths},
    {"233-248", "Room Temperature", "°C",
     kReadInputRegisters,   7,  233, false, DisplayKind::Tenths},
    {"249-264", "Actual Temperature Setpoint", "°C",
     kReadInputRegisters,   7,  249, false, DisplayKind::Tenths},
    {"265-280", "Status Compressor 2", "0 -> Off; 1 -> On",
     kReadInputRegisters,   8,  265, false, DisplayKind::Whole},
    {"281-296", "Shared Glycol Temperature", "°C",
     kReadInputRegisters,   8,  281, true,  DisplayKind::Tenths},
    {"297-312", "Glycol Temperature", "°C",
     kReadInputRegisters,   8,  297, false, DisplayKind::Tenths},
    {"313-328", "Shared Outdoor Temperature", "°C",
     kReadInputRegisters,   9,  313, true,  DisplayKind::Tenths},
    {"329-344", "Outdoor Temperature", "°C",
     kReadInputRegisters,   9,  329, false, DisplayKind::Tenths},
    {"345-360", "Freecooling Status", "0 -> FC Off; 1 -> FC Start 2 -> FC On; 3 -> No FC Mode",
     kReadInputRegisters,   10, 345, false, DisplayKind::Whole},
    {"361-376", "Radcooler Ramp", "0 - 100; [%]",
     kReadInputRegisters,   10, 361, false, DisplayKind::Whole},
    {"35-50", "Heater Working Hours", "0 - 32000; [h]",
     kReadHoldingRegisters, 11, 35,  false, DisplayKind::Whole},
    {"51-66", "Humidifier Working Hours", "0 - 32000; [h]",
     kReadHoldingRegisters, 11, 51,  false, DisplayKind::Whole},
    {"67-82", "Compressor 1 Working Hours", "0 - 32000; [h]",
     kReadHoldingRegisters, 11, 67,  false, DisplayKind::Whole},
    {"83-98", "Conditioner Working Hours", "0 - 32000; [h]",
     kReadHoldingRegisters, 12, 83,  false, DisplayKind::Whole},
    {"99-114", "Sleep Mode Reset", "0 -> No, 1 -> Yes, 2 -> Auto",
     kReadHoldingRegisters, 12, 99,  false, DisplayKind::Whole},
    {"243-258", "Low Pressure Delay Time", "0 - 5; [min]",
     kReadHoldingRegisters, 13, 243, false, DisplayKind::Whole},
    {"259-274", "Low Humidity Warning", "0 -> No, 1- 99; [%RH]",
     kReadHoldingRegisters, 13, 259, false, DisplayKind::Whole},
    {"275-290", "High Humidity Warning", "0 -> No, 1- 99; [%RH]",
     kReadHoldingRegisters, 13, 275, false, DisplayKind::Whole},
    {"291-306", "Low Temperature Warning", "0 -> No, 1 - 99; [°C]",
     kReadHoldingRegisters, 14, 291, false, DisplayKind::Whole},
    {"307-322", "High Temperature Warning", "0 -> No, 1 - 99; [°C]",
     kReadHoldingRegisters, 14, 307, false, DisplayKind::Whole},
    {"339-354", "Humidity Integral Factor", "4 -> No, 5 -15; [min]",
     kReadHoldingRegisters, 15, 339, false, DisplayKind::Whole},
    {"355-370", "Temperature Integral Factor", "4 -> No, 5 -15; [min]",
     kReadHoldingRegisters, 15, 355, false, DisplayKind::Whole},
    {"371-386", "Humidity Proportional Band", "5 - 20; [%RH]",
     kReadHoldingRegisters, 16, 371, false, DisplayKind::Whole},
    {"387-402", "Temperature Proportional Band", "10 - 100; [1/10 K]",
     kReadHoldingRegisters, 16, 387, false, DisplayKind::Whole},
    {"419-434", "Fanspeed", "29 -> No, 30 - 100; [%]",
     kReadHoldingRegisters, 17, 419, false, DisplayKind::Whole},
    {"435-450", "Supply Air Setpoint", "5 - 25; [°C]",
     kReadHoldingRegisters, 17, 435, false, DisplayKind::Whole},
    {"451-466", "Room Humidity Setpoint", "19 -> No; 20 - 80; [%RH]",
     kReadHoldingRegisters, 17, 451, false, DisplayKind::Whole},
    {"467-482", "Room Temperature Setpoint 1", "50 - 400; [1/10 °C]",
     kReadHoldingRegisters, 18, 467, false, DisplayKind::Whole},
    {"483-498", "Room Temperature Setpoint 2", "4 -> No, 5 - 40; [1/10 °C]",
     kReadHoldingRegisters, 18, 483, false, DisplayKind::Whole},
    {"499-514", "Compressor 2 Working Hours", "0 - 32000; [h]",
     kReadHoldingRegisters, 18, 499, false, DisplayKind::Whole},
}};

// The read-outs in the order of ReadOut: function, register, poll step, display kind.
inline constexpr std::array<ReadOutRegister, 10> kReadOuts{{
    {ReadOut::RoomHumidity,     kReadInputRegisters, 105, 1, DisplayKind::Tenths},
    {ReadOut::RoomTemperature,  kReadInputRegisters, 121, 1, DisplayKind::Tenths},
    {ReadOut::EventNumber,      kReadInputRegisters, 1,   2, DisplayKind::Whole},
    {ReadOut::ControllerNumber, kReadInputRegisters, 2,   2, DisplayKind::Whole},
    {ReadOut::Minute,           kReadInputRegisters, 3,   2, DisplayKind::Whole},
    {ReadOut::Hour,             kReadInputRegisters, 4,   2, DisplayKind::Whole},
    {ReadOut::Date,             kReadInputRegisters, 5,   2, DisplayKind::Whole},
    {ReadOut::EventType,        kReadInputRegisters, 6,   2, DisplayKind::Whole},
    {ReadOut::SystemAlarm,      kReadInputRegisters, 7,   2, DisplayKind::Whole},
    {ReadOut::SystemStatus,     kReadInputRegisters, 8,   2, DisplayKind::Whole},
}};
// clang-format on

constexpr bool readOutsInEnumOrder()
{
    for (std::size_t i = 0; i < kReadOuts.size(); ++i) {
        if (kReadOuts[i].readOut != ReadOut(i))
            return false;
    }
    return true;
}
static_assert(readOutsInEnumOrder());

constexpr const ReadOutRegister &readOutEntry(ReadOut readOut)
{
    return kReadOuts[std::size_t(readOut)];
}

// The text of a register value in a display kind, with the locale's decimal separator.
// Hundredths round half up from the integer (1235 is 12.4).
QString displayText(quint16 value, DisplayKind kind, const QLocale &locale = QLocale());

// Receives the grid's fixed texts and column widths in the order the set-up writes them.
class GridWriter
{
public:
    virtual ~GridWriter() = default;
    virtual void setCell(int col, int row, const QString &text) = 0;
    virtual void setColWidth(int col, int width) = 0;
};

// Headers, row numbers, columns 1 to 3 and the "not used" cells; the unit cells stay empty.
void runGridSetup(GridWriter &grid);
