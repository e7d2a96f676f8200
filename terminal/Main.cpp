/*
 * Runs the terminal's main window: it builds the controls, opens the serial link named in the
 * settings file and keeps a time-stamped log and three counters on screen. The constructor creates
 * controls, link and timers first and calls FormCreate() last, because that reads the settings
 * into them and already writes to the log. AddLog() limits the log by wrapped display lines, which
 * displayLines() works out from the memo's geometry and font.
 */
#include "terminal/Main.h"

#include "link/Comm.h"
#include "platform/DateTimeText.h"
#include "platform/MessageTimer.h"
#include "platform/ProfileFile.h"
#include "terminal/Controls.h"
#include "terminal/Layout.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTextLayout>

namespace {

constexpr int kMaxLogLines = 300;
constexpr QSize kOuterSize(805, 688);
constexpr QPoint kOuterPos(88, 53);

} // namespace

TMainForm::TMainForm(const QString &configPath, QWidget *parent)
    : QWidget(parent)
    , m_configPath(configPath)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("岚拓空调显示终端"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(SysColor::BtnFace));
    pal.setColor(QPalette::Button, QColor(SysColor::BtnFace));
    pal.setColor(QPalette::Highlight, QColor(SysColor::Highlight));
    setPalette(pal);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));

    buildLayout();

    Comm1 = new TComm(this);
    Comm1->setObjectName(QStringLiteral("Comm1"));
    Comm1->setCommName(QStringLiteral("COM3"));
    Comm1->OnReceiveData = [this](QObject *sender, const char *buffer, quint16 length) {
        Comm1ReceiveData(sender, buffer, length);
    };

    Timer1 = new MessageTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer2 = new MessageTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer2->setEnabled(true);
    connect(Timer2, &MessageTimer::timeout, this, &TMainForm::Timer2Timer);

    move(kOuterPos);
    resize(kOuterSize);

    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::buildLayout()
{
    buildWindowLayout(this);
    // The lookups go by object name and type, so both must match what the layout built; a mismatch
    // gives a null pointer.
    MainPanel = findChild<QWidget *>(QStringLiteral("MainPanel"));
    Memo1 = findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    RzStringGrid1 = findChild<StringGrid *>(QStringLiteral("RzStringGrid1"));
    RzStatusPane3 = findChild<QLabel *>(QStringLiteral("RzStatusPane3"));
    RzStatusPane4 = findChild<QLabel *>(QStringLiteral("RzStatusPane4"));
    RzStatusPane5 = findChild<QLabel *>(QStringLiteral("RzStatusPane5"));
    RzButton1 = findChild<QPushButton *>(QStringLiteral("RzButton1"));
    RzButton2 = findChild<QPushButton *>(QStringLiteral("RzButton2"));
    connect(RzButton1, &QPushButton::clicked, this, &TMainForm::RzButton1Click);
}

void TMainForm::FormCreate()
{
    const ProfileFile ini(m_configPath);
    FComPort = ini.readInteger(u"Main", u"ComPort", 1);
    FDeviceAddr = ini.readInteger(u"Main", u"Addr", 1);
    // A negative interval is taken as its unsigned 32-bit pattern.
    Timer2->setInterval(quint32(ini.readInteger(u"Main", u"Interval", 3000)));

    // ComPort=5 gives COM5, which replaces the constructor's provisional COM3 before the link is
    // opened.
    Comm1->setCommName(QStringLiteral("COM") + QString::number(FComPort));
    Comm1->setPortMapFile(m_configPath);
    // A failed open ends here as a log line, so start-up goes on and the window comes up without a
    // link.
    try {
        Comm1->OpenLink();
        AddLog(QStringLiteral("串口打开成功！"));
    } catch (...) {
        AddLog(QStringLiteral("串口打开失败！"));
    }

    Timer1->setEnabled(true);
    FPollStep = 0;
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The layout gives the window's outer size; the frame is known only once it is shown.
    if (!m_outerSizeSet && isWindow()) {
        // Set at the first show, so that hiding and showing the window again keeps the size and
        // place it has by then.
        m_outerSizeSet = true;
        const QSize frame = frameGeometry().size() - size();
        // A frame of 8 by 30 leaves 797 by 658 for the client area; with no frame the
        // constructor's size is already the outer one.
        if (!frame.isEmpty())
            resize(kOuterSize - frame);
        move(kOuterPos);
    }
}

// The memo wraps at its width, so a long entry takes several display lines. They are counted
// here from the memo's font and width rather than read back from the memo, whose layout is not
// kept up to date while it is hidden.
int TMainForm::displayLines(const QString &entry) const
{
    // With a frame 1 wide, a scroll bar 16 wide and margins of 4, a memo 753 wide wraps at 753 - 2
    // - 16 - 8 = 727.
    const int viewportWidth = Memo1->width() - 2 * Memo1->frameWidth()
        - Memo1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                      Memo1->verticalScrollBar());
    const qreal width = viewportWidth - 2 * Memo1->document()->documentMargin();
    QTextLayout layout(entry, Memo1->document()->defaultFont());
    QTextOption option;
    // Must stay the wrap mode the layout gives the memo, or the count departs from what the memo
    // shows.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

void TMainForm::AddLog(const QString &message)
{
    // Checked before the append: at 300 counted lines one more entry is added, however many lines
    // it takes, and the entry after it empties the log first.
    if (m_logLines > kMaxLogLines) {
        Memo1->clear();
        m_logLines = 0;
    }
    const QString entry = dateTimeText(m_clock()) + QStringLiteral("：") + message;
    Memo1->appendPlainText(entry);
    m_logLines += displayLines(entry);
}

// Field and pane change together here; assigning the field alone would leave the old number on
// screen.
void TMainForm::SetSendCount(quint32 value)
{
    FSendCount = value;
    RzStatusPane3->setText(QString::number(value));
}

void TMainForm::SetRecvCount(quint32 value)
{
    FRecvCount = value;
    RzStatusPane4->setText(QString::number(value));
}

void TMainForm::SetParseCount(quint32 value)
{
    FParseCount = value;
    RzStatusPane5->setText(QString::number(value));
}

void TMainForm::RzButton1Click()
{
    SetSendCount(0);
    SetRecvCount(0);
    SetParseCount(0);
}

void TMainForm::Timer2Timer() {}

void TMainForm::Comm1ReceiveData(QObject *, const char *, quint16) {}
