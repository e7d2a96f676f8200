/*
 * Checks how a stream of bytes is cut into chunks, by silence and by size. Times are handed in as
 * offsets from a fixed start, so no test waits. feed() returns the chunks that a late byte or the
 * limit of 2048 bytes completes; the rest stays collected until takeDue() is asked more than 100
 * ms after the last byte. The table test feeds whole series of runs this way, the other two look
 * at the deadline and the bytes still held.
 */
#include "link/ChunkCutter.h"

#include <QList>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

// A run of bytes arriving `at` after the start; the bytes count from 0 upwards, so a chunk's
// contents show where it was cut.
struct Arrival
{
    Clock::TimePoint::duration at;
    int count;
};
Q_DECLARE_METATYPE(QList<Arrival>)

class TestChunkCutter : public QObject
{
    Q_OBJECT

private slots:
    void cutting_data();
    void cutting();
    void deadline();
    void bytesAfterTheGapStartANewChunk();
};

// Bytes at the line's pace: one character every 0.9375 ms at 9600 bit/s 7N1.
static QList<Arrival> atLineSpeed(Clock::TimePoint::duration start, int count)
{
    QList<Arrival> arrivals;
    // Nine bits a character (start, seven data, stop) at 9600 bit/s. Each byte is a run of its
    // own, so it is fed by itself.
    for (int i = 0; i < count; ++i)
        arrivals.append({start + i * 937500ns, 1});
    return arrivals;
}

void TestChunkCutter::cutting_data()
{
    QTest::addColumn<QList<Arrival>>("arrivals");
    QTest::addColumn<QList<int>>("chunkSizes");

    QTest::newRow("one 79-byte reply at once") << QList<Arrival>{{0ms, 79}} << QList<int>{79};
    // The bytes take 189 ms in all and still make one chunk: the gap counts from the last byte,
    // not from the first.
    QTest::newRow("one 203-byte reply at line speed") << atLineSpeed(0ms, 203) << QList<int>{203};
    QTest::newRow("a reply in 16 ms batches") << QList<Arrival>{{0ms, 16}, {16ms, 16}, {32ms, 16},
        {48ms, 16}, {64ms, 15}} << QList<int>{79};
    QTest::newRow("a gap of exactly 100 ms joins")
        << QList<Arrival>{{0ms, 40}, {100ms, 39}} << QList<int>{79};
    QTest::newRow("a gap of 100 ms and 1 ns cuts")
        << QList<Arrival>{{0ms, 40}, {100ms + 1ns, 39}} << QList<int>{40, 39};
    QTest::newRow("a pause of 150 ms after byte 40 of a reply")
        << (atLineSpeed(0ms, 40) + atLineSpeed(40 * 937500ns + 150ms, 39)) << QList<int>{40, 39};
    QTest::newRow("two 43-byte replies 50 ms apart")
        << (atLineSpeed(0ms, 43) + atLineSpeed(42 * 937500ns + 50ms, 43)) << QList<int>{86};
    QTest::newRow("3000 bytes at once") << QList<Arrival>{{0ms, 3000}} << QList<int>{2048, 952};
    QTest::newRow("exactly 2048 bytes") << QList<Arrival>{{0ms, 2048}} << QList<int>{2048};
    QTest::newRow("5000 bytes at once")
        << QList<Arrival>{{0ms, 5000}} << QList<int>{2048, 2048, 904};
    QTest::newRow("the limit reached across two runs")
        << QList<Arrival>{{0ms, 2040}, {10ms, 20}} << QList<int>{2048, 12};
    QTest::newRow("a gap after the limit still cuts")
        << QList<Arrival>{{0ms, 2050}, {200ms, 5}} << QList<int>{2048, 2, 5};
    // Had the empty run restarted the gap, only 70 ms would lie before the last ten bytes, and the
    // row would give one chunk of 20.
    QTest::newRow("an empty run changes nothing")
        << QList<Arrival>{{0ms, 10}, {80ms, 0}, {150ms, 10}} << QList<int>{10, 10};
}

// Feeds the arrivals, asking for a due chunk only after the last one, long after it: chunks
// before that come out of feed() alone.
void TestChunkCutter::cutting()
{
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QList<int>, chunkSizes);

    const Clock::TimePoint start{};
    ChunkCutter cutter;
    std::vector<ChunkCutter::Chunk> chunks;
    std::vector<char> sent;
    for (const Arrival &arrival : arrivals) {
        std::vector<char> bytes;
        // Counts on across runs, as `sent` grows only after this loop; the value wraps after 256
        // bytes.
        for (int i = 0; i < arrival.count; ++i)
            bytes.push_back(char(sent.size() + bytes.size()));
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        for (auto &chunk : cutter.feed(bytes.data(), bytes.size(), start + arrival.at))
            chunks.push_back(std::move(chunk));
    }
    // Takes what no later byte pushed out; after this the cutter must hold nothing.
    if (auto chunk = cutter.takeDue(start + arrivals.last().at + 1s))
        chunks.push_back(std::move(*chunk));
    QCOMPARE(cutter.collected(), 0u);

    QList<int> sizes;
    std::vector<char> received;
    for (const auto &chunk : chunks) {
        sizes.append(int(chunk.size()));
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    QCOMPARE(sizes, chunkSizes);
    QVERIFY(received == sent);
}

void TestChunkCutter::deadline()
{
    const Clock::TimePoint start{};
    ChunkCutter cutter;
    QVERIFY(!cutter.deadline());
    QVERIFY(!cutter.isDue(start + 1h));

    cutter.feed("ab", 2, start);
    cutter.feed("c", 1, start + 30ms);
    // Counted from the last byte: 30 + 100 ms. The deadline itself is not yet due, in line with
    // the gap of exactly 100 ms that joins, and a refused takeDue() leaves the three bytes in
    // place.
    QCOMPARE(*cutter.deadline(), start + 130ms);
    QVERIFY(!cutter.isDue(start + 130ms));
    QVERIFY(!cutter.takeDue(start + 130ms));
    QCOMPARE(cutter.collected(), 3u);
    QVERIFY(cutter.isDue(start + 130ms + 1ns));

    const auto chunk = cutter.takeDue(start + 130ms + 1ns);
    QVERIFY(chunk);
    QCOMPARE(QByteArray(chunk->data(), qsizetype(chunk->size())), QByteArray("abc"));
    QVERIFY(!cutter.deadline());
    QVERIFY(!cutter.takeDue(start + 1h));
}

void TestChunkCutter::bytesAfterTheGapStartANewChunk()
{
    const Clock::TimePoint start{};
    ChunkCutter cutter;
    QVERIFY(cutter.feed("abc", 3, start).empty());
    // takeDue() was not asked in between, so feed() has to notice the 101 ms itself: it returns
    // the old chunk and keeps only the new bytes, whose deadline is 101 + 100 ms.
    const auto done = cutter.feed("de", 2, start + 101ms);
    QCOMPARE(done.size(), 1u);
    QCOMPARE(QByteArray(done[0].data(), qsizetype(done[0].size())), QByteArray("abc"));
    QCOMPARE(cutter.collected(), 2u);
    QCOMPARE(*cutter.deadline(), start + 201ms);
}

QTEST_GUILESS_MAIN(TestChunkCutter)
#include "tst_chunkcutter.moc"
