#include "terminal/CellTextCache.h"
#include "terminal/Controls.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// The grid, the counters and the read-outs draw their texts from kept glyphs: what they draw must
// be, pixel for pixel, what drawing each text afresh gives, for every text they can hold, in each
// of their fonts and every height they can have.
class tst_CellTextCache : public QObject
{
    Q_OBJECT

private slots:
    void drawsWhatDrawTextDraws_data();
    void drawsWhatDrawTextDraws();
    void startsAgainWhenFull();
};

void tst_CellTextCache::drawsWhatDrawTextDraws_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    // The grid's and the counters' font, the read-outs' font, and the window's own.
    const struct
    {
        const char *name;
        QFont font;
    } fonts[] = {
        {"panel", layoutFont(QStringLiteral("宋体"), 12)},
        {"read-out", layoutFont(QStringLiteral("宋体"), 29)},
        {"window", layoutFont(QStringLiteral("MS Sans Serif"), 11)},
    };
    for (const auto &f : fonts) {
        const auto row = [&](const char *what, const QString &text) {
            QTest::addRow("%s: %s", f.name, what) << f.font << text;
        };
        row("value", QStringLiteral("23.5"));
        row("counter", QStringLiteral("4294967295"));
        row("negative", QStringLiteral("-120"));
        row("decimal comma", QStringLiteral("655,4"));
        row("number wider than the cell", QStringLiteral("1234567890123456789012345"));
        row("descenders and signs", QStringLiteral("gjpqy ~!@#$%^&*()_+{}|:<>?"));
        row("blanks at the ends", QStringLiteral("  12  "));
        row("wider than the cell", QStringLiteral("Temperature Proportional Band"));
        row("CJK, a fallback face", QStringLiteral("运行 12"));
        row("tab and line break", QStringLiteral("1\t2\n3"));
        row("empty", QString());
    }
}

void tst_CellTextCache::drawsWhatDrawTextDraws()
{
    QFETCH(QFont, font);
    QFETCH(QString, text);
    CellTextCache cache;
    // A label sizes itself by the advance, which is kept as well.
    QCOMPARE(cache.advance(text, font), QFontMetrics(font).horizontalAdvance(text));
    // Grid cells, a counter's pane, a read-out's pane, rectangles too low and too narrow.
    for (const QRect &cell : {QRect(2, 0, 60, StringGrid::kRowHeight), QRect(5, 3, 60, 13),
             QRect(0, 7, 60, 17), QRect(1, 1, 60, 30), QRect(3, 2, 6, 18), QRect(3, 1, 45, 18),
             QRect(26, 1, 85, 47)}) {
        QImage expected(120, 50, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        QImage drawn = expected;
        {
            QPainter p(&expected);
            p.setFont(font);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        for (int pass = 0; pass < 2; ++pass) { // laid out, then from what was kept
            drawn.fill(Qt::white);
            QPainter p(&drawn);
            p.setFont(font);
            cache.draw(p, cell, text);
            p.end();
            QVERIFY2(drawn == expected,
                qPrintable(QStringLiteral("cell %1,%2 %3x%4, pass %5")
                               .arg(cell.x())
                               .arg(cell.y())
                               .arg(cell.width())
                               .arg(cell.height())
                               .arg(pass)));
        }
    }
}

// Past its bound the cache starts again and still draws every text right.
void tst_CellTextCache::startsAgainWhenFull()
{
    const QFont font = layoutFont(QStringLiteral("MS Sans Serif"), 11);
    CellTextCache cache;
    const QRect cell(0, 0, 60, StringGrid::kRowHeight);
    QImage image(60, StringGrid::kRowHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setFont(font);
    for (int i = 0; i <= CellTextCache::kMaxTexts; ++i)
        cache.draw(p, cell, QString::number(i));
    p.end();

    for (const int value : {0, int(CellTextCache::kMaxTexts)}) {
        QImage expected = image;
        expected.fill(Qt::white);
        QImage drawn = expected;
        QPainter e(&expected);
        e.setFont(font);
        e.drawText(
            cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(value));
        e.end();
        QPainter d(&drawn);
        d.setFont(font);
        cache.draw(d, cell, QString::number(value));
        d.end();
        QVERIFY(drawn == expected);
    }
}

QTEST_MAIN(tst_CellTextCache)
#include "tst_celltextcache.moc"
