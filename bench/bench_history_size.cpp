// The size of a year of history (every series, minute rows for 31 days, hour rows before, 24
// events a day), as the store's writer lays it out, and the time the generator takes to write it.
#include "BenchSupport.h"
#include "HistoryGenerator.h"
#include "history/HistoryReader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_history_size [--days DAYS]");
    const int days = args.number("--days", 366);
    args.done();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const auto started = bench::Clock::now();
    QString error;
    if (!bench::generateHistory(
            QFile::encodeName(path), QDateTime::currentMSecsSinceEpoch(), days, &error)) {
        std::fprintf(stderr, "bench_history_size: %s\n", qUtf8Printable(error));
        return 1;
    }
    const double seconds = bench::millis(bench::Clock::now() - started) / 1000;
    qint64 bytes = 0;
    for (const char *suffix : {"", "-wal", "-shm"})
        bytes += QFileInfo(path + QLatin1String(suffix)).size();
    const double mib = double(bytes) / (1024 * 1024);
    std::printf("%d days: %lld bytes (%.1f MiB), written in %.1f s\n", days,
        static_cast<long long>(bytes), mib, seconds);
    // What the view's 30-day and 24-hour spans cost to read, for the paint benchmark to hold
    // against.
    const HistoryReader reader(QFile::encodeName(path));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto &[name, spanMs] : {std::pair{"30 days", 30 * 24 * kHourMs},
             std::pair{"24 hours", 24 * kHourMs}, std::pair{"a year", 366 * 24 * kHourMs}}) {
        const auto readStart = bench::Clock::now();
        const QList<TrendPoint> points = reader.trend({Series::RoomTemperature, 0}, now - spanMs, now);
        std::printf("room temperature over %s: %lld points read in %.1f ms\n", name,
            static_cast<long long>(points.size()), bench::millis(bench::Clock::now() - readStart));
    }
    bench::report(QStringLiteral("%1 MiB for %2 days of all 50 series and 24 events a day")
                      .arg(mib, 0, 'f', 1)
                      .arg(days),
        QStringLiteral("under 64 MiB for a year"), mib < 64);
    return 0;
}
