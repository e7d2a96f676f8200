#include "terminal/MemoryTrim.h"

#include <cstdio>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>

namespace {

bool isFontFile(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    return dot != nullptr
        && (std::strcmp(dot, ".ttc") == 0 || std::strcmp(dot, ".ttf") == 0
            || std::strcmp(dot, ".otf") == 0 || std::strcmp(dot, ".otc") == 0);
}

} // namespace

void setUpMemory()
{
    (void)mallopt(M_ARENA_MAX, 2);
}

void trimResidentMemory()
{
    (void)malloc_trim(0);
    // Only read-only private mappings of font files: their pages are never written, so dropping
    // them loses nothing.
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3
            || pathAt == 0)
            continue;
        char *path = line + pathAt;
        path[std::strcspn(path, "\n")] = '\0';
        if (std::strcmp(perms, "r--p") == 0 && isFontFile(path))
            (void)madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
    std::fclose(maps);
}
