// The fake gateway's universal-identity token rotation: validation, the
// rotation with manual acknowledgement and the acknowledgement, each
// answerable otherwise by a queued reply.
#include <deque>
#include <map>
#include <optional>
#include <mutex>
#include <string>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::fake {

struct FakeGateway::UidRotation {
  std::mutex mu;
  std::map<std::string, std::deque<Reply>> queued;
  std::function<std::string(const std::string&)> next = [](const std::string& old) { return old + ".next"; };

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

void FakeGateway::routeUidRotation(const std::string& prefix) {
  uid_ = std::make_shared<UidRotation>();
  auto state = uid_;
  server_->Route("POST", prefix + kUidValidatePath, [state](const RecordedRequest&) {
    if (auto q = state->take(kUidValidatePath)) return *q;
    return Reply::Json(200, "{}");
  });
  server_->Route("POST", prefix + kUidRotatePath, [state](const RecordedRequest& r) {
    if (auto q = state->take(kUidRotatePath)) return *q;
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr || textOf(*m, "uid-token").empty())
      return Reply::Json(400, R"({"error":"uid-token is required"})");
    if (!textOf(*m, "send-manual-ack-token").empty()) return Reply::Json(200, "{}");
    std::string next;
    {
      std::lock_guard lock(state->mu);
      next = state->next(textOf(*m, "uid-token"));
    }
    return Reply::Json(200, json::Marshal(Any::Of(AnyMap{{"token", Any::Of(next)}})).value_or("{}"));
  });
}

}  // namespace morvelin::fake
