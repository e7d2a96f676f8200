#include "terminal/LogLineCounter.h"

#include <QFontDatabase>
#include <QTest>

namespace {

constexpr qreal kMemoWidth = 733;
const QString kStamp = QStringLiteral("2026/12/24 21:00:00：");

// The dump of `count` bytes as the log writes it: two hex digits and a blank per byte.
QString dump(int count, int seed)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::asprintf("%02X ", (i * 37 + seed) & 0xFF);
    return text;
}

// A short message of its own shape: letters, which the counter never takes as interchangeable.
QString shape(int index)
{
    QString letters;
    for (int n = index + 1; n > 0; n /= 26)
        letters += QChar(u'a' + n % 26);
    return QStringLiteral("recv ") + letters;
}

} // namespace

class tst_LogLineCounter : public QObject
{
    Q_OBJECT

private slots:
    void cacheIsBounded_data();
    void cacheIsBounded();
};

void tst_LogLineCounter::cacheIsBounded_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QStringList>("entries");

    // What a flood brings: dumps of many lengths, each shape once, more of them than the cache
    // keeps by number.
    QStringList dumps;
    for (int count = 1; count <= 2048; count += 3)
        dumps << kStamp + dump(count, count);
    QStringList shapes;
    for (int i = 0; i < 3 * int(LogLineCounter::kMaxCached); ++i)
        shapes << kStamp + shape(i);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QTest::newRow("dumps of many lengths, fixed font") << fixed << dumps;
    QTest::newRow("dumps of many lengths, general font") << general << dumps;
    QTest::newRow("many short shapes") << general << shapes;
}

// However many shapes come, the kept entries stay within their bound, and a count that the cache
// gives after starting over is the entry's own.
void tst_LogLineCounter::cacheIsBounded()
{
    QFETCH(QFont, font);
    QFETCH(QStringList, entries);

    LogLineCounter counter;
    qsizetype peak = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &entry = entries.at(i);
        const int lines = counter.displayLines(entry, font, kMemoWidth);
        peak = std::max(peak, counter.cachedChars());
        // The same entry again comes from the cache; a fresh counter lays it out.
        QCOMPARE(counter.displayLines(entry, font, kMemoWidth), lines);
        if (i % 16 == 0)
            QCOMPARE(LogLineCounter().displayLines(entry, font, kMemoWidth), lines);
    }
    QVERIFY2(peak <= LogLineCounter::kMaxCachedChars,
        qPrintable(QStringLiteral("%1 characters kept").arg(peak)));
    QVERIFY(peak > 0);
}

QTEST_MAIN(tst_LogLineCounter)
#include "tst_loglinecounter.moc"
