#include "ProfileFile.h"

#include "AtomicFile.h"
#include "IntConv.h"
#include "SystemError.h"

#include <QStringDecoder>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

// The file is handled as bytes, line by line, and only names and values are decoded (UTF-8):
// a write then gives back every line it does not touch exactly as it was, whatever its bytes.
// A UTF-16 file goes through the same logic as its UTF-8 form, and is written back only when
// that form converts back to exactly the file's own bytes.

namespace {

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// QString::fromUtf8 drops a leading byte order mark; inside a name or value it is a character.
QString decoded(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmedBlanks(QByteArray text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

struct Line
{
    enum class Kind { Other, Section, Key };

    qsizetype begin = 0; // first byte in the file
    qsizetype end = 0; // one past the last byte before the line break
    qsizetype next = 0; // first byte of the following line
    Kind kind = Kind::Other;
    bool counts = false; // neither blank nor a comment
    QString name; // the section's or the key's name
    qsizetype valueAt = 0; // for a key: where the value starts, blanks after '=' skipped
};

// The line that begins at `pos`. Lines are taken one at a time, so that a long file costs time
// in proportion to its size and no memory per line.
Line lineAt(const QByteArray &data, qsizetype pos)
{
    Line line;
    line.begin = pos;
    const qsizetype lf = data.indexOf('\n', pos);
    line.next = lf < 0 ? data.size() : lf + 1;
    line.end = lf < 0 ? data.size() : lf;
    if (line.end > line.begin && data[line.end - 1] == '\r')
        --line.end;

    const QByteArray text = data.sliced(line.begin, line.end - line.begin);
    const QByteArray content = trimmedBlanks(text);
    line.counts = !content.isEmpty() && !content.startsWith(';');
    if (content.startsWith('[')) {
        const qsizetype close = content.indexOf(']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = decoded(trimmedBlanks(content.sliced(1, close - 1)));
        }
    } else if (line.counts) {
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0) {
            line.kind = Line::Kind::Key;
            line.name = decoded(trimmedBlanks(text.first(eq)));
            qsizetype value = eq + 1;
            while (value < text.size() && isBlank(text[value]))
                ++value;
            line.valueAt = line.begin + value;
        }
    }
    return line;
}

bool sameName(const QString &a, QStringView b)
{
    return QStringView(a).compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype contentStart(const QByteArray &data)
{
    return data.startsWith(kBom) ? kBom.size() : 0;
}

// Where one section and one key stand in the file; the first section of that name is the one
// that counts, and within it the first line of that key, both for reading and for writing.
struct Match
{
    bool section = false;
    std::optional<Line> key;
    qsizetype sectionEnd = 0; // after the section's last line that is neither blank nor a comment
};

Match find(const QByteArray &data, QStringView section, QStringView key)
{
    Match match;
    for (qsizetype pos = contentStart(data); pos < data.size();) {
        Line line = lineAt(data, pos);
        pos = line.next;
        if (line.kind == Line::Kind::Section) {
            if (match.section)
                break;
            if (sameName(line.name, section)) {
                match.section = true;
                match.sectionEnd = line.next;
            }
            continue;
        }
        if (!match.section)
            continue;
        if (line.counts)
            match.sectionEnd = line.next;
        if (line.kind == Line::Kind::Key && !match.key && sameName(line.name, key))
            match.key = std::move(line);
    }
    return match;
}

QString valueOf(const Line &line, const QByteArray &data)
{
    QByteArray value = trimmedBlanks(data.sliced(line.valueAt, line.end - line.valueAt));
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.sliced(1, value.size() - 2);
    return decoded(value);
}

// The file's own line break; a file without one gets this platform's.
QByteArray lineBreakOf(const QByteArray &data)
{
    const qsizetype lf = data.indexOf('\n');
    if (lf > 0 && data[lf - 1] == '\r')
        return QByteArrayLiteral("\r\n");
    return QByteArrayLiteral("\n");
}

// What must follow `text` before another line: nothing after a full line, the missing half of a
// CR LF cut after its CR (a whole one would turn that CR into part of the line's value), or a
// line break of its own.
QByteArray lineBreakAfter(QByteArrayView text, const QByteArray &eol)
{
    if (text.endsWith('\n'))
        return {};
    if (text.endsWith('\r'))
        return QByteArrayLiteral("\n");
    return eol;
}

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// A name read from the file has lost its blanks, so a name with blanks at an end never matches.
bool hasOuterBlank(QStringView name)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    return !name.isEmpty() && (blank(name.front()) || blank(name.back()));
}

// Texts that would break the file's line structure, or a key that could never be found again.
bool writable(QStringView section, QStringView key, QStringView value)
{
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    if (hasOuterBlank(section) || hasOuterBlank(key))
        return false;
    if (section.contains(u']'))
        return false;
    const QString k = key.toString().trimmed();
    return !k.isEmpty() && !key.contains(u'=') && !k.startsWith(u';') && !k.startsWith(u'[');
}

enum class Encoding { Utf8, Utf16LE, Utf16BE };

// The file's text as UTF-8 bytes, on which the line logic works. A UTF-16 file is converted
// whole, its mark becoming the UTF-8 one; `exact` says whether converting back gives the very
// same bytes (not so for an odd byte count or a lone surrogate, which the reading replaces).
struct Text
{
    QByteArray utf8;
    Encoding encoding = Encoding::Utf8;
    bool exact = true;
};

Text textOf(const QByteArray &file)
{
    Text text;
    if (file.startsWith("\xFF\xFE"))
        text.encoding = Encoding::Utf16LE;
    else if (file.startsWith("\xFE\xFF"))
        text.encoding = Encoding::Utf16BE;
    else {
        text.utf8 = file;
        return text;
    }
    const bool little = text.encoding == Encoding::Utf16LE;
    const auto *bytes = reinterpret_cast<const uchar *>(file.constData());
    QString units(file.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const uchar first = bytes[2 * i];
        const uchar second = bytes[2 * i + 1];
        units[i] = QChar(little ? char16_t(first | second << 8) : char16_t(first << 8 | second));
    }
    text.exact = file.size() % 2 == 0 && QStringView(units).isValidUtf16();
    text.utf8 = units.toUtf8();
    return text;
}

// `utf8` back in the file's encoding; nullopt when it cannot be given exactly.
std::optional<QByteArray> fileOf(const QByteArray &utf8, Encoding encoding)
{
    if (encoding == Encoding::Utf8)
        return utf8;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString units = decoder(utf8);
    if (decoder.hasError())
        return std::nullopt;
    const bool little = encoding == Encoding::Utf16LE;
    QByteArray file(units.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i].unicode();
        file[2 * i + (little ? 0 : 1)] = char(unit & 0xFF);
        file[2 * i + (little ? 1 : 0)] = char(unit >> 8);
    }
    return file;
}

// The file with one key set, or nullopt when that cannot be written.
std::optional<QByteArray> withKey(const std::optional<QByteArray> &file, QStringView section,
    QStringView key, const QString &value)
{
    const Text text = textOf(file.value_or(QByteArray()));
    if (!text.exact)
        return std::nullopt;
    const QByteArray &data = text.utf8;
    const QByteArray eol = lineBreakOf(data);
    const QByteArray valueBytes = value.toUtf8();
    const Match match = find(data, section, key);

    QByteArray result;
    if (match.key) {
        const Line &line = *match.key;
        // The line keeps its own spelling of the key and its spacing around '='.
        result = data.first(line.valueAt) + valueBytes + data.sliced(line.end);
    } else {
        const QByteArray entry = key.toString().toUtf8() + '=' + valueBytes + eol;
        if (match.section) {
            result = data.first(match.sectionEnd);
            result += lineBreakAfter(result, eol) + entry + data.sliced(match.sectionEnd);
        } else {
            result = data;
            if (result.size() > contentStart(data))
                result += lineBreakAfter(result, eol);
            result += '[' + section.toString().toUtf8() + ']' + eol + entry;
        }
    }
    return fileOf(result, text.encoding);
}

// Why the file at `path` was not read. Asked after the fact, for the operator's message alone.
QString unreadableReason(const QByteArray &path)
{
    struct stat found = {};
    if (::lstat(path.constData(), &found) == 0 && S_ISLNK(found.st_mode)
        && ::stat(path.constData(), &found) == 0 && S_ISREG(found.st_mode)
        && found.st_size <= ProfileFile::kMaxSize && ::access(path.constData(), R_OK) == 0)
        return QStringLiteral("reached through a link that is neither the user's nor its "
                              "folder owner's");
    if (::stat(path.constData(), &found) != 0)
        return QString::fromStdString(systemErrorText(errno));
    if (S_ISDIR(found.st_mode))
        return QStringLiteral("a folder");
    if (!S_ISREG(found.st_mode))
        return QStringLiteral("not a regular file");
    if (found.st_size > ProfileFile::kMaxSize)
        return QStringLiteral("larger than %1 bytes").arg(ProfileFile::kMaxSize);
    if (::access(path.constData(), R_OK) != 0)
        return QString::fromStdString(systemErrorText(errno));
    return QStringLiteral("a read error");
}

} // namespace

ProfileFile::ProfileFile(FilePath path)
    : m_path(std::move(path))
{ }

QString ProfileFile::readString(QStringView section, QStringView key, const QString &fallback) const
{
    const std::optional<QByteArray> file = readRegularFile(m_path.native(), kMaxSize);
    if (!file)
        return fallback;
    const QByteArray data = textOf(*file).utf8;
    const Match match = find(data, section, key);
    if (!match.key)
        return fallback;
    return valueOf(*match.key, data);
}

qint32 ProfileFile::readInteger(QStringView section, QStringView key, qint32 fallback) const
{
    const QString text = readString(section, key);
    return toInt32(text).value_or(fallback);
}

QString ProfileFile::sectionProblem(QStringView section) const
{
    const std::optional<QByteArray> file = readRegularFile(m_path.native(), kMaxSize);
    if (!file)
        return m_path.display() + QStringLiteral(" cannot be read (")
            + unreadableReason(m_path.native()) + u')';
    if (!find(textOf(*file).utf8, section, {}).section)
        return m_path.display() + QStringLiteral(" holds no [") + section.toString()
            + QStringLiteral("] section");
    return {};
}

void ProfileFile::writeString(QStringView section, QStringView key, const QString &value)
{
    // An existing file that cannot be read must not be replaced by one holding only this key,
    // nor a file of another encoding or kind: replaceFile() refuses those.
    const bool written = writable(section, key, value)
        && replaceFile(m_path.native(), kMaxSize, [&](const std::optional<QByteArray> &file) {
               return withKey(file, section, key, value);
           });
    if (!written)
        throw ProfileWriteError(("Unable to write to " + m_path.display()).toStdString());
}
