#include "link/Comm.h"
#include "link/PortName.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

const QByteArray kRequest = ":01030000000AF2\r\n";

// A 79-character reply to a read of 17 input registers.
const QByteArray kReply = ":010422" + QByteArray("00F5").repeated(16) + "01A2" + "7B\r\n";

const char kOpenError[] = "Error opening serial port";
const char kNotComm[] = "File handle is not a comm handle ";

QByteArray pattern(int length, int seed)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + seed) % 128);
    return bytes;
}

qint64 processCpuNs()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString openError(TComm &comm)
{
    try {
        comm.OpenLink();
    } catch (const ECommsError &error) {
        return QString::fromLatin1(error.what());
    }
    return {};
}

} // namespace

// The link over a pseudo-terminal: the test holds the controller's end (the master) and maps
// COM7 to the other end. The other end is also held open by the test, left in its default
// (cooked) settings, so that the link's own settings are what the bytes meet.
class TestComm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void receive_data();
    void receive();
    void send_data();
    void send();
    void staleInputIsDiscarded();
    void closeDiscardsAnUnfinishedChunk();
    void writeLinkRefuses();
    void openOnAnOpenLink();
    void portHeldByAnotherLink();
    void openFailures_data();
    void openFailures();
    void closeIsHarmless();
    void closeWhileTheFarEndDoesNotRead();
    void writerQueueIsBounded();
    void hangup_data();
    void hangup();
    void portNames_data();
    void portNames();
    void unmappedPortsFollowTheDevicePrefix();

private:
    void openPty();
    void closePty();
    void writeConfig(const QByteArray &portsSection);
    void writeMaster(const QByteArray &bytes);
    void writeMasterPaced(const QByteArray &bytes);
    QByteArray readMaster(qsizetype count);
    std::unique_ptr<TComm> newComm();
    qsizetype receivedBytes() const;

    QTemporaryDir m_dir;
    QString m_config;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QList<QByteArray> m_chunks;
    bool m_offMainThread = false;
};

void TestComm::openPty()
{
    QVERIFY(openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0);
    char name[256] = {};
    QVERIFY(ttyname_r(m_slave, name, sizeof name) == 0);
    m_slavePath = QString::fromLocal8Bit(name);
}

void TestComm::closePty()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

void TestComm::writeConfig(const QByteArray &portsSection)
{
    QFile file(m_config);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Main]\r\nComPort=7\r\n[Ports]\r\n" + portsSection + "\r\n");
}

void TestComm::init()
{
    QVERIFY(m_dir.isValid());
    m_config = m_dir.filePath("Config.ini");
    openPty();
    writeConfig("COM7=" + m_slavePath.toLocal8Bit());
    m_chunks.clear();
    m_offMainThread = false;
}

void TestComm::cleanup()
{
    closePty();
}

void TestComm::writeMaster(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        QVERIFY2(count > 0 || errno == EINTR, strerror(errno));
        if (count > 0)
            done += count;
    }
}

// A byte at a time, about a millisecond apart, as a controller at 9600 bit/s sends them.
void TestComm::writeMasterPaced(const QByteArray &bytes)
{
    for (const char byte : bytes) {
        writeMaster(QByteArray(1, byte));
        QThread::usleep(940);
    }
}

QByteArray TestComm::readMaster(qsizetype count)
{
    QByteArray bytes;
    QDeadlineTimer deadline(10000);
    char buffer[4096];
    while (bytes.size() < count && !deadline.hasExpired()) {
        pollfd master = {m_master, POLLIN, 0};
        if (::poll(&master, 1, int(deadline.remainingTime())) <= 0)
            continue;
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

std::unique_ptr<TComm> TestComm::newComm()
{
    auto comm = std::make_unique<TComm>();
    comm->setPortMapFile(m_config);
    comm->setCommName(QStringLiteral("COM7"));
    comm->OnReceiveData
        = [this, sender = comm.get()](QObject *from, const char *buffer, quint16 length) {
              if (from != sender || QThread::currentThread() != thread())
                  m_offMainThread = true;
              m_chunks.append(QByteArray(buffer, length));
          };
    return comm;
}

qsizetype TestComm::receivedBytes() const
{
    qsizetype total = 0;
    for (const QByteArray &chunk : m_chunks)
        total += chunk.size();
    return total;
}

void TestComm::receive_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<QList<QByteArray>>("chunks");

    const QByteArray bulk = pattern(3000, 1);
    const QByteArray control = QByteArray::fromHex("00111300130D0A03041A1B7F5C0D");
    const QByteArray reply43 = ":010314" + QByteArray("0102").repeated(8) + "0304" + "E2\r\n";

    QTest::newRow("one 79-byte reply") << QList{kReply} << 0 << false << QList{kReply};
    QTest::newRow("a 250 ms pause after byte 40") << QList{kReply.left(40),
        kReply.mid(40)} << 250 << false << QList{kReply.left(40), kReply.mid(40)};
    QTest::newRow("two 43-byte replies 30 ms apart")
        << QList{reply43, reply43} << 30 << false << QList{reply43 + reply43};
    QTest::newRow("3000 bytes") << QList{bulk} << 0 << false
                                << QList{bulk.left(2048), bulk.mid(2048)};
    QTest::newRow("NUL, XON, XOFF, CR, LF and other control bytes")
        << QList{control} << 0 << false << QList{control};
    // At the line's pace the reader gathers bytes between reads; the gap is still judged from
    // the last byte.
    QTest::newRow("paced: one 79-byte reply") << QList{kReply} << 0 << true << QList{kReply};
    QTest::newRow("paced: a 250 ms pause after byte 40") << QList{
        kReply.left(40), kReply.mid(40)} << 250 << true << QList{kReply.left(40), kReply.mid(40)};
    QTest::newRow("paced: a 30 ms pause after byte 40")
        << QList{kReply.left(40), kReply.mid(40)} << 30 << true << QList{kReply};
}

void TestComm::receive()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(int, pauseMs);
    QFETCH(bool, paced);
    QFETCH(QList<QByteArray>, chunks);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    qsizetype total = 0;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (i > 0)
            QTest::qWait(pauseMs);
        if (paced)
            writeMasterPaced(writes[i]);
        else
            writeMaster(writes[i]);
        total += writes[i].size();
    }
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(), total, 10000);
    QCOMPARE(m_chunks, chunks);
    QVERIFY(!m_offMainThread);
}

void TestComm::send_data()
{
    QTest::addColumn<QList<QByteArray>>("blocks");

    QTest::newRow("two requests back to back")
        << QList<QByteArray>{kRequest, ":01040068001182\r\n"};
    QTest::newRow("NUL, XON, XOFF, CR, LF and other control bytes")
        << QList{QByteArray::fromHex("00111300130D0A03041A1B7F0A")};
    // More than the device takes at once: the writer has to wait for room.
    QTest::newRow("two 60000-byte blocks") << QList{pattern(60000, 3), pattern(60000, 5)};
}

void TestComm::send()
{
    QFETCH(QList<QByteArray>, blocks);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    QByteArray expected;
    for (const QByteArray &block : blocks) {
        QVERIFY(comm->WriteLink(block.constData(), quint16(block.size())));
        expected += block;
    }
    QCOMPARE(readMaster(expected.size()), expected);
}

void TestComm::staleInputIsDiscarded()
{
    writeMaster("STALE\r\n");
    pollfd slave = {m_slave, POLLIN, 0};
    QVERIFY(::poll(&slave, 1, 10000) == 1);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_VERIFY_WITH_TIMEOUT(!m_chunks.isEmpty(), 10000);
    QCOMPARE(m_chunks.first(), kReply);
}

void TestComm::closeDiscardsAnUnfinishedChunk()
{
    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    QElapsedTimer sinceWritten;
    sinceWritten.start();
    writeMaster(kReply.left(40));
    // Time for the reader to take the bytes in, well inside their gap.
    QTest::qWait(30);
    int unread = -1;
    QVERIFY(::ioctl(m_slave, FIONREAD, &unread) == 0);
    comm->CloseLink();
    if (sinceWritten.elapsed() >= 90 || unread != 0)
        QSKIP("The bytes were not taken in, or their chunk may have ended before the close");

    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_VERIFY_WITH_TIMEOUT(!m_chunks.isEmpty(), 10000);
    QCOMPARE(m_chunks.first(), kReply);
}

void TestComm::writeLinkRefuses()
{
    auto comm = newComm();
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));

    QCOMPARE(openError(*comm), QString());
    QVERIFY(!comm->WriteLink(kRequest.constData(), 0));
    comm->CloseLink();
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));

    // Nothing of the refused blocks reached the line.
    pollfd master = {m_master, POLLIN, 0};
    QCOMPARE(::poll(&master, 1, 0), 0);
}

void TestComm::openOnAnOpenLink()
{
    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    QCOMPARE(openError(*comm), QString("This serial port already opened"));
    comm->setCommName("COM99");
    QCOMPARE(openError(*comm), QString("This serial port already opened"));
    QVERIFY(comm->isOpen());

    writeMaster(kReply);
    QVERIFY(comm->WriteLink(kRequest.constData(), 17));
    QCOMPARE(readMaster(17), kRequest);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks, QList{kReply}, 10000);
}

void TestComm::portHeldByAnotherLink()
{
    auto first = newComm();
    auto second = newComm();
    QCOMPARE(openError(*first), QString());
    QCOMPARE(openError(*second), QString(kOpenError));
    QVERIFY(!second->isOpen());

    writeMaster(kReply);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 1, 10000);

    first->CloseLink();
    QCOMPARE(openError(*second), QString());
    QVERIFY(second->WriteLink(kRequest.constData(), 17));
    QCOMPARE(readMaster(17), kRequest);
}

void TestComm::openFailures_data()
{
    QTest::addColumn<QString>("commName");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");

    QTest::newRow("no such device") << "COM7"
                                    << "/nonexistent/ttyS0" << kOpenError;
    QTest::newRow("a directory") << "COM7" << m_dir.path() << kOpenError;
    QTest::newRow("a regular file") << "COM7" << m_dir.filePath("plain") << kNotComm;
    QTest::newRow("a character device that is no terminal") << "COM7"
                                                            << "/dev/null" << kNotComm;
    QTest::newRow("a name that is not COM and a number") << "COMX"
                                                         << "" << kOpenError;
    QTest::newRow("a name in lower case") << "com7"
                                          << "" << kOpenError;
}

// Each failure leaves nothing held: the same open fails the same way again, and the link then
// opens a usable port at once.
void TestComm::openFailures()
{
    QFETCH(QString, commName);
    QFETCH(QString, device);
    QFETCH(QString, message);

    QFile plain(m_dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    if (!device.isEmpty())
        writeConfig("COM7=" + device.toLocal8Bit());

    auto comm = newComm();
    comm->setCommName(commName);
    QCOMPARE(openError(*comm), message);
    QVERIFY(!comm->isOpen());
    QCOMPARE(openError(*comm), message);

    writeConfig("COM7=" + m_slavePath.toLocal8Bit());
    comm->setCommName("COM7");
    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks, QList{kReply}, 10000);
}

void TestComm::closeIsHarmless()
{
    {
        auto comm = newComm();
        comm->CloseLink();
        QCOMPARE(openError(*comm), QString());
        comm->CloseLink();
        comm->CloseLink();
        QVERIFY(!comm->isOpen());
        QCOMPARE(openError(*comm), QString());
        // Destroyed while open.
    }
    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks, QList{kReply}, 10000);
}

void TestComm::closeWhileTheFarEndDoesNotRead()
{
    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    const QByteArray block = pattern(60000, 9);
    for (int i = 0; i < 3; ++i)
        QVERIFY(comm->WriteLink(block.constData(), quint16(block.size())));
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            int waiting = 0;
            return ::ioctl(m_master, FIONREAD, &waiting) == 0 && waiting > 0;
        }(),
        10000);
    comm->CloseLink();
    QVERIFY(!comm->isOpen());
}

// A far end that stops reading fills the system's buffers and then the writer's queue; from
// then on WriteLink refuses, and what it refused is never sent. Once the far end reads again,
// exactly the accepted requests arrive, whole, and a new request follows them directly.
void TestComm::writerQueueIsBounded()
{
    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    qsizetype accepted = 0;
    int refusedInARow = 0;
    QDeadlineTimer deadline(30000);
    // Refused for 200 ms on end: the writer has stopped taking blocks, the far end is full.
    while (refusedInARow < 200) {
        QVERIFY2(!deadline.hasExpired(), "WriteLink never refused");
        if (comm->WriteLink(kRequest.constData(), quint16(kRequest.size()))) {
            ++accepted;
            refusedInARow = 0;
        } else {
            ++refusedInARow;
            QTest::qWait(1);
        }
    }
    QVERIFY(accepted > 0);

    QCOMPARE(readMaster(accepted * kRequest.size()), kRequest.repeated(accepted));
    const QByteArray next = ":01040068001182\r\n";
    QDeadlineTimer drained(10000);
    while (!comm->WriteLink(next.constData(), quint16(next.size()))) {
        QVERIFY2(!drained.hasExpired(), "WriteLink still refuses after the far end read");
        QTest::qWait(1);
    }
    QCOMPARE(readMaster(next.size()), next);
}

void TestComm::hangup_data()
{
    QTest::addColumn<QByteArray>("unfinished");

    QTest::newRow("while idle") << QByteArray();
    QTest::newRow("in the middle of a reply") << kReply.left(40);
}

// The far end going away ends both workers quietly and without spinning; the link stays open
// until it is closed, and then a new device opens as usual.
void TestComm::hangup()
{
    QFETCH(QByteArray, unfinished);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    if (!unfinished.isEmpty())
        writeMaster(unfinished);
    ::close(std::exchange(m_master, -1));

    const qint64 cpuBefore = processCpuNs();
    QTest::qWait(500);
    const qint64 cpuMs = (processCpuNs() - cpuBefore) / 1000000;
    QVERIFY2(cpuMs < 200, qPrintable(QString("%1 ms of CPU in 500 ms").arg(cpuMs)));

    QTRY_VERIFY_WITH_TIMEOUT(!comm->WriteLink(kRequest.constData(), 17), 10000);
    QVERIFY(comm->isOpen());
    QCOMPARE(openError(*comm), QString("This serial port already opened"));
    // Bytes the reader had taken in before the hang-up are delivered; unread ones are lost.
    QVERIFY(m_chunks.isEmpty() || m_chunks == QList{unfinished});
    comm->CloseLink();
    QVERIFY(!comm->isOpen());

    closePty();
    openPty();
    writeConfig("COM7=" + m_slavePath.toLocal8Bit());
    m_chunks.clear();
    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks, QList{kReply}, 10000);
    QVERIFY(comm->WriteLink(kRequest.constData(), 17));
    QCOMPARE(readMaster(17), kRequest);
}

void TestComm::portNames_data()
{
    QTest::addColumn<QString>("commName");
    QTest::addColumn<QByteArray>("ports");
    QTest::addColumn<QString>("device");

    QTest::newRow("COM1 unmapped") << "COM1" << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM10 unmapped") << "COM10" << QByteArray() << "/dev/ttyS9";
    QTest::newRow("COM7 mapped") << "COM7" << QByteArray("COM7=/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("mapping key in lower case")
        << "COM7" << QByteArray("com7 = /dev/ttyUSB1") << "/dev/ttyUSB1";
    QTest::newRow("another port mapped")
        << "COM7" << QByteArray("COM8=/dev/ttyUSB0") << "/dev/ttyS6";
    QTest::newRow("empty mapping") << "COM7" << QByteArray("COM7=") << "/dev/ttyS6";
    QTest::newRow("COM0 unmapped") << "COM0" << QByteArray() << "";
    QTest::newRow("COM0 mapped") << "COM0" << QByteArray("COM0=/dev/pts/3") << "/dev/pts/3";
    QTest::newRow("largest number") << "COM2147483647" << QByteArray() << "/dev/ttyS2147483646";
    QTest::newRow("number too large") << "COM2147483648" << QByteArray() << "";
    QTest::newRow("no number") << "COM" << QByteArray("COM=/dev/pts/3") << "";
    QTest::newRow("negative number") << "COM-1" << QByteArray("COM-1=/dev/pts/3") << "";
    QTest::newRow("plus sign") << "COM+5" << QByteArray() << "";
    QTest::newRow("leading zero") << "COM05" << QByteArray("COM05=/dev/pts/3") << "";
    QTest::newRow("blank inside") << "COM 5" << QByteArray() << "";
    QTest::newRow("blank after") << "COM5 " << QByteArray() << "";
    QTest::newRow("hex digits") << "COM$A" << QByteArray() << "";
    QTest::newRow("full-width digit") << QString::fromUtf8("COM５") << QByteArray() << "";
    QTest::newRow("lower-case prefix") << "com5" << QByteArray("com5=/dev/pts/3") << "";
    QTest::newRow("empty name") << "" << QByteArray() << "";
}

void TestComm::portNames()
{
    QFETCH(QString, commName);
    QFETCH(QByteArray, ports);
    QFETCH(QString, device);

    writeConfig(ports);
    QCOMPARE(portDevice(commName, m_config), device);
}

void TestComm::unmappedPortsFollowTheDevicePrefix()
{
    writeConfig("COM7=/dev/ttyUSB0");
    setDefaultSerialDevicePrefix(m_dir.filePath("ttyS"));
    const QString three = portDevice("COM3", m_config);
    const QString seven = portDevice("COM7", m_config);
    setDefaultSerialDevicePrefix("/dev/ttyS");
    QCOMPARE(three, m_dir.filePath("ttyS2"));
    QCOMPARE(seven, QString("/dev/ttyUSB0"));
    QCOMPARE(portDevice("COM3", m_config), QString("/dev/ttyS2"));
}

QTEST_GUILESS_MAIN(TestComm)
#include "tst_comm.moc"
