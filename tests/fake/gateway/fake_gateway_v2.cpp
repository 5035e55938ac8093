// The V2 REST routes of the fake gateway, one per row of the client's
// operation table, answered from the records of the V2 store.
#include <string>

#include "fake/gateway/fake_gateway.h"
#include "fake/gateway/v2_store.h"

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
  v2_ = std::make_shared<FakeV2Store>();
  for (const auto& op : kV2Ops) {
    std::string name = op.name;
    server_->Route("POST", prefix + kV2Base + op.path,
                   [store = v2_, name](const RecordedRequest& r) {
                     if (!store->Active()) return Reply::Json(200, name == "GetTags" ? "[]" : "{}");
                     return store->Answer(name, r);
                   });
  }
  // The version probe of the MCP commands: the V2 API answers an unknown
  // command at each base the probes try.
  for (const char* base : {"", "/v2", "/api", kV2Base}) {
    server_->Route("POST", prefix + base + "/version", Reply::Json(404, R"({"error":"unknown command 'version'"})"));
  }
}

FakeV2Store& FakeGateway::V2() {
  v2_->Activate();
  return *v2_;
}

void FakeGateway::SetV2Reply(const std::string& operation, Reply reply) {
  server_->Route("POST", V2Path(operation), std::move(reply));
}

std::vector<RecordedRequest> FakeGateway::V2Requests(const std::string& operation) const {
  return Requests("POST", V2Path(operation));
}

}  // namespace morvelin::fake
