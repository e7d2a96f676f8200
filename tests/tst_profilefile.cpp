#include "platform/AtomicFile.h"
#include "platform/ProfileFile.h"
#include "tests/ChildReport.h"
#include "tests/HiddenProc.h"
#include "tests/SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>

// Where a file case's Config.ini stands, and what it is.
enum class Site {
    Plain, // a folder of root's
    FullDisk, // a small tmpfs with no page free
    OnePageFree, // a small tmpfs with one page free: the new file is cut short
    FileSizeLimit, // the writer's RLIMIT_FSIZE is below the new file's size
    Fifo,
    Link, // a symbolic link to the device named by `before`
    Attributes, // group, an ACL and an extended attribute of the file's own
    GroupFolder, // a folder 0775 of root and the shared group
    PackageFolder, // a folder 2775 of root and the shared group, as the package makes it
    NonUtf8Folder, // a folder whose name is not UTF-8
};
Q_DECLARE_METATYPE(Site)

// Who writes: root, or a user of the test's own who is in the shared group or not.
enum class Writer { Root, Member, Stranger };
Q_DECLARE_METATYPE(Writer)

// Whom a symbolic link belongs to: root, the member of the shared group, or another user.
enum class LinkOwner { Root, Member, Nobody };

// A symbolic link that a case makes: where, to what, and whose (lchown); and a second name of
// the link itself (a hard link to it, linkat without AT_SYMLINK_FOLLOW), if any.
struct PlantedLink
{
    QByteArray at;
    QByteArray target;
    LinkOwner owner;
    QByteArray secondName = {};
};
Q_DECLARE_METATYPE(PlantedLink)

// Whom the file belongs to before the write.
enum class Owner { Root, RootAndShared, WriterAndShared, WriterAndRoot };
Q_DECLARE_METATYPE(Owner)

// What stands at a configuration file's path, for what it says of itself.
enum class Found { File, Nothing, Folder, Fifo, FileOfMode0, StrangersLink };
Q_DECLARE_METATYPE(Found)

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
    void sectionProblem_data();
    void sectionProblem();
    void unfindableName_data();
    void unfindableName();
    void writeThroughLink();
    void fileCases_data();
    void fileCases();
    void links_data();
    void links();
    void killedInTheMiddleOfAWrite_data();
    void killedInTheMiddleOfAWrite();
    void temporaryFile_data();
    void temporaryFile();
    void leftoversOfAKilledWrite();
    void newFileInTheGroupsFolder_data();
    void newFileInTheGroupsFolder();
    void othersThanRoot_data();
    void othersThanRoot();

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

namespace {

// The ids of the test's own user, its own group and a group it may share: numbers that no
// account or group of the system has, so that the test creates nothing it must remove.
struct TestIds
{
    uid_t user;
    gid_t own;
    gid_t shared;
};

const TestIds &testIds()
{
    static const TestIds ids = [] {
        const auto unused = [](unsigned id) { return !::getpwuid(id) && !::getgrgid(id); };
        unsigned id = 61190; // far from the ranges that systems give out
        while (!unused(id))
            ++id;
        unsigned shared = id + 1;
        while (!unused(shared))
            ++shared;
        return TestIds{uid_t(id), gid_t(id), gid_t(shared)};
    }();
    return ids;
}

QByteArray utf16(const QString &text, bool little)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

QStringList entriesOf(const QByteArray &folder)
{
    QStringList names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << QString::fromLatin1(name.toHex()) + QLatin1Char(' ')
                        + QFile::decodeName(name);
        }
        ::closedir(dir);
    }
    names.sort();
    return names;
}

// QTemporaryDir cannot remove a folder whose name is not UTF-8: the case folder goes first.
void removeFolder(const QByteArray &folder)
{
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                ::unlink((folder + '/' + name).constData());
        }
        ::closedir(dir);
    }
    ::rmdir(folder.constData());
}

QMap<QByteArray, QByteArray> attributesOf(const QByteArray &file)
{
    QMap<QByteArray, QByteArray> attributes;
    QByteArray list(4096, '\0');
    const ssize_t n = ::llistxattr(file.constData(), list.data(), size_t(list.size()));
    if (n <= 0)
        return attributes;
    list.truncate(n - 1);
    for (const QByteArray &name : list.split('\0')) {
        QByteArray value(4096, '\0');
        const ssize_t size
            = ::lgetxattr(file.constData(), name.constData(), value.data(), size_t(value.size()));
        value.truncate(std::max<ssize_t>(size, 0));
        attributes.insert(name, value);
    }
    return attributes;
}

QByteArray fileBytes(const QByteArray &file)
{
    QByteArray data;
    const int fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

enum Outcome { kWritten, kRefused, kWrongMessage, kCannotBecomeWriter, kProcStillThere };

// In a child process: takes on the ids of `writer`; false when that cannot be done.
bool becomeWriter(Writer writer)
{
    if (writer == Writer::Root)
        return true;
    const TestIds &ids = testIds();
    const gid_t groups[] = {ids.own, ids.shared};
    return ::setgroups(writer == Writer::Member ? 2 : 1, groups) == 0
        && ::setresgid(ids.own, ids.own, ids.own) == 0
        && ::setresuid(ids.user, ids.user, ids.user) == 0;
}

// In a child process: writes Addr=5 and tells how that went.
int writeAddress(const FilePath &path)
{
    const std::string expected = ("Unable to write to " + path.display()).toStdString();
    try {
        ProfileFile(path).writeString(u"Main", u"Addr", QStringLiteral("5"));
    } catch (const ProfileWriteError &e) {
        return e.what() == expected ? kRefused : kWrongMessage;
    }
    return kWritten;
}

int outcomeOf(pid_t pid)
{
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Writes Addr=5 from a child process that runs as `writer`, optionally under a file size limit
// of one page (with SIGXFSZ ignored, so that the limit shows as a short write).
int writeAs(Writer writer, bool limitSize, const FilePath &path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!becomeWriter(writer))
            ::_exit(kCannotBecomeWriter);
        if (limitSize) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::_exit(writeAddress(path));
    }
    return outcomeOf(pid);
}

// What a child process that runs as `writer` reads as Addr ("fallback" for no file), and how
// its write of Addr=5 after that went.
struct Use
{
    QString read;
    int outcome = -1;
};

Use useAs(Writer writer, const FilePath &path)
{
    const ChildReport report = reportFromChild([&](int reportFd) -> int {
        if (!becomeWriter(writer))
            return kCannotBecomeWriter;
        const QByteArray read
            = ProfileFile(path).readString(u"Main", u"Addr", QStringLiteral("fallback")).toUtf8();
        if (!writeReport(reportFd, read))
            return kCannotBecomeWriter;
        ::close(reportFd);
        return writeAddress(path);
    });
    return {QString::fromUtf8(report.text), report.status};
}

uid_t uidOf(LinkOwner owner)
{
    switch (owner) {
    case LinkOwner::Root:
        return 0;
    case LinkOwner::Member:
        return testIds().user;
    case LinkOwner::Nobody:
        break;
    }
    return 65534;
}

// Every entry under `folder`, one line each: its path, kind and mode, owner, inode, and what it
// holds (a file's bytes, a link's target).
QStringList treeOf(const QByteArray &folder, const QByteArray &under = {})
{
    QStringList lines;
    DIR *dir = ::opendir((folder + under).constData());
    if (!dir)
        return lines;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = under + '/' + name;
        struct stat st = {};
        if (::lstat((folder + path).constData(), &st) != 0)
            continue;
        QByteArray holds;
        if (S_ISREG(st.st_mode)) {
            holds = fileBytes(folder + path);
        } else if (S_ISLNK(st.st_mode)) {
            holds.resize(PATH_MAX);
            holds.truncate(std::max<ssize_t>(
                ::readlink((folder + path).constData(), holds.data(), size_t(holds.size())), 0));
        }
        lines << QStringLiteral("%1: %2 %3:%4 inode %5 %6")
                     .arg(QFile::decodeName(path))
                     .arg(st.st_mode, 0, 8)
                     .arg(st.st_uid)
                     .arg(st.st_gid)
                     .arg(st.st_ino)
                     .arg(QString::fromLatin1(holds.toPercentEncoding()));
        if (S_ISDIR(st.st_mode))
            lines << treeOf(folder, path);
    }
    ::closedir(dir);
    lines.sort();
    return lines;
}

QStringList withoutEntry(QStringList lines, const QByteArray &path)
{
    const QString prefix = QFile::decodeName('/' + path) + QStringLiteral(": ");
    lines.removeIf([&prefix](const QString &line) { return line.startsWith(prefix); });
    return lines;
}

int g_insideWrite = -1;

// SIGXFSZ comes from inside a write that passes the file size limit: the process tells so, and
// stays there until it is killed.
void holdInsideWrite(int)
{
    const char byte = 'w';
    (void)!::write(g_insideWrite, &byte, 1);
    for (;;)
        ::pause();
}

// In a child process: from now on a rename of any kind kills the process (SIGSYS), as a power
// cut or a kill -9 would at that point.
bool dieAtRename()
{
    // Native calls only: the test makes no call of another ABI.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_rename
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 2, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

// Files as a site meets them, read and then written (Addr=5) by root or by an operator. A
// refused write must leave the file as it was, in its bytes, its inode and its metadata; a
// write that succeeds keeps mode, group and attributes; neither leaves a temporary file.
void TestProfileFile::fileCases_data()
{
    QTest::addColumn<Site>("site");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<Owner>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("read"); // Addr as read; "fallback" when it reads as no file
    QTest::addColumn<QByteArray>("after"); // null: the write is refused
    QTest::addColumn<bool>("ownerTaken"); // the writer owns the new file
    const auto row = [](const char *name, Site site, Writer writer, Owner owner, int mode,
                         const QByteArray &before, const QString &read, const QByteArray &after,
                         bool ownerTaken = false) {
        QTest::newRow(name) << site << writer << owner << mode << before << read << after
                            << ownerTaken;
    };
    const QByteArray ini = "[Main]\r\nComPort=7\r\nAddr=1\r\n";
    const QByteArray written = "[Main]\r\nComPort=7\r\nAddr=5\r\n";
    const QByteArray refused;
    const QString fb = QStringLiteral("fallback");
    const qsizetype max = ProfileFile::kMaxSize;

    row("full disk", Site::FullDisk, Writer::Root, Owner::Root, 0644, ini, "1", refused);
    // Two pages: the new file needs more than the one page that is free.
    const QByteArray large = ini + "; " + QByteArray(6000, '-') + "\r\n";
    row("short write, one page free", Site::OnePageFree, Writer::Root, Owner::Root, 0644, large,
        "1", refused);
    row("short write, file size limit", Site::FileSizeLimit, Writer::Root, Owner::Root, 0644, large,
        "1", refused);
    row("read-only file, root writes", Site::Plain, Writer::Root, Owner::Root, 0444, ini, "1",
        refused);
    row("read-only file of the writer's own", Site::GroupFolder, Writer::Member,
        Owner::WriterAndShared, 0444, ini, "1", refused);
    row("FIFO", Site::Fifo, Writer::Root, Owner::Root, 0644, {}, fb, refused);
    row("link to /dev/zero", Site::Link, Writer::Root, Owner::Root, 0644, "/dev/zero", fb, refused);
    row("link to /dev/urandom", Site::Link, Writer::Root, Owner::Root, 0644, "/dev/urandom", fb,
        refused);
    row("oversized, 1 MiB and a byte", Site::Plain, Writer::Root, Owner::Root, 0644,
        ini + QByteArray(max + 1 - ini.size(), '\n'), fb, refused);
    row("1 MiB exactly", Site::Plain, Writer::Root, Owner::Root, 0644,
        ini + QByteArray(max - ini.size(), '\n'), "1",
        written + QByteArray(max - written.size(), '\n'));

    const QString bom(QChar(0xFEFF));
    const QString text = bom + QStringLiteral("[Main]\r\nName=温度\r\nAddr=1\r\n");
    const QString textAfter = bom + QStringLiteral("[Main]\r\nName=温度\r\nAddr=5\r\n");
    row("UTF-16LE with BOM", Site::Plain, Writer::Root, Owner::Root, 0644, utf16(text, true), "1",
        utf16(textAfter, true));
    row("UTF-16BE with BOM", Site::Plain, Writer::Root, Owner::Root, 0644, utf16(text, false), "1",
        utf16(textAfter, false));
    const QString ports
        = bom + QStringLiteral("[Main]\r\nComPort=7\r\n[Ports]\r\nCOM7=/dev/pts/1\r\n");
    const QString portsAfter
        = bom + QStringLiteral("[Main]\r\nComPort=7\r\nAddr=5\r\n[Ports]\r\nCOM7=/dev/pts/1\r\n");
    row("UTF-16LE, key added to its section", Site::Plain, Writer::Root, Owner::Root, 0644,
        utf16(ports, true), fb, utf16(portsAfter, true));
    row("UTF-16LE of odd length", Site::Plain, Writer::Root, Owner::Root, 0644,
        utf16(text, true) + ';', "1", refused);
    const QString lone = bom + QStringLiteral("[Main]\r\nName=") + QChar(0xD800)
        + QStringLiteral("\r\nAddr=1\r\n");
    row("UTF-16BE with a lone surrogate", Site::Plain, Writer::Root, Owner::Root, 0644,
        utf16(lone, false), "1", refused);

    row("group, ACL and attribute kept", Site::Attributes, Writer::Root, Owner::RootAndShared, 0640,
        ini, "1", written);
    row("0660 root:shared, rewritten by a member", Site::GroupFolder, Writer::Member,
        Owner::RootAndShared, 0660, ini, "1", written, true);
    row("package, 0664 root:shared in a 2775 folder, by a member", Site::PackageFolder,
        Writer::Member, Owner::RootAndShared, 0664, ini, "1", written, true);
    row("0640 root:shared, a member may not write", Site::GroupFolder, Writer::Member,
        Owner::RootAndShared, 0640, ini, "1", refused);
    row("the writer's own file, in a group it is not in", Site::GroupFolder, Writer::Member,
        Owner::WriterAndRoot, 0660, ini, "1", refused);
    row("0760 root:shared, the owner's execute bit is not the member's", Site::GroupFolder,
        Writer::Member, Owner::RootAndShared, 0760, ini, "1", refused);
    row("a stranger to the group, in a folder it may not write", Site::PackageFolder,
        Writer::Stranger, Owner::RootAndShared, 0666, ini, "1", refused);
    row("non-UTF-8 folder name", Site::NonUtf8Folder, Writer::Root, Owner::Root, 0644, ini, "1",
        written);
}

void TestProfileFile::fileCases()
{
    QFETCH(Site, site);
    QFETCH(Writer, writer);
    QFETCH(Owner, owner);
    QFETCH(int, mode);
    QFETCH(QByteArray, before);
    QFETCH(QString, read);
    QFETCH(QByteArray, after);
    QFETCH(bool, ownerTaken);

    if (::geteuid() != 0)
        QSKIP("The file cases set owners, mount a file system and change users: they need root");
    const TestIds &ids = testIds();
    const QByteArray top = QFile::encodeName(m_dir->path());
    QCOMPARE(::chmod(top.constData(), 0755), 0);
    const QByteArray folder = top
        + (site == Site::NonUtf8Folder ? QByteArray("/Anlage \xC4\xFF") : QByteArray("/site"));
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const auto removal = qScopeGuard([&folder] { removeFolder(folder); });
    SmallTmpfs tmpfs;
    if (site == Site::FullDisk || site == Site::OnePageFree) {
        if (!tmpfs.mount(QFile::decodeName(folder)))
            QSKIP("No tmpfs can be mounted here");
    } else if (site == Site::GroupFolder || site == Site::PackageFolder) {
        QCOMPARE(::chown(folder.constData(), 0, ids.shared), 0);
        QCOMPARE(::chmod(folder.constData(), site == Site::GroupFolder ? 0775 : 02775), 0);
    }

    const QByteArray file = folder + "/Config.ini";
    if (site == Site::Fifo) {
        QCOMPARE(::mkfifo(file.constData(), mode_t(mode)), 0);
    } else if (site == Site::Link) {
        QCOMPARE(::symlink(before.constData(), file.constData()), 0);
    } else {
        QFile f;
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(f.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle));
        QCOMPARE(f.write(before), before.size());
        f.close();
        const uid_t uid = owner == Owner::Root || owner == Owner::RootAndShared ? 0 : ids.user;
        const gid_t gid = owner == Owner::Root || owner == Owner::WriterAndRoot ? 0 : ids.shared;
        QCOMPARE(::chown(file.constData(), uid, gid), 0);
        QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    }
    if (site == Site::Attributes) {
        const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
        QVERIFY2(!setfacl.isEmpty(), "setfacl (package acl) is not installed");
        const QString acl = QStringLiteral("u:%1:r--,g:%2:rw-").arg(ids.user).arg(ids.shared);
        QCOMPARE(QProcess::execute(setfacl, {"-m", acl, QFile::decodeName(file)}), 0);
        const QByteArray note = "plant room 2";
        QCOMPARE(::setxattr(file.constData(), "user.corvane.site", note.constData(),
                     size_t(note.size()), 0),
            0);
        QVERIFY(attributesOf(file).contains("system.posix_acl_access"));
    }
    if (site == Site::FullDisk)
        QVERIFY(tmpfs.fill());
    if (site == Site::OnePageFree)
        QVERIFY(tmpfs.fill(4096));

    const QStringList entries = entriesOf(folder);
    struct stat old = {};
    QCOMPARE(::lstat(file.constData(), &old), 0);
    const auto attributes = attributesOf(file);
    const FilePath path = FilePath::fromNative(file);

    QCOMPARE(ProfileFile(path).readString(u"Main", u"Addr", QStringLiteral("fallback")), read);
    const int outcome = writeAs(writer, site == Site::FileSizeLimit, path);
    QCOMPARE(outcome, after.isNull() ? int(kRefused) : int(kWritten));

    QCOMPARE(entriesOf(folder), entries);
    struct stat now = {};
    QCOMPARE(::lstat(file.constData(), &now), 0);
    QCOMPARE(now.st_mode, old.st_mode);
    QCOMPARE(now.st_gid, old.st_gid);
    QCOMPARE(attributesOf(file), attributes);
    if (after.isNull()) {
        QCOMPARE(now.st_ino, old.st_ino);
        QCOMPARE(now.st_uid, old.st_uid);
        if (S_ISREG(old.st_mode))
            QCOMPARE(fileBytes(file), before);
    } else {
        QCOMPARE(fileBytes(file), after);
        QCOMPARE(now.st_uid, ownerTaken ? ids.user : old.st_uid);
    }
    // The folder's name was not taken as text: no file beside it under a name with U+FFFD.
    QCOMPARE(entriesOf(top).size(), 1);
}

void TestProfileFile::sectionProblem_data()
{
    QTest::addColumn<Found>("found");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("problem"); // after the file's path; empty: the section is there

    const QByteArray main = "[Main]\r\nComPort=7\r\n";
    const QString bom(QChar(0xFEFF));
    // clang-format off
    QTest::newRow("[Main]") << Found::File << main << "";
    QTest::newRow("[Main] without a key") << Found::File << QByteArray("[Main]") << "";
    QTest::newRow("[main], names match in any case") << Found::File << QByteArray("[main]\n") << "";
    QTest::newRow("[Main] after [Ports]") << Found::File
        << QByteArray("[Ports]\nCOM1=/dev/ttyUSB0\n[Main]\n") << "";
    QTest::newRow("[Main] in UTF-16LE") << Found::File
        << utf16(bom + QStringLiteral("[Main]\r\nComPort=7\r\n"), true) << "";
    QTest::newRow("empty file") << Found::File << QByteArray() << " holds no [Main] section";
    QTest::newRow("only [Ports]") << Found::File << QByteArray("[Ports]\nCOM1=/dev/ttyUSB0\n")
        << " holds no [Main] section";
    QTest::newRow("Main as a key") << Found::File << QByteArray("Main=1\nComPort=7\n")
        << " holds no [Main] section";
    QTest::newRow("[Main] commented out") << Found::File << QByteArray(";[Main]\nComPort=7\n")
        << " holds no [Main] section";
    QTest::newRow("no file") << Found::Nothing << QByteArray()
        << " cannot be read (no such file or directory)";
    QTest::newRow("a folder") << Found::Folder << QByteArray() << " cannot be read (a folder)";
    QTest::newRow("a FIFO") << Found::Fifo << QByteArray() << " cannot be read (not a regular file)";
    QTest::newRow("1 MiB and a byte") << Found::File
        << main + QByteArray(ProfileFile::kMaxSize + 1 - main.size(), '\n')
        << " cannot be read (larger than 1048576 bytes)";
    QTest::newRow("mode 0, read by its owner") << Found::FileOfMode0 << main
        << " cannot be read (permission denied)";
    QTest::newRow("a link of another user, read by root") << Found::StrangersLink << main
        << " cannot be read (reached through a link that is neither the user's nor its folder "
           "owner's)";
    // clang-format on
}

void TestProfileFile::sectionProblem()
{
    QFETCH(Found, found);
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);

    const QString file = path(QStringLiteral("Config.ini"));
    const QByteArray native = QFile::encodeName(file);
    switch (found) {
    case Found::File:
        put(file, contents);
        break;
    case Found::Nothing:
        break;
    case Found::Folder:
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Config.ini")));
        break;
    case Found::Fifo:
        QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        break;
    case Found::FileOfMode0:
        if (::geteuid() == 0)
            QSKIP("Root reads a file of any mode");
        put(file, contents);
        QCOMPARE(::chmod(native.constData(), 0), 0);
        break;
    case Found::StrangersLink: {
        if (::geteuid() != 0)
            QSKIP("Giving a link to another user needs root");
        const QString target = path(QStringLiteral("target.ini"));
        put(target, contents);
        QVERIFY(QFile::link(target, file));
        QCOMPARE(::lchown(native.constData(), 65534, 65534), 0);
        break;
    }
    }
    QCOMPARE(
        ProfileFile(file).sectionProblem(u"Main"), problem.isEmpty() ? problem : file + problem);
}

// Symbolic links to the configuration, as the package lays it out (a folder of root's, a folder
// 2775 of root and the shared group) and as a member of that group may plant them. A link is
// followed only when it belongs to whoever reads and writes, or to the owner of its folder; a
// path through any other link, or through a link with a second name (a hard link to it, whoever
// made it), reads as no file, its write is refused, and nothing anywhere changes: no file made,
// none replaced, no owner, mode or byte changed.
void TestProfileFile::links_data()
{
    QTest::addColumn<QList<PlantedLink>>("links");
    QTest::addColumn<QByteArray>("config"); // the path the terminal is given
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("read"); // Addr as read; "fallback" when it reads as no file
    QTest::addColumn<QByteArray>("target"); // the file the write replaces; empty: refused
    QTest::addColumn<QByteArray>("after");
    const auto row = [](const char *name, const QList<PlantedLink> &links, const QByteArray &config,
                         Writer writer, const QString &read, const QByteArray &target,
                         const QByteArray &after = {}) {
        QTest::newRow(name) << links << config << writer << read << target << after;
    };
    const QString fb = QStringLiteral("fallback");
    const QByteArray none;
    const QByteArray written = "[Main]\r\nAddr=5\r\n";
    const auto root = LinkOwner::Root;
    const auto member = LinkOwner::Member;
    const auto nobody = LinkOwner::Nobody;

    row("another user's link in root's folder, to a root-only file",
        {{"Config.ini", "secret.ini", nobody}}, "Config.ini", Writer::Root, fb, none);
    row("another user's link in root's folder, to a missing file",
        {{"Config.ini", "elsewhere/Config.ini", nobody}}, "Config.ini", Writer::Root, fb, none);
    row("another user's link as a folder on the way", {{"sub", "package", nobody}},
        "sub/Config.ini", Writer::Root, fb, none);
    row("a member's link in the package folder, root runs",
        {{"package/Config.ini", "../secret.ini", member}}, "package/Config.ini", Writer::Root, fb,
        none);
    row("a chain whose second link a member planted",
        {{"Config.ini", "package/Config.ini", root},
            {"package/Config.ini", "../secret.ini", member}},
        "Config.ini", Writer::Root, fb, none);
    row("a member's own link in root's folder, root runs",
        {{"Config.ini", "package/Config.ini", member}}, "Config.ini", Writer::Root, fb, none);
    row("a hard link to the folder owner's link, root runs",
        {{"alternative.ini", "secret.ini", root, "Config.ini"}}, "Config.ini", Writer::Root, fb,
        none);
    row("a hard link in the package folder to root's link elsewhere, root runs",
        {{"alternative.ini", "secret.ini", root, "package/Config.ini"}}, "package/Config.ini",
        Writer::Root, fb, none);
    row("a hard link to a member's own link, that member runs",
        {{"package/mine.ini", "Config.ini", member, "package/second.ini"}}, "package/second.ini",
        Writer::Member, fb, none);

    row("the folder owner's link to a root-only file", {{"Config.ini", "secret.ini", root}},
        "Config.ini", Writer::Root, "9", "secret.ini", written);
    row("the folder owner's link to a missing file", {{"Config.ini", "elsewhere/Config.ini", root}},
        "Config.ini", Writer::Root, fb, "elsewhere/Config.ini", "[Main]\nAddr=5\n");
    row("the package's link, root runs", {{"Config.ini", "package/Config.ini", root}}, "Config.ini",
        Writer::Root, "1", "package/Config.ini", written);
    row("the package's link, a member runs", {{"Config.ini", "package/Config.ini", root}},
        "Config.ini", Writer::Member, "1", "package/Config.ini", written);
    row("a chain of the folder owners' links",
        {{"Config.ini", "package/link.ini", root}, {"package/link.ini", "Config.ini", root}},
        "Config.ini", Writer::Member, "1", "package/Config.ini", written);
    row("a member's own link, that member runs", {{"Config.ini", "package/Config.ini", member}},
        "Config.ini", Writer::Member, "1", "package/Config.ini", written);
}

void TestProfileFile::links()
{
    QFETCH(QList<PlantedLink>, links);
    QFETCH(QByteArray, config);
    QFETCH(Writer, writer);
    QFETCH(QString, read);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, after);

    if (::geteuid() != 0)
        QSKIP("Links of other users and a writer of the test's own need root");
    const TestIds &ids = testIds();
    const QByteArray top = QFile::encodeName(m_dir->path());
    QCOMPARE(::chmod(top.constData(), 0755), 0);
    const auto make = [&top](const QByteArray &name, const QByteArray &data, uid_t uid, gid_t gid,
                          mode_t mode) {
        const QByteArray file = top + '/' + name;
        put(QFile::decodeName(file), data);
        return ::chown(file.constData(), uid, gid) == 0 && ::chmod(file.constData(), mode) == 0;
    };
    QVERIFY(make("secret.ini", "[Main]\r\nAddr=9\r\n", 0, 0, 0600));
    QCOMPARE(::mkdir((top + "/elsewhere").constData(), 0755), 0);
    const QByteArray package = top + "/package";
    QCOMPARE(::mkdir(package.constData(), 0755), 0);
    QCOMPARE(::chown(package.constData(), 0, ids.shared), 0);
    QCOMPARE(::chmod(package.constData(), 02775), 0);
    QVERIFY(make("package/Config.ini", "[Main]\r\nAddr=1\r\n", 0, ids.shared, 0664));
    for (const PlantedLink &link : links) {
        const QByteArray at = top + '/' + link.at;
        ::unlink(at.constData());
        QCOMPARE(::symlink(link.target.constData(), at.constData()), 0);
        QCOMPARE(::lchown(at.constData(), uidOf(link.owner), gid_t(-1)), 0);
        if (!link.secondName.isEmpty()) {
            const QByteArray second = top + '/' + link.secondName;
            ::unlink(second.constData());
            QCOMPARE(::linkat(AT_FDCWD, at.constData(), AT_FDCWD, second.constData(), 0), 0);
        }
    }

    const QStringList before = treeOf(top);
    struct stat old = {};
    const bool existed = !target.isEmpty() && ::stat((top + '/' + target).constData(), &old) == 0;
    const Use used = useAs(writer, FilePath::fromNative(top + '/' + config));

    QCOMPARE(used.read, read);
    QCOMPARE(used.outcome, target.isEmpty() ? int(kRefused) : int(kWritten));
    const QStringList now = treeOf(top);
    if (target.isEmpty()) {
        QCOMPARE(now, before);
        return;
    }
    QCOMPARE(withoutEntry(now, target), withoutEntry(before, target));
    QCOMPARE(fileBytes(top + '/' + target), after);
    if (existed) {
        struct stat replaced = {};
        QCOMPARE(::stat((top + '/' + target).constData(), &replaced), 0);
        QCOMPARE(replaced.st_mode, old.st_mode);
        QCOMPARE(replaced.st_gid, old.st_gid);
    }
}

void TestProfileFile::killedInTheMiddleOfAWrite_data()
{
    QTest::addColumn<bool>("onTmpfs");
    QTest::newRow("the test's own folder") << false;
    QTest::newRow("a tmpfs") << true;
}

// A writer killed while it writes a large file, the old one still in place, leaves no file of
// its own behind, under any name; a file that only looks like one of its temporary files is
// not its own, and the next write leaves it alone. The kill comes at a known point: the writer
// runs under a file size limit, and the limit's signal holds it inside the write.
void TestProfileFile::killedInTheMiddleOfAWrite()
{
    QFETCH(bool, onTmpfs);

    const QByteArray folder = QFile::encodeName(m_dir->path()) + "/site";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    SmallTmpfs tmpfs;
    if (onTmpfs) {
        if (::geteuid() != 0)
            QSKIP("Mounting a tmpfs needs root");
        if (!tmpfs.mount(QFile::decodeName(folder), 16384))
            QSKIP("No tmpfs can be mounted here");
    }
    const QByteArray file = folder + "/Config.ini";
    const QByteArray original = "[Main]\r\nComPort=7\r\nAddr=1\r\n";
    put(QFile::decodeName(file), original);
    const QByteArray lookalike = folder + "/.Config.ini.ABC.new"; // upper case: not its own
    const QByteArray notOurs = "[Main]\r\nAddr=3\r\n";
    put(QFile::decodeName(lookalike), notOurs);
    const QStringList entries = entriesOf(folder);

    constexpr qsizetype kLarge = 8 * 1024 * 1024;
    constexpr rlim_t kSizeLimit = 1024 * 1024;
    int inside[2];
    QCOMPARE(::pipe2(inside, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(inside[0]);
        g_insideWrite = inside[1];
        struct sigaction hold = {};
        hold.sa_handler = holdInsideWrite;
        ::sigaction(SIGXFSZ, &hold, nullptr);
        const rlimit limit{kSizeLimit, kSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        replaceFile(file, 2 * kLarge,
            [](const std::optional<QByteArray> &) { return QByteArray(kLarge, 'x'); });
        ::_exit(0);
    }
    QVERIFY(pid > 0);
    ::close(inside[1]);
    pollfd held = {inside[0], POLLIN, 0};
    char byte = 0;
    const bool heldInside = ::poll(&held, 1, 30000) == 1 && ::read(inside[0], &byte, 1) == 1;
    ::close(inside[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(heldInside, "the writer never reached its write");
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    QCOMPARE(entriesOf(folder), entries);
    QCOMPARE(fileBytes(file), original);

    ProfileFile(FilePath::fromNative(file)).writeString(u"Main", u"Addr", QStringLiteral("5"));
    QCOMPARE(fileBytes(file), QByteArray("[Main]\r\nComPort=7\r\nAddr=5\r\n"));
    QCOMPARE(fileBytes(lookalike), notOurs);
    QCOMPARE(entriesOf(folder), entries);
}

void TestProfileFile::temporaryFile_data()
{
    QTest::addColumn<bool>("withoutProc");
    QTest::addColumn<bool>("exists");

    QTest::newRow("file replaced") << false << true;
    QTest::newRow("file created") << false << false;
    QTest::newRow("file replaced, no /proc") << true << true;
    QTest::newRow("file created, no /proc") << true << false;
}

// Without /proc a file made without a name cannot be given one: the write goes through a
// temporary file of its own name, with the same outcome. Either way the file keeps its mode
// and attributes, and nothing is left beside it but what was there.
void TestProfileFile::temporaryFile()
{
    QFETCH(bool, withoutProc);
    QFETCH(bool, exists);

    if (withoutProc && ::geteuid() != 0)
        QSKIP("Hiding /proc from a writer takes a mount namespace: root");
    const QByteArray folder = QFile::encodeName(m_dir->path());
    const QByteArray file = folder + "/Config.ini";
    const QByteArray note = "plant room 2";
    if (exists) {
        put(QFile::decodeName(file), "[Main]\r\nAddr=1\r\n");
        QCOMPARE(::chmod(file.constData(), 0640), 0);
        QCOMPARE(::setxattr(file.constData(), "user.corvane.site", note.constData(),
                     size_t(note.size()), 0),
            0);
    }
    const QByteArray lookalike = folder + "/.Config.ini.ABC.new"; // upper case: not its own
    put(QFile::decodeName(lookalike), "not the terminal's");
    QStringList entries = entriesOf(folder);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (withoutProc) {
            const ProcHidden hidden = hideProc();
            if (hidden != ProcHidden::Hidden)
                ::_exit(hidden == ProcHidden::StillThere ? kProcStillThere : kCannotBecomeWriter);
        }
        ::_exit(writeAddress(FilePath::fromNative(file)));
    }
    const int outcome = outcomeOf(pid);
    if (outcome == kProcStillThere)
        QSKIP("/proc cannot be hidden here");
    QCOMPARE(outcome, int(kWritten));

    if (!exists)
        entries = entriesOf(folder);
    QCOMPARE(entriesOf(folder).size(), 2);
    QCOMPARE(entriesOf(folder), entries);
    QCOMPARE(fileBytes(lookalike), QByteArray("not the terminal's"));
    struct stat st = {};
    QCOMPARE(::stat(file.constData(), &st), 0);
    if (exists) {
        QCOMPARE(fileBytes(file), QByteArray("[Main]\r\nAddr=5\r\n"));
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(attributesOf(file).value("user.corvane.site"), note);
    } else {
        QCOMPARE(fileBytes(file), QByteArray("[Main]\nAddr=5\n"));
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(st.st_mode & 07777, mode_t(0666 & ~mask));
    }
}

// A write killed after its new file got its hidden name and before the rename leaves that file.
// The next write removes it, and nothing else: not a file of that pattern with a second name,
// nor another user's, nor a link, a folder or a FIFO of that pattern, nor a file of another
// pattern (another file's, upper case, too many digits, more after the name).
void TestProfileFile::leftoversOfAKilledWrite()
{
    const QByteArray folder = QFile::encodeName(m_dir->path());
    const QByteArray file = folder + "/Config.ini";
    const QByteArray original = "[Main]\r\nAddr=1\r\n";
    put(QFile::decodeName(file), original);
    const QStringList entries = entriesOf(folder);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!dieAtRename())
            ::_exit(1);
        replaceFile(file, 4096,
            [](const std::optional<QByteArray> &) { return QByteArray("[Main]\r\nAddr=2\r\n"); });
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS, "the writer reached no rename");
    QCOMPARE(fileBytes(file), original);
    QStringList left = entriesOf(folder);
    for (const QString &entry : entries)
        left.removeOne(entry);
    QCOMPARE(left.size(), 1);
    const QString leftover = left.first().section(QLatin1Char(' '), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\.Config\\.ini\\.[0-9a-z]{1,7}\\.new$"))
                 .match(leftover)
                 .hasMatch(),
        qPrintable(leftover));
    QCOMPARE(
        fileBytes(folder + '/' + QFile::encodeName(leftover)), QByteArray("[Main]\r\nAddr=2\r\n"));

    const auto other = [&folder](const char *name) { return folder + '/' + name; };
    put(QFile::decodeName(other("kept.ini")), "another name of a kept file");
    QCOMPARE(::link(other("kept.ini").constData(), other(".Config.ini.k1.new").constData()), 0);
    QCOMPARE(::symlink("kept.ini", other(".Config.ini.k2.new").constData()), 0);
    QCOMPARE(::mkdir(other(".Config.ini.k3.new").constData(), 0700), 0);
    QCOMPARE(::mkfifo(other(".Config.ini.k4.new").constData(), 0600), 0);
    for (const char *name : {".Config.ini.K5.new", ".Config.ini.12345678.new", ".Config.ini..new",
             ".Config.ini.k6.new.old", ".Other.ini.k7.new", "Config.ini.k8.new"})
        put(QFile::decodeName(other(name)), "a file of another pattern");
    if (::geteuid() == 0) {
        put(QFile::decodeName(other(".Config.ini.k9.new")), "another user's");
        QCOMPARE(::chown(other(".Config.ini.k9.new").constData(), 65534, 65534), 0);
    }
    QStringList kept = entriesOf(folder);
    kept.removeOne(left.first());

    ProfileFile(FilePath::fromNative(file)).writeString(u"Main", u"Addr", QStringLiteral("5"));
    QCOMPARE(fileBytes(file), QByteArray("[Main]\r\nAddr=5\r\n"));
    QCOMPARE(entriesOf(folder), kept);
}

void TestProfileFile::newFileInTheGroupsFolder_data()
{
    QTest::addColumn<Site>("site");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("groups"); // whether the new file is the group's, 0664

    QTest::newRow("package folder 2775, root") << Site::PackageFolder << Writer::Root << true;
    QTest::newRow("package folder 2775, a member") << Site::PackageFolder << Writer::Member << true;
    QTest::newRow("group folder 0775 without set-group-ID, root")
        << Site::GroupFolder << Writer::Root << false;
    QTest::newRow("root's folder 0755, root") << Site::Plain << Writer::Root << false;
}

// A Config.ini that the writer makes (there was none) in the package's folder is the group's:
// the folder's group and mode 0664 whatever the writer's umask (077 here), so that every member
// may save it after root did. Elsewhere it gets the writer's group and default mode.
void TestProfileFile::newFileInTheGroupsFolder()
{
    QFETCH(Site, site);
    QFETCH(Writer, writer);
    QFETCH(bool, groups);

    if (::geteuid() != 0)
        QSKIP("The folders of a shared group and a writer of the test's own need root");
    const TestIds &ids = testIds();
    const QByteArray top = QFile::encodeName(m_dir->path());
    QCOMPARE(::chmod(top.constData(), 0755), 0);
    const QByteArray folder = top + "/site";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    if (site != Site::Plain) {
        QCOMPARE(::chown(folder.constData(), 0, ids.shared), 0);
        QCOMPARE(::chmod(folder.constData(), site == Site::PackageFolder ? 02775 : 0775), 0);
    }
    const QByteArray file = folder + "/Config.ini";
    const mode_t mask = ::umask(077);
    const int outcome = writeAs(writer, false, FilePath::fromNative(file));
    ::umask(mask);
    QCOMPARE(outcome, int(kWritten));

    struct stat st = {};
    QCOMPARE(::lstat(file.constData(), &st), 0);
    QCOMPARE(fileBytes(file), QByteArray("[Main]\nAddr=5\n"));
    if (groups) {
        QCOMPARE(st.st_gid, ids.shared);
        QCOMPARE(st.st_mode & 07777, mode_t(0664));
    } else {
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }
    if (groups && writer == Writer::Root)
        QCOMPARE(writeAs(Writer::Member, false, FilePath::fromNative(file)), int(kWritten));
}

void TestProfileFile::othersThanRoot_data()
{
    QTest::addColumn<QByteArray>("setUp"); // what the row changes, see below
    QTest::addColumn<QString>("why"); // empty: root alone may change the file

    QTest::newRow("root's file in root's folders") << QByteArray() << QString();
    QTest::newRow("root's link to root's file") << QByteArray("link") << QString();
    QTest::newRow("no file yet") << QByteArray("missing") << QString();
    QTest::newRow("the file writable by the group")
        << QByteArray("file 664") << QStringLiteral("/site/Config.ini may be written by others");
    QTest::newRow("the file of another user")
        << QByteArray("file owner") << QStringLiteral("/site/Config.ini belongs to user 65534");
    QTest::newRow("the file's folder 2775, as the package's")
        << QByteArray("site 2775") << QStringLiteral("/site may be written by others");
    QTest::newRow("the file's folder sticky and writable by all")
        << QByteArray("site 1777") << QStringLiteral("/site may be written by others");
    QTest::newRow("a folder above writable by the group")
        << QByteArray("top 775") << QStringLiteral(" may be written by others");
    QTest::newRow("a folder above sticky and writable by all, as /tmp")
        << QByteArray("top 1777") << QString();
    QTest::newRow("a folder above of another user")
        << QByteArray("top owner") << QStringLiteral(" belongs to user 65534");
    QTest::newRow("root's link into the package's folder")
        << QByteArray("link 2775") << QStringLiteral("/package may be written by others");
    QTest::newRow("the file is a FIFO")
        << QByteArray("fifo") << QStringLiteral("/site/Config.ini is not a regular file");
}

// Run as root, the terminal takes [Metrics] only from a file that root alone can change: the
// answer names what another user could change on the way.
void TestProfileFile::othersThanRoot()
{
    QFETCH(QByteArray, setUp);
    QFETCH(QString, why);

    if (::geteuid() != 0)
        QSKIP("Files of root and of other users need root");
    const QByteArray top = QFile::encodeName(m_dir->path());
    QCOMPARE(::chmod(top.constData(), 0755), 0);
    const QByteArray site = top + "/site";
    QCOMPARE(::mkdir(site.constData(), 0755), 0);
    QByteArray file = site + "/Config.ini";
    if (setUp == "fifo")
        QCOMPARE(::mkfifo(file.constData(), 0644), 0);
    else if (setUp != "missing")
        put(QFile::decodeName(file), "[Metrics]\nListen=127.0.0.1:9100\n");
    if (setUp == "file 664")
        QCOMPARE(::chmod(file.constData(), 0664), 0);
    if (setUp == "file owner")
        QCOMPARE(::chown(file.constData(), 65534, 0), 0);
    if (setUp == "site 2775")
        QCOMPARE(::chmod(site.constData(), 02775), 0);
    if (setUp == "site 1777")
        QCOMPARE(::chmod(site.constData(), 01777), 0);
    if (setUp == "top 775")
        QCOMPARE(::chmod(top.constData(), 0775), 0);
    if (setUp == "top 1777")
        QCOMPARE(::chmod(top.constData(), 01777), 0);
    if (setUp == "top owner")
        QCOMPARE(::chown(top.constData(), 65534, 0), 0);
    if (setUp.startsWith("link")) {
        const QByteArray package = top + "/package";
        QCOMPARE(::mkdir(package.constData(), 0755), 0);
        if (setUp == "link 2775")
            QCOMPARE(::chmod(package.constData(), 02775), 0);
        QCOMPARE(::rename(file.constData(), (package + "/Config.ini").constData()), 0);
        QCOMPARE(::symlink("../package/Config.ini", file.constData()), 0);
    }

    const std::optional<QByteArray> answer = othersThanRootMayChange(file);
    if (why.isEmpty()) {
        QVERIFY2(!answer, answer ? answer->constData() : "");
        return;
    }
    QVERIFY(answer);
    QVERIFY2(QFile::decodeName(*answer).contains(why), answer->constData());
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
