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
#include "infra/types/classic_keys.h"

namespace morvelin::agent {

using Context = http_ex::CancelContext;

struct RotatedSecretValues {
  std::string Username;
  std::string Password;
  void Reflect(reflect::Fields& f) {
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

// Runs `work` and waits for it until the context ends; past the deadline
// the wait gives up with "context deadline exceeded" and the work is left to
// finish on its own thread (it must own what it uses).
template <class T>
Result<T> BoundedCall(const Context& ctx, std::function<Result<T>()> work);

}  // namespace morvelin::agent

#include "client/agent/bounded_call.inc"
