// The fake gateway's universal-identity token rotation: validation, the
// rotation with manual acknowledgement and the acknowledgement, each
// answerable otherwise by a queued reply.
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::fake {

struct FakeGateway::UidRotation {
  std::mutex mu;
  std::map<std::string, std::deque<Reply>> queued;
  std::function<std::string(const std::string&)> next = [](const std::string& old) { return old + ".next"; };
  // Tokens an acknowledgement ended, and the new tokens of rotations not
  // acknowledged yet (each to the token it replaces).
  std::set<std::string> retired;
  std::map<std::string, std::string> pending;
  bool refuseAcks = false;

  // Whether the token logs in: neither ended nor waiting for its
  // acknowledgement. Called with mu held.
  bool validLocked(const std::string& token) const { return !retired.contains(token) && !pending.contains(token); }

  // The queued reply of the path, if any.
  std::optional<Reply> take(const std::string& path) {
    std::lock_guard lock(mu);
    auto& q = queued[path];
    if (q.empty()) return std::nullopt;
    Reply r = std::move(q.front());
    q.pop_front();
    return r;
  }
};

namespace {

std::string textOf(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  const std::string* s = it == m.end() ? nullptr : it->second.As<std::string>();
  return s == nullptr ? "" : *s;
}

}  // namespace

void FakeGateway::SetUidNextToken(std::function<std::string(const std::string&)> next) {
  std::lock_guard lock(uid_->mu);
  uid_->next = std::move(next);
}

void FakeGateway::QueueUidReply(const std::string& path, Reply reply) {
  std::lock_guard lock(uid_->mu);
  uid_->queued[path].push_back(std::move(reply));
}

void FakeGateway::RefuseUidAcknowledgements(bool refuse) {
  std::lock_guard lock(uid_->mu);
  uid_->refuseAcks = refuse;
}

bool FakeGateway::UidTokenValid(const std::string& token) const {
  std::lock_guard lock(uid_->mu);
  return uid_->validLocked(token);
}

std::vector<std::string> FakeGateway::UidUnacknowledged() const {
  std::lock_guard lock(uid_->mu);
  std::vector<std::string> out;
  for (const auto& [fresh, old] : uid_->pending) out.push_back(fresh);
  return out;
}

void FakeGateway::routeUidRotation(const std::string& prefix) {
  uid_ = std::make_shared<UidRotation>();
  auto state = uid_;
  const auto unknown = [] { return Reply::Json(401, R"({"error":"unknown universal identity token"})"); };
  server_->Route("POST", prefix + kUidValidatePath, [state, unknown](const RecordedRequest& r) {
    if (auto q = state->take(kUidValidatePath)) return *q;
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr || textOf(*m, "token").empty()) return Reply::Json(400, R"({"error":"token is required"})");
    std::lock_guard lock(state->mu);
    return state->validLocked(textOf(*m, "token")) ? Reply::Json(200, "{}") : unknown();
  });
  server_->Route("POST", prefix + kUidRotatePath, [state, unknown](const RecordedRequest& r) {
    if (auto q = state->take(kUidRotatePath)) return *q;
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr || textOf(*m, "uid-token").empty())
      return Reply::Json(400, R"({"error":"uid-token is required"})");
    const std::string old = textOf(*m, "uid-token");
    std::lock_guard lock(state->mu);
    if (const std::string fresh = textOf(*m, "send-manual-ack-token"); !fresh.empty()) {
      if (state->refuseAcks) return Reply::Json(500, R"({"error":"the acknowledgement was refused"})");
      // The new token takes the old one's place, which ends; another
      // rotation of the same token not acknowledged is void.
      auto it = state->pending.find(fresh);
      if (it == state->pending.end() || it->second != old)
        return Reply::Json(404, R"({"error":"no rotation to acknowledge"})");
      std::erase_if(state->pending, [&](const auto& e) { return e.second == old; });
      state->retired.insert(old);
      return Reply::Json(200, "{}");
    }
    // The token rotated stays valid until the new one is acknowledged.
    if (!state->validLocked(old)) return unknown();
    const std::string next = state->next(old);
    state->pending[next] = old;
    return Reply::Json(200, json::Marshal(Any::Of(AnyMap{{"token", Any::Of(next)}})).value_or("{}"));
  });
}

}  // namespace morvelin::fake
