#pragma once

#include <QtGlobal>

#include <array>

// A Modbus ASCII request: colon, slave, function, 16-bit address, 16-bit word, LRC, CR LF.
constexpr int kRequestLength = 17;
using RequestFrame = std::array<char, kRequestLength>;

// The function codes the terminal sends.
constexpr quint8 kReadHoldingRegisters = 3;
constexpr quint8 kReadInputRegisters = 4;
constexpr quint8 kWriteSingleRegister = 6;

// The 17 bytes of the frame (no terminating zero); hex in upper case.
RequestFrame BuildRequest(quint8 slave, quint8 function, quint16 address, quint16 word);

// The Modbus LRC: two's complement of the 8-bit sum of the given bytes.
quint8 lrc(const quint8 *bytes, int count);
