// The live checks of the targets reached over HTTP: Splunk's management API,
// an F5 BIG-IP device's REST interface and an Artifactory server's ping; and
// the clients of the GitHub App and GitLab targets, whose checks only build
// the client. Server certificates are checked against the system's roots and
// those the gateway is told to trust (GetHttpTransportTlsConf), unless a
// target's own setting says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/parsers.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/jwt/jwt.h"
#include "infra/types/target_details.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::targets {

// ---- Splunk ---------------------------------------------------------------

Result<void> SplunkTargetValidateWithConnectivity(const types::SplunkTargetDetails* d);
// GET <url path>/services/server/info?output_mode=json, 10 s, at most 4096
// bytes of the reply read; 401, 403 and other statuses of 400 or more fail.
Result<void> splunkTestConnectivity(const types::SplunkTargetDetails* d);
// Port 8000 (Splunk Web) is refused; no port becomes 8089.
Result<void> normalizeAndValidateSplunkURL(cli::URL& u);
void buildSplunkURL(cli::URL& u);
// "Authorization: Splunk <token>" in token mode, else basic authentication
// when a user name and password are given.
void splunkAuthenticateRequest(http_ex::HttpRequest& req, const types::SplunkTargetDetails& d);
// The decoding of a strict base64 text that reads as mostly printable UTF-8
// text; any other text unchanged.
std::string splunkDecodeIfBase64(std::string_view s);

// ---- F5 BIG-IP -------------------------------------------------------------

// GET <base>/mgmt/tm/sys/version with basic authentication, 15 s, the
// device's certificate unchecked, no redirects followed.
Result<void> f5TestConnectivity(const types::F5BigIpTargetDetails& d);
Result<void> F5BigIpTargetValidateWithConnectivity(const types::F5BigIpTargetDetails* d);

// ---- Artifactory ------------------------------------------------------------

// What the Artifactory checks need of a server: its base URL (ending in "/")
// and the credentials, and the ping.
class ArtifactoryServicesManager {
 public:
  const std::string& BaseURL() const { return baseURL_; }
  // GET <base>api/system/ping, tried again at once up to three times after a
  // transport failure or a 5xx reply; the tries together end after `limit`
  // ("artifactory ping timed out after 30s").
  static constexpr Duration kPingLimit = Seconds(30);
  Result<void> Ping(Duration limit = kPingLimit) const;

 private:
  friend Result<ArtifactoryServicesManager> ArtifactoryClient(std::string, const std::string&, const std::string&,
                                                              const std::string&);
  std::string baseURL_;
  std::string authorization_;
  std::shared_ptr<http_ex::HttpClient> http_;
};

// Nothing is sent. The access token, when given, is the only credential.
Result<ArtifactoryServicesManager> ArtifactoryClient(std::string baseURL, const std::string& user,
                                                     const std::string& apiKey, const std::string& accessToken);
// The required check, the client and one ping.
Result<ArtifactoryServicesManager> ArtifactoryClientFromTarget(const types::ArtifactoryTargetDetails* d);

// ---- RabbitMQ ---------------------------------------------------------------

// The management API of a broker: its base URI and the login.
class RabbitMQClient {
 public:
  const std::string& Endpoint() const { return endpoint_; }
  // GET <uri>/api/overview; a reply other than 2xx is an error
  // "Error <status> (<error>): <reason>" from the reply's JSON.
  Result<std::string> Overview() const;

 private:
  friend Result<RabbitMQClient> RabbitMQClientFromTarget(const types::RabbitMQTargetDetails* d);
  std::string endpoint_;
  std::string authorization_;
  std::shared_ptr<http_ex::HttpClient> http_;
};

// The required check, then a client; nothing is sent.
Result<RabbitMQClient> RabbitMQClientFromTarget(const types::RabbitMQTargetDetails* d);
// The client and one overview request.
Result<void> rabbitMQClientVliation(const types::RabbitMQTargetDetails* d);

// ---- GitHub App -------------------------------------------------------------

struct GithubClient {
  int64_t appId = 0;
  jwt::Key key;
  std::string baseURL;
  std::string uploadURL;
  // An app token: RS256, issuer the app id, issued a minute ago (for clock
  // skew), valid ten minutes.
  Result<std::string> AppJWT() const;
};

// The required check (which fills the public API address), the key as PEM
// or as base64 of PEM.
Result<GithubClient> GithubClientFromTarget(types::GithubTargetDetails* d);

// ---- GitLab -----------------------------------------------------------------

struct GitlabClient {
  std::string baseURL;
  std::string privateToken;
  // Set when the target brings its own CA for a self-hosted address: the
  // client trusts that CA alone.
  std::shared_ptr<http_ex::HttpClient> http;
};

// No special client for the public address or without a certificate.
Result<std::shared_ptr<http_ex::HttpClient>> getHttpClient(const types::GitlabTargetDetails& d);
// Fills an empty URL with the public address.
Result<GitlabClient> GitlabClientFromTarget(types::GitlabTargetDetails* d);

}  // namespace morvelin::targets
