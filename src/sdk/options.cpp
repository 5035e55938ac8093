/*
 * Builds closures that edit a Config, runs them in the given order, and passes a finished Config
 * to a factory installed at run time. WithCustomHeaders adds to what is there while the other
 * options overwrite, so order matters. NewClient fails until SetNewClient has stored a factory.
 */
#include <mutex>
#include <shared_mutex>

#include "sdk/client.h"

namespace morvelin::sdk {

ClientOption WithClientType(std::string clientType) {
  return [clientType = std::move(clientType)](Config& c) {
    if (clientType.empty()) return;
    c.ClientType = clientType;
    // Replaces the values already stored under this header.
    c.CustomHeaders[kClientTypeHeader] = {clientType};
  };
}

ClientOption WithCustomHeaders(Header headers) {
  return [headers = std::move(headers)](Config& c) {
    if (c.CustomHeaders.empty()) {
      c.CustomHeaders = headers;
      return;
    }
    for (const auto& [name, values] : headers) {
      // A new name starts with an empty list. X={a} merged with X={b} gives {a, b}; duplicates
      // stay.
      auto& dst = c.CustomHeaders[name];
      dst.insert(dst.end(), values.begin(), values.end());
    }
  };
}

ClientOption WithOriginalClientIP(std::string ip) {
  return [ip = std::move(ip)](Config& c) { c.OriginalClientIP = ip; };
}

ClientOption WithProxyCredsForwardingIP(std::string proxyJWT, std::string clientIP) {
  return [proxyJWT = std::move(proxyJWT), clientIP = std::move(clientIP)](Config& c) {
    c.OriginalClientIP = clientIP;
    c.ProxyJWT = proxyJWT;
  };
}

ClientOption WithRestrictClientAccount() {
  return [](Config& c) { c.RestrictClient = true; };
}

void ApplyOptions(Config& cfg, const std::vector<ClientOption>& opts) {
  for (const auto& o : opts) {
    if (o) o(cfg);
  }
}

namespace {
std::shared_mutex gNewClientMu;
NewClientFunc& newClientImpl() {
  static NewClientFunc f;
  return f;
}
}  // namespace

void SetNewClient(NewClientFunc f) {
  std::unique_lock lock(gNewClientMu);
  newClientImpl() = std::move(f);
}

Result<std::shared_ptr<AdminClient>> NewClient(Config cfg) {
  // The factory is copied under the lock and called after its release, so a factory that itself
  // calls SetNewClient does not deadlock.
  NewClientFunc f;
  {
    std::shared_lock lock(gNewClientMu);
    f = newClientImpl();
  }
  if (!f) return Fail("the platform client is not available in this build");
  return f(std::move(cfg));
}

}  // namespace morvelin::sdk
