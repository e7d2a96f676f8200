/*
 * Checks how a received chunk becomes the values on the screen and what the link keeps of it.
 * Expected targets come from the golden cycle and expected numbers from the controller model, so
 * the decoder is never compared with itself. Chunks go through LinkValues::takeChunk, where the
 * poll step is the one after the request being answered and the length decides whether the chunk
 * is taken. The frame is then judged separately: a faulty reply of the right length is still
 * shown, but counted as rejected and not kept as fresh. Field conversion and the hex dump are
 * tested directly.
 */
#include "link/HexDump.h"
#include "link/LinkValues.h"
#include "link/ReplyDecoder.h"
#include "tests/ControllerModel.h"
#include "tests/GoldenCycle.h"

#include <QTest>

// Lets a test data column hold a ReplyFault for addColumn and QFETCH.
Q_DECLARE_METATYPE(ReplyFault)

char *toString(const Target &target)
{
    // Qt Test frees the text with delete[], so it must come from qstrdup, not from a temporary
    // QByteArray.
    return qstrdup(targetText(target));
}

char *toString(ReplyFault fault)
{
    for (const ReplyFaultName &name : kReplyFaultNames) {
        if (name.fault == fault)
            return qstrdup(name.label);
    }
    // Reached for None and for a fault that has no entry in the table.
    return qstrdup("none");
}

namespace {

constexpr qint64 kReplyTime = 1'700'000'000'123;

// A taken reply split into parallel lists: targets[i] is where texts[i] is shown. Keeping them
// apart lets QCOMPARE name the first target or text that differs.
struct Decoded
{
    int step = 0;
    ReplyFault fault = ReplyFault::None;
    QList<Target> targets;
    QStringList texts;
};

// What the link's one decoding path hands the screen, in order, from slave 1; nothing when it
// takes the chunk for no reply.
std::optional<Decoded> decoded(int pollStep, QByteArrayView chunk, quint8 slave = 1)
{
    // New for each call, so no earlier reply can affect the outcome.
    LinkValues values;
    const std::optional<TakenReply> taken
        = values.takeChunk(quint8(pollStep), slave, chunk, kReplyTime, QLocale::c());
    if (!taken)
        return std::nullopt;
    Decoded out{taken->step, taken->fault, {}, {}};
    for (const ShownValue &value : taken->shown) {
        out.targets.append(value.target);
        out.texts.append(value.text);
    }
    return out;
}

// A frame from the colon to the LRC's place: its LRC and line end added.
QByteArray withLrc(const QByteArray &frame)
{
    const QByteArray bytes = QByteArray::fromHex(frame.sliced(1));
    int sum = 0;
    for (const char c : bytes)
        sum += quint8(c);
    // The LRC is the two's complement of the byte sum, kept to eight bits. For ":018402" the bytes
    // add up to 0x87, and 0x100 - 0x87 gives "79".
    return frame + hex(-sum & 0xFF, 2) + "\r\n";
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
        // Rounds half up to tenths in integers before dividing: 1245 becomes 1250 / 10 = 125,
        // shown as 12.5. The addition is done in int, so 65535 + 5 does not wrap.
        return QString::asprintf("%.1f", ((value + 5) / 10) / 10.0);
    }
    return {};
}

} // namespace

// The tests share no fields and each makes the LinkValues it needs, so one can be run alone or
// moved without affecting another.
class TestReplyDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodesReply_data();
    void decodesReply();
    void ignoresChunkOfOtherLength_data();
    void ignoresChunkOfOtherLength();
    void judgesLateReplyByNewerStep();
    void showsAnUnsoundReplyOfItsLength();
    void judgesTheFrame_data();
    void judgesTheFrame();
    void convertsField_data();
    void convertsField();
    void dumpsHex_data();
    void dumpsHex();
};

void TestReplyDecoder::decodesReply_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<Target>>("targets");
    QTest::addColumn<QStringList>("texts");

    for (const GoldenStep &golden : goldenSteps()) {
        // A step that reads no registers has no reply to decode.
        if (golden.quantity == 0)
            continue;
        QList<Target> targets;
        QStringList texts;
        for (const GoldenShown &s : golden.shown) {
            targets.append(s.target);
            // Only the registers the golden step shows are listed, which can be fewer than it
            // reads: step 1 reads 17 and shows two.
            texts.append(expectedText(modelValue(golden.function, s.reg), s.kind));
        }
        // 11 characters of frame around four per register.
        const int length = 11 + 4 * golden.quantity;
        // The tick that sends a request also moves the poll step on, so the reply to step 2 is
        // decoded at 3.
        QTest::addRow("reply to step %d at %d", golden.step, golden.step + 1)
            << golden.step + 1 << reply(golden.function, golden.firstRegister, golden.quantity)
            << length << targets << texts;
    }
}

void TestReplyDecoder::decodesReply()
{
    QFETCH(int, pollStep);
    QFETCH(QByteArray, chunk);
    QFETCH(int, length);
    QFETCH(QList<Target>, targets);
    QFETCH(QStringList, texts);

    // Checks the model's own chunk first, so that a wrong length here is not mistaken for a
    // decoder failure.
    QCOMPARE(chunk.size(), length);
    QCOMPARE(expectedLength(quint8(pollStep)), std::optional<int>(length));
    const std::optional<Decoded> result = decoded(pollStep, chunk);
    // Must come before result is dereferenced; QVERIFY leaves the function when there is no reply.
    QVERIFY(result);
    QCOMPARE(result->step, pollStep - 1);
    QCOMPARE(result->fault, ReplyFault::None);
    QCOMPARE(result->targets, targets);
    QCOMPARE(result->texts, texts);
}

void TestReplyDecoder::ignoresChunkOfOtherLength_data()
{
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QByteArray>("chunk");

    const QByteArray rows1to3 = reply(4, 9, 48);
    const QByteArray leading = reply(4, 1, 8);
    // The reply has 11 + 4 * 48 = 203 characters, cut into 100 and 103. Each part is offered
    // alone, and neither has the length expected at 4.
    QTest::newRow("first part of a split reply") << 4 << rows1to3.first(100);
    QTest::newRow("second part of a split reply") << 4 << rows1to3.sliced(100);
    // 86 characters where 43 are expected: the chunk is refused whole, and the first reply in it
    // is not picked out.
    QTest::newRow("two replies in one chunk") << 3 << leading + leading;
    QTest::newRow("exception reply, 11 characters") << 4 << QByteArray(":01840279\r\n");
    QTest::newRow("echo of the alarm reset at 1") << 1 << QByteArray(":010600000001F8\r\n");
    QTest::newRow("43 characters at 4") << 4 << leading;
    // At 0 no step has gone before, so even a well-formed reply answers nothing.
    QTest::newRow("before the first tick") << 0 << leading;
    QTest::newRow("139 characters when 203 expected") << 8 << reply(4, 137, 32);
    // Poll steps for which no reply is expected, up to the largest quint8, must give no result
    // even for a length that is right elsewhere.
    QTest::newRow("203 characters at 20") << 20 << rows1to3;
    QTest::newRow("203 characters at 255") << 255 << rows1to3;
    QTest::newRow("longer than any reply") << 4 << QByteArray(5000, '0');
}

void TestReplyDecoder::ignoresChunkOfOtherLength()
{
    QFETCH(int, pollStep);
    QFETCH(QByteArray, chunk);
    QVERIFY(!decoded(pollStep, chunk));
}

void TestReplyDecoder::judgesLateReplyByNewerStep()
{
    // The reply to step 6 (registers 169 to 216) comes in after step 7 has gone out.
    const std::optional<Decoded> result = decoded(8, reply(4, 169, 48));
    QVERIFY(result);
    QCOMPARE(result->step, 7);
    QCOMPARE(result->targets.size(), 48);
    QCOMPARE(result->targets.first(), Target(GridCell{4, 12}));
    QCOMPARE(result->texts.first(), expectedText(modelValue(4, 169), DisplayKind::Tenths));
    // From {4, 12} to {19, 14} is 16 by 3, which makes the 48 cells.
    QCOMPARE(result->targets.last(), Target(GridCell{19, 14}));
    QCOMPARE(result->texts.last(), expectedText(modelValue(4, 216), DisplayKind::Tenths));
}

// The screen goes by the length alone: another slave answering 0x1234 (466.0 in tenths) in
// every register, with no LRC, fills the panes as before; the link keeps none of it.
void TestReplyDecoder::showsAnUnsoundReplyOfItsLength()
{
    // The length is right for step 1: 7 characters of header, 17 * 4 of fields, 2 for the LRC and
    // 2 for the line end make 79. The byte count is 17 * 2 = 34.
    const QByteArray chunk = ":0704" + hex(34, 2) + QByteArray("1234").repeated(17) + "ZZ\r\n";
    LinkValues values;
    const std::optional<TakenReply> taken = values.takeChunk(2, 1, chunk, kReplyTime, QLocale::c());
    QVERIFY(taken);
    // The slave is wrong too, but the ZZ in the LRC's place is found first.
    QCOMPARE(taken->fault, ReplyFault::HexDigits);
    QCOMPARE(taken->shown.size(), 2);
    QCOMPARE(taken->shown.at(0).text, QStringLiteral("466.0"));
    QCOMPARE(taken->shown.at(1).text, QStringLiteral("466.0"));
    // Shown and decoded are counted separately: a rejected reply raises the first and leaves the
    // second alone.
    QCOMPARE(values.repliesShown(), 1u);
    QCOMPARE(values.repliesDecoded(), 0u);
    QCOMPARE(values.repliesRejected(ReplyFault::HexDigits), 1u);
    QVERIFY(!values.isFresh(1));
    QCOMPARE(values.freshValue(1, 105), std::nullopt);
    QCOMPARE(values.lastReplyTime(), std::nullopt);
}

void TestReplyDecoder::judgesTheFrame_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("slave");
    QTest::addColumn<ReplyFault>("fault");

    // Step 2 reads input registers 1 to 8, answered at 3 in 43 characters.
    const QByteArray fields = reply(4, 1, 8).sliced(7, 32);
    const QByteArray good = reply(4, 1, 8);
    QByteArray badDigit = good;
    // Index 12 lies in the second field. The LRC is not recomputed, so this row also holds the
    // digit check to coming before the LRC check.
    badDigit[12] = 'G';
    QByteArray badLrc = good;
    // Picks a digit that differs from the present one, whatever the model's values make it.
    badLrc[39] = badLrc[39] == '0' ? '1' : '0';
    QByteArray noColon = good;
    noColon[0] = '#';
    QByteArray lfOnly = good;
    lfOnly[41] = '\n';
    using enum ReplyFault;
    QTest::newRow("sound") << good << 1 << None;
    QTest::newRow("sound, lower case hex") << withLrc(":010410" + fields.toLower()) << 1 << None;
    QTest::newRow("sound from slave 247") << withLrc(":F70410" + fields) << 247 << None;
    QTest::newRow("no colon") << noColon << 1 << Frame;
    QTest::newRow("LF LF line end") << lfOnly << 1 << Frame;
    QTest::newRow("a G in a field") << badDigit << 1 << HexDigits;
    QTest::newRow("LRC one off") << badLrc << 1 << Lrc;
    // This row and the two below get a matching LRC, so that the field they change is the only
    // fault. Eight registers take 0x10 bytes; 0x11 contradicts that without changing the length.
    QTest::newRow("another slave") << withLrc(":020410" + fields) << 1 << Address;
    QTest::newRow("holding registers") << withLrc(":010310" + fields) << 1 << Function;
    QTest::newRow("byte count 0x11") << withLrc(":010411" + fields) << 1 << ByteCount;
}

// What the link keeps goes by the whole frame; the first fault found names the reason.
void TestReplyDecoder::judgesTheFrame()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, slave);
    QFETCH(ReplyFault, fault);

    QCOMPARE(chunk.size(), 43);
    // Asked directly and again through takeChunk below, so that both must give the same verdict.
    QCOMPARE(judgeReply(chunk, kStepMap[2], quint8(slave)), fault);
    LinkValues values;
    const std::optional<TakenReply> taken
        = values.takeChunk(3, quint8(slave), chunk, kReplyTime, QLocale::c());
    QVERIFY(taken);
    QCOMPARE(taken->fault, fault);
    // All eight values are shown whatever the fault.
    QCOMPARE(taken->shown.size(), 8);
    QCOMPARE(values.isFresh(2), fault == ReplyFault::None);
    QCOMPARE(values.repliesDecoded(), fault == ReplyFault::None ? 1u : 0u);
    // For a sound frame this asks for the count under None, which must stay 0.
    QCOMPARE(values.repliesRejected(fault), fault == ReplyFault::None ? 0u : 1u);
    QCOMPARE(values.repliesShown(), 1u);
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
    // Registers are unsigned: FFF6 is 65526, not -10.
    QTest::newRow("FFF6 tenths, never negative")
        << QByteArray("FFF6") << Tenths << "6552.6" << "6552,6";
    QTest::newRow("8000 whole, never negative")
        << QByteArray("8000") << Whole << "32768" << "32768";
    QTest::newRow("3039 tenths, no group separator")
        << QByteArray("3039") << Tenths << "1234.5" << "1234,5";
    // This row and the next lie on either side of the rounding step: 1234 + 5 gives 123 tenths,
    // 1235 + 5 gives 124.
    QTest::newRow("04D2 hundredths 1234") << QByteArray("04D2") << Hundredths << "12.3" << "12,3";
    QTest::newRow("04D3 hundredths 1235") << QByteArray("04D3") << Hundredths << "12.4" << "12,4";
    // Tells half up from half to even, which would give 12.4.
    QTest::newRow("04DD hundredths 1245") << QByteArray("04DD") << Hundredths << "12.5" << "12,5";
    // Rounding 9.95 up must carry into a further digit before the point.
    QTest::newRow("03E3 hundredths 995 carries")
        << QByteArray("03E3") << Hundredths << "10.0" << "10,0";
    QTest::newRow("0005 hundredths") << QByteArray("0005") << Hundredths << "0.1" << "0,1";
    QTest::newRow("0004 hundredths") << QByteArray("0004") << Hundredths << "0.0" << "0,0";
    // Conversion stops at the first character that is no hex digit and keeps what was read so far
    // without padding: "0A1Z" is 0x0A1 = 161, and a bad first character gives 0.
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
    // Both locales are given explicitly, so the result does not depend on the machine's settings.
    QCOMPARE(displayText(value, kind, QLocale::c()), textC);
    QCOMPARE(displayText(value, kind, QLocale(QLocale::German, QLocale::Germany)), textGerman);
}

void TestReplyDecoder::dumpsHex_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("dump");

    // A zero byte must not end the dump, and bytes above 7F must stay two digits even where char
    // is signed.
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
    // Two digits and a space for each byte, the last one included: the 17-byte request gives 51
    // characters.
    QCOMPARE(dump.size(), 3 * bytes.size());
}

// Needs no display, as only a QCoreApplication is made. The moc include has to follow the class,
// which is defined in this source file.
QTEST_GUILESS_MAIN(TestReplyDecoder)
#include "tst_replydecoder.moc"
