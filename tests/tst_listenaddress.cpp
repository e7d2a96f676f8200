// Listen=ADDRESS:PORT of the configuration: what is taken, and how it reads back.

#include "metrics/ListenAddress.h"

#include <QTest>

// Qt Test runs a _data slot first and then its partner once per row, so a further accepted or
// refused spelling needs only a row.
class TestListenAddress : public QObject
{
    Q_OBJECT

private slots:
    void takesAnAddress_data();
    void takesAnAddress();
    void refusesAnythingElse_data();
    void refusesAnythingElse();
};

// Ports 1 and 65535 are the two ends of the accepted range; the refused rows hold their neighbours
// 0 and 65536.
void TestListenAddress::takesAnAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("loopback") << "127.0.0.1:9870" << AF_INET << "127.0.0.1:9870";
    QTest::newRow("every IPv4 interface") << "0.0.0.0:9870" << AF_INET << "0.0.0.0:9870";
    QTest::newRow("management address") << "10.20.30.40:80" << AF_INET << "10.20.30.40:80";
    QTest::newRow("IPv6 loopback") << "[::1]:9870" << AF_INET6 << "[::1]:9870";
    QTest::newRow("every IPv6 interface") << "[::]:1" << AF_INET6 << "[::]:1";
    // The six zero groups are folded, so the text read back need not equal the text given.
    QTest::newRow("IPv6 written long")
        << "[fd00:0:0:0:0:0:0:1]:65535" << AF_INET6 << "[fd00::1]:65535";
}

void TestListenAddress::takesAnAddress()
{
    QFETCH(QString, text);
    QFETCH(int, family);
    QFETCH(QString, normalised);
    const std::optional<ListenAddress> address = parseListenAddress(text);
    // QVERIFY leaves the function when it fails, so the lines below never dereference an empty
    // optional.
    QVERIFY(address);
    QCOMPARE(address->family(), family);
    // The length has to be that of the family's own sockaddr structure, as the two differ in size.
    QCOMPARE(
        address->length, socklen_t(family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)));
    QCOMPARE(address->text(), normalised);
}

void TestListenAddress::refusesAnythingElse_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no port") << "127.0.0.1";
    QTest::newRow("port alone") << ":9870";
    QTest::newRow("empty port") << "127.0.0.1:";
    QTest::newRow("port 0") << "127.0.0.1:0";
    QTest::newRow("port beyond 65535") << "127.0.0.1:65536";
    QTest::newRow("port with a sign") << "127.0.0.1:+80";
    QTest::newRow("port in hex") << "127.0.0.1:0x50";
    QTest::newRow("trailing blank") << "127.0.0.1:9870 ";
    QTest::newRow("host name") << "localhost:9870";
    QTest::newRow("short IPv4 form") << "127.1:9870";
    QTest::newRow("octet beyond 255") << "300.0.0.1:9870";
    // ::1:9870 is itself a valid IPv6 address, so without brackets the port cannot be told from a
    // last group.
    QTest::newRow("IPv6 without brackets") << "::1:9870";
    QTest::newRow("IPv6 without port") << "[::1]";
    QTest::newRow("IPv6 port without colon") << "[::1]9870";
    QTest::newRow("IPv6 unclosed") << "[::1:9870";
    QTest::newRow("IPv6 with a zone") << "[fe80::1%eth0]:9870";
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:9870";
    // The explicit length carries the text past the NUL: 9 bytes of address, the NUL, and 6 for
    // x:9870 make 16.
    QTest::newRow("NUL inside") << QString::fromUtf8("127.0.0.1\0x:9870", 16);
    // Unicode counts these full-width characters as decimal digits too, but a port takes ASCII
    // digits alone.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("127.0.0.1:９８７０");
    QTest::newRow("URL") << "http://127.0.0.1:9870";
}

void TestListenAddress::refusesAnythingElse()
{
    QFETCH(QString, text);
    QVERIFY(!parseListenAddress(text));
}

QTEST_GUILESS_MAIN(TestListenAddress)
#include "tst_listenaddress.moc"
