#pragma once

#include "FilePath.h"

#include <QString>
#include <stdexcept>

// A profile (INI) file with the usual Windows conventions: section and key names match
// case-insensitively, blanks around a value are dropped, a value in double quotes loses them,
// lines beginning with ';' are comments. The file is opened anew for every read or write.
// It is UTF-8 (with or without a byte order mark), or UTF-16 in either byte order with its mark,
// as the Windows profile functions write it; a write keeps the file's encoding.
// Only a regular file of at most kMaxSize bytes is read; anything else reads as no file.
class ProfileFile
{
public:
    // A configuration file holds a few keys; a larger file is not taken for one.
    static constexpr qsizetype kMaxSize = 1024 * 1024;

    explicit ProfileFile(FilePath path);

    const FilePath &path() const { return m_path; }

    // The value's text, or `fallback` when the file, the section or the key is missing.
    QString readString(QStringView section, QStringView key, const QString &fallback = {}) const;

    // readString converted by toInt32(); `fallback` when missing or when the conversion fails.
    qint32 readInteger(QStringView section, QStringView key, qint32 fallback) const;

    // What keeps every key of `section` at its fallback, for the operator to read once:
    // "<path> cannot be read (no such file or directory)", "<path> holds no [Main] section";
    // empty when the file holds the section.
    QString sectionProblem(QStringView section) const;

    // Sets one key, keeping every other line of the file as it was. The file is replaced
    // atomically with its owner, mode and attributes (see replaceFile()). Throws
    // ProfileWriteError with "Unable to write to <full path>" when the file cannot be written.
    void writeString(QStringView section, QStringView key, const QString &value);

private:
    FilePath m_path;
};

class ProfileWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
