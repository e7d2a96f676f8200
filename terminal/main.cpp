#include "terminal/Main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TMainForm MainForm(FilePath::besideExecutable("Config.ini"));
    MainForm.show();
    return app.exec();
}
