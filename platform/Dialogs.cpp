/*
 * Runs modal dialogs centred on a screen and asks the user for one line of text. inputQuery builds
 * an InputQuery on the stack, runs it through execCentred and copies the edited text out only
 * after acceptance. The OK and Cancel buttons end that run through QDialog's accept and reject.
 */
#include "platform/Dialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kMaxInputLength = 255;
}

int execCentred(QDialog &dialog)
{
    // Sized before the move, since centring uses the dialog's own rectangle: 320 by 120 on a 1920
    // by 1080 screen at the origin is moved to (800, 480).
    dialog.adjustSize();
    QScreen *screen = dialog.parentWidget() ? dialog.parentWidget()->screen()
                                            : QGuiApplication::primaryScreen();
    if (screen)
        dialog.move(screen->geometry().center() - dialog.rect().center());
    return dialog.exec();
}

InputQuery::InputQuery(const QString &title, const QString &prompt, const QString &text,
                       QWidget *parent)
    : QDialog(parent)
    , m_edit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("InputQuery"));
    setWindowTitle(title);
    setModal(true);
    auto *label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("Prompt"));
    m_edit->setObjectName(QStringLiteral("Edit"));
    // Also cuts a longer initial text, so accepting it unchanged can return less than was passed
    // in.
    m_edit->setMaxLength(kMaxInputLength);
    m_edit->setText(text);
    m_edit->selectAll();
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

QString InputQuery::text() const
{
    return m_edit->text();
}

bool inputQuery(const QString &title, const QString &prompt, QString &text, QWidget *parent)
{
    InputQuery dialog(title, prompt, text, parent);
    // Cancel or Escape leaves the caller's text as it was.
    if (execCentred(dialog) != QDialog::Accepted)
        return false;
    text = dialog.text();
    return true;
}
