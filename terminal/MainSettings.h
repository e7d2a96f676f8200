#pragma once

#include <QtGlobal>

class ProfileFile;

// [Main] in Config.ini: the port number (COMn), the controller's address and the poll interval,
// read once at start-up. A missing key, or a value that is not a number, gives the default.
struct MainSettings
{
    qint32 comPort = 1;
    qint32 address = 1;
    // A negative Interval is taken as its unsigned 32-bit pattern (-1 is 4294967295 ms).
    quint32 intervalMs = 3000;
};

MainSettings readMainSettings(const ProfileFile &ini);
