#include "fake/gateway/fake_gateway.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/json.h"

namespace morvelin::fake {
namespace {

// Query keys that would put a secret into a URL (and so into proxy and
// server logs).
constexpr std::array<std::string_view, 12> kSecretKeys{
    "token",     "password",      "value",      "access-key", "access_key",    "uid-token",
    "secret",    "custom-fields", "creds",      "client-secret", "bearer-token", "refresh-token"};

bool carriesSecret(const RecordedRequest& r) {
  for (const auto& [key, values] : r.query) {
    for (auto s : kSecretKeys) {
      if (key == s) return true;
    }
  }
  return false;
}

Reply refuse(const std::string& why) { return Reply::Json(400, json::QuoteString(why).insert(0, "{\"error\":") + "}"); }

}  // namespace

std::unique_ptr<FakeGateway> FakeGateway::Start() {
  std::unique_ptr<FakeGateway> g(new FakeGateway());
  g->server_ = FakeServer::Start();
  if (!g->server_) return nullptr;
  g->relay_ = std::make_shared<RelayHandler>([](const AnyMap&) { return Success({}); });
  auto guard = [](Handler h) -> Handler {
    return [h](const RecordedRequest& r) {
      if (carriesSecret(r)) return refuse("a secret in the URL");
      return h(r);
    };
  };
  // Producers read, listed and deleted (routes added later win, so the
  // start and stop routes below take their own paths).
  g->server_->Route("GET", "/config/ds_producer",
                    guard([](const RecordedRequest&) {
                      return Reply::Json(200, R"({"producers":[],"producers_errors":{}})");
                    }));
  g->server_->Route("GET", "/config/ds_producer/*", guard([](const RecordedRequest&) {
                      return Reply::Json(200, R"({"dynamic_secret_type":"mysql","active_sessions":[]})");
                    }));
  g->server_->Route("DELETE", "/config/ds_producer/*",
                    guard([](const RecordedRequest&) { return Reply::Json(202, "{}"); }));
  for (const char* action : {"start", "stop"}) {
    g->server_->Route("GET", std::string("/config/ds_producer/") + action + "/*",
                      guard([](const RecordedRequest&) { return Reply::Json(202, "{}"); }));
  }
  g->server_->Route("POST", "/config/sync-qjn",
                    guard([](const RecordedRequest&) { return Reply::Json(201, "{}"); }));
  g->server_->Route("DELETE", "/config/sync-qjn",
                    guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  // Whether the gateway serves ACME and SCEP, and classic keys created here.
  for (const char* path : {"/config/acme", "/config/scep"}) {
    g->server_->Route("GET", path, guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  }
  g->server_->Route("POST", "/config/classic_key",
                    guard([](const RecordedRequest&) { return Reply::Json(201, "{}"); }));
  // Dynamic-secret producers: a create answers 201 with the new item id
  // (42, 43, ...), an update 200 with no validation complaint.
  auto nextProducerId = std::make_shared<std::atomic<int64_t>>(42);
  g->server_->Route("POST", "/config/ds_producer", guard([nextProducerId](const RecordedRequest&) {
                      return Reply::Json(201, R"({"dynamic_secret_id":)" + std::to_string((*nextProducerId)++) + "}");
                    }));
  g->server_->Route("PUT", "/config/ds_producer/*",
                    guard([](const RecordedRequest&) { return Reply::Json(200, R"({"config_validation_err":""})"); }));
  // The temporary credentials a producer issued: none listed; an extension
  // and a revocation answer 200.
  g->server_->Route("GET", "/config/ds_producer/tmp_users/*",
                    guard([](const RecordedRequest&) { return Reply::Json(200, "[]"); }));
  for (const char* method : {"PUT", "DELETE"}) {
    g->server_->Route(method, "/config/ds_producer/tmp_users/*",
                      guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  }
  auto relay = g->relay_;
  Handler relayHandler = [relay](const RecordedRequest& r) {
    // A relayed command travels in its body only.
    if (!r.rawQuery.empty()) return refuse("a relayed command with a query string");
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr || !m->contains("cmd")) return refuse("the relay body is not a command");
    return (*relay)(*m);
  };
  g->server_->Route("POST", "/", relayHandler);
  g->server_->Route("POST", "/api/v1", relayHandler);
  // The Kerberos auth methods the gateway keeps: created by POST (201 with
  // the new access id), replaced by PUT (204, renamed by "newName"), read by
  // GET in the shape of a gateway's reply.
  struct kerberosStore {
    std::mutex mu;
    std::map<std::string, AnyMap> byName;
    int next = 0;
  };
  auto kerberos = std::make_shared<kerberosStore>();
  constexpr const char* kKerberosPath = "/api/auth-method/kerberos";
  g->server_->Route("POST", kKerberosPath, guard([kerberos](const RecordedRequest& r) {
                      auto body = json::ParseAny(r.body);
                      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                      if (m == nullptr || !m->contains("name")) return refuse("not an auth method");
                      std::lock_guard lock(kerberos->mu);
                      const auto* name = m->at("name").As<std::string>();
                      if (name == nullptr) return refuse("not an auth method");
                      kerberos->byName[*name] = *m;
                      char id[16];
                      std::snprintf(id, sizeof id, "p-%012d", ++kerberos->next);
                      return Reply::Json(201, std::string(R"({"AccessID":")") + id + R"(","APIKey":""})");
                    }));
  g->server_->Route("PUT", kKerberosPath, guard([kerberos](const RecordedRequest& r) {
                      auto body = json::ParseAny(r.body);
                      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                      const std::string* name =
                          m && m->contains("name") ? m->at("name").As<std::string>() : nullptr;
                      std::lock_guard lock(kerberos->mu);
                      if (name == nullptr || !kerberos->byName.contains(*name)) {
                        return Reply::Json(404, R"({"error":"auth method not found"})");
                      }
                      std::string newName = *name;
                      if (auto it = m->find("newName"); it != m->end() && it->second.As<std::string>() &&
                                                        !it->second.As<std::string>()->empty()) {
                        newName = *it->second.As<std::string>();
                      }
                      kerberos->byName.erase(*name);
                      kerberos->byName[newName] = *m;
                      return Reply::Json(204, "");
                    }));
  g->server_->Route(
      "GET", kKerberosPath, guard([kerberos](const RecordedRequest& r) {
        auto q = r.query.find("auth_method_name");
        std::lock_guard lock(kerberos->mu);
        if (q == r.query.end() || q->second.empty() || !kerberos->byName.contains(q->second[0])) {
          return Reply::Json(404, R"({"error":"auth method not found"})");
        }
        const AnyMap& kept = kerberos->byName[q->second[0]];
        AnyMap info;
        if (auto it = kept.find("rules"); it != kept.end() && it->second.As<AnyMap>()) {
          info = *it->second.As<AnyMap>();
        }
        AnyMap out{{"auth_method_name", Any::Of(q->second[0])}, {"access_info", Any::Of(info)}};
        for (const char* k : {"description", "delete_protection"}) {
          if (auto it = kept.find(k); it != kept.end()) out[k] = it->second;
        }
        return Reply::Json(200, json::Marshal(Any::Of(out)).value_or("{}"));
      }));
  return g;
}

void FakeGateway::SetRelay(RelayHandler h) { *relay_ = std::move(h); }

std::vector<RecordedRequest> FakeGateway::Requests(const std::string& method, const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_->Requests()) {
    if ((method.empty() || r.method == method) && (path.empty() || r.path == path)) out.push_back(std::move(r));
  }
  return out;
}

Reply FakeGateway::Success(const std::vector<std::string>& response) {
  std::string list = "[";
  for (size_t i = 0; i < response.size(); ++i) list += (i ? "," : "") + json::QuoteString(response[i]);
  list += "]";
  return Reply::Json(200, R"({"status":"success","command":"","response":)" + list + R"(,"token":""})");
}

Reply FakeGateway::Failure(const std::string& status, const std::string& response) {
  return Reply::Json(200, R"({"status":)" + json::QuoteString(status) + R"(,"command":"","response":)" +
                              json::QuoteString(response) + R"(,"token":""})");
}

}  // namespace morvelin::fake
