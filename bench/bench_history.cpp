#include "terminal/HistoryView.h"
#include "history/MemoryHistory.h"
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPixmap>
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    GeneratedHistory gen(now, 365);
    HistoryView v;
    v.resize(1024, 768);
    v.setSource(&gen);
    v.open(now);
    if (argc > 2) v.setSpan(atoi(argv[2]));
    if (argc > 3) v.setUnit(atoi(argv[3]));
    QElapsedTimer t; t.start();
    QPixmap pm = v.grab();
    qInfo("grab %lld ms", t.elapsed());
    pm.save(argv[1]);
}
