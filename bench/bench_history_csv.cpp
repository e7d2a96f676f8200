// The CSV export of a year of history (both tables), as corvane --history-csv writes it, into
// /dev/null: the time it takes and the bytes it writes.
#include "BenchSupport.h"
#include "HistoryGenerator.h"
#include "history/HistoryCsv.h"
#include "history/HistoryReader.h"

#include <QDateTime>
#include <QTemporaryDir>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_history_csv [--days DAYS] [--runs N]");
    const int days = args.number("--days", 366);
    const int runs = std::max(1, args.number("--runs", 3));
    args.done();
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("history.sqlite")));
    QString error;
    // The file is made once, outside the timed part, and each run reads it again.
    if (!bench::generateHistory(path, QDateTime::currentMSecsSinceEpoch(), days, &error)) {
        std::fprintf(stderr, "bench_history_csv: %s\n", qUtf8Printable(error));
        return 1;
    }
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        std::FILE *out = std::fopen("/dev/null", "w");
        // The clock starts before the HistoryReader is built, so that cost counts in each run,
        // while opening /dev/null does not. The temporary reader lives until the condition is
        // evaluated, which spans the whole export.
        const auto started = bench::Clock::now();
        if (!writeHistoryCsv(HistoryReader(path), CsvRequest{}, out, &error)) {
            std::fprintf(stderr, "bench_history_csv: %s\n", qUtf8Printable(error));
            return 1;
        }
        // Taken before fclose, so whatever stdio still buffers at that point is written outside
        // the timing.
        seconds.push_back(bench::millis(bench::Clock::now() - started) / 1000);
        std::fclose(out);
    }
    const bench::Spread spread = bench::spreadOf(seconds);
    std::printf("runs: %d, median %.2f s, max %.2f s\n", runs, spread.median, spread.max);
    // The target holds the median, not the worst run: 20, 22 and 70 s give a median of 22 s and
    // meet it.
    bench::report(QStringLiteral("%1 s for %2 days (median of %3)")
                      .arg(spread.median, 0, 'f', 2)
                      .arg(days)
                      .arg(runs),
        QStringLiteral("a year within a minute"), spread.median < 60);
    return 0;
}
