#include "history/HistoryFile.h"

#include "platform/AtomicFile.h"

#include <QDateTime>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSqliteHeader[] = "SQLite format 3";
constexpr int kWriterBusyMs = 1000;
constexpr int kReaderBusyMs = 250;

QString shown(const QByteArray &path)
{
    return QString::fromLocal8Bit(path);
}

// Each missing folder on the way, made for the user alone.
void makeFolders(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray folder = path.left(slash);
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

QByteArray folderPath(int folder)
{
    QByteArray text(PATH_MAX, '\0');
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t n = ::readlink(proc.constData(), text.data(), size_t(text.size()));
    if (n <= 0 || n >= text.size())
        return {};
    text.truncate(n);
    return text;
}

// What the name now holds, unfollowed: a refusal when it is not the user's own regular file.
QString refusal(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the file belongs to another user");
    return {};
}

bool hasSqliteHeader(int fd)
{
    char header[sizeof kSqliteHeader] = {};
    return ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header)
        && std::memcmp(header, kSqliteHeader, sizeof header) == 0;
}


bool isBusy(int code)
{
    code &= 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

class WriterOpening
{
public:
    WriterOpening(const QByteArray &path, qint64 nowMs)
        : m_path(path)
        , m_nowMs(nowMs)
    { }

    HistoryOpen run()
    {
        makeFolders(m_path);
        std::optional<PathLocation> at = locatePath(m_path);
        if (!at)
            return fail(HistoryOpen::Outcome::Refused,
                QStringLiteral("no such folder, or a link on the path that is not followed"));
        if (at->entry) {
            const QString why = refusal(*at->entry);
            if (!why.isEmpty())
                return fail(HistoryOpen::Outcome::Refused, why);
        }
        m_folder = std::move(at->folder);
        m_name = at->name;
        const QByteArray folder = folderPath(m_folder.get());
        if (folder.isEmpty())
            return fail(HistoryOpen::Outcome::Failed, QStringLiteral("its folder has no name"));
        m_realPath = folder == "/" ? "/" + m_name : folder + "/" + m_name;
        // A file found damaged is moved aside once; a second damage is a failure.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Step step = attemptOpen();
            if (step == Step::Done || step == Step::Stop)
                return std::move(m_result);
            if (!moveAside())
                return fail(HistoryOpen::Outcome::Failed,
                    QStringLiteral("it is damaged and cannot be moved aside: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        return fail(HistoryOpen::Outcome::Failed, QStringLiteral("a new file is damaged too"));
    }

private:
    enum class Step { Done, Stop, Damaged };

    HistoryOpen fail(HistoryOpen::Outcome outcome, const QString &why)
    {
        m_result.db.close();
        m_result.lock.reset();
        m_result.outcome = outcome;
        m_result.problem = QStringLiteral("%1: %2").arg(shown(m_path), why);
        return std::move(m_result);
    }

    Step stop(HistoryOpen::Outcome outcome, const QString &why)
    {
        m_result = fail(outcome, why);
        return Step::Stop;
    }

    Step attemptOpen()
    {
        Fd fd(::openat(m_folder.get(), m_name.constData(),
            O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
        struct stat st = {};
        if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0) {
            const int error = errno;
            return stop(error == ELOOP ? HistoryOpen::Outcome::Refused : HistoryOpen::Outcome::Failed,
                QString::fromLocal8Bit(std::strerror(error)));
        }
        const QString why = refusal(st);
        if (!why.isEmpty())
            return stop(HistoryOpen::Outcome::Refused, why);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return stop(HistoryOpen::Outcome::InUse,
                    QStringLiteral("in use by another terminal"));
            return stop(HistoryOpen::Outcome::Failed, QString::fromLocal8Bit(std::strerror(errno)));
        }
        m_result.lock = std::move(fd);
        if (st.st_size > 0 && !hasSqliteHeader(m_result.lock.get()))
            return Step::Damaged;

        sqlite3 *handle = nullptr;
        const int opened = sqlite3_open_v2(m_realPath.constData(), &handle,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
        m_result.db = SqliteDb(handle);
        if (opened != SQLITE_OK)
            return sqliteStep(opened);
        sqlite3_busy_timeout(handle, kWriterBusyMs);
        sqlite3_extended_result_codes(handle, 1);
        // Another program's file is moved aside as it is, before anything is written to it.
        const std::optional<bool> ours = isHistoryFile(m_result.db);
        if (!ours) {
            const int code = sqlite3_errcode(handle);
            return code == SQLITE_OK ? Step::Damaged : sqliteStep(code);
        }
        if (!*ours)
            return Step::Damaged;
        SqliteStatement wal(m_result.db, "PRAGMA journal_mode=WAL");
        const int walCode = wal.isValid() ? wal.step() : sqlite3_errcode(handle);
        if (walCode != SQLITE_ROW)
            return sqliteStep(walCode);
        if (wal.columnText(0) != u"wal")
            return stop(HistoryOpen::Outcome::Failed, QStringLiteral("no write-ahead log"));
        wal = {};
        // A commit is on the disk when it returns: a power cut loses at most the batch being
        // written, once a poll cycle.
        if (const int code = m_result.db.exec("PRAGMA synchronous=FULL"); code != SQLITE_OK)
            return sqliteStep(code);
        if (!createSchema(m_result.db)) {
            const int code = sqlite3_errcode(handle);
            return code == SQLITE_OK || isDamageCode(code) ? Step::Damaged : sqliteStep(code);
        }
        SqliteStatement check(m_result.db, "PRAGMA quick_check");
        const int checked = check.isValid() ? check.step() : sqlite3_errcode(handle);
        if (checked != SQLITE_ROW)
            return sqliteStep(checked);
        if (check.columnText(0) != u"ok")
            return Step::Damaged;
        m_result.outcome = HistoryOpen::Outcome::Opened;
        return Step::Done;
    }

    Step sqliteStep(int code)
    {
        if (isDamageCode(code))
            return Step::Damaged;
        const QString text = m_result.db.isOpen() ? m_result.db.errorText()
                                                  : QString::fromUtf8(sqlite3_errstr(code));
        if (isBusy(code))
            return stop(HistoryOpen::Outcome::InUse, QStringLiteral("in use: %1").arg(text));
        return stop(HistoryOpen::Outcome::Failed, text);
    }

    // The file, its log and its index get one new name; the lock goes with the old file.
    bool moveAside()
    {
        m_result.db.close();
        const QByteArray stamp = QDateTime::fromMSecsSinceEpoch(m_nowMs)
                                     .toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                     .toLatin1();
        const QByteArray aside = m_name + ".damaged-" + stamp;
        for (const char *suffix : {"-wal", "-shm"}) {
            const QByteArray from = m_name + suffix;
            const QByteArray to = aside + suffix;
            if (::renameat(m_folder.get(), from.constData(), m_folder.get(), to.constData()) != 0
                && errno != ENOENT)
                return false;
        }
        const bool moved
            = ::renameat(m_folder.get(), m_name.constData(), m_folder.get(), aside.constData()) == 0;
        m_result.lock.reset();
        if (moved)
            m_result.movedAside = QString::fromLocal8Bit(aside);
        return moved;
    }

    QByteArray m_path;
    qint64 m_nowMs;
    Fd m_folder;
    QByteArray m_name;
    QByteArray m_realPath;
    HistoryOpen m_result;
};

} // namespace

HistoryOpen openHistoryForWriting(const QByteArray &path, qint64 nowMs)
{
    return WriterOpening(path, nowMs).run();
}

HistoryOpen openHistoryForReading(const QByteArray &path)
{
    HistoryOpen result;
    const std::optional<PathLocation> at = locatePath(path);
    if (at && !at->entry) {
        result.outcome = HistoryOpen::Outcome::Opened;
        return result;
    }
    const QString why = at ? refusal(*at->entry)
                           : QStringLiteral("no such folder, or a link on the path that is not followed");
    if (!why.isEmpty()) {
        result.outcome = HistoryOpen::Outcome::Refused;
        result.problem = QStringLiteral("%1: %2").arg(shown(path), why);
        return result;
    }
    const QByteArray folder = folderPath(at->folder.get());
    const QByteArray real = folder == "/" ? "/" + at->name : folder + "/" + at->name;
    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(real.constData(), &handle,
        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    result.db = SqliteDb(handle);
    if (opened != SQLITE_OK) {
        result.problem = QStringLiteral("%1: %2").arg(shown(path), result.db.errorText());
        result.db.close();
        return result;
    }
    sqlite3_busy_timeout(handle, kReaderBusyMs);
    const std::optional<qint64> application = result.db.integer("PRAGMA application_id");
    if (application != kHistoryApplicationId) {
        result.problem = QStringLiteral("%1: not a history file").arg(shown(path));
        result.db.close();
        return result;
    }
    result.outcome = HistoryOpen::Outcome::Opened;
    return result;
}
