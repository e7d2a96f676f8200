#pragma once

#include <QString>

// The device a port name stands for: "COM" and a decimal number n is the device named by key
// COMn of section [Ports] in the configuration file when that key exists, else /dev/ttyS<n-1>.
// Any other name stands for no device (an empty result).
QString portDevice(const QString &commName, const QString &configPath);
