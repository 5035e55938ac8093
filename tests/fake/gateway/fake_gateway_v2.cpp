// The V2 REST routes of the fake gateway, one per row of the client's
// operation table.
#include <string>

#include "fake/gateway/fake_gateway.h"

namespace morvelin::fake {

namespace {

struct V2Op {
  const char* name;
  const char* path;
};
constexpr V2Op kV2Ops[] = {
#define MV_V2_OP(N, PATH, BODY, REPLY) {#N, PATH},
#include "api_client/operations.def"
#undef MV_V2_OP
};

}  // namespace

std::string FakeGateway::V2Path(const std::string& operation) {
  for (const auto& op : kV2Ops) {
    if (operation == op.name) return std::string(kV2Base) + op.path;
  }
  return "";
}

void FakeGateway::routeV2(const std::string& prefix) {
  for (const auto& op : kV2Ops) {
    std::string name = op.name;
    server_->Route("POST", prefix + kV2Base + op.path, Reply::Json(200, name == "GetTags" ? "[]" : "{}"));
  }
}

void FakeGateway::SetV2Reply(const std::string& operation, Reply reply) {
  server_->Route("POST", V2Path(operation), std::move(reply));
}

std::vector<RecordedRequest> FakeGateway::V2Requests(const std::string& operation) const {
  return Requests("POST", V2Path(operation));
}

}  // namespace morvelin::fake
