#include "terminal/Main.h"
#include "platform/StopSignals.h"
#include "terminal/MemoryTrim.h"

#include <QApplication>
#include <QTimer>

#include <csignal>

namespace {
// After start-up and full-screen mode (one second after start) have shaped and painted every
// text the window shows.
constexpr int kTrimAfterMs = 3000;
} // namespace

int main(int argc, char *argv[])
{
    setUpMemory();
    QApplication app(argc, argv);
    // A file-size limit then fails a Config.ini write, which is reported, instead of ending
    // the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Taken over before the window opens the port, so that a stop at any time closes it.
    StopSignals stopSignals;
    TMainForm MainForm(FilePath::besideExecutable("Config.ini"));
    QObject::connect(&stopSignals, &StopSignals::received, &MainForm, &TMainForm::EndRun);
    MainForm.show();
    QTimer::singleShot(kTrimAfterMs, &app, trimResidentMemory);
    return app.exec();
}
