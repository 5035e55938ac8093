// A small HTTP listener on a loopback address for the browser logins: the
// identity side sends the browser back to it with the login's outcome. One
// handler serves every method and path. Each connection is served on a
// thread of its own (one request per connection), so handlers may run at
// the same time and must not block; a connection that sends nothing, as a
// browser's spare socket does, holds up no other.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvelin::config {

struct LoopbackRequest {
  std::string method;
  std::string target;    // as sent: "/?a=1"
  std::string path;      // decoded path
  std::string rawQuery;  // target after '?'
  std::string host;      // the Host header
  std::string contentType;
  std::string body;
};

struct LoopbackResponse {
  int status = 200;
  std::string contentType;  // none when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using LoopbackHandler = std::function<void(const LoopbackRequest&, LoopbackResponse&)>;

class LoopbackServer {
 public:
  // Binds host:port (port "0": one the system picks) and serves until
  // stopped. Errors read like "listen tcp 127.0.0.1:11136: bind: address
  // already in use".
  static Result<std::unique_ptr<LoopbackServer>> Listen(const std::string& host, const std::string& port,
                                                        LoopbackHandler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The bound address: "127.0.0.1:53412" ("[::1]:53412" for IPv6 hosts).
  std::string Address() const;
  int Port() const;
  // Stops listening, closes connections that have not sent a whole request
  // and waits for running handlers; idempotent.
  void Stop();

  struct Impl;

 private:
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "host:port", with square brackets around a host that contains ':'.
std::string JoinHostPort(const std::string& host, const std::string& port);

}  // namespace morvelin::config
