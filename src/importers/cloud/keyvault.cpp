#include "importers/cloud/keyvault.h"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "core/gofmt.h"
#include "core/page_tokens.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/origin.h"
#include "infra/http_ex/retry.h"
#include "platform/azure.h"

namespace morvelin::importer::cloud {
namespace {

using nlohmann::json;

constexpr const char* kApiVersion = "api-version=7.4";

class kvClient {
 public:
  explicit kvClient(std::string token) : token_(std::move(token)) {
    http_ex::ClientOptions o;
    o.tls = http_ex::GetHttpTransportTlsConf();
    http_ = std::make_shared<http_ex::HttpClient>(o);
  }
  Result<json> get(const http_ex::CancelContext& ctx, const std::string& url) {
    http_ex::HttpRequest req;
    req.method = "GET";
    req.url = url;
    req.headers.emplace_back("Authorization", "Bearer " + token_);
    MORVELIN_TRY(resp, http_->Do(ctx, req));
    json j = json::parse(resp.body, nullptr, false);
    if (resp.status != 200) {
      std::string code, message;
      if (j.is_object() && j.contains("error") && j["error"].is_object()) {
        code = j["error"].value("code", "");
        message = j["error"].value("message", "");
      }
      return Fail("GET {}: StatusCode={}{}{}", http_ex::CleanHttpErrorText(url), resp.status,
                  code.empty() ? "" : " Code=" + Q(code), message.empty() ? "" : " Message=" + Q(message));
    }
    if (!j.is_object()) return Fail("GET {}: the reply is not a JSON object", http_ex::CleanHttpErrorText(url));
    return j;
  }

 private:
  std::string token_;
  std::shared_ptr<http_ex::HttpClient> http_;
};

std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The text after the last occurrence of the marker; "" when none.
std::string after(const std::string& value, const std::string& marker) {
  auto pos = value.rfind(marker);
  if (pos == std::string::npos) return "";
  return value.substr(pos + marker.size());
}

}  // namespace

Result<void> keyVaultFetcher::Fetch(FetcherInput in) {
  const auto cloud = platform::azure::cloudConfigFromCloudName("");
  if (TenantID.empty() || ClientID.empty() || ClientSecret.empty()) {
    return Fail("can't setup azure client: the tenant, the client id and the client secret are required");
  }
  const std::string vaultURL = VaultURL.empty() ? platform::azure::VaultURL(VaultName, cloud) : VaultURL;
  platform::azure::TokenCredential cred{.kind = platform::azure::TokenCredential::Kind::ClientSecret,
                                        .authorityHost = cloud.AuthorityHost,
                                        .tenantID = TenantID,
                                        .clientID = ClientID,
                                        .clientSecret = ClientSecret};
  std::string suffix = cloud.KeyVaultDNSSuffix;
  const std::string marker = suffix.substr(suffix.find('.') + 1) + "/secrets/";

  auto token = platform::azure::RequestToken(cred, "https://" + suffix + "/.default");
  if (!token) return Fail(Wrapf(token.error(), "can't get secrets list: {}"));
  kvClient client(token->Token);
  auto page = client.get(in.Ctx, vaultURL + "/secrets?" + kApiVersion);
  if (!page) return Fail(Wrapf(page.error(), "can't get secrets list: {}"));
  auto values = [](const json& p) {
    auto v = p.find("value");
    return v != p.end() && v->is_array() ? *v : json::array();
  };
  // The service may send pages with no values that still link to more, the
  // first included: only a page without a next link ends the listing.
  bool any = false;
  PageTokens seen;
  while (true) {
    any = any || !values(*page).empty();
    for (const auto& item : values(*page)) {
      if (!item.is_object()) continue;
      const std::string id = text(item, "id");
      const std::string name = after(id, marker);
      auto secret = client.get(in.Ctx, vaultURL + "/secrets/" + urlx::PathEscape(name) + "/?" + kApiVersion);
      if (!secret) {
        in.Logger->Errorf(fmt::format("failed to get secret value of '{}', full path '{}': {}\n", name, id,
                                      secret.error().Message()));
        continue;
      }
      Secret s;
      s.Name = name.empty() ? VaultName : VaultName + "/" + name;
      s.Versions.push_back(SecretVersion{text(*secret, "value"), "1"});
      s.Metadata = id;
      if (auto a = item.find("attributes"); a != item.end() && a->is_object()) {
        if (auto u = a->find("updated"); u != a->end() && u->is_number_integer()) {
          s.LastUpdated = Time::Unix(u->get<int64_t>());
        }
      }
      if (auto t = item.find("tags"); t != item.end() && t->is_object()) {
        std::map<std::string, std::string> tags;
        for (const auto& [k, v] : t->items()) tags[k] = v.is_string() ? v.get<std::string>() : v.dump();
        s.Tags = GetTagsList(tags);
      }
      if (in.Ctx.Done() || !in.Secrets->Send(std::move(s), in.Ctx)) {
        auto err = in.Ctx.Err();
        return Fail(err ? *err : Errorf("the secrets queue is closed"));
      }
    }
    const std::string next = text(*page, "nextLink");
    if (next.empty()) break;
    // The next link is asked for with the vault's token: only at the vault.
    if (http_ex::Origin(next) != http_ex::Origin(vaultURL)) {
      return Fail("can't get secrets list: the next page is at another address");
    }
    MORVELIN_TRY_VOID(seen.Next(next, "can't get secrets list"));
    auto nextPage = client.get(in.Ctx, next);
    if (!nextPage) return Fail(Wrapf(nextPage.error(), "can't get secrets list: {}"));
    page = std::move(nextPage);
  }
  if (!any) return Fail("no secrets found");
  return {};
}

void RegisterKeyVault() {
  importer::Register("keyvault", [] { return std::make_unique<keyVaultFetcher>(); });
}

}  // namespace morvelin::importer::cloud
