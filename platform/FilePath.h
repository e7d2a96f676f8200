#pragma once

#include <QByteArray>
#include <QString>

// A file's name as the operating system holds it: bytes, whatever the file-name codec makes of
// them. A folder named in a legacy code page is not valid UTF-8, and Qt's file-name decoding
// replaces such bytes, so the bytes are kept and the text is only for showing.
class FilePath
{
public:
    // Names no file: nothing is read from it and every write is refused.
    FilePath() = default;
    // A name given as text, encoded with the file-name codec (tests and tools give names so).
    FilePath(const QString &path);

    static FilePath fromNative(QByteArray native);
    // `name` in the folder of the running executable, found from the executable's own path
    // (/proc/self/exe). When that cannot be found, a path that names no file, shown as `name`.
    static FilePath besideExecutable(const QByteArray &name);

    bool isNull() const { return m_native.isEmpty(); }
    const QByteArray &native() const { return m_native; }
    // The name as text, made absolute against the working folder, for the operator's messages.
    QString display() const;

private:
    QByteArray m_native;
    QString m_shownAs; // for a path that names no file
};
