#include "importers/cloud/gcp_secret_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/page_tokens.h"
#include "platform/common.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "platform/gcp.h"

namespace morvelin::importer::cloud {
namespace {

using nlohmann::json;

constexpr const char* kScope = "https://www.googleapis.com/auth/cloud-platform";

std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string after(const std::string& value, const std::string& marker) {
  auto pos = value.rfind(marker);
  return pos == std::string::npos ? "" : value.substr(pos + marker.size());
}

class smClient {
 public:
  smClient(std::string endpoint, std::string token) : endpoint_(std::move(endpoint)), token_(std::move(token)) {
    while (endpoint_.ends_with('/')) endpoint_.pop_back();
    http_ex::ClientOptions o;
    o.tls = http_ex::GetHttpTransportTlsConf();
    http_ = std::make_shared<http_ex::HttpClient>(o);
  }
  Result<json> get(const http_ex::CancelContext& ctx, const std::string& path) {
    http_ex::HttpRequest req;
    req.method = "GET";
    req.url = endpoint_ + "/v1/" + path;
    req.headers.emplace_back("Authorization", "Bearer " + token_);
    MORVELIN_TRY(resp, http_->Do(ctx, req));
    json j = json::parse(resp.body, nullptr, false);
    if (resp.status != 200) {
      std::string message;
      if (j.is_object() && j.contains("error") && j["error"].is_object()) message = j["error"].value("message", "");
      return Fail("rpc error: code = {}, desc = {}", resp.status, message);
    }
    if (!j.is_object()) return Fail("the reply of {} is not a JSON object", path);
    return j;
  }
  // Every entry of `member` over the pages of a listing; the entries read
  // before an error stay in `out`.
  Result<void> list(const http_ex::CancelContext& ctx, const std::string& path, const char* member,
                    std::vector<json>& out) {
    PageTokens seen;
    for (std::string token;;) {
      MORVELIN_TRY(page, get(ctx, path + (token.empty() ? "" : "?pageToken=" + urlx::QueryEscape(token))));
      if (auto m = page.find(member); m != page.end()) {
        if (!m->is_array()) return Fail("{} of {} is not a list", member, path);
        for (const auto& e : *m) {
          if (e.is_object()) out.push_back(e);
        }
      }
      token = text(page, "nextPageToken");
      if (token.empty()) return {};
      MORVELIN_TRY_VOID(seen.Next(token, "list " + path));
    }
  }

 private:
  std::string endpoint_, token_;
  std::shared_ptr<http_ex::HttpClient> http_;
};

types::SecretVersionState stateOf(const std::string& state) {
  if (state == "ENABLED") return 0;
  if (state == "DISABLED") return 2;
  if (state == "DESTROYED") return 3;
  return 1;
}

}  // namespace

std::string normalizeProjectID(std::string_view id) {
  std::string t = platform::TrimSpace(id);
  if (t.empty() || t.starts_with("projects/")) return t;
  return "projects/" + t;
}

Result<void> gcpSMFetcher::Fetch(FetcherInput in) {
  platform::gcp::Credentials creds;
  if (!GCPCredentialsJSON.empty()) {
    auto c = platform::gcp::CredentialsFromJSON(GCPCredentialsJSON);
    if (!c) {
      in.Logger->Errorf(fmt::format("failed to parse GCP credentials JSON: {}", c.error().Message()));
      return Fail(c.error());
    }
    creds = *c;
    if (ProjectId.empty()) ProjectId = creds.projectId;
  } else {
    auto c = platform::gcp::FindDefaultCredentials();
    Result<void> r = c ? Result<void>{} : Result<void>(Fail(c.error()));
    if (c && ProjectId.empty() && c->projectId.empty()) r = Fail("missing gcp-project-id");
    if (!r) {
      in.Logger->Errorf(fmt::format("failed to resolve default GCP project: {}", r.error().Message()));
      return r;
    }
    creds = *c;
    if (ProjectId.empty()) ProjectId = creds.projectId;
  }
  ProjectId = normalizeProjectID(ProjectId);

  Result<std::string> token = Fail("no token");
  if (creds.type == "metadata") {
    auto t = platform::gcp::MetadataAccessToken();
    token = t ? Result<std::string>(t->token) : Result<std::string>(Fail(t.error()));
  } else {
    auto t = platform::gcp::FetchAccessToken(creds, kScope, std::time(nullptr));
    token = t ? Result<std::string>(t->token) : Result<std::string>(Fail(t.error()));
  }
  if (!token) {
    Error err = Errorf("failed to create secretmanager client: {}", token.error().Message());
    in.Logger->Errorf(fmt::format("failed to create GCP client: {}", err.Message()));
    return Fail(err);
  }
  smClient client(Endpoint.empty() ? "https://secretmanager.googleapis.com" : Endpoint, *token);

  // The secrets of the pages read before a failing one are still sent; the
  // failure is reported after them.
  std::vector<json> secrets;
  auto listed = client.list(in.Ctx, ProjectId + "/secrets", "secrets", secrets);
  if (!listed) {
    in.Logger->Errorf(
        fmt::format("failed to list secrets, Error: {}. GCP ProjectId: {}", listed.error().Message(), ProjectId));
  }
  for (const auto& secret : secrets) {
    const std::string resource = text(secret, "name");
    Secret s;
    s.Name = after(resource, "/secrets/");
    if (auto labels = secret.find("labels"); labels != secret.end() && labels->is_object()) {
      std::map<std::string, std::string> tags;
      for (const auto& [k, v] : labels->items()) tags[k] = v.is_string() ? v.get<std::string>() : v.dump();
      s.Tags = GetTagsList(tags);
    }
    s.Metadata = resource;
    if (auto created = ParseRFC3339(text(secret, "createTime"))) s.LastUpdated = *created;
    std::vector<json> versions;
    if (auto l = client.list(in.Ctx, resource + "/versions", "versions", versions); !l) {
      in.Logger->Errorf(fmt::format("failed to list secret Versions of secret: {}, GCP SecretID: {}, Error: {}",
                                    resource, resource, l.error().Message()));
    }
    for (const auto& v : versions) {
      const std::string vname = text(v, "name");
      SecretVersion version;
      version.State = stateOf(text(v, "state"));
      if (version.State == 0) {
        auto access = client.get(in.Ctx, vname + ":access");
        Result<std::string> value = access ? Result<std::string>(std::string()) : Result<std::string>(Fail(access.error()));
        if (access) {
          std::string data;
          if (auto p = access->find("payload"); p != access->end() && p->is_object()) data = text(*p, "data");
          value = urlx::Base64StdDecode(data);
        }
        if (!value) {
          in.Logger->Errorf(fmt::format("failed to access secret Version. Secret: {}, GCP SecretID: {}, Version: {}, "
                                        "Error: {}",
                                        resource, resource, vname, value.error().Message()));
          continue;
        }
        version.Value = *value;
      }
      s.Versions.push_back(std::move(version));
    }
    std::reverse(s.Versions.begin(), s.Versions.end());
    for (size_t i = 0; i < s.Versions.size(); ++i) s.Versions[i].Version = std::to_string(i + 1);
    if (in.Ctx.Done() || !in.Secrets->Send(std::move(s), in.Ctx)) {
      auto err = in.Ctx.Err();
      return Fail(err ? *err : Errorf("the secrets queue is closed"));
    }
  }
  if (!listed) return Fail(Wrapf(listed.error(), "can't list secrets: {}"));
  return {};
}

void RegisterGcpSecretManager() {
  importer::Register("gcp_secret_manager", [] { return std::make_unique<gcpSMFetcher>(); });
}

}  // namespace morvelin::importer::cloud
