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

} // namespace

TComm::TComm(QObject *parent)
    : TComm(Clock::system(), parent)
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
    m_refusal.clear();
    const QString name = portDevice(m_commName, m_portMapFile);
    if (name.isEmpty())
        throw ECommsError(kCannotOpen);

    std::unique_ptr<LinkDevice> device
        = m_makeDevice ? m_makeDevice() : std::make_unique<SerialDevice>(m_clock);
    const LinkDevice::OpenResult opened = device->open(QFile::encodeName(name).toStdString());
    if (opened != LinkDevice::OpenResult::Opened) {
        if (const std::string why = device->refusal(); !why.empty())
            m_refusal = QStringLiteral("%1 (%2) refused: %3")
                            .arg(m_commName, name, QString::fromStdString(why));
        throw ECommsError(openFailureText(opened));
    }

    // Both run on a worker thread; the queued calls keep the chunks and the loss in order and
    // bring them to this object's thread, inside any modal dialog's loop too. A chunk moves into
    // its call as it is: no copy on either side.
    const quint64 openCount = ++m_openCount;
    auto workers = std::make_unique<LinkWorkers>(
        *device, m_clock,
        [this](std::vector<char> chunk) {
            QMetaObject::invokeMethod(
                this, [this, chunk = std::move(chunk)] { deliver(chunk); }, Qt::QueuedConnection);
        },
        [this, openCount] {
            QMetaObject::invokeMethod(
                this,
                [this, openCount] {
                    if (m_workers && openCount == m_openCount)
                        emit linkLost();
                },
                Qt::QueuedConnection);
        });
    const LinkWorkers::StartResult started = workers->start();
    if (started != LinkWorkers::StartResult::Started) {
        workers.reset();
        device->close();
        throw ECommsError(startFailureText(started));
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

// Requests come once a poll interval, so the one before this one was written an interval ago.
// When it has left the device, this one follows. When it is still there and the queue has not moved
// since, the far end has stopped taking bytes: that request is stale (its reply, if it came now,
// would be judged against a later poll step, and it could fill another step's rows), so it is
// dropped, and this one is written in its place, uncounted. Each later request replaces the one
// before it in the same way, so the queue never holds more than one request, the send counter
// stands still, and when the far end moves again what goes out is a single request no older than
// one interval, whose reply meets its own step; the next request finds the queue empty, counts both
// and ends the hold. Only what the device can drop is replaced: a queue that still holds bytes
// after the drop (a USB adapter's transfer in flight) takes nothing more. A queue that moves but
// has not emptied (an interval shorter than a request takes on the line) is waited for: the request
// is neither written nor counted, and nothing is dropped or logged.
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

void TComm::deliver(const std::vector<char> &chunk)
{
    // A copy, so that a handler may replace the handler while it runs.
    const TReceiveDataEvent handler = OnReceiveData;
    if (handler)
        handler(this, chunk.data(), quint16(chunk.size()));
}
