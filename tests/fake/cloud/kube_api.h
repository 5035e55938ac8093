// A Kubernetes API server on 127.0.0.1 over TLS from a test CA: API-group
// discovery (the authentication group's preferred version settable),
// TokenReview (every body kept) and /healthz, which answers per bearer
// token (an unknown token gets 401).
//
//   fake::FakeKubeApi api;
//   api.health["good-token"] = 200;  api.health["forbidden"] = 403;
#pragma once

#include <map>
#include <memory>
#include <mutex>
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
  // Bearer token ("<client-cert>" for a request without one) -> /healthz status.
  std::map<std::string, int> health;
  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  std::mutex mu_;
  std::vector<nlohmann::json> reviews_;
};

}  // namespace morvelin::fake
