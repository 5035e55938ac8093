// The fixture of the MCP server tests: the fake platform of the main road
// for the logins, the fake gateway for the V2 API, and the real binary
// driven over pipes as an assistant drives it.
//
//   auto s = Serve();                                  // morvelin mcp, logged in with the access key
//   Any reply = s.Request("tools/list");               // the "result" (or "error") of the answer
//   Any called = s.Call("list_groups", R"({})");       // a tools/call's whole answer
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/json.h"
#include "fake/gateway/fake_gateway.h"
#include "interactive.h"
#include "road.h"

namespace morvelin::e2e {

// The member of a decoded JSON object (nullptr when absent or not an object).
inline const Any* Member(const Any& v, const std::string& key) {
  const auto* m = v.As<AnyMap>();
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

inline std::string TextOf(const Any* v) {
  const auto* s = v == nullptr ? nullptr : v->As<std::string>();
  return s == nullptr ? "" : *s;
}

// A running `morvelin mcp` (or another MCP server command) and the lines it
// answered.
class McpSession {
 public:
  McpSession(const std::vector<std::string>& args, const ProcessOptions& opts)
      : McpSession(MorvelinBinary(), args, opts) {}
  // A server started through `binary` (a shell that runs the program).
  McpSession(const std::string& binary, const std::vector<std::string>& args, const ProcessOptions& opts)
      : proc_(std::make_unique<Interactive>(binary, args, opts)) {}

  Interactive& Proc() { return *proc_; }
  // How long NextAnswer waits for a line (20 s unless a test says otherwise).
  void WaitForAnswersUpTo(std::chrono::milliseconds wait) { answerWait_ = wait; }

  // Sends one request and returns the decoded answer line (null when none
  // came within the time-out or it is not JSON).
  Any Exchange(const std::string& method, const std::string& paramsJson = "{}") {
    const int id = ++lastId_;
    proc_->WriteLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
                     R"(","params":)" + paramsJson + "}");
    return NextAnswer();
  }
  // The next answer line, decoded.
  Any NextAnswer() {
    auto line = proc_->ReadLine(answerWait_);
    EXPECT_TRUE(line.has_value()) << "no answer; standard error: " << proc_->Err();
    if (!line) return Any();
    lines_.push_back(*line);
    auto v = json::ParseAny(*line);
    EXPECT_TRUE(v.has_value()) << *line;
    return v ? *v : Any();
  }
  // The "result" of a request's answer.
  Any Request(const std::string& method, const std::string& paramsJson = "{}") {
    Any answer = Exchange(method, paramsJson);
    const Any* r = Member(answer, "result");
    EXPECT_NE(r, nullptr) << json::Marshal(answer).value_or("");
    return r != nullptr ? *r : Any();
  }
  // The whole answer of a tools/call.
  Any Call(const std::string& tool, const std::string& argumentsJson = "{}") {
    return Exchange("tools/call", R"({"name":")" + tool + R"(","arguments":)" + argumentsJson + "}");
  }
  // The text of a call's result and whether it is an error result (the
  // protocol error's message, and false, for a protocol error).
  struct Answered {
    std::string text;
    bool isError = false;
    int code = 0;  // the protocol error's code; 0 for a result
  };
  Answered CallText(const std::string& tool, const std::string& argumentsJson = "{}") {
    Any a = Call(tool, argumentsJson);
    Answered out;
    if (const Any* e = Member(a, "error")) {
      out.text = TextOf(Member(*e, "message"));
      if (const Any* c = Member(*e, "code")) out.code = static_cast<int>(c->As<double>() ? *c->As<double>() : 0);
      return out;
    }
    const Any* r = Member(a, "result");
    if (r == nullptr) return out;
    if (const Any* ie = Member(*r, "isError"); ie != nullptr && ie->As<bool>()) out.isError = *ie->As<bool>();
    if (const auto* content = Member(*r, "content") ? Member(*r, "content")->As<AnyList>() : nullptr;
        content != nullptr && !content->empty()) {
      out.text = TextOf(Member(content->front(), "text"));
    }
    return out;
  }
  // Logs in, so that the server is up: the answer of "initialize".
  Any Initialize(const std::string& version = "2025-03-26") {
    return Request("initialize", R"({"protocolVersion":")" + version +
                                     R"(","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}})");
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::unique_ptr<Interactive> proc_;
  std::chrono::milliseconds answerWait_ = std::chrono::seconds(20);
  int lastId_ = 0;
  std::vector<std::string> lines_;
};

class McpRoad : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    gw_ = fake::FakeGateway::Start();
  }
  void TearDown() override {
    gw_.reset();
    MainRoad::TearDown();
  }
  // The access-key login flags of the platform's own access.
  std::vector<std::string> AccessKeyLogin() const {
    return {"--access-id", platform_->Access().accessId, "--access-key", platform_->Access().accessKey};
  }
  // `morvelin mcp` against the fake gateway's V2 API (a loopback URL with a
  // port is used as given), with the access-key login unless `login` says
  // otherwise.
  McpSession Serve(std::vector<std::string> login = {}, const std::string& command = "mcp") {
    std::vector<std::string> args{command, "--gateway-url", gw_->V2BaseUrl()};
    if (login.empty()) login = AccessKeyLogin();
    args.insert(args.end(), login.begin(), login.end());
    return McpSession(args, Options());
  }
  std::unique_ptr<fake::FakeGateway> gw_;
};

}  // namespace morvelin::e2e
