#pragma once

#include <QByteArray>

// The controller's registers as the tests see them: a value per register number and space,
// different in the two spaces, above 32767 for the higher input registers. Replies are built
// here by hand, apart from the terminal's own encoder.
inline quint16 modelValue(int function, int reg)
{
    return function == 4 ? quint16(reg * 97 + 5) : quint16(65535 - reg * 13);
}

inline QByteArray hex(int value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

// A Modbus ASCII reply from slave 1 to a read of `quantity` registers from `firstRegister` on,
// register `reg` holding `valueOf(reg)`.
template <typename ValueOf>
QByteArray replyOf(int function, int firstRegister, int quantity, ValueOf valueOf)
{
    int sum = 1 + function + 2 * quantity;
    QByteArray fields;
    for (int reg = firstRegister; reg < firstRegister + quantity; ++reg) {
        const quint16 value = valueOf(reg);
        fields += hex(value, 4);
        sum += (value >> 8) + (value & 0xFF);
    }
    return ":01" + hex(function, 2) + hex(2 * quantity, 2) + fields + hex(-sum & 0xFF, 2) + "\r\n";
}

// The same with the model's values.
inline QByteArray reply(int function, int firstRegister, int quantity)
{
    return replyOf(function, firstRegister, quantity,
        [function](int reg) { return modelValue(function, reg); });
}
