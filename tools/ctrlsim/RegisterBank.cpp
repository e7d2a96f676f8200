/*
 * Gives every register its static value at construction and overwrites runs of registers, numbered
 * from 1, through the range-checked set().
 */
#include "RegisterBank.h"

namespace ctrlsim {

RegisterBank::RegisterBank()
{
    for (int n = 1; n <= kRegisterCount; ++n) {
        set(Space::Input, n, staticValue(Space::Input, n));
        set(Space::Holding, n, staticValue(Space::Holding, n));
    }
}

void RegisterBank::fill(Space space, int first, int count, std::uint16_t value)
{
    for (int n = first; n < first + count; ++n)
        set(space, n, value);
}

} // namespace ctrlsim
