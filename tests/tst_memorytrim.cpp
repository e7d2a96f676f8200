#include "terminal/MemoryTrim.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// The process's resident anonymous memory (its heap among it), in kB.
long anonymousKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "RssAnon: %ld", &kb) == 1)
            return kb;
    }
    return -1;
}

} // namespace

// The trim gives back the heap's free pages and leaves the pages of mapped files as they are,
// whether the file's own or the process's copies of them.
class TestMemoryTrim : public QObject
{
    Q_OBJECT

private slots:
    void returnsTheFreeHeap();
    void leavesFileMappingsAlone_data();
    void leavesFileMappingsAlone();
};

// Freed blocks below one still in use stay with the heap until the trim returns them.
void TestMemoryTrim::returnsTheFreeHeap()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed blocks in an allocator of its own, which the trim does "
          "not reach");
#endif
    constexpr std::size_t kBlock = 1024;
    constexpr std::size_t kBlocks = 32 * 1024; // 32 MiB
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.emplace_back(new char[kBlock]);
        std::memset(blocks.back().get(), int(i), kBlock);
    }
    const std::unique_ptr<char[]> above(new char[kBlock]);
    std::memset(above.get(), 1, kBlock);
    blocks.clear();
    const long freed = anonymousKb();

    trimResidentMemory();

    const long trimmed = anonymousKb();
    QVERIFY2(freed - trimmed >= long(kBlocks * kBlock / 1024 / 2),
        qPrintable(QString("%1 kB -> %2 kB").arg(freed).arg(trimmed)));
    QCOMPARE(above[kBlock - 1], char(1));
}

void TestMemoryTrim::leavesFileMappingsAlone_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("readOnlyAfter");

    QTest::newRow("read only, never written") << false << true;
    QTest::newRow("written, then made read only") << true << true;
    QTest::newRow("written, still writable") << true << false;
}

void TestMemoryTrim::leavesFileMappingsAlone()
{
    QFETCH(bool, written);
    QFETCH(bool, readOnlyAfter);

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

    QCOMPARE(residentKb(pages), static_cast<long>(size / 1024));
    QVERIFY(std::string(pages, size) == expected);
    munmap(pages, size);
}

QTEST_GUILESS_MAIN(TestMemoryTrim)
#include "tst_memorytrim.moc"
