#pragma once

#include "link/LinkDevice.h"
#include "platform/Clock.h"
#include "platform/FilePath.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class LinkWorkers;

// The link's one error type; raised by OpenLink only, carrying a message text: the failure, as
// the operator knows it, and after it the detail, the device and why it failed.
class ECommsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    ECommsError(const std::string &failure, const std::string &detail);

    // "/dev/ttyUSB0: no such device"; empty when the failure is all there is to say.
    const std::string &detail() const { return m_detail; }

private:
    std::string m_detail;
};

// What became of a request handed to TComm::writeRequest.
struct RequestOutcome
{
    enum class Hold { Unchanged, Began, Ended };

    // Requests to count as sent now: this one when the link took it, and, when the hold ends,
    // the one written during the hold, which has then gone out.
    quint32 sent = 0;
    Hold hold = Hold::Unchanged;
};

// Handler of a receive chunk (at most ChunkCutter::kMaxChunk bytes, never none), valid only
// while the handler runs.
using TReceiveDataEvent
    = std::function<void(QObject *sender, const char *buffer, quint16 bufferLength)>;
// Handler of the loss of the open link's device.
using TLinkLostEvent = std::function<void()>;

// The serial link to the controller: 9600 bit/s 7N1, no flow control, DTR and RTS raised.
// Received bytes are cut into chunks at a gap of more than 100 ms or at 2048 bytes and handed,
// in order, to OnReceiveData on the thread this object lives on (the main thread); what an open
// received is handed over only while that open lasts, never after CloseLink. The gap is
// judged on the link's clock; the device under the link is the serial line unless a test gives
// one of its own.
class TComm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString CommName READ CommName WRITE setCommName)

public:
    using DeviceFactory = std::function<std::unique_ptr<LinkDevice>()>;

    explicit TComm(const Clock &clock, QObject *parent = nullptr);
    ~TComm() override;

    QString CommName() const { return m_commName; }
    // Takes effect at the next OpenLink.
    void setCommName(const QString &name) { m_commName = name; }

    // The configuration file whose section [Ports] maps port names to devices.
    void setPortMapFile(const FilePath &path) { m_portMapFile = path; }

    void OpenLink(); // throws ECommsError
    void CloseLink(); // never fails; harmless on a closed link
    // Queues a copy of the block for the writer; false (nothing sent, then or later) when the
    // link is closed, the length is 0, the writer has ended, or a few blocks already wait for
    // a far end that does not read.
    bool WriteLink(const char *buffer, quint16 length);
    // WriteLink for the poll cycle's requests, one at a time: a request is not written while
    // the one before it is still in the device's output queue, so that a far end that stops
    // taking bytes (a stalled network bridge, a stuck USB adapter) finds no pile of requests
    // to send all at once when it moves again.
    RequestOutcome writeRequest(const char *buffer, quint16 length);
    // Makes the device that each OpenLink opens; none (the default) for the serial line. Used
    // from the next OpenLink on.
    void setDeviceFactory(DeviceFactory factory) { m_makeDevice = std::move(factory); }

    bool isOpen() const;

    TReceiveDataEvent OnReceiveData;
    // The open link's device hung up or vanished (an adapter pulled, the far end closed): no
    // byte will come or go until the link is closed and opened again. Called once per open, on
    // this object's thread, after the chunks received before it; never after CloseLink.
    TLinkLostEvent OnLinkLost;

private:
    // Whether a report of the open counted `openCount` still belongs to the link as it stands.
    bool isCurrentOpen(quint64 openCount) const;
    void deliver(const std::vector<char> &chunk);
    void reportLost();

    const Clock &m_clock;
    QString m_commName = QStringLiteral("COM3");
    FilePath m_portMapFile;
    DeviceFactory m_makeDevice;
    // Both set while the link is open; the workers go first.
    std::unique_ptr<LinkDevice> m_device;
    std::unique_ptr<LinkWorkers> m_workers;
    // Counts the opens, so that a report from a port since closed is told from the open one's.
    quint64 m_openCount = 0;
    // Requests are held back: the output queue was found not moving. Kept over a reopen, whose
    // empty queue then ends the hold at the first request, as a queue that moved again would.
    bool m_held = false;
    // A request written during the hold, not yet counted, not yet seen to have gone out.
    bool m_heldRequestWritten = false;
    // What the output queue held after the last request, as far as the link put it there: a
    // queue that has shrunk since moves, if slowly; one that has not, does not move.
    std::size_t m_queuedAfterLast = 0;
};
