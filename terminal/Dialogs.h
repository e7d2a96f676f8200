#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// Runs a dialog modally, centred on the screen; returns its result. The window the dialog
// belongs to has the keyboard again afterwards.
int execCentred(QDialog &dialog);

// A one-line text query: a prompt above an edit field of at most 255 characters that starts
// with the given text, all of it selected, and the buttons "OK" (the default) and "Cancel".
class InputQuery : public QDialog
{
    Q_OBJECT
public:
    InputQuery(const QString &title, const QString &prompt, const QString &text,
        QWidget *parent = nullptr);
    QString text() const;

private:
    QLineEdit *m_edit;
};

// True with the edited text when the operator pressed "OK".
bool inputQuery(
    const QString &title, const QString &prompt, QString &text, QWidget *parent = nullptr);
