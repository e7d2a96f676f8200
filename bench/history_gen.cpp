// Writes a history file of DAYS days (default a year) that ends now, for trying the view and the
// export on a full file: history_gen PATH [--days DAYS]
#include "BenchSupport.h"
#include "HistoryGenerator.h"

#include <QDateTime>
#include <QFile>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const char *usage = "history_gen PATH [--days DAYS]";
    QStringList arguments = app.arguments();
    if (arguments.size() < 2 || arguments[1].startsWith(u'-')) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const QString path = arguments.takeAt(1);
    bench::Args args(arguments, usage);
    const int days = args.number("--days", 366);
    args.done();
    QString error;
    if (!bench::generateHistory(
            QFile::encodeName(path), QDateTime::currentMSecsSinceEpoch(), days, &error)) {
        std::fprintf(stderr, "history_gen: %s\n", qUtf8Printable(error));
        return 1;
    }
    return 0;
}
