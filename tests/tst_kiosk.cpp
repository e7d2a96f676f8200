// The terminal as a kiosk: the real executable on an X server of the test's own (bare, and with
// openbox), driven by real key strokes and clicks from xdotool. The X server's own view (the
// input focus, the window's bounds) comes from xdotool and xwininfo; what the window shows comes
// from a test-only probe that Qt loads into the terminal as a generic plugin (tests/kioskprobe),
// so that the terminal's own code has no hook for it.

#include "link/RegisterMap.h"
#include "terminal/Controls.h"
#include "terminal/MainForm.h"
#include "tests/GoldenCycle.h"
#include "tests/StopProcess.h"
#include "tests/XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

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

// What the terminal is started with.
struct Setup
{
    enum class Controller {
        Moving, // the simulator's moving values
        Frozen, // ctrlsim --static: the same values every cycle
        None, // no controller: the port does not open, and nothing the window shows changes
        Silent, // ctrlsim --fault silent: requests taken, never answered
    };

    QSize screen;
    bool windowManager = false;
    int interval = 3000;
    QByteArray display; // the lines of section [Display], or none
    Controller controller = Controller::Moving;
    bool demoHistory = false; // the terminal started with --demo-history

    bool operator==(const Setup &) const = default;
};

// A logical rectangle of a window scaled by `ratio` in the screen's own pixels.
QRect onScreen(const QRect &r, double ratio)
{
    return QRect(qRound(r.x() * ratio), qRound(r.y() * ratio), qRound(r.width() * ratio),
        qRound(r.height() * ratio));
}

// An X server of its own (tests/XServer.h), with openbox when asked, and the terminal on it
// against the controller simulator, from a folder of its own.
class Kiosk
{
public:
    explicit Kiosk(const Setup &setup)
        : setup(setup)
        , screen(setup.screen)
        , windowManager(setup.windowManager)
    { }
    ~Kiosk()
    {
        stopProcess(m_terminal);
        stopProcess(m_sim);
        stopProcess(m_wm);
        m_x.stop();
    }

    const Setup setup;
    const QSize screen;
    const bool windowManager;

    bool start();
    QString error; // what failed to start
    bool running() const { return m_terminal.state() == QProcess::Running; }

    // Runs an X tool on this display; its output, or a null array when it failed.
    QByteArray tool(const QString &program, const QStringList &args) const
    {
        return m_x.tool(program, args);
    }
    QByteArray xdotool(const QStringList &args) const { return tool("xdotool", args); }
    QString xFocus() const { return QString::fromLatin1(xdotool({"getwindowfocus"})); }
    QRect xOuterBounds(const QString &winId) const;

    // What the terminal shows now; `command` asks the probe for more (see KioskProbe.cpp).
    QJsonObject probe(const QByteArray &command = "?");
    QString mainWinId() { return m_mainWinId; }
    QJsonObject main() { return probe().value("main").toObject(); }
    bool fullScreen();
    QJsonObject window(const QString &title);
    QJsonObject control(const QString &name) { return probe()["controls"][name].toObject(); }
    QRect rect(const QString &name) { return rectOf(control(name).value("rect")); }
    // The screen as the X server shows it, in its own pixels, or the part `part` of it; kept
    // under `name` in the folder that CORVANE_KIOSK_SCREENSHOTS names, when it is set, for a
    // person to look at.
    QImage grab(const QString &name, const QRect &part = {});
    // What the screen shows once `shows` holds for it: grabbed again until then, or until the
    // deadline, since a change reaches the X server a paint after the window's state has it.
    // The last grab, for the caller's own checks.
    QImage grabUntil(const QString &name, const std::function<bool(const QImage &)> &shows,
        const QRect &part = {});

    void key(const QString &keys) const { xdotool({"key", keys}); }
    void click(QPoint at, int button = 1) const
    {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
            QString::number(button)});
    }

private:
    bool startWindowManager();

    QTemporaryDir m_dir;
    XServer m_x;
    QProcess m_wm;
    QProcess m_sim;
    QProcess m_terminal;
    QByteArray m_probeOutput;
    QString m_mainWinId;
    int m_grabs = 0;
};

bool Kiosk::startWindowManager()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_x.display());
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("xdg")); // the system's default configuration
    m_wm.setProcessEnvironment(env);
    m_wm.setProcessChannelMode(QProcess::MergedChannels);
    // Every attempt's words are kept, for the failure's message.
    m_wm.setStandardOutputFile(m_dir.filePath("openbox.log"), QIODevice::Append);
    // Should openbox still fail to open the display, which answers the test's own clients, it
    // is started again.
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
                .arg(m_x.running() ? "running" : "ended");
    if (log.open(QIODevice::ReadOnly))
        error += QString::fromLocal8Bit(log.readAll());
    return false;
}

bool Kiosk::start()
{
    error = QStringLiteral("the test's folder");
    if (!m_dir.isValid())
        return false;
    if (!m_x.start(screen, m_dir.filePath("xvfb.log"))) {
        error = m_x.error;
        return false;
    }
    if (windowManager && !startWindowManager())
        return false;

    error = QStringLiteral("ctrlsim");
    // Without a controller the port names a device that is not there.
    const QString link
        = m_dir.filePath(setup.controller == Setup::Controller::None ? "no-controller" : "ttyCTRL");
    if (setup.controller != Setup::Controller::None) {
        QStringList args{"--no-pace", "--link", link};
        if (setup.controller == Setup::Controller::Frozen)
            args << "--static";
        if (setup.controller == Setup::Controller::Silent)
            args << "--fault"
                 << "silent";
        m_sim.setStandardOutputFile(QProcess::nullDevice());
        m_sim.setStandardErrorFile(QProcess::nullDevice());
        m_sim.start(buildDir() + "/ctrlsim", args);
        if (!m_sim.waitForStarted(kToolTimeoutMs)
            || !QTest::qWaitFor([&] { return QFileInfo::exists(link); }, kDeadlineMs))
            return false;
    }

    error = QStringLiteral("the terminal's folder");
    // COM7 is a port that cannot open, for the error box.
    QFile config(m_dir.filePath("Config.ini"));
    QByteArray text = "[Main]\nComPort=1\nAddr=1\nInterval=" + QByteArray::number(setup.interval)
        + "\n[Ports]\nCOM1=" + link.toLocal8Bit()
        + "\nCOM7=" + m_dir.filePath("no-such-tty").toLocal8Bit() + "\n";
    if (!setup.display.isEmpty())
        text += "[Display]\n" + setup.display + "\n";
    if (!config.open(QIODevice::WriteOnly) || config.write(text) != text.size())
        return false;
    config.close();

    const QString exe = m_dir.filePath("corvane");
    if (!QFile::copy(buildDir() + "/corvane", exe))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_PLUGIN_PATH", buildDir() + "/tests/plugins");
    env.insert("QT_QPA_GENERIC_PLUGINS", "corvanekioskprobe");
    m_terminal.setProcessEnvironment(env);
    m_terminal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_terminal.setWorkingDirectory(m_dir.path());
    error = QStringLiteral("the terminal");
    m_terminal.start(exe, setup.demoHistory ? QStringList{"--demo-history"} : QStringList{});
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

QJsonObject Kiosk::probe(const QByteArray &command)
{
    if (!running())
        return {};
    m_terminal.write(command + '\n');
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
    const QJsonObject s = probe();
    const QJsonObject m = s.value("main").toObject();
    return m.value("frameless").toBool() && (m.value("state").toInt() & Qt::WindowMaximized)
        && onScreen(rectOf(m.value("geometry")), s.value("dpr").toDouble(1))
        == QRect(QPoint(), screen);
}

QImage Kiosk::grab(const QString &name, const QRect &part)
{
    const QString path = m_dir.filePath(QStringLiteral("screen-%1.png").arg(++m_grabs));
    QByteArray command = "grab " + QFile::encodeName(path);
    if (part.isValid())
        command += QStringLiteral(" %1 %2 %3 %4")
                       .arg(part.x())
                       .arg(part.y())
                       .arg(part.width())
                       .arg(part.height())
                       .toLatin1();
    if (!probe(command).value("grabbed").toBool())
        return {};
    QImage image(path);
    const QString keep = qEnvironmentVariable("CORVANE_KIOSK_SCREENSHOTS");
    if (!keep.isEmpty() && QDir().mkpath(keep))
        image.save(QDir(keep).filePath(name + ".png"));
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage Kiosk::grabUntil(
    const QString &name, const std::function<bool(const QImage &)> &shows, const QRect &part)
{
    QImage shot;
    // The caller checks the last grab itself, and says what is wrong with it.
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
            shot = grab(name, part);
            return !shot.isNull() && shows(shot);
        },
        kDeadlineMs);
    return shot;
}

QJsonObject Kiosk::window(const QString &title)
{
    for (const QJsonValue &w : probe().value("windows").toArray())
        if (w["title"].toString() == title)
            return w.toObject();
    return {};
}

// A grid cell as the probe tells it: its text and the part of it on the screen.
struct ShownCell
{
    QString text;
    QRect rect;
};

QHash<QPoint, ShownCell> cellsOf(const QJsonObject &grid)
{
    QHash<QPoint, ShownCell> cells;
    for (const QJsonValue &c : grid.value("cells").toArray()) {
        const QJsonArray a = c.toArray();
        cells.insert(
            QPoint(a.at(0).toInt(), a.at(1).toInt()), {a.at(2).toString(), rectOf(a.at(3))});
    }
    return cells;
}

int lightness(QRgb c)
{
    return qGray(c);
}

// How steep the edges of a text are: along each row that holds ink, the largest change of
// lightness from one pixel to the next, as a share of the change from the background (the
// region's most common colour) to the ink (its darkest); the mean over those rows. A glyph drawn
// at its size goes from the background to its ink within a pixel or two; a small glyph stretched
// climbs over as many pixels as it was stretched.
double edgeSteepness(const QImage &region)
{
    QHash<QRgb, int> counts;
    int darkest = 255;
    for (int y = 0; y < region.height(); ++y) {
        for (int x = 0; x < region.width(); ++x) {
            const QRgb c = region.pixel(x, y);
            ++counts[c];
            darkest = std::min(darkest, lightness(c));
        }
    }
    QRgb background = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    const int range = lightness(background) - darkest;
    if (range < 64)
        return 0.0; // no text to speak of
    double sum = 0;
    int rows = 0;
    for (int y = 0; y < region.height(); ++y) {
        int steepest = 0;
        bool ink = false;
        for (int x = 0; x < region.width(); ++x) {
            ink = ink || lightness(background) - lightness(region.pixel(x, y)) > 0.7 * range;
            if (x > 0)
                steepest = std::max(steepest,
                    std::abs(lightness(region.pixel(x, y)) - lightness(region.pixel(x - 1, y))));
        }
        if (ink) {
            sum += double(steepest) / range;
            ++rows;
        }
    }
    return rows == 0 ? 0.0 : sum / rows;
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
    void displaySettingsThatChangeNothing_data();
    void displaySettingsThatChangeNothing();
    void englishScreenKeepsTheLayout();
    void fillShowsTheWholeGrid_data();
    void fillShowsTheWholeGrid();
    void scaledWindow_data();
    void scaledWindow();
    void keysScrollThePanel_data();
    void keysScrollThePanel();
    void historyLeavesTheWindowAsItWas_data();
    void historyLeavesTheWindowAsItWas();
    void linkStateOnTheScreen_data();
    void linkStateOnTheScreen();

private:
    Kiosk *kiosk(QSize screen, bool windowManager, int interval = 3000);
    Kiosk *kiosk(const Setup &setup);
    Kiosk *fullScreenKiosk(const Setup &setup);
    void toggleLogByKey(Kiosk &k);
    static void addWindowManagerRows();
    void openDialog(Kiosk &k, const QString &command, const QString &title);
    void dialogClosed(Kiosk &k, const QString &title);

    QImage settledScreen(Kiosk &k, const QString &name);
    bool takeLaidOutScreen();

    std::unique_ptr<Kiosk> m_kiosk;
    QString m_startError;
    // The window on 800 x 600 without [Display], with no controller.
    QImage m_laidOut;
    QJsonObject m_laidOutControls;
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

Kiosk *tst_Kiosk::kiosk(QSize screen, bool windowManager, int interval)
{
    Setup setup;
    setup.screen = screen;
    setup.windowManager = windowManager;
    setup.interval = interval;
    return kiosk(setup);
}

// A running terminal, kept from row to row while the setup stays; null when it did not start.
Kiosk *tst_Kiosk::kiosk(const Setup &setup)
{
    if (!m_kiosk || !m_kiosk->running() || !(m_kiosk->setup == setup)) {
        m_kiosk.reset();
        m_kiosk = std::make_unique<Kiosk>(setup);
        if (!m_kiosk->start()) {
            m_startError = m_kiosk->error;
            m_kiosk.reset();
        }
    }
    return m_kiosk.get();
}

// A running terminal in full-screen mode; null, with the failure recorded, when it did not get
// there.
Kiosk *tst_Kiosk::fullScreenKiosk(const Setup &setup)
{
    Kiosk *started = kiosk(setup);
    if (!started) {
        QTest::qFail(
            qPrintable(QStringLiteral("did not start: ") + m_startError), __FILE__, __LINE__);
        return nullptr;
    }
    if (!QTest::qWaitFor([&] { return started->fullScreen(); }, kDeadlineMs)) {
        QTest::qFail("not in full-screen mode", __FILE__, __LINE__);
        return nullptr;
    }
    return started;
}

void tst_Kiosk::addWindowManagerRows()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("bare") << false;
    QTest::newRow("openbox") << true;
}

// Opens a dialog by its shortcut and waits until it has the keyboard.
void tst_Kiosk::openDialog(Kiosk &k, const QString &command, const QString &title)
{
    k.key(command);
    QString dialog;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(dialog = k.window(title).value("winId").toString()).isEmpty(), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), dialog, kDeadlineMs);
}

// Waits until the dialog is gone and the window has the keyboard again.
void tst_Kiosk::dialogClosed(Kiosk &k, const QString &title)
{
    QTRY_VERIFY_WITH_TIMEOUT(k.window(title).isEmpty(), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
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
        for (QSize screen : {QSize(800, 600), QSize(1024, 768), QSize(1280, 1024),
                 QSize(1920, 1080), QSize(3840, 2160)}) {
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
    // The window knows it has the keyboard once it has taken the X server's word for it.
    QTRY_COMPARE_WITH_TIMEOUT(
        k.probe().value("active").toString(), QStringLiteral("岚拓空调显示终端"), kDeadlineMs);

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

    openDialog(k, command, title);
    if (QTest::currentTestFailed())
        return;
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
    dialogClosed(k, title);
    if (QTest::currentTestFailed())
        return;
    toggleLogByKey(k);
}

void tst_Kiosk::everyControlCanBeScrolledIntoView_data()
{
    addWindowManagerRows();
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

// The screen once what the terminal shows has stopped changing: alike in every grab for a whole
// second (a paint still to come would show within it, however busy the machine).
QImage tst_Kiosk::settledScreen(Kiosk &k, const QString &name)
{
    QImage last = k.grab(name);
    QElapsedTimer same;
    same.start();
    const bool settled = QTest::qWaitFor(
        [&] {
            const QImage now = k.grab(name);
            if (now.isNull() || now != last) {
                last = now;
                same.start();
            }
            return !last.isNull() && same.elapsed() >= 1000;
        },
        kDeadlineMs);
    return settled ? last : QImage();
}

void tst_Kiosk::displaySettingsThatChangeNothing_data()
{
    QTest::addColumn<QByteArray>("display");
    // 800 x 600 has no room for more than the layout's grid, and auto finds no factor above 1.
    QTest::newRow("Fill=1") << QByteArray("Fill=1");
    QTest::newRow("Scale=1") << QByteArray("Scale=1");
    QTest::newRow("Scale=auto, Fill=1") << QByteArray("Scale=auto\nFill=1");
    QTest::newRow("values that are none") << QByteArray("Fill=abc\nScale=0.1x");
    QTest::newRow("Language=zh") << QByteArray("Language=zh");
    QTest::newRow("Language empty") << QByteArray("Language=");
    // Said in the log, which is hidden.
    QTest::newRow("Language=fr, not one of the screen's") << QByteArray("Language=fr");
}

// The window at 800 x 600 with no [Display] settings and no controller, once for the tests that
// compare against it.
bool tst_Kiosk::takeLaidOutScreen()
{
    if (!m_laidOut.isNull())
        return true;
    Setup setup;
    setup.screen = QSize(800, 600);
    setup.controller = Setup::Controller::None;
    Kiosk *plain = fullScreenKiosk(setup);
    if (!plain)
        return false;
    m_laidOut = settledScreen(*plain, "800x600 as laid out");
    m_laidOutControls = plain->probe().value("controls").toObject();
    if (m_laidOut.isNull())
        QTest::qFail("no picture of the window as laid out", __FILE__, __LINE__);
    return !m_laidOut.isNull();
}

// On a screen with no room for more, the [Display] settings leave the window as laid out, pixel
// for pixel, against the window without them. With no controller nothing it shows changes.
void tst_Kiosk::displaySettingsThatChangeNothing()
{
    QFETCH(QByteArray, display);
    Setup setup;
    setup.screen = QSize(800, 600);
    setup.controller = Setup::Controller::None;
    if (!takeLaidOutScreen())
        return;

    setup.display = display;
    Kiosk *started = fullScreenKiosk(setup);
    if (!started)
        return;
    QCOMPARE(started->probe().value("dpr").toDouble(), 1.0);
    QCOMPARE(started->probe().value("controls").toObject(), m_laidOutControls);
    QVERIFY(started->grabUntil("800x600 " + QString::fromLatin1(display).replace('\n', ' '),
                [&](const QImage &shot) { return shot == m_laidOut; })
        == m_laidOut);
}

// Language=en: the real program shows the English screen, every control where the layout puts
// it, and the title in English.
void tst_Kiosk::englishScreenKeepsTheLayout()
{
    if (!takeLaidOutScreen())
        return;
    Setup setup;
    setup.screen = QSize(800, 600);
    setup.controller = Setup::Controller::None;
    setup.display = "Language=en";
    Kiosk *started = fullScreenKiosk(setup);
    if (!started)
        return;
    QCOMPARE(started->probe().value("controls").toObject(), m_laidOutControls);
    QCOMPARE(started->probe().value("active").toString(),
        QStringLiteral("Lantuo A/C Display Terminal"));
    QVERIFY(settledScreen(*started, "800x600 Language=en") != m_laidOut);
}

void tst_Kiosk::fillShowsTheWholeGrid_data()
{
    addWindowManagerRows();
}

// Fill=1 on 1920 x 1080: every cell of the grid is on the screen and drawn, without a scroll
// bar; the controls at its right stand at its right edge, the top part is centred over it; the
// help toggle and the log work on the grown grid.
void tst_Kiosk::fillShowsTheWholeGrid()
{
    QFETCH(bool, windowManager);
    Setup setup;
    setup.screen = QSize(1920, 1080);
    setup.windowManager = windowManager;
    setup.interval = 200; // a cycle in four seconds
    setup.display = "Fill=1";
    setup.controller = Setup::Controller::Frozen;
    m_kiosk.reset();
    Kiosk *started = fullScreenKiosk(setup);
    if (!started)
        return;
    Kiosk &k = *started;

    // The last row and the last column, with every text written, and polling paused.
    QList<QPoint> edge;
    for (int col = 0; col < kGridColumns; ++col)
        edge << QPoint(col, kGridRows - 1);
    for (int row = 0; row < kGridRows - 1; ++row)
        edge << QPoint(kGridColumns - 1, row);
    const auto allWritten = [&] {
        const QHash<QPoint, ShownCell> cells = cellsOf(k.probe("grid").value("grid").toObject());
        return std::all_of(
            edge.begin(), edge.end(), [&](QPoint at) { return !cells.value(at).text.isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allWritten(), kDeadlineMs);
    k.key("ctrl+p");
    QTRY_VERIFY_WITH_TIMEOUT(allWritten(), kDeadlineMs);

    const QJsonObject grid = k.probe("grid").value("grid").toObject();
    QVERIFY(!grid["hbar"]["visible"].toBool());
    QVERIFY(!grid["vbar"]["visible"].toBool());
    const QHash<QPoint, ShownCell> cells = cellsOf(grid);
    for (QPoint at : edge) {
        const QRect r = cells.value(at).rect;
        const int width = at.x() == 1 ? 80 : at.x() == 2 ? 170 : at.x() == 3 ? 300 : 64;
        QVERIFY2(r.size() == QSize(width, 18) && QRect(QPoint(), setup.screen).contains(r),
            qPrintable(QStringLiteral("cell %1, %2 shows %3x%4 at %5, %6")
                           .arg(at.x())
                           .arg(at.y())
                           .arg(r.width())
                           .arg(r.height())
                           .arg(r.x())
                           .arg(r.y())));
    }
    // Drawn: each cell's grid lines along the right and the bottom, and its text; what is wrong
    // with the first cell that is not, or nothing.
    const auto undrawn = [&](const QImage &screen) -> QString {
        if (screen.size() != setup.screen)
            return QStringLiteral("the screen is %1x%2").arg(screen.width()).arg(screen.height());
        for (QPoint at : edge) {
            const QRect r = cells.value(at).rect;
            const bool fixed = at.x() == 0 || at.y() == 0;
            const QRgb line = (fixed ? SysColor::GridFrame : SysColor::InactiveCaption) & 0xFFFFFF;
            const QRgb bottom = screen.pixel(r.center().x(), r.bottom()) & 0xFFFFFF;
            const QRgb right = screen.pixel(r.right(), r.center().y()) & 0xFFFFFF;
            int ink = 0;
            for (int y = r.top(); y < r.bottom(); ++y)
                for (int x = r.left(); x < r.right(); ++x)
                    ink += lightness(screen.pixel(x, y)) < 160;
            if (bottom != line || right != line || ink == 0)
                return QStringLiteral("cell %1, %2: lines %3 and %4 where %5 is drawn, %6 pixels "
                                      "of text")
                    .arg(at.x())
                    .arg(at.y())
                    .arg(bottom, 6, 16, QLatin1Char('0'))
                    .arg(right, 6, 16, QLatin1Char('0'))
                    .arg(line, 6, 16, QLatin1Char('0'))
                    .arg(ink);
        }
        return {};
    };
    const QImage screen = k.grabUntil(
        "1920x1080 Fill=1", [&](const QImage &screen) { return undrawn(screen).isEmpty(); });
    QVERIFY2(undrawn(screen).isEmpty(), qPrintable(undrawn(screen)));

    // Around the grid: the right column at its right edge and bottom, as laid out (15 pixels
    // right of it; Reset's bottom 22 below it); the top part centred over it, as laid out (the
    // green panel's centre 4 pixels right of the grid's).
    const QRect g = k.rect("RzStringGrid1");
    QCOMPARE(k.rect("RzButton1").left() - (g.right() + 1), 15);
    QCOMPARE(k.rect("RzButton1").bottom() - g.bottom(), 22);
    QCOMPARE(k.rect("RzLabel12").right() - g.right(), 100);
    const int offCentre
        = (k.rect("RzPanel1").left() + k.rect("RzPanel1").right()) - (g.left() + g.right());
    QVERIFY2(std::abs(offCentre - 8) <= 2, qPrintable(QString::number(offCentre)));
    QVERIFY(QRect(QPoint(), setup.screen).contains(k.rect("MainPanel")));

    // The help toggle, by keys: Tab from Reset to the grid, then to "display_help". Nothing
    // scrolls on the way, so the grid's current cell shows only if the grid draws it anew when
    // the focus comes.
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    const QRect current = cells.value(QPoint(1, 1)).rect;
    for (const char *name : {"RzStringGrid1", "RzButton2"}) {
        k.key("Tab");
        QTRY_COMPARE_WITH_TIMEOUT(k.probe().value("focus").toString(), QString(name), kDeadlineMs);
        const QRgb shown
            = name == QLatin1String("RzStringGrid1") ? SysColor::Highlight : SysColor::BtnFace;
        QTRY_COMPARE_WITH_TIMEOUT(
            k.grab(QStringLiteral("1920x1080 Fill=1, %1 focused").arg(name), current).pixel(4, 4)
                & 0xFFFFFF,
            shown, kDeadlineMs);
    }
    k.key("space");
    QTRY_COMPARE_WITH_TIMEOUT(k.rect("RzStringGrid1").height(), g.height() - 100, kDeadlineMs);
    const QRect hint = k.rect("RzLabel2");
    QCOMPARE(hint.top(), k.rect("RzStringGrid1").bottom() + 7);
    QVERIFY(QRect(QPoint(), setup.screen).contains(hint));
    k.grab("1920x1080 Fill=1, help shown");
    k.key("space");
    QTRY_COMPARE_WITH_TIMEOUT(k.rect("RzStringGrid1"), g, kDeadlineMs);

    // The log over the grid's lower left part.
    k.key("ctrl+k");
    QTRY_VERIFY_WITH_TIMEOUT(k.control("Memo1").value("visible").toBool(), kDeadlineMs);
    const QRect memo = k.rect("Memo1");
    QCOMPARE(memo.bottomLeft(), g.bottomLeft());
    k.grab("1920x1080 Fill=1, log shown");
    k.key("ctrl+k");
    QTRY_VERIFY_WITH_TIMEOUT(!k.control("Memo1").value("visible").toBool(), kDeadlineMs);
}

void tst_Kiosk::scaledWindow_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<double>("factor");
    // Auto: the panel (1009 x 713) three times fits 3840 x 2160; the panel around the whole grid
    // (1768 x 1006) twice.
    QTest::newRow("3840x2160 bare, auto")
        << QSize(3840, 2160) << false << QByteArray("Scale=auto") << 3.0;
    QTest::newRow("3840x2160 openbox, auto and Fill=1")
        << QSize(3840, 2160) << true << QByteArray("Scale=auto\nFill=1") << 2.0;
    QTest::newRow("1280x1024 bare, 1.25")
        << QSize(1280, 1024) << false << QByteArray("Scale=1.25") << 1.25;
}

// The whole window drawn larger: the factor, the full-screen step over the whole screen, a
// panel that fills most of it, text drawn at the larger size (sharp, not a stretched picture),
// and the log and the dialogs worked by keys.
void tst_Kiosk::scaledWindow()
{
    QFETCH(QSize, screen);
    QFETCH(bool, windowManager);
    QFETCH(QByteArray, display);
    QFETCH(double, factor);
    Setup setup;
    setup.screen = screen;
    setup.windowManager = windowManager;
    setup.display = display;
    setup.controller = Setup::Controller::Frozen;
    Kiosk *started = fullScreenKiosk(setup);
    if (!started)
        return;
    Kiosk &k = *started;
    QCOMPARE(k.probe().value("dpr").toDouble(), factor);

    const QRect panel = onScreen(k.rect("MainPanel"), factor);
    QVERIFY2(panel.width() >= 0.8 * screen.width() || panel.height() >= 0.8 * screen.height(),
        qPrintable(QStringLiteral("%1x%2").arg(panel.width()).arg(panel.height())));

    // Sharp: labels' text against the same text as a picture of the layout's size stretched
    // (told apart from twice the size on; a quarter more is as sharp either way).
    const QString name = QStringLiteral("%1x%2 %3")
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(QString::fromLatin1(display).replace('\n', ' '));
    QList<std::pair<QString, QRect>> labels;
    for (const char *label : {"Label1", "Label2", "Label9", "RzLabel10"})
        labels.append({QString::fromLatin1(label), onScreen(k.rect(label), factor)});
    // The first label whose text is not sharp, or nothing.
    const auto unsharp = [&](const QImage &shot) -> QString {
        if (shot.isNull())
            return QStringLiteral("no picture of the screen");
        for (const auto &[label, rect] : labels) {
            const QImage text = shot.copy(rect);
            const QImage stretched
                = text.scaled(text.size() / factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(text.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const double drawn = edgeSteepness(text);
            const double blurred = edgeSteepness(stretched);
            if (factor >= 2 && !(drawn > 0.6 && drawn > 1.5 * blurred))
                return QStringLiteral("%1: edges %2 steep, %3 when stretched")
                    .arg(label)
                    .arg(drawn)
                    .arg(blurred);
        }
        return {};
    };
    const QImage shot
        = k.grabUntil(name, [&](const QImage &shot) { return unsharp(shot).isEmpty(); });
    QVERIFY2(unsharp(shot).isEmpty(), qPrintable(unsharp(shot)));

    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    toggleLogByKey(k);
    // The information box, answered by Return, and the port dialog, by Escape.
    for (const auto &[command, title, answer] : {std::tuple{"ctrl+f", "Information", "Return"},
             std::tuple{"ctrl+m", "串口配置", "Escape"}}) {
        openDialog(k, command, QString::fromUtf8(title));
        if (QTest::currentTestFailed())
            return;
        k.grab(name + ", " + QString::fromUtf8(title));
        k.key(answer);
        dialogClosed(k, QString::fromUtf8(title));
        if (QTest::currentTestFailed())
            return;
    }
    toggleLogByKey(k);
}

void tst_Kiosk::keysScrollThePanel_data()
{
    addWindowManagerRows();
}

// On 800 x 600 without a mouse: Tab to Reset scrolls the title and the room temperature away
// and shows Reset whole with its focus frame and the counters' labels beside it clear of the
// scroll bar; Alt+Home brings the title and the temperature back, and Alt and the arrows scroll
// by one step, whichever control has the focus.
void tst_Kiosk::keysScrollThePanel()
{
    QFETCH(bool, windowManager);
    Setup setup;
    setup.screen = QSize(800, 600);
    setup.windowManager = windowManager;
    Kiosk *started = fullScreenKiosk(setup);
    if (!started)
        return;
    Kiosk &k = *started;
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    const auto focus = [&] { return k.probe().value("focus").toString(); };
    const auto view = [&] { return rectOf(k.probe().value("viewport")); };
    const auto bar = [&](const QString &name) { return k.probe()["bars"][name].toObject(); };
    // Tab until `name` has the focus, each key once the last one has moved it.
    const auto tabTo = [&](const QString &name) {
        for (int i = 0; i < 6 && focus() != name; ++i) {
            const QString before = focus();
            k.key("Tab");
            if (!QTest::qWaitFor([&] { return focus() != before; }, kDeadlineMs))
                return false;
        }
        return focus() == name;
    };

    QVERIFY(tabTo("RzStringGrid1"));
    QVERIFY(tabTo("RzButton1"));
    QTRY_VERIFY_WITH_TIMEOUT(view().contains(k.rect("RzButton1")), kDeadlineMs);
    for (const char *beside : {"RzStatusPane3", "RzLabel10", "RzLabel11", "RzLabel12"})
        QVERIFY2(view().contains(k.rect(beside)), beside);
    QVERIFY(!view().contains(k.rect("RzLabel1")));
    QVERIFY(!view().contains(k.rect("RzStatusPane1")));
    // The focus frame: a dotted line 3 pixels inside the button's edge, once the scrolled
    // panel has been drawn.
    const QRect reset = k.rect("RzButton1");
    const auto dotsOf = [&](const QImage &shot) {
        int dots = 0;
        for (int x = reset.left() + 4; x < reset.right() - 4; ++x)
            dots += lightness(shot.pixel(x, reset.top() + 3)) < 96;
        return dots;
    };
    const int enough = (reset.width() - 8) / 3;
    const QImage shot = k.grabUntil(
        QStringLiteral("800x600 %1 Reset focused").arg(windowManager ? "openbox" : "bare"),
        [&](const QImage &shot) { return dotsOf(shot) >= enough; });
    QVERIFY2(!shot.isNull() && dotsOf(shot) >= enough,
        qPrintable(QString::number(shot.isNull() ? -1 : dotsOf(shot))));

    k.key("alt+Home");
    QTRY_VERIFY_WITH_TIMEOUT(view().contains(k.rect("RzLabel1")), kDeadlineMs);
    QVERIFY(view().contains(k.rect("RzStatusPane1")));
    QCOMPARE(focus(), QStringLiteral("RzButton1"));
    k.grab(QStringLiteral("800x600 %1 Alt+Home").arg(windowManager ? "openbox" : "bare"));

    // One step each way, with the focus on a button, in the grid and in the log.
    const int left = bar("HorzScrollBar").value("min").toInt();
    const int top = bar("VertScrollBar").value("min").toInt();
    k.key("ctrl+k");
    QTRY_VERIFY_WITH_TIMEOUT(k.control("Memo1").value("visible").toBool(), kDeadlineMs);
    for (const char *in : {"RzButton1", "RzStringGrid1", "Memo1"}) {
        QVERIFY2(tabTo(in), in);
        k.key("alt+Home");
        QTRY_COMPARE_WITH_TIMEOUT(bar("VertScrollBar").value("value").toInt(), top, kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(bar("HorzScrollBar").value("value").toInt(), left, kDeadlineMs);
        const QRect grid = k.rect("RzStringGrid1");
        k.key("alt+Down");
        QTRY_COMPARE_WITH_TIMEOUT(
            bar("VertScrollBar").value("value").toInt(), top + 16, kDeadlineMs);
        k.key("alt+Right");
        QTRY_COMPARE_WITH_TIMEOUT(
            bar("HorzScrollBar").value("value").toInt(), left + 16, kDeadlineMs);
        QCOMPARE(k.rect("RzStringGrid1"), grid.translated(-16, -16));
        k.key("alt+Up");
        QTRY_COMPARE_WITH_TIMEOUT(bar("VertScrollBar").value("value").toInt(), top, kDeadlineMs);
        k.key("alt+Left");
        QTRY_COMPARE_WITH_TIMEOUT(bar("HorzScrollBar").value("value").toInt(), left, kDeadlineMs);
        QCOMPARE(focus(), QString(in));
    }
    k.key("ctrl+k");
    QTRY_VERIFY_WITH_TIMEOUT(!k.control("Memo1").value("visible").toBool(), kDeadlineMs);
}

void tst_Kiosk::historyLeavesTheWindowAsItWas_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QStringList>("before"); // keys that shape the window first
    QTest::addColumn<QString>("back"); // the key that closes the view
    for (bool wm : {false, true}) {
        const char *on = wm ? "openbox" : "bare";
        QTest::addRow("%s: the grid focused, the log shown, back by Escape", on)
            << wm << QSize(1024, 768) << QStringList{"Tab", "Tab", "ctrl+k"} << "Escape";
        QTest::addRow("%s: 800x600 scrolled, Reset focused, back by Ctrl+H", on)
            << wm << QSize(800, 600) << QStringList{"alt+Down", "alt+Right", "Tab"} << "ctrl+h";
    }
}

// Ctrl+H covers the whole window with the history, which takes the keys (the span, the list,
// Tab to the unit selector) and no control beneath moves; Escape or Ctrl+H again gives the
// window back pixel for pixel, with the focus, the log and every scroll position as they were.
void tst_Kiosk::historyLeavesTheWindowAsItWas()
{
    QFETCH(bool, windowManager);
    QFETCH(QSize, screen);
    QFETCH(QStringList, before);
    QFETCH(QString, back);
    Setup setup;
    setup.screen = screen;
    setup.windowManager = windowManager;
    setup.interval = 200;
    setup.controller = Setup::Controller::Frozen;
    setup.demoHistory = true;
    m_kiosk.reset();
    Kiosk *started = fullScreenKiosk(setup);
    if (!started)
        return;
    Kiosk &k = *started;
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    // A whole cycle's values in, then polling paused, so that nothing the window shows moves.
    QTRY_VERIFY_WITH_TIMEOUT(!cellsOf(k.probe("grid").value("grid").toObject())
                                  .value(QPoint(kGridColumns - 1, kGridRows - 1))
                                  .text.isEmpty(),
        kDeadlineMs);
    k.key("ctrl+p");
    QTRY_VERIFY_WITH_TIMEOUT(k.control("LinkStatus").value("visible").toBool(), kDeadlineMs);
    const auto focus = [&] { return k.probe().value("focus").toString(); };
    for (const QString &key : before) {
        const QJsonObject was = k.probe();
        k.key(key);
        QTRY_VERIFY_WITH_TIMEOUT(k.probe().value("controls") != was.value("controls")
                || k.probe().value("focus") != was.value("focus")
                || k.probe().value("bars") != was.value("bars"),
            kDeadlineMs);
    }
    const QString name = QStringLiteral("%1 %2x%3")
                             .arg(windowManager ? "openbox" : "bare")
                             .arg(screen.width())
                             .arg(screen.height());
    const QImage window = settledScreen(k, name + " before the history");
    QVERIFY(!window.isNull());
    const QJsonObject was = k.probe();
    // What the window holds, apart from the view itself.
    const auto beneath = [](const QJsonObject &s) {
        QJsonObject controls = s.value("controls").toObject();
        for (const QString &key : controls.keys())
            if (key.startsWith("History"))
                controls.remove(key);
        return QJsonObject{{"controls", controls}, {"bars", s.value("bars")},
            {"memo", s.value("memo")}, {"focus", s.value("focus")}};
    };

    k.key("ctrl+h");
    QTRY_VERIFY_WITH_TIMEOUT(k.control("HistoryView").value("visible").toBool(), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(focus(), QStringLiteral("HistoryEvents"), kDeadlineMs);
    QCOMPARE(k.rect("HistoryView"), rectOf(k.probe().value("main")["geometry"]));
    const QImage opened = settledScreen(k, name + " history");
    QVERIFY(!opened.isNull() && opened != window);
    // The keys act in the view: each one changes what it shows, and the focus stays in it.
    QImage last = opened;
    for (const char *key : {"1", "Left", "4", "Down", "Page_Down", "Tab", "Down"}) {
        k.key(QString::fromLatin1(key));
        QImage now;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(now = k.grab(name + " history " + key)).isNull() && now != last, kDeadlineMs);
        last = now;
        QVERIFY(focus().startsWith("History"));
    }
    QCOMPARE(focus(), QStringLiteral("HistoryUnit"));
    QCOMPARE(beneath(k.probe()).value("controls"), beneath(was).value("controls"));

    k.key(back);
    QTRY_VERIFY_WITH_TIMEOUT(!k.control("HistoryView").value("visible").toBool(), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(k.grab(name + " after the history") == window, kDeadlineMs);
    QCOMPARE(beneath(k.probe()), beneath(was));
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    // And the window's own keys act again.
    k.key("ctrl+p");
    QTRY_VERIFY_WITH_TIMEOUT(!k.control("LinkStatus").value("visible").toBool(), kDeadlineMs);
}

void tst_Kiosk::linkStateOnTheScreen_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<int>("controller");
    QTest::addColumn<QString>("key"); // pressed once the window is full screen, or none
    QTest::addColumn<QString>("status"); // a pattern of the status text
    QTest::addColumn<QString>("banner"); // a pattern of the banner's text, or none: hidden
    using C = Setup::Controller;
    for (bool wm : {false, true}) {
        const char *on = wm ? "openbox" : "bare";
        QTest::addRow("%s: port closed", on) << wm << int(C::None) << ""
                                             << "^port closed: .*/no-controller: no such device$"
                                             << "";
        QTest::addRow("%s: no reply", on) << wm << int(C::Silent) << ""
                                          << "^no reply from address 1 since \\d\\d:\\d\\d$"
                                          << "";
        // The frozen System Alarm word holds 7: units 1 to 3, an alarm from the first reply.
        QTest::addRow("%s: polling paused, an alarm", on)
            << wm << int(C::Frozen) << "ctrl+p"
            << "^polling paused \\(Ctrl\\+P\\)$"
            << "^ALARM \\d\\d:\\d\\d:\\d\\d\nSystem Alarm 7: units 1, 2, 3\nCtrl\\+Q: acknowledge$";
    }
}

// The link's state and an alarm on the screen: the text, drawn where it covers no other control,
// and the banner gone with Ctrl+Q.
void tst_Kiosk::linkStateOnTheScreen()
{
    QFETCH(bool, windowManager);
    QFETCH(int, controller);
    QFETCH(QString, key);
    QFETCH(QString, status);
    QFETCH(QString, banner);
    Setup setup;
    setup.screen = QSize(1024, 768);
    setup.windowManager = windowManager;
    setup.interval = 150;
    setup.controller = Setup::Controller(controller);
    Kiosk *started = fullScreenKiosk(setup);
    if (!started)
        return;
    Kiosk &k = *started;
    QTRY_COMPARE_WITH_TIMEOUT(k.xFocus(), k.mainWinId(), kDeadlineMs);
    if (!key.isEmpty())
        k.key(key);
    const auto text = [&](const char *name) { return k.probe().value("texts")[name].toString(); };
    QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(status).match(text("LinkStatus")).hasMatch(),
        qPrintable(text("LinkStatus")), kDeadlineMs);
    QVERIFY(k.control("LinkStatus").value("visible").toBool());
    if (!banner.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(banner).match(text("AlarmBanner")).hasMatch(),
            qPrintable(text("AlarmBanner")), kDeadlineMs);
    QCOMPARE(k.control("AlarmBanner").value("visible").toBool(), !banner.isEmpty());

    // Over no other control: only the panels that hold them lie under them.
    const QJsonObject controls = k.probe().value("controls").toObject();
    for (const char *name : {"LinkStatus", "AlarmBanner"}) {
        const QRect r = rectOf(controls[name]["rect"]);
        if (!controls[name]["visible"].toBool())
            continue;
        for (auto it = controls.begin(); it != controls.end(); ++it) {
            const QJsonObject c = it->toObject();
            if (it.key() == name || it.key() == "MainPanel" || !c["visible"].toBool()
                || it.key().contains("Scroll"))
                continue;
            QVERIFY2(!rectOf(c["rect"]).intersects(r), qPrintable(it.key() + " under " + name));
        }
        // And drawn, once painted: some of its pixels are the text's dark red or the banner's
        // red.
        const auto redPixels = [&] {
            const QImage shot
                = k.grab(QStringLiteral("%1 %2").arg(QTest::currentDataTag(), name), r);
            int red = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    red += qRed(shot.pixel(x, y)) > 150 && qGreen(shot.pixel(x, y)) < 80;
            return red;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(redPixels() > 20, name, kDeadlineMs);
    }
    if (!banner.isEmpty()) {
        k.key("ctrl+q");
        QTRY_VERIFY_WITH_TIMEOUT(!k.control("AlarmBanner").value("visible").toBool(), kDeadlineMs);
    }
}

QTEST_GUILESS_MAIN(tst_Kiosk)
#include "tst_kiosk.moc"
