// TCP connections for the remote-system clients: tried address by address
// within a time-out, and given up at once when the caller's context ends.
#pragma once

#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::remote {

// A connected, blocking socket. Errors read like "dial tcp <host>:<port>:
// connect: connection refused" ("i/o timeout" past the time-out); the
// context's own error when it ended first. Reads and writes of the socket
// are bounded by the same time-out.
Result<int> DialTcp(const std::string& host, const std::string& port, Duration timeout,
                    const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

// "host:port", the host in square brackets when it holds a colon (IPv6).
std::string JoinHostPort(const std::string& host, const std::string& port);

}  // namespace morvelin::remote
