#include "terminal/Main.h"
#include "platform/StopSignals.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A file-size limit then fails a Config.ini write, which is reported, instead of ending
    // the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Taken over before the window opens the port, so that a stop at any time closes it.
    StopSignals stopSignals;
    TMainForm MainForm(FilePath::besideExecutable("Config.ini"));
    QObject::connect(&stopSignals, &StopSignals::received, &MainForm, &TMainForm::EndRun);
    MainForm.show();
    return app.exec();
}
