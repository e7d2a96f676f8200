#include "link/LinkSupervisor.h"

#include "link/Comm.h"
#include "platform/MessageTimer.h"

#include <QCoreApplication>

#include <exception>

LinkSupervisor::LinkSupervisor(TComm &comm, const Clock &clock, LogLine log, QObject *parent)
    : QObject(parent)
    , m_comm(comm)
    , m_log(std::move(log))
{
    setObjectName(QStringLiteral("LinkSupervisor"));
    m_reopenTimer = new MessageTimer(clock, this);
    m_reopenTimer->setObjectName(QStringLiteral("ReopenTimer"));
    m_reopenTimer->setInterval(kReopenIntervalMs);
    connect(m_reopenTimer, &MessageTimer::timeout, this, &LinkSupervisor::reopenTimerTimer);
    m_comm.OnLinkLost = [this] { linkLost(); };
}

void LinkSupervisor::open()
{
    m_reopenTimer->setEnabled(false);
    openNoted();
}

// Opens the link, noting why when it fails; the error goes on to the caller.
void LinkSupervisor::openNoted()
{
    try {
        m_comm.OpenLink();
    } catch (const ECommsError &error) {
        m_openFailure
            = QString::fromStdString(error.detail().empty() ? error.what() : error.detail());
        throw;
    } catch (const std::exception &error) {
        m_openFailure = QString::fromUtf8(error.what());
        throw;
    }
    m_openFailure.clear();
}

std::optional<QString> LinkSupervisor::openAtStart()
{
    try {
        open();
        m_log(QCoreApplication::translate("LinkSupervisor", "串口打开成功！"));
        return std::nullopt;
    } catch (const ECommsError &error) {
        const QString detail = QString::fromUtf8(error.detail());
        m_log(QCoreApplication::translate("LinkSupervisor", "串口打开失败！")
            + (detail.isEmpty() ? QString() : u' ' + detail));
        return detail.isEmpty() ? QString::fromUtf8(error.what()) : detail;
    } catch (const std::exception &error) {
        m_log(QCoreApplication::translate("LinkSupervisor", "串口打开失败！"));
        return QString::fromUtf8(error.what());
    }
}

void LinkSupervisor::close()
{
    m_reopenTimer->setEnabled(false);
    m_comm.CloseLink();
}

// Only a request the link took counts as sent, so that "发送" can be held against "接收"; while
// the line does not move the link takes none.
quint32 LinkSupervisor::sendRequest(const char *frame, quint16 length)
{
    const RequestOutcome outcome = m_comm.writeRequest(frame, length);
    if (outcome.hold == RequestOutcome::Hold::Began)
        m_log(QStringLiteral("send held back: the port is not sending"));
    else if (outcome.hold == RequestOutcome::Hold::Ended)
        m_log(QStringLiteral("send goes on: the port is sending again"));
    return outcome.sent;
}

bool LinkSupervisor::isReopening() const
{
    return m_reopenTimer->enabled();
}

// The device is let go at once, since a USB adapter plugged back in gets its old name only when
// nothing holds the old device any more.
void LinkSupervisor::linkLost()
{
    m_comm.CloseLink();
    m_reopenTimer->setEnabled(true);
    reportChange();
}

// The same port, as the port command reopens it: the counters and the poll step go on. A
// failed attempt says nothing, so that hours without the device neither flood the log nor
// cover the screen with boxes.
void LinkSupervisor::reopenTimerTimer()
{
    try {
        openNoted();
    } catch (const std::exception &) {
        return;
    }
    m_reopenTimer->setEnabled(false);
    m_log(QStringLiteral("COM restart!"));
    reportChange();
}

void LinkSupervisor::reportChange()
{
    if (OnLinkChanged)
        OnLinkChanged();
}
