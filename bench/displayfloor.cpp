// The display floor under the terminal's CPU per request on a screen: a bare full-screen Qt
// Widgets window that repaints, per request, what the terminal's screen repaints (the send
// counter and the step's read-outs and cells emptied at the tick; the receive and decode
// counters and the same read-outs and cells filled when a reply of the step's length comes),
// each a plain text in its own rectangle where the terminal's layout puts it, over the
// terminal's own link (TComm, its reader and writer), so that what the terminal costs beyond it
// is its window's own work: the log, the decoding, its controls and their painting.
//   displayfloor DEVICE INTERVAL_MS
// SIGTERM ends it at once.

#include "link/Comm.h"
#include "link/StepMap.h"
#include "link/TickPlan.h"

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
#include <variant>

namespace {

// The rectangles the terminal repaints, on a 1024 x 768 screen: its three counters, its read-outs
// and the grid's cells (18 pixels a row, 44 a column).
QRect counterRect(int i)
{
    return {872, 532 + 24 * i, 49, 20};
}

QRect targetRect(const Target &target)
{
    if (const auto *cell = std::get_if<GridCell>(&target))
        return {-24 + 2 + 44 * cell->col, 148 + 2 + 18 * cell->row, 43, 17};
    const int readOut = int(std::get<ReadOut>(target));
    return {121 + 120 * (readOut % 6), 4 + 56 * (readOut / 6), 113, 49};
}

// Plain texts in their rectangles; a changed text repaints its rectangle alone.
class Screen : public QWidget
{
public:
    void setText(const QRect &rect, const QString &text)
    {
        QString &held = m_texts[{rect.x(), rect.y()}].second;
        m_texts[{rect.x(), rect.y()}].first = rect;
        if (held == text)
            return;
        held = text;
        m_dirty |= rect;
    }

    // What changed since the last call goes to the screen, each rectangle as it is.
    void repaintChanged()
    {
        update(m_dirty);
        m_dirty = QRegion();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0xF0, 0xF0, 0xF0));
        for (const auto &[at, entry] : m_texts) {
            if (!entry.first.intersects(event->rect()) || entry.second.isEmpty())
                continue;
            // Qt's own cache of a laid-out text, kept per distinct text.
            QStaticText &text = m_laidOut[entry.second];
            if (text.text().isEmpty())
                text.setText(entry.second);
            const QSizeF size = text.size();
            painter.drawStaticText(entry.first.center() - QPointF(size.width(), size.height()) / 2,
                text);
        }
    }

private:
    std::map<std::pair<int, int>, std::pair<QRect, QString>> m_texts;
    QHash<QString, QStaticText> m_laidOut;
    QRegion m_dirty;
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
    quint32 counters[3] = {};
    const auto count = [&](int i) { screen.setText(counterRect(i), QString::number(++counters[i])); };
    quint8 expecting = 0; // the step whose reply would come next
    const auto show = [&](bool filled) {
        for (const Placement &placement : kStepMap[expecting].placements())
            screen.setText(targetRect(placement.target), filled ? QStringLiteral("12.3") : QString());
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
