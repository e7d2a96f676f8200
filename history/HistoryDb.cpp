#include "history/HistoryDb.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <utility>

namespace {

// count (u32), min (u16), max (u16), mean (f32), little-endian.
constexpr int kSeriesBytes = 12;
constexpr int kSpanBytes = kSeriesBytes * kSeriesCount;
constexpr qsizetype kMaxEventText = 200;

} // namespace

SqliteDb::SqliteDb(SqliteDb &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{ }

SqliteDb &SqliteDb::operator=(SqliteDb &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

SqliteDb::~SqliteDb()
{
    close();
}

void SqliteDb::close()
{
    if (m_db)
        sqlite3_close_v2(std::exchange(m_db, nullptr));
}

int SqliteDb::exec(const char *sql) const
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

std::optional<qint64> SqliteDb::integer(const char *sql) const
{
    SqliteStatement statement(*this, sql);
    if (!statement.isValid() || statement.step() != SQLITE_ROW)
        return std::nullopt;
    return statement.columnInt(0);
}

QString SqliteDb::errorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not open");
}

SqliteStatement::SqliteStatement(const SqliteDb &db, const char *sql)
{
    if (sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr))
{ }

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bind(int index, const QByteArray &blob)
{
    sqlite3_bind_blob(m_stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindText(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

int SqliteStatement::step()
{
    return sqlite3_step(m_stmt);
}

qint64 SqliteStatement::columnInt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool SqliteStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QByteArray SqliteStatement::columnBlob(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_BLOB)
        return {};
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QByteArray(static_cast<const char *>(data), size);
}

QString SqliteStatement::columnText(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return {};
    const unsigned char *text = sqlite3_column_text(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QString::fromUtf8(reinterpret_cast<const char *>(text), size);
}

bool isDamageCode(int code)
{
    code &= 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT;
}

std::optional<bool> isHistoryFile(const SqliteDb &db)
{
    const std::optional<qint64> application = db.integer("PRAGMA application_id");
    const std::optional<qint64> version = db.integer("PRAGMA user_version");
    const std::optional<qint64> tables = db.integer("SELECT count(*) FROM sqlite_schema");
    if (!application || !version || !tables)
        return std::nullopt;
    if (*tables == 0)
        return *application == 0 || *application == kHistoryApplicationId;
    return *application == kHistoryApplicationId && *version == kHistorySchemaVersion;
}

bool createSchema(const SqliteDb &db)
{
    const std::optional<qint64> tables = db.integer("SELECT count(*) FROM sqlite_schema");
    if (!tables || !isHistoryFile(db).value_or(false))
        return false;
    if (*tables > 0)
        return true;
    const QByteArray sql = QByteArray("BEGIN;"
        "CREATE TABLE minutes(start INTEGER PRIMARY KEY, data BLOB NOT NULL);"
        "CREATE TABLE hours(start INTEGER PRIMARY KEY, data BLOB NOT NULL);"
        "CREATE TABLE events(id INTEGER PRIMARY KEY, wall_ms INTEGER NOT NULL,"
        " kind INTEGER NOT NULL, alarm INTEGER NOT NULL, event_id INTEGER,"
        " controller_id INTEGER, event_type INTEGER, clock_minute INTEGER, clock_hour INTEGER,"
        " clock_date INTEGER, old_word INTEGER, new_word INTEGER, text TEXT NOT NULL);"
        "CREATE INDEX events_by_time ON events(wall_ms);"
        "CREATE INDEX events_by_kind ON events(kind, id);"
        "PRAGMA application_id = ") + QByteArray::number(kHistoryApplicationId)
        + ";PRAGMA user_version = " + QByteArray::number(kHistorySchemaVersion) + ";COMMIT;";
    if (db.exec(sql.constData()) == SQLITE_OK)
        return true;
    db.exec("ROLLBACK");
    return false;
}

QByteArray encodeSpan(const SpanRow &row)
{
    QByteArray bytes(kSpanBytes, '\0');
    uchar *at = reinterpret_cast<uchar *>(bytes.data());
    for (const SeriesAggregate &series : row.series) {
        qToLittleEndian<quint32>(series.count, at);
        qToLittleEndian<quint16>(series.min, at + 4);
        qToLittleEndian<quint16>(series.max, at + 6);
        const float mean = float(series.mean);
        quint32 bits = 0;
        std::memcpy(&bits, &mean, sizeof bits);
        qToLittleEndian<quint32>(bits, at + 8);
        at += kSeriesBytes;
    }
    return bytes;
}

SeriesAggregate decodeSeries(const QByteArray &bytes, int series)
{
    if (bytes.size() != kSpanBytes || series < 0 || series >= kSeriesCount)
        return {};
    const uchar *at = reinterpret_cast<const uchar *>(bytes.constData()) + series * kSeriesBytes;
    SeriesAggregate aggregate;
    aggregate.count = qFromLittleEndian<quint32>(at);
    aggregate.min = qFromLittleEndian<quint16>(at + 4);
    aggregate.max = qFromLittleEndian<quint16>(at + 6);
    const quint32 bits = qFromLittleEndian<quint32>(at + 8);
    float mean = 0;
    std::memcpy(&mean, &bits, sizeof mean);
    aggregate.mean = mean;
    // A float holds the mean of whole numbers up to 65535 to within a hundredth of one.
    const bool sound = aggregate.count > 0 && aggregate.min <= aggregate.max
        && std::isfinite(aggregate.mean) && aggregate.mean >= aggregate.min - 0.01
        && aggregate.mean <= aggregate.max + 0.01;
    if (!sound)
        return {};
    aggregate.mean = std::clamp<double>(aggregate.mean, aggregate.min, aggregate.max);
    return aggregate;
}

std::optional<SpanRow> decodeSpan(qint64 start, const QByteArray &bytes)
{
    if (bytes.size() != kSpanBytes || !plausibleTime(start))
        return std::nullopt;
    SpanRow row;
    row.start = start;
    for (int series = 0; series < kSeriesCount; ++series)
        row.series[series] = decodeSeries(bytes, series);
    return row;
}

QString cleanEventText(const QString &text)
{
    QString clean = text.left(kMaxEventText);
    for (QChar &c : clean) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Format)
            c = u' ';
    }
    return clean;
}
