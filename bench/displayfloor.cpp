// The display floor under the terminal's CPU per request on a screen: a bare full-screen Qt
// Widgets window that repaints, per request, what the terminal's screen repaints (the send
// counter and the step's read-outs and cells emptied at the tick; the receive and decode
// counters and the same read-outs and cells filled when a reply of the step's length comes),
// each a plain text in the terminal's face for it, in its own rectangle where the terminal's
// layout puts it, over the terminal's own link (TComm, its reader and writer). It paints only
// the rectangles that changed, and changes 20 ms apart in one paint, as the terminal's paints
// go, so that what the terminal costs beyond it is its window's own work: the log, the decoding, its controls and their painting.
//   displayfloor DEVICE INTERVAL_MS
// SIGTERM ends it at once.

#include "link/Comm.h"
#include "link/StepMap.h"
#include "link/TickPlan.h"
#include "terminal/Controls.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QStaticText>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <variant>

namespace {

// The rectangles the terminal repaints, where its screen puts them on a 1024 x 768 screen: its
// three counters, its read-outs (the room's two in large figures, the others beside their
// names) and the grid's cells in view (18 pixels a row, 64 a unit's column; the first four
// units' columns and 24 rows show, the rest lie scrolled out and are not painted).
QRect counterRect(int i)
{
    return {928, 628 + 24 * i, 47, 20};
}

std::optional<QRect> targetRect(const Target &target)
{
    if (const auto *cell = std::get_if<GridCell>(&target)) {
        if (cell->col < 4 || cell->col >= 8 || cell->row < 1 || cell->row > 24)
            return std::nullopt;
        return QRect(646 + 64 * (cell->col - 4), 262 + 18 * (cell->row - 1), 63, 17);
    }
    // In the order of ReadOut: the room's humidity and temperature, then the others.
    static const QRect readOuts[] = {{472, 167, 113, 49}, {472, 103, 113, 49}, {133, 107, 20, 16},
        {133, 139, 20, 16}, {773, 108, 20, 16}, {773, 132, 20, 16}, {773, 156, 20, 16},
        {133, 171, 20, 16}, {773, 181, 20, 16}, {773, 200, 20, 16}};
    return readOuts[int(std::get<ReadOut>(target))];
}

bool isLarge(const Target &target)
{
    return target == Target(ReadOut::RoomTemperature) || target == Target(ReadOut::RoomHumidity);
}

// Plain texts in their rectangles, each in the face the terminal draws it in; a changed text
// repaints its rectangle alone, and Qt brings the rectangles changed in one pass of the event
// loop to the screen in one paint, each rectangle painted as it is.
class Screen : public QWidget
{
public:
    void setText(const QRect &rect, const QFont &font, const QString &text)
    {
        Entry &held = m_texts[{rect.x(), rect.y()}];
        held.rect = rect;
        held.font = &font;
        if (held.text == text)
            return;
        held.text = text;
        m_dirty |= rect;
    }

    // What changed since the last call goes to the screen, each rectangle as it is; the first
    // change after a paint waits kTogether, and what changes meanwhile (a reply just before the
    // next tick, and the tick) goes in the same paint, as the eye cannot tell them apart.
    void repaintChanged()
    {
        if (m_held)
            return;
        m_held = true;
        QTimer::singleShot(kTogether, this, [this] {
            m_held = false;
            update(m_dirty);
            m_dirty = QRegion();
        });
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const QRegion &region = event->region();
        for (const QRect &rect : region)
            painter.fillRect(rect, QColor(0xF0, 0xF0, 0xF0));
        for (const auto &[at, entry] : m_texts) {
            if (entry.text.isEmpty() || !region.intersects(entry.rect))
                continue;
            // Qt's own cache of a laid-out text, kept per face and text.
            QStaticText &text = m_laidOut[{entry.font, entry.text}];
            if (text.text().isEmpty()) {
                text.setText(entry.text);
                text.prepare(QTransform(), *entry.font);
            }
            painter.setFont(*entry.font);
            const QSizeF size = text.size();
            painter.drawStaticText(entry.rect.center() - QPointF(size.width(), size.height()) / 2,
                text);
        }
    }

private:
    struct Entry
    {
        QRect rect;
        const QFont *font = nullptr;
        QString text;
    };
    std::map<std::pair<int, int>, Entry> m_texts;
    QHash<std::pair<const QFont *, QString>, QStaticText> m_laidOut;
    static constexpr int kTogether = 20; // ms, as the terminal's paints
    QRegion m_dirty;
    bool m_held = false;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: displayfloor DEVICE INTERVAL_MS\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    // The X set-up the terminal uses: the backing store goes along the connection, without a
    // round trip per paint over memory shared with the server.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    QFile ports(dir.filePath(QStringLiteral("Config.ini")));
    if (!dir.isValid() || !ports.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "displayfloor: cannot write the port map\n");
        return 1;
    }
    ports.write(QByteArray("[Ports]\nCOM1=") + argv[1] + "\n");
    ports.close();
    TComm comm(Clock::system());
    comm.setPortMapFile(ports.fileName());
    comm.setCommName(QStringLiteral("COM1"));
    try {
        comm.OpenLink();
    } catch (const ECommsError &error) {
        std::fprintf(stderr, "displayfloor: %s\n", error.what());
        return 1;
    }

    Screen screen;
    // The terminal's faces: the room's read-outs in their own, the rest in the panel's.
    const QFont small = layoutFont(QStringLiteral("宋体"), 12);
    const QFont large = layoutFont(QStringLiteral("宋体"), 29);
    quint32 counters[3] = {};
    const auto count = [&](int i) {
        screen.setText(counterRect(i), small, QString::number(++counters[i]));
    };
    quint8 expecting = 0; // the step whose reply would come next
    const auto show = [&](bool filled) {
        for (const Placement &placement : kStepMap[expecting].placements()) {
            if (const auto rect = targetRect(placement.target))
                screen.setText(*rect, isLarge(placement.target) ? large : small,
                    filled ? QStringLiteral("12.3") : QString());
        }
    };
    comm.OnReceiveData = [&](QObject *, const char *, quint16 length) {
        count(1);
        if (length == kStepMap[expecting].replyLength) {
            show(true);
            count(2);
        }
        screen.repaintChanged();
    };
    // Without a window manager the screen's size is set by hand, as the terminal does.
    screen.setGeometry(QGuiApplication::primaryScreen()->geometry());
    screen.showFullScreen();

    quint8 step = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(std::atoi(argv[2]));
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const TickPlan plan = planTick(step, 1);
        step = plan.nextPollStep;
        expecting = quint8(plan.step);
        show(false);
        count(0);
        screen.repaintChanged();
        comm.WriteLink(plan.frame.data(), quint16(plan.frame.size()));
    });
    timer.start();
    return app.exec();
}
