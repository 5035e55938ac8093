// A test gateway: the two Kovantis routes on a cpp-httplib server of
// 127.0.0.1, handing real requests (FromHttplib) to the hook table's slots
// behind its authentication middleware:
//   POST /config/target_query    200 with the TargetQueryResponse JSON
//   POST /config/list_sub_tools  200 with the ListSubToolsResponse JSON
// An OAuth-required error is 401 with {"authorization_url","state"}; the
// middleware's own refusals and handlers' HttpException errors keep their
// status with the message as plain text; a client-input error is 400 and
// any other error 500, with its text.
//
//   kvt::testing::KVTTestGateway gw(GatewayDeps());
//   httplib::Client c("127.0.0.1", gw.Port());
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/json.h"
#include "fake/handoff.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/oauth.h"
#include "gateway/requests/request_httplib.h"
#include "infra/utils/http_exception.h"

namespace morvelin::kvt::testing {

class KVTTestGateway {
 public:
  explicit KVTTestGateway(const KVTGatewayDeps& deps) : deps_(deps) {
    route("/config/target_query", [this](const gateway::requests::Request& req, const std::string& body) -> Result<KVTHttpReply> {
      TargetQueryRequest in;
      if (auto r = json::Unmarshal(body, in); !r) return bad(r.error());
      if (!deps_.ExecuteTargetQuery) return KVTHttpReply{503, "text/plain", "no target-query handler"};
      return reply(deps_.ExecuteTargetQuery(http_ex::CancelContext::Background(), req, in));
    });
    route("/config/list_sub_tools", [this](const gateway::requests::Request& req, const std::string& body) -> Result<KVTHttpReply> {
      ListSubToolsRequest in;
      if (auto r = json::Unmarshal(body, in); !r) return bad(r.error());
      if (!deps_.ListSubTools) return KVTHttpReply{503, "text/plain", "no sub-tool handler"};
      return reply(deps_.ListSubTools(http_ex::CancelContext::Background(), req, in));
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test gateway could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~KVTTestGateway() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  KVTTestGateway(const KVTTestGateway&) = delete;
  KVTTestGateway& operator=(const KVTTestGateway&) = delete;

  int Port() const { return port_; }
  int HandlerCalls() const { return handlerCalls_.load(); }

 private:
  using Route = std::function<Result<KVTHttpReply>(const gateway::requests::Request&, const std::string&)>;

  void route(const std::string& path, Route handle) {
    server_.Post(path, [this, handle](const httplib::Request& r, httplib::Response& res) {
      handoff_.TakesIn();
      const std::string body = r.body;
      KVTHttpHandler inner = [this, handle, body](const gateway::requests::Request& req) -> Result<KVTHttpReply> {
        ++handlerCalls_;
        return handle(req, body);
      };
      KVTHttpHandler chain = deps_.AuthMiddleware ? deps_.AuthMiddleware(inner) : inner;
      auto out = chain(gateway::requests::FromHttplib(r));
      KVTHttpReply rep = out ? *out : KVTHttpReply{500, "text/plain", out.error().Message()};
      res.status = rep.Status;
      res.set_content(rep.Body, rep.ContentType);
      handoff_.Publishes();
    });
  }

  static KVTHttpReply bad(const Error& e) { return {400, "text/plain", "invalid request body: " + e.Message()}; }

  template <class T>
  static Result<KVTHttpReply> reply(const Result<std::optional<T>>& r) {
    if (r) {
      auto text = json::Marshal(r->value_or(T{}));
      if (!text) return KVTHttpReply{500, "text/plain", text.error().Message()};
      return KVTHttpReply{200, "application/json", *text};
    }
    if (const auto* oauth = r.error().template As<OAuthAuthRequiredError>()) {
      AnyMap m{{"authorization_url", Any::Of(oauth->AuthorizationURL)}, {"state", Any::Of(oauth->State)}};
      return KVTHttpReply{401, "application/json", json::Marshal(m).value_or("{}")};
    }
    // HttpException errors go back to the middleware, which answers them.
    if (utils::AsHttpException(r.error()) != nullptr) return Fail(r.error());
    if (Is(r.error(), ErrTargetQueryClientInput())) return KVTHttpReply{400, "text/plain", r.error().Message()};
    return KVTHttpReply{500, "text/plain", r.error().Message()};
  }

  KVTGatewayDeps deps_;
  // This gateway's turns with the test (fake/handoff.h).
  fake::Handoff handoff_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> handlerCalls_ = 0;
};

}  // namespace morvelin::kvt::testing
