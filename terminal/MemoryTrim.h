#pragma once

// Keeps the terminal's heap to what it uses on a small panel PC.
//
// Most of what the terminal holds resident are pages of mapped files: Qt's code and constants,
// the CJK font files, ICU, libc and the rest. Those are left alone: they stay in the page cache
// whatever the process does, so dropping them from it would only move the resident figure, and
// finding them means reading the mappings from /proc while another thread may map or unmap a
// library (Qt loads plugins when it likes). What is the terminal's own is its heap.

// Malloc settings for a program with a handful of threads: one arena beside the main one, so
// that worker and pool threads do not each keep an arena of their own.
void setUpMemory();

// Returns the heap's free pages to the system.
void trimResidentMemory();
