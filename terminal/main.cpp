#include "terminal/Main.h"
#include "terminal/MemoryTrim.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

namespace {
// After start-up and full-screen mode (one second after start) have shaped and painted every
// text the window shows.
constexpr int kTrimAfterMs = 3000;
} // namespace

int main(int argc, char *argv[])
{
    setUpMemory();
    QApplication app(argc, argv);
    TMainForm MainForm(QDir(QCoreApplication::applicationDirPath()).filePath("Config.ini"));
    MainForm.show();
    QTimer::singleShot(kTrimAfterMs, &app, trimResidentMemory);
    return app.exec();
}
