#pragma once

#include "platform/FilePath.h"

#include <QString>

// The device a port name stands for: "COM" and a decimal number n is the device named by key
// COMn of section [Ports] in the configuration file when that key exists, else /dev/ttyS<n-1>.
// Any other name stands for no device (an empty result).
QString portDevice(const QString &commName, const FilePath &configPath);

// The folder-and-name prefix of the devices that unmapped port numbers stand for ("/dev/ttyS").
// Tests point it elsewhere so that no test ever reaches a real serial port.
void setDefaultSerialDevicePrefix(const QString &prefix);
