/*
 * Checks toInt32 against a table of texts: conversion_data() supplies the rows, and Qt Test runs
 * conversion() once for each of them. A row holds the text, whether it must convert, and the value
 * expected if it does. The first block of rows must convert, the second must give an empty result.
 */
#include "platform/IntConv.h"

#include <QTest>

class TestIntConv : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
};

// The values streamed into a row must follow the order and types of the columns added here, and
// QFETCH finds them again by name and type.
void TestIntConv::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    QTest::newRow("5") << "5" << true << 5;
    QTest::newRow("+5") << "+5" << true << 5;
    QTest::newRow("-5") << "-5" << true << -5;
    QTest::newRow("0") << "0" << true << 0;
    QTest::newRow("-0") << "-0" << true << 0;
    QTest::newRow("leading blank") << " 5" << true << 5;
    QTest::newRow("leading blanks, sign") << "   -17" << true << -17;
    // Leading zeros do not count towards overflow, so a limit on the text's length alone would
    // fail here.
    QTest::newRow("leading zeros") << "000000000000000000012" << true << 12;
    QTest::newRow("2147483647") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 by itself does not fit an int.
    QTest::newRow("-2147483648") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("$A") << "$A" << true << 10;
    QTest::newRow("x0A") << "x0A" << true << 10;
    QTest::newRow("X0a") << "X0a" << true << 10;
    QTest::newRow("0x0A") << "0x0A" << true << 10;
    QTest::newRow("0Xff") << "0Xff" << true << 255;
    QTest::newRow("blank before hex") << "  $10" << true << 16;
    QTest::newRow("0x000000001, leading zeros") << "0x000000001" << true << 1;
    QTest::newRow("$7FFFFFFF") << "$7FFFFFFF" << true << 2147483647;
    // Hex covers all 32 bits and is read as two's complement, so $80000000 converts while decimal
    // 2147483648, the same bit pattern, is rejected below.
    QTest::newRow("$80000000 is the lowest") << "$80000000" << true << int(-2147483647 - 1);
    QTest::newRow("0XFFFFFFFF is -1") << "0XFFFFFFFF" << true << -1;

    // From here on the value 0 is only a filler: conversion() does not compare it when ok is
    // false.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank alone") << " " << false << 0;
    QTest::newRow("+ alone") << "+" << false << 0;
    QTest::newRow("- alone") << "-" << false << 0;
    QTest::newRow("sign then blank") << "- 5" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    QTest::newRow("trailing blank") << "5 " << false << 0;
    QTest::newRow("trailing letter") << "5a" << false << 0;
    QTest::newRow("tab before") << "\t5" << false << 0;
    QTest::newRow("1e3") << "1e3" << false << 0;
    QTest::newRow("1.0") << "1.0" << false << 0;
    QTest::newRow("abc") << "abc" << false << 0;
    QTest::newRow("2147483648") << "2147483648" << false << 0;
    QTest::newRow("-2147483649") << "-2147483649" << false << 0;
    QTest::newRow("many digits") << "99999999999999999999999999" << false << 0;
    // This needs 33 bits. 0x000000001 above has as many digits and converts, so the value decides,
    // not the digit count.
    QTest::newRow("$100000000") << "$100000000" << false << 0;
    QTest::newRow("many hex digits") << "0xFFFFFFFFFFFFFFFFFFFFFFFF" << false << 0;
    QTest::newRow("+$A, sign before hex") << "+$A" << false << 0;
    QTest::newRow("-0x1, sign before hex") << "-0x1" << false << 0;
    QTest::newRow("$ alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("$G") << "$G" << false << 0;
    QTest::newRow("00x1") << "00x1" << false << 0;
    QTest::newRow("$ then blank") << "$ A" << false << 0;
    QTest::newRow("hex trailing blank") << "$A " << false << 0;
    // Unicode classes both of these as decimal digits, so QChar::isDigit() would accept them; only
    // ASCII digits may pass.
    QTest::newRow("full-width digit") << QStringLiteral("\uFF15") << false << 0;
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0665") << false << 0;
}

void TestIntConv::conversion()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);

    const std::optional<qint32> result = toInt32(text);
    // QCOMPARE returns from the function on a mismatch, so the dereference below is reached only
    // when a value is present.
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, value);
}

QTEST_GUILESS_MAIN(TestIntConv)
#include "tst_intconv.moc"
