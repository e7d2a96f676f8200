#pragma once

// Keeps the terminal's resident memory to what it uses on a small panel PC.
//
// Where it goes, measured on a shown window: of about 41 MiB resident at start-up, 36 MiB are
// file pages, namely Qt's code and constants (13 MiB), the three CJK font files (11 MiB: each is
// mapped whole, and every touch of a character map or glyph brings in the pages around it too)
// and ICU, libc, libstdc++, HarfBuzz, FreeType and glib (7 MiB); the rest is the window's image
// (2.5 MiB, or 3 MiB shared with the X server), about 2 MiB of heap, and stacks. Most of the file
// pages are read only while the program starts and builds its window: what the poll cycle runs
// and reads again is about 11 MiB of them, mostly Qt's painting and text code.

// Malloc settings for a program with a handful of threads: one arena beside the main one, so
// that worker and pool threads do not each keep an arena of their own.
void setUpMemory();

// Returns the heap's free pages and the pages of the read-only file mappings (libraries' code
// and constants, font files, fontconfig's caches) to the system; a page needed again is mapped
// back from the page cache on its next touch, so only the pages still in use come back.
void trimResidentMemory();
