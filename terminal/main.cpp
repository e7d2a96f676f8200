#include "terminal/MainForm.h"
#include "history/HistoryCsv.h"
#include "history/MemoryHistory.h"
#include "link/PollSchedule.h"
#include "platform/MessageTimer.h"
#include "platform/ProfileFile.h"
#include "platform/StopSignals.h"
#include "terminal/DisplaySettings.h"
#include "terminal/MainForm.h"
#include "terminal/MemoryTrim.h"
#include "terminal/PlatformStart.h"
#include "terminal/ScreenLanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <optional>

namespace {
// After start-up and full-screen mode (one second after start) have shaped and painted every
// text the window shows.
constexpr int kTrimAfterMs = 3000;
// The first poll cycle paints every value once, and so caches the glyphs of the digits; by the
// tick after its last request, that request's reply has come in and been painted.
constexpr int kTrimAfterTicks = kPollSteps + 1;

// Trims once start-up is over, and once more when the first poll cycle is over if that comes
// later, as it does at the intervals of a real installation (19 requests at 3 s are a minute).
void scheduleTrims(QObject *parent, MessageTimer *pollTimer)
{
    QTimer::singleShot(kTrimAfterMs, parent, trimResidentMemory);
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Counts the ticks until the first cycle is over; deleting it ends the connection.
    auto *cycleWatch = new QObject(parent);
    QObject::connect(pollTimer, &MessageTimer::timeout, cycleWatch,
        [cycleWatch, sinceStart, ticks = 0]() mutable {
            if (++ticks != kTrimAfterTicks)
                return;
            cycleWatch->deleteLater();
            if (sinceStart.hasExpired(kTrimAfterMs))
                trimResidentMemory();
        });
}
} // namespace

int main(int argc, char *argv[])
{
    // The export reads the history file and writes standard output: no display, no line.
    if (isHistoryCsvCommand(argc, argv))
        return runHistoryCsv(argc, argv, FilePath::besideExecutable("Config.ini"));
    setUpMemory();
    // On X, Qt hands the window's image to the server through shared memory and, before it
    // paints over what it last handed over, waits for the server to be done with it: a round
    // trip on every paint, as the counters repaint the same place each time. The few small
    // regions a poll step repaints cost less sent along the connection. Set from outside, the
    // choice is left as it is.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    const FilePath configPath = FilePath::besideExecutable("Config.ini");
    // Also over the look at the screen that Scale=auto takes before the application starts.
    std::optional<PlatformStart> platformStart(std::in_place);
    // The scale is Qt's own, which has to be set before the application object exists.
    const DisplaySettings display = readDisplaySettings(ProfileFile(configPath));
    setUpDisplayScale(display, argc, argv);
    QApplication app(argc, argv);
    platformStart.reset();
    // The window takes its texts as it is made.
    installScreenLanguage(display.language, app);
    // A file-size limit then fails a Config.ini write, which is reported, instead of ending
    // the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Taken over before the window opens the port, so that a stop at any time closes it.
    StopSignals stopSignals;
    TMainForm MainForm(configPath, Clock::system());
    // A made-up year to show instead of the terminal's own history, to try the view on a full
    // history (./run.sh screenshot takes its picture from it).
    std::optional<GeneratedHistory> demoHistory;
    if (app.arguments().contains(QStringLiteral("--demo-history"))) {
        demoHistory.emplace(Clock::system().msecsSinceEpoch(), 365);
        MainForm.setHistory(&*demoHistory);
    }
    QObject::connect(&stopSignals, &StopSignals::received, &MainForm, &TMainForm::EndRun);
    MainForm.show();
    scheduleTrims(&app, MainForm.Timer2);
    return app.exec();
}
