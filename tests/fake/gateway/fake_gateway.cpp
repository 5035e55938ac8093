#include "fake/gateway/fake_gateway.h"

#include <array>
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
