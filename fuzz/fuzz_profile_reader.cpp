// Configuration files against the profile reader and writer. The input up to its first NUL byte
// is the file; the byte after the NUL chooses the section, key and value of one write, and the
// bytes after that are a name or value of the fuzzer's own. Without a NUL the write is the port
// command's ([Main] ComPort=12).
//
// Every key that the file seems to hold (found by a crude scan of its own, not by the reader) is
// read before and after the write: the written key must read back as written, blanks and quotes
// around the value dropped, and every other key must read as before. A write that succeeds keeps
// every other byte: old and new file differ in one stretch only, and what it takes out of the
// old file lies within one line. A refused write must leave the file's bytes as they were.
// A file that begins with a UTF-16 byte order mark is taken as UTF-16 text: the stretch is then
// judged in its characters, and the file must keep its mark; the write may be refused only when
// the file is not exact UTF-16 (an odd byte count, a lone surrogate).

#include "platform/IntConv.h"
#include "platform/ProfileFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <unistd.h>

namespace {

QByteArray g_dir;
QString g_path;

void removeFiles()
{
    unlink((g_dir + "/Config.ini").constData());
    rmdir(g_dir.constData());
}

[[noreturn]] void fail(const char *what, const QString &section, const QString &key)
{
    std::fprintf(
        stderr, "profile file: %s at [%s] %s\n", what, qPrintable(section), qPrintable(key));
    removeFiles();
    std::abort();
}

QByteArray fileBytes()
{
    QByteArray data;
    if (FILE *f = std::fopen(g_path.toLocal8Bit().constData(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            data.append(buffer, qsizetype(n));
        std::fclose(f);
    }
    return data;
}

void writeFile(const QByteArray &data)
{
    FILE *f = std::fopen(g_path.toLocal8Bit().constData(), "wb");
    if (!f || std::fwrite(data.constData(), 1, size_t(data.size()), f) != size_t(data.size()))
        std::abort();
    std::fclose(f);
}

// Bytes as text exactly: QString::fromUtf8 would drop a leading U+FEFF and so hide its loss.
QString utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

enum class Encoding { Utf8, Utf16LE, Utf16BE };

Encoding encodingOf(const QByteArray &file)
{
    if (file.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (file.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    return Encoding::Utf8;
}

// The file's code units: bytes for UTF-8, 16-bit units for UTF-16 (a last odd byte dropped).
QList<char16_t> unitsOf(const QByteArray &file)
{
    QList<char16_t> units;
    const Encoding encoding = encodingOf(file);
    if (encoding == Encoding::Utf8) {
        for (const char c : file)
            units.append(char16_t(quint8(c)));
        return units;
    }
    for (qsizetype i = 0; i + 1 < file.size(); i += 2) {
        const auto a = quint8(file[i]);
        const auto b = quint8(file[i + 1]);
        units.append(char16_t(encoding == Encoding::Utf16LE ? a | b << 8 : a << 8 | b));
    }
    return units;
}

bool exactUtf16(const QByteArray &file)
{
    if (file.size() % 2)
        return false;
    const QList<char16_t> units = unitsOf(file);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u < 0xE000) {
            return false;
        }
    }
    return true;
}

// The file as UTF-8 bytes for the crude scan.
QByteArray scanText(const QByteArray &file)
{
    if (encodingOf(file) == Encoding::Utf8)
        return file;
    const QList<char16_t> units = unitsOf(file);
    return QString(reinterpret_cast<const QChar *>(units.constData()), units.size()).toUtf8();
}

// Old and new file differ in one stretch, and the old file's part of it holds no line break.
bool keepsOtherBytes(const QByteArray &before, const QByteArray &after)
{
    const QList<char16_t> a = unitsOf(before);
    const QList<char16_t> b = unitsOf(after);
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix
        && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    for (qsizetype i = prefix; i < a.size() - suffix; ++i) {
        if (a[i] == u'\n')
            return false;
    }
    return true;
}

QByteArray blanksTrimmed(QByteArray text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

struct Probe
{
    QString section;
    QString key;
};

// Section and key names as a reader of the file would see them at a glance.
QList<Probe> probesOf(const QByteArray &file)
{
    QList<QString> sections{QStringLiteral("Main"), QStringLiteral("Ports")};
    QList<QString> keys{QStringLiteral("ComPort"), QStringLiteral("Addr"),
        QStringLiteral("Interval"), QStringLiteral("COM1")};
    for (QByteArray line : file.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        line = blanksTrimmed(line);
        if (line.startsWith('[') && line.contains(']')) {
            if (sections.size() < 6)
                sections.append(utf8(blanksTrimmed(line.mid(1, line.indexOf(']') - 1))));
        } else if (!line.startsWith(';') && line.contains('=') && keys.size() < 8) {
            keys.append(utf8(blanksTrimmed(line.first(line.indexOf('=')))));
        }
    }
    QList<Probe> probes;
    for (const QString &s : sections) {
        for (const QString &k : keys)
            probes.append({s, k});
    }
    return probes;
}

// Not a text that a file can hold: the reader decodes UTF-8, which never yields a lone surrogate.
const QString kMissing = QString(QChar(0xD800));

QList<QString> readAll(const ProfileFile &profile, const QList<Probe> &probes)
{
    QList<QString> values;
    for (const Probe &p : probes) {
        values.append(profile.readString(p.section, p.key, kMissing));
        const std::optional<qint32> number = toInt32(values.back());
        if (profile.readInteger(p.section, p.key, -7) != number.value_or(-7))
            fail("readInteger differs from toInt32 of readString", p.section, p.key);
    }
    return values;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// What a value reads back as: blanks around it dropped, then one pair of enclosing quotes.
QString readBack(const QString &value)
{
    QByteArray bytes = blanksTrimmed(value.toUtf8());
    if (bytes.size() >= 2 && bytes.startsWith('"') && bytes.endsWith('"'))
        bytes = bytes.sliced(1, bytes.size() - 2);
    return utf8(bytes);
}

struct Write
{
    QString section;
    QString key;
    QString value;
    bool mustSucceed;
};

Write chooseWrite(const QByteArray &tail)
{
    if (tail.isEmpty())
        return {QStringLiteral("Main"), QStringLiteral("ComPort"), QStringLiteral("12"), true};
    static const char *const kSections[] = {"Main", "main", "Ports", "Neu", "中文"};
    static const char *const kKeys[] = {"ComPort", "ADDR", "Interval", "COM1", "键"};
    static const char *const kValues[] = {"12", "", " 5 ", "\"quoted\"", "中文值"};
    const auto selector = quint8(tail[0]);
    const QString own = utf8(tail.sliced(1));
    Write w{QString::fromUtf8(kSections[selector % 5]), QString::fromUtf8(kKeys[selector / 5 % 5]),
        QString::fromUtf8(kValues[selector / 25 % 5]), true};
    if (selector < 125)
        return w;
    // Upper selector values put the fuzzer's own text in place of the section, the key or the
    // value. Such names may be refused; a value is refused only for a line break.
    w.mustSucceed = false;
    if (selector < 190) {
        w.section = own;
    } else if (selector % 2) {
        w.key = own;
    } else {
        w.value = own;
        w.mustSucceed = !own.contains(u'\n') && !own.contains(u'\r');
    }
    return w;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // On tmpfs when there is one: the writer syncs the file it replaces, which on a disk would
    // make the file system, not the code, the bottleneck.
    QByteArray pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/corvane-fuzz-profile-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_dir = pattern;
    g_path = QString::fromLocal8Bit(g_dir + "/Config.ini");
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArray file = nul < 0 ? input : input.first(nul);
    Write w = chooseWrite(nul < 0 ? QByteArray() : input.sliced(nul + 1));
    const Encoding encoding = encodingOf(file);
    if (encoding != Encoding::Utf8 && !exactUtf16(file))
        w.mustSucceed = false;

    writeFile(file);
    ProfileFile profile(g_path);
    QList<Probe> probes = probesOf(scanText(file));
    probes.append({w.section, w.key});
    const QList<QString> before = readAll(profile, probes);

    try {
        profile.writeString(w.section, w.key, w.value);
    } catch (const ProfileWriteError &) {
        if (w.mustSucceed)
            fail("write refused", w.section, w.key);
        if (fileBytes() != file)
            fail("refused write changed the file", w.section, w.key);
        return 0;
    }

    const QByteArray written = fileBytes();
    if (encodingOf(written) != encoding || (encoding != Encoding::Utf8 && written.size() % 2))
        fail("the file's encoding changed", w.section, w.key);
    if (!keepsOtherBytes(file, written))
        fail("bytes outside the written line changed", w.section, w.key);
    if (profile.readString(w.section, w.key, kMissing) != readBack(w.value))
        fail("written value does not read back", w.section, w.key);
    const QList<QString> after = readAll(profile, probes);
    for (qsizetype i = 0; i < probes.size(); ++i) {
        const Probe &p = probes[i];
        if (sameName(p.section, w.section) && sameName(p.key, w.key))
            continue;
        if (after[i] != before[i])
            fail("another key changed", p.section, p.key);
    }
    return 0;
}
