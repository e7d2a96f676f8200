// The link's supervision without a window: a lost device let go and tried again until it opens
// or a command takes the link over, and the log lines of the held-back requests.

#include "link/Comm.h"
#include "link/LinkSupervisor.h"
#include "tests/FakeLine.h"
#include "tests/ManualClock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray kRequest = ":01040068001182\r\n";

} // namespace

class TestLinkSupervisor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lostLinkIsTriedAgainUntilItOpens();
    void commandTakesTheLinkOver_data();
    void commandTakesTheLinkOver();
    void heldBackRequestsAreLogged();
    void startOutcomeIsLogged_data();
    void startOutcomeIsLogged();

private:
    // The link lost: the device hung up and the report has come.
    void loseTheLink();

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<FakeLine> m_line;
    std::unique_ptr<TComm> m_comm;
    std::unique_ptr<LinkSupervisor> m_link;
    QStringList m_log;
    int m_changes = 0;
};

void TestLinkSupervisor::init()
{
    m_clock = std::make_unique<ManualClock>();
    m_line = std::make_unique<FakeLine>(*m_clock);
    m_comm = std::make_unique<TComm>(*m_clock);
    m_comm->setDeviceFactory(m_line->factory());
    m_log.clear();
    m_changes = 0;
    m_link = std::make_unique<LinkSupervisor>(
        *m_comm, *m_clock, [this](const QString &line) { m_log.append(line); });
    m_link->OnLinkChanged = [this] { ++m_changes; };
    m_link->open();
    QVERIFY(m_comm->isOpen());
}

void TestLinkSupervisor::cleanup()
{
    m_comm.reset();
    m_link.reset();
    m_line.reset();
    m_clock.reset();
}

void TestLinkSupervisor::loseTheLink()
{
    m_line->hangUp();
    QVERIFY(QTest::qWaitFor([this] { return m_link->isReopening(); }, 10000));
}

// The device is let go at once; attempts that fail say nothing; the one that opens says so once.
void TestLinkSupervisor::lostLinkIsTriedAgainUntilItOpens()
{
    loseTheLink();
    QVERIFY(!m_comm->isOpen());
    QVERIFY(!m_line->isOpen());
    QCOMPARE(m_changes, 1);
    // Lost, not yet refused: no open has failed.
    QVERIFY(m_link->openFailure().isEmpty());

    m_line->setOpenResult(LinkDevice::OpenResult::CannotOpen);
    m_line->plugIn();
    m_clock->pass(999ms);
    m_clock->pass(1ms);
    m_clock->pass(1s);
    QVERIFY(!m_comm->isOpen());
    QVERIFY(m_link->isReopening());
    QCOMPARE(m_log, QStringList());
    QCOMPARE(m_changes, 1);
    // The attempts' failure is kept for the window's status, though not logged.
    QVERIFY(!m_link->openFailure().isEmpty());

    m_line->setOpenResult(LinkDevice::OpenResult::Opened);
    const int opens = m_line->opens();
    m_clock->pass(999ms);
    QCOMPARE(m_line->opens(), opens);
    m_clock->pass(1ms);
    QVERIFY(m_comm->isOpen());
    QVERIFY(!m_link->isReopening());
    QCOMPARE(m_log, QStringList{QStringLiteral("COM restart!")});
    QCOMPARE(m_changes, 2);
    QVERIFY(m_link->openFailure().isEmpty());
    m_clock->pass(5s);
    QCOMPARE(m_line->opens(), opens + 1);
}

void TestLinkSupervisor::startOutcomeIsLogged_data()
{
    QTest::addColumn<LinkDevice::OpenResult>("result");
    QTest::addColumn<QString>("line");

    QTest::newRow("opens") << LinkDevice::OpenResult::Opened << "串口打开成功！";
    // The line in memory knows no reason: the device's name alone follows.
    QTest::newRow("fails") << LinkDevice::OpenResult::CannotOpen << "串口打开失败！ /dev/ttyS2";
}

// At start a failure is logged with the device and the link stays closed; nothing is thrown.
void TestLinkSupervisor::startOutcomeIsLogged()
{
    QFETCH(LinkDevice::OpenResult, result);
    QFETCH(QString, line);
    m_link->close();
    m_comm->setCommName(QStringLiteral("COM3"));
    m_line->setOpenResult(result);
    m_link->openAtStart();
    QCOMPARE(m_log, QStringList{line});
    QCOMPARE(m_comm->isOpen(), result == LinkDevice::OpenResult::Opened);
    QVERIFY(!m_link->isReopening());
}

void TestLinkSupervisor::commandTakesTheLinkOver_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("closed by command") << false;
    QTest::newRow("opened by command") << true;
}

// Once a command closes or opens the link, a lost link is no longer tried again.
void TestLinkSupervisor::commandTakesTheLinkOver()
{
    QFETCH(bool, opens);
    loseTheLink();
    m_line->plugIn();
    if (opens)
        m_link->open();
    else
        m_link->close();
    QVERIFY(!m_link->isReopening());
    const int opened = m_line->opens();
    m_clock->pass(3s);
    QCOMPARE(m_line->opens(), opened);
    QCOMPARE(m_comm->isOpen(), opens);
    QCOMPARE(m_log, QStringList());
}

// A line that does not drain: one line when the hold begins, one when it ends, and what is
// counted as sent when.
void TestLinkSupervisor::heldBackRequestsAreLogged()
{
    const auto send
        = [this] { return m_link->sendRequest(kRequest.constData(), quint16(kRequest.size())); };
    QCOMPARE(send(), 1u);
    QCOMPARE(m_line->waiting(), kRequest);
    QCOMPARE(send(), 0u);
    QCOMPARE(send(), 0u);
    QCOMPARE(m_log, QStringList{QStringLiteral("send held back: the port is not sending")});
    QCOMPARE(m_line->take(), kRequest);
    QCOMPARE(send(), 2u);
    QCOMPARE(m_log,
        (QStringList{QStringLiteral("send held back: the port is not sending"),
            QStringLiteral("send goes on: the port is sending again")}));
    QCOMPARE(m_changes, 0);
}

QTEST_GUILESS_MAIN(TestLinkSupervisor)
#include "tst_linksupervisor.moc"
