/*
 * Turns raw register values into display text and writes the fixed part of the grid through a
 * GridWriter. Both work from the tables in the header, so the set-up needs no device and no values
 * read.
 */
#include "link/RegisterMap.h"

#include <QCoreApplication>

QString displayText(quint16 value, DisplayKind kind, const QLocale &locale)
{
    if (kind == DisplayKind::Whole)
        return QString::number(value);
    // Integer arithmetic: a double such as 12.35 lies just below the half and would round down.
    const int tenths = kind == DisplayKind::Hundredths ? (value + 5) / 10 : value;
    // Only the separator follows the locale; the digits stay plain. The remainder keeps a leading
    // zero: 7 tenths gives 0, separator, 7.
    return QString::number(tenths / 10) + locale.decimalPoint() + QString::number(tenths % 10);
}

void runGridSetup(GridWriter &grid)
{
    // Only marked here for translation; the lookup happens on each run, in the language then
    // installed.
    static constexpr const char *kHeaders[]
        = {QT_TRANSLATE_NOOP("RegisterMap", "编号"), QT_TRANSLATE_NOOP("RegisterMap", "范围"),
            QT_TRANSLATE_NOOP("RegisterMap", "名称"), QT_TRANSLATE_NOOP("RegisterMap", "说明")};
    static constexpr int kDescriptiveWidths[] = {80, 170, 300}; // columns 1 to 3

    grid.setCell(0, 0, QCoreApplication::translate("RegisterMap", kHeaders[0]));
    for (int col = 1; col <= 3; ++col) {
        grid.setColWidth(col, kDescriptiveWidths[col - 1]);
        grid.setCell(col, 0, QCoreApplication::translate("RegisterMap", kHeaders[col]));
    }
    for (int unit = 1; unit <= kUnits; ++unit)
        grid.setCell(kFirstUnitColumn + unit - 1, 0, QStringLiteral("MIC") + QString::number(unit));

    // Grid row 0 holds the headers, so grid row n shows table entry n - 1.
    const int rows = int(kParameterRows.size());
    for (int row = 1; row <= rows; ++row)
        grid.setCell(0, row, QString::number(row));
    for (int row = 1; row <= rows; ++row)
        grid.setCell(1, row, QString::fromUtf8(kParameterRows[row - 1].range));
    for (int row = 1; row <= rows; ++row)
        grid.setCell(2, row, QString::fromUtf8(kParameterRows[row - 1].name));
    for (int row = 1; row <= rows; ++row)
        grid.setCell(3, row, QString::fromUtf8(kParameterRows[row - 1].description));

    // Starts at column 5, because column 4 carries the shared value itself, and ends at column 19.
    for (int col = kFirstUnitColumn + 1; col < kFirstUnitColumn + kUnits; ++col) {
        for (int row = 1; row <= rows; ++row) {
            if (kParameterRows[row - 1].shared)
                grid.setCell(col, row, QStringLiteral("not used"));
        }
    }
}
