#include "terminal/Main.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TMainForm MainForm(QDir(QCoreApplication::applicationDirPath()).filePath("Config.ini"));
    MainForm.show();
    return app.exec();
}
