#include "targets/mongodb_connector.h"

#include <cstdlib>

#include "cli/parsers.h"
#include "core/any.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "targets/validate_params.h"

namespace morvelin::targets {

std::string MongoDBAtlasBaseURL() {
  const char* v = std::getenv("MORVELIN_MONGODB_ATLAS_BASE_URL");
  return v != nullptr && *v != '\0' ? std::string(v) : std::string("https://cloud.mongodb.com/");
}

std::string MongoComputeSessionURI(const types::MongoDBTargetDetails& d, const std::string& hostOverride) {
  cli::URL u;
  u.Scheme = "mongodb";
  u.User = cli::Userinfo{d.MongoDBUsername, d.MongoDBPassword, true};
  u.Host = hostOverride.empty() ? d.MongoDBHostAndPort : hostOverride;
  u.Path = "/" + d.MongoDBDefaultAuthDB;
  u.RawQuery = d.MongoDBURIOptions;
  return u.String();
}

Result<void> mongoAtlasGetProject(const types::MongoDBTargetDetails& d) {
  std::string base = MongoDBAtlasBaseURL();
  if (base.empty() || base.back() != '/') base += '/';
  http_ex::HttpRequest req;
  req.url = base + "api/atlas/v2/groups/" + urlx::PathEscape(d.MongoDBAtlasProjectID);
  req.headers = {{"Accept", "application/vnd.atlas.2023-01-01+json"}};
  req.digest = http_ex::HttpRequest::Digest{d.MongoDBAtlasAPIPublicKey, d.MongoDBAtlasAPIPrivateKey};
  http_ex::ClientOptions o;
  o.timeout = Seconds(30);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(std::move(o));
  auto resp = client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), req);
  if (!resp) return Fail(resp.error());
  if (resp->status >= 200 && resp->status <= 299) return {};
  std::string detail;
  if (auto v = json::ParseAny(resp->body); v) {
    if (const auto* m = v->As<AnyMap>(); m != nullptr && m->contains("detail")) {
      if (const auto* s = m->at("detail").As<std::string>()) detail = *s;
    }
  }
  std::string msg = "GET " + req.url + ": HTTP " + std::to_string(resp->status);
  if (!detail.empty()) msg += " Detail: " + detail;
  return Fail(Error(msg));
}

Result<void> mongoDbValidate(const types::MongoDBTargetDetails* d) {
  if (d == nullptr) return Fail("Invalid empty Mongo Db target");
  if (d->MongoDBAtlas) {
    MORVELIN_TRY_VOID(MongoDbValidateAtlas(*d));
    return mongoAtlasGetProject(*d);
  }
  MORVELIN_TRY_VOID(MongoDbValidateRegular(*d));
  return Fail("live validation of regular mongodb deployments is not available");
}

}  // namespace morvelin::targets
