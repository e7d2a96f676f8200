#include "terminal/Dialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMaxInputLength = 255;

// Keeps a dialog centred on the screen while it settles its size, which a message box does only
// as it is being shown; once it is up, the operator may move or resize it at will.
class CentreWhileSettling : public QObject
{
public:
    explicit CentreWhileSettling(QDialog &dialog)
        : m_dialog(dialog)
    {
        m_dialog.adjustSize();
        centre();
        m_dialog.installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && !m_settled)
            centre();
        else if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] { m_settled = true; });
        return false;
    }

private:
    void centre()
    {
        QScreen *screen = m_dialog.parentWidget() ? m_dialog.parentWidget()->screen()
                                                  : QGuiApplication::primaryScreen();
        if (screen)
            m_dialog.move(screen->geometry().center() - m_dialog.rect().center());
    }

    QDialog &m_dialog;
    bool m_settled = false;
};

} // namespace

int execCentred(QDialog &dialog)
{
    CentreWhileSettling centring(dialog);
    const int result = dialog.exec();
    // On an X server without a window manager nothing gives the keyboard back to the window
    // the dialog came from once it closes: that window takes it back itself.
    if (QWidget *owner = dialog.parentWidget())
        owner->window()->activateWindow();
    return result;
}

InputQuery::InputQuery(
    const QString &title, const QString &prompt, const QString &text, QWidget *parent)
    : QDialog(parent)
    , m_edit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("InputQuery"));
    setWindowTitle(title);
    setModal(true);
    auto *label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("Prompt"));
    m_edit->setObjectName(QStringLiteral("Edit"));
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
    if (execCentred(dialog) != QDialog::Accepted)
        return false;
    text = dialog.text();
    return true;
}
