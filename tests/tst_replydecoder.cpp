#include "link/HexDump.h"
#include "link/ReplyDecoder.h"
#include "tests/ControllerModel.h"

#include <QTest>

char *toString(const Target &target)
{
    if (target.readOut)
        return qstrdup(target.readOut);
    return qstrdup(QByteArray(
        "cell(" + QByteArray::number(target.col) + "," + QByteArray::number(target.row) + ")"));
}

namespace {

// What a target should show: the register it shows and the kind it shows it in.
struct Expected
{
    Target target;
    int reg;
    DisplayKind kind;
};

QList<Expected> readOuts(
    std::initializer_list<std::pair<const char *, int>> namesAndRegisters, DisplayKind kind)
{
    QList<Expected> list;
    for (const auto &[name, reg] : namesAndRegisters)
        list.append({Target{name}, reg, kind});
    return list;
}

QList<Expected> unitRow(int row, int firstRegister, DisplayKind kind)
{
    QList<Expected> list;
    for (int unit = 0; unit < 16; ++unit)
        list.append({Target{nullptr, 4 + unit, row}, firstRegister + unit, kind});
    return list;
}

QList<Expected> unitRows(int firstRow, int lastRow, int firstRegister, DisplayKind kind)
{
    QList<Expected> list;
    for (int row = firstRow; row <= lastRow; ++row)
        list += unitRow(row, firstRegister + 16 * (row - firstRow), kind);
    return list;
}

QList<Expected> mic1Only(int row, int reg, DisplayKind kind)
{
    return {{Target{nullptr, 4, row}, reg, kind}};
}

// Independent of the decoder's integer arithmetic; exact for these quotients.
QString expectedText(quint16 value, DisplayKind kind)
{
    switch (kind) {
    case DisplayKind::Whole:
        return QString::asprintf("%u", value);
    case DisplayKind::Tenths:
        return QString::asprintf("%.1f", value / 10.0);
    case DisplayKind::Hundredths:
        return QString::asprintf("%.1f", ((value + 5) / 10) / 10.0);
    }
    return {};
}

} // namespace

class TestReplyDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodesReply_data();
    void decodesReply();
    void ignoresChunkOfOtherLength_data();
    void ignoresChunkOfOtherLength();
    void judgesLateReplyByNewerStep();
    void examinesOnlyTheFields();
    void convertsField_data();
    void convertsField();
    void dumpsHex_data();
    void dumpsHex();
};

void TestReplyDecoder::decodesReply_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("firstRegister");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QList<Expected>>("expected");

    using enum DisplayKind;
    QTest::newRow("2: humidity then temperature")
        << 2 << 4 << 105 << 17
        << readOuts({{"RzStatusPane2", 105}, {"RzStatusPane1", 121}}, Tenths);
    QTest::newRow("3: static texts by register")
        << 3 << 4 << 1 << 8
        << readOuts(
               {{"StaticText1", 1}, {"StaticText2", 2}, {"StaticText4", 3}, {"StaticText5", 4},
                   {"StaticText6", 5}, {"StaticText3", 6}, {"StaticText7", 7}, {"StaticText8", 8}},
               Whole);
    QTest::newRow("4: rows 1-3") << 4 << 4 << 9 << 48 << unitRows(1, 3, 9, Whole);
    QTest::newRow("5: rows 4-6") << 5 << 4 << 57 << 48 << unitRows(4, 6, 57, Whole);
    QTest::newRow("6: row 7 whole, row 8 hundredths")
        << 6 << 4 << 137 << 32 << unitRow(7, 137, Whole) + unitRow(8, 153, Hundredths);
    QTest::newRow("7: rows 9-11") << 7 << 4 << 169 << 48 << unitRows(9, 11, 169, Tenths);
    QTest::newRow("8: rows 12-14") << 8 << 4 << 217 << 48 << unitRows(12, 14, 217, Tenths);
    QTest::newRow("9: row 15, cell (4,16), row 17")
        << 9 << 4 << 265 << 48
        << unitRow(15, 265, Whole) + mic1Only(16, 281, Tenths) + unitRow(17, 297, Tenths);
    QTest::newRow("10: cell (4,18), row 19")
        << 10 << 4 << 313 << 32 << mic1Only(18, 313, Tenths) + unitRow(19, 329, Tenths);
    QTest::newRow("11: rows 20-21") << 11 << 4 << 345 << 32 << unitRows(20, 21, 345, Whole);
    QTest::newRow("12: rows 22-24 holding") << 12 << 3 << 35 << 48 << unitRows(22, 24, 35, Whole);
    QTest::newRow("13: rows 25-26") << 13 << 3 << 83 << 32 << unitRows(25, 26, 83, Whole);
    QTest::newRow("14: rows 27-29") << 14 << 3 << 243 << 48 << unitRows(27, 29, 243, Whole);
    QTest::newRow("15: rows 30-31") << 15 << 3 << 291 << 32 << unitRows(30, 31, 291, Whole);
    QTest::newRow("16: rows 32-33") << 16 << 3 << 339 << 32 << unitRows(32, 33, 339, Whole);
    QTest::newRow("17: rows 34-35") << 17 << 3 << 371 << 32 << unitRows(34, 35, 371, Whole);
    QTest::newRow("18: rows 36-38") << 18 << 3 << 419 << 48 << unitRows(36, 38, 419, Whole);
    QTest::newRow("19: rows 39-41") << 19 << 3 << 467 << 48 << unitRows(39, 41, 467, Whole);
}

void TestReplyDecoder::decodesReply()
{
    QFETCH(int, pollStep);
    QFETCH(int, function);
    QFETCH(int, firstRegister);
    QFETCH(int, quantity);
    QFETCH(QList<Expected>, expected);

    const QByteArray chunk = reply(function, firstRegister, quantity);
    QCOMPARE(expectedLength(quint8(pollStep)), std::optional<int>(chunk.size()));

    const auto placements = decodeReply(quint8(pollStep), chunk, QLocale::c());
    QVERIFY(placements);
    QList<Target> targets, expectedTargets;
    QStringList texts, expectedTexts;
    for (const Placement &p : *placements) {
        targets.append(p.target);
        texts.append(p.text);
    }
    for (const Expected &e : expected) {
        expectedTargets.append(e.target);
        expectedTexts.append(expectedText(modelValue(function, e.reg), e.kind));
    }
    QCOMPARE(targets, expectedTargets);
    QCOMPARE(texts, expectedTexts);
}

void TestReplyDecoder::ignoresChunkOfOtherLength_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QByteArray>("chunk");

    const QByteArray rows1to3 = reply(4, 9, 48);
    const QByteArray leading = reply(4, 1, 8);
    QTest::newRow("first part of a split reply") << 4 << rows1to3.first(100);
    QTest::newRow("second part of a split reply") << 4 << rows1to3.sliced(100);
    QTest::newRow("two replies in one chunk") << 3 << leading + leading;
    QTest::newRow("exception reply, 11 characters") << 4 << QByteArray(":01840279\r\n");
    QTest::newRow("echo of the alarm reset at 1") << 1 << QByteArray(":010600000001F8\r\n");
    QTest::newRow("43 characters at 4") << 4 << leading;
    QTest::newRow("before the first tick") << 0 << leading;
    QTest::newRow("139 characters when 203 expected") << 8 << reply(4, 137, 32);
    QTest::newRow("203 characters at 20") << 20 << rows1to3;
    QTest::newRow("203 characters at 255") << 255 << rows1to3;
    QTest::newRow("longer than the working copy") << 4 << QByteArray(5000, '0');
}

void TestReplyDecoder::ignoresChunkOfOtherLength()
{
    QFETCH(int, pollStep);
    QFETCH(QByteArray, chunk);
    QCOMPARE(decodeReply(quint8(pollStep), chunk, QLocale::c()).has_value(), false);
}

void TestReplyDecoder::judgesLateReplyByNewerStep()
{
    // The reply to step 6 (registers 169 to 216) comes in after step 7 has gone out.
    const auto placements = decodeReply(8, reply(4, 169, 48), QLocale::c());
    QVERIFY(placements);
    QCOMPARE(placements->size(), 48);
    QCOMPARE(placements->first().target, (Target{nullptr, 4, 12}));
    QCOMPARE(placements->first().text, expectedText(modelValue(4, 169), DisplayKind::Tenths));
    QCOMPARE(placements->last().target, (Target{nullptr, 19, 14}));
    QCOMPARE(placements->last().text, expectedText(modelValue(4, 216), DisplayKind::Tenths));
}

void TestReplyDecoder::examinesOnlyTheFields()
{
    // Another slave, another function, a wrong byte count, LRC and line end: still shown.
    const QByteArray chunk = "#FF8399"
                             "0001000200030004000500060007FFFF"
                             "ZZ\n\n";
    QCOMPARE(chunk.size(), 43);
    const auto placements = decodeReply(3, chunk, QLocale::c());
    QVERIFY(placements);
    QStringList texts;
    for (const Placement &p : *placements)
        texts.append(p.text);
    QCOMPARE(texts, (QStringList{"1", "2", "3", "4", "5", "6", "7", "65535"}));
}

void TestReplyDecoder::convertsField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<DisplayKind>("kind");
    QTest::addColumn<QString>("textC");
    QTest::addColumn<QString>("textGerman");

    using enum DisplayKind;
    // clang-format off
    QTest::newRow("0000 whole") << QByteArray("0000") << Whole << "0" << "0";
    QTest::newRow("0000 tenths") << QByteArray("0000") << Tenths << "0.0" << "0,0";
    QTest::newRow("0000 hundredths") << QByteArray("0000") << Hundredths << "0.0" << "0,0";
    QTest::newRow("0007 whole") << QByteArray("0007") << Whole << "7" << "7";
    QTest::newRow("00EB tenths") << QByteArray("00EB") << Tenths << "23.5" << "23,5";
    QTest::newRow("00ff lower case") << QByteArray("00ff") << Whole << "255" << "255";
    QTest::newRow("00FF upper case") << QByteArray("00FF") << Whole << "255" << "255";
    QTest::newRow("FFFF whole, no group separator")
        << QByteArray("FFFF") << Whole << "65535" << "65535";
    QTest::newRow("FFFF tenths") << QByteArray("FFFF") << Tenths << "6553.5" << "6553,5";
    QTest::newRow("FFFF hundredths") << QByteArray("FFFF") << Hundredths << "655.4" << "655,4";
    QTest::newRow("FFF6 tenths, never negative")
        << QByteArray("FFF6") << Tenths << "6552.6" << "6552,6";
    QTest::newRow("8000 whole, never negative")
        << QByteArray("8000") << Whole << "32768" << "32768";
    QTest::newRow("3039 tenths, no group separator")
        << QByteArray("3039") << Tenths << "1234.5" << "1234,5";
    QTest::newRow("04D2 hundredths 1234") << QByteArray("04D2") << Hundredths << "12.3" << "12,3";
    QTest::newRow("04D3 hundredths 1235") << QByteArray("04D3") << Hundredths << "12.4" << "12,4";
    QTest::newRow("04DD hundredths 1245") << QByteArray("04DD") << Hundredths << "12.5" << "12,5";
    QTest::newRow("03E3 hundredths 995 carries")
        << QByteArray("03E3") << Hundredths << "10.0" << "10,0";
    QTest::newRow("0005 hundredths") << QByteArray("0005") << Hundredths << "0.1" << "0,1";
    QTest::newRow("0004 hundredths") << QByteArray("0004") << Hundredths << "0.0" << "0,0";
    QTest::newRow("G123 non-hex first") << QByteArray("G123") << Whole << "0" << "0";
    QTest::newRow("0A1Z stops at Z") << QByteArray("0A1Z") << Whole << "161" << "161";
    QTest::newRow("12:4 stops at colon") << QByteArray("12:4") << Whole << "18" << "18";
    // clang-format on
}

void TestReplyDecoder::convertsField()
{
    QFETCH(QByteArray, field);
    QFETCH(DisplayKind, kind);
    QFETCH(QString, textC);
    QFETCH(QString, textGerman);

    const quint16 value = fieldValue(field);
    QCOMPARE(displayText(value, kind, QLocale::c()), textC);
    QCOMPARE(displayText(value, kind, QLocale(QLocale::German, QLocale::Germany)), textGerman);
}

void TestReplyDecoder::dumpsHex_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("dump");

    QTest::newRow("00 3A 0D 0A AB FF")
        << QByteArray::fromHex("003A0D0AABFF") << "00 3A 0D 0A AB FF ";
    QTest::newRow("request of step 1") << QByteArray(":01040068001182\r\n")
                                       << "3A 30 31 30 34 30 30 36 38 30 30 31 31 38 32 0D 0A ";
    const QByteArray temperature = reply(4, 105, 17);
    QString dump;
    for (const char c : temperature)
        dump += QString::asprintf("%02X ", quint8(c));
    QTest::newRow("79-character reply") << temperature << dump;
}

void TestReplyDecoder::dumpsHex()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, dump);
    QCOMPARE(hexDump(bytes), dump);
    QCOMPARE(dump.size(), 3 * bytes.size());
}

QTEST_GUILESS_MAIN(TestReplyDecoder)
#include "tst_replydecoder.moc"
