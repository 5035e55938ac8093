// The engine routes of the fake gateway: target queries, sub-tool
// listings and the engine's secrets, each answering only a request with a
// bearer header, as the play a test chose says.
#include <mutex>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::fake {
namespace {

// The successful replies of the three routes, the same whatever the request asks for.
constexpr const char* kRows = R"({"target_type":"mysql","results":[{"id":1,"name":"alice"}]})";
constexpr const char* kSubTools = R"({"target_type":"aws","tools":[{"name":"s3-list","description":"List buckets"}]})";
constexpr const char* kSecrets = R"([{"name":"/db/mysql","secret_type":"dynamic","target_type":"mysql"}])";

std::string Text(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  const std::string* s = it == m.end() ? nullptr : it->second.As<std::string>();
  return s != nullptr ? *s : "";
}

}  // namespace

// One state for all three routes, so a sign-in asked for by one can be completed through another.
struct FakeGateway::EngineState {
  std::mutex mu;
  EnginePlay play = EnginePlay::Rows;
  std::string pending;  // the state of the sign-in asked for last
  // Numbers the states "st-1", "st-2" and so on, so that each sign-in gets a new one.
  int issued = 0;
};

// Leaves a pending sign-in as it is: completing it later still succeeds and turns the play to
// Rows.
void FakeGateway::SetEnginePlay(EnginePlay play) {
  std::lock_guard lock(engine_->mu);
  engine_->play = play;
}

// Returns "" before a sign-in has been asked for and again once it has been completed.
std::string FakeGateway::PendingSignInState() const {
  std::lock_guard lock(engine_->mu);
  return engine_->pending;
}

void FakeGateway::routeEngine(const std::string& prefix) {
  engine_ = std::make_shared<EngineState>();
  auto answer = [st = engine_](const RecordedRequest& r, const char* success) -> Reply {
    // Checked before the state is touched, so a refused call neither issues nor completes a
    // sign-in.
    if (!r.Header("Authorization").starts_with("Bearer ")) {
      Reply refused = Reply::Json(401, "Unauthorized: missing credentials");
      refused.contentType = "text/plain";
      return refused;
    }
    // An empty body counts as {}. One that does not parse is no error either: body is then null,
    // no sign-in can complete, and the play answers.
    auto parsed = json::ParseAny(r.body.empty() ? "{}" : r.body);
    const AnyMap* body = parsed ? parsed->As<AnyMap>() : nullptr;
    std::lock_guard lock(st->mu);
    // A sign-in completed with the pending state runs the call.
    if (body != nullptr && !st->pending.empty() && Text(*body, "state") == st->pending &&
        !Text(*body, "auth_code").empty()) {
      // Clearing the state makes it good for one use, and Rows lets the calls that follow succeed
      // without another sign-in.
      st->pending.clear();
      st->play = EnginePlay::Rows;
      return Reply::Json(200, success);
    }
    switch (st->play) {
      case EnginePlay::Rows:
        return Reply::Json(200, success);
      case EnginePlay::NotJson: {
        Reply text = Reply::Json(200, "plain words, not JSON");
        text.contentType = "text/plain";
        return text;
      }
      case EnginePlay::SignIn: {
        // Overwrites the state before it: after two refused calls "st-2" completes the sign-in and
        // "st-1" no longer does.
        st->pending = "st-" + std::to_string(++st->issued);
        return Reply::Json(401, R"({"authorization_url":"https://sign-in.example/authorize?state=)" + st->pending +
                                    R"(","state":")" + st->pending + R"("})");
      }
      case EnginePlay::SignInWithoutState:
        return Reply::Json(401, R"({"authorization_url":"https://sign-in.example/authorize"})");
      case EnginePlay::CredentialRefused: {
        Reply refused = Reply::Json(401, "invalid or expired credentials");
        refused.contentType = "text/plain";
        return refused;
      }
      case EnginePlay::ServerError:
        return Reply::Json(500, R"({"error":"engine failure"})");
    }
    // Reached only with a value outside the enumerators handled above.
    return Reply::Json(500, "{}");
  };
  server_->Route("POST", prefix + "/config/target_query",
                 [answer](const RecordedRequest& r) { return answer(r, kRows); });
  server_->Route("POST", prefix + "/config/list_sub_tools",
                 [answer](const RecordedRequest& r) { return answer(r, kSubTools); });
  server_->Route("POST", prefix + "/config/list_kvt_secrets",
                 [answer](const RecordedRequest& r) { return answer(r, kSecrets); });
}

}  // namespace morvelin::fake
