// What the log says of received chunks, without a window: each chunk while the flood budget
// lasts, and one line for those it left out, said when their second is over or before the next
// chunk shown, whichever comes first, and only once.

#include "terminal/ReceiveLog.h"
#include "tests/ManualClock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray kNoise(2048, '\x5A');

QString dumpOf(const QByteArray &bytes)
{
    QString dump;
    for (const char c : bytes)
        dump += QString::asprintf("%02X ", quint8(c));
    return dump;
}

} // namespace

class TestReceiveLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsEachChunkWithinItsBudget();
    void saysWhatItLeftOut_data();
    void saysWhatItLeftOut();

private:
    void receive(const QByteArray &chunk, int times = 1);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ReceiveLog> m_receiveLog;
    QStringList m_log;
};

void TestReceiveLog::init()
{
    m_clock = std::make_unique<ManualClock>();
    m_log.clear();
    m_receiveLog = std::make_unique<ReceiveLog>(
        *m_clock, [this](const QString &line) { m_log.append(line); });
}

void TestReceiveLog::cleanup()
{
    m_receiveLog.reset();
    m_clock.reset();
}

void TestReceiveLog::receive(const QByteArray &chunk, int times)
{
    for (int i = 0; i < times; ++i)
        m_receiveLog->chunkReceived(chunk, quint16(chunk.size()));
}

// The length is the chunk's, the dump what the caller hands of it.
void TestReceiveLog::showsEachChunkWithinItsBudget()
{
    const QByteArray reply = ":01040200F5F4\r\n";
    receive(reply);
    m_receiveLog->chunkReceived(QByteArrayView(kNoise).first(3), 2048);
    QCOMPARE(m_log,
        (QStringList{QStringLiteral("recv(15):"), dumpOf(reply), QStringLiteral("recv(2048):"),
            QStringLiteral("5A 5A 5A ")}));
}

void TestReceiveLog::saysWhatItLeftOut_data()
{
    QTest::addColumn<bool>("nextChunkFirst");
    QTest::newRow("when its second is over") << false;
    QTest::newRow("before the next chunk shown") << true;
}

void TestReceiveLog::saysWhatItLeftOut()
{
    QFETCH(bool, nextChunkFirst);
    receive(kNoise, 5);
    m_clock->pass(500ms);
    receive(kNoise, 5);
    // 8192 bytes a second are shown: four chunks of 2048, the second counted from the first.
    const QString summary = QStringLiteral("recv not shown: 6 chunks, 12288 bytes");
    QCOMPARE(m_log.filter(QStringLiteral("recv(2048):")).size(), 4);
    m_clock->pass(499ms);
    QVERIFY(!m_log.contains(summary));

    if (nextChunkFirst) {
        // The window is over, and a chunk comes before the timer is seen to.
        m_clock->advance(1ms);
        receive(kNoise);
        QCOMPARE(m_log.mid(m_log.size() - 3, 2), (QStringList{summary, "recv(2048):"}));
    } else {
        m_clock->pass(1ms);
        QCOMPARE(m_log.last(), summary);
        m_clock->pass(1s);
        receive(kNoise);
    }
    m_clock->pass(2s);
    QCOMPARE(m_log.filter(QStringLiteral("not shown")), QStringList{summary});
    QCOMPARE(m_log.filter(QStringLiteral("recv(2048):")).size(), 5);
}

QTEST_GUILESS_MAIN(TestReceiveLog)
#include "tst_receivelog.moc"
