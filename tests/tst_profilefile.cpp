#include "platform/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reading_data();
    void reading();
    void writing_data();
    void writing();
    void writeFailure_data();
    void writeFailure();
    void unfindableName_data();
    void unfindableName();
    void writeThroughLink();

private:
    QString path(const QString &name = QStringLiteral("Config.ini")) const;
    static QByteArray contents(const QString &file);
    static void put(const QString &file, const QByteArray &data);

    std::unique_ptr<QTemporaryDir> m_dir;
};

static const QByteArray kBom = QByteArray::fromHex("EFBBBF");

void TestProfileFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestProfileFile::cleanup()
{
    m_dir.reset();
}

QString TestProfileFile::path(const QString &name) const
{
    return m_dir->filePath(name);
}

QByteArray TestProfileFile::contents(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TestProfileFile::put(const QString &file, const QByteArray &data)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// A null `file` means there is no file at all. Every row reads key Addr of section Main.
void TestProfileFile::reading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    const auto row = [](const char *name, const QByteArray &file, const QString &text, int number) {
        QTest::newRow(name) << file << text << number;
    };
    const QString fb = QStringLiteral("fallback");

    row("no file", QByteArray(), fb, -7);
    row("empty file", "", fb, -7);
    row("missing section", "[Other]\nAddr=5\n", fb, -7);
    row("missing key", "[Main]\nComPort=3\n", fb, -7);
    row("key in another section", "[Main]\nComPort=3\n[Other]\nAddr=5\n", fb, -7);
    row("key before any section", "Addr=5\n[Main]\n", fb, -7);
    row("plain", "[Main]\nAddr=5\n", "5", 5);
    row("bad value abc", "[Main]\nAddr=abc\n", "abc", -7);
    row("empty value", "[Main]\nAddr=\n", "", -7);
    row("hex value 0x0A", "[Main]\nAddr=0x0A\n", "0x0A", 10);
    row("letter case of section and key", "[mAIN]\naDDR=5\n", "5", 5);
    row("blanks around names and value", "  [ Main ]  \n \t Addr \t =  \t 5 \t \n", "5", 5);
    row("value with inner blanks", "[Main]\nAddr = a  b \n", "a  b", -7);
    row("quotes dropped", "[Main]\nAddr=\"12\"\n", "12", 12);
    row("quotes keep blanks, trailing blank fails", "[Main]\nAddr= \" 12 \" \n", " 12 ", -7);
    row("lone quote kept", "[Main]\nAddr=\"12\n", "\"12", -7);
    row("comment line skipped", "[Main]\n;Addr=5\nAddr=6\n", "6", 6);
    row("indented comment", "[Main]\n  ; Addr=5\n", fb, -7);
    row("CRLF", "[Main]\r\nComPort=2\r\nAddr=5\r\n", "5", 5);
    row("BOM, no final line break", kBom + "[Main]\nAddr=5", "5", 5);
    row("first key of duplicates", "[Main]\nAddr=1\naddr=2\n", "1", 1);
    row("only the first section of a name counts", "[Main]\nComPort=1\n[main]\nAddr=3\n", fb, -7);
    row("UTF-8 value", "[Main]\nAddr=\xE6\xB8\xA9\xE5\xBA\xA6\n", QStringLiteral("温度"), -7);
}

void TestProfileFile::reading()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(int, number);

    if (!file.isNull())
        put(path(), file);
    const ProfileFile profile(path());
    QCOMPARE(profile.readString(u"Main", u"Addr", QStringLiteral("fallback")), text);
    QCOMPARE(profile.readInteger(u"Main", u"Addr", -7), number);
    QCOMPARE(QFileInfo::exists(path()), !file.isNull());
}

// A null `before` means there is no file yet.
void TestProfileFile::writing_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    const auto row = [](const char *name, const QByteArray &before, const QString &section,
                         const QString &key, const QString &value, const QByteArray &after) {
        QTest::newRow(name) << before << section << key << value << after;
    };

    const QByteArray mixed = "; Corvane terminal\r\n"
                             "[Ports]\r\n"
                             "COM1 = /dev/ttyUSB0   \r\n"
                             "\r\n"
                             "  [ main ]  \r\n"
                             "  comport   =  3  \r\n"
                             ";Addr=9\r\n"
                             "addr=4\r\n"
                             "Interval=3000\r\n"
                             "[Other]\r\n"
                             "Addr=8";
    QByteArray addr = mixed;
    addr.replace("addr=4", "addr=12");
    row("key replaced in place, every other byte kept", mixed, "Main", "Addr", "12", addr);
    QByteArray port = mixed;
    port.replace("  comport   =  3  \r\n", "  comport   =  7\r\n");
    row("odd spacing before the value kept", mixed, "MAIN", "ComPort", "7", port);

    row("unreadable bytes elsewhere kept", "[Main]\nName=\xFF\xFE\nAddr=1\n", "Main", "Addr", "5",
        "[Main]\nName=\xFF\xFE\nAddr=5\n");
    row("BOM kept", kBom + "[Main]\r\nAddr=1\r\n", "Main", "Addr", "5",
        kBom + "[Main]\r\nAddr=5\r\n");
    row("first of duplicate keys replaced", "[Main]\nAddr=1\nAddr=2\n", "Main", "Addr", "5",
        "[Main]\nAddr=5\nAddr=2\n");
    row("empty value", "[Main]\nAddr=1\n", "Main", "Addr", "", "[Main]\nAddr=\n");
    // The byte order mark's character inside a name or value is kept, not taken for a mark.
    const QString feff(QChar(0xFEFF));
    row("value beginning with U+FEFF", "[Main]\nAddr=1\n", "Main", "Addr", feff + "5",
        "[Main]\nAddr=" + kBom + "5\n");
    row("key beginning with U+FEFF", "[Main]\nAddr=1\n", "Main", feff + "Addr", "5",
        "[Main]\nAddr=1\n" + kBom + "Addr=5\n");

    row("key added at the end of its section",
        "[Main]\r\nComPort=1\r\n\r\n; ports\r\n[Ports]\r\nCOM1=/dev/pts/3\r\n", "Main", "Addr", "5",
        "[Main]\r\nComPort=1\r\nAddr=5\r\n\r\n; ports\r\n[Ports]\r\nCOM1=/dev/pts/3\r\n");
    row("key added to a last section without line break", "[Ports]\nCOM1=/dev/pts/3\n[Main]",
        "Main", "Addr", "5", "[Ports]\nCOM1=/dev/pts/3\n[Main]\nAddr=5\n");
    row("key added to the first of duplicate sections", "[Main]\nComPort=1\n[Main]\nAddr=1\n",
        "Main", "Addr", "5", "[Main]\nComPort=1\nAddr=5\n[Main]\nAddr=1\n");

    row("section added at the end", "[Ports]\r\nCOM1=/dev/pts/3\r\n", "Main", "Addr", "5",
        "[Ports]\r\nCOM1=/dev/pts/3\r\n[Main]\r\nAddr=5\r\n");
    row("section added after a last line without line break", "[Ports]\r\nCOM1=/dev/pts/3", "Main",
        "Addr", "5", "[Ports]\r\nCOM1=/dev/pts/3\r\n[Main]\r\nAddr=5\r\n");
    row("key added after a last line cut after its CR", "[Main]\r\nInterval=500\r", "Main", "Addr",
        "5", "[Main]\r\nInterval=500\r\nAddr=5\r\n");
    row("section added after a last line cut after its CR", "[Ports]\r\nCOM1=/dev/pts/3\r", "Main",
        "Addr", "5", "[Ports]\r\nCOM1=/dev/pts/3\r\n[Main]\r\nAddr=5\r\n");
    row("section added to a file of one BOM", kBom, "Main", "Addr", "5", kBom + "[Main]\nAddr=5\n");
    row("file created", QByteArray(), "Main", "Addr", "5", "[Main]\nAddr=5\n");
}

void TestProfileFile::writing()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    if (!before.isNull())
        put(path(), before);
    ProfileFile profile(path());
    profile.writeString(section, key, value);
    QCOMPARE(contents(path()), after);
    QCOMPARE(profile.readString(section, key, QStringLiteral("fallback")), value);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("Config.ini")});
}

void TestProfileFile::writeFailure_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QString>("value");

    QTest::newRow("folder is a regular file") << "notadir/Config.ini" << false << "5";
    QTest::newRow("relative path, message has the full path")
        << "notadir/Config.ini" << true << "5";
    QTest::newRow("path is a folder") << "folder" << false << "5";
    QTest::newRow("value with a line break") << "Config.ini" << false << "5\n[Ports]";
}

void TestProfileFile::writeFailure()
{
    QFETCH(QString, file);
    QFETCH(bool, relative);
    QFETCH(QString, value);

    const QByteArray original = "[Main]\r\nAddr=1\r\n";
    put(path(QStringLiteral("notadir")), original);
    put(path(QStringLiteral("Config.ini")), original);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    const QDir dir(m_dir->path());
    const QStringList entries
        = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const QString previous = QDir::currentPath();
    if (relative)
        QVERIFY(QDir::setCurrent(m_dir->path()));
    ProfileFile profile(relative ? file : path(file));
    QString message;
    try {
        profile.writeString(u"Main", u"Addr", value);
    } catch (const ProfileWriteError &e) {
        message = QString::fromStdString(e.what());
    }
    QDir::setCurrent(previous);

    QCOMPARE(message, "Unable to write to " + QDir(m_dir->path()).absoluteFilePath(file));
    QCOMPARE(contents(path(QStringLiteral("notadir"))), original);
    QCOMPARE(contents(path(QStringLiteral("Config.ini"))), original);
    QVERIFY(QFileInfo(path(QStringLiteral("folder"))).isDir());
    QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
}

// Names are read from the file without their blanks, so a name with blanks at an end could be
// written but never read back: the write is refused instead of reporting success.
void TestProfileFile::unfindableName_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    const auto row = [](const char *name, const QString &section, const QString &key) {
        QTest::newRow(name) << section << key;
    };

    row("key with a leading blank", "Main", " Addr");
    row("key with a trailing tab", "Main", "Addr\t");
    row("section with a trailing blank", "Main ", "Addr");
    row("new section with a leading blank", " Ports", "COM1");
}

void TestProfileFile::unfindableName()
{
    QFETCH(QString, section);
    QFETCH(QString, key);

    const QByteArray original = "[Main]\r\nAddr=1\r\n";
    put(path(), original);
    ProfileFile profile(path());
    QString message;
    try {
        profile.writeString(section, key, QStringLiteral("5"));
    } catch (const ProfileWriteError &e) {
        message = QString::fromStdString(e.what());
    }
    QCOMPARE(message, "Unable to write to " + path());
    QCOMPARE(contents(path()), original);
}

// A configuration kept elsewhere and linked in stays linked: the write goes to the target.
void TestProfileFile::writeThroughLink()
{
    put(path(QStringLiteral("real.ini")), "[Main]\nAddr=1\n");
    QVERIFY(QFile::link(path(QStringLiteral("real.ini")), path()));

    ProfileFile(path()).writeString(u"Main", u"Addr", QStringLiteral("5"));

    QVERIFY(QFileInfo(path()).isSymLink());
    QCOMPARE(contents(path(QStringLiteral("real.ini"))), QByteArray("[Main]\nAddr=5\n"));
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
