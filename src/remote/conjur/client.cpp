/*
 * Talks to Conjur over HTTP, turning replies into values or errors. GetClient builds the settings
 * from its arguments and the environment, and Client::New checks them before a client exists.
 * Login calls Authenticate and stores the encoded token, which get then puts into the header of
 * each later read, so Login has to come before the listing and the secret reads. The mutex guards
 * that token alone and is not held during a request. A status outside 200 to 299 becomes an error
 * carrying a ConjurError.
 */
#include "remote/conjur/client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/any.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::remote::conjur {

namespace {

std::string TrimTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Conjur explains a refusal in {"error":{"message":...}}; without one, the
// status line says enough.
std::string RefusalMessage(const http_ex::HttpResponse& resp) {
  // A body that is not JSON, a level of another type and an empty message all fall through to the
  // status line.
  if (auto doc = json::ParseAny(resp.body)) {
    if (const auto* top = doc->As<AnyMap>()) {
      if (auto it = top->find("error"); it != top->end()) {
        if (const auto* err = it->second.As<AnyMap>()) {
          if (auto m = err->find("message"); m != err->end()) {
            if (const auto* text = m->second.As<std::string>(); text != nullptr && !text->empty()) return *text;
          }
        }
      }
    }
  }
  return resp.statusLine;
}

}  // namespace

Result<std::unique_ptr<Client>> Client::New(Config config) {
  if (config.Account.empty()) return Fail("must specify an account");
  config.ApplianceURL = TrimTrailingSlashes(config.ApplianceURL);
  if (!config.ApplianceURL.starts_with("https://") && !config.ApplianceURL.starts_with("http://")) {
    return Fail("invalid appliance URL {}: must start with https:// or http://", Q(config.ApplianceURL));
  }
  http_ex::ClientOptions opts;
  opts.timeout = config.Timeout;
  if (!config.SSLCertPath.empty()) {
    auto pem = fsutil::ReadOwnFile(config.SSLCertPath);
    if (!pem) return Fail("cannot read the trust file {}", config.SSLCertPath);
    // A readable file of the wrong kind is refused here by name instead of surfacing later as a
    // failed connection. Only the PEM marker is looked for.
    if (pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return Fail("no certificate found in the trust file {}", config.SSLCertPath);
    }
    opts.tls.rootsPem = std::move(*pem);
  }
  // The constructor is private, so std::make_unique cannot reach it. The time-out and trust file
  // were read from config above, before it is moved away.
  return std::unique_ptr<Client>(new Client(std::move(config), std::move(opts)));
}

Result<std::string> Client::Authenticate(const http_ex::CancelContext& ctx, std::string_view login,
                                         std::string_view apiKey) {
  http_ex::HttpRequest req;
  req.method = "POST";
  // Escaping keeps the login one path segment: "host/app/web" travels as "host%2Fapp%2Fweb".
  req.url = config_.ApplianceURL + "/authn/" + urlx::PathEscape(config_.Account) + "/" + urlx::PathEscape(login) +
            "/authenticate";
  req.headers = {{"Content-Type", "text/plain"}};
  req.body = apiKey;
  MORVELIN_TRY(resp, http_.Do(ctx, req));
  // The status is judged before the body error, so a refusal whose body broke off is still
  // reported as a ConjurError.
  if (resp.status < 200 || resp.status > 299) {
    ConjurError e{resp.status, RefusalMessage(resp)};
    std::string text = e.Message;
    return Fail(Error::WithPayload(std::move(text), std::move(e)));
  }
  if (resp.bodyError) return Fail(*resp.bodyError);
  return std::move(resp.body);
}

Result<void> Client::Login(const http_ex::CancelContext& ctx, std::string_view login, std::string_view apiKey) {
  // The request runs before the lock is taken, so readers of the token are not held up by the
  // network, and a failed login leaves the earlier token in place.
  MORVELIN_TRY(token, Authenticate(ctx, login, apiKey));
  std::lock_guard lock(mu_);
  token_ = urlx::Base64StdEncode(token);
  return {};
}

Result<http_ex::HttpResponse> Client::get(const http_ex::CancelContext& ctx, const std::string& pathAndQuery) {
  http_ex::HttpRequest req;
  req.method = "GET";
  req.url = config_.ApplianceURL + pathAndQuery;
  {
    // The lock covers just the copy of the token into the header; a Login running meanwhile
    // affects later requests.
    std::lock_guard lock(mu_);
    req.headers = {{"Authorization", "Token token=\"" + token_ + "\""}};
  }
  MORVELIN_TRY(resp, http_.Do(ctx, req));
  if (resp.bodyError) return Fail(*resp.bodyError);
  if (resp.status < 200 || resp.status > 299) {
    ConjurError e{resp.status, RefusalMessage(resp)};
    // Unlike in Authenticate, the text starts with the code, as in "403: no".
    std::string text = fmt::format("{}: {}", resp.status, e.Message);
    return Fail(Error::WithPayload(std::move(text), std::move(e)));
  }
  return resp;
}

Result<AnyList> Client::Resources(const http_ex::CancelContext& ctx, std::string_view kind, int limit, int offset) {
  MORVELIN_TRY(resp, get(ctx, "/resources/" + urlx::PathEscape(config_.Account) + "?kind=" + urlx::QueryEscape(kind) +
                                  "&limit=" + std::to_string(limit) + "&offset=" + std::to_string(offset)));
  MORVELIN_TRY(doc, json::ParseAny(resp.body));
  const auto* list = doc.As<AnyList>();
  if (list == nullptr) return Fail("the resource listing is not a JSON list");
  // The list lives inside doc, which ends with this call, so a copy is returned.
  return *list;
}

Result<std::map<std::string, std::string>> Client::RetrieveBatchSecrets(const http_ex::CancelContext& ctx,
                                                                        const std::vector<std::string>& ids) {
  std::string joined;
  // The ids "a" and "b" become "a,b", escaped as one query value. An empty list still sends the
  // request.
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  MORVELIN_TRY(resp, get(ctx, "/secrets?variable_ids=" + urlx::QueryEscape(joined)));
  MORVELIN_TRY(doc, json::ParseAny(resp.body));
  const auto* values = doc.As<AnyMap>();
  if (values == nullptr) return Fail("the batch of values is not a JSON object");
  std::map<std::string, std::string> out;
  // The keys are those of the reply, so an id that Conjur leaves out is missing from the result
  // too.
  for (const auto& [id, v] : *values) {
    const auto* text = v.As<std::string>();
    out[id] = text != nullptr ? *text : gofmt::FormatV(v);
  }
  return out;
}

Result<std::string> Client::RetrieveSecret(const http_ex::CancelContext& ctx, std::string_view id, int version) {
  // "account:kind:path" names /secrets/account/kind/path.
  const auto first = id.find(':');
  // In "acct:variable:db/pass" the colons are at 4 and 13, giving "acct", "variable" and
  // "db/pass"; later colons stay in the last part. The test for npos matters because npos + 1
  // wraps to 0.
  const auto second = first == std::string_view::npos ? first : id.find(':', first + 1);
  if (second == std::string_view::npos) return Fail("{} is not a full resource id", Q(std::string(id)));
  std::string path = "/secrets/" + urlx::PathEscape(id.substr(0, first)) + "/" +
                     urlx::PathEscape(id.substr(first + 1, second - first - 1)) + "/" +
                     urlx::PathEscape(id.substr(second + 1));
  if (version > 0) path += "?version=" + std::to_string(version);
  MORVELIN_TRY(resp, get(ctx, path));
  return std::move(resp.body);
}

Result<Built> GetClient(std::string_view account, std::string_view url, std::string_view login,
                        std::string_view apiKey) {
  Config config;
  config.Account = account;
  config.ApplianceURL = url;
  if (const char* path = std::getenv(kSslCertPathEnv)) {
    std::string p = path;
    const auto b = p.find_first_not_of(" \t\r\n");
    // For " /ca.pem" plus a newline, b is 1 and the last kept character is at 7, so 7 characters
    // remain. A blank value counts as no trust file.
    config.SSLCertPath = b == std::string::npos ? "" : p.substr(b, p.find_last_not_of(" \t\r\n") - b + 1);
  }
  auto client = Client::New(std::move(config));
  if (!client) return Fail(Wrapf(client.error(), "failed to create conjur client: {}"));
  // Nothing has been sent yet; the login and key are handed back for the caller to pass to
  // Authenticate or Login.
  return Built{std::move(*client), std::string(login), std::string(apiKey)};
}

}  // namespace morvelin::remote::conjur
