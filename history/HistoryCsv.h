#pragma once

#include <QDate>
#include <QStringList>

#include <cstdio>
#include <optional>

class FilePath;
class HistoryReader;

// corvane --history-csv: the history as CSV (RFC 4180) on standard output, read from the file
// Config.ini names, with no display and the line untouched.

struct CsvRequest
{
    std::optional<QDate> since; // local days, both included
    std::optional<QDate> until;
    bool events = true;
    bool trends = true;
};

// The command line after the program's name; nothing and `error` set on a bad one.
std::optional<CsvRequest> parseCsvArguments(const QStringList &arguments, QString *error);

// The events table, and the trends table, each with its header line; both, when asked for both,
// separated by one empty line. False when the file could not be read.
bool writeHistoryCsv(const HistoryReader &reader, const CsvRequest &request, std::FILE *out,
    QString *error);

// Whether the program was started for the export.
bool isHistoryCsvCommand(int argc, char *argv[]);
// The whole command: its exit status (0 done, 1 the file unreadable, 2 a bad command line).
int runHistoryCsv(int argc, char *argv[], const FilePath &configPath);
