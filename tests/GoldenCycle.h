#pragma once

#include <QCoreApplication>
#include <QString>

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

// Where the built programs (corvane, ctrlsim) are: CTest says, else beside the test's folder.
inline QString buildDir()
{
    const QString dir = qEnvironmentVariable("CORVANE_BUILD_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..") : dir;
}
