// Test support: a streamable-HTTP MCP server on a FakeServer, with two tools
// ("read" and "write", on two pages), answering in JSON or as an event
// stream, optionally requiring one bearer token; it owns its server or
// serves "/mcp" on a shared one (an OAuth-protected endpoint on the fake
// authorization server's origin).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fake/fake_server.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt::testing {

// A streamable-HTTP MCP server with two tools over two pages, answering in
// JSON or as an event stream.
class FakeMCP {
 public:
  // How it answers; changed through the setters below, under the lock its
  // server's workers read them with. The route holds them too, so that a
  // shared server may outlive this object.
  struct Settings {
    bool eventStream = false;
    std::string requireToken;  // "" accepts any
    std::function<bool(const std::string& token)> acceptToken;  // set: only the tokens it accepts
    bool noTools = false;      // tools/list answers an empty list
  };

  explicit FakeMCP(std::unique_ptr<fake::FakeServer> s) : srv(std::move(s)) { install(*srv); }
  explicit FakeMCP(fake::FakeServer& shared) { install(shared); }
  std::string URL() const { return base_ + "/mcp"; }

  void EventStream(bool on) { change([&](Settings& s) { s.eventStream = on; }); }
  void RequireToken(std::string token) { change([&](Settings& s) { s.requireToken = std::move(token); }); }
  void AcceptToken(std::function<bool(const std::string& token)> accept) {
    change([&](Settings& s) { s.acceptToken = std::move(accept); });
  }
  void NoTools(bool on) { change([&](Settings& s) { s.noTools = on; }); }

  std::unique_ptr<fake::FakeServer> srv;  // null on a shared server

 private:
  struct Shared {
    std::mutex mu;
    Settings settings;
  };

  void change(const std::function<void(Settings&)>& f) {
    std::lock_guard lock(shared_->mu);
    f(shared_->settings);
  }
  void install(fake::FakeServer& s) {
    base_ = s.BaseUrl();
    s.Route("POST", "/mcp", [shared = shared_](const fake::RecordedRequest& r) {
      std::unique_lock lock(shared->mu);
      const Settings set = shared->settings;
      lock.unlock();
      return answer(set, r);
    });
    s.Route("DELETE", "/mcp", fake::Reply::Json(200, ""));
  }
  static fake::Reply answer(const Settings& set, const fake::RecordedRequest& r) {
    if (!set.requireToken.empty() && r.Header("Authorization") != "Bearer " + set.requireToken)
      return fake::Reply::Json(401, R"({"error":"unauthorized"})");
    if (set.acceptToken) {
      const std::string h = r.Header("Authorization");
      if (!h.starts_with("Bearer ") || !set.acceptToken(h.substr(7))) return fake::Reply::Json(401, R"({"error":"unauthorized"})");
    }
    auto m = mcp::ParseMessage(r.body);
    if (!m) return fake::Reply::Json(400, "{}");
    if (m->kind == mcp::Message::Kind::Notification) return fake::Reply::Json(202, "");
    std::string result;
    if (m->method == "initialize") {
      result = R"({"protocolVersion":"2025-03-26","capabilities":{"tools":{}},"serverInfo":{"name":"fake","version":"1"}})";
    } else if (m->method == "tools/list") {
      bool second = mcp::EncodeAny(m->params).find("page-2") != std::string::npos;
      result = set.noTools ? R"({"tools":[]})" : second ? R"({"tools":[{"name":"write","inputSchema":{"type":"object"}}]})"
                      : R"({"tools":[{"name":"read","description":"Reads","inputSchema":{"type":"object"}}],"nextCursor":"page-2"})";
    } else if (m->method == "tools/call") {
      result = R"({"content":[{"type":"text","text":"first"},{"type":"image","data":"x"},{"type":"text","text":"second"}]})";
    } else {
      return fake::Reply::Json(200, mcp::EncodeError(m->id, -32601, "Method not found"));
    }
    fake::Reply rep = fake::Reply::Json(200, mcp::EncodeResult(m->id, result));
    if (m->method == "initialize") rep.headers.push_back({"Mcp-Session-Id", "sess-1"});
    if (set.eventStream) {
      rep.contentType = "text/event-stream";
      rep.body = "event: message\ndata: " + mcp::EncodeNotification("notifications/message", R"({"level":"info"})") +
                 "\n\nevent: message\ndata: " + mcp::EncodeResult(m->id, result) + "\n\n";
    }
    return rep;
  }

  std::string base_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace morvelin::kvt::testing
