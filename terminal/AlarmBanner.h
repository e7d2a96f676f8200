#pragma once

#include <QWidget>

// The banner of an alarm that waits for the operator: its time and what raised it, on red, in
// the free corner above the left group box. Hidden while no alarm waits.
class AlarmBanner : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text)

public:
    explicit AlarmBanner(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Shows `text` (one or two lines); an empty text hides the banner.
    void setText(const QString &text);

    // The key that acknowledges it, as the banner and the README name it.
    static constexpr const char *kAcknowledgeKey = "Ctrl+Q";

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
