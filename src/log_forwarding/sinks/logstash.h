// The Logstash target (JSON lines over TCP or UDP, optionally TLS, with
// reconnection) and the Logz.io TCP target (JSON lines carrying the account
// token, over TLS with the server verified).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "log_forwarding/sinks/netconn.h"
#include "log_forwarding/sinks/sinks.h"

namespace morvelin::log {

struct LogsatshConf {
  std::string LogsatshDns;       // host:port
  std::string LogsatshProtocol;  // "tcp" or "udp"
  std::optional<TlsConfiguration> LogsatshTlsConfig;
};

class LogstashWriter {
 public:
  // `wait` sleeps between attempts (tests record the pauses instead).
  using Wait = std::function<void(std::chrono::milliseconds)>;
  LogstashWriter(LogsatshConf cfg, int maxRetries = 10,
                 std::chrono::milliseconds retryInterval = std::chrono::milliseconds(10), Wait wait = nullptr)
      : cfg_(std::move(cfg)), maxRetries_(maxRetries), retryInterval_(retryInterval), wait_(std::move(wait)) {}
  Result<void> Connect() { return reconnect(); }
  // Writes the bytes, reconnecting after a failed write and waiting
  // retryInterval x 2^i between attempts; a failed reconnection ends at once.
  Result<size_t> Write(std::string_view bytes);
  // Closes the connection made by the first successful Connect, if any.
  CloseTargetFunc GetDefFunc();

 private:
  Result<void> reconnect();
  LogsatshConf cfg_;
  int maxRetries_;
  std::chrono::milliseconds retryInterval_;
  Wait wait_;
  std::mutex mu_;
  std::shared_ptr<NetConn> conn_;
};

// Never fails: a server that cannot be reached is tried again by the first
// entry. The closer closes the first connection (none if it failed).
TargetLogger NewLogstashLog(const std::string& dns, const std::string& protocol,
                            const std::optional<TlsConfiguration>& tls,
                            std::chrono::milliseconds retryInterval = std::chrono::milliseconds(10));

struct LogzioTcpOptions {
  std::string address = "listener.logz.io:5052";  // the listener's TLS port
  std::string rootsPem;                           // empty: the system's authorities
  int rounds = 3;                                 // new connections tried per entry
  // The HTTPS listener ("/?token=<token>") and the sender's batching.
  std::string httpsURL = "https://listener.logz.io:8071";
  std::chrono::milliseconds drainInterval = std::chrono::seconds(5);
  std::chrono::milliseconds closeWait = std::chrono::seconds(30);
};

// "tcp" or "https"; anything else fails with "invalid logz.io protocol".
Result<TargetLogger> NewLogzIO(const std::string& token, const std::string& protocol, const std::string& logType,
                               const std::map<std::string, std::string>& extra, const LogzioTcpOptions& opts = {});

// The HTTPS sender: entries of every level as JSON lines ("@timestamp",
// "message"), queued and posted in batches (every drainInterval or at 3 MB),
// each batch tried 3 times. The closer sends what is queued and waits, at
// most closeWait, for it; entries written after it are dropped.
Result<TargetLogger> NewLogzIOHTTP(const std::string& token, const LogzioTcpOptions& opts = {});

}  // namespace morvelin::log
