/*
 * Fetches secrets from a gateway by building a small JSON body, sending it through call() and
 * reshaping the reply into the Store's result types. Inside one bounded call, call() first obtains
 * a token from the stored function, then adds it to the body and hands over to PostJSON. The login
 * and the request thus share the same limit, and a failed login means nothing is posted. The
 * endpoints differ in field names and even in the type of the same field, so a body built for one
 * does not fit another.
 */
#include "client/agent/gateway_store.h"

#include <utility>

#include "client/agent/agent_log.h"
#include "client/config/access_type.h"
#include "client/config/profile.h"
#include "client/config/relay_login.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::agent {

namespace {

std::string trimSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

Attrs named(const std::string& name) { return {{"name", name}}; }

}  // namespace

// A wrong access type fails here, at setup. Bad credentials show only later, when the returned
// function is called by a fetch.
Result<GetTokenFn> NewCurlTokenProviderFromConfig(const AuthConfig& auth) {
  auto accessType = config::NewAccessType(auth.AccessType);
  if (!accessType) return Fail(Wrapf(accessType.error(), "invalid access_type: {}"));
  config::ClientProfile profile;
  profile.AccessId = auth.AccessID;
  profile.AccessType = *accessType;
  profile.AccessKey = auth.AccessKey;
  profile.K8SAuthParams.K8SAuthConfigName = auth.K8sAuthConfigName;
  std::string gatewayURL = auth.GatewayURL;
  // Captures copies, so the function can outlive auth. Nothing is cached between calls.
  return GetTokenFn([profile, gatewayURL]() -> Result<std::string> {
    // Each login starts from a new copy of the profile, so nothing done to it in one login can
    // carry over to the next.
    config::ClientProfile p = profile;
    auto login = config::GetCredsfromCURLWithProfile(gatewayURL, p, false, "");
    if (!login) return Fail(Wrapf(login.error(), "failed to get credentials from curl proxy: {}"));
    return login->token;
  });
}

Result<std::string> PostJSON(const Context& ctx, const std::string& baseURL, const std::string& path,
                             const AnyMap& body, const std::string& clientType, int expectedStatus) {
  std::string joined = trimSlashes(baseURL) + path;
  size_t sep = joined.find("://");
  // A separator at position 0 means an empty scheme, as in "://h", and is refused like a missing
  // one.
  if (sep == std::string::npos || sep == 0)
    return Fail("failed to parse URL {}: parse {}: missing protocol scheme", Q(joined), Q(joined));
  std::string scheme = joined.substr(0, sep);
  std::string rest = joined.substr(sep + 3);
  // The bytes are read as unsigned: with a signed char, bytes of 0x80 and above would be negative
  // and be refused as control characters.
  for (unsigned char c : joined)
    if (c < 0x20 || c == 0x7f)
      return Fail("failed to parse URL {}: parse {}: net/url: invalid control character in URL", Q(joined), Q(joined));
  // The host ends at the first of these characters, so a port stays part of it. When none is
  // found, substr takes the whole rest as the host.
  size_t slash = rest.find_first_of("/?#");
  std::string host = rest.substr(0, slash);
  std::string urlPath = slash == std::string::npos ? "" : rest.substr(slash);
  // Only the scheme, the host and the path are sent; a query is dropped.
  if (size_t q = urlPath.find_first_of("?#"); q != std::string::npos) urlPath.resize(q);
  if (host.empty()) return Fail("failed to parse URL {}: missing host", Q(joined));
  // An empty map is written as {} directly, so the gateway still receives a JSON object.
  auto encoded = body.empty() ? Result<std::string>(std::string("{}")) : json::Marshal(body);
  if (!encoded) return Fail(Wrapf(encoded.error(), "failed to marshal request body: {}"));
  common::Headers headers{{"Morvelinclienttype", clientType}, {"Content-Type", "application/json"}};
  common::APIConfig cfg;
  cfg.OptimiseDnsDisable = true;
  auto reply = common::RequestContext(ctx, scheme, host, "POST", urlPath, nullptr, *encoded, &headers, path, cfg,
                                      {expectedStatus});
  // An unexpected status arrives here as well as a transport failure. The message names only the
  // path, not the base URL.
  if (reply.Err) return Fail(Wrapf(*reply.Err, "request to {} failed: {}", path));
  return std::move(reply.Body);
}

ProxyClient::ProxyClient(std::string gatewayURL, GetTokenFn getToken)
    : gatewayURL_(trimSlashes(std::move(gatewayURL))), getToken_(std::move(getToken)) {
  LogInfo("Using curl proxy client");
}

// Takes the body by value because the lambda owns it and adds to it; the lambda is mutable for
// that reason.
Result<std::string> ProxyClient::call(const Context& ctx, const std::string& path, AnyMap body) {
  // Using the members inside the lambda would make [=] capture this. With local copies a call that
  // is still running does not depend on the store.
  auto getToken = getToken_;
  std::string url = gatewayURL_;
  return BoundedCall<std::string>(calls_, ctx, "POST " + path,
                                  [=, body = std::move(body)](const Context& callCtx) mutable -> Result<std::string> {
                                    auto token = getToken();
                                    if (!token) return Fail(Wrapf(token.error(), "failed to get token: {}"));
                                    // Set after the caller's fields, so it would replace a "token"
                                    // entry already in the body.
                                    body["token"] = Any::Of(*token);
                                    // Logs the URL and path but leaves out the body, which by now
                                    // holds the token.
                                    LogDebug("Sending request", {{"gateway_url", url}, {"path", path}});
                                    return PostJSON(callCtx, url, path, body, "morvelin-agent", 200);
                                  });
}

Result<std::string> ProxyClient::GetSecretValue(const Context& ctx, const std::string& name) {
  LogInfo("Getting static secret value", named(name));
  // This endpoint takes "names" as a list, even for one name; the rotated endpoint takes a plain
  // string under the same key.
  AnyMap body{{"names", Any::Of(AnyList{Any::Of(name)})}};
  MORVELIN_TRY(reply, call(ctx, "/v2/get-secret-value", std::move(body)));
  // The reply maps names to values. For "/s", a reply of {"/s":"v1"} is returned as the text
  // {"Value":"v1"}.
  std::map<std::string, std::string> values;
  if (auto d = json::Unmarshal(reply, values); !d)
    return Fail(Wrapf(d.error(), "failed to parse secret value response: {}"));
  auto it = values.find(name);
  // A reply without the name is a failure: writing an empty value would
  // replace the secret in the destination.
  if (it == values.end()) return Fail("failed to parse secret value response: the reply holds no value for {}", Q(name));
  AnyMap record{{"Value", Any::Of(it->second)}};
  auto text = json::Marshal(record);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal secret value response: {}"));
  LogInfo("Got secret value successfully", named(name));
  return *text;
}

Result<RotatedSecretValues> ProxyClient::GetRotatedSecretValue(const Context& ctx, const std::string& name) {
  LogInfo("Getting rotated secret value", named(name));
  AnyMap body{{"names", Any::Of(name)}};
  MORVELIN_TRY(reply, call(ctx, "/v2/get-rotated-secret-value", std::move(body)));
  // These local types mirror one reply only: {"value":{"username":"u","password":"p"}} gives u and
  // p.
  struct inner {
    std::string username, password;
    void Reflect(reflect::Fields& f) {
      f("Username", username, R"(json:"username")");
      f("Password", password, R"(json:"password")");
    }
  };
  struct outer {
    inner value;
    void Reflect(reflect::Fields& f) { f("Value", value, R"(json:"value")"); }
  } out;
  if (auto d = json::Unmarshal(reply, out); !d)
    return Fail(Wrapf(d.error(), "failed to parse rotated secret response: {}"));
  LogInfo("Got rotated secret value successfully", named(name));
  return RotatedSecretValues{out.value.username, out.value.password};
}

// Accepts several reply shapes and reduces them to one map. The order of the tests decides: first
// a reported error, then a missing or null "value", then an object, then text holding JSON.
Result<AnyMap> ProxyClient::GetDynamicSecretValue(const Context& ctx, const std::string& name) {
  LogInfo("Getting dynamic secret value", named(name));
  AnyMap body{{"name", Any::Of(name)}};
  MORVELIN_TRY(reply, call(ctx, "/v2/get-dynamic-secret-value", std::move(body)));
  auto parsed = json::ParseAny(reply);
  if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse dynamic secret value response: {}"));
  const AnyMap* obj = parsed->As<AnyMap>();
  if (!obj) return Fail("failed to parse dynamic secret value response: {}", NotAnObject(*parsed).Message());
  // Looked at before "value", so {"error":"producer down","value":{}} fails although a value is
  // there. An empty error, or one that is not a string, does not stop the fetch.
  if (auto e = obj->find("error"); e != obj->end()) {
    if (auto s = e->second.As<std::string>(); s && !s->empty())
      return Fail("failed to get dynamic secret value: {}", *s);
  }
  AnyMap value;
  auto v = obj->find("value");
  // Without a usable "value" the reply itself is the secret. The whole object is returned,
  // including a null "value" key if there was one.
  if (v == obj->end() || v->second.IsNil()) {
    value = *obj;
  } else if (auto m = v->second.As<AnyMap>()) {
    value = *m;
  } else if (auto s = v->second.As<std::string>()) {
    // Caught before parsing, so the message says that the value is empty instead of reporting a
    // JSON error.
    if (s->empty()) return Fail("dynamic secret value is empty");
    auto inner = json::ParseAny(*s);
    if (!inner) return Fail(Wrapf(inner.error(), "failed to parse dynamic secret value payload: {}"));
    auto im = inner->As<AnyMap>();
    if (!im) return Fail("failed to parse dynamic secret value payload: {}", NotAnObject(*inner).Message());
    // Copied out because im points into inner, which ends with this block.
    value = *im;
  } else {
    // Numbers, booleans and lists end here; 7 is reported as float64.
    return Fail("unexpected dynamic secret value type: {}", gofmt::TypeName(v->second));
  }
  LogInfo("Got dynamic secret value successfully", named(name));
  return value;
}

Result<std::string> ProxyClient::GetSSHCertificate(const Context& ctx, const std::string& issuer,
                                                   const std::string& username, const std::string& pubKeyData,
                                                   int64_t ttl) {
  LogInfo("Getting SSH certificate", named(issuer));
  AnyMap body{{"cert-issuer-name", Any::Of(issuer)}, {"cert-username", Any::Of(username)}};
  // Optional fields are left out instead of being sent empty, and a ttl of zero or less counts as
  // not given.
  if (!pubKeyData.empty()) body["public-key-data"] = Any::Of(pubKeyData);
  if (ttl > 0) body["ttl"] = Any::Of(ttl);
  MORVELIN_TRY(reply, call(ctx, "/v2/get-ssh-certificate", std::move(body)));
  struct data {
    std::string Data;
    void Reflect(reflect::Fields& f) { f("Data", Data, R"(json:"data")"); }
  } out;
  if (auto d = json::Unmarshal(reply, out); !d)
    return Fail(Wrapf(d.error(), "failed to parse ssh certificate response: {}"));
  LogInfo("Got SSH certificate successfully", named(issuer));
  return out.Data;
}

Result<std::string> ProxyClient::GetPKICertificate(const Context& ctx, const std::string& issuer,
                                                   const std::string& keyData, const std::string& csrData,
                                                   int64_t ttl) {
  LogInfo("Getting PKI certificate", named(issuer));
  AnyMap body{{"cert-issuer-name", Any::Of(issuer)}};
  // The key and the CSR are each sent when present, so both can go in one request. Both are base64
  // encoded, which keeps line breaks and other bytes intact in the JSON.
  if (!keyData.empty()) body["key-data-base64"] = Any::Of(urlx::Base64StdEncode(keyData));
  if (!csrData.empty()) body["csr-data-base64"] = Any::Of(urlx::Base64StdEncode(csrData));
  // This endpoint gets the ttl as decimal text, "3600", where the SSH one gets a number.
  if (ttl > 0) body["ttl"] = Any::Of(std::to_string(ttl));
  MORVELIN_TRY(reply, call(ctx, "/v2/get-pki-certificate", std::move(body)));
  struct data {
    std::string Data;
    void Reflect(reflect::Fields& f) { f("Data", Data, R"(json:"data")"); }
  } out;
  if (auto d = json::Unmarshal(reply, out); !d)
    return Fail(Wrapf(d.error(), "failed to parse pki certificate response: {}"));
  LogInfo("Got PKI certificate successfully", named(issuer));
  return out.Data;
}

}  // namespace morvelin::agent
