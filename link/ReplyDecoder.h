#pragma once

#include "link/RegisterMap.h"

#include <QByteArrayView>
#include <QList>
#include <optional>

// Replies are known by their length alone, judged against the poll step that stands when they
// arrive (the reply to step k arrives while the step is k + 1). Colon, address, function,
// byte count and LRC are not examined: that is what the controller's installations rely on.

struct Placement
{
    Target target;
    QString text;
};

// The only chunk length decoded while FPollStep holds `pollStep`; none for 0, 1 and 20 up.
std::optional<int> expectedLength(quint8 pollStep);

// The hex value of a 4-character register field up to its first non-hex character
// (G123 is 0, 0A1Z is 161).
quint16 fieldValue(QByteArrayView field);

// The placements of a reply in the order they are shown, or nothing when the chunk is not a
// reply of the expected length.
std::optional<QList<Placement>> decodeReply(
    quint8 pollStep, QByteArrayView chunk, const QLocale &locale = QLocale());
