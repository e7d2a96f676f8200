// The history store on real SQLite files: what it writes reads back, the first readings after
// a restart, a minute written twice, retention, and the faults: a damaged file, a lock held by
// another terminal, a path refused, a full disk, and a writer killed while it writes.

#include "history/HistoryFile.h"
#include "history/HistoryReader.h"
#include "history/HistorySettings.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "history/TerminalHistory.h"
#include "platform/Clock.h"
#include "tests/GoldenCycle.h"
#include "tests/ManualClock.h"
#include "tests/SmallTmpfs.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr qint64 kNow = 1'767'225'600'000; // a whole hour
constexpr qint64 kDayMs = 86'400'000;
constexpr int kWaitMs = 20'000;
constexpr uid_t kOtherUser = 4242;

RecordedEvent operatorEvent(qint64 wallMs, const QString &detail)
{
    RecordedEvent event;
    event.wallMs = wallMs;
    event.kind = EventKind::Operator;
    event.which = quint8(OperatorEvent::CountersReset);
    event.detail = detail;
    return event;
}

// `baseline` marks a first reading after a start. oldWord is left unset, and the text then shows
// the new word alone, such as "System Alarm 0004"; a caller that wants "0000 -> 0008" sets oldWord
// itself.
RecordedEvent wordEvent(qint64 wallMs, EventKind kind, quint16 word, bool baseline)
{
    RecordedEvent event;
    event.wallMs = wallMs;
    event.kind = kind;
    event.newWord = word;
    event.baseline = baseline;
    return event;
}

// Series 0 is the one read back as {Series::RoomTemperature, 0}. The values are tenths, so 215
// reads back as 21.5.
SpanRow minuteOf(qint64 start, std::initializer_list<quint16> roomTemperatures)
{
    SpanRow row;
    row.start = start;
    for (quint16 value : roomTemperatures)
        row.series[0].add(value);
    return row;
}

// The batch takes the time of its last event, or kNow when it has none. That has to be read from
// batch.events, since `events` has been moved from by then.
HistoryBatch batchOf(QList<RecordedEvent> events, QList<SpanRow> minutes = {})
{
    HistoryBatch batch;
    batch.events = std::move(events);
    batch.minutes = std::move(minutes);
    batch.wallMs = batch.events.isEmpty() ? kNow : batch.events.last().wallMs;
    return batch;
}

// The reader gives the newest event first; prepending each one turns the list round, so the tests
// write what they expect in order of time. It takes 1000 events at most.
QStringList texts(const HistoryReader &reader)
{
    QStringList list;
    for (const HistoryEvent &event : reader.events(0, 1000))
        list.prepend(event.text);
    return list;
}

// The sqlite3 program's answer to `sql` on `path`.
QString sqlite(const QString &path, const QString &sql)
{
    // Standard error is joined to the answer, so a statement that succeeds without rows gives an
    // empty string, and an error shows up as text. A program that cannot start, or runs past
    // kWaitMs, gives "sqlite3 did not end".
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path, sql});
    if (!process.waitForFinished(kWaitMs))
        return QStringLiteral("sqlite3 did not end");
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())
        .trimmed();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One whole run of a store: it opens the file, writes the batches and is destroyed on return,
// which frees the file for the next store. Two calls in a row thus act as a restart. A failing
// check in here returns from this function only; the calling test goes on, with the failure
// recorded.
void storeAll(const QString &path, const QList<HistoryBatch> &batches)
{
    HistoryStore store(QFile::encodeName(path), 400, Clock::system());
    for (const HistoryBatch &batch : batches)
        store.submit(batch);
    QVERIFY(store.waitIdle(kWaitMs));
    QCOMPARE(store.state(), HistoryStore::State::Writing);
}

} // namespace

// The tests drive a HistoryStore through submit and waitIdle, then look at the file through
// HistoryReader or the sqlite3 program, which show what really reached it. The write may still be
// under way when submit returns, so a check on the file has to come after waitIdle. Each test and
// data row has a folder of its own from init.
class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesWhatReadsBack();
    void firstReadingsAfterARestart_data();
    void firstReadingsAfterARestart();
    void aMinuteWrittenTwiceIsMerged();
    void retentionMakesHoursAndDropsTheOldest();
    void untrustedRowsAreLeftOut();
    void aDamagedFileIsMovedAside_data();
    void aDamagedFileIsMovedAside();
    void aFileInUseByAnotherTerminal();
    void refusedPaths_data();
    void refusedPaths();
    void aFullDiskHoldsAndResumes();
    void killedWhileWritingLosesAtMostTheLastBatch();
    void aTerminalsHistoryReachesTheFile();
    void whereTheSettingsPutTheFile_data();
    void whereTheSettingsPutTheFile();

private:
    QString m_path;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("state/corvane/history.sqlite"));
}

void TestHistoryStore::writesWhatReadsBack()
{
    storeAll(m_path,
        {batchOf({operatorEvent(kNow, QStringLiteral("a")),
                     wordEvent(kNow + 1, EventKind::SystemAlarm, 4, false)},
            {minuteOf(kNow, {215, 225}), minuteOf(kNow + kMinuteMs, {230})})});
    // The folders made are the user's alone.
    QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("state/corvane"))).permissions()
            & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
        QFile::Permissions());
    const HistoryReader reader(QFile::encodeName(m_path));
    // Newest first: the alarm at kNow + 1 comes before the reset at kNow.
    const QList<HistoryEvent> events = reader.events(0, 10);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].text, QStringLiteral("System Alarm 0004"));
    QVERIFY(events[0].alarm);
    QCOMPARE(events[0].kind, EventKind::SystemAlarm);
    QCOMPARE(events[1].text, QStringLiteral("counters reset: a"));
    // The first argument is an id to go back from, and only the older event is left; 0 starts at
    // the newest.
    QCOMPARE(reader.events(events[0].id, 10).size(), 1);
    // Both minutes lie within the hour asked for. The first held 215 and 225, hence 21.5, 22.0 and
    // 22.5 below.
    const QList<TrendPoint> points
        = reader.trend({Series::RoomTemperature, 0}, kNow, kNow + kHourMs);
    QCOMPARE(points.size(), 2);
    QCOMPARE(points[0].startMs, kNow);
    QCOMPARE(points[0].spanMs, kMinuteMs);
    QCOMPARE(points[0].min, 21.5);
    QCOMPARE(points[0].mean, 22.0);
    QCOMPARE(points[0].max, 22.5);
    QVERIFY(reader.trend({Series::RoomHumidity, 0}, kNow, kNow + kHourMs).isEmpty());
    QCOMPARE(sqlite(m_path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
}

// The first run ends on word 0000. A first reading of 0 after the restart tells nothing new and
// adds no event; a reading of 2 is stored as a change, with the old word 0000 taken from the file.
void TestHistoryStore::firstReadingsAfterARestart_data()
{
    QTest::addColumn<quint16>("wordAfterRestart");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the word kept: nothing new") << quint16(0) << QStringList{
        QStringLiteral("System Alarm 0000"), QStringLiteral("System Alarm 0000 -> 0008"),
        QStringLiteral("System Alarm 0008 -> 0000")};
    QTest::newRow("another word: a change from the one kept") << quint16(2) << QStringList{
        QStringLiteral("System Alarm 0000"), QStringLiteral("System Alarm 0000 -> 0008"),
        QStringLiteral("System Alarm 0008 -> 0000"), QStringLiteral("System Alarm 0000 -> 0002")};
}

void TestHistoryStore::firstReadingsAfterARestart()
{
    QFETCH(quint16, wordAfterRestart);
    QFETCH(QStringList, expected);
    RecordedEvent rise = wordEvent(kNow + 1, EventKind::SystemAlarm, 8, false);
    rise.oldWord = 0;
    RecordedEvent fall = wordEvent(kNow + 2, EventKind::SystemAlarm, 0, false);
    fall.oldWord = 8;
    storeAll(m_path, {batchOf({wordEvent(kNow, EventKind::SystemAlarm, 0, true), rise, fall})});
    // This word is marked as a baseline and carries no old word; the second store, opened on the
    // same file, has to find the last one kept there.
    storeAll(m_path, {batchOf({wordEvent(kNow + 9, EventKind::SystemAlarm, wordAfterRestart, true)})});
    QCOMPARE(texts(HistoryReader(QFile::encodeName(m_path))), expected);
}

// The clock set back, or a restart within a minute, brings the same minute again.
void TestHistoryStore::aMinuteWrittenTwiceIsMerged()
{
    storeAll(m_path, {batchOf({}, {minuteOf(kNow, {200, 210})}), batchOf({}, {minuteOf(kNow, {260})})});
    const QList<TrendPoint> points = HistoryReader(QFile::encodeName(m_path))
                                         .trend({Series::RoomTemperature, 0}, kNow, kNow + 1);
    QCOMPARE(points.size(), 1);
    QCOMPARE(points[0].min, 20.0);
    QCOMPARE(points[0].max, 26.0);
    // The merge weighs by count: (200 + 210 + 260) / 3 is 223.3 tenths, or 22.33 as read back.
    // Averaging the means of the two rows, 20.5 and 26.0, would give 23.25.
    QVERIFY(qAbs(points[0].mean - 67.0 / 3) < 0.001);
}

// The rows sit on either side of the limits. Of the events, 401 days is past the 400 kept and 399
// is not; of the minutes, the one of 401 days is dropped, those of 40 days are folded into hours,
// and the one a day old stays a minute.
void TestHistoryStore::retentionMakesHoursAndDropsTheOldest()
{
    // kNow is a whole hour, so `old` is one too: the minutes at old and old + 59 min belong to the
    // same hour, and the one at old + 1 h to the next.
    const qint64 old = kNow - 40 * kDayMs;
    storeAll(m_path,
        {batchOf({operatorEvent(kNow - 401 * kDayMs, QStringLiteral("gone")),
                     operatorEvent(kNow - 399 * kDayMs, QStringLiteral("kept"))},
            {minuteOf(kNow - 401 * kDayMs, {100}), minuteOf(old, {200}),
                minuteOf(old + 59 * kMinuteMs, {300}), minuteOf(old + kHourMs, {400}),
                minuteOf(kNow - kDayMs, {500})})});
    {
        // The store in storeAll is gone by now, so the file can be opened for writing again; the
        // braces end this use of it before the reader looks.
        HistoryOpen file = openHistoryForWriting(QFile::encodeName(m_path), kNow);
        QCOMPARE(file.outcome, HistoryOpen::Outcome::Opened);
        HistoryWriter writer(file.db, 400);
        int code = 0;
        int steps = 0;
        // A true answer asks for another step. The cap of 100 keeps the loop from hanging the test
        // if the answer never turns false, and `code` tells an error from a normal end.
        while (writer.retentionStep(kNow, &code) && steps < 100)
            ++steps;
        QCOMPARE(code, 0);
    }
    const HistoryReader reader(QFile::encodeName(m_path));
    QCOMPARE(texts(reader), QStringList{QStringLiteral("counters reset: kept")});
    const QList<TrendPoint> points
        = reader.trend({Series::RoomTemperature, 0}, kNow - 500 * kDayMs, kNow);
    // Two hours and a minute remain: 200 and 300 merged into one hour with minimum 20.0, maximum
    // 30.0 and mean 25.0, the 400 alone in the next hour, and the recent 500 still with a span of
    // one minute.
    QCOMPARE(points.size(), 3);
    QCOMPARE(points[0].startMs, old);
    QCOMPARE(points[0].spanMs, kHourMs);
    QCOMPARE(points[0].min, 20.0);
    QCOMPARE(points[0].max, 30.0);
    QCOMPARE(points[0].mean, 25.0);
    QCOMPARE(points[1].startMs, old + kHourMs);
    QCOMPARE(points[1].spanMs, kHourMs);
    QCOMPARE(points[2].startMs, kNow - kDayMs);
    QCOMPARE(points[2].spanMs, kMinuteMs);
}

void TestHistoryStore::untrustedRowsAreLeftOut()
{
    storeAll(m_path, {batchOf({operatorEvent(kNow, QStringLiteral("sound"))}, {minuteOf(kNow, {250})})});
    // Each planted row is odd in one way: an unknown kind, control characters in the text, a
    // negative time, a blob of two bytes, a blob of 600 zero bytes, and text in place of a blob.
    // arg() fills both %1 at once, so the first two events share a time.
    const QString planted = sqlite(m_path,
        QStringLiteral("INSERT INTO events(wall_ms, kind, alarm, text) VALUES(%1, 99, 0, 'odd kind');"
                       "INSERT INTO events(wall_ms, kind, alarm, text) VALUES(%1, 4, 0,"
                       " 'two' || char(10) || 'lines' || char(27) || '[2J');"
                       "INSERT INTO events(wall_ms, kind, alarm, text) VALUES(-5, 4, 0, 'no time');"
                       "INSERT INTO minutes(start, data) VALUES(%2, x'0102');"
                       "INSERT INTO minutes(start, data) VALUES(%3, zeroblob(600));"
                       "INSERT INTO hours(start, data) VALUES(%4, 'text');")
            .arg(kNow + 1)
            .arg(kNow + kMinuteMs)
            .arg(kNow + 2 * kMinuteMs)
            .arg(kNow - kHourMs));
    QCOMPARE(planted, QString());
    const HistoryReader reader(QFile::encodeName(m_path));
    // The row with control characters is kept, each of them turned into a space: "two", newline,
    // "lines", escape, "[2J" becomes "two lines [2J". An unknown kind or a negative time leaves
    // the whole row out.
    QCOMPARE(texts(reader),
        (QStringList{QStringLiteral("counters reset: sound"), QStringLiteral("two lines [2J")}));
    const QList<TrendPoint> points
        = reader.trend({Series::RoomTemperature, 0}, kNow - kDayMs, kNow + kDayMs);
    QCOMPARE(points.size(), 1);
    QCOMPARE(points[0].startMs, kNow);
}

void TestHistoryStore::aDamagedFileIsMovedAside_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("sql"); // run by sqlite3 instead, when given
    QTest::newRow("not a database") << QByteArray("[Main]\r\nComPort=1\r\n") << QString();
    // The length of 16 takes in the closing zero byte of the string, which is part of SQLite's
    // file header; the 8192 bytes after it are no valid database.
    QTest::newRow("a database's header over garbage")
        << QByteArray("SQLite format 3", 16) + QByteArray(8192, '\x5A') << QString();
    // A sound SQLite file, but with another program's table in it; it is moved aside just like a
    // damaged one.
    QTest::newRow("another program's database")
        << QByteArray() << QStringLiteral("CREATE TABLE notes(text); INSERT INTO notes VALUES('x');");
}

void TestHistoryStore::aDamagedFileIsMovedAside()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, sql);
    QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
    if (sql.isEmpty())
        QVERIFY(write(m_path, contents));
    else
        QCOMPARE(sqlite(m_path, sql), QString());
    // Read before the store opens the file, to show later that it was moved as it stood, byte for
    // byte.
    const QByteArray before = [&] {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    {
        HistoryStore store(QFile::encodeName(m_path), 400, Clock::system());
        store.submit(batchOf({operatorEvent(kNow, QStringLiteral("after"))}));
        QVERIFY(store.waitIdle(kWaitMs));
        QCOMPARE(store.state(), HistoryStore::State::Writing);
        const QStringList notices = store.takeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(u"kept as history.sqlite.damaged-"), qPrintable(notices[0]));
    }
    const QStringList aside = QDir(QFileInfo(m_path).path())
                                  .entryList({QStringLiteral("history.sqlite.damaged-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(m_path).path() + u'/' + aside[0]);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    QCOMPARE(texts(HistoryReader(QFile::encodeName(m_path))),
        QStringList{QStringLiteral("counters reset: after")});
}

void TestHistoryStore::aFileInUseByAnotherTerminal()
{
    // `first` lives to the end of the test and keeps hold of the file, which is what turns
    // `second` off.
    HistoryStore first(QFile::encodeName(m_path), 400, Clock::system());
    first.submit(batchOf({operatorEvent(kNow, QStringLiteral("first"))}));
    QVERIFY(first.waitIdle(kWaitMs));
    HistoryStore second(QFile::encodeName(m_path), 400, Clock::system());
    QVERIFY(second.waitIdle(kWaitMs));
    QCOMPARE(second.state(), HistoryStore::State::Off);
    const QStringList notices = second.takeNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].startsWith(u"history off: ") && notices[0].contains(u"in use"),
        qPrintable(notices[0]));
    // Submitting to a store that is off neither blocks nor writes.
    second.submit(batchOf({operatorEvent(kNow, QStringLiteral("second"))}));
    first.submit(batchOf({operatorEvent(kNow + 1, QStringLiteral("first again"))}));
    QVERIFY(first.waitIdle(kWaitMs));
    QCOMPARE(texts(HistoryReader(QFile::encodeName(m_path))),
        (QStringList{QStringLiteral("counters reset: first"),
            QStringLiteral("counters reset: first again")}));
}

// The owner of what stands at m_path decides: another user's link or file turns history off, while
// the user's own link is followed to its target.
void TestHistoryStore::refusedPaths_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("refused");
    QTest::newRow("a link of another user") << true << true << true;
    QTest::newRow("a file of another user") << false << true << true;
    QTest::newRow("a link of the user's own is followed") << true << false << false;
}

void TestHistoryStore::refusedPaths()
{
    QFETCH(bool, linked);
    QFETCH(bool, otherOwner);
    QFETCH(bool, refused);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const QString folder = QFileInfo(m_path).path();
    QVERIFY(QDir().mkpath(folder));
    const QString target = m_dir->filePath(QStringLiteral("elsewhere.sqlite"));
    // With a link, the database stands at `target` and m_path is the link to it; otherwise it
    // stands at m_path and nothing is made at `target`.
    const QString planted = linked ? target : m_path;
    storeAll(planted, {batchOf({operatorEvent(kNow, QStringLiteral("planted"))})});
    if (linked)
        QVERIFY(QFile::link(target, m_path));
    // lchown changes the link itself, where chown would follow it and change the target. In the
    // linked case the target thus still belongs to the user, and the refusal comes from the link's
    // owner.
    if (otherOwner)
        QCOMPARE(::lchown(QFile::encodeName(m_path).constData(), kOtherUser, kOtherUser), 0);

    HistoryStore store(QFile::encodeName(m_path), 400, Clock::system());
    store.submit(batchOf({operatorEvent(kNow + 1, QStringLiteral("written"))}));
    QVERIFY(store.waitIdle(kWaitMs));
    const QStringList notices = store.takeNotices();
    if (refused) {
        QCOMPARE(store.state(), HistoryStore::State::Off);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(u"history off: "), qPrintable(notices[0]));
        // Behind a refused link, the target keeps its planted event and gains none. Without a link
        // there is no file at `target`, and the reader gives an empty list.
        QCOMPARE(texts(HistoryReader(QFile::encodeName(target))).size(), linked ? 1 : 0);
    } else {
        QCOMPARE(store.state(), HistoryStore::State::Writing);
        QCOMPARE(texts(HistoryReader(QFile::encodeName(target))).size(), 2);
    }
}

void TestHistoryStore::aFullDiskHoldsAndResumes()
{
    const QString folder = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder));
    SmallTmpfs tmpfs;
    if (!tmpfs.mount(folder, 1024))
        QSKIP("mounting a tmpfs needs root");
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/history.sqlite"));
    // Declared after `tmpfs` and so destroyed before it: the store has ended by the time the
    // object behind the mount goes.
    HistoryStore store(path, 400, Clock::system());
    // One batch is written while there is room, so the database exists before fill() takes the
    // rest of the space.
    store.submit(batchOf({operatorEvent(kNow, QStringLiteral("0"))}));
    QVERIFY(store.waitIdle(kWaitMs));
    QCOMPARE(store.state(), HistoryStore::State::Writing);
    QVERIFY(tmpfs.fill());
    // Batches larger than what the log still had room for.
    const QString longText(100, u'x');
    for (int n = 1; n <= 40; ++n) {
        QList<RecordedEvent> events;
        for (int i = 0; i < 10; ++i)
            events.append(operatorEvent(kNow + n, QString::number(n) + longText));
        store.submit(batchOf(events, {minuteOf(kNow + n * kMinuteMs, {quint16(n)})}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(store.state(), HistoryStore::State::Held, kWaitMs);
    QStringList notices = store.takeNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains(u"full") || notices[0].contains(u"disk"), qPrintable(notices[0]));

    QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
    store.submit(batchOf({operatorEvent(kNow + 41, QStringLiteral("41"))}));
    QTRY_COMPARE_WITH_TIMEOUT(store.state(), HistoryStore::State::Writing, kWaitMs);
    QVERIFY(store.waitIdle(kWaitMs));
    QCOMPARE(store.takeNotices(), QStringList{QStringLiteral("history: writing again")});
    QCOMPARE(store.dropped(), 0u);
    // Nothing was lost while the store was held: 1 event from before, 40 batches of 10 and 1 from
    // after make 402.
    const QList<HistoryEvent> events = HistoryReader(path).events(0, 5000);
    QCOMPARE(events.size(), 1 + 40 * 10 + 1);
    QCOMPARE(sqlite(QString::fromLocal8Bit(path), QStringLiteral("PRAGMA integrity_check")),
        QStringLiteral("ok"));
}

// Each round, the writer is killed after a random number of batches; every batch it said was
// written is in the file, and the file is sound.
void TestHistoryStore::killedWhileWritingLosesAtMostTheLastBatch()
{
    const QString writer = buildDir() + QStringLiteral("/tests/history_writer");
    if (!QFile::exists(writer))
        QSKIP("history_writer is not built");
    // `next` is the number the writer starts from, `lastReported` the latest it has said was
    // written. Both carry over from round to round, since every round adds to the same file.
    qint64 next = 0;
    qint64 lastReported = -1;
    for (int round = 0; round < 8; ++round) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(writer, {m_path, QString::number(next)});
        QVERIFY(process.waitForStarted(kWaitMs));
        const int batches = QRandomGenerator::global()->bounded(2, 40);
        int seen = 0;
        // A read may end in the middle of a line; what follows the last newline stays in `pending`
        // until the rest comes. One read may also hold several lines, so `seen` can pass
        // `batches`.
        QByteArray pending;
        while (seen < batches) {
            QVERIFY2(process.waitForReadyRead(kWaitMs), "the writer stopped reporting");
            pending += process.readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                lastReported = pending.left(newline).toLongLong();
                pending.remove(0, newline + 1);
                ++seen;
            }
        }
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(kWaitMs));
        // SIGKILL leaves the writer no chance to close the database, so sqlite3 is the first to
        // open the file as it was left and goes through SQLite's own recovery.
        QCOMPARE(sqlite(m_path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        const QList<HistoryEvent> events = HistoryReader(QFile::encodeName(m_path)).events(0, 100'000);
        QSet<qint64> present;
        for (const HistoryEvent &event : events)
            present.insert(event.text.section(u' ', 2).toLongLong());
        // Starts at batch 0, not at this round's first, so a loss among what earlier rounds wrote
        // is caught too.
        for (qint64 n = 0; n <= lastReported; ++n)
            QVERIFY2(present.contains(n), qPrintable(QStringLiteral("batch %1 lost").arg(n)));
        // The newest event may belong to a batch that was written but not yet reported when the
        // kill came. With 17 reported and 18 in the file, the next round starts at 19, so no
        // number is used twice.
        next = events.isEmpty() ? 0 : events.first().text.section(u' ', 2).toLongLong() + 1;
    }
}

// What the window hands its history reaches the file at the first tick of a cycle once a batch
// spans 10 s, at once for an operator's event, and at the end of the run.
void TestHistoryStore::aTerminalsHistoryReachesTheFile()
{
    ManualClock clock;
    const qint64 start = clock.msecsSinceEpoch();
    const HistoryReader reader(QFile::encodeName(m_path));
    {
        TerminalHistory history({QFile::encodeName(m_path), 400, {}}, clock);
        history.linkEvent(LinkEvent::PortOpened, QStringLiteral("COM1"), start);
        history.tick(0, start + 1000); // the first cycle's batch goes at once
        QVERIFY(history.store().waitIdle(kWaitMs));
        QCOMPARE(texts(reader), QStringList{QStringLiteral("port opened: COM1")});
        // The last batch went at start + 1000. At 9000 only 8 s have passed; at 11,000 the 10 s
        // are up, but step 1 is not the first of a cycle; step 0 at that same time sends the
        // batch.
        history.linkEvent(LinkEvent::RepliesStopped, {}, start + 2000);
        history.tick(0, start + 9000);
        history.tick(1, start + 11'000);
        QVERIFY(history.store().waitIdle(kWaitMs));
        QCOMPARE(texts(reader).size(), 1);
        history.tick(0, start + 11'000);
        QVERIFY(history.store().waitIdle(kWaitMs));
        QCOMPARE(texts(reader).size(), 2);
        history.operatorEvent(OperatorEvent::PollingPaused, {}, start + 11'500);
        QVERIFY(history.store().waitIdle(kWaitMs));
        QCOMPARE(texts(reader).size(), 3);
        QCOMPARE(history.source().events(0, 1).value(0).text, QStringLiteral("polling paused"));
        // No tick follows. Leaving the braces destroys `history`, and this event still has to be
        // in the file afterwards.
        history.linkEvent(LinkEvent::DeviceLost, QStringLiteral("COM1"), start + 12'000);
    }
    QCOMPARE(texts(reader).last(), QStringLiteral("device lost: COM1"));
    // History off: nothing is made.
    QVERIFY(!TerminalHistory::start({QByteArray(), 400, {}}, clock));
}

// Where the file goes from [History] Path= and the environment; history off by the
// environment (no folder to keep it in) is said in the log, off by Config.ini is not.
void TestHistoryStore::whereTheSettingsPutTheFile_data()
{
    QTest::addColumn<QString>("section"); // Config.ini's [History] lines
    QTest::addColumn<QByteArray>("xdgStateHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("path"); // "CONFIG/" stands for Config.ini's folder
    QTest::addColumn<bool>("saysWhyOff");

    QTest::newRow("XDG_STATE_HOME") << "" << QByteArray("/state/") << QByteArray("/home/op")
                                    << QByteArray("/state/corvane/history.sqlite") << false;
    QTest::newRow("HOME") << "" << QByteArray() << QByteArray("/home/op")
                          << QByteArray("/home/op/.local/state/corvane/history.sqlite") << false;
    // Only an absolute XDG_STATE_HOME counts; with a relative one, the folder under HOME is used.
    QTest::newRow("relative XDG_STATE_HOME: HOME") << "" << QByteArray("state")
        << QByteArray("/home/op") << QByteArray("/home/op/.local/state/corvane/history.sqlite")
        << false;
    QTest::newRow("neither: off, said once") << "" << QByteArray() << QByteArray() << QByteArray()
                                             << true;
    QTest::newRow("relative HOME alone: off, said") << "" << QByteArray() << QByteArray("home")
                                                    << QByteArray() << true;
    QTest::newRow("neither, Path= given") << "Path=/var/h.sqlite\n" << QByteArray() << QByteArray()
                                          << QByteArray("/var/h.sqlite") << false;
    QTest::newRow("neither, Path= relative") << "Path=h.sqlite\n" << QByteArray() << QByteArray()
                                             << QByteArray("CONFIG/h.sqlite") << false;
    // An empty Path= wins over an environment that would give a folder, and offReason stays empty.
    QTest::newRow("Path= empty: off, not said") << "Path=\n" << QByteArray("/state")
                                                << QByteArray("/home/op") << QByteArray() << false;
}

void TestHistoryStore::whereTheSettingsPutTheFile()
{
    QFETCH(QString, section);
    QFETCH(QByteArray, xdgStateHome);
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, path);
    QFETCH(bool, saysWhyOff);
    const QByteArray oldXdg = qgetenv("XDG_STATE_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    // qgetenv gives a null array for a variable that is not set, so restoring by way of isNull()
    // unsets it again instead of leaving it set but empty.
    const auto setOrUnset = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    setOrUnset("XDG_STATE_HOME", xdgStateHome);
    setOrUnset("HOME", home);
    QFile config(m_dir->filePath(QStringLiteral("Config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[History]\n" + section.toUtf8());
    config.close();
    const HistorySettings settings = readHistorySettings(ProfileFile(config.fileName()));
    // Put back before the comparisons: a failing QCOMPARE returns from the function at once and
    // would leave the changed environment to what runs next.
    setOrUnset("XDG_STATE_HOME", oldXdg);
    setOrUnset("HOME", oldHome);
    QCOMPARE(settings.path,
        QByteArray(path).replace("CONFIG/", QFile::encodeName(m_dir->path()) + '/'));
    QCOMPARE(!settings.offReason.isEmpty(), saysWhyOff);
    if (saysWhyOff)
        QVERIFY(settings.offReason.startsWith(QStringLiteral("history off: ")));
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
