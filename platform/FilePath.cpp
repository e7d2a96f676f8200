#include "FilePath.h"

#include <QFile>

#include <climits>
#include <unistd.h>

FilePath::FilePath(const QString &path)
    : m_native(QFile::encodeName(path))
{ }

FilePath FilePath::fromNative(QByteArray native)
{
    FilePath path;
    path.m_native = std::move(native);
    return path;
}

FilePath FilePath::besideExecutable(const QByteArray &name)
{
    QByteArray exe(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), size_t(exe.size()));
    // A cut result cannot be told from a whole one; such a path is not used.
    if (length <= 0 || length >= exe.size() || exe[0] != '/') {
        FilePath none;
        none.m_shownAs = QFile::decodeName(name);
        return none;
    }
    exe.truncate(length);
    // A replaced executable reads as "<path> (deleted)": only its file name has the suffix.
    return fromNative(exe.first(exe.lastIndexOf('/') + 1) + name);
}

QString FilePath::display() const
{
    if (m_native.isEmpty())
        return m_shownAs;
    if (m_native.startsWith('/'))
        return QFile::decodeName(m_native);
    QByteArray cwd(PATH_MAX, '\0');
    if (!::getcwd(cwd.data(), size_t(cwd.size())))
        return QFile::decodeName(m_native);
    cwd.truncate(qsizetype(qstrlen(cwd.constData())));
    if (!cwd.endsWith('/'))
        cwd += '/';
    return QFile::decodeName(cwd + m_native);
}
