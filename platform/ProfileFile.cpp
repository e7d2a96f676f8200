#include "ProfileFile.h"

#include "IntConv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>
#include <vector>

// The file is handled as bytes, line by line, and only names and values are decoded (UTF-8):
// a write then gives back every line it does not touch exactly as it was, whatever its bytes.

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
    QString name; // the section's or the key's name
    qsizetype valueAt = 0; // for a key: where the value starts, blanks after '=' skipped
};

std::vector<Line> splitLines(const QByteArray &data, qsizetype from)
{
    std::vector<Line> lines;
    qsizetype pos = from;
    while (pos < data.size()) {
        Line line;
        line.begin = pos;
        const qsizetype lf = data.indexOf('\n', pos);
        line.next = lf < 0 ? data.size() : lf + 1;
        line.end = lf < 0 ? data.size() : lf;
        if (line.end > line.begin && data[line.end - 1] == '\r')
            --line.end;

        const QByteArray text = data.sliced(line.begin, line.end - line.begin);
        const QByteArray content = trimmedBlanks(text);
        if (content.startsWith('[')) {
            const qsizetype close = content.indexOf(']');
            if (close > 0) {
                line.kind = Line::Kind::Section;
                line.name = decoded(trimmedBlanks(content.sliced(1, close - 1)));
            }
        } else if (!content.startsWith(';')) {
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
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

bool sameName(const QString &a, QStringView b)
{
    return QStringView(a).compare(b, Qt::CaseInsensitive) == 0;
}

// Where one section and one key stand in the file; the first section of that name is the one
// that counts, and within it the first line of that key, both for reading and for writing.
struct Match
{
    std::optional<size_t> section;
    std::optional<size_t> key;
    size_t sectionLast = 0; // the section's last line that is neither blank nor a comment
};

Match find(
    const std::vector<Line> &lines, const QByteArray &data, QStringView section, QStringView key)
{
    Match match;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == Line::Kind::Section) {
            if (match.section)
                break;
            if (sameName(line.name, section)) {
                match.section = i;
                match.sectionLast = i;
            }
            continue;
        }
        if (!match.section)
            continue;
        if (line.kind == Line::Kind::Key && !match.key && sameName(line.name, key))
            match.key = i;
        const QByteArray content = trimmedBlanks(data.sliced(line.begin, line.end - line.begin));
        if (!content.isEmpty() && !content.startsWith(';'))
            match.sectionLast = i;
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

qsizetype contentStart(const QByteArray &data)
{
    return data.startsWith(kBom) ? kBom.size() : 0;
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

} // namespace

ProfileFile::ProfileFile(QString path)
    : m_path(std::move(path))
{ }

QString ProfileFile::readString(QStringView section, QStringView key, const QString &fallback) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fallback;
    file.close();

    const std::vector<Line> lines = splitLines(data, contentStart(data));
    const Match match = find(lines, data, section, key);
    if (!match.key)
        return fallback;
    return valueOf(lines[*match.key], data);
}

qint32 ProfileFile::readInteger(QStringView section, QStringView key, qint32 fallback) const
{
    const QString text = readString(section, key);
    return toInt32(text).value_or(fallback);
}

void ProfileFile::writeString(QStringView section, QStringView key, const QString &value)
{
    const QString target = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    const auto fail
        = [&target] { throw ProfileWriteError(("Unable to write to " + target).toStdString()); };

    if (!writable(section, key, value))
        fail();

    // An existing file that cannot be read must not be replaced by one holding only this key.
    QByteArray data;
    QFile current(m_path);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            fail();
        data = current.readAll();
        if (current.error() != QFileDevice::NoError)
            fail();
        current.close();
    }

    const QByteArray eol = lineBreakOf(data);
    const QByteArray valueBytes = value.toUtf8();
    const std::vector<Line> lines = splitLines(data, contentStart(data));
    const Match match = find(lines, data, section, key);

    QByteArray result;
    if (match.key) {
        const Line &line = lines[*match.key];
        // The line keeps its own spelling of the key and its spacing around '='.
        result = data.first(line.valueAt) + valueBytes + data.sliced(line.end);
    } else {
        const QByteArray entry = key.toString().toUtf8() + '=' + valueBytes + eol;
        if (match.section) {
            const Line &after = lines[match.sectionLast];
            result = data.first(after.next);
            result += lineBreakAfter(result, eol) + entry + data.sliced(after.next);
        } else {
            result = data;
            if (result.size() > contentStart(data))
                result += lineBreakAfter(result, eol);
            result += '[' + section.toString().toUtf8() + ']' + eol + entry;
        }
    }

    // QSaveFile writes beside the file (beside a link's target, so the link stays a link) and
    // renames only after everything has been written, so a failure leaves the old file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (file.write(result) != result.size())
        fail();
    if (!file.commit())
        fail();
}
