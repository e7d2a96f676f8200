/*
 * Extracts the fenced ini blocks from the project's pages and runs each as one test row. faultsOf
 * writes a block to a temporary Config.ini, opens it with ProfileFile, then walks the same text
 * line by line and looks up a check for each key. A check compares three things: the value as a
 * person would read it, the value ProfileFile returns, and the value that ends up in the settings
 * structure. Faults travel as strings, empty meaning none, so one run can report several for the
 * same block.
 */
#include "history/HistorySettings.h"
#include "link/PortName.h"
#include "metrics/ListenAddress.h"
#include "platform/ProfileFile.h"
#include "terminal/DisplaySettings.h"
#include "terminal/MainSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

// The Config.ini examples of the README and of docs/ are what operators copy. Each one is read
// here by the terminal's own readers, and every key in it must take the value its line shows:
// a key the terminal does not know, or a value it does not take (a comment after it, a word
// where a number goes), is a fault of the page.

namespace {

// One fenced block with the fence's indent taken off, ready to be written out as a file.
struct IniExample
{
    QString where; // file:line of the block's opening fence
    QByteArray text;
};

// Scans README.md first, then the .md files directly in docs/ by name, and returns their blocks in
// page order. A page that cannot be opened adds no examples.
QList<IniExample> iniExamples()
{
    const QDir top(QStringLiteral(CORVANE_SOURCE_DIR));
    QStringList pages{QStringLiteral("README.md")};
    for (const QString &page :
        QDir(top.filePath(QStringLiteral("docs"))).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        pages << QStringLiteral("docs/") + page;

    QList<IniExample> examples;
    for (const QString &page : pages) {
        QFile file(top.filePath(page));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The inner loop advances the same index, so the scan resumes after the closing fence and
        // never takes a block's own lines for an opening one.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed() != "```ini")
                continue;
            // An example indented under a list item is indented as a whole.
            const qsizetype indent = lines[i].indexOf('`');
            // The index counts from 0 and editors count from 1, hence the + 1.
            IniExample example{QStringLiteral("%1:%2").arg(page).arg(i + 1), {}};
            // The cut is capped by the whitespace around the line: under a fence indented by 3, "
            // Fill=1" loses 3 characters while "Fill=1" loses none. A block without a closing
            // fence runs to the end of the page.
            for (++i; i < lines.size() && lines[i].trimmed() != "```"; ++i)
                example.text += lines[i].mid(std::min(indent, lines[i].size() - lines[i].trimmed().size())) + '\n';
            examples << example;
        }
    }
    return examples;
}

// The value as the page means it: a reader copying `Fill=1   ; fills the screen` means 1.
QString meantValue(const QString &raw)
{
    // Whitespace is required before the semicolon, so "a;b" stays whole while "1   ; note" becomes
    // "1".
    static const QRegularExpression trailingComment(QStringLiteral("\\s+;.*$"));
    return QString(raw).remove(trailingComment).trimmed();
}

// A number the reader took from the file rather than its fallback.
std::optional<qint32> readNumber(const ProfileFile &ini, QStringView section, QStringView key)
{
    // Two reads with different fallbacks tell a real value from a missing one. With a single
    // fallback, a file that holds that very number would look like a key that was not read.
    const qint32 low = ini.readInteger(section, key, std::numeric_limits<qint32>::min());
    const qint32 high = ini.readInteger(section, key, std::numeric_limits<qint32>::max());
    // A fallback was returned at least once, since a value from the file would be the same both
    // times.
    if (low != high)
        return std::nullopt;
    return low;
}

// Gives nothing for text that is not a plain decimal within 32 bits, such as "1 x" or "0x10".
std::optional<qint32> meantNumber(const QString &meant)
{
    bool ok = false;
    const qint32 n = meant.toInt(&ok, 10);
    return ok ? std::optional<qint32>(n) : std::nullopt;
}

// Empty when the key took the meant value, else what went wrong.
using KeyCheck = std::function<QString(const ProfileFile &ini, const QString &key, const QString &meant)>;

// Compares in three stages, and the order matters: the later ones dereference what the first has
// proved present. `taken` is the value from the settings structure, 64 bits wide so that signed
// and unsigned fields both fit.
QString numberCheck(const ProfileFile &ini, QStringView section, const QString &key, const QString &meant,
    qint64 taken)
{
    const std::optional<qint32> read = readNumber(ini, section, key);
    if (!read)
        return QStringLiteral("is not a number to the terminal, which takes its default");
    // Skipped when the page's text is no plain decimal; the comparison with the setting below
    // still applies.
    if (meantNumber(meant) && *meantNumber(meant) != *read)
        return QStringLiteral("reads as %1").arg(*read);
    // The second comparison accepts a setting held as unsigned: -1 in the file and 4294967295 in
    // the setting are the same 32 bits.
    if (taken != *read && quint32(taken) != quint32(*read))
        return QStringLiteral("is read as %1 but the setting is %2").arg(*read).arg(taken);
    return {};
}

// Maps "section/key" to its check. The names here must be in lower case, because faultsOf lowers
// both parts before the lookup, and a key without an entry is reported as unknown. The table is
// static, so iterators from separate calls belong to the same hash and can be compared.
const QHash<QString, KeyCheck> &keyChecks()
{
    static const QHash<QString, KeyCheck> checks{
        {QStringLiteral("main/comport"),
            [](const ProfileFile &ini, const QString &key, const QString &meant) {
                return numberCheck(ini, u"Main", key, meant, readMainSettings(ini).comPort);
            }},
        {QStringLiteral("main/addr"),
            [](const ProfileFile &ini, const QString &key, const QString &meant) {
                return numberCheck(ini, u"Main", key, meant, readMainSettings(ini).address);
            }},
        {QStringLiteral("main/interval"),
            [](const ProfileFile &ini, const QString &key, const QString &meant) {
                return numberCheck(ini, u"Main", key, meant, readMainSettings(ini).intervalMs);
            }},
        {QStringLiteral("display/fill"),
            [](const ProfileFile &ini, const QString &key, const QString &meant) {
                const std::optional<qint32> read = readNumber(ini, u"Display", key);
                // Called just for its message: the number is missing here too, so it returns
                // before the 0 is looked at.
                if (!read)
                    return numberCheck(ini, u"Display", key, meant, 0);
                // The setting is a yes or no, so it is matched against "not zero". Passing the
                // read number as the taken one then leaves just the comparison with the page's
                // text.
                return readDisplaySettings(ini).fill == (*read != 0)
                    ? numberCheck(ini, u"Display", key, meant, *read)
                    : QStringLiteral("does not set the fill");
            }},
        {QStringLiteral("display/scale"),
            [](const ProfileFile &ini, const QString &, const QString &meant) {
                const DisplaySettings settings = readDisplaySettings(ini);
                if (meant.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
                    return settings.scale == DisplaySettings::Scale::Auto
                        ? QString()
                        : QStringLiteral("is not taken for auto");
                // The mode is tested as well as the number, since a factor says nothing while the
                // scale is in another mode.
                if (settings.scale != DisplaySettings::Scale::Factor || settings.factor != meant.toDouble())
                    return QStringLiteral("is not taken for a factor");
                return QString();
            }},
        {QStringLiteral("display/language"),
            [](const ProfileFile &ini, const QString &, const QString &meant) {
                const DisplaySettings settings = readDisplaySettings(ini);
                if (!settings.unknownLanguage.isEmpty())
                    return QStringLiteral("names no language of the screen");
                // auto depends on the environment; en and zh name one language each.
                if (meant.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0
                    && settings.language != DisplaySettings::Language::English)
                    return QStringLiteral("does not give the English screen");
                return QString();
            }},
        {QStringLiteral("history/path"),
            [](const ProfileFile &ini, const QString &, const QString &meant) {
                const QByteArray path = readHistorySettings(ini).path;
                // An empty or absolute path is expected unchanged; a relative one is expected
                // beside the ini file. With /tmp/x/Config.ini, "h.db" must give /tmp/x/h.db. The +
                // 1 keeps the slash, and the comparison is made on encoded bytes.
                const QByteArray expected = meant.isEmpty() || meant.startsWith(u'/')
                    ? QFile::encodeName(meant)
                    : ini.path().native().left(ini.path().native().lastIndexOf('/') + 1)
                        + QFile::encodeName(meant);
                return path == expected ? QString()
                                        : QStringLiteral("gives the file %1").arg(QString::fromUtf8(path));
            }},
        {QStringLiteral("history/days"),
            [](const ProfileFile &ini, const QString &key, const QString &meant) {
                return numberCheck(ini, u"History", key, meant, readHistorySettings(ini).days);
            }},
        {QStringLiteral("metrics/listen"),
            [](const ProfileFile &ini, const QString &key, const QString &meant) {
                const QString listen = ini.readString(u"Metrics", key);
                // Compared before parsing, so a comment left in the value is shown as the text
                // that was read.
                if (listen != meant)
                    return QStringLiteral("reads as \"%1\"").arg(listen);
                return parseListenAddress(listen) ? QString()
                                                  : QStringLiteral("is not an ADDRESS:PORT the endpoint takes");
            }},
    };
    return checks;
}

// Port keys are numbered freely and so cannot be listed in keyChecks. The key is put in upper case
// for the lookup because faultsOf accepts "com1" as well.
QString checkPortKey(const ProfileFile &ini, const QString &key, const QString &meant)
{
    const QString device = portDevice(key.toUpper(), ini.path());
    if (device != meant)
        return QStringLiteral("names the device \"%1\"").arg(device);
    // At this point device and text are equal, so this test covers both.
    if (!meant.startsWith(u'/'))
        return QStringLiteral("is not a device path");
    return {};
}

} // namespace

class TestDocExamples : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test ties this to everyKeyTakesEffect by the _data suffix and runs that test once for
    // each row added here.
    void everyKeyTakesEffect_data();
    void everyKeyTakesEffect();
    void aCommentAfterAValueIsCaught();
};

void TestDocExamples::everyKeyTakesEffect_data()
{
    QTest::addColumn<QByteArray>("text");
    const QList<IniExample> examples = iniExamples();
    // The README shows the operator's first Config.ini; a page without examples is no check.
    QVERIFY(std::any_of(examples.begin(), examples.end(),
        [](const IniExample &e) { return e.where.startsWith(QLatin1String("README.md")); }));
    // The row is named by page and line, so a failure points at the block to correct.
    for (const IniExample &example : examples)
        QTest::newRow(qPrintable(example.where)) << example.text;
}

// Reads one example as the terminal reads its Config.ini; the faults, one per line.
static QStringList faultsOf(const QByteArray &text)
{
    // Removes the folder and the file in it when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {QStringLiteral("cannot write %1").arg(path)};
    // Flushes the buffered text, which must be on disk before ProfileFile opens it by path.
    file.close();
    const ProfileFile ini(FilePath::fromNative(QFile::encodeName(path)));

    static const QRegularExpression portKey(QStringLiteral("^COM[0-9]+$"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList faults;
    QString section;
    int keys = 0;
    for (const QString &rawLine : QString::fromUtf8(text).split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Covers both a line without an equals sign (-1) and one with nothing before it (0).
        if (equals <= 0) {
            faults << QStringLiteral("\"%1\" is neither a section, a key nor a comment").arg(line);
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // Cuts at the first equals sign, so any later one stays part of the value.
        const QString meant = meantValue(line.mid(equals + 1));
        // Counted before the check, so a block with just unknown keys gets their faults and not
        // the "sets no key" one as well.
        ++keys;
        QString fault;
        // Other names under [Ports] fall through to the table, which has no entry for that
        // section, and are reported as unknown.
        if (section.compare(QLatin1String("Ports"), Qt::CaseInsensitive) == 0 && portKey.match(key).hasMatch())
            fault = checkPortKey(ini, key, meant);
        else if (const auto check = keyChecks().constFind(section.toLower() + u'/' + key.toLower());
                 check != keyChecks().constEnd())
            fault = (*check)(ini, key, meant);
        else
            fault = QStringLiteral("is no key the terminal reads");
        if (!fault.isEmpty())
            faults << QStringLiteral("[%1] %2 %3").arg(section, line, fault);
    }
    // Without this, a block of comments and section headers would pass with nothing checked.
    if (keys == 0)
        faults << QStringLiteral("the example sets no key");
    return faults;
}

void TestDocExamples::everyKeyTakesEffect()
{
    QFETCH(QByteArray, text);
    const QStringList faults = faultsOf(text);
    if (!faults.isEmpty())
        QFAIL(qPrintable(faults.join(u'\n')));
}

// The check itself: the [Display] example as the README once had it, with comments after the
// values, and a key with a misspelt name.
void TestDocExamples::aCommentAfterAValueIsCaught()
{
    const QStringList faults = faultsOf("[Display]\n"
                                        "Fill=1          ; the panel fills the screen\n"
                                        "Scale=auto      ; everything drawn larger\n"
                                        "[Main]\n"
                                        "Adress=1\n"
                                        "ComPort=2\n");
    // Four keys give three faults: ComPort=2 is correct and must add none.
    QCOMPARE(faults.size(), 3);
    // Faults come in the order of the lines, and each starts with its section and the line itself,
    // which is what these indexes rely on.
    QVERIFY(faults[0].startsWith(QLatin1String("[Display] Fill=1")));
    QVERIFY(faults[1].startsWith(QLatin1String("[Display] Scale=auto")));
    QVERIFY(faults[2].contains(QLatin1String("no key the terminal reads")));
}

QTEST_GUILESS_MAIN(TestDocExamples)
#include "tst_docexamples.moc"
