#pragma once

#include "history/HistoryBatch.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The history file as SQLite holds it: the schema, the rows' encoding, and the handles. Every
// row read back is checked, since the file may hold anything.

// The store's mark in the file's header (PRAGMA application_id), and its schema's version.
constexpr int kHistoryApplicationId = 0x43525648;
constexpr int kHistorySchemaVersion = 1;

// An open database, closed when it goes.
class SqliteDb
{
public:
    SqliteDb() = default;
    explicit SqliteDb(sqlite3 *db)
        : m_db(db)
    { }
    SqliteDb(SqliteDb &&other) noexcept;
    SqliteDb &operator=(SqliteDb &&other) noexcept;
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;
    ~SqliteDb();

    sqlite3 *get() const { return m_db; }
    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Runs statements that return nothing wanted; SQLite's result code.
    int exec(const char *sql) const;
    // The first column of the first row of `sql` as an integer; nothing on an error.
    std::optional<qint64> integer(const char *sql) const;
    QString errorText() const;

private:
    sqlite3 *m_db = nullptr;
};

// A prepared statement, finalised when it goes.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(const SqliteDb &db, const char *sql);
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    ~SqliteStatement();

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }
    // Rewinds the statement and clears its bindings.
    void reset();
    void bind(int index, qint64 value);
    void bind(int index, const QByteArray &blob);
    void bindText(int index, const QString &text);
    void bindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    qint64 columnInt(int column) const;
    bool columnIsNull(int column) const;
    QByteArray columnBlob(int column) const;
    QString columnText(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// SQLite's word for a file that is no database or a damaged one.
bool isDamageCode(int code);

// Whether the file is the store's own, or empty; nothing when it cannot be read.
std::optional<bool> isHistoryFile(const SqliteDb &db);
// The tables, made when missing; false on a file that holds another application's tables.
bool createSchema(const SqliteDb &db);

// A span row's bytes in the file, and back; nothing for bytes that are no span row. Series
// whose values the bytes do not hold together are left empty.
QByteArray encodeSpan(const SpanRow &row);
std::optional<SpanRow> decodeSpan(qint64 start, const QByteArray &bytes);
// One series of a span row's bytes, as decodeSpan would give it.
SeriesAggregate decodeSeries(const QByteArray &bytes, int series);

// An event's text as the file holds it, made fit for one line of the list: control characters
// replaced and the length bounded.
QString cleanEventText(const QString &text);

// The wall times a row may carry: from 1990 to 2200; anything else in the file is not taken.
constexpr qint64 kEarliestMs = 631152000000LL;
constexpr qint64 kLatestMs = 7258118400000LL;
constexpr bool plausibleTime(qint64 ms)
{
    return ms >= kEarliestMs && ms < kLatestMs;
}
