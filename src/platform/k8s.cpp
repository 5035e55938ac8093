#include "platform/k8s.h"

#include <thread>
#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "platform/common.h"

namespace morvelin::platform::k8s {
namespace {

std::mutex gPathsMu;
std::string gTokenFile, gCaFile;

std::pair<std::string, std::string> Paths() {
  std::lock_guard lock(gPathsMu);
  return {gTokenFile.empty() ? "/var/run/secrets/kubernetes.io/serviceaccount/token" : gTokenFile,
          gCaFile.empty() ? "/var/run/secrets/kubernetes.io/serviceaccount/ca.crt" : gCaFile};
}

Error ApiError(const http_ex::HttpResponse& r) {
  std::string message = r.body;
  try {
    auto j = nlohmann::json::parse(r.body);
    if (j.is_object() && j.contains("message") && j["message"].is_string()) message = j["message"].get<std::string>();
  } catch (const std::exception&) {
  }
  if (message.empty()) message = "the server responded with the status code " + std::to_string(r.status);
  return Error::WithPayload(message, StatusError{r.status});
}

}  // namespace

void SetInClusterPathsForTesting(std::string tokenFile, std::string caFile) {
  std::lock_guard lock(gPathsMu);
  gTokenFile = std::move(tokenFile);
  gCaFile = std::move(caFile);
}

Result<RestConfig> InClusterConfig() {
  std::string host = Getenv("KUBERNETES_SERVICE_HOST"), port = Getenv("KUBERNETES_SERVICE_PORT");
  if (host.empty() || port.empty())
    return Fail("unable to load in-cluster configuration, KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT must be defined");
  auto [tokenFile, caFile] = Paths();
  MORVELIN_TRY(token, ReadFile(tokenFile));
  RestConfig c;
  c.Host = "https://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  c.BearerToken = TrimSpace(token);
  c.CAFile = caFile;
  return c;
}

bool IsUnauthorized(const Error& err) {
  const StatusError* s = err.As<StatusError>();
  return s && s->Code == 401;
}

Client::Client(RestConfig cfg) : cfg_(std::move(cfg)), tokens_(cfg_.Burst), last_(std::chrono::steady_clock::now()) {}

Result<std::shared_ptr<Client>> Client::New(RestConfig cfg) {
  if (cfg.Host.empty()) return Fail("host must be a URL or a host:port pair");
  if (cfg.Host.find("://") == std::string::npos) cfg.Host = "https://" + cfg.Host;
  while (cfg.Host.ends_with('/')) cfg.Host.pop_back();
  if (cfg.CertData.empty() != cfg.KeyData.empty())
    return Fail("a client certificate for the cluster needs both the certificate and its key");
  http_ex::ClientOptions o;
  o.tls.rootsPem = cfg.CAData;
  o.tls.systemRoots = cfg.CAData.empty();
  o.tls.insecureSkipVerify = cfg.Insecure;
  o.tls.clientCertPem = cfg.CertData;
  o.tls.clientKeyPem = cfg.KeyData;
  auto c = std::shared_ptr<Client>(new Client(std::move(cfg)));
  c->http_ = std::make_shared<http_ex::HttpClient>(o);
  return c;
}

// A token bucket: QPS tokens a second, at most Burst held.
void Client::Wait() {
  if (cfg_.QPS <= 0) return;
  std::unique_lock lock(mu_);
  while (true) {
    auto now = std::chrono::steady_clock::now();
    tokens_ = std::min<double>(cfg_.Burst > 0 ? cfg_.Burst : 1,
                               tokens_ + std::chrono::duration<double>(now - last_).count() * cfg_.QPS);
    last_ = now;
    if (tokens_ >= 1) {
      tokens_ -= 1;
      return;
    }
    auto wait = std::chrono::duration<double>((1 - tokens_) / cfg_.QPS);
    lock.unlock();
    std::this_thread::sleep_for(wait);
    lock.lock();
  }
}

Result<http_ex::HttpResponse> Client::Do(const http_ex::CancelContext& ctx, http_ex::HttpRequest req) {
  Wait();
  req.url = cfg_.Host + req.url;
  req.headers.emplace_back("Accept", "application/json");
  if (!cfg_.BearerToken.empty() && cfg_.CertData.empty()) {
    req.headers.emplace_back("Authorization", "Bearer " + cfg_.BearerToken);
  } else if (cfg_.BearerToken.empty() && !cfg_.Username.empty() && !cfg_.Password.empty()) {
    req.headers.emplace_back("Authorization", "Basic " + urlx::Base64StdEncode(cfg_.Username + ":" + cfg_.Password));
  }
  MORVELIN_TRY(resp, http_->Do(ctx, req));
  if (resp.bodyError) return Fail(*resp.bodyError);
  if (resp.status < 200 || resp.status > 299) return Fail(ApiError(resp));
  return resp;
}

Result<std::vector<APIGroup>> Client::ServerGroups(const http_ex::CancelContext& ctx) {
  http_ex::HttpRequest req;
  req.url = "/apis";
  MORVELIN_TRY(resp, Do(ctx, req));
  std::vector<APIGroup> out;
  try {
    auto j = nlohmann::json::parse(resp.body);
    for (const auto& g : j.value("groups", nlohmann::json::array())) {
      APIGroup a;
      a.Name = g.value("name", "");
      if (auto p = g.find("preferredVersion"); p != g.end() && p->is_object()) a.PreferredVersion = p->value("version", "");
      out.push_back(std::move(a));
    }
  } catch (const std::exception& e) {
    return Fail("failed to read the API group list: {}", e.what());
  }
  return out;
}

std::string TokenReviewBody(const std::string& token, const std::vector<std::string>& audiences,
                            const std::string& kind, const std::string& apiVersion) {
  nlohmann::ordered_json spec{{"token", token}};
  if (!audiences.empty()) spec["audiences"] = audiences;
  nlohmann::ordered_json j{{"kind", kind}, {"apiVersion", apiVersion},
                           {"metadata", nlohmann::json::object()}, {"spec", spec}, {"status", nlohmann::json::object()}};
  return j.dump();
}

Result<TokenReviewStatus> ReadTokenReview(const std::string& body) {
  try {
    auto j = nlohmann::json::parse(body);
    TokenReviewStatus s;
    if (auto st = j.find("status"); st != j.end() && st->is_object()) {
      s.Authenticated = st->value("authenticated", false);
      s.Error = st->value("error", "");
      if (auto u = st->find("user"); u != st->end() && u->is_object()) {
        s.Username = u->value("username", "");
        s.UID = u->value("uid", "");
      }
    }
    return s;
  } catch (const std::exception& e) {
    return Fail("failed to read the TokenReview: {}", e.what());
  }
}

Result<std::vector<SecretObject>> Client::ListSecrets(const http_ex::CancelContext& ctx, const std::string& ns) {
  http_ex::HttpRequest req;
  req.url = ns.empty() ? "/api/v1/secrets" : "/api/v1/namespaces/" + urlx::PathEscape(ns) + "/secrets";
  MORVELIN_TRY(resp, Do(ctx, req));
  auto j = nlohmann::json::parse(resp.body, nullptr, false);
  if (!j.is_object()) return Fail("failed to read the secret list: not a JSON object");
  std::vector<SecretObject> out;
  auto items = j.find("items");
  if (items == j.end() || items->is_null()) return out;
  if (!items->is_array()) return Fail("failed to read the secret list: items is not a list");
  for (const auto& it : *items) {
    if (!it.is_object()) return Fail("failed to read the secret list: an item is not an object");
    SecretObject o;
    if (auto m = it.find("metadata"); m != it.end() && m->is_object()) {
      auto text = [&](const char* key) {
        auto v = m->find(key);
        return v != m->end() && v->is_string() ? v->get<std::string>() : std::string();
      };
      o.Namespace = text("namespace");
      o.Name = text("name");
      if (auto created = text("creationTimestamp"); !created.empty()) {
        auto t = ParseRFC3339(created);
        if (!t) return Fail("failed to read the secret list: {}/{}: {}", o.Namespace, o.Name, t.error().Message());
        o.CreationTimestamp = *t;
      }
    }
    if (auto d = it.find("data"); d != it.end() && d->is_object()) {
      for (const auto& [key, value] : d->items()) {
        if (!value.is_string()) return Fail("failed to read the secret list: {}/{}: data {} is not text", o.Namespace, o.Name, key);
        auto bytes = urlx::Base64StdDecode(value.get<std::string>());
        if (!bytes) return Fail("failed to read the secret list: {}/{}: data {}: {}", o.Namespace, o.Name, key, bytes.error().Message());
        o.Data[key] = *bytes;
      }
    }
    out.push_back(std::move(o));
  }
  return out;
}

Result<void> Client::Healthz(const http_ex::CancelContext& ctx) {
  http_ex::HttpRequest req;
  req.url = "/healthz";
  MORVELIN_TRY(resp, Do(ctx, req));
  return {};
}

Result<TokenReviewStatus> Client::CreateTokenReview(const http_ex::CancelContext& ctx, const std::string& token,
                                                    const std::vector<std::string>& audiences,
                                                    const std::string& kind, const std::string& apiVersion) {
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = "/apis/authentication.k8s.io/v1/tokenreviews";
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = TokenReviewBody(token, audiences, kind, apiVersion);
  MORVELIN_TRY(resp, Do(ctx, req));
  return ReadTokenReview(resp.body);
}

}  // namespace morvelin::platform::k8s
