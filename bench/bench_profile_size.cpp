// Cost of reading and rewriting Config.ini against its size, up to the 1 MiB the terminal reads:
// files of blank lines (one line per byte, the parser's worst case) after [Main], a read of a
// key that is missing (the whole file scanned) and a write of a key in a last section (scanned,
// converted and written whole). The file lies on /dev/shm when there is one, so that the disk's
// sync time does not hide the code's. Prints the median per size and the cost per byte.
//   bench_profile_size [--trials N]

#include "BenchSupport.h"
#include "platform/ProfileFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

void put(const QString &path, qsizetype size)
{
    QByteArray data = "[Main]\nAddr=1\n";
    data += QByteArray(size - data.size() - 32, '\n');
    data += "[Ports]\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bench::Args args(app.arguments(), "bench_profile_size [--trials N]");
    const int trials = std::max(1, args.number("--trials", 20));
    args.done();

    QTemporaryDir dir(
        QFile::exists("/dev/shm") ? QStringLiteral("/dev/shm/corvane-bench-XXXXXX") : QString());
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    const qsizetype sizes[] = {128 * 1024, 256 * 1024, 512 * 1024, ProfileFile::kMaxSize};
    std::vector<double> perByte;
    QStringList figures;
    for (const qsizetype size : sizes) {
        std::vector<double> reads;
        std::vector<double> writes;
        for (int i = 0; i < trials; ++i) {
            put(path, size);
            ProfileFile profile(path);
            auto start = bench::Clock::now();
            profile.readString(u"Main", u"Interval");
            reads.push_back(bench::millis(bench::Clock::now() - start));
            start = bench::Clock::now();
            profile.writeString(u"Ports", u"COM1", QStringLiteral("/dev/ttyUSB0"));
            writes.push_back(bench::millis(bench::Clock::now() - start));
        }
        const double read = bench::spreadOf(reads).median;
        const double write = bench::spreadOf(writes).median;
        std::printf("%8lld bytes: read %.2f ms, rewrite %.2f ms (medians of %d)\n",
            static_cast<long long>(size), read, write, trials);
        perByte.push_back((read + write) * 1e6 / double(size));
        figures << QStringLiteral("%1 KiB %2 + %3 ms")
                       .arg(size / 1024)
                       .arg(read, 0, 'f', 1)
                       .arg(write, 0, 'f', 1);
    }
    const double growth = perByte.back() / perByte.front();
    bench::report(figures.join(QStringLiteral(", "))
            + QStringLiteral("; cost per byte at 1 MiB %1 x that at 128 KiB")
                  .arg(growth, 0, 'f', 2),
        QStringLiteral("linear: cost per byte at 1 MiB within 2 x that at 128 KiB"), growth <= 2.0);
    return 0;
}
