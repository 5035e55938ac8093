// The syslog log target: every entry is sent to a syslog collector as
//   <PRI>2024-05-03T14:37:00Z host tag[pid]: body
// (one line; over TCP each message ends with a line feed), where body is the
// entry in the text line form (formatter "" or "text") or as a CEF record
// (formatter "cef"). Facility user; severity from the entry's level.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "infra/log/log.h"
#include "log_forwarding/sinks/netconn.h"
#include "infra/log/structured.h"

namespace morvelin::log {

struct SyslogSettings {
  // "udp" or "tcp" with host "address:port"; empty: the local syslog socket.
  std::string network;
  std::string host;
  std::string tag;        // empty: the program's name
  std::string formatter;  // "", "text" or "cef"
  std::optional<TlsDial> tls;
};

// Connects at once; a collector that cannot be reached is an error. A lost
// connection is dialled again on the next entry.
Result<std::shared_ptr<LoggerI>> NewSyslogLog(const SyslogSettings& settings);

// The CEF record of an entry ("CEF:0|morvelin|gateway|1.0|<level>|<msg>|<sev>|rt=<ms> k=v...").
std::string FormatCef(const Entry& e);

}  // namespace morvelin::log
