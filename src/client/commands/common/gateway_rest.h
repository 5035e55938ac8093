// The one road by which commands talk to a gateway's REST API: request
// helpers that turn a gateway URL and a path into an authenticated JSON
// request, the authorization header built from the caller's platform
// credentials, the gateway's default protection key, and the discovery of a
// gateway on the local host.
//
//   MORVELIN_TRY(auth, createAuthHeader(client));       // callers wrap: "failed to authenticate: %w"
//   auto reply = doMorvelinReq("GET", gatewayUrl, "/config/ds_producer", "list producers", nullptr,
//                              nullptr, &auth, {200});
//   if (reply.Err) return Fail(*reply.Err);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client/config/weburl.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/common/request.h"
#include "sdk/client.h"

namespace morvelin::commands {

using ReqHeaders = std::map<std::string, std::string>;
// The triple every request helper answers with: body, status and error.
using GatewayReply = common::ApiReply;

// A JSON body: a reflected value, or none.
struct ReqBody {
  const void* ptr = nullptr;
  const reflect::TypeInfo* type = nullptr;
  template <class T>
  static ReqBody Of(const T& v) {
    return ReqBody{&v, reflect::TypeOf<T>()};
  }
  bool Empty() const { return ptr == nullptr || type == nullptr; }
};

// Request helpers. They differ in the client used for a gateway on the local
// host (its whole-request time-out) and in the attempts:
//   doMorvelinReq                 30 s local, default client, 3 attempts 1 s apart
//   doMorvelinReqWithLongTimeout  60 s local, default client, 3 attempts 1 s apart
//   doMorvelinReqTargetQuery      270 s local, long client, 1 attempt
//   doRotatedSecretGatewayReq     300 s local, long client, 1 attempt
//   doAiModelWriteGatewayReq      180 s local, long client, 1 attempt
GatewayReply doMorvelinReq(const std::string& method, const std::string& gatewayURL, const std::string& path,
                           const std::string& action, const urlx::Values* query, ReqBody body,
                           const ReqHeaders* headers, const std::vector<int>& expected);
// doMorvelinReq with a path that is escaped already (a segment holding "/"
// sent as "%2F"); it is sent as it is.
GatewayReply doMorvelinReqEscapedPath(const std::string& method, const std::string& gatewayURL,
                                      const std::string& escapedPath, const std::string& action,
                                      const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                      const std::vector<int>& expected);
GatewayReply doMorvelinReqWithLongTimeout(const std::string& method, const std::string& gatewayURL,
                                          const std::string& path, const std::string& action,
                                          const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                          const std::vector<int>& expected);
GatewayReply doMorvelinReqTargetQuery(const std::string& method, const std::string& gatewayURL,
                                      const std::string& path, const std::string& action,
                                      const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                      const std::vector<int>& expected);
GatewayReply doRotatedSecretGatewayReq(const std::string& method, const std::string& gatewayURL,
                                       const std::string& path, const std::string& action,
                                       const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                       const std::vector<int>& expected);

GatewayReply doAiModelWriteGatewayReq(const std::string& method, const std::string& gatewayURL,
                                      const std::string& path, const std::string& action,
                                      const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                      const std::vector<int>& expected);

struct PreparedRequest {
  config::WebURL url;  // its Path is the request path
  std::string body;
  ReqHeaders headers;
  std::shared_ptr<http_ex::HttpClient> client;  // null: the request layer's client
};
// The shared first half of the helpers (may replace the path).
Result<PreparedRequest> setupParamsForMorvelinReq(const std::string& gatewayURL, const std::string& path,
                                                  ReqBody body, const ReqHeaders* headers,
                                                  const std::shared_ptr<http_ex::HttpClient>& localClient);

// The --gateway-url default: the gateway on this host.
inline constexpr std::string_view kDefaultLocalGatewayURL = "http://localhost:8000";

// Settles a command's gateway URL: the process-wide gateway URL when one is
// set; otherwise an empty value or the default local address becomes the
// local gateway's configuration address. A null field fails.
Result<void> validateGatewayUrl(std::string* gatewayUrl);

// {"Authorization": "Bearer <base64 of the credentials' JSON>"} (or a token
// when that text is too long).
Result<ReqHeaders> createAuthHeader(sdk::Client* client);
// The header map of credentials (token-extract and temp-token functions may
// be empty).
Result<ReqHeaders> BuildAuthHeader(
    const sdk::Credentials* creds, const std::function<std::string()>& extractToken,
    const std::function<Result<sdk::TempTokenReply>(const sdk::Credentials&)>& tempToken);

// The name of the local gateway's default protection key ("" when it has
// none); kept for 30 seconds.
Result<std::string> getGWDefaultKey(sdk::Client* client);
Result<std::string> getUpdateGWDefaultKey(sdk::Client* client, const std::string& stored);
// The given key; in relay context without one, the gateway's default key
// ("" when it cannot be had).
std::string protectionKeyOrGatewayDefault(sdk::Client* client, const std::string& given, bool curl);

// Base URLs ("scheme://localhost:port") of the local gateway's configuration
// and proxy ports, kept for 30 seconds.
Result<std::string> getGatewayConfigureUIURL();
Result<std::string> updateGatewayConfigureUIURL();
std::string getGatewayProxyUIURL();
std::string updateGatewayProxyUIURL();

// GETs scheme://localhost:port/path on the 5-second local client; the
// headers and the action are not used.
Result<void> sendReqToLocalGw(const std::string& method, const std::string& scheme, int port,
                              const std::string& path, const ReqHeaders* headers, const std::string& action,
                              int expected);

// A freshness cache of one text.
class gwFetcher {
 public:
  explicit gwFetcher(Duration ttl) : ttl_(ttl) {}
  void set(std::string value);
  struct State {
    std::string value;
    bool hasValue = false;
    bool fresh = false;
  };
  State shouldUpdate() const;
  void reset();

 private:
  mutable std::shared_mutex mu_;
  std::string data_;
  Time ts_;
  Duration ttl_;
};

gwFetcher& gwDefaultKeyFetcher();
gwFetcher& gwConfigureUIURLFetcher();
gwFetcher& gwProxyUIURLFetcher();

// Where the local gateway is looked for; tests point it elsewhere.
struct LocalGatewaySettings {
  std::string host = "localhost";
  int configurePort = 8000;
  int proxyPort = 18888;
  std::string apiProxyConf = "/var/morvelin/conf/api-proxy/api-proxy.conf";
};
void SetLocalGatewaySettings(LocalGatewaySettings s);
LocalGatewaySettings GetLocalGatewaySettings();

// The clock of the freshness caches.
void SetGatewayCacheClock(std::function<Time()> now);  // empty: the real clock

// Runs the background refreshes inline (tests).
void SetGatewayBackgroundInline(bool inlineRun);

}  // namespace morvelin::commands
