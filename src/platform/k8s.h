// Kubernetes: the few API calls the program makes (API-group discovery and
// TokenReview), over our HTTP client, and the in-cluster configuration of a
// pod (service host and port, mounted service-account token and CA file).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::platform::k8s {

struct RestConfig {
  std::string Host;         // "https://host:port"
  std::string CAData;       // PEM; empty: the system's trust
  bool Insecure = false;    // no check of the server's certificate
  std::string BearerToken;
  std::string Username, Password;  // basic authentication when both are set and no bearer token is
  std::string CertData, KeyData;  // PEM client certificate and key
  std::string CAFile;       // where CAData came from, for in-cluster configurations
  float QPS = 5;
  int Burst = 10;
};

// From KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT and the mounted
// service-account token; the CA file is named, not read.
Result<RestConfig> InClusterConfig();
// Tests: other places for the token and CA files (empty: the defaults).
void SetInClusterPathsForTesting(std::string tokenFile, std::string caFile);

// A failure answered by the API server, with its status code.
struct StatusError {
  int Code = 0;
};
bool IsUnauthorized(const Error& err);

struct APIGroup {
  std::string Name;
  std::string PreferredVersion;  // "v1"
};

struct TokenReviewStatus {
  bool Authenticated = false;
  std::string Username, UID, Error;
};

// A Secret object of a namespace: its data values decoded from base64.
struct SecretObject {
  std::string Namespace, Name;
  Time CreationTimestamp;
  std::map<std::string, std::string> Data;
};

class Client {
 public:
  static Result<std::shared_ptr<Client>> New(RestConfig cfg);
  Result<std::vector<APIGroup>> ServerGroups(const http_ex::CancelContext& ctx);
  // `kind` and `apiVersion` are the request object's type fields.
  Result<TokenReviewStatus> CreateTokenReview(const http_ex::CancelContext& ctx, const std::string& token,
                                              const std::vector<std::string>& audiences,
                                              const std::string& kind = "TokenReview",
                                              const std::string& apiVersion = "authentication.k8s.io/v1");
  // The Secret objects of a namespace, of every namespace when it is empty,
  // in one unpaged list.
  Result<std::vector<SecretObject>> ListSecrets(const http_ex::CancelContext& ctx, const std::string& ns);
  // GET /healthz; an answer outside 2xx is a StatusError.
  Result<void> Healthz(const http_ex::CancelContext& ctx);
  const RestConfig& Config() const { return cfg_; }

 private:
  explicit Client(RestConfig cfg);
  Result<http_ex::HttpResponse> Do(const http_ex::CancelContext& ctx, http_ex::HttpRequest req);
  void Wait();
  RestConfig cfg_;
  std::shared_ptr<http_ex::HttpClient> http_;
  std::mutex mu_;
  double tokens_;
  std::chrono::steady_clock::time_point last_;
};

// The TokenReview request body for `token` and `audiences`.
std::string TokenReviewBody(const std::string& token, const std::vector<std::string>& audiences,
                            const std::string& kind = "TokenReview",
                            const std::string& apiVersion = "authentication.k8s.io/v1");
// The status of a TokenReview reply body.
Result<TokenReviewStatus> ReadTokenReview(const std::string& body);

}  // namespace morvelin::platform::k8s
