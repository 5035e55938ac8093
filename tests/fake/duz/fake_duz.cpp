/*
 * Turns the operation table into routes on a FakeServer, where the last matching route answers a
 * request. Start lays down the defaults, so the setters override them just by adding a later
 * route. DefaultReply runs per request, on the server's worker threads.
 */
#include "fake/duz/fake_duz.h"

#include <set>
#include <utility>

#include "infra/morvelin_api/duz/api.h"

namespace morvelin::fake {
namespace {

Reply Unauthorized() {
  return Reply::Json(401, R"({"error":"Unauthorized","message":"credentials are missing"})");
}

}  // namespace

Reply FakeDuz::DefaultReply(std::string_view op, const RecordedRequest& req) {
  const duz::OpInfo* info = duz::FindOperation(op);
  if (info == nullptr) return Reply::Json(404, R"({"error":"NotFound","message":"unknown operation"})");
  std::string_view header = duz::AuthHeader(info->auth);
  // An empty header name means no credentials are needed; a header sent with an empty value counts
  // as missing.
  if (!header.empty() && req.Header(header).empty()) return Unauthorized();
  int status = info->accepted.front();
  Reply r = Reply::Json(status, status == 204 ? std::string() : info->sampleReply());
  if (op == "Health" || op == "GetSignedCrl") r.contentType = "text/plain";
  return r;
}

std::unique_ptr<FakeDuz> FakeDuz::Start(ServerOptions opts) {
  auto server = FakeServer::Start(opts);
  if (!server) return nullptr;
  std::unique_ptr<FakeDuz> f(new FakeDuz());
  f->server_ = std::move(server);
  // Operations sharing a route keep the first one's answer.
  std::set<std::pair<std::string_view, std::string_view>> taken;
  for (const auto& op : duz::Operations()) {
    // The server would let the last duplicate win, so later ones must not be registered.
    if (!taken.insert({op.method, op.path}).second) continue;
    std::string name(op.name);
    f->server_->Route(std::string(op.method), std::string(op.path),
                      [name](const RecordedRequest& req) { return DefaultReply(name, req); });
  }
  return f;
}

void FakeDuz::SetReply(std::string_view op, Reply reply) {
  const duz::OpInfo* info = duz::FindOperation(op);
  // Unknown names are ignored silently. This reply bypasses DefaultReply, and with it the
  // credentials check.
  if (info != nullptr) server_->Route(std::string(info->method), std::string(info->path), std::move(reply));
}

void FakeDuz::SetHandler(std::string_view op, Handler handler) {
  const duz::OpInfo* info = duz::FindOperation(op);
  if (info != nullptr) server_->Route(std::string(info->method), std::string(info->path), std::move(handler));
}

void FakeDuz::ServeObject(std::string_view op, std::string_view suffix) {
  const duz::OpInfo* info = duz::FindOperation(op);
  if (info == nullptr) return;
  // The handler outlives this call, so it captures an owned string, not the view.
  std::string name(op);
  // With path "/policy/" and suffix "p-7", "/policy/p-7" is served; "/policy/p-8" gets the
  // server's fallback.
  server_->Route(std::string(info->method), std::string(info->path) + std::string(suffix),
                 [name](const RecordedRequest& req) { return DefaultReply(name, req); });
}

}  // namespace morvelin::fake
