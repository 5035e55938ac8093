// What the agent's template functions fetch through: one small interface
// with two implementations, the direct store (the platform through an SDK
// client of the agent's own login) and the gateway store (a customer
// gateway's REST API, with a relay login per request).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/http_ex/context.h"
#include "infra/routines/routines.h"
#include "infra/types/classic_keys.h"

namespace morvelin::agent {

using Context = http_ex::CancelContext;

struct RotatedSecretValues {
  std::string Username;
  std::string Password;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Username", Username);
    f("Password", Password);
  }
};

class Store {
 public:
  virtual ~Store() = default;
  // The dynamic secret's keys and values (an AnyMap).
  virtual Result<AnyMap> GetDynamicSecretValue(const Context& ctx, const std::string& name) = 0;
  virtual Result<std::string> GetPKICertificate(const Context& ctx, const std::string& issuer,
                                                const std::string& keyData, const std::string& csrData,
                                                int64_t ttl) = 0;
  virtual Result<RotatedSecretValues> GetRotatedSecretValue(const Context& ctx, const std::string& name) = 0;
  virtual Result<std::string> GetSSHCertificate(const Context& ctx, const std::string& issuer,
                                                const std::string& username, const std::string& pubKeyData,
                                                int64_t ttl) = 0;
  // The JSON text of the value record: an object whose "Value" is the value.
  virtual Result<std::string> GetSecretValue(const Context& ctx, const std::string& name) = 0;
};

// The decoder's refusal of a JSON value that is not an object:
// "json: cannot unmarshal string into Go value of type map[string]interface {}".
Error NotAnObject(const Any& v);

// The threads a store runs its calls on: at most kStoreCallThreads, with
// kStoreCallsQueued calls waiting for them; a call beyond them fails at once.
// When the store goes, the pool waits kStoreCallsShutdownWait for the calls
// in flight and logs the ones it leaves. There are as many threads as the
// renderer runs jobs at once (kRenderPoolSize), so that a render's fetches
// never wait for each other: with four, a render of a hundred secrets took
// 25 fetch times instead of 7.
inline constexpr size_t kStoreCallThreads = 16;
inline constexpr size_t kStoreCallsQueued = 16;
inline constexpr Duration kStoreCallsShutdownWait = Seconds(5);
// How long a call that ended early (its deadline, a stop) waits for the
// work's own failure.
inline constexpr Duration kStoreCallCancelGrace = Milliseconds(500);

class StoreCalls : public routines::TaskPool {
 public:
  explicit StoreCalls(Duration shutdownWait = kStoreCallsShutdownWait);
  ~StoreCalls();

 private:
  Duration shutdownWait_;
};

// Runs `work` on the pool under the call's context and waits for it until
// the context ends. Past the deadline (or at a stop) the work is cancelled:
// its context ends, and so does every HTTP exchange it runs on its thread,
// context or not (curl's transfer is aborted); a queued call never starts.
// The call then fails with the work's own error when it comes within
// kStoreCallCancelGrace, else with the context's ("context deadline
// exceeded", "context canceled"). `label` names the call
// in the report of calls left running at shutdown (no secret in it).
template <class T>
Result<T> BoundedCall(routines::TaskPool& pool, const Context& ctx, std::string label,
                      std::function<Result<T>(const Context&)> work);

}  // namespace morvelin::agent

#include "client/agent/bounded_call.inc"
