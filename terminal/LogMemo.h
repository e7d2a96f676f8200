#pragma once

#include <QPlainTextEdit>
#include <QString>

// The traffic log. While it is hidden, which is how an operator mostly runs the terminal, the
// entries it is given wait as text and go into its document when it is shown: a document takes
// each appended line as a block, with its cursor, scroll bar and layout bookkeeping, for lines
// no one sees and most of which the 300-line rule empties away before the log is ever opened.
class LogMemo : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(int waitingEntries READ waitingEntries)

public:
    explicit LogMemo(QWidget *parent = nullptr);

    // Appends one entry as a line of its own: at once while the log is on screen, else when it
    // is shown next.
    void appendEntry(const QString &entry);
    // Empties the log, waiting entries included.
    void clearEntries();
    // Puts the waiting entries into the document now, for a reader of the document while the
    // log is hidden; the log itself needs it only when it is shown.
    void catchUp();
    // How many entries wait for the log to be shown.
    int waitingEntries() const { return m_waitingEntries; }
    // The width at which the memo wraps an entry: its viewport, beside the scroll bar that is
    // always there, less the document's margins. Kept until the memo's size or style changes.
    qreal wrapWidth() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_waiting; // entries, one per line, not yet in the document
    int m_waitingEntries = 0;
    mutable qreal m_wrapWidth = -1; // below 0: to be worked out
};
