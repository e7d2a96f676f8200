/*
 * Checks the sentence fragment openFailureReason() builds from an OpenFailure, with failures made
 * up by hand, so no device is opened. The data method lays out a table of inputs and expected
 * words. Qt Test then runs the check once per row, which copies the inputs into a new OpenFailure
 * and compares the result exactly.
 */
#include "link/OpenFailure.h"

#include <QTest>

#include <cerrno>

// Lets QTest store the enum in a data column and QFETCH read it back; it must stand at global
// scope, before the first such use.
Q_DECLARE_METATYPE(OpenFailure::Kind)

// The words after a device's name when the link cannot open it: what an operator reads on the
// screen and in the log, and acts on.
class TestOpenFailure : public QObject
{
    Q_OBJECT

private slots:
    void reason_data();
    void reason();
};

void TestOpenFailure::reason_data()
{
    using Kind = OpenFailure::Kind;
    using Pids = std::vector<pid_t>;
    // Each row below must stream its values in this column order and with these types; a plain
    // literal is stored as a QString.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("group");
    QTest::addColumn<Pids>("holders");
    QTest::addColumn<QString>("reason");

    // clang-format off
    QTest::newRow("no such file") << Kind::SystemError << ENOENT << "" << Pids{}
                                  << "no such device";
    QTest::newRow("a node without its driver") << Kind::SystemError << ENXIO << "" << Pids{}
                                               << "no such device";
    QTest::newRow("a device gone") << Kind::SystemError << ENODEV << "" << Pids{}
                                   << "no such device";
    // The group goes into the hint only if it is named: "dialout" adds the question, while the
    // next row's empty group leaves the bare "permission denied".
    QTest::newRow("denied, the group may use it") << Kind::SystemError << EACCES << "dialout"
        << Pids{} << "permission denied (is the user in the group dialout?)";
    QTest::newRow("denied, no group to join") << Kind::SystemError << EACCES << "" << Pids{}
                                              << "permission denied";
    QTest::newRow("not permitted") << Kind::SystemError << EPERM << "" << Pids{}
                                   << "permission denied";
    QTest::newRow("exclusive, holder known") << Kind::SystemError << EBUSY << ""
        << Pids{1234} << "held by another program (pid 1234)";
    // EWOULDBLOCK reads the same as EBUSY, and the pids keep their order, joined by a comma and a
    // space.
    QTest::newRow("locked, two holders") << Kind::SystemError << EWOULDBLOCK << ""
        << Pids{1234, 1240} << "held by another program (pid 1234, 1240)";
    QTest::newRow("exclusive, holder unknown") << Kind::SystemError << EBUSY << "" << Pids{}
                                               << "held by another program";
    QTest::newRow("no line settings") << Kind::SystemError << ENOTTY << "" << Pids{}
                                      << "not a serial device";
    // The expected words start in lower case and depend on the C library's text for EIO.
    QTest::newRow("any other error, the system's words") << Kind::SystemError << EIO << ""
        << Pids{} << "input/output error";
    QTest::newRow("refused, no error") << Kind::SystemError << 0 << "" << Pids{} << "refused";
    QTest::newRow("not a terminal's device") << Kind::NotSerial << 0 << "" << Pids{}
                                             << "not a serial device";
    QTest::newRow("a folder") << Kind::Folder << 0 << "" << Pids{}
                              << "a folder, not a serial device";
    QTest::newRow("another user's terminal, to root") << Kind::OtherUsersTerminal << 0 << ""
        << Pids{} << "another user's terminal, which root does not take";
    // clang-format on
}

void TestOpenFailure::reason()
{
    OpenFailure failure;
    QFETCH(OpenFailure::Kind, kind);
    QFETCH(int, error);
    QFETCH(QString, group);
    QFETCH(std::vector<pid_t>, holders);
    failure.kind = kind;
    failure.error = error;
    failure.group = group.toStdString();
    failure.holders = holders;
    // QTEST fetches the "reason" column as the type of its first argument, hence the conversion to
    // QString.
    QTEST(QString::fromStdString(openFailureReason(failure)), "reason");
}

QTEST_GUILESS_MAIN(TestOpenFailure)
#include "tst_openfailure.moc"
