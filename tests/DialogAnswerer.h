#pragma once

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <list>

// Answers modal dialogs in the order they open, from a timer that runs inside their own loops.
// A dialog nobody asked for is closed and noted, so that a test never hangs on one.
class DialogAnswerer : public QObject
{
public:
    using Act = std::function<void(QDialog *)>;

    DialogAnswerer()
    {
        connect(&m_poll, &QTimer::timeout, this, &DialogAnswerer::poll);
        m_poll.start(20);
    }

    // `act` gets the next dialog and answers it.
    void expect(Act act) { m_queue.push_back(std::move(act)); }
    bool allAnswered() const { return m_queue.empty(); }

    // The dialogs nobody asked for, and what went wrong with those that were expected.
    QStringList unexpected;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (m_queue.empty()) {
            unexpected << dialog->objectName() + QStringLiteral(": ") + dialog->windowTitle()
                    + QStringLiteral(" ") + dialog->property("text").toString();
            dialog->done(QDialog::Rejected);
            return;
        }
        const Act act = std::move(m_queue.front());
        m_queue.pop_front();
        act(dialog);
    }

    QTimer m_poll;
    std::list<Act> m_queue;
};
