#include "link/ChunkCutter.h"
#include "link/Comm.h"
#include "link/LinkWorkers.h"
#include "link/PortName.h"
#include "link/SerialDevice.h"
#include "tests/ChildReport.h"
#include "tests/FakeLine.h"
#include "tests/HiddenProc.h"
#include "tests/ManualClock.h"
#include "tests/PtyPair.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One character at 9600 bit/s, 7N1.
constexpr auto kCharTime = 937500ns;
constexpr std::chrono::nanoseconds kGap = ChunkCutter::kReceiveGap;

const QByteArray kRequest = ":01030000000AF2\r\n";

// A 79-character reply to a read of 17 input registers.
const QByteArray kReply = ":010422" + QByteArray("00F5").repeated(16) + "01A2" + "7B\r\n";

const char kOpenError[] = "Error opening serial port";
const char kNotComm[] = "File handle is not a comm handle ";

// A 17-byte request of its own for each number, so that the far end tells which one came.
QByteArray request(int number)
{
    return QString::asprintf(":0104%04X000100\r\n", number).toLatin1();
}

QByteArray requests(int first, int last)
{
    QByteArray bytes;
    for (int n = first; n <= last; ++n)
        bytes += request(n);
    return bytes;
}

QByteArray pattern(int length, int seed)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + seed) % 128);
    return bytes;
}

// The link's text for a failure: the failure as the operator knows it, then the device and why.
QString failureText(const char *failure, const QString &detail)
{
    const QString known = QString::fromLatin1(failure);
    return known + (known.endsWith(u' ') ? QString() : QStringLiteral(" ")) + detail;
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

// The ids of this process's threads.
std::set<long> threadIds()
{
    std::set<long> ids;
    if (DIR *tasks = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                ids.insert(std::strtol(entry->d_name, nullptr, 10));
        ::closedir(tasks);
    }
    return ids;
}

// The link's two workers are the threads that opening it adds.
std::set<long> openAndFindWorkers(TComm &comm)
{
    const std::set<long> before = threadIds();
    if (!openError(comm).isEmpty())
        return {};
    std::set<long> workers;
    for (long id : threadIds())
        if (before.count(id) == 0)
            workers.insert(id);
    return workers;
}

qsizetype stillRunning(const std::set<long> &threads)
{
    const std::set<long> now = threadIds();
    return std::count_if(
        threads.begin(), threads.end(), [&](long id) { return now.count(id) != 0; });
}

// Counts the opens of one file, as the kernel reports them (inotify). Finding a node (O_PATH)
// is no open; every real one is reported before it returns.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0
            && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool isWatching() const { return m_watching; }
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                m_opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens;
    }

private:
    int m_fd;
    bool m_watching = false;
    int m_opens = 0;
};

bool sameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0
        && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

constexpr uid_t kNobody = 65534;

// What opening a device gave: the result, and the reason that follows the device's name.
struct Opened
{
    LinkDevice::OpenResult result = LinkDevice::OpenResult::CannotOpen;
    QString reason;
};

Opened openDevice(const QByteArray &device)
{
    SerialDevice serial(Clock::system());
    Opened opened;
    opened.result = serial.open(device.toStdString());
    opened.reason = QString::fromStdString(serial.openRefusal());
    return opened;
}

// Opening `device` as a process of user nobody, a member of `groups` alone, does: in a child
// that gives up root (the test runs as root), so that the device's mode is what decides.
Opened openAsNobody(const QByteArray &device, std::vector<gid_t> groups)
{
    const ChildReport report = reportFromChild([&](int reportFd) {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNobody) != 0
            || ::setuid(kNobody) != 0)
            return 1;
        // Its own /proc/self/fd stays open to it, as to any program started as nobody.
        ::prctl(PR_SET_DUMPABLE, 1);
        const Opened opened = openDevice(device);
        return writeReport(
                   reportFd, QByteArray::number(int(opened.result)) + ' ' + opened.reason.toUtf8())
            ? 0
            : 1;
    });
    Opened opened;
    const qsizetype blank = report.text.indexOf(' ');
    if (report.status != 0 || blank < 0)
        return opened;
    opened.result = LinkDevice::OpenResult(report.text.first(blank).toInt());
    opened.reason = QString::fromUtf8(report.text.sliced(blank + 1));
    return opened;
}

// A program that holds `device` for exclusive use and under its lock, as another terminal would,
// until it is stopped by its pid; -1 when it did not start.
pid_t holdDevice(const QByteArray &device)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "h", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    pollfd wait = {ready[0], POLLIN, 0};
    const bool started = ::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    if (!started && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return started ? child : -1;
}

QString groupName(gid_t gid)
{
    const group *found = ::getgrgid(gid);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString();
}

} // namespace

// Why a usable kind of device does not open.
enum class Refusal {
    DeniedButToGroup, // the device's mode lets its group in, and the user is not a member
    DeniedToOthers, // only its owner may use it
    MemberOfGroup, // as the first, a member of the group: it opens
    Held, // another program holds it
    HeldUnseen, // as the last, that program's descriptors out of the user's sight
};
Q_DECLARE_METATYPE(Refusal)

// What a port may be mapped to.
enum class DeviceKind {
    RegularFile,
    Fifo,
    NullKindNode, // a node made with mknod of /dev/null's numbers in a folder of the test's own
    OtherUsersPty, // the test's pseudo-terminal, its slave given to another user (not root)
    OwnPty,
    ControllingTerminal, // /dev/tty
    Console, // /dev/console
    VirtualConsole, // tty1
    PtyMultiplexer, // /dev/ptmx
};
Q_DECLARE_METATYPE(DeviceKind)

// The link over a pseudo-terminal: the test holds the controller's end (the master) and maps
// COM7 to the other end. The other end is also held open by the test, left in its default
// (cooked) settings, so that the link's own settings are what the bytes meet.
// What depends on time alone runs over a line in memory instead, on a clock the test moves.
class TestComm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void receive_data();
    void receive();
    void receiveOnTheClock_data();
    void receiveOnTheClock();
    void receiveFromASteppedSender_data();
    void receiveFromASteppedSender();
    void send_data();
    void send();
    void staleInputIsDiscarded();
    void closeDiscardsAnUnfinishedChunk();
    void writeLinkRefuses();
    void openOnAnOpenLink();
    void portHeldByAnotherLink();
    void openFailures_data();
    void openFailures();
    void deviceKinds_data();
    void deviceKinds();
    void rootPtyVariableNeedsRootAlone();
    void refusals_data();
    void refusals();
    void opensWithoutProc();
    void closeIsHarmless();
    void closeWhileTheFarEndDoesNotRead();
    void writerQueueIsBounded();
    void requestsAreHeldBack_data();
    void requestsAreHeldBack();
    void slowQueueIsWaitedFor();
    void hangup_data();
    void hangup();
    void lossIsReported_data();
    void lossIsReported();
    void chunkOfAClosedOpenIsDropped_data();
    void chunkOfAClosedOpenIsDropped();
    void closeGivesTheDeviceBack();
    void portNames_data();
    void portNames();
    void unmappedPortsFollowTheDevicePrefix();

    void lineSettings_data();
    void lineSettings();
    void closeDiscardsUnsentOutput();
    void hangupRefusesFurtherBlocks();
    void failedWriteEndsTheWriterAlone();
    void failedWaitEndsTheReaderAndTheWriter_data();
    void failedWaitEndsTheReaderAndTheWriter();

private:
    void writeConfig(const QByteArray &portsSection);
    void writeMaster(const QByteArray &bytes);
    QList<SteadyClock::time_point> writeMasterPaced(const QByteArray &bytes);
    QList<SteadyClock::time_point> writeMasterStepped(const QByteArray &bytes);
    QByteArray readMaster(qsizetype count);
    std::unique_ptr<TComm> newComm();
    std::unique_ptr<TComm> newFakeComm();
    void feed(const QByteArray &bytes, bool paced);
    void advance(std::chrono::nanoseconds step);
    qsizetype receivedBytes() const;

    QTemporaryDir m_dir;
    QString m_config;
    PtyPair m_pty;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<FakeLine> m_line;
    QList<QByteArray> m_chunks;
    QList<SteadyClock::time_point> m_chunkTimes; // when each chunk's event ran
    bool m_offMainThread = false;
};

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
    QVERIFY(m_pty.openBothEnds());
    writeConfig("COM7=" + m_pty.slavePath.toLocal8Bit());
    m_chunks.clear();
    m_chunkTimes.clear();
    m_offMainThread = false;
    m_clock = std::make_unique<ManualClock>();
    m_line = std::make_unique<FakeLine>(*m_clock);
}

void TestComm::cleanup()
{
    m_line.reset();
    m_clock.reset();
    m_pty.close();
}

void TestComm::writeMaster(const QByteArray &bytes)
{
    QVERIFY2(m_pty.write(bytes), strerror(errno));
}

// A byte at a time at the line's pace, kept on the monotonic clock as a controller's line keeps
// it. Returns, for each byte, the time just before it was written: it cannot have reached the
// link before then.
QList<SteadyClock::time_point> TestComm::writeMasterPaced(const QByteArray &bytes)
{
    QList<SteadyClock::time_point> written;
    const auto start = SteadyClock::now();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        std::this_thread::sleep_until(start + i * kCharTime);
        written.append(SteadyClock::now());
        writeMaster(bytes.mid(i, 1));
    }
    return written;
}

// As the simulator and a controller's UART under its scheduler send: on whole-millisecond steps,
// each step writing the characters that the line's pace has made due by then.
QList<SteadyClock::time_point> TestComm::writeMasterStepped(const QByteArray &bytes)
{
    QList<SteadyClock::time_point> written;
    const auto start = SteadyClock::now();
    while (written.size() < bytes.size()) {
        const auto now = SteadyClock::now();
        const qsizetype due = std::min(bytes.size(), qsizetype((now - start) / kCharTime) + 1);
        if (due > written.size()) {
            writeMaster(bytes.mid(written.size(), due - written.size()));
            written.append(QList<SteadyClock::time_point>(due - written.size(), now));
        }
        std::this_thread::sleep_for(1ms);
    }
    return written;
}

QByteArray TestComm::readMaster(qsizetype count)
{
    QByteArray bytes;
    QDeadlineTimer deadline(10000);
    char buffer[4096];
    while (bytes.size() < count && !deadline.hasExpired()) {
        pollfd master = {m_pty.master, POLLIN, 0};
        if (::poll(&master, 1, int(deadline.remainingTime())) <= 0)
            continue;
        const ssize_t got = ::read(m_pty.master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

std::unique_ptr<TComm> TestComm::newComm()
{
    auto comm = std::make_unique<TComm>(Clock::system());
    comm->setPortMapFile(m_config);
    comm->setCommName(QStringLiteral("COM7"));
    comm->OnReceiveData
        = [this, sender = comm.get()](QObject *from, const char *buffer, quint16 length) {
              if (from != sender || QThread::currentThread() != thread())
                  m_offMainThread = true;
              m_chunks.append(QByteArray(buffer, length));
              m_chunkTimes.append(SteadyClock::now());
          };
    return comm;
}

// The link on the line in memory and the test's clock; its port name maps to the pseudo-terminal,
// which it never opens.
std::unique_ptr<TComm> TestComm::newFakeComm()
{
    auto comm = std::make_unique<TComm>(*m_clock);
    comm->setPortMapFile(m_config);
    comm->setCommName(QStringLiteral("COM7"));
    comm->setDeviceFactory(m_line->factory());
    comm->OnReceiveData
        = [this, sender = comm.get()](QObject *from, const char *buffer, quint16 length) {
              if (from != sender || QThread::currentThread() != thread())
                  m_offMainThread = true;
              m_chunks.append(QByteArray(buffer, length));
              m_chunkTimes.append(m_clock->monotonic());
          };
    return comm;
}

// The far end sends the bytes at once, or a character at a time at the line's pace; the reader
// has seen each before the clock moves on. The clock stands at the last byte's time after.
void TestComm::feed(const QByteArray &bytes, bool paced)
{
    for (qsizetype i = 0; i < bytes.size(); i += paced ? 1 : bytes.size()) {
        if (i > 0)
            advance(kCharTime);
        m_line->send(paced ? bytes.mid(i, 1) : bytes);
        QVERIFY(m_line->settle());
    }
}

// The clock moves on; once the reader has done what is due by then, its chunks are delivered.
void TestComm::advance(std::chrono::nanoseconds step)
{
    m_clock->advance(step);
    QVERIFY(m_line->settle());
    QCoreApplication::sendPostedEvents();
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
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<QList<QByteArray>>("chunks");

    const QByteArray bulk = pattern(3000, 1);
    const QByteArray control = QByteArray::fromHex("00111300130D0A03041A1B7F5C0D");

    QTest::newRow("one 79-byte reply") << kReply << false << QList{kReply};
    QTest::newRow("3000 bytes") << bulk << false << QList{bulk.left(2048), bulk.mid(2048)};
    QTest::newRow("NUL, XON, XOFF, CR, LF and other control bytes")
        << control << false << QList{control};
    // At the line's pace the reader sleeps through most characters; the gap is still judged
    // from the last byte.
    QTest::newRow("paced: one 79-byte reply") << kReply << true << QList{kReply};
    QTest::newRow("paced: 3000 bytes") << bulk << true << QList{bulk.left(2048), bulk.mid(2048)};
}

// What a real device brings, written by the far end as the controller writes it; how pauses
// are judged is shown on the line in memory (receiveOnTheClock).
void TestComm::receive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, paced);
    QFETCH(QList<QByteArray>, chunks);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    QList<SteadyClock::time_point> written;
    if (paced) {
        written = writeMasterPaced(bytes);
    } else {
        written = QList<SteadyClock::time_point>(bytes.size(), SteadyClock::now());
        writeMaster(bytes);
    }
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(), written.size(), 30000);
    QCOMPARE(m_chunks, chunks);
    QVERIFY(!m_offMainThread);

    // A chunk that ends at a gap comes no sooner than the gap after its last byte, to within
    // the 1 ms the reader may misplace that byte by; a chunk cut at the size limit comes at once.
    qsizetype end = 0;
    for (qsizetype i = 0; i < m_chunks.size(); ++i) {
        end += m_chunks[i].size();
        if (m_chunks[i].size() == 2048)
            continue;
        const auto after = m_chunkTimes[i] - written[end - 1];
        QVERIFY2(after >= 99ms,
            qPrintable(
                QString("chunk %1 came %2 us after its last byte")
                    .arg(i)
                    .arg(std::chrono::duration_cast<std::chrono::microseconds>(after).count())));
    }
}

void TestComm::receiveOnTheClock_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<qint64>("pauseNs"); // from the last byte of one write to the next write
    QTest::addColumn<bool>("paced");
    QTest::addColumn<QList<QByteArray>>("chunks");

    const auto ns = [](std::chrono::nanoseconds d) { return qint64(d.count()); };
    const QByteArray bulk = pattern(3000, 1);
    const QByteArray reply43 = ":010314" + QByteArray("0102").repeated(8) + "0304" + "E2\r\n";
    const QList halves{kReply.left(40), kReply.mid(40)};

    QTest::newRow("one 79-byte reply") << QList{kReply} << 0LL << false << QList{kReply};
    QTest::newRow("halves 250 ms apart") << halves << ns(250ms) << false << halves;
    QTest::newRow("halves 100 ms and 1 ns apart") << halves << ns(kGap + 1ns) << false << halves;
    // The gap must be exceeded: a byte exactly 100 ms after the last still joins the chunk.
    QTest::newRow("halves exactly 100 ms apart") << halves << ns(kGap) << false << QList{kReply};
    QTest::newRow("two 43-byte replies 30 ms apart")
        << QList{reply43, reply43} << ns(30ms) << false << QList{reply43 + reply43};
    QTest::newRow("3000 bytes") << QList{bulk} << 0LL << false
                                << QList{bulk.left(2048), bulk.mid(2048)};
    QTest::newRow("2048 bytes, then one 50 ms later") << QList{bulk.left(2048),
        bulk.mid(2048, 1)} << ns(50ms) << false << QList{bulk.left(2048), bulk.mid(2048, 1)};
    QTest::newRow("a byte every 99 ms")
        << QList<QByteArray>{"a", "b", "c", "d"} << ns(99ms) << false << QList<QByteArray>{"abcd"};
    QTest::newRow("a byte every 101 ms") << QList<QByteArray>{"a", "b", "c"} << ns(101ms) << false
                                         << QList<QByteArray>{"a", "b", "c"};
    // At the line's pace the reader sleeps through stretches of characters and dates them by
    // the pace: the gap is judged from the last byte all the same.
    QTest::newRow("paced: one 79-byte reply") << QList{kReply} << 0LL << true << QList{kReply};
    QTest::newRow("paced: halves 150 ms apart") << halves << ns(150ms) << true << halves;
    QTest::newRow("paced: halves 100 ms and 1 ns apart")
        << halves << ns(kGap + 1ns) << true << halves;
    QTest::newRow("paced: halves exactly 100 ms apart")
        << halves << ns(kGap) << true << QList{kReply};
    QTest::newRow("paced: halves 80 ms apart") << halves << ns(80ms) << true << QList{kReply};
    QTest::newRow("paced: halves 30 ms apart") << halves << ns(30ms) << true << QList{kReply};
    QTest::newRow("paced: 3000 bytes")
        << QList{bulk} << 0LL << true << QList{bulk.left(2048), bulk.mid(2048)};
}

// Each chunk that ends at a gap is handed over once more than the gap has passed after its last
// byte, and not at the gap itself; every chunk on the main thread, in order.
void TestComm::receiveOnTheClock()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(qint64, pauseNs);
    QFETCH(bool, paced);
    QFETCH(QList<QByteArray>, chunks);

    auto comm = newFakeComm();
    QCOMPARE(openError(*comm), QString());
    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (i > 0)
            advance(std::chrono::nanoseconds(pauseNs));
        feed(writes[i], paced);
    }
    advance(kGap);
    QCOMPARE(m_chunks, chunks.first(chunks.size() - 1));
    advance(1ns);
    QCOMPARE(m_chunks, chunks);
    QVERIFY(!m_offMainThread);
}

void TestComm::receiveFromASteppedSender_data()
{
    QTest::addColumn<int>("pauseMs"); // after byte 40
    QTest::addColumn<QList<QByteArray>>("chunks");

    QTest::newRow("a pause of 80 ms") << 80 << QList{kReply};
    QTest::newRow("a pause of 150 ms") << 150 << QList{kReply.left(40), kReply.mid(40)};
}

// A reply on a real device from a sender that keeps the line's pace only on whole-millisecond
// steps: the reader still sleeps through most of it, and the pause is judged from its last byte.
void TestComm::receiveFromASteppedSender()
{
    QFETCH(int, pauseMs);
    QFETCH(QList<QByteArray>, chunks);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    QList<SteadyClock::time_point> written = writeMasterStepped(kReply.left(40));
    std::this_thread::sleep_until(written.last() + std::chrono::milliseconds(pauseMs));
    written += writeMasterStepped(kReply.mid(40));
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(), kReply.size(), 30000);
    QCOMPARE(m_chunks, chunks);

    // Dated by a pace it kept only roughly, a last byte may be misplaced by a step, well short of
    // the margins here.
    qsizetype end = 0;
    for (qsizetype i = 0; i < m_chunks.size(); ++i) {
        end += m_chunks[i].size();
        QVERIFY(m_chunkTimes[i] - written[end - 1] >= kGap - 10ms);
    }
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
    pollfd slave = {m_pty.slave, POLLIN, 0};
    QVERIFY(::poll(&slave, 1, 10000) == 1);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_VERIFY_WITH_TIMEOUT(!m_chunks.isEmpty(), 10000);
    QCOMPARE(m_chunks.first(), kReply);
}

// Bytes the reader has taken in whose gap has not passed are dropped with the close, and
// nothing of them comes later, however long after; a new open starts afresh.
void TestComm::closeDiscardsAnUnfinishedChunk()
{
    auto comm = newFakeComm();
    QCOMPARE(openError(*comm), QString());
    const QByteArray unfinished = pattern(40, 1);
    feed(unfinished, false);
    advance(kGap);
    comm->CloseLink();
    advance(1s);
    QCOMPARE(m_chunks, QList<QByteArray>());

    QCOMPARE(openError(*comm), QString());
    feed(kReply, false);
    advance(kGap + 1ns);
    QCOMPARE(m_chunks, QList{kReply});
}

void TestComm::writeLinkRefuses()
{
    auto comm = newComm();
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));
    QCOMPARE(comm->writeRequest(kRequest.constData(), 17).sent, 0u);

    QCOMPARE(openError(*comm), QString());
    QVERIFY(!comm->WriteLink(kRequest.constData(), 0));
    comm->CloseLink();
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));

    // Nothing of the refused blocks reached the line.
    pollfd master = {m_pty.master, POLLIN, 0};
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
    // Held by this very process, which is not told from another.
    QCOMPARE(openError(*second),
        failureText(kOpenError, m_pty.slavePath + QStringLiteral(": held by another program")));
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

    const QString plain = m_dir.filePath("plain");
    // clang-format off
    QTest::newRow("no such device") << "COM7" << "/nonexistent/ttyS0"
        << failureText(kOpenError, "/nonexistent/ttyS0: no such device");
    QTest::newRow("a directory") << "COM7" << m_dir.path()
        << failureText(kOpenError, m_dir.path() + ": a folder, not a serial device");
    QTest::newRow("a regular file") << "COM7" << plain
        << failureText(kNotComm, plain + ": not a serial device");
    QTest::newRow("a character device that is no terminal") << "COM7" << "/dev/null"
        << failureText(kNotComm, "/dev/null: not a serial device");
    QTest::newRow("a name that is not COM and a number") << "COMX" << ""
        << failureText(kOpenError, "COMX: no device for this port name");
    QTest::newRow("a name in lower case") << "com7" << ""
        << failureText(kOpenError, "com7: no device for this port name");
    // clang-format on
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

    writeConfig("COM7=" + m_pty.slavePath.toLocal8Bit());
    comm->setCommName("COM7");
    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks, QList{kReply}, 10000);
}

void TestComm::deviceKinds_data()
{
    QTest::addColumn<DeviceKind>("kind");
    QTest::addColumn<bool>("needsRoot");
    // Whether the environment says CORVANE_TEST_ROOT_PTY=1 (heeded for root alone).
    QTest::addColumn<bool>("testPtys");
    QTest::addColumn<QString>("message"); // empty: the link opens
    QTest::addColumn<QString>("reason"); // after the device's name

    const QString notSerial = QStringLiteral("not a serial device");
    const QString console = QStringLiteral("a console, not a serial line");
    QTest::newRow("a regular file")
        << DeviceKind::RegularFile << false << true << kNotComm << notSerial;
    QTest::newRow("a FIFO") << DeviceKind::Fifo << false << true << kNotComm << notSerial;
    QTest::newRow("a node of /dev/null's kind (1, 3)")
        << DeviceKind::NullKindNode << true << true << kNotComm << notSerial;
    QTest::newRow("another user's pseudo-terminal, root runs")
        << DeviceKind::OtherUsersPty << true << true << kOpenError
        << "another user's terminal, which root does not take";
    QTest::newRow("root's own pseudo-terminal, root runs")
        << DeviceKind::OwnPty << true << false << kOpenError
        << "a pseudo-terminal (a session's terminal); run as root, the terminal opens only a "
           "serial line";
    QTest::newRow("/dev/tty") << DeviceKind::ControllingTerminal << false << true << kOpenError
                              << "the controlling terminal of whoever runs the terminal "
                                 "(/dev/tty), not a serial line";
    QTest::newRow("/dev/console")
        << DeviceKind::Console << false << true << kOpenError << console;
    QTest::newRow("a virtual console (tty1)")
        << DeviceKind::VirtualConsole << false << true << kOpenError << console;
    QTest::newRow("/dev/ptmx") << DeviceKind::PtyMultiplexer << false << true << kOpenError
                               << "the pseudo-terminal multiplexer (/dev/ptmx), not a serial line";
    QTest::newRow("the test's own pseudo-terminal")
        << DeviceKind::OwnPty << false << true << QString() << QString();
}

// The device a port names is judged before it is opened, since an open alone can act: only a
// terminal's character device is opened, never a console or /dev/tty, and root opens only
// root's serial lines (the tests' pseudo-terminals when the environment says so). A refused
// device is never opened (the kernel reports no open of it), nothing is written to it, its
// line settings stay as they were, and the error names the device and why.
void TestComm::deviceKinds()
{
    QFETCH(DeviceKind, kind);
    QFETCH(bool, needsRoot);
    QFETCH(bool, testPtys);
    QFETCH(QString, message);
    QFETCH(QString, reason);

    const bool root = ::geteuid() == 0;
    if (needsRoot && !root)
        QSKIP("Needs root: root's terminal, a device node, a terminal given to another user");
    const QByteArray variable = qgetenv("CORVANE_TEST_ROOT_PTY");
    const bool hadVariable = qEnvironmentVariableIsSet("CORVANE_TEST_ROOT_PTY");
    const auto restore = qScopeGuard([&] {
        if (hadVariable)
            qputenv("CORVANE_TEST_ROOT_PTY", variable);
        else
            qunsetenv("CORVANE_TEST_ROOT_PTY");
    });
    if (testPtys)
        qputenv("CORVANE_TEST_ROOT_PTY", "1");
    else
        qunsetenv("CORVANE_TEST_ROOT_PTY");

    QString device = m_pty.slavePath;
    const QByteArray contents = "left as it was\n";
    // A device of the system's own is opened by others too: root judges a node of its numbers
    // in the test's folder, so that every open the watch sees is the link's.
    bool shared = false;
    const auto systemNode = [&](const char *name, const char *path, unsigned major,
                                unsigned minor) {
        if (!root) {
            shared = true;
            return QString::fromLatin1(path);
        }
        const QString node = m_dir.filePath(QString::fromLatin1(name));
        ::unlink(QFile::encodeName(node).constData());
        if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(major, minor))
            != 0)
            return QString();
        return node;
    };
    switch (kind) {
    case DeviceKind::RegularFile: {
        device = m_dir.filePath("plain");
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
        break;
    }
    case DeviceKind::Fifo:
        device = m_dir.filePath("fifo");
        ::unlink(QFile::encodeName(device).constData());
        QCOMPARE(::mkfifo(QFile::encodeName(device).constData(), 0666), 0);
        break;
    case DeviceKind::NullKindNode:
        device = m_dir.filePath("null");
        ::unlink(QFile::encodeName(device).constData());
        QCOMPARE(::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        break;
    case DeviceKind::OtherUsersPty:
        QCOMPARE(::chown(QFile::encodeName(device).constData(), 65534, gid_t(-1)), 0);
        break;
    case DeviceKind::OwnPty:
        break;
    case DeviceKind::ControllingTerminal:
        device = systemNode("tty", "/dev/tty", 5, 0);
        break;
    case DeviceKind::Console:
        device = systemNode("console", "/dev/console", 5, 1);
        break;
    case DeviceKind::VirtualConsole:
        device = systemNode("tty1", "/dev/tty1", 4, 1);
        break;
    case DeviceKind::PtyMultiplexer:
        device = systemNode("ptmx", "/dev/ptmx", 5, 2);
        break;
    }
    QVERIFY(!device.isEmpty());
    if (shared && !QFileInfo::exists(device))
        QSKIP("This system has no such device");
    writeConfig("COM7=" + QFile::encodeName(device));
    termios found = {};
    QVERIFY(::tcgetattr(m_pty.slave, &found) == 0);
    OpenWatch watch(device);
    QVERIFY(shared || watch.isWatching());

    auto comm = newComm();
    QCOMPARE(openError(*comm),
        message.isEmpty()
            ? message
            : failureText(message.toLatin1(), device + QStringLiteral(": ") + reason));
    if (message.isEmpty()) {
        QCOMPARE(watch.opens(), 1);
        QVERIFY(comm->WriteLink(kRequest.constData(), 17));
        QCOMPARE(readMaster(17), kRequest);
        return;
    }
    QVERIFY(!comm->isOpen());
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));
    if (!shared)
        QCOMPARE(watch.opens(), 0);

    termios now = {};
    QVERIFY(::tcgetattr(m_pty.slave, &now) == 0);
    QVERIFY(sameSettings(now, found));
    int waiting = -1;
    QVERIFY(::ioctl(m_pty.master, FIONREAD, &waiting) == 0);
    QCOMPARE(waiting, 0);
    if (kind == DeviceKind::RegularFile) {
        QFile file(device);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
    }
    if (shared)
        return;
    // The watch sees an open of this very file, where one can succeed at all (no controlling
    // terminal here, no multiplexer outside devpts).
    const int fd = ::open(
        QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && (kind == DeviceKind::ControllingTerminal || kind == DeviceKind::PtyMultiplexer))
        return;
    QVERIFY(fd >= 0);
    ::close(fd);
    QCOMPARE(watch.opens(), 1);
}

// The tests' variable is the environment's word only when the terminal runs with root's rights
// alone: started with root's effective user but another real one (a set-user-ID start), root's
// own pseudo-terminal is refused though the variable says 1.
void TestComm::rootPtyVariableNeedsRootAlone()
{
    if (::geteuid() != 0)
        QSKIP("Only root's terminal heeds the variable");
    enum { kRefused = 1, kOpened, kNoUserChange };
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("CORVANE_TEST_ROOT_PTY", "1", 1);
        if (::setresuid(65534, 0, 0) != 0)
            ::_exit(kNoUserChange);
        SerialDevice device(Clock::system());
        ::_exit(device.open(m_pty.slavePath.toStdString()) == LinkDevice::OpenResult::Opened
                ? kOpened
                : kRefused);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), int(kRefused));
}

void TestComm::refusals_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("reason"); // %1: the device's group, or the holder's pid

    QTest::newRow("no permission, its group may use it")
        << Refusal::DeniedButToGroup << false << "permission denied (is the user in the group %1?)";
    QTest::newRow("no permission, only its owner may use it")
        << Refusal::DeniedToOthers << false << "permission denied";
    QTest::newRow("a member of its group opens it") << Refusal::MemberOfGroup << true << "";
    QTest::newRow("held by another program")
        << Refusal::Held << false << "held by another program (pid %1)";
    QTest::newRow("held by a program whose descriptors the user cannot see")
        << Refusal::HeldUnseen << true << "held by another program";
}

// As root the test gives up root in a child to meet a device's mode, since root passes every
// mode; as another user the mode refuses the device's own owner.
void TestComm::refusals()
{
    QFETCH(Refusal, refusal);
    QFETCH(bool, needsRoot);
    QFETCH(QString, reason);

    const bool root = ::geteuid() == 0;
    if (needsRoot && !root)
        QSKIP("Giving up root for another user and group needs root");
    const QByteArray slave = QFile::encodeName(m_pty.slavePath);
    // Under root the device's group becomes the one that serial devices have.
    const group *dialout = ::getgrnam("dialout");
    if (root && dialout)
        QCOMPARE(::chown(slave.constData(), 0, dialout->gr_gid), 0);
    struct stat node = {};
    QCOMPARE(::stat(slave.constData(), &node), 0);

    pid_t holder = -1;
    auto stopHolder = qScopeGuard([&holder] {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    });
    std::vector<gid_t> groups;
    switch (refusal) {
    case Refusal::DeniedButToGroup:
        QCOMPARE(::chmod(slave.constData(), root ? 0660 : 0060), 0);
        reason = reason.arg(groupName(node.st_gid));
        break;
    case Refusal::DeniedToOthers:
        QCOMPARE(::chmod(slave.constData(), root ? 0600 : 0000), 0);
        break;
    case Refusal::MemberOfGroup:
        QCOMPARE(::chmod(slave.constData(), 0660), 0);
        groups.push_back(node.st_gid);
        break;
    case Refusal::Held:
    case Refusal::HeldUnseen:
        QCOMPARE(::chmod(slave.constData(), 0666), 0);
        holder = holdDevice(slave);
        QVERIFY(holder > 0);
        if (reason.contains(u"%1"))
            reason = reason.arg(holder);
        break;
    }

    const bool asNobody = root && refusal != Refusal::Held;
    const Opened opened = asNobody ? openAsNobody(slave, groups) : openDevice(slave);
    QCOMPARE(opened.reason, reason);
    QCOMPARE(opened.result,
        reason.isEmpty() ? LinkDevice::OpenResult::Opened : LinkDevice::OpenResult::CannotOpen);
}

// Without /proc the device is opened by its name a second time, and must still be the one
// that was looked at: a terminal opens and carries, a node of /dev/null's kind does not.
void TestComm::opensWithoutProc()
{
    if (::geteuid() != 0)
        QSKIP("Hiding /proc takes a mount namespace: root");
    const QByteArray nullKind = QFile::encodeName(m_dir.filePath("null"));
    ::unlink(nullKind.constData());
    QCOMPARE(::mknod(nullKind.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    enum { kSent = 1, kNullNotRefused, kPtyNotOpened, kNotSent, kNoNamespace, kProcStillThere };
    const pid_t pid = ::fork();
    if (pid == 0) {
        switch (hideProc()) {
        case ProcHidden::Hidden:
            break;
        case ProcHidden::NoNamespace:
            ::_exit(kNoNamespace);
        case ProcHidden::StillThere:
            ::_exit(kProcStillThere);
        }
        SerialDevice device(Clock::system());
        if (device.open(nullKind.toStdString()) != LinkDevice::OpenResult::NotATerminal)
            ::_exit(kNullNotRefused);
        if (device.open(m_pty.slavePath.toStdString()) != LinkDevice::OpenResult::Opened)
            ::_exit(kPtyNotOpened);
        ::_exit(device.write(kRequest.constData(), 17) == std::optional<std::size_t>(17)
                ? kSent
                : kNotSent);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == kProcStillThere)
        QSKIP("/proc cannot be hidden here");
    QCOMPARE(WEXITSTATUS(status), int(kSent));
    QCOMPARE(readMaster(17), kRequest);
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
            return ::ioctl(m_pty.master, FIONREAD, &waiting) == 0 && waiting > 0;
        }(),
        10000);
    comm->CloseLink();
    QVERIFY(!comm->isOpen());
}

// A far end that stops reading fills the device's output queue and then the writer's queue; from
// then on WriteLink refuses, and what it refused is never sent. Once the far end reads again,
// exactly the accepted requests arrive, whole, and a new request follows them directly.
void TestComm::writerQueueIsBounded()
{
    auto comm = newFakeComm();
    QCOMPARE(openError(*comm), QString());
    const qsizetype fitsTheDevice = qsizetype(FakeLine::kCapacity) / kRequest.size() + 1;
    qsizetype accepted = 0;
    for (;;) {
        if (!comm->WriteLink(kRequest.constData(), quint16(kRequest.size()))) {
            // The writer may still be filling the device (a slow machine, an emulator): once it
            // waits for room, no block moves any more.
            QVERIFY(m_line->writerWaits());
            if (!comm->WriteLink(kRequest.constData(), quint16(kRequest.size())))
                break;
        }
        ++accepted;
        QVERIFY2(accepted <= fitsTheDevice + qsizetype(LinkWorkers::kMaxQueuedBlocks) + 1,
            "WriteLink never refused");
    }
    // The writer holds at most one block besides those queued.
    QVERIFY(accepted >= fitsTheDevice + qsizetype(LinkWorkers::kMaxQueuedBlocks) - 1);
    QVERIFY(!comm->WriteLink(kRequest.constData(), quint16(kRequest.size())));

    const QByteArray expected = kRequest.repeated(accepted);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += m_line->take()).size() >= expected.size(), 10000);
    QCOMPARE(got, expected);
    const QByteArray next = ":01040068001182\r\n";
    QVERIFY(comm->WriteLink(next.constData(), quint16(next.size())));
    QTRY_COMPARE_WITH_TIMEOUT(got += m_line->take(), expected + next, 10000);
}

Q_DECLARE_METATYPE(RequestOutcome::Hold)

void TestComm::requestsAreHeldBack_data()
{
    QTest::addColumn<bool>("canDrop");
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<int>("goesOut"); // the request the far end gets when it reads again
    QTest::addColumn<quint32>("counted"); // by the request that ends the hold

    // Requests 0 and 1 are taken, 1 waits, 2 to 11 come during the stall.
    QTest::newRow("a queue the device drops") << true << false << 11 << 2u;
    QTest::newRow("a queue the device cannot drop") << false << false << 1 << 1u;
    QTest::newRow("the link reopened during the stall") << true << true << -1 << 1u;
}

// A far end that stops taking bytes: the queue never holds more than one request, none is
// counted meanwhile, the hold is said to begin once and to end once, and when the far end
// reads again it gets one request (the newest when the device can drop the stale one), not a
// burst.
void TestComm::requestsAreHeldBack()
{
    QFETCH(bool, canDrop);
    QFETCH(bool, reopen);
    QFETCH(int, goesOut);
    QFETCH(quint32, counted);

    m_line->setCanDrop(canDrop);
    auto comm = newFakeComm();
    QCOMPARE(openError(*comm), QString());
    int next = 0;
    const auto send = [&] {
        const QByteArray bytes = request(next++);
        return comm->writeRequest(bytes.constData(), quint16(bytes.size()));
    };
    using Hold = RequestOutcome::Hold;

    RequestOutcome outcome = send();
    QCOMPARE(outcome.sent, 1u);
    QCOMPARE(m_line->take(), request(0));
    outcome = send();
    QCOMPARE(outcome.sent, 1u);
    QCOMPARE(outcome.hold, Hold::Unchanged);
    QCOMPARE(m_line->waiting(), request(1));

    for (int i = 0; i < 10; ++i) {
        outcome = send();
        QCOMPARE(outcome.sent, 0u);
        QCOMPARE(outcome.hold, i == 0 ? Hold::Began : Hold::Unchanged);
        QCOMPARE(m_line->waiting().size(), 17);
    }
    if (reopen) {
        comm->CloseLink();
        QCOMPARE(openError(*comm), QString());
    }
    QCOMPARE(m_line->take(), goesOut < 0 ? QByteArray() : request(goesOut));
    QCOMPARE(m_line->dropped(), canDrop ? requests(1, reopen ? 11 : 10) : QByteArray());

    outcome = send();
    QCOMPARE(outcome.hold, Hold::Ended);
    QCOMPARE(outcome.sent, counted);
    QCOMPARE(m_line->take(), request(next - 1));
    outcome = send();
    QCOMPARE(outcome.hold, Hold::Unchanged);
    QCOMPARE(outcome.sent, 1u);
    QCOMPARE(m_line->take(), request(next - 1));
}

// A queue that empties slower than requests come (an interval shorter than a request takes on
// the line) is waited for: a request that finds it moving is neither written nor counted, and
// the one in it is not dropped.
void TestComm::slowQueueIsWaitedFor()
{
    auto comm = newFakeComm();
    QCOMPARE(openError(*comm), QString());
    QCOMPARE(comm->writeRequest(request(0).constData(), 17).sent, 1u);
    QCOMPARE(m_line->take(5), request(0).first(5));

    const RequestOutcome outcome = comm->writeRequest(request(1).constData(), 17);
    QCOMPARE(outcome.sent, 0u);
    QCOMPARE(outcome.hold, RequestOutcome::Hold::Unchanged);
    QCOMPARE(m_line->take(), request(0).sliced(5));
    QCOMPARE(comm->writeRequest(request(2).constData(), 17).sent, 1u);
    QCOMPARE(m_line->take(), request(2));
    QCOMPARE(m_line->dropped(), QByteArray());
}

void TestComm::hangup_data()
{
    QTest::addColumn<QByteArray>("unfinished");

    QTest::newRow("while idle") << QByteArray();
    QTest::newRow("in the middle of a reply") << kReply.left(40);
}

// The far end going away ends the reader at once, so that nothing is left to spin on the hung-up
// device, and quietly; the link stays open until it is closed, and then a new device opens as
// usual.
void TestComm::hangup()
{
    QFETCH(QByteArray, unfinished);

    auto comm = newComm();
    const std::set<long> workers = openAndFindWorkers(*comm);
    QCOMPARE(workers.size(), std::size_t(2));
    if (!unfinished.isEmpty())
        writeMaster(unfinished);
    ::close(std::exchange(m_pty.master, -1));

    // The writer, with nothing to write, waits for a block: the worker that ends is the reader.
    QTRY_COMPARE_WITH_TIMEOUT(stillRunning(workers), 1, 10000);
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));
    QVERIFY(comm->isOpen());
    QCOMPARE(openError(*comm), QString("This serial port already opened"));
    // Bytes the reader had taken in before the hang-up are delivered; unread ones are lost.
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_chunks.isEmpty() || m_chunks == QList{unfinished});
    comm->CloseLink();
    QVERIFY(!comm->isOpen());

    m_pty.close();
    QVERIFY(m_pty.openBothEnds());
    writeConfig("COM7=" + m_pty.slavePath.toLocal8Bit());
    m_chunks.clear();
    QCOMPARE(openError(*comm), QString());
    writeMaster(kReply);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks, QList{kReply}, 10000);
    QVERIFY(comm->WriteLink(kRequest.constData(), 17));
    QCOMPARE(readMaster(17), kRequest);
}

void TestComm::lossIsReported_data()
{
    QTest::addColumn<QByteArray>("unfinished");
    QTest::addColumn<bool>("writing");
    QTest::addColumn<bool>("closedAtOnce");

    QTest::newRow("while idle") << QByteArray() << false << false;
    QTest::newRow("in the middle of a reply") << kReply.left(40) << false << false;
    // Both workers meet it, and either may report it first.
    QTest::newRow("the writer waiting to write") << QByteArray() << true << false;
    QTest::newRow("closed before the report comes") << kReply.left(40) << true << true;
}

// The loss of the device is reported once, after the chunk the reader had taken in before it,
// however many workers meet it, and never for a link closed before the report came, even when
// the link is open again by then.
void TestComm::lossIsReported()
{
    QFETCH(QByteArray, unfinished);
    QFETCH(bool, writing);
    QFETCH(bool, closedAtOnce);

    auto comm = newFakeComm();
    QList<QByteArray> events;
    comm->OnReceiveData = [&events](QObject *, const char *buffer, quint16 length) {
        events.append(QByteArray(buffer, length));
    };
    comm->OnLinkLost = [&events] { events.append("<lost>"); };
    const std::set<long> workers = openAndFindWorkers(*comm);
    QCOMPARE(workers.size(), std::size_t(2));
    if (!unfinished.isEmpty())
        feed(unfinished, false);
    if (writing) {
        // More than the device takes: the writer waits for room with the rest.
        const QByteArray block = pattern(int(FakeLine::kCapacity) + 100, 7);
        QVERIFY(comm->WriteLink(block.constData(), quint16(block.size())));
        QVERIFY(m_line->writerWaits());
    }
    m_line->hangUp();

    if (closedAtOnce) {
        // No event runs between the hang-up and the reopen.
        comm->CloseLink();
        m_line->plugIn();
        QCOMPARE(openError(*comm), QString());
        advance(1s);
        QCOMPARE(events, QList<QByteArray>());
        feed(kReply, false);
        advance(kGap + 1ns);
        QCOMPARE(events, QList{kReply});
        return;
    }

    // The reader hands over what it held once its gap is over, then reports the loss; a writer
    // that was writing ends on it too.
    m_clock->advance(kGap + 1ns);
    const qsizetype ending = writing ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(stillRunning(workers), qsizetype(2) - ending, 10000);
    QCoreApplication::sendPostedEvents();
    const QList<QByteArray> reported = unfinished.isEmpty()
        ? QList<QByteArray>{"<lost>"}
        : QList<QByteArray>{unfinished, "<lost>"};
    QCOMPARE(events, reported);
    // Nor do the time after and a refused block add a second report.
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));
    m_clock->pass(1s);
    QCOMPARE(events, reported);
    QVERIFY(comm->isOpen());
}

void TestComm::chunkOfAClosedOpenIsDropped_data()
{
    QTest::addColumn<bool>("openedAgain");
    QTest::newRow("closed") << false;
    QTest::newRow("closed and opened again") << true;
}

// A chunk the reader had handed over, still on its way to the main thread when the link is
// closed, is never delivered: not after the close, nor to the next open.
void TestComm::chunkOfAClosedOpenIsDropped()
{
    QFETCH(bool, openedAgain);
    auto comm = newFakeComm();
    QCOMPARE(openError(*comm), QString());
    feed(kReply, false);
    m_clock->advance(kGap + 1ns);
    QVERIFY(m_line->settle());
    comm->CloseLink();
    if (openedAgain)
        QCOMPARE(openError(*comm), QString());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_chunks, QList<QByteArray>());
    if (!openedAgain)
        return;
    feed(kReply, false);
    advance(kGap + 1ns);
    QCOMPARE(m_chunks, QList{kReply});
}

// The line settings found at open come back at close; the exclusive flag and the lock go.
void TestComm::closeGivesTheDeviceBack()
{
    termios found = {};
    QVERIFY(::tcgetattr(m_pty.slave, &found) == 0);
    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());

    termios held = {};
    QVERIFY(::tcgetattr(m_pty.slave, &held) == 0);
    QVERIFY2(held.c_lflag != found.c_lflag, "the link did not make the line raw");
    int exclusive = 0;
    // A user-mode emulator (qemu-user for another architecture's build) may not pass it on.
    if (::ioctl(m_pty.slave, TIOCGEXCL, &exclusive) != 0 && errno == ENOSYS)
        QSKIP("TIOCGEXCL is not passed on to the kernel here");
    QVERIFY(::ioctl(m_pty.slave, TIOCGEXCL, &exclusive) == 0);
    QCOMPARE(exclusive, 1);
    QVERIFY(::flock(m_pty.slave, LOCK_EX | LOCK_NB) != 0);

    comm->CloseLink();
    termios after = {};
    QVERIFY(::tcgetattr(m_pty.slave, &after) == 0);
    QCOMPARE(after.c_iflag, found.c_iflag);
    QCOMPARE(after.c_oflag, found.c_oflag);
    QCOMPARE(after.c_cflag, found.c_cflag);
    QCOMPARE(after.c_lflag, found.c_lflag);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(after.c_cc), sizeof after.c_cc),
        QByteArray(reinterpret_cast<const char *>(found.c_cc), sizeof found.c_cc));
    QCOMPARE(cfgetispeed(&after), cfgetispeed(&found));
    QVERIFY(::ioctl(m_pty.slave, TIOCGEXCL, &exclusive) == 0);
    QCOMPARE(exclusive, 0);
    QVERIFY(::flock(m_pty.slave, LOCK_EX | LOCK_NB) == 0);
    ::flock(m_pty.slave, LOCK_UN);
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

// Which termios word a line setting lives in.
enum class LineWord { Input, Output, Control, Local, OutputSpeed, InputSpeed };

Q_DECLARE_METATYPE(LineWord)

void TestComm::lineSettings_data()
{
    QTest::addColumn<LineWord>("word");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<uint>("expected");

    // Only what a pseudo-terminal keeps: it forces 8 data bits, no parity and reception on.
    QTest::newRow("9600 bit/s out") << LineWord::OutputSpeed << ~0u << uint(B9600);
    QTest::newRow("9600 bit/s in") << LineWord::InputSpeed << ~0u << uint(B9600);
    QTest::newRow("no modem control lines") << LineWord::Control << uint(CLOCAL) << uint(CLOCAL);
    QTest::newRow("one stop bit") << LineWord::Control << uint(CSTOPB) << 0u;
    QTest::newRow("no RTS/CTS flow control") << LineWord::Control << uint(CRTSCTS) << 0u;
    QTest::newRow("no XON/XOFF flow control")
        << LineWord::Input << uint(IXON | IXOFF | IXANY) << 0u;
    QTest::newRow("parity not tested") << LineWord::Input << uint(INPCK) << 0u;
    QTest::newRow("no byte changed on input")
        << LineWord::Input << uint(ISTRIP | INLCR | IGNCR | ICRNL | IGNBRK | BRKINT | PARMRK) << 0u;
    QTest::newRow("no byte changed on output") << LineWord::Output << uint(OPOST) << 0u;
    QTest::newRow("no line editing, echo or signal bytes")
        << LineWord::Local << uint(ICANON | ECHO | ECHONL | ISIG | IEXTEN) << 0u;
}

// The settings read back from the test's own handle on the device after OpenLink; the device
// starts with the opposite of each, so that every setting has to be made by the link.
void TestComm::lineSettings()
{
    QFETCH(LineWord, word);
    QFETCH(uint, mask);
    QFETCH(uint, expected);

    termios opposite = {};
    QVERIFY(::tcgetattr(m_pty.slave, &opposite) == 0);
    opposite.c_iflag |= IXON | IXOFF | IXANY | INPCK | ISTRIP | INLCR | ICRNL | BRKINT;
    opposite.c_oflag |= OPOST;
    opposite.c_cflag |= CSTOPB | CRTSCTS;
    opposite.c_cflag &= ~tcflag_t(CLOCAL);
    opposite.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    QVERIFY(::cfsetspeed(&opposite, B2400) == 0);
    QVERIFY(::tcsetattr(m_pty.slave, TCSANOW, &opposite) == 0);

    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    termios settings = {};
    QVERIFY(::tcgetattr(m_pty.slave, &settings) == 0);
    const uint words[] = {settings.c_iflag, settings.c_oflag, settings.c_cflag, settings.c_lflag,
        ::cfgetospeed(&settings), ::cfgetispeed(&settings)};
    QCOMPARE(uint(words[int(word)] & mask), expected);
}

// Bytes the link has put on the line and the far end has not yet taken are gone with the
// close: the far end reads what had already reached it, and nothing after that.
void TestComm::closeDiscardsUnsentOutput()
{
    auto comm = newComm();
    QCOMPARE(openError(*comm), QString());
    const QByteArray block = pattern(60000, 11);
    for (int i = 0; i < 3; ++i)
        QVERIFY(comm->WriteLink(block.constData(), quint16(block.size())));
    // A little under the 4096 bytes that the far end's own input holds: once it is that full,
    // more waits behind it in the device.
    constexpr int kFarEndFull = 4000;
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            int waiting = 0;
            return ::ioctl(m_pty.master, FIONREAD, &waiting) == 0 && waiting >= kFarEndFull;
        }(),
        10000);
    comm->CloseLink();
    int reached = -1;
    QVERIFY(::ioctl(m_pty.master, FIONREAD, &reached) == 0);

    // With the last handle on the device gone the far end reads what is left, then an error.
    ::close(std::exchange(m_pty.slave, -1));
    qsizetype readAfterClose = 0;
    QDeadlineTimer deadline(10000);
    char buffer[4096];
    for (;;) {
        pollfd master = {m_pty.master, POLLIN, 0};
        QVERIFY2(::poll(&master, 1, int(deadline.remainingTime())) == 1, "the line stayed up");
        const ssize_t got = ::read(m_pty.master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        readAfterClose += got;
    }
    QCOMPARE(readAfterClose, qsizetype(reached));
}

// A far end that hangs up while nothing is being sent: once the reader has seen it, the link
// takes no block for the device that has gone, not even the first.
void TestComm::hangupRefusesFurtherBlocks()
{
    auto comm = newComm();
    const std::set<long> workers = openAndFindWorkers(*comm);
    QCOMPARE(workers.size(), std::size_t(2));

    ::close(std::exchange(m_pty.master, -1));
    // The writer, with nothing to write, cannot have met the hang-up: the worker that ends is
    // the reader.
    QTRY_COMPARE_WITH_TIMEOUT(stillRunning(workers), 1, 10000);
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));
    QVERIFY(comm->isOpen());
}

// A write that the device refuses while its far end is still there: the writer ends and drops
// what was queued, every later block is refused, and the reader has not seen a hang-up. The
// null line discipline refuses every write and never reports a hang-up.
void TestComm::failedWriteEndsTheWriterAlone()
{
    constexpr int kNullDiscipline = 27; // N_NULL
    constexpr int kTerminalDiscipline = N_TTY;
    auto comm = newComm();
    const std::set<long> workers = openAndFindWorkers(*comm);
    QCOMPARE(workers.size(), std::size_t(2));
    int discipline = kNullDiscipline;
    QVERIFY2(::ioctl(m_pty.slave, TIOCSETD, &discipline) == 0,
        qPrintable(QStringLiteral("no null line discipline (n_null): %1").arg(strerror(errno))));
    // The first block meets the refusal in the window's own write and goes to the writer; the
    // writer may end on it before any further block comes, so only the first is sure to be taken.
    QVERIFY(comm->WriteLink(kRequest.constData(), 17));
    QTRY_VERIFY_WITH_TIMEOUT(!comm->WriteLink(kRequest.constData(), 17), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(stillRunning(workers), 1, 10000);

    // The device takes writes again, but the link sends nothing more until it is reopened.
    discipline = kTerminalDiscipline;
    QVERIFY2(::ioctl(m_pty.slave, TIOCSETD, &discipline) == 0, strerror(errno));
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));
    int sent = -1;
    QVERIFY(::ioctl(m_pty.master, FIONREAD, &sent) == 0);
    QCOMPARE(sent, 0);
    comm->CloseLink();
    QCOMPARE(openError(*comm), QString());
    QVERIFY(comm->WriteLink(kRequest.constData(), 17));
    QCOMPARE(readMaster(17), kRequest);
}

// A reader whose wait fails (poll() refusing it) can no longer read the line: the link then
// takes no more requests, as after a hang-up, rather than queue them and count them as sent.
// What it had taken in of a chunk goes with it, and nothing is reported.
void TestComm::failedWaitEndsTheReaderAndTheWriter_data()
{
    QTest::addColumn<QByteArray>("taken");
    QTest::newRow("waiting for a chunk") << QByteArray();
    QTest::newRow("gathering a chunk") << QByteArray("x");
}

void TestComm::failedWaitEndsTheReaderAndTheWriter()
{
    QFETCH(QByteArray, taken);
    auto comm = newFakeComm();
    bool lost = false;
    comm->OnLinkLost = [&lost] { lost = true; };
    const std::set<long> workers = openAndFindWorkers(*comm);
    QCOMPARE(workers.size(), std::size_t(2));
    if (!taken.isEmpty())
        feed(taken, false);

    m_line->failWaits();
    // The writer, waiting for a block, does not wait on the device: the worker that ends is the
    // reader.
    QTRY_COMPARE_WITH_TIMEOUT(stillRunning(workers), 1, 10000);
    QVERIFY(!comm->WriteLink(kRequest.constData(), 17));
    QVERIFY(comm->isOpen());
    m_clock->pass(1s);
    QCOMPARE(m_chunks, QList<QByteArray>());
    QVERIFY(!lost);
}

QTEST_GUILESS_MAIN(TestComm)
#include "tst_comm.moc"
