/*
 * Caps glibc's malloc arenas and hands free heap pages back.
 */
#include "terminal/MemoryTrim.h"

#include <malloc.h>

void setUpMemory()
{
    (void)mallopt(M_ARENA_MAX, 2);
}

void trimResidentMemory()
{
    (void)malloc_trim(0);
}
