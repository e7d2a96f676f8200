#include "link/SerialDevice.h"
#include "tests/PtyPair.h"

#include <QTest>

#include <linux/serial.h>
#include <sys/ioctl.h>

// The low latency that the serial device asks of a USB adapter's driver while it holds the line.
class TestLowLatency : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_pty.open()); }
    void cleanup() { m_pty.close(); }

    void askedAndPutBack_data();
    void askedAndPutBack();
    void ptyHasNoSuchSetting();

private:
    PtyPair m_pty;
};

namespace {

// A driver's flags in memory, with the calls that reached it.
class FakeDriver final : public SerialDriver
{
public:
    bool flags(int, int &flags) override
    {
        if (!hasSettings)
            return false;
        flags = current;
        return true;
    }
    bool setFlags(int, int flags) override
    {
        ++sets;
        if (!hasSettings || refusesSet)
            return false;
        current = flags;
        return true;
    }

    bool hasSettings = true;
    bool refusesSet = false;
    int current = 0;
    int sets = 0;
};

// A flag of the driver's that is none of the device's business.
constexpr int kOther = int(ASYNC_SKIP_TEST);
constexpr int kLow = int(ASYNC_LOW_LATENCY);

} // namespace

void TestLowLatency::askedAndPutBack_data()
{
    QTest::addColumn<bool>("hasSettings");
    QTest::addColumn<bool>("refusesSet");
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("whileOpen");
    QTest::addColumn<int>("afterClose");

    // An FTDI-class adapter at its default.
    QTest::newRow("off: on while open, off again")
        << true << false << kOther << (kOther | kLow) << kOther;
    // The site set it (setserial): it stays as the site left it.
    QTest::newRow("already on: left on")
        << true << false << (kOther | kLow) << (kOther | kLow) << (kOther | kLow);
    QTest::newRow("refused: left off") << true << true << kOther << kOther << kOther;
}

void TestLowLatency::askedAndPutBack()
{
    QFETCH(bool, hasSettings);
    QFETCH(bool, refusesSet);
    QFETCH(int, found);
    QFETCH(int, whileOpen);
    QFETCH(int, afterClose);

    FakeDriver driver;
    driver.hasSettings = hasSettings;
    driver.refusesSet = refusesSet;
    driver.current = found;
    SerialDevice device(Clock::system(), driver);
    QCOMPARE(device.open(m_pty.slavePath.toStdString()), LinkDevice::OpenResult::Opened);
    QCOMPARE(driver.current, whileOpen);
    // The line carries as ever, whatever the driver answered.
    QCOMPARE(device.write("ab", 2), std::optional<std::size_t>(2));
    QCOMPARE(m_pty.read(2), QByteArray("ab"));
    // Only what open() changed goes back at close: a flag set meanwhile stays.
    driver.current |= int(ASYNC_SPD_HI);
    const int setsWhileOpen = driver.sets;
    device.close();
    QCOMPARE(driver.current, afterClose | int(ASYNC_SPD_HI));
    QCOMPARE(driver.sets - setsWhileOpen, whileOpen != found ? 1 : 0);
    // A second close asks nothing more of the driver.
    device.close();
    QCOMPARE(driver.sets - setsWhileOpen, whileOpen != found ? 1 : 0);
}

// The kernel's own driver for a pseudo-terminal has no serial settings: the request fails, the
// line opens, carries both ways and opens again after its close as before.
void TestLowLatency::ptyHasNoSuchSetting()
{
    FakeDriver none;
    none.hasSettings = false;
    {
        SerialDevice device(Clock::system(), none);
        QCOMPARE(device.open(m_pty.slavePath.toStdString()), LinkDevice::OpenResult::Opened);
        device.close();
        QCOMPARE(none.sets, 0);
    }

    SerialDevice device(Clock::system());
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(device.open(m_pty.slavePath.toStdString()), LinkDevice::OpenResult::Opened);
        QVERIFY(m_pty.write("x"));
        QCOMPARE(device.wait(LinkDevice::Watch::Input,
                     Clock::system().monotonic() + std::chrono::seconds(5)),
            LinkDevice::Event::Ready);
        char byte = 0;
        QCOMPARE(device.read(&byte, 1), std::optional<std::size_t>(1));
        QCOMPARE(byte, 'x');
        QCOMPARE(device.write("y", 1), std::optional<std::size_t>(1));
        QCOMPARE(m_pty.read(1), QByteArray("y"));
        device.close();
    }
    serial_struct settings = {};
    const int held = ::open(QFile::encodeName(m_pty.slavePath).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(held >= 0);
    QCOMPARE(::ioctl(held, TIOCGSERIAL, &settings), -1);
    ::close(held);
}

QTEST_GUILESS_MAIN(TestLowLatency)
#include "tst_lowlatency.moc"
