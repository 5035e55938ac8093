#include "infra/morvelin_api/bis/bis.h"

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::bis {
namespace {

class ApiImpl final : public API {
 public:
  explicit ApiImpl(Config cfg) : cfg_(std::move(cfg)) {}

  Result<std::string> Health() override { return Request("GET", "/health", "", nullptr, "health", {200}); }

  Result<void> RegisterApiGatewayAnalytic(const std::string& creds,
                                          const APIGatewayAnalyticInput& in) override {
    auto body = json::Marshal(in);
    if (!body)
      return Fail(common::NewError(common::ErrCodeMarshal, "Failed to marshal ApiGatewayAnalytic data",
                                   body.error()));
    common::Headers h{{"vuvazevuvov-accesscreds", creds}};
    MORVELIN_TRY(reply,
                 Request("PUT", "/api-gw-analytic", *body, &h, "register api gateway analytic", {202}));
    (void)reply;
    return {};
  }

  Result<UsageMetrics> RetrieveUsageAnalytic(const std::string& creds) override {
    common::Headers h{{"vuvazevuvov-accesscreds", creds}};
    MORVELIN_TRY(reply, Request("GET", "/usage-metrics", "", &h, "retrieve usage metrics", {200}));
    // A reply that is not the record must not read as zero usage.
    UsageMetrics out;
    if (auto ok = json::Unmarshal(reply, out); !ok) {
      return Fail(common::NewError(common::ErrCodeUnmarshal, "Failed to unmarshal usage metrics reply object",
                                   ok.error()));
    }
    return out;
  }

  Result<BisStatusReplyObj> Status() override {
    MORVELIN_TRY(reply, Request("GET", "/status", "", nullptr, "get status", {200}));
    BisStatusReplyObj out;
    if (auto ok = json::Unmarshal(reply, out); !ok) {
      return Fail(
          common::NewError(common::ErrCodeUnmarshal, "Failed to unmarshal status reply object", ok.error()));
    }
    return out;
  }

 private:
  Result<std::string> Request(std::string_view method, std::string_view path, std::string_view body,
                              const common::Headers* headers, std::string_view description,
                              const std::vector<int>& accepted) const {
    size_t sep = cfg_.Url.find("://");
    std::string host = sep == std::string::npos ? "" : cfg_.Url.substr(sep + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    if (sep == std::string::npos || sep == 0 || host.empty()) {
      return Fail("parse {}: missing protocol scheme or host", Q(cfg_.Url));
    }
    common::Headers h = headers != nullptr ? *headers : common::Headers{};
    urlx::Values q;
    common::APIConfig apiCfg = cfg_.apiConfig;
    auto reply = common::Request(cfg_.Url.substr(0, sep), host, method, path, &q, body, &h, description,
                                 apiCfg, accepted);
    if (reply.Err) return Fail(*reply.Err);
    return std::move(reply.Body);
  }

  Config cfg_;
};

}  // namespace

Result<void> APIGatewayAnalyticInput::Scan(const Any& value) {
  const auto* bytes = value.As<std::vector<uint8_t>>();
  if (bytes == nullptr) return Fail("value field must be a []byte, got {} instead", gofmt::TypeName(value));
  return json::Unmarshal(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                         *this);
}

std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& opts) {
  Config cfg;
  cfg.Url = std::move(url);
  for (const auto& o : opts) o(cfg);
  return std::make_shared<ApiImpl>(std::move(cfg));
}

}  // namespace morvelin::bis

MORVELIN_BIS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
