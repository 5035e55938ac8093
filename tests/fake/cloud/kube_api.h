// A Kubernetes API server on 127.0.0.1 over TLS from a test CA: API-group
// discovery (the authentication group's preferred version settable),
// TokenReview (every body kept) and /healthz, which answers per bearer
// token (an unknown token gets 401), and the Secret objects of `secrets`
// listed by GET /api/v1/secrets and /api/v1/namespaces/{ns}/secrets for the
// Authorization values of `secretReaders` ("<client-cert>" for a request
// without one; others get 401).
//
//   fake::FakeKubeApi api;
//   api.health["good-token"] = 200;  api.health["forbidden"] = 403;
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeKubeApi {
 public:
  explicit FakeKubeApi(bool requireClientCert = false) {
    pki = TestPki::Create().value();
    server = FakeServer::Start({.tls = true, .pki = &pki, .requireClientCert = requireClientCert});
    server->Route("GET", "/apis", [this](const RecordedRequest&) {
      if (onDiscovery) onDiscovery();
      nlohmann::json groups = nlohmann::json::array();
      groups.push_back({{"name", "apps"}, {"preferredVersion", {{"groupVersion", "apps/v1"}, {"version", "v1"}}}});
      groups.push_back({{"name", "authentication.k8s.io"},
                        {"preferredVersion", {{"groupVersion", "authentication.k8s.io/" + authVersion},
                                              {"version", authVersion}}}});
      return Reply::Json(200, nlohmann::json{{"kind", "APIGroupList"}, {"groups", groups}}.dump());
    });
    server->Route("POST", "/apis/authentication.k8s.io/v1/tokenreviews", [this](const RecordedRequest& r) {
      std::lock_guard lock(mu_);
      reviews_.push_back(nlohmann::json::parse(r.body, nullptr, false));
      return Reply::Json(201, R"({"kind":"TokenReview","status":{"authenticated":true,"user":{"username":"u"}}})");
    });
    server->Route("GET", "/api/v1/*", [this](const RecordedRequest& r) {
      std::string auth = r.Header("Authorization");
      if (!secretReaders.contains(auth.empty() ? "<client-cert>" : auth)) {
        return Reply::Json(401, R"({"kind":"Status","status":"Failure","message":"Unauthorized","code":401})");
      }
      std::string ns;
      if (r.path != "/api/v1/secrets") {
        static const std::string prefix = "/api/v1/namespaces/";
        if (!r.path.starts_with(prefix) || !r.path.ends_with("/secrets")) return Reply::Json(404, "{}");
        ns = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 8);
      }
      nlohmann::json items = nlohmann::json::array();
      std::lock_guard lock(mu_);
      for (const auto& o : secrets) {
        if (ns.empty() || o["metadata"].value("namespace", "") == ns) items.push_back(o);
      }
      return Reply::Json(200, nlohmann::json{{"kind", "SecretList"}, {"apiVersion", "v1"}, {"items", items}}.dump());
    });
    server->Route("GET", "/healthz", [this](const RecordedRequest& r) {
      std::string auth = r.Header("Authorization");
      std::string token = auth.starts_with("Bearer ") ? auth.substr(7) : (auth.empty() ? "<client-cert>" : auth);
      auto it = health.find(token);
      int status = it == health.end() ? 401 : it->second;
      if (status == 200) return Reply{.status = 200, .body = "ok", .contentType = "text/plain"};
      return Reply::Json(status, nlohmann::json{{"kind", "Status"}, {"status", "Failure"},
                                                {"message", status == 401 ? "Unauthorized" : "forbidden: /healthz"},
                                                {"code", status}}.dump());
    });
  }

  // The TokenReview bodies received, in order.
  std::vector<nlohmann::json> Reviews() {
    std::lock_guard lock(mu_);
    return reviews_;
  }

  std::string authVersion = "v1";
  // When set (before the first request), runs as each API-group discovery
  // is answered.
  std::function<void()> onDiscovery;
  // Bearer token ("<client-cert>" for a request without one) -> /healthz status.
  std::map<std::string, int> health;
  // Secret objects as the API server writes them (metadata, data in base64).
  std::vector<nlohmann::json> secrets;
  std::set<std::string> secretReaders;
  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  std::mutex mu_;
  std::vector<nlohmann::json> reviews_;
};

}  // namespace morvelin::fake
