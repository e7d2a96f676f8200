#include "terminal/MemoryTrim.h"

#include <cstdio>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>

namespace {

// A mapping as /proc/self/smaps describes it: its header line, then one "Key: value kB" line
// per figure.
struct Mapping
{
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = {};
    bool hasFile = false;
    unsigned long anonymousKb = 0;
    unsigned long swapKb = 0;
    unsigned long lockedKb = 0;
};

// A header is "start-end perms offset dev inode [path]"; a figure line starts with its key
// ("Rss:", "Anonymous:"), which never reads as two hexadecimal numbers joined by a dash.
bool readHeader(const char *line, Mapping &mapping)
{
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &mapping.start, &mapping.end, mapping.perms,
            &pathAt)
            < 3
        || pathAt == 0)
        return false;
    // A file's path starts with a slash; "[heap]", "[stack]", "[vdso]" and the like are no files.
    // A device's memory (a graphics card's) is left as its driver mapped it.
    const char *path = line + pathAt;
    mapping.hasFile = path[0] == '/' && std::strncmp(path, "/dev/", 5) != 0;
    return true;
}

void readFigure(const char *line, Mapping &mapping)
{
    unsigned long kb = 0;
    if (std::sscanf(line, "Anonymous: %lu", &kb) == 1)
        mapping.anonymousKb = kb;
    else if (std::sscanf(line, "Swap: %lu", &kb) == 1)
        mapping.swapKb = kb;
    else if (std::sscanf(line, "Locked: %lu", &kb) == 1)
        mapping.lockedKb = kb;
}

// Not writable, so that no write through it can happen while it is dropped. A shared mapping's
// pages are the file's own pages in the page cache. A private one's page once written (the
// loader's relocations, before a library's read-only-after-relocation part was made read-only)
// is an anonymous copy that exists nowhere else: dropping it would read the file's original
// back, so a private mapping holding any such page, or one swapped out, keeps all of them.
bool isUnwrittenFileMapping(const Mapping &mapping)
{
    if (!mapping.hasFile || mapping.perms[0] != 'r' || mapping.perms[1] != '-'
        || mapping.lockedKb != 0)
        return false;
    return mapping.perms[3] == 's' || (mapping.anonymousKb == 0 && mapping.swapKb == 0);
}

void dropIfUnwritten(const Mapping &mapping)
{
    if (isUnwrittenFileMapping(mapping))
        (void)madvise(
            reinterpret_cast<void *>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED);
}

} // namespace

void setUpMemory()
{
    (void)mallopt(M_ARENA_MAX, 2);
}

void trimResidentMemory()
{
    (void)malloc_trim(0);
    FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return;
    char line[4096];
    Mapping mapping;
    bool inMapping = false;
    while (std::fgets(line, sizeof line, smaps)) {
        Mapping next;
        if (readHeader(line, next)) {
            if (inMapping)
                dropIfUnwritten(mapping);
            mapping = next;
            inMapping = true;
        } else if (inMapping) {
            readFigure(line, mapping);
        }
    }
    if (inMapping)
        dropIfUnwritten(mapping);
    std::fclose(smaps);
}
