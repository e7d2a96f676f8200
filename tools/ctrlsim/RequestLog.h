#pragma once

#include "Faults.h"
#include "Slave.h"

#include <string>
#include <string_view>

namespace ctrlsim {

// One line per request, for people and for tests that follow the traffic:
//   REQ <frame> slave=<n> fn=<n> [addr=<n> qty=<n> | addr=<n> value=<n>] -> reply <n>
//       [exception=<n>] [faults=<kind>[,<kind>...]]
//   IGN <frame> reason=<malformed|lrc|slave|broadcast>
// <frame> is the request from ':' up to, not including, CR LF, with bytes outside ! to ~
// written as \xHH, so that fields never contain blanks.
std::string requestLogLine(std::string_view frame, const Exchange &ex, const Transmission &tx);

} // namespace ctrlsim
