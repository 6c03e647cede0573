// Whether the MySQL server answers, without an account: the readiness check
// of a server behind a load balancer, asked every few seconds.
//
// The check connects over TCP, reads the server's greeting (the handshake
// packet) and then completes the exchange by answering it as a client of a
// user name no installation has, without a password, and reading the
// server's reply. A connection left in the middle of the handshake counts as
// a connection error of this host, and the server blocks a host after
// max_connect_errors of them in a row (100 by default): a probe that only
// read the greeting would lock the application out within minutes. A failed
// sign-in does not count there. The server's reply, an error or not, means
// it answers; the connection is then closed.
#pragma once

#include <string>

#include "base/Status.h"

namespace orv {

// The user name the check gives; made to name no real account.
inline constexpr const char* kGreetingProbeUser = "orvandel-readiness-check";

// Success when the server at host:port sends its greeting and answers the
// probe within timeoutMs; else kErrUnableToConnect with what went wrong.
[[nodiscard]] TStatus ServerGreets(const std::string& host, int port, int timeoutMs);

}  // namespace orv
