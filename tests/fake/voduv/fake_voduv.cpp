#include "fake/voduv/fake_voduv.h"

#include <map>
#include <utility>

#include "infra/morvelin_api/voduv/api.h"

namespace morvelin::fake {

Reply FakeVoduv::DefaultReply(std::string_view op, const RecordedRequest& req) {
  const voduv::OpInfo* info = voduv::FindOperation(op);
  if (info == nullptr) return Reply::Json(404, R"({"error":"NotFound","message":"unknown operation"})");
  if (info->road != voduv::OpInfo::Road::Probe && req.Header(voduv::kAccessCredsHeader).empty()) {
    return Reply::Json(401, R"({"error":"Unauthorized","message":"credentials are missing"})");
  }
  return Reply::Json(info->accepted.front(), info->sampleReply());
}

std::unique_ptr<FakeVoduv> FakeVoduv::Start(ServerOptions opts) {
  auto server = FakeServer::Start(opts);
  if (!server) return nullptr;
  std::unique_ptr<FakeVoduv> f(new FakeVoduv());
  f->server_ = std::move(server);
  // Operations sharing a route are answered as the one that reads a reply
  // (a sender that ignores the reply does not mind it).
  std::map<std::pair<std::string, std::string>, std::string> routes;
  for (const auto& op : voduv::Operations()) {
    auto [it, added] = routes.try_emplace({std::string(op.method), std::string(op.path)}, op.name);
    if (!added && voduv::FindOperation(it->second)->sampleReply().empty()) it->second = op.name;
  }
  for (const auto& [route, name] : routes) {
    f->server_->Route(route.first, route.second,
                      [name](const RecordedRequest& req) { return DefaultReply(name, req); });
  }
  return f;
}

void FakeVoduv::Serve(std::string_view op) {
  const voduv::OpInfo* info = voduv::FindOperation(op);
  if (info == nullptr) return;
  std::string name(op);
  server_->Route(std::string(info->method), std::string(info->path),
                 [name](const RecordedRequest& req) { return DefaultReply(name, req); });
}

void FakeVoduv::SetReply(std::string_view op, Reply reply) {
  const voduv::OpInfo* info = voduv::FindOperation(op);
  if (info != nullptr) server_->Route(std::string(info->method), std::string(info->path), std::move(reply));
}

}  // namespace morvelin::fake
