#include "link/RequestFrame.h"

#include <QTest>

class TestRequestFrame : public QObject
{
    Q_OBJECT

private slots:
    void encodesFrame_data();
    void encodesFrame();
    void touchesNoByteBeyondTheFrame();
};

void TestRequestFrame::encodesFrame_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("word");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow(":01040068001182") << 1 << 4 << 104 << 17 << QByteArray(":01040068001182\r\n");
    QTest::newRow(":010600000001F8") << 1 << 6 << 0 << 1 << QByteArray(":010600000001F8\r\n");
    QTest::newRow(":010400000008F3") << 1 << 4 << 0 << 8 << QByteArray(":010400000008F3\r\n");
    QTest::newRow(":FF0301D20030FB") << 255 << 3 << 466 << 48 << QByteArray(":FF0301D20030FB\r\n");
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

    char dest[kRequestLength];
    BuildRequest(quint8(slave), quint8(function), quint16(address), quint16(word), dest);
    QCOMPARE(QByteArray(dest, kRequestLength), frame);
}

void TestRequestFrame::touchesNoByteBeyondTheFrame()
{
    QByteArray buffer(32, '\x55');
    BuildRequest(1, 4, 104, 17, buffer.data());
    QCOMPARE(
        buffer.first(kRequestLength), QByteArray::fromHex("3A30313034303036383030313138320D0A"));
    QCOMPARE(buffer.sliced(kRequestLength), QByteArray(32 - kRequestLength, '\x55'));
}

QTEST_GUILESS_MAIN(TestRequestFrame)
#include "tst_requestframe.moc"
