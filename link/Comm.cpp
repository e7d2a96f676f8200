#include "link/Comm.h"

#include "link/PortName.h"
#include "link/SerialPort.h"

#include <QFile>
#include <QMetaObject>

#include <utility>
#include <vector>

namespace {

const char *openFailureText(SerialPort::OpenResult result)
{
    using R = SerialPort::OpenResult;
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
    case R::NoReaderThread:
        return "Unable to create read thread";
    case R::NoWriterThread:
        return "Unable to create write thread";
    }
    return "Error opening serial port";
}

} // namespace

TComm::TComm(QObject *parent)
    : QObject(parent)
{ }

TComm::~TComm()
{
    CloseLink();
}

void TComm::OpenLink()
{
    if (m_port)
        throw ECommsError("This serial port already opened");
    const QString device = portDevice(m_commName, m_portMapFile);
    if (device.isEmpty())
        throw ECommsError(openFailureText(SerialPort::OpenResult::CannotOpen));

    // Both run on a worker thread; the queued calls keep the chunks and the loss in order and
    // bring them to this object's thread, inside any modal dialog's loop too. A chunk moves into
    // its call as it is: no copy on either side.
    const quint64 openCount = ++m_openCount;
    auto port = std::make_unique<SerialPort>(
        [this](std::vector<char> chunk) {
            QMetaObject::invokeMethod(
                this, [this, chunk = std::move(chunk)] { deliver(chunk); }, Qt::QueuedConnection);
        },
        [this, openCount] {
            QMetaObject::invokeMethod(
                this,
                [this, openCount] {
                    if (m_port && openCount == m_openCount)
                        emit linkLost();
                },
                Qt::QueuedConnection);
        });
    const auto result = port->open(QFile::encodeName(device).toStdString());
    if (result != SerialPort::OpenResult::Opened)
        throw ECommsError(openFailureText(result));
    m_port = std::move(port);
}

void TComm::CloseLink()
{
    m_port.reset();
}

bool TComm::WriteLink(const char *buffer, quint16 length)
{
    if (!m_port || buffer == nullptr || length == 0)
        return false;
    return m_port->write(buffer, length);
}

bool TComm::isOpen() const
{
    return m_port != nullptr;
}

void TComm::deliver(const std::vector<char> &chunk)
{
    // A copy, so that a handler may replace the handler while it runs.
    const TReceiveDataEvent handler = OnReceiveData;
    if (handler)
        handler(this, chunk.data(), quint16(chunk.size()));
}
