// The terminal as a kiosk: the real executable on an X server of the test's own (bare, and with
// openbox), driven by real key strokes and clicks from xdotool. The X server's own view (the
// input focus, the window's bounds) comes from xdotool and xwininfo; what the window shows comes
// from a test-only probe that Qt loads into the terminal as a generic plugin (tests/kioskprobe),
// so that the terminal's own code has no hook for it.

#include "terminal/Main.h"
#include "tests/GoldenCycle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include <csignal>

namespace {

// Far beyond what a start, a full-screen step or a dialog takes on a loaded machine.
constexpr int kDeadlineMs = 20000;
constexpr int kToolTimeoutMs = 10000;
constexpr QSize kPanelSize(1009, 713);
const QRect kOuterBounds(88, 53, 805, 688);

QRect rectOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(kToolTimeoutMs);
    }
}

// An X server on a display it chooses itself (so it never takes one in use), with openbox when
// asked, and the terminal on it against the controller simulator, from a folder of its own.
class Kiosk
{
public:
    Kiosk(QSize screen, bool windowManager)
        : screen(screen)
        , windowManager(windowManager)
    { }
    ~Kiosk()
    {
        stopProcess(m_terminal);
        stopProcess(m_sim);
        stopProcess(m_wm);
        stopProcess(m_xvfb);
    }

    const QSize screen;
    const bool windowManager;

    bool start(int interval);
    QString error; // what failed to start
    bool running() const { return m_terminal.state() == QProcess::Running; }

    // Runs an X tool on this display; its output, or a null array when it failed.
    QByteArray tool(const QString &program, const QStringList &args) const;
    QByteArray xdotool(const QStringList &args) const { return tool("xdotool", args); }
    QString xFocus() const { return QString::fromLatin1(xdotool({"getwindowfocus"})); }
    QRect xOuterBounds(const QString &winId) const;

    // What the terminal shows now.
    QJsonObject probe();
    QString mainWinId() { return m_mainWinId; }
    QJsonObject main() { return probe().value("main").toObject(); }
    bool fullScreen();
    QJsonObject window(const QString &title);
    QJsonObject control(const QString &name) { return probe()["controls"][name].toObject(); }

    void key(const QString &keys) const { xdotool({"key", keys}); }
    void click(QPoint at, int button = 1) const
    {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
            QString::number(button)});
    }

private:
    bool startServer();
    bool startWindowManager();

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    QProcess m_wm;
    QProcess m_sim;
    QProcess m_terminal;
    QString m_display;
    QByteArray m_probeOutput;
    QString m_mainWinId;
};

bool Kiosk::startServer()
{
    // -displayfd 1: the server takes a free display and prints its number on standard output.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.setStandardErrorFile(QProcess::nullDevice());
    m_xvfb.start("Xvfb",
        {"-displayfd", "1", "-screen", "0",
            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten",
            "tcp"});
    error = QStringLiteral("Xvfb");
    if (!m_xvfb.waitForStarted(kToolTimeoutMs))
        return false;
    QByteArray out;
    if (!QTest::qWaitFor(
            [&] {
                out += m_xvfb.readAllStandardOutput();
                return out.contains('\n') || m_xvfb.state() != QProcess::Running;
            },
            kDeadlineMs)
        || !out.contains('\n'))
        return false;
    m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    // Up once a client gets through.
    return QTest::qWaitFor(
        [&] {
            return !tool("xprop", {"-root", "RESOURCE_MANAGER"}).isNull();
        },
        kDeadlineMs);
}

bool Kiosk::startWindowManager()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("xdg")); // the system's default configuration
    m_wm.setProcessEnvironment(env);
    m_wm.setProcessChannelMode(QProcess::MergedChannels);
    m_wm.setStandardOutputFile(m_dir.filePath("openbox.log"));
    // On a loaded machine openbox now and then fails to open a display that has just come up
    // (its only message); it is started again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_wm.start("openbox", {"--sm-disable"});
        if (!m_wm.waitForStarted(kToolTimeoutMs))
            break;
        bool ready = false;
        // Ready once it has claimed the screen.
        const bool settled = QTest::qWaitFor(
            [&] {
                ready = tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
                return ready || m_wm.state() != QProcess::Running;
            },
            kDeadlineMs);
        if (ready)
            return true;
        if (!settled)
            break;
        m_wm.waitForFinished(kToolTimeoutMs);
    }
    QFile log(m_dir.filePath("openbox.log"));
    error = QStringLiteral("openbox (%1, exit code %2, X server %3): ")
                .arg(m_wm.state() == QProcess::Running ? "running" : "ended")
                .arg(m_wm.exitCode())
                .arg(m_xvfb.state() == QProcess::Running ? "running" : "ended");
    if (log.open(QIODevice::ReadOnly))
        error += QString::fromLocal8Bit(log.readAll());
    return false;
}

bool Kiosk::start(int interval)
{
    if (!m_dir.isValid() || !startServer() || (windowManager && !startWindowManager()))
        return false;

    error = QStringLiteral("ctrlsim");
    const QString link = m_dir.filePath("ttyCTRL");
    m_sim.setStandardOutputFile(QProcess::nullDevice());
    m_sim.setStandardErrorFile(QProcess::nullDevice());
    m_sim.start(buildDir() + "/ctrlsim", {"--no-pace", "--link", link});
    if (!m_sim.waitForStarted(kToolTimeoutMs)
        || !QTest::qWaitFor([&] { return QFileInfo::exists(link); }, kDeadlineMs))
        return false;

    error = QStringLiteral("the terminal's folder");
    // COM7 is a port that cannot open, for the error box.
    QFile config(m_dir.filePath("Config.ini"));
    const QByteArray text = "[Main]\nComPort=1\nAddr=1\nInterval=" + QByteArray::number(interval)
        + "\n[Ports]\nCOM1=" + link.toLocal8Bit()
        + "\nCOM7=" + m_dir.filePath("no-such-tty").toLocal8Bit() + "\n";
    if (!config.open(QIODevice::WriteOnly) || config.write(text) != text.size())
        return false;
    config.close();

    const QString exe = m_dir.filePath("corvane");
    if (!QFile::copy(buildDir() + "/corvane", exe))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_PLUGIN_PATH", buildDir() + "/tests/plugins");
    env.insert("QT_QPA_GENERIC_PLUGINS", "corvanekioskprobe");
    m_terminal.setProcessEnvironment(env);
    m_terminal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_terminal.setWorkingDirectory(m_dir.path());
    error = QStringLiteral("the terminal");
    m_terminal.start(exe, {});
    if (!m_terminal.waitForStarted(kToolTimeoutMs))
        return false;
    if (!QTest::qWaitFor(
            [&] {
                m_mainWinId = main().value("winId").toString();
                return !m_mainWinId.isEmpty() && m_mainWinId != "0";
            },
            kDeadlineMs)) {
        error = QStringLiteral("the terminal's window (%1, exit code %2)")
                    .arg(running() ? "running" : "ended")
                    .arg(m_terminal.exitCode());
        return false;
    }
    error.clear();
    return true;
}

QByteArray Kiosk::tool(const QString &program, const QStringList &args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(kToolTimeoutMs) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().trimmed();
}

// The window's bounds with the frame a window manager gave it, as the X server has them.
QRect Kiosk::xOuterBounds(const QString &winId) const
{
    const QString info = QString::fromLatin1(tool("xwininfo", {"-id", winId}));
    const auto field = [&](const char *name) {
        const QRegularExpression re(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    QRect bounds(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
        field("Height"));
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const QString extents
        = QString::fromLatin1(tool("xprop", {"-id", winId, "_NET_FRAME_EXTENTS"}));
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    if (m.hasMatch())
        bounds.adjust(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(),
            m.captured(4).toInt());
    return bounds;
}

QJsonObject Kiosk::probe()
{
    if (!running())
        return {};
    m_terminal.write("?\n");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kDeadlineMs && running()) {
        const qsizetype end = m_probeOutput.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_probeOutput.left(end);
            m_probeOutput.remove(0, end + 1);
            if (line.startsWith("PROBE "))
                return QJsonDocument::fromJson(line.mid(6)).object();
            continue;
        }
        m_terminal.waitForReadyRead(100);
        m_probeOutput += m_terminal.readAllStandardOutput();
    }
    return {};
}

// Full-screen mode as the window knows it: no frame, maximised, covering the screen.
bool Kiosk::fullScreen()
{
    const QJsonObject m = main();
    return m.value("frameless").toBool() && (m.value("state").toInt() & Qt::WindowMaximized)
        && rectOf(m.value("geometry")) == QRect(QPoint(), screen);
}

QJsonObject Kiosk::window(const QString &title)
{
    for (const QJsonValue &w : probe().value("windows").toArray())
        if (w["title"].toString() == title)
            return w.toObject();
    return {};
}

} // namespace

class tst_Kiosk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startUp_data();
    void startUp();
    void dialogsGiveTheKeyboardBack_data();
    void dialogsGiveTheKeyboardBack();
    void everyControlCanBeScrolledIntoView_data();
    void everyControlCanBeScrolledIntoView();
    void logFollowsItsNewestEntry();

private:
    Kiosk *kiosk(QSize screen, bool windowManager, int interval = 3000);
    void toggleLogByKey(Kiosk &k);

    std::unique_ptr<Kiosk> m_kiosk;
    QString m_startError;
};

void tst_Kiosk::initTestCase()
{
    for (const char *tool : {"Xvfb", "xdotool", "xprop", "openbox"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    for (const char *program : {"ctrlsim", "corvane", "tests/plugins/generic/libkioskprobe.so"})
        QVERIFY2(QFileInfo::exists(buildDir() + '/' + program), program);
}

void tst_Kiosk::cleanup()
{
    // A failed row leaves nothing behind for the next one.
    if (QTest::currentTestFailed())
        m_kiosk.reset();
}

// A running terminal, kept from row to row while the setting stays; null when it did not start.
Kiosk *tst_Kiosk::kiosk(QSize screen, bool windowManager, int interval)
{
    if (!m_kiosk || !m_kiosk->running() || m_kiosk->screen != screen
        || m_kiosk->windowManager != windowManager) {
        m_kiosk.reset();
        m_kiosk = std::make_unique<Kiosk>(screen, windowManager);
        if (!m_kiosk->start(interval)) {
            m_startError = m_kiosk->error;
            m_kiosk.reset();
        }
    }
    return m_kiosk.get();
}

// Ctrl+K shows the log and hides it again: proof that the window has the keyboard.
void tst_Kiosk::toggleLogByKey(Kiosk &k)
{
    const bool shown = k.control("Memo1").value("visible").toBool();
    k.key("ctrl+k");
    QTRY_COMPARE_WITH_TIMEOUT(k.control("Memo1").value("visible").toBool(), !shown, kDeadlineMs);
    k.key("ctrl+k");
    QTRY_COMPARE_WITH_TIMEOUT(k.control("Memo1").value("visible").toBool(), shown, kDeadlineMs);
}

void tst_Kiosk::startUp_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("windowManager");
    for (bool wm : {false, true}) {
        for (QSize screen : {QSize(800, 600), QSize(1024, 768), QSize(1920, 1080)}) {
            QTest::addRow("%s %dx%d", wm ? "openbox" : "bare", screen.width(), screen.height())
                << screen << wm;
        }
    }
}

// From the start the window has the keyboard and its outer bounds; the full-screen step keeps
// the window mapped and the keyboard with it, leaves it maximised over the whole screen with the
// panel centred, and brings scroll bars where the panel reaches beyond the screen.
void tst_Kiosk::startUp()
{
    QFETCH(QSize, screen);
    QFETCH(bool, windowManager);
    m_kiosk.reset();
    Kiosk *started = kiosk(screen, windowManager);
    QVERIFY2(started, qPrintable(QStringLiteral("did not start: ") + m_startError));
    Kiosk &k = *started;
    QTRY_VERIFY_WITH_TIMEOUT(k.fullScreen(), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    QCOMPARE(k.probe().value("active").toString(), QStringLiteral("岚拓空调显示终端"));

    // Before full-screen mode: the outer bounds of the layout (once a window manager has framed
    // the window) and the keyboard. The window is never unmapped or re-created on the way.
    bool shown = false;
    QRect settled; // the last outer bounds before full-screen mode
    bool active = false;
    for (const QJsonValue &e : k.probe().value("history").toArray()) {
        QCOMPARE(e["winId"].toString(), k.mainWinId());
        if (e["frameless"].toBool())
            break;
        if (!e["visible"].toBool())
            continue;
        shown = true;
        settled = rectOf(e["frame"]);
        active = active || e["active"].toBool();
    }
    QVERIFY(shown);
    QCOMPARE(settled, kOuterBounds);
    QVERIFY(active);
    for (const QJsonValue &e : k.probe().value("history").toArray()) {
        if (e["event"].toInt() == QEvent::Hide)
            QFAIL("the window was hidden");
    }
    QVERIFY(k.tool("xwininfo", {"-id", k.mainWinId()}).contains("IsViewable"));
    QTRY_COMPARE_WITH_TIMEOUT(k.xOuterBounds(k.mainWinId()), QRect(QPoint(), screen), kDeadlineMs);

    const QJsonObject s = k.probe();
    const QPoint origin = fullScreenPanelOrigin(screen, kPanelSize);
    QCOMPARE(rectOf(s["controls"]["MainPanel"]["rect"]), QRect(origin, kPanelSize));
    const bool beyond
        = screen.width() < kPanelSize.width() || screen.height() < kPanelSize.height();
    QCOMPARE(s["bars"]["HorzScrollBar"]["visible"].toBool(), beyond);
    QCOMPARE(s["bars"]["VertScrollBar"]["visible"].toBool(), beyond);

    toggleLogByKey(k);
}

void tst_Kiosk::dialogsGiveTheKeyboardBack_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QString>("command"); // the shortcut that opens the dialog
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("typed"); // into the edit field, or nothing
    QTest::addColumn<QString>("answer"); // keys, or "click:" and a button's text
    QTest::addColumn<QString>("then"); // the title of a dialog that follows, answered by Return

    for (bool wm : {false, true}) {
        const char *on = wm ? "openbox" : "bare";
        const QString info = QStringLiteral("Information");
        const QString port = QStringLiteral("串口配置");
        const QString addr = QStringLiteral("地址配置");
        QTest::addRow("%s: information box, Return", on) << wm << "ctrl+f" << info << ""
                                                         << "Return"
                                                         << "";
        QTest::addRow("%s: information box, Escape", on) << wm << "ctrl+f" << info << ""
                                                         << "Escape"
                                                         << "";
        QTest::addRow("%s: information box, its button", on) << wm << "ctrl+f" << info << ""
                                                             << "click:&Yes"
                                                             << "";
        QTest::addRow("%s: port, OK", on) << wm << "ctrl+m" << port << "1"
                                          << "Return"
                                          << "";
        QTest::addRow("%s: port, Cancel", on) << wm << "ctrl+m" << port << ""
                                              << "click:Cancel"
                                              << "";
        QTest::addRow("%s: address, OK with a bad value", on) << wm << "ctrl+a" << addr << "abc"
                                                              << "click:OK"
                                                              << "";
        QTest::addRow("%s: port that cannot open, error box", on) << wm << "ctrl+m" << port << "7"
                                                                  << "Return"
                                                                  << "corvane";
    }
}

// Whichever way a dialog closes, the window has the keyboard again: the next shortcut acts
// without a click.
void tst_Kiosk::dialogsGiveTheKeyboardBack()
{
    QFETCH(bool, windowManager);
    QFETCH(QString, command);
    QFETCH(QString, title);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QString, then);
    Kiosk *started = kiosk(QSize(1024, 768), windowManager);
    QVERIFY2(started, qPrintable(QStringLiteral("did not start: ") + m_startError));
    Kiosk &k = *started;
    QTRY_VERIFY_WITH_TIMEOUT(k.fullScreen(), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);

    k.key(command);
    QString dialog;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(dialog = k.window(title).value("winId").toString()).isEmpty(), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), dialog, kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(k.probe().value("active").toString(), title, kDeadlineMs);
    if (!typed.isEmpty())
        k.xdotool({"type", typed});
    if (answer.startsWith("click:")) {
        QRect button;
        for (const QJsonValue &b : k.window(title).value("buttons").toArray())
            if (b["text"].toString() == answer.mid(6))
                button = rectOf(b["rect"]);
        QVERIFY(button.isValid());
        k.click(button.center());
    } else {
        k.key(answer);
    }
    if (!then.isEmpty()) {
        QString next;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(next = k.window(then).value("winId").toString()).isEmpty(), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), next, kDeadlineMs);
        k.key("Return");
        QTRY_VERIFY_WITH_TIMEOUT(k.window(then).isEmpty(), kDeadlineMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(k.window(title).isEmpty(), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    toggleLogByKey(k);
}

void tst_Kiosk::everyControlCanBeScrolledIntoView_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("bare") << false;
    QTest::newRow("openbox") << true;
}

// On a screen smaller than the panel the scroll bars take every control into view: the arrows
// are clicked from one end of each bar to the other, and each control is seen in full (or over
// the whole view, when it is larger) at some position.
void tst_Kiosk::everyControlCanBeScrolledIntoView()
{
    QFETCH(bool, windowManager);
    const QSize screen(800, 600);
    Kiosk *started = kiosk(screen, windowManager);
    QVERIFY2(started, qPrintable(QStringLiteral("did not start: ") + m_startError));
    Kiosk &k = *started;
    QTRY_VERIFY_WITH_TIMEOUT(k.fullScreen(), kDeadlineMs);

    // Best seen length of each control along each axis, and its length.
    QHash<QString, int> seen[2];
    QHash<QString, int> length[2];
    for (int axis = 0; axis < 2; ++axis) {
        const QString barName = axis == 0 ? "HorzScrollBar" : "VertScrollBar";
        const auto bar = [&] { return k.probe()["bars"][barName].toObject(); };
        QVERIFY(bar().value("visible").toBool());
        const QRect r = rectOf(bar().value("rect"));
        const int thickness = axis == 0 ? r.height() : r.width();
        const QPoint back = axis == 0 ? QPoint(r.left() + thickness / 2, r.center().y())
                                      : QPoint(r.center().x(), r.top() + thickness / 2);
        const QPoint forth = axis == 0 ? QPoint(r.right() - thickness / 2, r.center().y())
                                       : QPoint(r.center().x(), r.bottom() - thickness / 2);
        // Clicks an arrow and waits for the bar to move.
        const auto step = [&](QPoint arrow) {
            const int before = bar().value("value").toInt();
            k.click(arrow);
            QTRY_VERIFY_WITH_TIMEOUT(bar().value("value").toInt() != before, kDeadlineMs);
        };
        QVERIFY(bar().value("min").toInt() < 0); // the panel's edge left of or above the screen
        while (bar().value("value").toInt() > bar().value("min").toInt()) {
            step(back);
            if (QTest::currentTestFailed())
                return;
        }
        for (;;) {
            const QJsonObject s = k.probe();
            const QRect view = rectOf(s["viewport"]).intersected(QRect(QPoint(), screen));
            const QJsonObject controls = s["controls"].toObject();
            for (auto it = controls.begin(); it != controls.end(); ++it) {
                if (!it->toObject().value("visible").toBool() || it.key().contains("Scroll"))
                    continue;
                const QRect c = rectOf(it->toObject().value("rect"));
                // Along this axis only: the other one is swept apart.
                const int first
                    = axis == 0 ? std::max(c.left(), view.left()) : std::max(c.top(), view.top());
                const int last = axis == 0 ? std::min(c.right(), view.right())
                                           : std::min(c.bottom(), view.bottom());
                const int shown = std::max(0, last - first + 1);
                seen[axis][it.key()] = std::max(seen[axis].value(it.key()), shown);
                length[axis][it.key()] = std::min(
                    axis == 0 ? c.width() : c.height(), axis == 0 ? view.width() : view.height());
            }
            if (s["bars"][barName]["value"].toInt() >= s["bars"][barName]["max"].toInt())
                break;
            step(forth);
            if (QTest::currentTestFailed())
                return;
        }
    }
    QVERIFY(length[0].contains("RzButton1"));
    QVERIFY(length[0].contains("RzStatusPane5"));
    for (int axis = 0; axis < 2; ++axis) {
        for (auto it = length[axis].begin(); it != length[axis].end(); ++it) {
            QVERIFY2(seen[axis].value(it.key()) == it.value(),
                qPrintable(QStringLiteral("%1 shows %2 of %3 pixels %4 at best")
                               .arg(it.key())
                               .arg(seen[axis].value(it.key()))
                               .arg(it.value())
                               .arg(axis == 0 ? "across" : "down")));
        }
    }
}

// The log shown after it filled while hidden shows its newest entry and keeps it in view while
// polling goes on; scrolled up by the operator it stays put, and it follows again once scrolled
// back to the end.
void tst_Kiosk::logFollowsItsNewestEntry()
{
    Kiosk *started = kiosk(QSize(1024, 768), false, 150);
    QVERIFY2(started, qPrintable(QStringLiteral("did not start: ") + m_startError));
    Kiosk &k = *started;
    QTRY_VERIFY_WITH_TIMEOUT(k.fullScreen(), kDeadlineMs);
    const auto memo = [&] { return k.probe().value("memo").toObject(); };
    const auto atNewest = [](const QJsonObject &m) {
        return m["visible"].toBool() && m["last"].toInt() == m["blocks"].toInt() - 1;
    };
    // Watches the log until `by` more entries came, and says whether `condition` held each time
    // it was looked at. The log is emptied at 300 lines, which brings any log to its end: a
    // watch that sees it emptied proves nothing, and says so.
    enum class Seen { Always, Not, Emptied };
    const auto watch = [&](int by, const std::function<bool(const QJsonObject &)> &condition) {
        int blocks = memo().value("blocks").toInt();
        const int until = blocks + by;
        Seen seen = Seen::Always;
        const bool done = QTest::qWaitFor(
            [&] {
                const QJsonObject m = memo();
                if (m["blocks"].toInt() < blocks) {
                    seen = Seen::Emptied;
                    return true;
                }
                blocks = m["blocks"].toInt();
                if (!condition(m))
                    seen = Seen::Not;
                return blocks >= until;
            },
            kDeadlineMs);
        return done ? seen : Seen::Not;
    };

    // Waits until `condition` holds; Emptied when the log was emptied first.
    const auto reaches = [&](const std::function<bool(const QJsonObject &)> &condition) {
        int blocks = memo().value("blocks").toInt();
        Seen seen = Seen::Not;
        const bool done = QTest::qWaitFor(
            [&] {
                const QJsonObject m = memo();
                if (m["blocks"].toInt() < blocks)
                    seen = Seen::Emptied;
                else if (condition(m))
                    seen = Seen::Always;
                blocks = m["blocks"].toInt();
                return seen != Seen::Not;
            },
            kDeadlineMs);
        return done ? seen : Seen::Not;
    };

    // Shown after it filled while hidden, and while polling goes on.
    for (int attempt = 0;; ++attempt) {
        QVERIFY2(attempt < 5, "the log was emptied each time before it was seen");
        if (memo().value("visible").toBool())
            k.key("ctrl+k");
        QTRY_VERIFY_WITH_TIMEOUT(!memo().value("visible").toBool(), kDeadlineMs);
        // Hidden, the log keeps its entries waiting until it is shown.
        QTRY_VERIFY_WITH_TIMEOUT(
            memo().value("blocks").toInt() + memo().value("waiting").toInt() >= 100, kDeadlineMs);
        k.key("ctrl+k");
        QTRY_VERIFY_WITH_TIMEOUT(memo().value("visible").toBool(), kDeadlineMs);
        const Seen seen = watch(30, atNewest);
        if (seen == Seen::Emptied)
            continue;
        QVERIFY(seen == Seen::Always);
        break;
    }

    // Scrolled up by the operator, it stays put.
    const QPoint inLog = rectOf(memo().value("rect")).center();
    for (int attempt = 0;; ++attempt) {
        QVERIFY2(attempt < 5, "the log was emptied each time before it could be read");
        for (int i = 0; i < 3; ++i)
            k.click(inLog, 4); // the wheel, up
        QTRY_VERIFY_WITH_TIMEOUT(!atNewest(memo()), kDeadlineMs);
        const QString first = memo().value("firstText").toString();
        const Seen seen = watch(20, [&](const QJsonObject &m) {
            return m["firstText"].toString() == first && !atNewest(m);
        });
        if (seen == Seen::Emptied)
            continue;
        QVERIFY(seen == Seen::Always);
        break;
    }

    // Back at the end, it follows again.
    for (int attempt = 0;; ++attempt) {
        QVERIFY2(attempt < 5, "the log was emptied each time before it was seen");
        // The wheel, down, faster than the entries come.
        k.xdotool({"mousemove", QString::number(inLog.x()), QString::number(inLog.y()), "click",
            "--repeat", "60", "--delay", "5", "5"});
        if (reaches(atNewest) == Seen::Emptied)
            continue;
        QVERIFY(atNewest(memo()));
        const Seen seen = watch(30, atNewest);
        if (seen == Seen::Emptied)
            continue;
        QVERIFY(seen == Seen::Always);
        break;
    }
}

QTEST_GUILESS_MAIN(tst_Kiosk)
#include "tst_kiosk.moc"
