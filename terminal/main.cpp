#include "terminal/Main.h"
#include "platform/StopSignals.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Taken over before the window opens the port, so that a stop at any time closes it.
    StopSignals stopSignals;
    TMainForm MainForm(QDir(QCoreApplication::applicationDirPath()).filePath("Config.ini"));
    QObject::connect(&stopSignals, &StopSignals::received, &MainForm, &TMainForm::EndRun);
    MainForm.show();
    return app.exec();
}
