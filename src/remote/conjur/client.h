// The Conjur client: the login (one POST of the API key to the
// authenticate path of the account), and, once logged in with Login, the
// resource listing and the reads of variable values that the importer uses.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::remote::conjur {

// The environment variable naming a PEM file of extra trusted roots.
inline constexpr const char* kSslCertPathEnv = "CONJUR_SSL_CERT_PATH";

struct Config {
  std::string Account;
  std::string ApplianceURL;
  std::string SSLCertPath;  // empty: the system's roots only
  Duration Timeout = Seconds(30);
};

// A reply of Conjur that is not a success, found with err.As<ConjurError>().
struct ConjurError {
  int Code = 0;
  std::string Message;
};

class Client {
 public:
  // Fails on a missing account, an appliance URL that is not http(s), or a
  // trust file that cannot be read or holds no certificate.
  static Result<std::unique_ptr<Client>> New(Config config);

  // Logs in with the API key; the access token as Conjur sent it.
  Result<std::string> Authenticate(const http_ex::CancelContext& ctx, std::string_view login,
                                   std::string_view apiKey);

  // Authenticate, keeping the access token for the calls below.
  Result<void> Login(const http_ex::CancelContext& ctx, std::string_view login, std::string_view apiKey);
  // One page of the account's resources of a kind.
  Result<AnyList> Resources(const http_ex::CancelContext& ctx, std::string_view kind, int limit, int offset);
  // The current values of the variables (full resource ids), in one request.
  Result<std::map<std::string, std::string>> RetrieveBatchSecrets(const http_ex::CancelContext& ctx,
                                                                  const std::vector<std::string>& ids);
  // A variable's current value, or one version of it (version > 0).
  Result<std::string> RetrieveSecret(const http_ex::CancelContext& ctx, std::string_view id, int version = 0);

  const Config& GetConfig() const { return config_; }

 private:
  Result<http_ex::HttpResponse> get(const http_ex::CancelContext& ctx, const std::string& pathAndQuery);
  mutable std::mutex mu_;
  std::string token_;
  Client(Config config, http_ex::ClientOptions opts) : config_(std::move(config)), http_(std::move(opts)) {}
  Config config_;
  http_ex::HttpClient http_;
};

// The client builder of the importers: account, appliance URL, a 30-second
// time-out and the trust file from CONJUR_SSL_CERT_PATH when set; its error
// is "failed to create conjur client: <cause>".
struct Built {
  std::unique_ptr<Client> client;
  std::string login;
  std::string apiKey;
};
Result<Built> GetClient(std::string_view account, std::string_view url, std::string_view login,
                        std::string_view apiKey);

}  // namespace morvelin::remote::conjur
