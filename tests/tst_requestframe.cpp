/*
 * Checks BuildRequest against complete expected frames. The data rows hold each number as int,
 * which the test narrows to 8 or 16 bits for the call before it compares the bytes. One further
 * case spells the first row's frame in hex.
 */
#include "link/RequestFrame.h"

#include <QTest>

class TestRequestFrame : public QObject
{
    Q_OBJECT

private slots:
    void encodesFrame_data();
    void encodesFrame();
    void isTheFrameAlone();
};

void TestRequestFrame::encodesFrame_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("word");
    QTest::addColumn<QByteArray>("frame");

    // The last two digits bring the sum of the bytes to 0 modulo 256: 01+04+00+68+00+11 is 7E, so
    // 82 follows.
    QTest::newRow(":01040068001182") << 1 << 4 << 104 << 17 << QByteArray(":01040068001182\r\n");
    QTest::newRow(":010600000001F8") << 1 << 6 << 0 << 1 << QByteArray(":010600000001F8\r\n");
    QTest::newRow(":010400000008F3") << 1 << 4 << 0 << 8 << QByteArray(":010400000008F3\r\n");
    QTest::newRow(":FF0301D20030FB") << 255 << 3 << 466 << 48 << QByteArray(":FF0301D20030FB\r\n");
    // F7+03+06 is 100 hex, whose low byte is already 0, so the check byte must come out as 00,
    // still two digits.
    QTest::newRow(":F7030000000600 sum of 256")
        << 247 << 3 << 0 << 6 << QByteArray(":F7030000000600\r\n");
    QTest::newRow(":01060000FFFFFB largest word")
        << 1 << 6 << 0 << 65535 << QByteArray(":01060000FFFFFB\r\n");
}

void TestRequestFrame::encodesFrame()
{
    QFETCH(int, slave);
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(int, word);
    QFETCH(QByteArray, frame);

    const RequestFrame dest
        = BuildRequest(quint8(slave), quint8(function), quint16(address), quint16(word));
    QCOMPARE(QByteArray(dest.data(), dest.size()), frame);
}

// The 17 bytes from the colon to the line feed, and nothing after them: no terminating zero.
void TestRequestFrame::isTheFrameAlone()
{
    const RequestFrame frame = BuildRequest(1, 4, 104, 17);
    QCOMPARE(QByteArray(frame.data(), frame.size()),
        QByteArray::fromHex("3A30313034303036383030313138320D0A"));
}

QTEST_GUILESS_MAIN(TestRequestFrame)
#include "tst_requestframe.moc"
