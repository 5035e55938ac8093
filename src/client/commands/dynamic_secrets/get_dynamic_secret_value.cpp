#include "client/commands/dynamic_secrets/get_dynamic_secret_value.h"

#include <algorithm>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/helpers/kubeconfig/kubeconfig.h"
#include "client/run_context.h"
#include "core/gofmt.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/cache_frontend/cache.h"
#include "infra/fsutil/fsutil.h"
#include "infra/jwt/jwt.h"

namespace morvelin::commands {

namespace {

std::string trimBlanks(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(ws) - a + 1));
}

}  // namespace

Result<AnyMap> parseDynamicSecretArgs(const std::vector<std::string>& texts) {
  AnyMap out;
  for (const auto& text : texts) {
    if (auto any = json::ParseAny(text); any && any->As<AnyMap>()) {
      for (const auto& [k, v] : *any->As<AnyMap>()) out[k] = v;
      continue;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
      return Fail("invalid input argument '{}': must be in `key=value` or json object format", text);
    }
    std::string key = trimBlanks(std::string_view(text).substr(0, eq));
    std::string value = trimBlanks(std::string_view(text).substr(eq + 1));
    if (key.empty() || value.empty()) return Fail("invalid input argument '{}': key and value must not be empty", text);
    out[key] = Any::Of(std::move(value));
  }
  if (auto it = out.find("csr"); it != out.end()) {
    const auto* csr = it->second.As<std::string>();
    if (csr == nullptr) return Fail("csr must be a string");
    if (!IsStdBase64(*csr)) return Fail("csr argument must be in base64");
  }
  return out;
}

Result<void> checkCachedK8sCreds(const std::string& text, int64_t nowUnix) {
  kubeconfig::KubectlAccessResponse creds;
  if (!json::Unmarshal(text, creds)) return Fail("failed to parse response");
  if (creds.Status.Token.empty()) return Fail("cannot locate token in cached creds");
  auto claims = jwt::ParseUnverifiedMap(creds.Status.Token);
  if (!claims) return Fail("failed to decode token");
  if (auto v = jwt::ValidMapClaims(*claims, nowUnix); !v) return Fail(Wrapf(v.error(), "failed to validate token: {}"));
  auto exp = claims->find("exp");
  const double* at = exp == claims->end() ? nullptr : exp->second.As<double>();
  if (at == nullptr || *at < static_cast<double>(nowUnix + 60)) return Fail("k8s token does not live long enough");
  return {};
}

std::string k8sCacheFileName(const std::string& name, const std::string& target, const std::string& host) {
  std::string file = name + "_" + target + "_" + host;
  std::replace(file.begin(), file.end(), '/', '_');
  return file + ".cache";
}

Result<void> GetDynamicSecretValueParams::preRun() {
  if (TimeoutSec < 1) TimeoutSec = 15;
  if (!DynamicSecretName.empty() && !DynamicSecretName.starts_with("/")) DynamicSecretName.insert(0, "/");
  auto parsed = parseDynamicSecretArgs(Arguments);
  if (!parsed) return Fail(Wrapf(parsed.error(), "invalid arguments: {}"));
  args = std::move(*parsed);
  return {};
}

bool GetDynamicSecretValueParams::useK8sCache() const {
  auto it = args.find("use_k8s_cache");
  if (it == args.end()) return false;
  const auto* s = it->second.As<std::string>();
  if (s == nullptr) return false;  // a JSON boolean does not switch it on
  auto b = strconv::ParseBool(*s);
  return b && *b;
}

std::string GetDynamicSecretValueParams::cacheFile() const {
  return config::GetTmpKubeCtlExecCredsPath(k8sCacheFileName(DynamicSecretName, TargetName, Host));
}

namespace {

// The cache folder's writes take no lock: each first removes what a write
// cut short left there (it may hold credentials).
Result<void> writeCacheFile(const std::string& path, const std::string& text) {
  (void)fsutil::RemoveStaleTemporaries(config::GetTmpKubeCtlExecCredsPath(""));
  return fsutil::WriteRegularFile(path, text, 0600);
}

}  // namespace

Result<std::optional<Any>> GetDynamicSecretValueParams::cached() {
  if (!useK8sCache()) return std::optional<Any>();
  MORVELIN_TRY(text, config::ReadOwnFile(cacheFile()));
  MORVELIN_TRY_VOID(checkCachedK8sCreds(text, Time::Now().UnixSeconds()));
  auto any = json::ParseAny(text);
  if (!any || any->As<AnyMap>() == nullptr) return Fail("failed to parse response");
  out = *any->As<AnyMap>();
  return std::optional<Any>(Any::Of(*out));
}

Result<void> GetDynamicSecretValueParams::saveCache() const {
  if (!useK8sCache() || !out) return {};
  MORVELIN_TRY(text, json::Marshal(*out));
  return writeCacheFile(cacheFile(), text);
}

Result<void> GetDynamicSecretValueParams::saveCacheFromCurlOutput(const client::CurlOutput& reply) const {
  if (!useK8sCache()) return {};
  auto text = json::Marshal(reply.Response);
  if (!text) return Fail("failed to parse response");
  MORVELIN_TRY_VOID(checkCachedK8sCreds(*text, Time::Now().UnixSeconds()));
  return writeCacheFile(cacheFile(), *text);
}

Result<AnyMap> GetDynamicSecretValueParams::askProxy(const client::RunContext& ctx, sdk::Client* client) const {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  if (auto tvx = client::TvxHeadersFromContext(ctx)) {
    for (const auto& [k, v] : *tvx) (*auth)[k] = v;
  }
  const std::string proxy = getGatewayProxyUIURL();
  if (proxy.empty()) return Fail("failed to get Gateway url");
  auto prep = json::Marshal(args);
  if (!prep) return Fail(Wrapf(prep.error(), "failed to marshal dynamic secret args: {}"));
  urlx::Values q;
  q["item_name"] = {DynamicSecretName};
  q["target_name"] = {TargetName};
  q["host"] = {Host};
  q["dbname"] = {DBName};
  q["dynamic_secret_val_preparation_data"] = {*prep};
  // The proxy reads the time-out as a count of nanoseconds.
  q["timeout_sec"] = {std::to_string(TimeoutSec * kSecond.Nanoseconds())};
  auto reply = doMorvelinReq("GET", proxy, "/api/item/dynamic-secret/value", "get dynamic secret value", &q,
                             ReqBody{}, &*auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "get dynamic secret value: {}"));
  auto any = json::ParseAny(reply.Body);
  if (!any) return Fail(Wrapf(any.error(), "failed to unmarshal dynamic secret value: {}"));
  const auto* m = any->As<AnyMap>();
  if (m == nullptr) return Fail("failed to unmarshal dynamic secret value: the reply is not an object");
  if (auto e = m->find("error"); e != m->end() && !e->second.IsNil()) {
    const std::string shown = ReceivedV(e->second);
    if (!shown.empty()) return Fail("failed to get dynamic secret value, error: {}", shown);
  }
  if (auto v = m->find("value"); v != m->end()) {
    if (const auto* s = v->second.As<std::string>(); s != nullptr && !s->empty()) {
      auto value = json::ParseAny(*s);
      if (!value) return Fail(Wrapf(value.error(), "failed to unmarshal dynamic secret value: {}"));
      if (value->As<AnyMap>() == nullptr) return Fail("failed to unmarshal dynamic secret value: not an object");
      return *value->As<AnyMap>();
    }
  }
  return Fail("failed to get dynamic secret value");
}

namespace {

// An empty relay value: null, "", 0, an empty list or object (false stays).
bool emptyValue(const Any& v) {
  if (v.IsNil()) return true;
  if (const auto* s = v.As<std::string>()) return s->empty();
  if (const auto* d = v.As<double>()) return *d == 0;
  if (const auto* l = v.As<AnyList>()) return l->empty();
  if (const auto* m = v.As<AnyMap>()) return m->empty();
  return false;
}

Result<std::string> buildV1CacheId(const AnyMap& params, const std::string& commandName) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : params) {
    if (key == "json" || emptyValue(value)) continue;
    if (key == "name") {
      std::string name = gofmt::FormatV(value);
      if (!name.starts_with("/")) name.insert(0, "/");
      entries.push_back("itemName=" + name);
      continue;
    }
    entries.push_back("--" + (key == "token" ? std::string("profile") : key));
    entries.push_back(gofmt::FormatV(value));
  }
  entries.push_back(commandName);
  std::sort(entries.begin(), entries.end());
  std::string id;
  for (size_t i = 0; i < entries.size(); i++) id += (i ? "," : "") + entries[i];
  return id;
}

}  // namespace

Result<std::string> GetDynamicSecretValueParams::BuildIdForCache(const std::string& commandName) const {
  MORVELIN_TRY(text, json::Marshal(*this));
  MORVELIN_TRY(any, json::ParseAny(text));
  const auto* m = any.As<AnyMap>();
  if (m == nullptr) return Fail("the parameters are not an object");
  return buildV1CacheId(*m, commandName);
}

namespace {

// A multi-line "msg" that lists groups becomes one line.
void prepareOutput(AnyMap& value) {
  auto it = value.find("msg");
  if (it == value.end()) return;
  const std::string msg = gofmt::FormatV(it->second);
  if (msg.find("\nGroup(s):") == std::string::npos) return;
  std::string flat = msg;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  it->second = Any::Of(std::move(flat));
}

}  // namespace

Result<AnyMap> GetDynamicSecretValueParams::getDynamicSecretValue(const client::RunContext& ctx,
                                                                  sdk::Client* client, bool curl) {
  if (client == nullptr) return Fail("no platform client");
  if (curl && cache::Enabled()) {
    if (!args.contains("cache_id")) {
      auto id = BuildIdForCache("dynamic-secret-get-value");
      if (!id) {
        return Fail(Wrapf(Error(Wrapf(id.error(), "failed to build cache id from command params: {}")),
                          "failed to save info for cache: {}"));
      }
      args["cache_id"] = Any::Of(*id);
    }
    if (!cache::HasDUZConnectivity()) args["no_connectivity"] = Any::Of(std::string("true"));
  }
  if (curl) {
    // The gateway's own proxy first; any failure there falls back to the
    // platform client without a word.
    if (auto fromProxy = askProxy(ctx, client)) {
      AnyMap value = std::move(*fromProxy);
      prepareOutput(value);
      markRead(client);
      return value;
    }
  }
  types::GetDynamicSecretValueInput in;
  in.Name = DynamicSecretName;
  in.TargetName = TargetName;
  in.Host = Host;
  in.DBName = DBName;
  in.Arguments = args;
  in.Timeout = TimeoutSec * kSecond;
  auto got = client->GetDynamicSecretValue(in);
  if (!got) return Fail(Wrapf(got.error(), "failed to get a requested dynamic secret value: {}"));
  if (!got->Error.empty()) return Fail("failed to get dynamic secret value, error: {}", got->Error);
  auto any = json::ParseAny(got->Value);
  if (!any) return Fail(Wrapf(any.error(), "failed to get dynamic secret value: {}"));
  if (any->As<AnyMap>() == nullptr) return Fail("failed to get dynamic secret value: the value is not an object");
  AnyMap value = *any->As<AnyMap>();
  prepareOutput(value);
  markRead(client);
  return value;
}

void GetDynamicSecretValueParams::markRead(sdk::Client* client) {
  // Where a cache is kept, it learns that this caller read this dynamic
  // secret; a caller whose key cannot be made is not marked.
  if (!cache::Enabled()) return;
  auto key = GetSecretCacheKey(client);
  if (!key) return;
  (void)cache::Set(cache::CalcGetSecretCacheKey("get-dynamic-secret-value", *key, {DynamicSecretName}), Any::Of(true));
}

Result<void> GetDynamicSecretValueParams::output(cli::Context& fctx) const {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  MORVELIN_TRY(text, json::MarshalIndent(*out, "", "  "));
  fctx.Printf("{}\n", text);
  return {};
}

}  // namespace morvelin::commands
