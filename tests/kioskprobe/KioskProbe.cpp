// A test hook, never installed: the kiosk test loads it into the real terminal through Qt's
// generic plugin mechanism (QT_QPA_GENERIC_PLUGINS=corvanekioskprobe, QT_PLUGIN_PATH), so the
// terminal's own code knows nothing of it. For every line the test writes to the terminal's
// standard input it writes one line "PROBE {json}" to standard output: what the window shows
// (geometry, state, the active window, the focus, the scroll bars, every named control, the
// log's view) and what happened to the main window since start (moves, resizes, state changes).
// A line "grab PATH" first saves what the X server shows on the whole screen to PATH (PNG, in
// the screen's own pixels), "grab PATH X Y WIDTH HEIGHT" a part of it; a line "grid" adds the
// grid's view: its scroll bars and, for every cell, its text and the part of it in view.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <unistd.h>

namespace {

QJsonArray rectJson(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint()), w->size());
}

QWidget *mainForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainForm"))
            return w;
    return nullptr;
}

class Probe : public QObject
{
public:
    Probe()
        : m_stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_stdin, &QSocketNotifier::activated, this, &Probe::answer);
        // Also loaded into the application object that Scale=auto makes to look at the screen
        // before the terminal's own, which has no widgets.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WinIdChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (watched->isWidgetType() && watched->objectName() == QLatin1String("MainForm")) {
                QJsonObject entry = windowJson(static_cast<QWidget *>(watched));
                entry.insert(QStringLiteral("event"), int(event->type()));
                m_history.append(entry);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static QJsonObject windowJson(QWidget *w)
    {
        return {{"frame", rectJson(w->frameGeometry())}, {"geometry", rectJson(w->geometry())},
            {"state", int(w->windowState())},
            {"frameless", bool(w->windowFlags() & Qt::FramelessWindowHint)},
            {"active", w->isActiveWindow()}, {"visible", w->isVisible()},
            {"winId", QString::number(w->internalWinId())}};
    }

    void answer()
    {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            m_stdin.setEnabled(false);
            return;
        }
        m_input.append(buffer, got);
        for (qsizetype end; (end = m_input.indexOf('\n')) >= 0;) {
            const QByteArray command = m_input.left(end).trimmed();
            m_input.remove(0, end + 1);
            QJsonObject s;
            if (command.startsWith("grab "))
                s.insert("grabbed", grab(command.mid(5)));
            if (command == "grid")
                s.insert("grid", gridJson());
            write(s);
        }
    }

    // "PATH" or "PATH X Y WIDTH HEIGHT", a part of the screen in its own pixels.
    static bool grab(const QByteArray &arguments)
    {
        const QList<QByteArray> words = arguments.split(' ');
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen || (words.size() != 1 && words.size() != 5))
            return false;
        QPixmap shot;
        if (words.size() == 1) {
            shot = screen->grabWindow(0);
        } else {
            // The X server's own pixels: grabWindow takes a part in the screen's logical ones.
            const qreal ratio = screen->devicePixelRatio();
            shot = screen->grabWindow(0, qRound(words[1].toInt() / ratio),
                qRound(words[2].toInt() / ratio), qCeil(words[3].toInt() / ratio),
                qCeil(words[4].toInt() / ratio));
        }
        return shot.save(QString::fromLocal8Bit(words[0]));
    }

    void write(QJsonObject s) const
    {
        const QJsonObject shown = snapshot();
        for (auto it = shown.begin(); it != shown.end(); ++it)
            s.insert(it.key(), it.value());
        const QByteArray line = "PROBE " + QJsonDocument(s).toJson(QJsonDocument::Compact) + '\n';
        for (qsizetype done = 0; done < line.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, line.constData() + done, line.size() - done);
            if (n <= 0)
                return;
            done += n;
        }
    }

    static QJsonObject barJson(const QScrollBar *bar)
    {
        return {{"visible", bar->isVisible()}, {"value", bar->value()}, {"min", bar->minimum()},
            {"max", bar->maximum()}, {"rect", rectJson(globalRect(bar))}};
    }

    // The grid through its invokable functions: cells as [col, row, text, part in view].
    static QJsonObject gridJson()
    {
        QWidget *form = mainForm();
        auto *grid = form ? form->findChild<QAbstractScrollArea *>(QStringLiteral("RzStringGrid1"))
                          : nullptr;
        int cols = 0;
        int rows = 0;
        if (!grid || !QMetaObject::invokeMethod(grid, "colCount", Q_RETURN_ARG(int, cols))
            || !QMetaObject::invokeMethod(grid, "rowCount", Q_RETURN_ARG(int, rows)))
            return {};
        QJsonArray cells;
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < cols; ++col) {
                QString text;
                QRect shown;
                QMetaObject::invokeMethod(
                    grid, "cell", Q_RETURN_ARG(QString, text), Q_ARG(int, col), Q_ARG(int, row));
                QMetaObject::invokeMethod(grid, "visibleCellRect", Q_RETURN_ARG(QRect, shown),
                    Q_ARG(int, col), Q_ARG(int, row));
                const QRect global = shown.isEmpty()
                    ? QRect()
                    : QRect(grid->viewport()->mapToGlobal(shown.topLeft()), shown.size());
                cells.append(QJsonArray{col, row, text, rectJson(global)});
            }
        }
        return {{"viewport", rectJson(globalRect(grid->viewport()))},
            {"hbar", barJson(grid->horizontalScrollBar())},
            {"vbar", barJson(grid->verticalScrollBar())}, {"cells", cells}};
    }

    QJsonObject snapshot() const
    {
        QJsonObject s;
        QWidget *form = mainForm();
        QWidget *active = QApplication::activeWindow();
        s.insert("active", active ? active->windowTitle() : QString());
        QWidget *focus = QApplication::focusWidget();
        s.insert("focus", focus ? focus->objectName() : QString());
        const QScreen *screen = QGuiApplication::primaryScreen();
        s.insert("dpr", screen ? screen->devicePixelRatio() : 1.0);
        QJsonArray windows;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            QJsonArray buttons;
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
                if (b->isVisible())
                    buttons.append(
                        QJsonObject{{"text", b->text()}, {"rect", rectJson(globalRect(b))}});
            windows.append(QJsonObject{{"title", w->windowTitle()},
                {"winId", QString::number(w->internalWinId())}, {"buttons", buttons}});
        }
        s.insert("windows", windows);
        s.insert("history", m_history);
        if (!form)
            return s;
        s.insert("main", windowJson(form));

        QRect viewport = globalRect(form);
        QJsonObject bars;
        for (const char *name : {"HorzScrollBar", "VertScrollBar"}) {
            auto *bar
                = form->findChild<QScrollBar *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
            if (!bar)
                continue;
            bars.insert(QLatin1String(name), barJson(bar));
            if (bar->isVisible()) {
                if (bar->orientation() == Qt::Horizontal)
                    viewport.setBottom(globalRect(bar).top() - 1);
                else
                    viewport.setRight(globalRect(bar).left() - 1);
            }
        }
        s.insert("bars", bars);
        s.insert("viewport", rectJson(viewport));

        QJsonObject controls;
        for (QWidget *w : form->findChildren<QWidget *>()) {
            if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            controls.insert(w->objectName(),
                QJsonObject{{"rect", rectJson(globalRect(w))}, {"visible", w->isVisible()},
                    {"pos", QJsonArray{w->x(), w->y()}}});
        }
        s.insert("controls", controls);
        // The texts of the link's status and of the alarm banner.
        QJsonObject texts;
        for (const char *name : {"LinkStatus", "AlarmBanner"})
            if (QWidget *w = form->findChild<QWidget *>(QLatin1String(name)))
                texts.insert(QLatin1String(name), w->property("text").toString());
        s.insert("texts", texts);

        if (auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))) {
            const QRect view = memo->viewport()->rect();
            const QTextCursor first = memo->cursorForPosition(view.topLeft() + QPoint(2, 2));
            const QTextCursor last = memo->cursorForPosition(view.bottomLeft() + QPoint(2, -2));
            s.insert("memo",
                QJsonObject{{"visible", memo->isVisible()},
                    {"blocks", memo->document()->blockCount()},
                    {"waiting", memo->property("waitingEntries").toInt()},
                    {"first", first.blockNumber()}, {"firstText", first.block().text()},
                    {"last", last.blockNumber()}, {"value", memo->verticalScrollBar()->value()},
                    {"max", memo->verticalScrollBar()->maximum()},
                    {"rect", rectJson(globalRect(memo->viewport()))}});
        }
        return s;
    }

    QSocketNotifier m_stdin;
    QByteArray m_input;
    QJsonArray m_history;
};

} // namespace

class KioskProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "kioskprobe.json")
public:
    QObject *create(const QString &, const QString &) override { return new Probe; }
};

#include "KioskProbe.moc"
