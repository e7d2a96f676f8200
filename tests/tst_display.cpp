// Section [Display] of the configuration file and the filled layout: the reading of the keys,
// the automatic factor, the grid's size on a screen, and the places of the controls around it.

#include "link/RegisterMap.h"
#include "platform/ProfileFile.h"
#include "terminal/DisplaySettings.h"
#include "terminal/FillLayout.h"
#include "terminal/Layout.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <optional>

// Qt Test keeps column values in QVariant, so types of the program's own have to be declared
// before addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(DisplaySettings::Scale)

namespace {

// The layout's panel and the panel around the whole grid (1640 x 758), by hand: the columns
// 64 + 80 + 170 + 300 + 16 x 64 and the rows 42 x 18, with a frame of one pixel, and the panel's
// 128 and 248 pixels beside and below the grid (1009 - 881, 713 - 465).
constexpr QSize kPanel(1009, 713);
constexpr QSize kFullGrid(1640, 758);
constexpr QSize kFullPanel(1768, 1006);
// Thickness of a scroll bar as handed to filledGridSize(), fixed here so that the expected sizes
// do not depend on the widget style.
constexpr int kBar = 14;

} // namespace

class tst_Display : public QObject
{
    Q_OBJECT

private slots:
    void scaleFactorOf_data();
    void scaleFactorOf();
    void readSettings_data();
    void readSettings();
    void autoScaleFactor_data();
    void autoScaleFactor();
    void fullGrid();
    void filledGridSize_data();
    void filledGridSize();
    void layOutFilled_data();
    void layOutFilled();
};

void tst_Display::scaleFactorOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("factor");
    // An empty optional stands for a text that is refused.
    const std::optional<double> none;
    QTest::newRow("1.5") << "1.5" << std::optional(1.5);
    QTest::newRow("2") << "2" << std::optional(2.0);
    QTest::newRow("1.25") << "1.25" << std::optional(1.25);
    // Both ends of the range 0.5 to 8 belong to it. 0.49 and 8.01 lie just outside and are
    // refused, not moved to the nearest end.
    QTest::newRow("0.5, the least") << "0.5" << std::optional(0.5);
    QTest::newRow("8, the most") << "8" << std::optional(8.0);
    QTest::newRow("0.49") << "0.49" << none;
    QTest::newRow("8.01") << "8.01" << none;
    QTest::newRow("0") << "0" << none;
    QTest::newRow("decimal comma") << "1,5" << none;
    // From here on several texts have a value within the range, such as +1.5 or 1e0, which is 1.
    // They are refused for their form: only digits with an optional point and digits after it
    // pass.
    QTest::newRow("sign") << "+1.5" << none;
    QTest::newRow("negative") << "-2" << none;
    QTest::newRow("exponent") << "1e0" << none;
    QTest::newRow("point alone") << "2." << none;
    QTest::newRow("trailing letter") << "1.5x" << none;
    QTest::newRow("blank inside") << "1 .5" << none;
    QTest::newRow("empty") << "" << none;
    // The word is dealt with by readDisplaySettings(), which turns it into Scale::Auto.
    QTest::newRow("auto is no number") << "auto" << none;
}

void tst_Display::scaleFactorOf()
{
    QFETCH(QString, text);
    // The leading :: is needed because the test slot of the same name hides the function under
    // test. The same goes for the other calls written this way.
    QTEST(::scaleFactorOf(text), "factor");
}

void tst_Display::readSettings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<DisplaySettings::Scale>("scale");
    // The factor is 1.0 in every row whose scale is not Scale::Factor.
    QTest::addColumn<double>("factor");
    using S = DisplaySettings::Scale;
    QTest::newRow("no section") << QByteArray("[Main]\nComPort=1\n") << false << S::Layout << 1.0;
    QTest::newRow("Fill=1") << QByteArray("[Display]\nFill=1\n") << true << S::Layout << 1.0;
    QTest::newRow("Fill=0") << QByteArray("[Display]\nFill=0\n") << false << S::Layout << 1.0;
    QTest::newRow("Fill not a number")
        << QByteArray("[Display]\nFill=yes\n") << false << S::Layout << 1.0;
    QTest::newRow("Scale=1.5") << QByteArray("[Display]\nScale=1.5\n") << false << S::Factor << 1.5;
    // Section name, key and value are all matched without regard to case.
    QTest::newRow("Scale=auto, any case, with Fill")
        << QByteArray("[display]\nscale=AUTO\nfill=1\n") << true << S::Auto << 1.0;
    QTest::newRow("Scale in quotes, blanks around")
        << QByteArray("[Display]\nScale = \"2\" \n") << false << S::Factor << 2.0;
    QTest::newRow("Scale not a factor")
        << QByteArray("[Display]\nScale=big\n") << false << S::Layout << 1.0;
    // A number outside the range is treated like no number at all: 0.1 leaves the layout's own
    // scale and is not raised to 0.5.
    QTest::newRow("Scale out of range")
        << QByteArray("[Display]\nScale=0.1\n") << false << S::Layout << 1.0;
    QTest::newRow("keys of another section")
        << QByteArray("[Main]\nFill=1\nScale=2\n") << false << S::Layout << 1.0;
}

void tst_Display::readSettings()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("Config.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing writes out the buffered bytes. ProfileFile opens the file by name and could
    // otherwise find it empty.
    f.close();
    const DisplaySettings settings = readDisplaySettings(ProfileFile(f.fileName()));
    QTEST(settings.fill, "fill");
    QTEST(settings.scale, "scale");
    QTEST(settings.factor, "factor");
}

// The factor is the smaller of the two ratios of screen to content, rounded down to a quarter and
// kept between 1 and 8. For 3840x2160 and the panel: 3840 / 1009 is 3.80 and 2160 / 713 is 3.02,
// which gives 3.0.
void tst_Display::autoScaleFactor_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("content");
    QTest::addColumn<double>("factor");
    QTest::newRow("panel, 3840x2160") << QSize(3840, 2160) << kPanel << 3.0;
    QTest::newRow("whole grid, 3840x2160") << QSize(3840, 2160) << kFullPanel << 2.0;
    QTest::newRow("panel, 1920x1080") << QSize(1920, 1080) << kPanel << 1.5;
    QTest::newRow("whole grid, 1920x1080") << QSize(1920, 1080) << kFullPanel << 1.0;
    // Here the width decides: 1280 / 1009 is 1.26, while 1024 / 713 would allow 1.43.
    QTest::newRow("panel, 1280x1024") << QSize(1280, 1024) << kPanel << 1.25;
    QTest::newRow("panel, 2560x1440") << QSize(2560, 1440) << kPanel << 2.0;
    QTest::newRow("exactly twice") << QSize(2018, 1426) << kPanel << 2.0;
    // 2017 / 1009 falls just short of 2, so the factor drops a whole step to 1.75. Rounding to the
    // nearest step would make the content wider than the screen.
    QTest::newRow("one pixel short of twice") << QSize(2017, 1426) << kPanel << 1.75;
    QTest::newRow("never below 1: 800x600") << QSize(800, 600) << kPanel << 1.0;
    QTest::newRow("never above 8") << QSize(20000, 20000) << kPanel << 8.0;
    // A default QSize is -1 x -1, and the factor must still come out as a usable 1.
    QTest::newRow("no screen") << QSize() << kPanel << 1.0;
}

void tst_Display::autoScaleFactor()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, content);
    QTEST(::autoScaleFactor(screen, content), "factor");
}

// Ties the hand-computed constants to the code. If a column, a row or the panel changes in the
// layout, this fails first, and the expected values in the other tables need new sums.
void tst_Display::fullGrid()
{
    QCOMPARE(fullGridSize(), kFullGrid);
    QCOMPARE(filledPanelSize(fullGridSize()), kFullPanel);
    QCOMPARE(layoutRect(u"MainPanel").size(), kPanel);
}

void tst_Display::filledGridSize_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("grid");
    // The grid's size in the layout is also its least size. On 800x600 the panel does not fit, and
    // the grid is still not made smaller.
    const QSize laidOut(881, 465);
    QTest::newRow("800x600: no room for more") << QSize(800, 600) << laidOut;
    QTest::newRow("1009x713: just the panel") << QSize(1009, 713) << laidOut;
    // What the screen has beyond the panel's 128 and 248 pixels goes to the grid: 1024 - 128 = 896
    // and 768 - 248 = 520.
    QTest::newRow("1024x768: a little more") << QSize(1024, 768) << QSize(896, 520);
    // Too narrow for every column: the horizontal bar takes room below, and gets it.
    QTest::newRow("1280x1024: every row") << QSize(1280, 1024) << QSize(1152, 758 + kBar);
    QTest::newRow("1920x1080: every cell") << QSize(1920, 1080) << kFullGrid;
    QTest::newRow("3840x2160: every cell, no more") << QSize(3840, 2160) << kFullGrid;
    // Too low for every row: the vertical bar takes room beside.
    QTest::newRow("1920x600: every column beside a bar")
        << QSize(1920, 600) << QSize(1640 + kBar, 465);
    QTest::newRow("1768x1006: the whole grid exactly") << kFullPanel << kFullGrid;
    // One column pixel is missing, so a horizontal bar is needed, but the screen leaves exactly
    // 1006 - 248 = 758 pixels of height. The grid cannot grow by the bar's 14 as it does on
    // 1280x1024.
    QTest::newRow("1767x1006: a pixel short across") << QSize(1767, 1006) << QSize(1639, 758);
}

void tst_Display::filledGridSize()
{
    QFETCH(QSize, screen);
    QTEST(::filledGridSize(screen, kBar), "grid");
}

void tst_Display::layOutFilled_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("helpShown");
    QTest::addColumn<QRect>("rect");
    // A grid of 1640 x 758, 759 wider and 293 higher than laid out.
    QTest::newRow("grid, help covered") << "RzStringGrid1" << false << QRect(24, 216, 1640, 758);
    // Showing the help takes 100 pixels from the grid's height, while its place and width stay the
    // same.
    QTest::newRow("grid, help shown") << "RzStringGrid1" << true << QRect(24, 216, 1640, 658);
    // The sums keep the layout's own position apart from the shift. 759 is 1640 - 881 and 293 is
    // 758 - 465, the amounts by which the grid has grown.
    QTest::newRow("Reset, at the grid's right and bottom")
        << "RzButton1" << false << QRect(920 + 759, 678 + 293, 81, 25);
    QTest::newRow("display_help") << "RzButton2" << false << QRect(920 + 759, 558 + 293, 81, 25);
    QTest::newRow("a counter's label")
        << "RzLabel12" << false << QRect(981 + 759, 651 + 293, 24, 12);
    QTest::newRow("a hint, below the grid")
        << "RzLabel16" << true << QRect(450, 659 + 293, 150, 12);
    // Centred controls move by half the added width, 759 / 2 rounded down to 379, and keep their
    // height above the grid.
    QTest::newRow("title, centred over the grid")
        << "RzLabel1" << false << QRect(292 + 379, 8, 352, 33);
    QTest::newRow("green panel") << "RzPanel1" << false << QRect(292 + 379, 56, 353, 153);
    QTest::newRow("part1") << "RzGroupBox1" << false << QRect(24 + 379, 57, 249, 145);
    // Its position counts from the group box around it, which moves as a whole, so a shift here
    // would move it twice.
    QTest::newRow("inside a group box, as laid out")
        << "StaticText1" << false << QRect(105, 24, 10, 16);
    QTest::newRow("panel") << "MainPanel" << false << QRect(-48, -68, 1768, 1006);
}

void tst_Display::layOutFilled()
{
    QFETCH(QString, control);
    QFETCH(bool, helpShown);
    // A new window for each row, so layOutFilled() starts from the positions of the layout and not
    // from ones that were already shifted.
    QWidget window;
    buildWindowLayout(&window);
    auto *panel = window.findChild<QWidget *>(QStringLiteral("MainPanel"));
    QVERIFY(panel);
    ::layOutFilled(panel, kFullGrid, helpShown);
    auto *w = window.findChild<QWidget *>(control);
    QVERIFY(w);
    // geometry() is relative to the parent widget, and so are the expected rectangles.
    QTEST(w->geometry(), "rect");
}

// Building real widgets needs a QApplication, which the guiless macro would not create.
QTEST_MAIN(tst_Display)
#include "tst_display.moc"
