// The real programs: corvane against ctrlsim on pseudo-terminals, scraped over HTTP. No socket
// without [Metrics] Listen; hostile requests answered or refused while the poll cycle goes on;
// values that go stale leave the scrape; and the real Prometheus scraping two terminals,
// with promtool on a scrape and on the shipped examples.

#include "tests/GoldenCycle.h"
#include "tests/HttpProbe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;
constexpr int kTimeoutMs = 30000;
constexpr int kIntervalMs = 150;
// The endpoint's limits (MetricsServer): 32 connections, 8 from one address, 5 s idle, 5 s
// for a connection.
constexpr int kConnections = 32;
constexpr int kPerAddress = 8;
constexpr int kIdleMs = 5000;
constexpr int kConnectionMs = 5000;

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGCONT);
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}

// A terminal of its own folder (corvane beside its Config.ini) and the simulator it polls.
class Site
{
public:
    ~Site()
    {
        stop(terminal);
        stop(sim);
    }

    bool start(const QStringList &simArgs, const QByteArray &metrics, const QByteArray &addr = "1")
    {
        if (!dir.isValid())
            return false;
        const QString link = dir.filePath(QStringLiteral("ttyCTRL"));
        QObject::connect(&sim, &QProcess::readyReadStandardOutput,
            [this] { simOutput += sim.readAllStandardOutput(); });
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(buildDir() + QStringLiteral("/ctrlsim"),
            QStringList{"--static", "--no-pace", "--log", "--link", link} + simArgs);
        if (!sim.waitForStarted(kStartTimeoutMs)
            || !QTest::qWaitFor([this] { return simOutput.contains('\n'); }, kStartTimeoutMs))
            return false;
        QFile config(dir.filePath(QStringLiteral("Config.ini")));
        QByteArray text = "[Main]\nComPort=1\nAddr=" + addr + "\nInterval="
            + QByteArray::number(kIntervalMs) + "\n[Ports]\nCOM1=" + link.toLocal8Bit() + "\n";
        if (!metrics.isNull())
            text += "[Metrics]\n" + metrics + "\n";
        if (!config.open(QIODevice::WriteOnly) || config.write(text) != text.size())
            return false;
        config.close();
        // Root's terminal takes [Metrics] only from a file that root alone may write.
        config.setPermissions(
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const QString exe = dir.filePath(QStringLiteral("corvane"));
        if (!QFile::copy(buildDir() + QStringLiteral("/corvane"), exe))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        terminal.setProcessEnvironment(env);
        terminal.setWorkingDirectory(dir.path());
        terminal.setProcessChannelMode(QProcess::ForwardedChannels);
        terminal.start(exe, {});
        return terminal.waitForStarted(kStartTimeoutMs);
    }

    // The requests the simulator has logged so far, answered or not; also what waits in the
    // pipe while the test did not run the event loop.
    int requests()
    {
        while (sim.waitForReadyRead(20)) { }
        return int(simOutput.count("\nREQ ") + simOutput.count("\nIGN "));
    }

    QTemporaryDir dir;
    QProcess sim;
    QByteArray simOutput;
    QProcess terminal;
};

// The value of the sample `name` (with its labels, as written), or a null text.
QString sampleOf(const QByteArray &body, const QByteArray &name)
{
    for (const QByteArray &line : body.split('\n')) {
        if (line.startsWith(name + ' '))
            return QString::fromLatin1(line.sliced(name.size() + 1));
    }
    return {};
}

QByteArray scrape(quint16 port)
{
    const http::Reply reply = http::get(port, "/metrics");
    return reply.status == 200 ? reply.body : QByteArray();
}

enum class Hostile { Answered, Refused, Trickle, KeptAlive, IdleCrowd, BeyondTheLimit };

} // namespace

Q_DECLARE_METATYPE(Hostile)

class tst_Prometheus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void noSocketWithoutListen_data();
    void noSocketWithoutListen();
    void hostileRequests_data();
    void hostileRequests();
    void staleValuesLeaveTheScrape();
    void prometheusScrapesTwoTerminals();
    void shippedExamplesPassPromtool();

private:
    Site *sharedSite();
    static void pollGoesOn(Site &site, int before, qint64 elapsedMs);

    std::unique_ptr<Site> m_shared;
    quint16 m_sharedPort = 0;
};

void tst_Prometheus::initTestCase()
{
    const QString missing = missingProgram({"ctrlsim", "corvane"});
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" is not built")));
}

void tst_Prometheus::cleanupTestCase()
{
    m_shared.reset();
}

// One terminal for all the hostile requests, so that each row also shows it survived the ones
// before.
Site *tst_Prometheus::sharedSite()
{
    if (!m_shared) {
        m_shared = std::make_unique<Site>();
        m_sharedPort = http::freePort();
        if (!m_shared->start({}, "Listen=127.0.0.1:" + QByteArray::number(m_sharedPort)))
            return nullptr;
    }
    return m_shared.get();
}

// The poll cycle went on through whatever was tried: at least a third of the requests its
// interval allows came meanwhile, and more follow.
void tst_Prometheus::pollGoesOn(Site &site, int before, qint64 elapsedMs)
{
    QVERIFY2(site.requests() - before >= elapsedMs / kIntervalMs / 3,
        qPrintable(
            QStringLiteral("%1 requests in %2 ms").arg(site.requests() - before).arg(elapsedMs)));
    const int now = site.requests();
    QTRY_VERIFY_WITH_TIMEOUT(site.requests() >= now + 3, kTimeoutMs);
    QCOMPARE(site.terminal.state(), QProcess::Running);
}

void tst_Prometheus::noSocketWithoutListen_data()
{
    QTest::addColumn<QByteArray>("metrics");
    QTest::addColumn<bool>("listens");
    QTest::newRow("no [Metrics] section") << QByteArray() << false;
    QTest::newRow("empty Listen") << QByteArray("Listen=") << false;
    QTest::newRow("Listen set") << QByteArray("Listen=127.0.0.1:@PORT@") << true;
}

// Read from /proc: the terminal's socket descriptors against the listening sockets.
void tst_Prometheus::noSocketWithoutListen()
{
    QFETCH(QByteArray, metrics);
    QFETCH(bool, listens);
    const quint16 port = http::freePort();
    metrics.replace("@PORT@", QByteArray::number(port));

    Site site;
    QVERIFY(site.start({}, metrics));
    QTRY_VERIFY_WITH_TIMEOUT(site.requests() >= kCycle, kTimeoutMs);
    const QList<quint16> ports = http::listeningPorts(site.terminal.processId());
    QCOMPARE(ports, listens ? QList<quint16>{port} : QList<quint16>{});
    QCOMPARE(http::tcpSockets(site.terminal.processId()).size(), listens ? 1 : 0);
}

void tst_Prometheus::hostileRequests_data()
{
    QTest::addColumn<Hostile>("kind");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray host = "Host: 127.0.0.1\r\n";
    using enum Hostile;
    QTest::newRow("wrong path") << Answered << "GET /metric HTTP/1.1\r\n" + host + "\r\n" << 404;
    QTest::newRow("root") << Answered << "GET / HTTP/1.1\r\n" + host + "\r\n" << 404;
    QTest::newRow("path with a query")
        << Answered << "GET /metrics?x=1 HTTP/1.1\r\n" + host + "\r\n"
        << 200;
    QTest::newRow("POST") << Answered
                          << "POST /metrics HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"
                          << 405;
    QTest::newRow("DELETE") << Answered << "DELETE /metrics HTTP/1.1\r\n" + host + "\r\n" << 405;
    QTest::newRow("GET with a body")
        << Answered << "GET /metrics HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello" << 413;
    QTest::newRow("GET with a chunked body") << Answered
                                             << "GET /metrics HTTP/1.1\r\n" + host
            + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                                             << 413;
    QTest::newRow("headers of 9 KiB")
        << Answered
        << "GET /metrics HTTP/1.1\r\n" + host + "X-Pad: " + QByteArray(9 * 1024, 'a') + "\r\n\r\n"
        << 431;
    QTest::newRow("request line of 9 KiB")
        << Answered << "GET /metrics?" + QByteArray(9 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n"
        << 414;
    QTest::newRow("garbage") << Answered << QByteArray("\x16\x03\x01 hello\r\n\r\n") << 400;
    QTest::newRow("headers of 1 MiB")
        << Refused << "GET /metrics HTTP/1.1\r\n" + host + "X-Pad: " + QByteArray(1 << 20, 'a')
        << 0;
    QTest::newRow("request trickling in, a byte a second") << Trickle << QByteArray() << 0;
    QTest::newRow("kept alive with a scrape a second") << KeptAlive << QByteArray() << 0;
    QTest::newRow("a hundred idle connections from one address") << IdleCrowd << QByteArray() << 0;
    QTest::newRow("more connections than the limit") << BeyondTheLimit << QByteArray() << 0;
}

// Each one answered or refused, the poll cycle going on meanwhile, and a scrape answered
// afterwards.
void tst_Prometheus::hostileRequests()
{
    QFETCH(Hostile, kind);
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    Site *site = sharedSite();
    QVERIFY(site);
    const quint16 port = m_sharedPort;
    QTRY_VERIFY_WITH_TIMEOUT(http::get(port, "/metrics").status == 200, kTimeoutMs);
    const int before = site->requests();
    const qint64 pid = site->terminal.processId();
    QElapsedTimer elapsed;
    elapsed.start();

    switch (kind) {
    case Hostile::Answered: {
        const http::Reply reply = http::exchange(port, request);
        QCOMPARE(reply.status, status);
        if (status == 405)
            QCOMPARE(reply.header("Allow"), QByteArray("GET, HEAD"));
        break;
    }
    case Hostile::Refused: {
        // Sending may fail part way: the endpoint stops reading and closes.
        const int fd = http::connectTo(port);
        QVERIFY(fd >= 0);
        http::sendAll(fd, request, 2000);
        const http::Reply reply = http::readReply(fd, kTimeoutMs);
        QVERIFY2(reply.status != 200, reply.head.constData());
        QVERIFY(reply.closed || reply.status >= 400);
        close(fd);
        break;
    }
    case Hostile::Trickle: {
        // Never idle, never done: cut when the request's time is up.
        const int fd = http::connectTo(port);
        QVERIFY(fd >= 0);
        QVERIFY(http::sendAll(fd, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
        bool cut = false;
        while (!cut && elapsed.elapsed() < 3 * kConnectionMs) {
            cut = http::closedByPeer(fd, 1000) || send(fd, "a", 1, MSG_NOSIGNAL) != 1;
        }
        close(fd);
        QVERIFY(cut);
        QVERIFY2(
            elapsed.elapsed() >= kConnectionMs / 2, qPrintable(QString::number(elapsed.elapsed())));
        break;
    }
    case Hostile::KeptAlive: {
        // Never idle and every request answered: closed all the same once the connection's
        // time is up.
        const int fd = http::connectTo(port);
        QVERIFY(fd >= 0);
        int answered = 0;
        bool cut = false;
        while (!cut && elapsed.elapsed() < 3 * kConnectionMs) {
            if (!http::sendAll(fd, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 2000)) {
                cut = true;
                break;
            }
            const http::Reply reply = http::readReply(fd, 5000);
            if (reply.status != 200) {
                cut = reply.closed;
                break;
            }
            ++answered;
            cut = http::closedByPeer(fd, 1000);
        }
        close(fd);
        QVERIFY(cut);
        QVERIFY2(answered >= 2, qPrintable(QString::number(answered)));
        QVERIFY2(
            elapsed.elapsed() >= kConnectionMs / 2, qPrintable(QString::number(elapsed.elapsed())));
        break;
    }
    case Hostile::IdleCrowd: {
        QList<int> fds;
        for (int i = 0; i < 100; ++i) {
            const int fd = http::connectTo(port, "127.0.0.2");
            QVERIFY(fd >= 0);
            fds.append(fd);
        }
        // Those beyond the per-address limit are closed at once.
        QList<int> open;
        for (const int fd : fds) {
            if (!http::closedByPeer(fd, 200))
                open.append(fd);
        }
        QCOMPARE(open.size(), kPerAddress);
        QCOMPARE(http::acceptedConnections(pid, port), kPerAddress);
        // Another address is served meanwhile.
        QCOMPARE(http::get(port, "/metrics").status, 200);
        // The idle ones are closed after the idle time.
        for (const int fd : open)
            QVERIFY(http::closedByPeer(fd, 3 * kIdleMs));
        QVERIFY(elapsed.elapsed() >= kIdleMs / 2);
        for (const int fd : fds)
            close(fd);
        break;
    }
    case Hostile::BeyondTheLimit: {
        // Eight from each of five addresses: 40 for 32 places. The ones beyond wait to be
        // accepted, and so does a scrape, until the idle ones are closed.
        QList<int> fds;
        for (int a = 3; a < 8; ++a) {
            const QByteArray source = "127.0.0." + QByteArray::number(a);
            for (int i = 0; i < kPerAddress; ++i) {
                const int fd = http::connectTo(port, source.constData());
                QVERIFY(fd >= 0);
                fds.append(fd);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(http::acceptedConnections(pid, port), kConnections, kTimeoutMs);
        QElapsedTimer scrapeTime;
        scrapeTime.start();
        const http::Reply reply = http::exchange(port,
            "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
            3 * kIdleMs + kTimeoutMs);
        QCOMPARE(reply.status, 200);
        QVERIFY(http::acceptedConnections(pid, port) <= kConnections);
        int closed = 0;
        for (const int fd : fds)
            closed += http::closedByPeer(fd, 3 * kIdleMs);
        QCOMPARE(closed, int(fds.size()));
        for (const int fd : fds)
            close(fd);
        break;
    }
    }
    pollGoesOn(*site, before, elapsed.elapsed());
    QCOMPARE(http::get(port, "/metrics").status, 200);
}

// The simulator never answers step 18 (the eighth read of holding registers of each cycle):
// rows 39 to 41 never appear. Then it stops answering at all (SIGSTOP): every value leaves the
// scrape within three poll cycles, the link's figures stay. Answering again brings them back.
void tst_Prometheus::staleValuesLeaveTheScrape()
{
    Site site;
    const quint16 port = http::freePort();
    QVERIFY(site.start(
        {"--fault", "silent,fn=3,every=8"}, "Listen=127.0.0.1:" + QByteArray::number(port)));
    const QByteArray fanspeed = "corvane_unit_fanspeed_percent{unit=\"1\"}";
    const QByteArray setpoint = "corvane_unit_room_temperature_setpoint_1_celsius{unit=\"1\"}";
    const QByteArray room = "corvane_room_temperature_celsius";
    QTRY_VERIFY_WITH_TIMEOUT(
        sampleOf(scrape(port), "corvane_replies_decoded_total").toInt() >= 2 * (kCycle - 2),
        kTimeoutMs);
    QByteArray body = scrape(port);
    // Holding register 419 holds 32768 + 419 (the simulator's --static).
    QCOMPARE(sampleOf(body, fanspeed), QStringLiteral("33187"));
    QVERIFY(sampleOf(body, setpoint).isNull());
    QVERIFY(body.contains("# TYPE corvane_unit_room_temperature_setpoint_1_celsius gauge"));
    QCOMPARE(sampleOf(body, "corvane_controller_up"), QStringLiteral("1"));
    QCOMPARE(sampleOf(body, room), QStringLiteral("12.1"));

    ::kill(pid_t(site.sim.processId()), SIGSTOP);
    QElapsedTimer silent;
    silent.start();
    const QString lastReply
        = sampleOf(scrape(port), "corvane_last_decoded_reply_timestamp_seconds");
    // The controller is down from the tick after a whole cycle without a reply, before the
    // values go stale.
    QTRY_COMPARE_WITH_TIMEOUT(
        sampleOf(scrape(port), "corvane_controller_up"), QStringLiteral("0"), kTimeoutMs);
    QVERIFY2(silent.elapsed() >= (kCycle - 3) * kIntervalMs,
        qPrintable(QStringLiteral("down after %1 ms").arg(silent.elapsed())));
    QVERIFY(!sampleOf(scrape(port), room).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(sampleOf(scrape(port), room).isNull(), kTimeoutMs);
    // Three cycles are 8.6 s at 150 ms; one cycle is the least that may pass.
    QVERIFY2(silent.elapsed() >= kCycle * kIntervalMs,
        qPrintable(QStringLiteral("gone after %1 ms").arg(silent.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(sampleOf(scrape(port), fanspeed).isNull(), kTimeoutMs);
    body = scrape(port);
    QCOMPARE(sampleOf(body, "corvane_last_decoded_reply_timestamp_seconds"), lastReply);
    QCOMPARE(sampleOf(body, "corvane_link_up"), QStringLiteral("1"));
    QVERIFY(!sampleOf(body, "corvane_requests_sent_total").isNull());
    QVERIFY(!body.contains("\ncorvane_unit_"));

    ::kill(pid_t(site.sim.processId()), SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(sampleOf(scrape(port), room), QStringLiteral("12.1"), kTimeoutMs);
    QCOMPARE(sampleOf(scrape(port), "corvane_controller_up"), QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(
        sampleOf(scrape(port), fanspeed), QStringLiteral("33187"), kTimeoutMs);
    QVERIFY(sampleOf(scrape(port), setpoint).isNull());
}

namespace {

// The results of an instant query: each series' `label` against its value.
QMap<QString, QString> queried(quint16 port, const QString &query, const char *label)
{
    const http::Reply reply = http::get(
        port, "/api/v1/query?query=" + QUrl::toPercentEncoding(query), "Connection: close\r\n");
    QMap<QString, QString> values;
    const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
    for (const QJsonValue &r : root.value("data").toObject().value("result").toArray()) {
        const QJsonObject series = r.toObject();
        values.insert(series.value("metric").toObject().value(QLatin1String(label)).toString(),
            series.value("value").toArray().at(1).toString());
    }
    return values;
}

} // namespace

// Two terminals, each polling its own simulator, scraped every second by the real Prometheus
// on 127.0.0.1; its query API gives each terminal's values, and its metadata the units that
// only OpenMetrics carries, which shows the format it asked for was served.
void tst_Prometheus::prometheusScrapesTwoTerminals()
{
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (prometheus.isEmpty() || promtool.isEmpty())
        QSKIP("prometheus and promtool are not installed (Debian: apt-get install prometheus)");

    Site a;
    Site b;
    const quint16 portA = http::freePort();
    const quint16 portB = http::freePort();
    QVERIFY(a.start({}, "Listen=127.0.0.1:" + QByteArray::number(portA)));
    QVERIFY(b.start({"--address", "7"}, "Listen=127.0.0.1:" + QByteArray::number(portB), "7"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                 "scrape_configs:\n  - job_name: corvane\n    static_configs:\n"
                 "      - targets: ['127.0.0.1:"
        + QByteArray::number(portA)
        + "']\n        labels: {terminal: a}\n"
          "      - targets: ['127.0.0.1:"
        + QByteArray::number(portB) + "']\n        labels: {terminal: b}\n");
    config.close();
    const quint16 promPort = http::freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(prometheus,
        {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + dir.filePath("data"),
            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort),
            "--log.level=error"});
    QVERIFY(server.waitForStarted(kStartTimeoutMs));
    const auto stopServer = qScopeGuard([&] { stop(server); });

    const QMap<QString, QString> both = {{QStringLiteral("a"), QStringLiteral("12.1")},
        {QStringLiteral("b"), QStringLiteral("12.1")}};
    QTRY_COMPARE_WITH_TIMEOUT(
        queried(promPort, QStringLiteral("corvane_room_temperature_celsius"), "terminal"), both,
        60000);
    // Input register 235 is unit 3's room temperature, in tenths.
    QTRY_COMPARE_WITH_TIMEOUT(
        queried(promPort, QStringLiteral("corvane_unit_room_temperature_celsius{unit=\"3\"}"),
            "terminal"),
        (QMap<QString, QString>{{"a", "23.5"}, {"b", "23.5"}}), kTimeoutMs);
    QCOMPARE(queried(promPort, QStringLiteral("up"), "terminal"),
        (QMap<QString, QString>{{"a", "1"}, {"b", "1"}}));
    QCOMPARE(queried(promPort, QStringLiteral("corvane_build_info"), "version"),
        (QMap<QString, QString>{{"2.85", "1"}}));

    const http::Reply metadata = http::get(promPort,
        "/api/v1/metadata?metric=corvane_room_temperature_celsius", "Connection: close\r\n");
    const QJsonArray entries = QJsonDocument::fromJson(metadata.body)
                                   .object()
                                   .value("data")
                                   .toObject()
                                   .value("corvane_room_temperature_celsius")
                                   .toArray();
    QVERIFY2(!entries.isEmpty(), metadata.body.constData());
    QCOMPARE(entries.at(0).toObject().value("unit").toString(), QStringLiteral("celsius"));
    QCOMPARE(entries.at(0).toObject().value("type").toString(), QStringLiteral("gauge"));

    // promtool on a scrape in the classic text with every value current: clean, no parse
    // error and no lint.
    QProcess lint;
    lint.start(promtool, {"check", "metrics"});
    QVERIFY(lint.waitForStarted(kStartTimeoutMs));
    const QByteArray body = scrape(portA);
    QVERIFY(body.contains("\ncorvane_unit_heater_working_seconds{unit=\"16\"} "));
    lint.write(body);
    lint.closeWriteChannel();
    QVERIFY(lint.waitForFinished(kTimeoutMs));
    const QString output
        = QString::fromUtf8(lint.readAllStandardOutput() + lint.readAllStandardError());
    QVERIFY2(lint.exitCode() == 0 && output.trimmed().isEmpty(), qPrintable(output));
}

// What the package ships for a site's Prometheus passes promtool.
void tst_Prometheus::shippedExamplesPassPromtool()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian: apt-get install prometheus)");
    const QString examples = QStringLiteral(CORVANE_SOURCE_DIR "/packaging/prometheus");
    QVERIFY(QFileInfo::exists(examples + QStringLiteral("/prometheus.yml")));
    const QList<QStringList> checks = {
        {"check", "config", "prometheus.yml"},
        {"check", "rules", "corvane-rules.yml"},
        {"test", "rules", "corvane-rules-test.yml"},
    };
    for (const QStringList &args : checks) {
        QProcess check;
        check.setWorkingDirectory(examples);
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(promtool, args);
        QVERIFY(check.waitForFinished(kTimeoutMs));
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());
    }
}

QTEST_GUILESS_MAIN(tst_Prometheus)
#include "tst_prometheus.moc"
