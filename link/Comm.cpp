#include "link/Comm.h"

#include "link/LinkWorkers.h"
#include "link/PortName.h"
#include "link/SerialDevice.h"

#include <QFile>
#include <QMetaObject>

#include <utility>
#include <vector>

namespace {

const char kCannotOpen[] = "Error opening serial port";

const char *openFailureText(LinkDevice::OpenResult result)
{
    using R = LinkDevice::OpenResult;
    switch (result) {
    case R::Opened:
    case R::CannotOpen:
        break;
    case R::NotATerminal:
        return "File handle is not a comm handle ";
    case R::CannotFlush:
        // Discarding the stale bytes is the one step at opening that works on the device's
        // buffers: it reports as their set-up does.
        return "Cannot setup comm buffer";
    case R::NoStopSignal:
        return "Unable to create event";
    }
    return kCannotOpen;
}

const char *startFailureText(LinkWorkers::StartResult result)
{
    return result == LinkWorkers::StartResult::NoReaderThread ? "Unable to create read thread"
                                                              : "Unable to create write thread";
}

// The device, then the reason when there is one.
std::string failureDetail(const std::string &device, const std::string &reason)
{
    return reason.empty() ? device : device + ": " + reason;
}

} // namespace

// The failure texts that end in a blank take the detail straight after it.
ECommsError::ECommsError(const std::string &failure, const std::string &detail)
    : std::runtime_error(failure + (failure.empty() || failure.back() == ' ' ? "" : " ") + detail)
    , m_detail(detail)
{ }

TComm::TComm(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{ }

TComm::~TComm()
{
    CloseLink();
}

void TComm::OpenLink()
{
    if (m_workers)
        throw ECommsError("This serial port already opened");
    const QString name = portDevice(m_commName, m_portMapFile);
    if (name.isEmpty())
        throw ECommsError(
            kCannotOpen, failureDetail(m_commName.toStdString(), "no device for this port name"));

    std::unique_ptr<LinkDevice> device
        = m_makeDevice ? m_makeDevice() : std::make_unique<SerialDevice>(m_clock);
    const std::string path = QFile::encodeName(name).toStdString();
    const LinkDevice::OpenResult opened = device->open(path);
    if (opened != LinkDevice::OpenResult::Opened)
        throw ECommsError(openFailureText(opened), failureDetail(path, device->openRefusal()));

    // Both run on a worker thread; the queued calls keep the chunks and the loss in order and
    // bring them to this object's thread, inside any modal dialog's loop too. A chunk moves into
    // its call as it is: no copy on either side. Either may still be queued when the link is
    // closed, or closed and opened again: the open it came from says whether it is delivered.
    const quint64 openCount = ++m_openCount;
    auto workers = std::make_unique<LinkWorkers>(
        *device, m_clock,
        [this, openCount](std::vector<char> chunk) {
            QMetaObject::invokeMethod(
                this,
                [this, openCount, chunk = std::move(chunk)] {
                    if (isCurrentOpen(openCount))
                        deliver(chunk);
                },
                Qt::QueuedConnection);
        },
        [this, openCount] {
            QMetaObject::invokeMethod(
                this,
                [this, openCount] {
                    if (isCurrentOpen(openCount))
                        reportLost();
                },
                Qt::QueuedConnection);
        });
    const LinkWorkers::StartResult started = workers->start();
    if (started != LinkWorkers::StartResult::Started) {
        workers.reset();
        device->close();
        throw ECommsError(startFailureText(started), path);
    }
    m_device = std::move(device);
    m_workers = std::move(workers);
}

void TComm::CloseLink()
{
    // The close drops what the device still holds.
    m_heldRequestWritten = false;
    m_queuedAfterLast = 0;
    if (!m_workers)
        return;
    m_workers.reset();
    m_device->close();
    m_device.reset();
}

bool TComm::WriteLink(const char *buffer, quint16 length)
{
    if (!m_workers || buffer == nullptr || length == 0)
        return false;
    return m_workers->write(buffer, length);
}

// A request still queued an interval after it was written, with the queue not moved since,
// is stale: its reply would be judged against a later step and fill that step's rows. It is
// replaced, uncounted, so that a far end that moves again gets one request no older than an
// interval, and then counts both. Only what the device can drop is replaced; a queue that moves
// but has not emptied is waited for.
RequestOutcome TComm::writeRequest(const char *buffer, quint16 length)
{
    RequestOutcome outcome;
    if (!m_workers || buffer == nullptr || length == 0)
        return outcome;
    const std::size_t pending = m_workers->pendingOutput();
    if (pending == 0) {
        if (std::exchange(m_held, false)) {
            outcome.hold = RequestOutcome::Hold::Ended;
            outcome.sent += std::exchange(m_heldRequestWritten, false) ? 1 : 0;
        }
        const bool written = m_workers->write(buffer, length);
        outcome.sent += written ? 1 : 0;
        m_queuedAfterLast = written ? length : 0;
        return outcome;
    }
    if (pending < m_queuedAfterLast) {
        m_queuedAfterLast = pending;
        return outcome;
    }
    if (!std::exchange(m_held, true))
        outcome.hold = RequestOutcome::Hold::Began;
    m_workers->dropOutput();
    const std::size_t left = m_workers->pendingOutput();
    m_heldRequestWritten = left == 0 && m_workers->write(buffer, length);
    m_queuedAfterLast = left + (m_heldRequestWritten ? length : 0);
    return outcome;
}

bool TComm::isOpen() const
{
    return m_workers != nullptr;
}

bool TComm::isCurrentOpen(quint64 openCount) const
{
    return m_workers && openCount == m_openCount;
}

// Each handler is copied before it runs, so that it may replace itself.
void TComm::deliver(const std::vector<char> &chunk)
{
    const TReceiveDataEvent handler = OnReceiveData;
    if (handler)
        handler(this, chunk.data(), quint16(chunk.size()));
}

void TComm::reportLost()
{
    const TLinkLostEvent handler = OnLinkLost;
    if (handler)
        handler();
}
