// Serving a command tree over HTTP (library mv_cli_http, which links
// cpp-httplib; the Command members RegisterHTTP, ServeHTTP,
// ListenAndServeHTTP, Serve and RPC live there).
//
// A request's path selects the command (the root's router table first, else
// the path's words) and its form fields become flags; the run's output is
// the reply body: 200, or 404 / 405 / 500 with the error text appended.
// The served commands run without any authentication of the caller: bind to
// loopback or put something in front that checks callers.
// The server's workers (the larger of 8 and one fewer than the processors)
// each serve one connection at a time; at most as many more connections
// wait for one, and a connection accepted past those is closed at once,
// unread. A request's body may hold at most kServedBodyMost bytes (the
// served commands take flags): one past it is answered 413, "ERR! the
// request body is larger than 1048576 bytes", as well as one that does
// not arrive in its time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::cli {

class Command;

// The most bytes a served request's body may hold.
inline constexpr size_t kServedBodyMost = size_t{1} << 20;

// A bound listening socket that Command::Serve serves on.
class Listener {
 public:
  // Binds host:port; port 0 picks a free port.
  static Result<std::shared_ptr<Listener>> Listen(std::string_view host, int port);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int Port() const;
  std::string Address() const;
  // Stops serving on this listener; Serve then returns.
  void Close();

 private:
  friend class Command;
  struct Impl;
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvelin::cli
