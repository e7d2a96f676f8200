#include "terminal/MemoryTrim.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPages = 4;

// Resident kB of the mapping that starts at address, from /proc/self/smaps; -1 if none does.
long residentKb(const void *address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto start = reinterpret_cast<unsigned long>(address);
    bool inIt = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0;
        unsigned long to = 0;
        long kb = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
            inIt = from == start;
        else if (inIt && std::sscanf(line.c_str(), "Rss: %ld", &kb) == 1)
            return kb;
    }
    return -1;
}

} // namespace

// The trim drops pages the process can read back from their file, and nothing else: a page
// written through a private mapping exists only in the process, also once the mapping is
// read-only (as a library's relocated constants are).
class TestMemoryTrim : public QObject
{
    Q_OBJECT

private slots:
    void keepsWhatOnlyTheProcessHolds_data();
    void keepsWhatOnlyTheProcessHolds();
};

void TestMemoryTrim::keepsWhatOnlyTheProcessHolds_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("readOnlyAfter");
    QTest::addColumn<bool>("dropped");

    QTest::newRow("read only, never written") << false << true << true;
    QTest::newRow("written, then made read only") << true << true << false;
    QTest::newRow("written, still writable") << true << false << false;
}

void TestMemoryTrim::keepsWhatOnlyTheProcessHolds()
{
    QFETCH(bool, written);
    QFETCH(bool, readOnlyAfter);
    QFETCH(bool, dropped);

    const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = kPages * pageSize;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = dir.filePath("pages").toLocal8Bit();
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const std::string original(size, 'f');
    QCOMPARE(write(fd, original.data(), size), static_cast<ssize_t>(size));

    auto *pages = static_cast<char *>(
        mmap(nullptr, size, PROT_READ | (written ? PROT_WRITE : 0), MAP_PRIVATE, fd, 0));
    close(fd);
    QVERIFY(pages != MAP_FAILED);
    std::string expected = original;
    if (written) {
        // One page of the process's own, the others still the file's.
        std::memset(pages + pageSize, 'p', pageSize);
        expected.replace(pageSize, pageSize, pageSize, 'p');
    }
    if (readOnlyAfter)
        QCOMPARE(mprotect(pages, size, PROT_READ), 0);
    volatile char sum = 0;
    for (std::size_t at = 0; at < size; at += pageSize)
        sum = sum + pages[at];
    QCOMPARE(residentKb(pages), static_cast<long>(size / 1024));

    trimResidentMemory();

    QCOMPARE(residentKb(pages) == 0, dropped);
    QVERIFY(std::string(pages, size) == expected);
    munmap(pages, size);
}

QTEST_GUILESS_MAIN(TestMemoryTrim)
#include "tst_memorytrim.moc"
