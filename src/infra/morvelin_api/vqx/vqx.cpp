#include "infra/morvelin_api/vqx/vqx.h"

#include "core/gofmt.h"
#include "core/json.h"

namespace morvelin::vqx {
namespace {

struct Base {
  std::string scheme, host;
};

Result<Base> Parse(const std::string& url) {
  size_t sep = url.find("://");
  std::string host = sep == std::string::npos ? "" : url.substr(sep + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (sep == std::string::npos || sep == 0 || host.empty()) {
    return Fail("parse {}: missing protocol scheme or host", Q(url));
  }
  return Base{url.substr(0, sep), host};
}

class ApiImpl final : public API {
 public:
  explicit ApiImpl(Config cfg) : cfg_(std::move(cfg)) {}

  std::string GetVqxServiceUrl() const override { return cfg_.Url; }

  Result<GraphqlQueryOutput> GraphqlQuery(const std::string& creds, const std::string& body) override {
    MORVELIN_TRY(reply, RequestEx(creds, "POST", "/api/vqx/graphql/query", body, "graphql query"));
    GraphqlQueryOutput out;
    MORVELIN_TRY_VOID(json::Unmarshal(reply, out));
    return out;
  }

  Result<void> Health() override {
    MORVELIN_TRY(reply, RequestEx("", "GET", "/health", "", "health"));
    (void)reply;
    return {};
  }

  Result<void> Status() override {
    MORVELIN_TRY(reply, RequestEx("", "GET", "/status", "", "status"));
    (void)reply;
    return {};
  }

  ProxyReply ProxyRequest(const std::string& creds, const std::string& method, const std::string& path,
                          const urlx::Values& query, const std::string& body) override {
    ProxyReply out;
    auto base = Parse(cfg_.Url);
    if (!base) {
      out.StatusCode = 500;
      out.Err = base.error();
      return out;
    }
    common::Headers h = HeadersFor(creds);
    auto reply = common::RequestAndCheckStatus(base->scheme, base->host, method, path, &query, body, &h,
                                               "vqx proxy", nullptr, cfg_.apiConfig, {200, 201, 204, 202});
    out.Body = std::move(reply.Body);
    out.StatusCode = reply.StatusCode;
    out.Err = reply.Err;
    return out;
  }

 private:
  common::Headers HeadersFor(const std::string& creds) const {
    common::Headers h{{"VqxAccessCreds", creds}, {"Content-Type", "application/json"}};
    for (const auto& [name, values] : cfg_.customHeaders) {
      // Names are compared as the request will send them, so that a custom
      // "content-type" cannot replace the JSON content type either.
      const std::string canonical = urlx::CanonicalHeaderKey(name);
      bool taken = false;
      for (const auto& [set, v] : h) taken |= urlx::CanonicalHeaderKey(set) == canonical;
      if (taken) continue;
      auto it = cfg_.customHeaders.find(canonical);
      const auto& vals = it != cfg_.customHeaders.end() ? it->second : values;
      if (!vals.empty()) h[name] = vals.front();
    }
    return h;
  }

  Result<std::string> RequestEx(const std::string& creds, std::string_view method, std::string_view path,
                                std::string_view body, std::string_view description) const {
    common::Headers h = HeadersFor(creds);
    MORVELIN_TRY(base, Parse(cfg_.Url));
    auto reply = common::Request(base.scheme, base.host, method, path, nullptr, body, &h, description,
                                 cfg_.apiConfig, {200});
    if (reply.Err) return Fail(*reply.Err);
    return std::move(reply.Body);
  }

  Config cfg_;
};

}  // namespace

std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& opts) {
  Config cfg;
  cfg.Url = std::move(url);
  cfg.apiConfig.OptimiseDnsDisable = true;
  for (const auto& o : opts) o(cfg);
  return std::make_shared<ApiImpl>(std::move(cfg));
}

Option WithCustomHeaders(HeaderMap headers) {
  return [headers = std::move(headers)](Config& c) { c.customHeaders = headers; };
}

}  // namespace morvelin::vqx
