// The fake gateway's operations of the connect flow: an item described by
// name, the user events of the remote-access posture gate raised and looked
// up, and the credentials behind a temporary token.
#include <chrono>
#include <map>
#include <mutex>

#include "core/gotime.h"
#include "core/json.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::fake {

// mu guards all three maps between the test's setters and the server's threads. Items and
// credentials are kept as JSON text and sent back as given, without being parsed.
struct FakeGateway::ConnectStore {
  std::mutex mu;
  std::map<std::string, std::string> items;
  std::map<std::string, std::string> tempCreds;
  // The access status of the last event of each item and event type.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> events;
};

namespace {

std::string text(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return "";
  if (auto s = it->second.As<std::string>()) return *s;
  return "";
}

}  // namespace

void FakeGateway::SetGatewayItem(const std::string& name, std::string json) {
  std::lock_guard lk(connect_->mu);
  connect_->items[name] = std::move(json);
}

void FakeGateway::SetTempCreds(const std::string& token, std::string credentialsJson) {
  std::lock_guard lk(connect_->mu);
  connect_->tempCreds[token] = std::move(credentialsJson);
}

// Without an event for this item and type it makes one with the present time; with one it changes
// the status and leaves the creation time alone.
void FakeGateway::SetUserEventAccessStatus(const std::string& itemName, const std::string& eventType,
                                           const std::string& accessStatus) {
  std::lock_guard lk(connect_->mu);
  auto& e = connect_->events[{itemName, eventType}];
  // An empty time marks an entry that operator[] has just added.
  if (e.second.empty()) e.second = Time::Now().FormatRFC3339();
  e.first = accessStatus;
}

// Creates connect_, so the setters above can be called only after it has run.
void FakeGateway::routeConnect(const std::function<Handler(Handler)>& guard) {
  connect_ = std::make_shared<ConnectStore>();
  auto store = connect_;
  // Every route: a JSON object body that carries a token, then `answer`.
  auto route = [&](const std::string& path, std::function<Reply(const AnyMap&)> answer) {
    server_->Route("POST", path, guard([store, answer](const RecordedRequest& r) {
                     auto body = json::ParseAny(r.body);
                     const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                     if (!m) return Reply::Json(400, R"({"error":"the body is not a JSON object"})");
                     // Either token will do, and its value is not compared here; only
                     // /v2/get-temp-creds looks it up.
                     if (text(*m, "token").empty() && text(*m, "uid-token").empty())
                       return Reply::Json(401, R"({"error":"missing token"})");
                     // Covers the answer as well, which is why the answers below take no lock of
                     // their own.
                     std::lock_guard lk(store->mu);
                     return answer(*m);
                   }));
  };
  route("/v2/describe-item", [store](const AnyMap& m) {
    auto it = store->items.find(text(m, "name"));
    if (it == store->items.end()) return Reply::Json(404, R"({"error":"item not found"})");
    return Reply::Json(200, it->second);
  });
  route("/v2/create-user-event", [store](const AnyMap& m) {
    // Raising an event again starts it over: an "approved" set earlier is back to "pending" with a
    // new time, so a test must set the status after the event it is meant for.
    store->events[{text(m, "item-name"), text(m, "event-type")}] = {"pending", Time::Now().FormatRFC3339()};
    return Reply::Json(200, R"({"event_ids":[1]})");
  });
  route("/v2/get-user-event-last-status", [store](const AnyMap& m) {
    auto it = store->events.find({text(m, "item-name"), text(m, "event-type")});
    if (it == store->events.end()) return Reply::Json(404, R"({"error":"no event"})");
    return Reply::Json(200, R"({"status":"success","event_created_at":)" +
                                json::QuoteString(it->second.second) + R"(,"access_status":)" +
                                json::QuoteString(it->second.first) + "}");
  });
  route("/v2/get-temp-creds", [store](const AnyMap& m) {
    // Looks at "token" alone: a body with just "uid-token" passes the check above but is looked up
    // here as "".
    auto it = store->tempCreds.find(text(m, "token"));
    if (it == store->tempCreds.end()) return Reply::Json(401, R"({"error":"invalid token"})");
    return Reply::Json(200, it->second);
  });
}

}  // namespace morvelin::fake
