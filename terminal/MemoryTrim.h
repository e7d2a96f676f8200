#pragma once

// Keeps the terminal's resident memory to what it uses on a small panel PC.
//
// Where it went, measured on a shown window: about 13 MiB of Qt's own code, 11 MiB of pages of
// the three CJK font files and 6 MiB of heap, stacks and the window's image. The font files are
// mapped whole and touched at start-up (character maps, metrics, glyphs), each touch bringing in
// the pages around it too; once the window's texts are shaped and their glyphs cached, few of
// those pages are read again. Most of the libraries' code and read-only data is likewise run or
// read only while the program starts and builds its window.

// Malloc settings for a program with a handful of threads: one arena beside the main one, so
// that worker and pool threads do not each keep an arena of their own.
void setUpMemory();

// Returns the free heap at its top and the pages of the read-only file mappings (libraries'
// code and constants, font files) to the system; a page needed again is read back from the
// page cache when it is next touched, so only the pages still in use come back.
void trimResidentMemory();

