#pragma once

#include "link/RegisterMap.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

// The requests of one poll cycle to slave 1, step 0 first, written by hand (LRCs worked out
// apart from the terminal's encoder).
constexpr int kCycle = 19;
// clang-format off
inline const char *const kCycleFrames[kCycle] = {
    ":010600000001F8\r\n", ":01040068001182\r\n", ":010400000008F3\r\n", ":010400080030C3\r\n",
    ":01040038003093\r\n", ":01040088002053\r\n", ":010400A8003023\r\n", ":010400D80030F3\r\n",
    ":010401080030C2\r\n", ":010401380020A2\r\n", ":01040158002082\r\n", ":010300220030AA\r\n",
    ":0103005200208A\r\n", ":010300F20030DA\r\n", ":010301220020B9\r\n", ":01030152002089\r\n",
    ":01030172002069\r\n", ":010301A2003029\r\n", ":010301D20030F9\r\n",
};
// clang-format on

// Where a register of a reply is shown and how.
struct GoldenShown
{
    Target target;
    int reg;
    DisplayKind kind;
};

// One poll step as the operator sees it, written by hand: its log lines, its request to slave
// 1, the registers it reads (function, first register, quantity; 0 for the write), and where
// the reply's values are shown in the order they are shown (the tick empties the same places
// first).
struct GoldenStep
{
    int step;
    QStringList logLines;
    QByteArray frame;
    int function;
    int firstRegister;
    int quantity;
    QList<GoldenShown> shown;
};

namespace golden {

inline QList<GoldenShown> readOuts(
    std::initializer_list<std::pair<ReadOut, int>> readOutsAndRegisters, DisplayKind kind)
{
    QList<GoldenShown> list;
    for (const auto &[readOut, reg] : readOutsAndRegisters)
        list.append({readOut, reg, kind});
    return list;
}

// Grid rows first..last: unit u (1 to 16, column u + 3) of row r shows register
// firstRegister + 16 (r - first) + u - 1.
inline QList<GoldenShown> unitRows(int first, int last, int firstRegister, DisplayKind kind)
{
    QList<GoldenShown> list;
    for (int row = first; row <= last; ++row) {
        for (int unit = 0; unit < 16; ++unit)
            list.append({GridCell{4 + unit, row}, firstRegister + 16 * (row - first) + unit, kind});
    }
    return list;
}

inline QList<GoldenShown> mic1Only(int row, int reg, DisplayKind kind)
{
    return {{GridCell{4, row}, reg, kind}};
}

inline QStringList lines(std::initializer_list<const char *> utf8)
{
    QStringList list;
    for (const char *line : utf8)
        list.append(QString::fromUtf8(line));
    return list;
}

} // namespace golden

inline QList<GoldenStep> goldenSteps()
{
    using namespace golden;
    using enum DisplayKind;
    using enum ReadOut;
    const auto frame = [](int step) { return QByteArray(kCycleFrames[step]); };
    // clang-format off
    return {
        {0, lines({"先下发个告警复位命令："}), frame(0), 6, 0, 0, {}},
        {1, lines({"取数据开始：", "取温度和湿度：105~121"}), frame(1), 4, 105, 17,
            readOuts({{RoomHumidity, 105}, {RoomTemperature, 121}}, Tenths)},
        {2, lines({"取前面数据：1~8"}), frame(2), 4, 1, 8,
            readOuts({{EventNumber, 1}, {ControllerNumber, 2}, {Minute, 3}, {Hour, 4}, {Date, 5},
                {EventType, 6}, {SystemAlarm, 7}, {SystemStatus, 8}}, Whole)},
        {3, lines({"取部分数据1：9~56"}), frame(3), 4, 9, 48, unitRows(1, 3, 9, Whole)},
        {4, lines({"取部分数据2：57~104"}), frame(4), 4, 57, 48, unitRows(4, 6, 57, Whole)},
        {5, lines({"取部分数据3：137~168"}), frame(5), 4, 137, 32,
            unitRows(7, 7, 137, Whole) + unitRows(8, 8, 153, Hundredths)},
        {6, lines({"取部分数据4：169~216"}), frame(6), 4, 169, 48, unitRows(9, 11, 169, Tenths)},
        {7, lines({"取部分数据5：217~264"}), frame(7), 4, 217, 48, unitRows(12, 14, 217, Tenths)},
        {8, lines({"取部分数据6：265~312"}), frame(8), 4, 265, 48,
            unitRows(15, 15, 265, Whole) + mic1Only(16, 281, Tenths) + unitRows(17, 17, 297, Tenths)},
        {9, lines({"取部分数据7：313~344"}), frame(9), 4, 313, 32,
            mic1Only(18, 313, Tenths) + unitRows(19, 19, 329, Tenths)},
        {10, lines({"取部分数据8：345~376"}), frame(10), 4, 345, 32, unitRows(20, 21, 345, Whole)},
        {11, lines({"取部分数据9：35~82"}), frame(11), 3, 35, 48, unitRows(22, 24, 35, Whole)},
        {12, lines({"取部分数据10：83~114"}), frame(12), 3, 83, 32, unitRows(25, 26, 83, Whole)},
        {13, lines({"取部分数据11：243~290"}), frame(13), 3, 243, 48, unitRows(27, 29, 243, Whole)},
        {14, lines({"取部分数据12：291~322"}), frame(14), 3, 291, 32, unitRows(30, 31, 291, Whole)},
        {15, lines({"取部分数据13：339~370"}), frame(15), 3, 339, 32, unitRows(32, 33, 339, Whole)},
        {16, lines({"取部分数据14：371~402"}), frame(16), 3, 371, 32, unitRows(34, 35, 371, Whole)},
        {17, lines({"取部分数据15：419~466"}), frame(17), 3, 419, 48, unitRows(36, 38, 419, Whole)},
        {18, lines({"取部分数据16：467~514"}), frame(18), 3, 467, 48, unitRows(39, 41, 467, Whole)},
    };
    // clang-format on
}

// The objectName of a read-out's control, written apart from the register map.
inline const char *goldenName(ReadOut readOut)
{
    static const char *const kNames[]
        = {"RzStatusPane2", "RzStatusPane1", "StaticText1", "StaticText2", "StaticText4",
            "StaticText5", "StaticText6", "StaticText3", "StaticText7", "StaticText8"};
    return kNames[int(readOut)];
}

// A target as QTest prints it.
inline QByteArray targetText(const Target &target)
{
    if (const auto *cell = std::get_if<GridCell>(&target))
        return "cell(" + QByteArray::number(cell->col) + "," + QByteArray::number(cell->row) + ")";
    return goldenName(std::get<ReadOut>(target));
}

// Where the built programs (corvane, ctrlsim) are: CTest says, else beside the test's folder.
inline QString buildDir()
{
    const QString dir = qEnvironmentVariable("CORVANE_BUILD_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..") : dir;
}

// The path of the first of `programs` that is not built in buildDir(); empty when all are.
inline QString missingProgram(std::initializer_list<const char *> programs)
{
    for (const char *program : programs) {
        const QString path = buildDir() + QLatin1Char('/') + QLatin1String(program);
        if (!QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}
