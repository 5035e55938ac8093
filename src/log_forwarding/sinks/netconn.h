// Stream and datagram connections for the log targets that speak plain
// sockets (syslog, Logstash, Logz.io over TCP): UDP, TCP, TCP with TLS
// (server certificate and host name verified) and local datagram sockets.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::log {

struct TlsDial {
  // PEM certificates of the authorities to trust; empty: the system's.
  std::string rootsPem;
};

class NetConn {
 public:
  virtual ~NetConn() = default;
  // Writes all of `bytes` (one datagram for UDP and local sockets).
  virtual Result<void> Write(std::string_view bytes) = 0;
};

// network: "udp", "tcp" or "unixgram" (address is then a socket path).
// With tls set, network must be "tcp". Every step is bounded by `timeout`,
// and so is each later write.
Result<std::unique_ptr<NetConn>> Dial(std::string_view network, std::string_view address,
                                      const std::optional<TlsDial>& tls,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace morvelin::log
