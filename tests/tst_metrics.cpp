// The metrics endpoint of a window in this process: what [Metrics] Listen does at start-up,
// the values a scrape sees while the screen clears them and while polling is paused, and the
// format each Accept header gets over HTTP.

#include "link/PollSchedule.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/MainForm.h"
#include "tests/ControllerModel.h"
#include "tests/HttpProbe.h"
#include "tests/LogMessages.h"
#include "tests/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int kTimeoutMs = 10000;
const QDateTime kReplyClock = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, QTimeZone::utc());

// The value of a sample without labels, or a null text when the scrape has none.
QString sampleOf(const http::Reply &scrape, const QByteArray &name)
{
    for (const QByteArray &line : scrape.body.split('\n')) {
        if (line.startsWith(name + ' '))
            return QString::fromLatin1(line.sliced(name.size() + 1));
    }
    return {};
}

QStringList metricsLines(const QWidget &form)
{
    QStringList lines;
    for (const QString &m : logMessages(form)) {
        if (m.startsWith(QStringLiteral("metrics")))
            lines.append(m);
    }
    return lines;
}

} // namespace

class tst_Metrics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void listenSetting_data();
    void listenSetting();
    void rootTakesMetricsFromRootAlone_data();
    void rootTakesMetricsFromRootAlone();
    void scrapeKeepsWhatTheScreenClears();
    void pauseKeepsValuesCurrent();
    void scrapeLeavesOutWhatIsNotSound();
    void answersEachAccept_data();
    void answersEachAccept();
    void alarmsClearedWithinTheCycleAreCounted_data();
    void alarmsClearedWithinTheCycleAreCounted();

private:
    std::unique_ptr<TMainForm> makeForm(
        const QByteArray &metrics, quint32 interval = 0, const QByteArray &history = {});
    void answerStep(TMainForm &form, int step);

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    // The windows' clock: it moves only as a test moves it.
    std::unique_ptr<ManualClock> m_clock;
};

void tst_Metrics::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale::c());
}

void tst_Metrics::init()
{
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    m_port = http::freePort();
    m_clock = std::make_unique<ManualClock>(kReplyClock);
}

// A window whose link stays closed (COM1 names no device), so that only the test's own calls
// feed it; `metrics` is the [Metrics] section's body.
std::unique_ptr<TMainForm> tst_Metrics::makeForm(
    const QByteArray &metrics, quint32 interval, const QByteArray &history)
{
    QFile config(m_dir.filePath(QStringLiteral("Config.ini")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    config.write("[Main]\nComPort=1\nInterval=" + QByteArray::number(interval) + "\n");
    if (!metrics.isNull())
        config.write("[Metrics]\n" + metrics + "\n");
    if (!history.isNull())
        config.write("[History]\nPath=" + history + "\n");
    config.close();
    // Root's terminal takes [Metrics] only from a file that root alone may write, whatever the
    // umask the test was started with.
    config.setPermissions(
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return std::make_unique<TMainForm>(FilePath(config.fileName()), *m_clock);
}

// The controller's reply to `step`, delivered while FPollStep stands where the tick left it.
void tst_Metrics::answerStep(TMainForm &form, int step)
{
    const PollStep &request = kPollSchedule[step];
    const QByteArray chunk = reply(request.function, request.start + 1, request.quantity);
    form.Comm1ReceiveData(nullptr, chunk.constData(), quint16(chunk.size()));
}

void tst_Metrics::listenSetting_data()
{
    QTest::addColumn<QByteArray>("metrics");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("listens");

    QTest::newRow("no [Metrics] section") << QByteArray() << QString() << false;
    QTest::newRow("no Listen key") << QByteArray("Other=1") << QString() << false;
    QTest::newRow("empty Listen") << QByteArray("Listen=") << QString() << false;
    QTest::newRow("blank Listen") << QByteArray("Listen=   ") << QString() << false;
    QTest::newRow("not an address")
        << QByteArray("Listen=abc") << "metrics off: Listen=abc is not ADDRESS:PORT" << false;
    QTest::newRow("host name") << QByteArray("Listen=localhost:@PORT@")
                               << "metrics off: Listen=localhost:@PORT@ is not ADDRESS:PORT"
                               << false;
    QTest::newRow("port in use")
        << QByteArray("Listen=127.0.0.1:@HELD@")
        << "metrics off: 127.0.0.1:@HELD@ is in use (Address already in use)" << false;
    QTest::newRow("address not on this machine")
        << QByteArray("Listen=192.0.2.1:@PORT@")
        << "metrics off: cannot listen on 192.0.2.1:@PORT@ (Cannot assign requested address)"
        << false;
    QTest::newRow("loopback") << QByteArray("Listen=127.0.0.1:@PORT@")
                              << "metrics on http://127.0.0.1:@PORT@/metrics" << true;
    QTest::newRow("quoted, IPv6 loopback") << QByteArray("Listen=\"[::1]:@PORT@\"")
                                           << "metrics on http://[::1]:@PORT@/metrics" << true;
}

// Missing or empty: no socket and not a word. A value that cannot be used: no socket, one log
// line saying why. Either way the poll cycle runs.
void tst_Metrics::listenSetting()
{
    QFETCH(QByteArray, metrics);
    QFETCH(QString, logged);
    QFETCH(bool, listens);

    // A port another program holds, for the row that needs one.
    const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(bind(held, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(listen(held, 1), 0);
    getsockname(held, reinterpret_cast<sockaddr *>(&address), &length);
    const QByteArray heldPort = QByteArray::number(ntohs(address.sin_port));
    const QByteArray port = QByteArray::number(m_port);
    metrics.replace("@PORT@", port).replace("@HELD@", heldPort);
    logged.replace(QStringLiteral("@PORT@"), QString::fromLatin1(port))
        .replace(QStringLiteral("@HELD@"), QString::fromLatin1(heldPort));

    const QList<quint16> before = http::listeningPorts(getpid());
    auto form = makeForm(metrics, 20);
    QVERIFY(form);
    QList<quint16> opened = http::listeningPorts(getpid());
    for (const quint16 p : before)
        opened.removeOne(p);
    QCOMPARE(opened, listens ? QList<quint16>{m_port} : QList<quint16>{});
    QCOMPARE(metricsLines(*form), logged.isEmpty() ? QStringList() : QStringList{logged});
    const quint8 step = form->FPollStep;
    m_clock->pass(20ms);
    QCOMPARE(form->FPollStep, quint8(step + 1));
    if (listens && metrics.contains("127.0.0.1"))
        QCOMPARE(http::get(m_port, "/metrics").status, 200);
    close(held);
}

void tst_Metrics::rootTakesMetricsFromRootAlone_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("why"); // empty: the endpoint is on

    QTest::newRow("root's file in root's folder") << 0700 << 0644 << QString();
    QTest::newRow("the folder 2775, as the package's")
        << 02775 << 0644 << QStringLiteral("@DIR@ may be written by others than root");
    QTest::newRow("the file 0664, as the package's")
        << 0700 << 0664 << QStringLiteral("@DIR@/Config.ini may be written by others than root");
}

// Run as root, [Metrics] Listen is honoured only when root alone may change Config.ini: a file
// that the operators' group may write, or that is in a folder they may write, leaves the
// endpoint off with one log line naming what they could change.
void tst_Metrics::rootTakesMetricsFromRootAlone()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, why);

    if (::geteuid() != 0)
        QSKIP("Only root's terminal asks who may change its Config.ini");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    QFile config(path);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[Main]\nComPort=1\nInterval=0\n[Metrics]\nListen=127.0.0.1:"
        + QByteArray::number(m_port) + "\n");
    config.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)), 0);
    why.replace(QStringLiteral("@DIR@"), dir.path());

    const QList<quint16> before = http::listeningPorts(getpid());
    TMainForm form(FilePath(path), *m_clock);
    QList<quint16> opened = http::listeningPorts(getpid());
    for (const quint16 p : before)
        opened.removeOne(p);
    if (why.isEmpty()) {
        QCOMPARE(opened, QList<quint16>{m_port});
        return;
    }
    QCOMPARE(opened, QList<quint16>{});
    QCOMPARE(metricsLines(form),
        QStringList{QStringLiteral("metrics off: run as root, [Metrics] is taken only from a "
                                   "Config.ini that root alone may change, and ")
            + why});
}

// The screen empties a step's read-outs before its request; the scrape keeps the value until
// three poll cycles have gone by without a reply, and counts the traffic since start whatever
// the screen's counters say.
void tst_Metrics::scrapeKeepsWhatTheScreenClears()
{
    auto form = makeForm("Listen=127.0.0.1:" + QByteArray::number(m_port));
    QVERIFY(form);
    const QWidget *pane = form->findChild<QWidget *>(QStringLiteral("RzStatusPane1"));
    QVERIFY(pane);
    QVERIFY(sampleOf(http::get(m_port, "/metrics"), "corvane_room_temperature_celsius").isNull());

    form->Timer2Timer();
    form->Timer2Timer();
    answerStep(*form, 1);
    // Register 121 holds 121 * 97 + 5 tenths: the screen and the scrape show the same.
    QCOMPARE(pane->property("text").toString(), QStringLiteral("1174.2"));
    http::Reply scrape = http::get(m_port, "/metrics");
    QCOMPARE(sampleOf(scrape, "corvane_room_temperature_celsius"), QStringLiteral("1174.2"));
    QCOMPARE(sampleOf(scrape, "corvane_last_decoded_reply_timestamp_seconds"),
        QStringLiteral("1700000000.500"));
    QCOMPARE(sampleOf(scrape, "corvane_link_up"), QStringLiteral("0"));

    // Round to step 1 again: its tick empties the pane, the scrape still has the value.
    for (int tick = 0; tick < kPollSteps; ++tick)
        form->Timer2Timer();
    QCOMPARE(form->FPollStep, quint8(2));
    QCOMPARE(pane->property("text").toString(), QString());
    QCOMPARE(sampleOf(http::get(m_port, "/metrics"), "corvane_room_temperature_celsius"),
        QStringLiteral("1174.2"));

    form->RzButton1Click();
    // Two more asks of step 1 in vain; the third's answer could still come.
    for (int tick = 0; tick < 2 * kPollSteps; ++tick)
        form->Timer2Timer();
    scrape = http::get(m_port, "/metrics");
    QCOMPARE(sampleOf(scrape, "corvane_room_temperature_celsius"), QStringLiteral("1174.2"));
    form->Timer2Timer();
    scrape = http::get(m_port, "/metrics");
    QVERIFY(sampleOf(scrape, "corvane_room_temperature_celsius").isNull());
    QCOMPARE(sampleOf(scrape, "corvane_last_decoded_reply_timestamp_seconds"),
        QStringLiteral("1700000000.500"));
    QCOMPARE(sampleOf(scrape, "corvane_chunks_received_total"), QStringLiteral("1"));
    QCOMPARE(sampleOf(scrape, "corvane_replies_decoded_total"), QStringLiteral("1"));
    // The link is closed: no request was taken.
    QCOMPARE(sampleOf(scrape, "corvane_requests_sent_total"), QStringLiteral("0"));
    QCOMPARE(form->FRecvCount, 0u);
}

// Another slave answering 0x1234 in every register with no LRC, in the reply's length: the
// screen shows it as it always has, the scrape counts it set aside and serves none of it.
void tst_Metrics::scrapeLeavesOutWhatIsNotSound()
{
    auto form = makeForm("Listen=127.0.0.1:" + QByteArray::number(m_port));
    QVERIFY(form);
    const QWidget *pane = form->findChild<QWidget *>(QStringLiteral("RzStatusPane1"));
    QVERIFY(pane);
    form->Timer2Timer();
    form->Timer2Timer();
    const QByteArray chunk = ":0704" + hex(34, 2) + QByteArray("1234").repeated(17) + "ZZ\r\n";
    form->Comm1ReceiveData(nullptr, chunk.constData(), quint16(chunk.size()));

    QCOMPARE(pane->property("text").toString(), QStringLiteral("466.0"));
    QCOMPARE(form->FParseCount, 1u);
    const http::Reply scrape = http::get(m_port, "/metrics");
    QVERIFY(sampleOf(scrape, "corvane_room_temperature_celsius").isNull());
    QVERIFY(sampleOf(scrape, "corvane_last_decoded_reply_timestamp_seconds").isNull());
    QCOMPARE(sampleOf(scrape, "corvane_replies_decoded_total"), QStringLiteral("0"));
    QCOMPARE(sampleOf(scrape, "corvane_replies_rejected_total{reason=\"hex_digits\"}"),
        QStringLiteral("1"));
    QCOMPARE(sampleOf(scrape, "corvane_replies_rejected_total{reason=\"address\"}"),
        QStringLiteral("0"));
}

// While Ctrl+P holds the poll cycle, no tick goes: the values stay current however long the
// pause, and go stale three cycles after polling resumes without replies.
void tst_Metrics::pauseKeepsValuesCurrent()
{
    auto form = makeForm("Listen=127.0.0.1:" + QByteArray::number(m_port));
    QVERIFY(form);
    form->Timer2Timer();
    form->Timer2Timer();
    answerStep(*form, 1);
    form->Timer2->setInterval(10);
    form->Timer2->setEnabled(true);
    form->N6Click();
    QVERIFY(!form->Timer2->enabled());
    // Ten times the three cycles that would make it stale at this interval.
    for (int tick = 0; tick < 10 * 3 * kPollSteps; ++tick)
        m_clock->pass(10ms);
    QCOMPARE(form->linkValues().ticks(), 2u);
    QCOMPARE(sampleOf(http::get(m_port, "/metrics"), "corvane_room_temperature_celsius"),
        QStringLiteral("1174.2"));

    // Step 1 has been asked once since its reply; two more asks, and the third's answer could
    // still come until the tick after it.
    form->N6Click();
    for (int tick = 0; tick < 3 * kPollSteps; ++tick)
        m_clock->pass(10ms);
    QCOMPARE(sampleOf(http::get(m_port, "/metrics"), "corvane_room_temperature_celsius"),
        QStringLiteral("1174.2"));
    m_clock->pass(10ms);
    QVERIFY(sampleOf(http::get(m_port, "/metrics"), "corvane_room_temperature_celsius").isNull());
}

void tst_Metrics::answersEachAccept_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("openMetrics");
    QTest::addColumn<bool>("body");

    const QByteArray text = "text/plain; version=0.0.4; charset=utf-8";
    const QByteArray om = "application/openmetrics-text; version=1.0.0; charset=utf-8";
    QTest::newRow("no Accept") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << text
                               << false << true;
    QTest::newRow("as Prometheus asks")
        << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: application/openmetrics-text;"
                      "version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
                      "text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n\r\n")
        << om << true << true;
    QTest::newRow("HTTP/1.0, classic text")
        << QByteArray("GET /metrics HTTP/1.0\r\nAccept: text/plain;version=0.0.4\r\n\r\n") << text
        << false << true;
    QTest::newRow("HEAD") << QByteArray("HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << text
                          << false << false;
}

void tst_Metrics::answersEachAccept()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, openMetrics);
    QFETCH(bool, body);

    auto form = makeForm("Listen=127.0.0.1:" + QByteArray::number(m_port));
    QVERIFY(form);
    const http::Reply reply = http::exchange(m_port, request, kTimeoutMs, nullptr, !body);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), contentType);
    const qsizetype length = reply.header("Content-Length").toLongLong();
    QVERIFY(length > 1000);
    if (!body)
        return;
    QCOMPARE(reply.body.size(), length);
    QCOMPARE(reply.body.endsWith("\n# EOF\n"), openMetrics);
    QVERIFY(reply.body.contains("corvane_build_info{version=\"2.85\"} 1\n"));
}

void tst_Metrics::alarmsClearedWithinTheCycleAreCounted_data()
{
    QTest::addColumn<QByteArray>("history");
    QTest::newRow("history on") << m_dir.filePath(QStringLiteral("history.sqlite")).toLocal8Bit();
    QTest::newRow("history off") << QByteArray("");
}

// The controller's System Alarm word as each cycle's step 2 reads it: 0, an alarm (which the
// next cycle's reset write clears), 0, then a new last event of type 1. Each alarm is counted
// once, with its time, whether the history keeps a file or not; the controller is up while
// replies come, and down from the tick after a whole cycle without one.
void tst_Metrics::alarmsClearedWithinTheCycleAreCounted()
{
    QFETCH(QByteArray, history);
    auto form = makeForm("Listen=127.0.0.1:" + QByteArray::number(m_port), 0, history);
    QVERIFY(form);
    QCOMPARE(sampleOf(http::get(m_port, "/metrics"), "corvane_controller_up"), QStringLiteral("0"));

    struct Cycle
    {
        quint16 eventId, eventType, alarm;
        const char *alarms;
    };
    const Cycle cycles[] = {{7, 0, 0, "0"}, {7, 0, 4, "1"}, {7, 0, 0, "1"}, {8, 1, 0, "2"},
        {8, 1, 0, "2"}};
    const PollStep &request = kPollSchedule[2];
    for (const Cycle &cycle : cycles) {
        m_clock->advance(60s);
        for (int tick = 0; tick < 3; ++tick)
            form->Timer2Timer();
        const QByteArray chunk = replyOf(request.function, request.start + 1, request.quantity,
            [&](int reg) -> quint16 {
                return reg == 1 ? cycle.eventId
                    : reg == 6  ? cycle.eventType
                    : reg == 7  ? cycle.alarm
                                : modelValue(request.function, reg);
            });
        form->Comm1ReceiveData(nullptr, chunk.constData(), quint16(chunk.size()));
        const http::Reply scrape = http::get(m_port, "/metrics");
        QCOMPARE(sampleOf(scrape, "corvane_alarms_total"), QString::fromLatin1(cycle.alarms));
        QCOMPARE(sampleOf(scrape, "corvane_controller_up"), QStringLiteral("1"));
        for (int tick = 3; tick < kPollSteps; ++tick)
            form->Timer2Timer();
    }
    // The last alarm was the event of the fourth cycle.
    const qint64 lastAlarm = kReplyClock.toSecsSinceEpoch() + 4 * 60;
    http::Reply scrape = http::get(m_port, "/metrics");
    QCOMPARE(sampleOf(scrape, "corvane_last_alarm_timestamp_seconds"),
        QString::number(lastAlarm) + QStringLiteral(".500"));

    // The fifth cycle's step 2 reply was its last, 16 ticks ago: at the 19th its step is asked
    // again and the reply may still come; the 20th knows it did not.
    for (int tick = 0; tick < 3; ++tick)
        form->Timer2Timer();
    QCOMPARE(sampleOf(http::get(m_port, "/metrics"), "corvane_controller_up"), QStringLiteral("1"));
    form->Timer2Timer();
    QCOMPARE(sampleOf(http::get(m_port, "/metrics"), "corvane_controller_up"), QStringLiteral("0"));
}

QTEST_MAIN(tst_Metrics)
#include "tst_metrics.moc"
