#include "client/common/prompts.h"

#include "cli/ask.h"
#include "client/config/weburl.h"
#include "core/json.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::clicommon {

namespace {

struct gatewayStatusReply {
  std::string ServiceType;
  void Reflect(reflect::Fields& f) { f("ServiceType", ServiceType, R"(json:"service_type,omitempty")"); }
};

}  // namespace

Error MissingFlagValue(std::string_view flag) { return cli::MissingFlagValue(flag); }

Result<std::string> PromptBasicFor(std::string_view flag, std::string_view question, bool required) {
  return PromptBasic(question, required, flag);
}

Result<std::string> PromptPasswordFor(std::string_view flag, std::string_view question) {
  return PromptPassword(question, flag);
}

Result<bool> PromptBoolFor(std::string_view flag, std::string_view question) { return PromptBool(question, flag); }

std::string ResolveGatewayServiceType(std::string_view address) {
  if (address.empty()) return "";
  std::string addr(address);
  if (!addr.empty() && addr.back() == '/') addr.pop_back();
  auto u = config::ParseWebURL(addr);
  if (!u) return "";
  std::string path = u->Path;
  if (!path.empty() && path.back() == '/') path.pop_back();
  u->SetPath(path + "/status");
  u->RawQuery.clear();
  u->ForceQuery = false;
  u->Fragment.clear();

  http_ex::ClientOptions opts;
  opts.timeout = Seconds(5);
  opts.connectTimeout = Seconds(5);
  static http_ex::HttpClient client(opts);
  http_ex::HttpRequest req;
  req.method = "GET";
  req.url = u->String();
  auto res = client.Do(http_ex::CancelContext::Background(), req);
  if (!res || res->status != 200 || res->bodyError) return "";
  gatewayStatusReply reply;
  if (!json::Unmarshal(res->body, reply)) return "";
  return reply.ServiceType == "gateway" ? "gateway" : "";
}

}  // namespace morvelin::clicommon
