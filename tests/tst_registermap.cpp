/*
 * Runs the grid set-up once against a recorder and compares what was written with literal
 * expectations. initTestCase hands m_grid to runGridSetup, and Qt Test calls it ahead of the test
 * functions, so the tests that follow share one recording. The list of calls serves the check of
 * order, the map of last texts the checks of wording. The final test leaves the recording aside
 * and holds the fields of kParameterRows against each other.
 */
#include "link/RegisterMap.h"

#include <QMap>
#include <QTest>

namespace {

// Keeps every call of the grid set-up: its order, and the last text of each cell.
class RecordingGrid : public GridWriter
{
public:
    void setCell(int col, int row, const QString &text) override
    {
        calls.append(QStringLiteral("cell(%1,%2)").arg(col).arg(row));
        // Inserting under an existing key replaces the text, so a second write to a cell adds an
        // entry to calls while texts keeps just the newer wording.
        texts.insert({col, row}, text);
    }
    void setColWidth(int col, int width) override
    {
        calls.append(QStringLiteral("width(%1)=%2").arg(col).arg(width));
    }

    QStringList calls;
    QMap<std::pair<int, int>, QString> texts;
};

// Must spell a cell exactly as RecordingGrid::setCell does, since writesInOrder compares the two
// as strings.
QString cellCall(int col, int row)
{
    return QStringLiteral("cell(%1,%2)").arg(col).arg(row);
}

} // namespace

class TestRegisterMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesInOrder();
    void writesFixedText_data();
    void writesFixedText();
    void writesNoDegreeCelsiusSign();
    void rowSpansItsRegisters_data();
    void rowSpansItsRegisters();

private:
    RecordingGrid m_grid;
};

void TestRegisterMap::initTestCase()
{
    // A second run into the same recorder would append the calls again and break writesInOrder, so
    // this cannot move to init(), which Qt Test repeats before each test.
    runGridSetup(m_grid);
}

void TestRegisterMap::writesInOrder()
{
    // Column 0 gets no width; for columns 1 to 3 the width comes just before the header text.
    QStringList expected{"cell(0,0)", "width(1)=80", "cell(1,0)", "width(2)=170", "cell(2,0)",
        "width(3)=300", "cell(3,0)"};
    for (int col = 4; col <= 19; ++col)
        expected.append(cellCall(col, 0));
    // Filled column by column: cell(0,41) is followed by cell(1,1).
    for (int col = 0; col <= 3; ++col) {
        for (int row = 1; row <= 41; ++row)
            expected.append(cellCall(col, row));
    }
    // Below the header, only rows 16 and 18 get text beyond column 3, in pairs per column:
    // cell(5,16), cell(5,18), cell(6,16).
    for (int col = 5; col <= 19; ++col)
        expected << cellCall(col, 16) << cellCall(col, 18);
    // The whole list is compared, so an extra or repeated call fails too: 23 for the header, 164
    // for the four columns, 30 for the two shared rows, 217 in all.
    QCOMPARE(m_grid.calls, expected);
}

void TestRegisterMap::writesFixedText_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");

    QTest::newRow("header 编号") << 0 << 0 << QStringLiteral("编号");
    QTest::newRow("header 范围") << 1 << 0 << QStringLiteral("范围");
    QTest::newRow("header 名称") << 2 << 0 << QStringLiteral("名称");
    QTest::newRow("header 说明") << 3 << 0 << QStringLiteral("说明");
    QTest::newRow("MIC1") << 4 << 0 << "MIC1";
    QTest::newRow("MIC16") << 19 << 0 << "MIC16";
    QTest::newRow("row number 1") << 0 << 1 << "1";
    QTest::newRow("row number 41") << 0 << 41 << "41";
    QTest::newRow("row 1 range") << 1 << 1 << "9-24";
    QTest::newRow("row 2 comma") << 3 << 2 << "0 -> Off, 1 -> On";
    // The blank at the end is part of the expected text; the comparison does not trim.
    QTest::newRow("row 4 trailing blank") << 2 << 4 << "Status Electrical Heater 1 ";
    QTest::newRow("row 8 hundredths") << 2 << 8 << "Humidifier Current";
    QTest::newRow("row 9 degree sign and C") << 3 << 9 << QString(QChar(0x00B0)) + "C";
    QTest::newRow("row 15 semicolon") << 3 << 15 << "0 -> Off; 1 -> On";
    QTest::newRow("row 16 range") << 1 << 16 << "281-296";
    QTest::newRow("row 16 name") << 2 << 16 << "Shared Glycol Temperature";
    QTest::newRow("row 18 range") << 1 << 18 << "313-328";
    QTest::newRow("row 18 name") << 2 << 18 << "Shared Outdoor Temperature";
    QTest::newRow("row 20") << 3 << 20 << "0 -> FC Off; 1 -> FC Start 2 -> FC On; 3 -> No FC Mode";
    QTest::newRow("row 22 holding range") << 1 << 22 << "35-50";
    QTest::newRow("row 28 1- 99") << 3 << 28 << "0 -> No, 1- 99; [%RH]";
    QTest::newRow("row 30 1 - 99")
        << 3 << 30 << "0 -> No, 1 - 99; [" + QString(QChar(0x00B0)) + "C]";
    QTest::newRow("row 32 5 -15") << 3 << 32 << "4 -> No, 5 -15; [min]";
    QTest::newRow("row 35 1/10 K") << 3 << 35 << "10 - 100; [1/10 K]";
    QTest::newRow("row 40") << 3 << 40 << "4 -> No, 5 - 40; [1/10 " + QString(QChar(0x00B0)) + "C]";
    QTest::newRow("row 41 range") << 1 << 41 << "499-514";
    QTest::newRow("row 16 col 5 not used") << 5 << 16 << "not used";
    QTest::newRow("row 16 col 19 not used") << 19 << 16 << "not used";
    QTest::newRow("row 18 col 5 not used") << 5 << 18 << "not used";
    QTest::newRow("row 18 col 19 not used") << 19 << 18 << "not used";
    // value() gives an empty string for a missing key, so these rows cannot tell an unwritten cell
    // from one written empty; writesInOrder proves that no call was made.
    QTest::newRow("row 16 col 4 left empty") << 4 << 16 << QString();
    QTest::newRow("row 18 col 4 left empty") << 4 << 18 << QString();
    QTest::newRow("row 1 col 4 left empty") << 4 << 1 << QString();
}

void TestRegisterMap::writesFixedText()
{
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(QString, text);
    QCOMPARE(m_grid.texts.value({col, row}), text);
}

// The grid spells temperatures as the degree sign and C, never as the one-character signs.
void TestRegisterMap::writesNoDegreeCelsiusSign()
{
    for (const QString &text : std::as_const(m_grid.texts)) {
        QVERIFY2(!text.contains(QChar(0x2103)) && !text.contains(QChar(0x2105)), qPrintable(text));
    }
}

void TestRegisterMap::rowSpansItsRegisters_data()
{
    QTest::addColumn<int>("row");
    for (int row = 1; row <= int(kParameterRows.size()); ++row)
        QTest::newRow(qPrintable(QStringLiteral("row %1").arg(row))) << row;
}

// The range label is what the operator reads; the register of MIC1 and the shared flag must
// agree with it.
void TestRegisterMap::rowSpansItsRegisters()
{
    QFETCH(int, row);
    const ParameterRow &entry = kParameterRows[row - 1];
    const QStringList bounds = QString::fromUtf8(entry.range).split(u'-');
    // QCOMPARE leaves the function on a mismatch, so the bounds are indexed only when there are
    // two.
    QCOMPARE(bounds.size(), 2);
    const int first = bounds[0].toInt();
    // One register for each of the 16 MIC columns: row 1 reads 9-24, and 9 + 15 = 24.
    QCOMPARE(bounds[1].toInt(), first + 15);
    QCOMPARE(int(entry.firstRegister), first);
    QCOMPARE(entry.shared, row == 16 || row == 18);
    QCOMPARE(entry.shared, QByteArray(entry.name).startsWith("Shared"));
}

QTEST_GUILESS_MAIN(TestRegisterMap)
#include "tst_registermap.moc"
