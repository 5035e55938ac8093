// A wait before a login: a command that must not reach the platform
// before its filter's verdict lets its set-up go on while the filter
// compiles, and has the first request to the authentication service that
// is no probe of it (a login, a token's renewal; not a look at its health,
// status or clock) wait for that verdict, on whichever thread it runs (the
// logins run on a funnel's own threads).
#pragma once

#include <functional>
#include <memory>

#include "core/error.h"

namespace morvelin::auth {

// While it lives, every request of the process to the authentication
// service that is no probe first runs `step` (which answers at once once
// it has answered): a failure of the step is the request's, which is then
// never sent. The process's last one armed holds; `step` must be safe to
// call from any thread.
class BeforeLogin {
 public:
  explicit BeforeLogin(std::function<Result<void>()> step);
  ~BeforeLogin();
  BeforeLogin(const BeforeLogin&) = delete;
  BeforeLogin& operator=(const BeforeLogin&) = delete;

 private:
  std::shared_ptr<const std::function<Result<void>()>> step_;
};

// The armed step's answer for a request (none armed, or a probe: success).
Result<void> AwaitBeforeLogin(std::string_view method, std::string_view path);

}  // namespace morvelin::auth
