// The fake gateway's routes of the template-rendering agent: the five
// "/v2/get-..." POSTs answered from values a test keeps, with faults a test
// scripts per route, and the relay's logins counted.
#include <map>
#include <mutex>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::fake {

// Shared by the route handlers, which run on the server's threads, and the setters, which a test
// calls from its own: hold mu for every access. The handlers keep it by shared_ptr, so it lives as
// long as any of them does.
struct FakeGateway::AgentStore {
  std::mutex mu;
  std::map<std::string, std::string> secrets;
  std::map<std::string, std::pair<std::string, std::string>> rotated;
  std::map<std::string, std::string> dynamic;
  std::map<std::string, AgentFault> faults;
  // Requests counted per path since its fault was last set, whether they failed or not.
  std::map<std::string, int> failed;
  int logins = 0;
};

namespace {

// A missing key and a value that is not a string both read as "", so callers see a number under
// the key as absent.
std::string text(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return "";
  if (auto s = it->second.As<std::string>()) return *s;
  return "";
}

}  // namespace

void FakeGateway::SetAgentSecret(const std::string& name, const std::string& value) {
  std::lock_guard lk(agent_->mu);
  agent_->secrets[name] = value;
}

void FakeGateway::SetAgentRotatedSecret(const std::string& name, const std::string& user,
                                        const std::string& password) {
  std::lock_guard lk(agent_->mu);
  agent_->rotated[name] = {user, password};
}

void FakeGateway::SetAgentDynamicReply(const std::string& name, std::string json) {
  std::lock_guard lk(agent_->mu);
  agent_->dynamic[name] = std::move(json);
}

// Setting a fault also restarts its count, so the same fault set twice fails its full number of
// requests again.
void FakeGateway::SetAgentFault(const std::string& path, AgentFault fault) {
  std::lock_guard lk(agent_->mu);
  agent_->faults[path] = fault;
  agent_->failed[path] = 0;
}

// Wraps the relay handler in place at this moment: "auth" is answered here and every other command
// goes on to that handler. A later SetRelay replaces the wrapper too, and logins are then no
// longer counted.
void FakeGateway::AnswerRelayLogins(const std::string& token) {
  auto store = agent_;
  auto previous = relay_->Get();
  SetRelay([store, token, previous](const AnyMap& body) {
    if (text(body, "cmd") != "auth") return previous(body);
    {
      std::lock_guard lk(store->mu);
      ++store->logins;
    }
    return Reply::Json(200, R"({"status":"success","command":"auth","response":[],"token":)" +
                                json::QuoteString(token) + "}");
  });
}

int FakeGateway::RelayLogins() const {
  std::lock_guard lk(agent_->mu);
  return agent_->logins;
}

// Creates agent_, so it must run before any of the setters above or RelayLogins is called.
void FakeGateway::routeAgent(const std::function<Handler(Handler)>& guard) {
  agent_ = std::make_shared<AgentStore>();
  auto store = agent_;
  // Every route: the body decoded, the scripted fault applied, then `answer`.
  auto route = [&](const std::string& path, std::function<Reply(const AnyMap&)> answer) {
    server_->Route("POST", path, guard([store, path, answer](const RecordedRequest& r) {
      AgentFault fault;
      bool fail = false;
      {
        std::lock_guard lk(store->mu);
        if (auto it = store->faults.find(path); it != store->faults.end()) {
          fault = it->second;
          // The count is compared before it grows: with failures = 2 the requests see 0, 1 and 2,
          // so the first two fail and the third is answered.
          fail = store->failed[path]++ < fault.failures;
        }
      }
      // The delay is the server's: cut short when the fake stops.
      auto delayed = [&fault](Reply reply) {
        reply.delay = fault.delay;
        return reply;
      };
      // Comes before the body is parsed, so a scripted failure also hits a malformed request.
      if (fail) return delayed(Reply::Json(fault.failureStatus, R"({"error":"scripted failure"})"));
      auto body = json::ParseAny(r.body);
      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
      if (!m) return delayed(Reply::Json(400, R"({"error":"the body is not a JSON object"})"));
      // Held while answer runs, so the answers below use the store without locking; mu is not
      // recursive, and a second lock there would deadlock. The delay is only noted in the reply,
      // so it is waited out after the lock is gone.
      std::lock_guard lk(store->mu);
      return delayed(answer(*m));
    }));
  };
  route("/v2/get-secret-value", [store](const AnyMap& m) {
    AnyMap out;
    if (auto it = m.find("names"); it != m.end()) {
      if (auto names = it->second.As<AnyList>()) {
        for (const auto& n : *names) {
          auto s = n.As<std::string>();
          // Unknown names are left out of the reply instead of failing it. The contains check
          // comes first because operator[] would add an empty entry.
          if (s && store->secrets.contains(*s)) out[*s] = Any::Of(store->secrets[*s]);
        }
      }
    }
    return Reply::Json(200, json::Marshal(out).value_or("{}"));
  });
  route("/v2/get-rotated-secret-value", [store](const AnyMap& m) {
    // Here "names" is read as a single string, unlike the list above.
    auto it = store->rotated.find(text(m, "names"));
    if (it == store->rotated.end()) return Reply::Json(404, R"({"error":"item not found"})");
    return Reply::Json(200, R"({"value":{"username":)" + json::QuoteString(it->second.first) +
                                R"(,"password":)" + json::QuoteString(it->second.second) + "}}");
  });
  route("/v2/get-dynamic-secret-value", [store](const AnyMap& m) {
    auto it = store->dynamic.find(text(m, "name"));
    if (it == store->dynamic.end()) return Reply::Json(404, R"({"error":"item not found"})");
    return Reply::Json(200, it->second);
  });
  // A certificate line whose body (base64) reads "cert of <issuer> for <users>".
  route("/v2/get-ssh-certificate", [](const AnyMap& m) {
    const std::string body = "cert of " + text(m, "cert-issuer-name") + " for " + text(m, "cert-username");
    return Reply::Json(
        200, R"({"data":)" +
                 json::QuoteString("ssh-rsa-cert-v01@openssh.com " + urlx::Base64StdEncode(body)) + "}");
  });
  route("/v2/get-pki-certificate", [](const AnyMap& m) {
    return Reply::Json(200, R"({"data":)" + json::QuoteString("cert of " + text(m, "cert-issuer-name")) + "}");
  });
}

}  // namespace morvelin::fake
