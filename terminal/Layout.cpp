#include "terminal/Layout.h"

#include "link/RegisterMap.h"
#include "terminal/AlarmBanner.h"
#include "terminal/Controls.h"
#include "terminal/LogMemo.h"
#include "terminal/ReadOutControls.h"

#include <QCoreApplication>
#include <QHash>
#include <QScrollBar>

namespace {

enum class Kind {
    Panel, // plain panel without bevel
    RoundedPanel, // flat rounded inner and outer frames
    Label,
    RecessedLabel,
    MultiLineLabel,
    StaticText,
    Separator,
    GroupBox,
    SunkenPane, // read-out with a sunken status-bar frame
    FlatPane, // read-out with a flat frame, text 25 pixels in
    Button,
    Grid,
    Memo,
    LinkStatus, // the link's state while it is not all well; hidden until then
    AlarmBanner, // an alarm that waits for the operator; hidden until then
};

struct Control
{
    const char *name;
    Kind kind;
    const char *parent; // null: the window itself
    int left, top, width, height;
    const char *text = nullptr;
    const char *fontFamily = nullptr; // null: the parent's font
    int fontSize = 0;
    QRgb textColour = 0; // 0: the parent's
    QRgb background = 0; // 0: the parent's
};

constexpr QRgb kNone = 0;

// Sizes and positions in pixels; a font size is the character height in pixels.
const Control kLayout[] = {
    {"MainPanel", Kind::Panel, nullptr, -48, -68, 1009, 713, nullptr,
        QT_TRANSLATE_NOOP("Font", "宋体"), 12},
    {"RzLabel1", Kind::RecessedLabel, "MainPanel", 292, 8, 352, 33,
        QT_TRANSLATE_NOOP("Layout", "岚拓空调数据显示终端"), QT_TRANSLATE_NOOP("Font", "华文新魏"),
        32, SysColor::HotLight},
    {"RzSeparator1", Kind::Separator, "MainPanel", 232, 48, 457, 2},
    {"RzGroupBox1", Kind::GroupBox, "MainPanel", 24, 57, 249, 145, "part1"},
    {"RzPanel1", Kind::RoundedPanel, "MainPanel", 292, 56, 353, 153, nullptr,
        QT_TRANSLATE_NOOP("Font", "宋体"), 29, kNone, SysColor::Green},
    {"RzGroupBox2", Kind::GroupBox, "MainPanel", 664, 57, 241, 145, "part2"},
    {"RzStringGrid1", Kind::Grid, "MainPanel", 24, 216, 881, 365},
    {"RzButton2", Kind::Button, "MainPanel", 920, 558, 81, 25, "display_help"},
    {"RzLabel2", Kind::Label, "MainPanel", 100, 587, 60, 12,
        QT_TRANSLATE_NOOP("Layout", "操作提示：")},
    {"RzLabel3", Kind::Label, "MainPanel", 164, 611, 144, 12,
        QT_TRANSLATE_NOOP("Layout", " CTRL +  F      基本信息")},
    {"RzLabel4", Kind::Label, "MainPanel", 170, 635, 150, 12,
        QT_TRANSLATE_NOOP("Layout", "CTRL +  M      设定串口号")},
    {"RzLabel9", Kind::Label, "MainPanel", 170, 659, 192, 12,
        QT_TRANSLATE_NOOP("Layout", "CTRL +  P      暂停/继续数据采集")},
    {"RzLabel17", Kind::Label, "MainPanel", 450, 611, 162, 12,
        QT_TRANSLATE_NOOP("Layout", "CTRL +  K      显示调试信息")},
    {"RzLabel13", Kind::Label, "MainPanel", 450, 635, 138, 12,
        QT_TRANSLATE_NOOP("Layout", "CTRL +  A      设定地址")},
    {"RzLabel16", Kind::Label, "MainPanel", 450, 659, 150, 12,
        QT_TRANSLATE_NOOP("Layout", "CTRL +  X      退      出")},
    {"RzStatusPane3", Kind::SunkenPane, "MainPanel", 920, 600, 49, 20, ""},
    {"RzLabel10", Kind::Label, "MainPanel", 981, 603, 24, 12, QT_TRANSLATE_NOOP("Layout", "发送")},
    {"RzStatusPane4", Kind::SunkenPane, "MainPanel", 920, 624, 49, 20, ""},
    {"RzLabel11", Kind::Label, "MainPanel", 981, 627, 24, 12, QT_TRANSLATE_NOOP("Layout", "接收")},
    {"RzStatusPane5", Kind::SunkenPane, "MainPanel", 920, 648, 49, 20, ""},
    {"RzLabel12", Kind::Label, "MainPanel", 981, 651, 24, 12, QT_TRANSLATE_NOOP("Layout", "分解")},
    {"RzButton1", Kind::Button, "MainPanel", 920, 678, 81, 25, "Reset"},
    // In the free corners above the group boxes, where they hide no value.
    {"AlarmBanner", Kind::AlarmBanner, "MainPanel", 24, 4, 206, 48},
    {"LinkStatus", Kind::LinkStatus, "MainPanel", 660, 4, 345, 44, nullptr, nullptr, 0, 0xA00000},

    {"Panel1", Kind::Panel, "RzPanel1", 4, 4, 345, 145, nullptr, nullptr, 0, kNone,
        SysColor::Green},
    {"RzLabel5", Kind::RecessedLabel, "Panel1", 33, 24, 112, 32,
        QT_TRANSLATE_NOOP("Layout", "温       度"), QT_TRANSLATE_NOOP("Font", "黑体"), 27},
    {"RzStatusPane1", Kind::FlatPane, "Panel1", 169, 16, 113, 49, "0",
        QT_TRANSLATE_NOOP("Font", "宋体"), 29},
    {"RzLabel6", Kind::Label, "Panel1", 297, 24, 29, 29, QT_TRANSLATE_NOOP("Layout", "℃"),
        QT_TRANSLATE_NOOP("Font", "宋体"), 29},
    {"RzLabel7", Kind::RecessedLabel, "Panel1", 33, 88, 112, 32,
        QT_TRANSLATE_NOOP("Layout", "湿       度"), QT_TRANSLATE_NOOP("Font", "黑体"), 27},
    {"RzStatusPane2", Kind::FlatPane, "Panel1", 169, 80, 113, 49, "0",
        QT_TRANSLATE_NOOP("Font", "宋体"), 29},
    {"RzLabel8", Kind::Label, "Panel1", 297, 88, 29, 29, QT_TRANSLATE_NOOP("Layout", "℅"),
        QT_TRANSLATE_NOOP("Font", "宋体"), 29},

    {"Label1", Kind::Label, "RzGroupBox1", 40, 24, 48, 12, "Event-ID"},
    {"StaticText1", Kind::StaticText, "RzGroupBox1", 105, 24, 10, 16, "0"},
    {"Label2", Kind::Label, "RzGroupBox1", 8, 56, 78, 12, "Controller-ID"},
    {"StaticText2", Kind::StaticText, "RzGroupBox1", 105, 56, 10, 16, "0"},
    {"Label3", Kind::Label, "RzGroupBox1", 24, 88, 60, 12,
        QT_TRANSLATE_NOOP("Layout", "Event-Type")},
    {"StaticText3", Kind::StaticText, "RzGroupBox1", 105, 88, 10, 16, "0"},
    {"Label4", Kind::MultiLineLabel, "RzGroupBox1", 145, 88, 96, 48,
        QT_TRANSLATE_NOOP(
            "Layout", "0 -> message, \r\n1 -> alarm\r\n2 -> warning, \r\n3 and 4 -> reset")},

    {"Label5", Kind::Label, "RzGroupBox2", 40, 24, 36, 12, "Minute"},
    {"StaticText4", Kind::StaticText, "RzGroupBox2", 105, 24, 10, 16, "0"},
    {"Label6", Kind::Label, "RzGroupBox2", 52, 48, 24, 12, QT_TRANSLATE_NOOP("Layout", "Hour")},
    {"StaticText5", Kind::StaticText, "RzGroupBox2", 105, 48, 10, 16, "0"},
    {"Label7", Kind::Label, "RzGroupBox2", 52, 72, 24, 12, QT_TRANSLATE_NOOP("Layout", "Date")},
    {"StaticText6", Kind::StaticText, "RzGroupBox2", 105, 72, 10, 16, "0"},
    {"Label8", Kind::Label, "RzGroupBox2", 35, 98, 72, 12,
        QT_TRANSLATE_NOOP("Layout", "System Alarm")},
    {"StaticText7", Kind::StaticText, "RzGroupBox2", 128, 98, 10, 16, "0"},
    {"Label9", Kind::Label, "RzGroupBox2", 30, 118, 78, 12, "System Status"},
    {"StaticText8", Kind::StaticText, "RzGroupBox2", 127, 118, 10, 16, "0"},

    // A child of the window itself, so when shown it lies over the lower left of the panel.
    {"Memo1", Kind::Memo, nullptr, 8, 516, 753, 153},
};

// A pane lies on a plain colour, the window's or its panel's, which its own palette inherits:
// filled with it, it looks the same and is opaque, so that a new value repaints the pane alone
// and not the window and the panel beneath it as well.
void opaqueOnItsParent(QWidget *pane)
{
    pane->setAutoFillBackground(true);
}

QWidget *create(Kind kind, QWidget *parent)
{
    switch (kind) {
    case Kind::Panel:
        return new QWidget(parent);
    case Kind::RoundedPanel:
        return new RoundedPanel(parent);
    case Kind::Label:
        return new QLabel(parent);
    case Kind::RecessedLabel:
        return new RecessedLabel(parent);
    case Kind::MultiLineLabel:
        return new MultiLineLabel(parent);
    case Kind::StaticText:
        return new StaticText(parent);
    case Kind::Separator:
        return new Separator(parent);
    case Kind::GroupBox:
        return new GroupBox(parent);
    case Kind::SunkenPane: {
        auto *pane = new ValueLabel(parent);
        opaqueOnItsParent(pane);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setLineWidth(1);
        pane->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pane->setIndent(2);
        return pane;
    }
    case Kind::FlatPane: {
        auto *pane = new ValueLabel(parent);
        opaqueOnItsParent(pane);
        pane->setFrameStyle(QFrame::Box | QFrame::Plain);
        pane->setLineWidth(1);
        pane->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pane->setIndent(25);
        return pane;
    }
    case Kind::Button: {
        auto *button = new HotButton(parent);
        button->setFocusPolicy(Qt::StrongFocus);
        return button;
    }
    case Kind::Grid:
        return new StringGrid(kGridColumns, kGridRows, parent);
    case Kind::Memo: {
        auto *memo = new LogMemo(parent);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setReadOnly(true);
        // Nothing can be undone in a log no one edits; each appended line would be recorded.
        memo->setUndoRedoEnabled(false);
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->hide();
        return memo;
    }
    case Kind::LinkStatus: {
        auto *status = new QLabel(parent);
        status->setAlignment(Qt::AlignRight | Qt::AlignTop);
        status->setWordWrap(true);
        status->hide();
        return status;
    }
    case Kind::AlarmBanner:
        return new AlarmBanner(parent);
    }
    return nullptr;
}

void setText(QWidget *w, Kind kind, const QString &text)
{
    switch (kind) {
    case Kind::GroupBox:
        static_cast<QGroupBox *>(w)->setTitle(text);
        break;
    case Kind::Button:
        static_cast<QPushButton *>(w)->setText(text);
        break;
    default:
        w->setProperty("text", text);
        break;
    }
}

bool keepsItsSize(Kind kind)
{
    switch (kind) {
    case Kind::Label:
    case Kind::RecessedLabel:
    case Kind::MultiLineLabel:
    case Kind::SunkenPane:
    case Kind::FlatPane:
        return true;
    default: // a static text sizes itself to its text; the grid and the panels are resized
        return false;
    }
}

// The control the layout table names, of the type the window takes it as: a name or a kind
// changed in the table without the window stops the program at once.
template <typename T> T *control(const QHash<QString, QWidget *> &byName, const char *name)
{
    auto *found = qobject_cast<T *>(byName.value(QString::fromLatin1(name)));
    if (!found)
        qFatal("the layout has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

} // namespace

WindowControls buildWindowLayout(QWidget *window)
{
    QHash<QString, QWidget *> byName;
    for (const Control &c : kLayout) {
        QWidget *parent = c.parent ? byName.value(QString::fromLatin1(c.parent)) : window;
        Q_ASSERT(parent);
        QWidget *w = create(c.kind, parent);
        w->setObjectName(QString::fromLatin1(c.name));
        if (c.fontFamily)
            w->setFont(layoutFont(QCoreApplication::translate("Font", c.fontFamily), c.fontSize));
        if (c.textColour || c.background) {
            QPalette pal = w->palette();
            if (c.textColour)
                pal.setColor(QPalette::WindowText, QColor(c.textColour));
            if (c.background) {
                pal.setColor(QPalette::Window, QColor(c.background));
                w->setAutoFillBackground(true);
            }
            w->setPalette(pal);
        }
        if (c.text)
            setText(w, c.kind, QCoreApplication::translate("Layout", c.text));
        w->setGeometry(c.left, c.top, c.width, c.height);
        // A label keeps its place and size; held fixed, a new text of a counter or a read-out
        // does not ask its parent to lay out its children again, a request that no parent here
        // has use for (no control is placed by a layout).
        if (keepsItsSize(c.kind))
            w->setFixedSize(c.width, c.height);
        byName.insert(w->objectName(), w);
    }

    // The hint labels are drawn on the panel beneath every control, so the grid covers them.
    for (const Control &c : kLayout)
        if (c.kind == Kind::Label && QByteArrayView(c.parent) == "MainPanel")
            byName.value(QString::fromLatin1(c.name))->lower();

    WindowControls controls;
    controls.MainPanel = control<QWidget>(byName, "MainPanel");
    controls.Memo1 = control<LogMemo>(byName, "Memo1");
    controls.RzStringGrid1 = control<StringGrid>(byName, "RzStringGrid1");
    controls.RzStatusPane3 = control<QLabel>(byName, "RzStatusPane3");
    controls.RzStatusPane4 = control<QLabel>(byName, "RzStatusPane4");
    controls.RzStatusPane5 = control<QLabel>(byName, "RzStatusPane5");
    controls.RzButton1 = control<QPushButton>(byName, "RzButton1");
    controls.RzButton2 = control<QPushButton>(byName, "RzButton2");
    for (const ReadOutControl &readOut : kReadOutControls)
        controls.readOuts[std::size_t(readOut.readOut)] = control<QLabel>(byName, readOut.name);

    controls.RzStringGrid1->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(controls.RzButton1, controls.RzStringGrid1);
    QWidget::setTabOrder(controls.RzStringGrid1, controls.RzButton2);
    QWidget::setTabOrder(controls.RzButton2, controls.Memo1);
    return controls;
}

QRect layoutRect(QStringView name)
{
    for (const Control &c : kLayout)
        if (name == QLatin1String(c.name))
            return QRect(c.left, c.top, c.width, c.height);
    return {};
}
