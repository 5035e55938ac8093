// The Conjur client: as much as a dry-run login needs, one POST of the API
// key to the authenticate path of the account. The importers' wider client
// builds on this one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

  const Config& GetConfig() const { return config_; }

 private:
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
