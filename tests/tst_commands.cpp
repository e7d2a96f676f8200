/*
 * Presses the main window's Ctrl shortcuts as an operator would and checks what follows in the
 * configuration file, the log, the counters and the serial link. Pseudo-terminals stand in for the
 * ports, so a test can play the controller's end by writing bytes and reading requests. A test
 * first builds its window with makeForm(), which fills in the configuration and sets the pointer
 * that log(), press() and receives() work on. Dialogs are modal, so their answers must be queued
 * in a CommandAnswerer before the key is pressed. Tests about timing run on a hand-driven clock
 * instead of waiting.
 */
#include "link/Comm.h"
#include "link/PortName.h"
#include "platform/MessageTimer.h"
#include "terminal/ErrorReport.h"
#include "terminal/MainForm.h"
#include "tests/ControllerModel.h"
#include "tests/DialogAnswerer.h"
#include "tests/FakeLine.h"
#include "tests/LogMessages.h"
#include "tests/ManualClock.h"
#include "tests/PtyPair.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <list>
#include <memory>

using namespace std::chrono_literals;

namespace {

// What a modal dialog showed, taken before it was answered.
struct Seen
{
    // Stays false when the dialog never opened, so a test checks it before it relies on the other
    // fields.
    bool found = false;
    QString objectName;
    QString title;
    QString prompt; // an input dialog's prompt
    QString text; // an input dialog's starting text, or a message box's text
    QString selected; // the selected part of an input dialog's starting text
    QStringList buttons; // object names of an input dialog's buttons, texts of a message box's
    QString defaultButton;
    int icon = -1;
    QPoint centreOffset; // the centre of the dialog's frame less the screen's
};

// The window's dialogs answered in the order they open, each looked at before it is answered.
class CommandAnswerer : public DialogAnswerer
{
public:
    // The next dialog: `typed` goes into its edit field (an empty text erases the selected
    // start text) unless it is null, then `button` (an object name or a text) is pressed.
    // `during` runs while the dialog is open, before anything is typed.
    Seen &answer(const QString &button, const QString &typed = QString(),
        std::function<void(QWidget *)> during = {})
    {
        // The returned reference is empty at first and is filled in when the dialog opens. It
        // lives as long as the answerer.
        Seen &seen = m_seen.emplace_back();
        // The handler runs long after answer() has returned, so it holds the button and the text
        // by value; only the list entry is captured by reference.
        expect([this, &seen, button, typed, during = std::move(during)](QDialog *dialog) {
            // Looked at first, so that Seen holds the starting text and its selection before
            // `during` or the typing changes them.
            look(dialog, seen);
            if (during)
                during(dialog);
            press(dialog, seen, button, typed);
        });
        return seen;
    }

private:
    // A message box is read through QMessageBox's own functions, any other dialog through the
    // object names of its children. Fields that do not apply keep their defaults.
    static void look(QDialog *dialog, Seen &seen)
    {
        seen.found = true;
        seen.objectName = dialog->objectName();
        seen.title = dialog->windowTitle();
        seen.centreOffset
            = dialog->frameGeometry().center() - dialog->screen()->geometry().center();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            seen.text = box->text();
            seen.icon = box->icon();
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
            if (box->defaultButton())
                seen.defaultButton = box->defaultButton()->text();
        } else {
            if (auto *prompt = dialog->findChild<QLabel *>(QStringLiteral("Prompt")))
                seen.prompt = prompt->text();
            for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
                seen.buttons << b->objectName();
                if (b->isDefault())
                    seen.defaultButton = b->objectName();
            }
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Edit"))) {
                seen.text = edit->text();
                seen.selected = edit->selectedText();
            }
        }
    }

    // Typing goes over the selected start text: "5" typed over a selected "7" leaves "5", not
    // "75". A null text skips the edit field, as for a message box or a dialog taken as it stands.
    void press(QDialog *dialog, const Seen &seen, const QString &button, const QString &typed)
    {
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Edit"));
            edit && !typed.isNull()) {
            // With the start text selected, one Backspace erases the whole of it, whatever its
            // length.
            if (typed.isEmpty())
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClicks(edit, typed);
        }
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
            // Input dialogs are matched by object name, message boxes by text, so "OK" works for
            // both. The first match is clicked and ends the search.
            if (b->objectName() == button || b->text() == button) {
                b->click();
                return;
            }
        }
        // A modal dialog left open would hold the test inside its event loop, so a button that is
        // not found is recorded and the dialog is rejected. Tests compare `unexpected` with an
        // empty list to catch this.
        unexpected << QStringLiteral("no button %1 in %2").arg(button, seen.title);
        dialog->done(QDialog::Rejected);
    }

    // A list and not a vector: adding a second answer must not move the first, because tests keep
    // references to both.
    std::list<Seen> m_seen;
};

// The dialog's frame is known only once it is shown, so its centre may lie a frame's width off.
bool centred(const Seen &seen)
{
    // Both axes have to be within 4 pixels: an offset of (-3, 4) counts as centred, (5, 0) does
    // not.
    return qAbs(seen.centreOffset.x()) <= 4 && qAbs(seen.centreOffset.y()) <= 4;
}

// True while someone holds the pseudo-terminal's slave open; in these tests only the link does.
bool slaveHeld(const PtyPair &pty)
{
    // A zero timeout makes this a look at the current state without waiting. POLLHUP is reported
    // whether asked for or not, and on the master it means that no slave descriptor is open.
    pollfd p{pty.master, POLLIN, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & POLLHUP);
}

// COM7 is the port in use at the start, COM5 and COM10 share the second pseudo-terminal, and COM9
// names a device that cannot be opened. makeForm() puts the real paths in place of the marks. A
// test that wants a single poll step calls Timer2Timer() itself, and the one that wants regular
// ticks replaces the interval.
const QByteArray kConfig = "[Main]\r\nComPort=7\r\nAddr=1\r\nInterval=0\r\n"
                           "[Ports]\r\nCOM7=@PTY@\r\nCOM5=@PTY2@\r\nCOM10=@PTY2@\r\n"
                           "COM9=/no/such/device\r\n";

// The size the panel must have in full screen, and the base of the expected origins.
constexpr QSize kPanelSize(1009, 713);

} // namespace

// Counters with values of their own, so that a command that resets them shows.
void setCounters(TMainForm &form)
{
    // Three different non-zero values, so that a reset shows and so does a mix-up between two
    // counters.
    form.SetSendCount(3);
    form.SetRecvCount(4);
    form.SetParseCount(2);
}

// Needs setCounters() first. It must be asked before receives(), which raises the receive count
// from 4 to 5.
bool countersUnchanged(const TMainForm &form)
{
    return form.FSendCount == 3u && form.FRecvCount == 4u && form.FParseCount == 2u;
}

// A slot with a partner ending in _data runs once for each row of it, with init() before and
// cleanup() after each run. The form belongs to the test function, so it is gone by the time
// cleanup() closes the pseudo-terminals.
class tst_Commands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portCommand_data();
    void portCommand();
    void oldPortsChunkAfterPortCommand();
    void badInputChangesNothing_data();
    void badInputChangesNothing();
    void addressCommandWithMemoFocused();
    void unwritableConfig_data();
    void unwritableConfig();
    void portThatCannotOpen();
    void errorBoxIsCentred();
    void exitClosesLinkThenWindow();
    void memoToggles();
    void pauseAndContinue();
    void informationBox_data();
    void informationBox();
    void shortcutsWaitWhileDialogIsOpen();
    void errorReport_data();
    void errorReport();
    void fullScreenPanelOrigin_data();
    void fullScreenPanelOrigin();
    void fullScreenAfterOneSecond();

private:
    std::unique_ptr<TMainForm> makeForm(
        const QByteArray &config, bool startTimer = false, const Clock &clock = Clock::system());
    // Gives an empty array when the file cannot be read, so comparing with the text taken earlier
    // fails instead of passing by accident.
    QByteArray configText() const;
    QString log() const;
    void activate(QWidget *window);
    void press(Qt::Key key, QWidget *target = nullptr);
    bool receives(const PtyPair &pty);

    // Lives for the whole run, so the configuration has the same path in each test and cleanup()
    // has to empty the place.
    QTemporaryDir m_dir;
    PtyPair m_pty;
    PtyPair m_pty2;
    QString m_configPath;
    // Does not own the form. It is set by makeForm() and is valid only while the unique_ptr held
    // by the test lives.
    TMainForm *m_form = nullptr;
};

void tst_Commands::init()
{
    // A port without a [Ports] entry must never reach a real serial device in a test.
    setDefaultSerialDevicePrefix(m_dir.filePath(QStringLiteral("no-such-ttyS")));
    // The pseudo-terminals must be open before makeForm(), which copies their slave paths into the
    // configuration. A failure here keeps the test function from running.
    QVERIFY(m_pty.open());
    QVERIFY(m_pty2.open());
    m_configPath = m_dir.filePath(QStringLiteral("Config.ini"));
}

void tst_Commands::cleanup()
{
    m_pty.close();
    m_pty2.close();
    m_form = nullptr;
    // Normally a file lies at this path, but unwritableConfig() leaves a folder there. One of the
    // two calls removes what is found, so the next test can write its file.
    QFile::remove(m_configPath);
    QDir(m_configPath).removeRecursively();
}

// The window on screen and active, so that its shortcuts act. The start timer is stopped
// unless asked for, so that its reset of the counters cannot fall into a test.
std::unique_ptr<TMainForm> tst_Commands::makeForm(
    const QByteArray &config, bool startTimer, const Clock &clock)
{
    // A null configuration writes no file at all, so the form starts from its defaults. An empty
    // but non-null one would still write a file.
    if (!config.isNull()) {
        QByteArray text = config;
        // The marks cannot be confused: "@PTY@" does not occur inside "@PTY2@", so the order of
        // the two replacements does not matter.
        text.replace("@PTY@", m_pty.slavePath.toLocal8Bit());
        text.replace("@PTY2@", m_pty2.slavePath.toLocal8Bit());
        writeConfig(m_dir, text);
    }
    auto form = std::make_unique<TMainForm>(m_configPath, clock);
    if (!startTimer)
        form->Timer1->setEnabled(false);
    form->show();
    activate(form.get());
    m_form = form.get();
    return form;
}

QByteArray tst_Commands::configText() const
{
    QFile f(m_configPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString tst_Commands::log() const
{
    return logText(*m_form);
}

void tst_Commands::activate(QWidget *window)
{
    // Asked for outright, as there may be no window manager to activate a new window, and
    // shortcuts act only in the active one. A failure only warns; the test then fails where its
    // shortcut has no effect.
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the window did not become active");
}

void tst_Commands::press(Qt::Key key, QWidget *target)
{
    // Delivered synchronously: when the shortcut opens a modal dialog, this returns only after the
    // dialog has been answered and the command has finished. A target is given when another widget
    // holds the focus and gets the key first.
    QTest::keyClick(target ? target : m_form, key, Qt::ControlModifier);
}

// A byte from the controller's end reaches the window as a receive event.
bool tst_Commands::receives(const PtyPair &pty)
{
    // Waiting runs the event loop, through which the reader's data arrives. One byte must give
    // exactly one receive event, and the last log entry must be that byte in hexadecimal.
    const quint32 before = m_form->FRecvCount;
    if (!pty.write("\x06"))
        return false;
    if (!QTest::qWaitFor([&] { return m_form->FRecvCount != before; }, 5000))
        return false;
    return m_form->FRecvCount == before + 1 && log().endsWith(QStringLiteral("：06 "));
}

void tst_Commands::portCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("port");

    QTest::newRow("5") << "5" << 5;
    // The dollar sign marks a hexadecimal number. The number is converted for the port, while the
    // file keeps the text as typed.
    QTest::newRow("$A is port 10") << "$A" << 10;
}

void tst_Commands::portCommand()
{
    QFETCH(QString, typed);
    QFETCH(int, port);
    auto form = makeForm(kConfig);
    QVERIFY(slaveHeld(m_pty));
    // Neither the start value nor one a restart would give, so the later check shows that the port
    // command leaves the poll sequence where it was.
    form->FPollStep = 5;
    setCounters(*form);
    const QByteArray before = configText();
    const QString logBefore = log();

    CommandAnswerer answerer;
    const Seen &seen = answerer.answer(QStringLiteral("OK"), typed);
    press(Qt::Key_M);

    QVERIFY(seen.found);
    QCOMPARE(seen.objectName, QStringLiteral("InputQuery"));
    QCOMPARE(seen.title, QStringLiteral("串口配置"));
    QCOMPARE(seen.prompt, QStringLiteral("请输入新的串口号："));
    // The current port is offered and fully selected, so that typing replaces it.
    QCOMPARE(seen.text, QStringLiteral("7"));
    QCOMPARE(seen.selected, QStringLiteral("7"));
    QCOMPARE(seen.buttons, QStringList({"OK", "Cancel"}));
    QCOMPARE(seen.defaultButton, QStringLiteral("OK"));
    QVERIFY2(centred(seen), "not centred on the screen");
    QCOMPARE(answerer.unexpected, QStringList());

    // Only this one value may change in the file, byte for byte. For the second row the line
    // becomes "ComPort=$A", not "ComPort=10".
    QCOMPARE(configText(), QByteArray(before).replace("ComPort=7", "ComPort=" + typed.toUtf8()));
    QCOMPARE(form->FComPort, port);
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM%1").arg(port));
    // The old log must still be the beginning of the new one, with exactly one more line after it.
    QCOMPARE(log().left(logBefore.size()), logBefore);
    QCOMPARE(log().count(QLatin1Char('\n')), logBefore.count(QLatin1Char('\n')) + 1);
    QVERIFY2(log().endsWith(QStringLiteral("：COM restart!")), qPrintable(log()));
    QCOMPARE(form->FPollStep, quint8(5));
    QVERIFY(countersUnchanged(*form));

    // The old device may be let go a little after the command returns, hence the wait. The receive
    // check comes last because it changes the counters and the log.
    QTRY_VERIFY_WITH_TIMEOUT(!slaveHeld(m_pty), 3000);
    QVERIFY(slaveHeld(m_pty2));
    QVERIFY(receives(m_pty2));
}

// A reply the old port's reader handed over just before the port command closed the link is not
// taken for the new port's: neither logged, nor counted, nor shown. The new port's own is.
void tst_Commands::oldPortsChunkAfterPortCommand()
{
    using namespace std::chrono_literals;
    ManualClock clock;
    FakeLine line(clock);
    auto form = makeForm(kConfig, false, clock);
    // Building the form already opened the pseudo-terminal. The link is closed and opened again so
    // that it takes its device from the fake line, and the port command's reopening gets it from
    // there too.
    form->Comm1->CloseLink();
    form->Comm1->setDeviceFactory(line.factory());
    form->Comm1->OpenLink();
    form->FPollStep = 3;
    const QLabel *pane = form->findChild<QLabel *>(QStringLiteral("StaticText1"));
    QVERIFY(pane);
    const QString logBefore = log();
    const QString paneBefore = pane->text();
    const QByteArray oldReply = reply(4, 1, 8);

    CommandAnswerer answerer;
    bool handedOver = false;
    // Run while the dialog is still open, so the old link reads the reply and the press of OK
    // closes that link directly afterwards. The 200 ms let the chunk count as complete.
    answerer.answer(QStringLiteral("OK"), QStringLiteral("5"), [&](QWidget *) {
        line.send(oldReply);
        handedOver = line.settle();
        clock.advance(200ms);
        handedOver = handedOver && line.settle();
    });
    press(Qt::Key_M);
    // Without this the zero counts below would prove nothing, since the reply might never have
    // left the line.
    QVERIFY(handedOver);
    QCOMPARE(answerer.unexpected, QStringList());
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM5"));
    // Delivers what is still queued for the window, so that the checks below do not pass merely
    // because they came too early.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QCOMPARE(form->FRecvCount, 0u);
    QCOMPARE(form->FParseCount, 0u);
    QCOMPARE(pane->text(), paneBefore);
    QCOMPARE(log().mid(logBefore.size()).count(QStringLiteral("recv(")), 0);

    // The counter-check: the same bytes sent on the new link are counted and parsed, so it was not
    // their content that kept them out before.
    line.send(oldReply);
    QVERIFY(line.settle());
    clock.pass(200ms);
    QVERIFY(line.settle());
    QTRY_COMPARE_WITH_TIMEOUT(form->FRecvCount, 1u, 5000);
    QCOMPARE(form->FParseCount, 1u);
}

void tst_Commands::badInputChangesNothing_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");

    // clang-format off
    QTest::newRow("port abc") << Qt::Key_M << "abc" << "OK";
    // The text arrives as an empty but non-null string, so the answerer erases the start text and
    // presses OK on an empty field.
    QTest::newRow("port empty") << Qt::Key_M << "" << "OK";
    QTest::newRow("port with trailing blank") << Qt::Key_M << "5 " << "OK";
    // 5 is a valid port, so only the Cancel button can be the reason that nothing changes. The
    // cancelled address row works the same way.
    QTest::newRow("port cancelled") << Qt::Key_M << "5" << "Cancel";
    QTest::newRow("address abc") << Qt::Key_A << "abc" << "OK";
    QTest::newRow("address empty") << Qt::Key_A << "" << "OK";
    QTest::newRow("address cancelled") << Qt::Key_A << "300" << "Cancel";
    // clang-format on
}

void tst_Commands::badInputChangesNothing()
{
    QFETCH(Qt::Key, key);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    auto form = makeForm(kConfig);
    setCounters(*form);
    const QByteArray before = configText();
    const QString logBefore = log();

    CommandAnswerer answerer;
    const Seen &seen = answerer.answer(button, typed);
    press(key);

    QVERIFY(seen.found);
    QCOMPARE(answerer.unexpected, QStringList());
    // Compared byte for byte, so even writing the same values back in another form would show.
    QCOMPARE(configText(), before);
    QCOMPARE(form->FComPort, 7);
    QCOMPARE(form->FDeviceAddr, 1);
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM7"));
    QCOMPARE(log(), logBefore);
    QVERIFY(countersUnchanged(*form));
    QVERIFY(form->Comm1->isOpen());
    // The link must still work, not just report itself open. This comes after the counter check
    // because it adds a receive event.
    QVERIFY(receives(m_pty));
}

// The log memo has the focus, as when the operator reads it: its text shortcuts must not take
// Ctrl+A from the menu.
void tst_Commands::addressCommandWithMemoFocused()
{
    auto form = makeForm(kConfig);
    auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    // The memo starts hidden and a hidden widget cannot take the focus, so it is shown first.
    press(Qt::Key_K);
    QVERIFY(memo->isVisible());
    memo->setFocus();
    QTRY_VERIFY(memo->hasFocus());
    setCounters(*form);
    const QByteArray before = configText();

    CommandAnswerer answerer;
    const Seen &seen = answerer.answer(QStringLiteral("OK"), QStringLiteral("300"));
    press(Qt::Key_A, memo);

    QVERIFY(seen.found);
    QCOMPARE(seen.title, QStringLiteral("地址配置"));
    QCOMPARE(seen.prompt, QStringLiteral("请输入新的地址："));
    QCOMPARE(seen.text, QStringLiteral("1"));
    QCOMPARE(seen.selected, QStringLiteral("1"));
    QCOMPARE(seen.buttons, QStringList({"OK", "Cancel"}));
    QCOMPARE(seen.defaultButton, QStringLiteral("OK"));
    QCOMPARE(answerer.unexpected, QStringList());

    QCOMPARE(form->FDeviceAddr, 300);
    QCOMPARE(configText(), QByteArray(before).replace("Addr=1", "Addr=300"));
    // The panes are looked up as plain widgets and read through their "text" property. Unlike the
    // port command, the address command sets the displayed counters back to 0.
    for (const char *pane : {"RzStatusPane3", "RzStatusPane4", "RzStatusPane5"})
        QCOMPARE(
            form->findChild<QWidget *>(pane)->property("text").toString(), QStringLiteral("0"));
    // The counters are unsigned, so the sum of these small values is 0 only if all three are.
    QCOMPARE(form->FSendCount + form->FRecvCount + form->FParseCount, 0u);
    QVERIFY2(log().endsWith(QStringLiteral("：COM restart!")), qPrintable(log()));
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM7"));
    QVERIFY(form->Comm1->isOpen());

    // 300 is 0x12C: the request carries its low 8 bits.
    m_pty.drain();
    form->Timer2Timer();
    // The bytes 2C, 06 and 01 add up to 0x33, and the check byte is 0x100 - 0x33 = 0xCD. A colon,
    // 14 digits and CR LF make the 17 characters.
    QCOMPARE(m_pty.read(17), QByteArray(":2C0600000001CD\r\n"));
}

void tst_Commands::unwritableConfig_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("typed");

    QTest::newRow("port 5") << Qt::Key_M << "5";
    QTest::newRow("address 300") << Qt::Key_A << "300";
}

// Run as root, no file mode keeps the configuration from being written; a folder in the file's
// place does.
void tst_Commands::unwritableConfig()
{
    QFETCH(Qt::Key, key);
    QFETCH(QString, typed);
    auto form = makeForm(kConfig);
    setCounters(*form);
    // Done only after the form has read its configuration, so it starts normally and just the
    // later write fails.
    QVERIFY(QFile::remove(m_configPath));
    QVERIFY(QDir().mkdir(m_configPath));
    const QString logBefore = log();

    CommandAnswerer answerer;
    answerer.answer(QStringLiteral("OK"), typed);
    // The second dialog of the same key press: the input dialog is answered first, then the error
    // box that the failed write brings up.
    const Seen &error = answerer.answer(QStringLiteral("OK"));
    press(key);

    QVERIFY(error.found);
    QCOMPARE(error.objectName, QStringLiteral("ErrorReport"));
    QCOMPARE(error.title, QStringLiteral("tst_commands"));
    QCOMPARE(error.text,
        QStringLiteral("Unable to write to %1.").arg(QFileInfo(m_configPath).absoluteFilePath()));
    QCOMPARE(error.icon, int(QMessageBox::Critical));
    QCOMPARE(error.buttons, QStringList({"OK"}));
    QCOMPARE(answerer.unexpected, QStringList());

    // The new number is already in force in memory when the write fails, but the restart is not
    // reached: the link stays on COM7 and the counters and log are untouched.
    QCOMPARE(form->FComPort, key == Qt::Key_M ? 5 : 7);
    QCOMPARE(form->FDeviceAddr, key == Qt::Key_A ? 300 : 1);
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM7"));
    QCOMPARE(log(), logBefore);
    QVERIFY(countersUnchanged(*form));
    QVERIFY(form->Comm1->isOpen());
    QVERIFY(receives(m_pty));
    // The next request already carries the new address, 300 cut to 0x2C, although it was not saved
    // and the link was not restarted.
    if (key == Qt::Key_A) {
        m_pty.drain();
        form->Timer2Timer();
        QCOMPARE(m_pty.read(17), QByteArray(":2C0600000001CD\r\n"));
    }
}

void tst_Commands::portThatCannotOpen()
{
    auto form = makeForm(kConfig);
    const QByteArray before = configText();
    const QString logBefore = log();

    CommandAnswerer answerer;
    answerer.answer(QStringLiteral("OK"), QStringLiteral("9"));
    const Seen &error = answerer.answer(QStringLiteral("OK"));
    press(Qt::Key_M);

    QVERIFY(error.found);
    QCOMPARE(error.objectName, QStringLiteral("ErrorReport"));
    QCOMPARE(
        error.text, QStringLiteral("Error opening serial port /no/such/device: no such device."));
    QCOMPARE(answerer.unexpected, QStringList());
    // The file is written before the port is opened, so the number stays saved even though the
    // device does not exist.
    QCOMPARE(configText(), QByteArray(before).replace("ComPort=7", "ComPort=9"));
    QCOMPARE(form->FComPort, 9);
    QCOMPARE(form->Comm1->CommName(), QStringLiteral("COM9"));
    QVERIFY(!form->Comm1->isOpen());
    // The old port has been given up by then: after the failed open the program has no link at
    // all, and no restart is logged.
    QTRY_VERIFY_WITH_TIMEOUT(!slaveHeld(m_pty), 3000);
    QCOMPARE(log(), logBefore);

    // The program runs on: a tick goes through its steps, and sends nothing.
    form->SetSendCount(0);
    form->Timer2Timer();
    // The hexadecimal codes spell ":010600000001F8" with CR LF. The request is logged and the step
    // moves on to 1 although nothing can be sent, which the send count of 0 shows.
    QVERIFY(
        log().endsWith(QStringLiteral("：3A 30 31 30 36 30 30 30 30 30 30 30 31 46 38 0D 0A ")));
    QCOMPARE(form->FSendCount, 0u);
    QCOMPARE(form->FPollStep, quint8(1));

    // A later port command opens the link again. With no window manager to hand the activation
    // back when a dialog closes, the test does it.
    activate(form.get());
    const Seen &again = answerer.answer(QStringLiteral("OK"), QStringLiteral("7"));
    press(Qt::Key_M);
    QVERIFY(again.found);
    // The dialog offers 9, the number in force, even though that port never opened.
    QCOMPARE(again.text, QStringLiteral("9"));
    QCOMPARE(answerer.unexpected, QStringList());
    QVERIFY(form->Comm1->isOpen());
    QVERIFY(log().endsWith(QStringLiteral("：COM restart!")));
    QVERIFY(receives(m_pty));
}

// A message box settles its size only as it is shown, wider than its size hint for a long text.
void tst_Commands::errorBoxIsCentred()
{
    auto form = makeForm(kConfig);
    CommandAnswerer answerer;
    const Seen &error = answerer.answer(QStringLiteral("OK"));
    // Returns only once the box has been answered, so the answer is queued before it. The 60
    // letters make the text long enough to widen the box.
    showErrorReport(
        QStringLiteral("Unable to write to /") + QString(60, QLatin1Char('x')), form.get());
    QVERIFY(error.found);
    QVERIFY2(centred(error), qPrintable(QStringLiteral("%1 px off").arg(error.centreOffset.x())));
}

void tst_Commands::exitClosesLinkThenWindow()
{
    auto form = makeForm(kConfig);
    auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    press(Qt::Key_K);
    memo->setFocus();
    QTRY_VERIFY(memo->hasFocus());

    // Sees the window's events before the window does, and notes whether the link was still open
    // when the close event came.
    struct CloseWatch : QObject
    {
        TComm *comm;
        int closes = 0;
        // Starts as true, so the test also fails if no close event arrives.
        bool linkOpenAtClose = true;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Close) {
                ++closes;
                linkOpenAtClose = comm->isOpen();
            }
            // Lets the event go on to the window, which must really close.
            return false;
        }
    } watch;
    watch.comm = form->Comm1;
    form->installEventFilter(&watch);

    // No answer is queued, so a question before leaving would be recorded as unexpected.
    CommandAnswerer answerer;
    press(Qt::Key_X, memo);

    QCOMPARE(watch.closes, 1);
    QVERIFY(!watch.linkOpenAtClose);
    QVERIFY(!form->isVisible());
    QVERIFY(!form->Comm1->isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!slaveHeld(m_pty), 3000);
    QCOMPARE(answerer.unexpected, QStringList());
    form->removeEventFilter(&watch);
}

void tst_Commands::memoToggles()
{
    auto form = makeForm(kConfig);
    auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    // Added while the memo is hidden: lines must be kept then too, and neither toggle may change
    // them.
    form->AddLog(QStringLiteral("kept"));
    const QString lines = log();
    QVERIFY(memo->isHidden());

    press(Qt::Key_K);
    QVERIFY(memo->isVisible());
    QCOMPARE(memo->parentWidget(), form.get());
    QCOMPARE(memo->geometry(), QRect(8, 516, 753, 153));
    // Over the panel's lower left part: what lies there is the memo, not the panel's controls.
    QWidget *atLowerLeft = form->childAt(QPoint(30, 600));
    // The point lies inside the memo's rectangle, which spans 8 to 760 across and 516 to 668 down.
    // childAt() may give a part of the memo, such as its viewport, so a descendant counts as well.
    QVERIFY(atLowerLeft == memo || memo->isAncestorOf(atLowerLeft));
    QCOMPARE(log(), lines);

    press(Qt::Key_K);
    QVERIFY(memo->isHidden());
    QCOMPARE(log(), lines);
}

// Paused right after a tick: a timer that merely skipped ticks while paused would tick half an
// interval after Ctrl+P; the poll timer waits a full interval.
void tst_Commands::pauseAndContinue()
{
    ManualClock clock;
    auto form = makeForm(QByteArray(kConfig).replace("Interval=0", "Interval=1000"), false, clock);
    QSignalSpy ticks(form->Timer2, &MessageTimer::timeout);
    clock.pass(1s);
    QCOMPARE(ticks.count(), 1);
    press(Qt::Key_P);
    QVERIFY(!form->Timer2->enabled());
    const quint8 step = form->FPollStep;
    QCOMPARE(step, quint8(1));

    // 5.5 s in all, which ends midway between two ticks of the old rhythm. A timer that had kept
    // it would tick 500 ms after polling goes on, well before the 999 ms checked below.
    for (int i = 0; i < 11; ++i)
        clock.pass(500ms);
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(form->FPollStep, step);
    // Takes away the request of the first tick, so that the read at the end gets only the second
    // one.
    m_pty.drain();

    press(Qt::Key_P);
    QVERIFY(form->Timer2->enabled());
    QCOMPARE(form->FPollStep, step);
    clock.pass(999ms);
    QCOMPARE(ticks.count(), 1);
    clock.pass(1ms);
    QCOMPARE(ticks.count(), 2);
    // The step that was next when polling paused goes out.
    QCOMPARE(m_pty.read(17), QByteArray(":01040068001182\r\n"));
}

void tst_Commands::informationBox_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("text");

    QTest::newRow("defaults") << QByteArray()
                              << "Corvane for Modbus V2.85\r\nUse COM1,Device Id is 1\r\n"
                                 "Collect Interval is 3000";
    // The interval is shown as an unsigned 32-bit number, so -1 becomes 2^32 - 1 = 4294967295. The
    // address in the next row is shown signed.
    QTest::newRow("interval -1 unsigned")
        << QByteArray("[Main]\nInterval=-1\n")
        << "Corvane for Modbus V2.85\r\nUse COM1,Device Id is 1\r\n"
           "Collect Interval is 4294967295";
    QTest::newRow("hex port, negative address")
        << QByteArray("[Main]\nComPort=$A\nAddr=-5\nInterval=0\n")
        << "Corvane for Modbus V2.85\r\nUse COM10,Device Id is -5\r\nCollect Interval is 0";
}

void tst_Commands::informationBox()
{
    QFETCH(QByteArray, config);
    auto form = makeForm(config);
    const QString logBefore = log();

    CommandAnswerer answerer;
    // The ampersand belongs to the button's text as the message box returns it, so it is part of
    // the name looked for.
    const Seen &seen = answerer.answer(QStringLiteral("&Yes"));
    press(Qt::Key_F);

    QVERIFY(seen.found);
    QCOMPARE(seen.objectName, QStringLiteral("InformationBox"));
    QCOMPARE(seen.title, QStringLiteral("Information"));
    QTEST(seen.text, "text");
    QCOMPARE(seen.icon, int(QMessageBox::Information));
    QCOMPARE(seen.buttons, QStringList({"&Yes"}));
    QCOMPARE(seen.defaultButton, QStringLiteral("&Yes"));
    QVERIFY2(centred(seen), "not centred on the screen");
    QCOMPARE(answerer.unexpected, QStringList());
    QCOMPARE(log(), logBefore);
}

void tst_Commands::shortcutsWaitWhileDialogIsOpen()
{
    auto form = makeForm(kConfig);
    auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    // Both flags start at the failing value, so the test does not pass if the code inside the
    // dialog never runs.
    bool memoShown = true;
    bool paused = true;

    CommandAnswerer answerer;
    const Seen &seen = answerer.answer(QStringLiteral("&Yes"), QString(), [&](QWidget *box) {
        for (QWidget *target : {box, static_cast<QWidget *>(form.get())}) {
            press(Qt::Key_K, target);
            press(Qt::Key_P, target);
        }
        memoShown = !memo->isHidden();
        paused = !form->Timer2->enabled();
    });
    press(Qt::Key_F);

    QVERIFY(seen.found);
    QCOMPARE(answerer.unexpected, QStringList());
    QVERIFY(!memoShown);
    QVERIFY(!paused);
    // Checked again after the dialog has closed, so that a key held back and acted on late would
    // show too.
    QVERIFY(memo->isHidden());
    QVERIFY(form->Timer2->enabled());
}

// The title is the file name up to its first dot, with the first letter kept and the rest in lower
// case. A full stop is added when the last byte of the text is greater than '.' (0x2E): '9' is
// 0x39 and gets one, ')' is 0x29 and does not, and neither do a blank or an existing full stop.
void tst_Commands::errorReport_data()
{
    QTest::addColumn<QString>("programPath");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    // clang-format off
    QTest::newRow("bare name, letter ends the text")
        << "corvane" << "corvane" << "abc" << "abc.";
    QTest::newRow("first letter kept as it is")
        << "/x/tst_Commands" << "tst_commands" << "." << ".";
    QTest::newRow("extension dropped, full stop kept")
        << "/x/Corvane.exe" << "Corvane" << "abc." << "abc.";
    QTest::newRow("up to the first dot, blank ends the text")
        << "/x/ABC.DEF.exe" << "Abc" << "File handle is not a comm handle "
        << "File handle is not a comm handle ";
    QTest::newRow("')' sorts before '.'") << "/x/CORVANE" << "Corvane" << "a)" << "a)";
    QTest::newRow("UTF-8 byte sorts after '.'") << "/x/y" << "y" << "é" << "é.";
    QTest::newRow("digit sorts after '.'") << "/x/y.z" << "y" << "port 9" << "port 9.";
    QTest::newRow("empty text") << "" << "" << "" << "";
    // clang-format on
}

void tst_Commands::errorReport()
{
    QFETCH(QString, programPath);
    QFETCH(QString, message);
    QTEST(errorReportTitle(programPath), "title");
    QTEST(errorReportText(message), "text");
}

void tst_Commands::fullScreenPanelOrigin_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("origin");

    // Half of what the screen leaves beside the panel: (1024 - 1009) / 2 = 7 and (768 - 713) / 2 =
    // 27, with the fraction dropped.
    QTest::newRow("1024x768") << QSize(1024, 768) << QPoint(7, 27);
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QPoint(455, 183);
    // The panel is larger than this screen, so the origin is negative: -209 / 2 gives -104, not
    // -105, and -113 / 2 gives -56.
    QTest::newRow("800x600 rounds toward zero") << QSize(800, 600) << QPoint(-104, -56);
}

void tst_Commands::fullScreenPanelOrigin()
{
    QFETCH(QSize, screen);
    // The leading colons pick the free function; without them the name would mean this test slot.
    QTEST(::fullScreenPanelOrigin(screen, kPanelSize), "origin");
}

void tst_Commands::fullScreenAfterOneSecond()
{
    ManualClock clock;
    // The one test that leaves the start timer running, since its single tick is what is checked.
    auto form = makeForm(kConfig, true, clock);
    form->SetSendCount(3);
    auto *panel = form->findChild<QWidget *>(QStringLiteral("MainPanel"));
    auto *grid = form->findChild<QWidget *>(QStringLiteral("RzStringGrid1"));
    QVERIFY(!(form->windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(grid->height(), 365);

    // One millisecond short of the second nothing may have happened. The next millisecond brings
    // the tick, which also switches the timer off.
    clock.pass(999ms);
    QVERIFY(form->Timer1->enabled());
    QVERIFY(!(form->windowFlags() & Qt::FramelessWindowHint));
    clock.pass(1ms);
    QVERIFY(!form->Timer1->enabled());
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(form->windowState() & Qt::WindowMaximized);
    QCOMPARE(panel->size(), kPanelSize);
    // Calculated from the screen the test runs on, whose size is not fixed.
    QCOMPARE(panel->pos(), ::fullScreenPanelOrigin(form->screen()->size(), kPanelSize));
    for (const char *pane : {"RzStatusPane3", "RzStatusPane4", "RzStatusPane5"})
        QCOMPARE(
            form->findChild<QWidget *>(pane)->property("text").toString(), QStringLiteral("0"));
    QCOMPARE(grid->height(), 465);

    auto *help = form->findChild<QPushButton *>(QStringLiteral("RzButton2"));
    help->click();
    // The button toggles between the two heights, 365 and 465, and leaves the grid's upper left
    // corner in place.
    QCOMPARE(grid->height(), 365);
    help->click();
    QCOMPARE(grid->height(), 465);
    QCOMPARE(grid->pos(), QPoint(24, 216));
}

// Creates the QApplication that the widgets need, then runs the slots.
QTEST_MAIN(tst_Commands)
#include "tst_commands.moc"
