// The gateway store: every fetch is a JSON POST to a customer gateway's
// REST API ("/v2/..."), carrying a token from a relay login made for that
// request alone.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/agent/direct_store.h"
#include "client/agent/store.h"

namespace morvelin::agent {

using GetTokenFn = std::function<Result<std::string>()>;

// A token function that logs in through the gateway's command relay with the
// access settings on every call.
Result<GetTokenFn> NewCurlTokenProviderFromConfig(const AuthConfig& auth);

// A POST of `body` (a JSON object) to the base URL joined with `path` by
// exactly one "/", with the header "Morvelinclienttype: <clientType>";
// only `expectedStatus` is accepted, and the request layer retries
// transport failures, 502 and 503. The context bounds the whole request.
Result<std::string> PostJSON(const Context& ctx, const std::string& baseURL, const std::string& path,
                             const AnyMap& body, const std::string& clientType, int expectedStatus);

class ProxyClient : public Store {
 public:
  ProxyClient(std::string gatewayURL, GetTokenFn getToken);
  Result<AnyMap> GetDynamicSecretValue(const Context& ctx, const std::string& name) override;
  Result<std::string> GetPKICertificate(const Context& ctx, const std::string& issuer, const std::string& keyData,
                                        const std::string& csrData, int64_t ttl) override;
  Result<RotatedSecretValues> GetRotatedSecretValue(const Context& ctx, const std::string& name) override;
  Result<std::string> GetSSHCertificate(const Context& ctx, const std::string& issuer, const std::string& username,
                                        const std::string& pubKeyData, int64_t ttl) override;
  Result<std::string> GetSecretValue(const Context& ctx, const std::string& name) override;

 private:
  // Logs in, adds the token and posts; the reply body.
  Result<std::string> call(const Context& ctx, const std::string& path, AnyMap body);
  std::string gatewayURL_;
  GetTokenFn getToken_;
  StoreCalls calls_;
};

}  // namespace morvelin::agent
