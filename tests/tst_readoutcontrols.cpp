#include "terminal/ReadOutControls.h"
#include "tests/GoldenCycle.h"

#include <QTest>

namespace {

QByteArray controlName(ReadOut readOut)
{
    for (const ReadOutControl &control : kReadOutControls) {
        if (control.readOut == readOut)
            return control.name;
    }
    return {};
}

// What a tick empties before it sends `step`, in order, as the window names it: a read-out by
// the objectName of its control, a cell as cell(col,row).
QByteArrayList clearedByTick(int step)
{
    QByteArrayList names;
    forEachEmptied(kStepMap[step], [&](const Target &target) {
        if (const auto *cell = std::get_if<GridCell>(&target))
            names.append(targetText(*cell));
        else
            names.append(controlName(std::get<ReadOut>(target)));
    });
    return names;
}

QByteArrayList cellsShownBy(const GoldenStep &golden)
{
    QByteArrayList names;
    for (const GoldenShown &shown : golden.shown) {
        if (std::holds_alternative<GridCell>(shown.target))
            names.append(targetText(shown.target));
    }
    return names;
}

} // namespace

class TestReadOutControls : public QObject
{
    Q_OBJECT

private slots:
    void tickEmptiesInScreenOrder_data();
    void tickEmptiesInScreenOrder();
};

// The order is the window's: the panes and static texts by the number of their control, not by
// the register they show (StaticText3 shows register 6), then the cells row by row, column by
// column.
void TestReadOutControls::tickEmptiesInScreenOrder_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArrayList>("emptied");

    const QByteArrayList readOuts[kCycle] = {
        {},
        {"RzStatusPane1", "RzStatusPane2"},
        {"StaticText1", "StaticText2", "StaticText3", "StaticText4", "StaticText5", "StaticText6",
            "StaticText7", "StaticText8"},
    };
    for (const GoldenStep &golden : goldenSteps()) {
        QTest::addRow("step %d", golden.step)
            << golden.step << readOuts[golden.step] + cellsShownBy(golden);
    }
}

void TestReadOutControls::tickEmptiesInScreenOrder()
{
    QFETCH(int, step);
    QFETCH(QByteArrayList, emptied);
    QCOMPARE(clearedByTick(step), emptied);
}

QTEST_GUILESS_MAIN(TestReadOutControls)
#include "tst_readoutcontrols.moc"
