#include "client/commands/get_secret_value.h"

#include <fmt/format.h>

#include <cctype>
#include <set>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/util.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/json.h"
#include "infra/log/log.h"
#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace {

// The failures of a partly read batch, by name, after the SDK's summary.
Error partialFailure(const sdk::GetSecretsValueResult& r) {
  std::string msg = r.Err ? r.Err->Message() : std::string("failed to get some of the requested secrets");
  for (const auto& [name, err] : r.Errors) msg += fmt::format("\n{}: {}", name, err);
  return Error(std::move(msg));
}

Result<void> formattedOutput(const Any& result, bool jsonMode, cli::Context& fctx) {
  MORVELIN_TRY(jq, client::isJqOutput(result, fctx));
  if (jq) return {};
  if (jsonMode) {
    auto enc = json::MarshalIndent(result, "", "");
    if (enc) fctx.Printf("{}\n", *enc);
    return {};
  }
  if (const auto* s = result.As<std::string>()) {
    fctx.Printf("{}\n", *s);
    return {};
  }
  auto enc = json::Marshal(result);
  if (enc) fctx.Printf("{}\n", *enc);
  return {};
}

}  // namespace

Any formatString(const std::string& text) {
  auto parsed = json::ParseAny(text);
  if (parsed && parsed->As<AnyMap>() != nullptr) return std::move(*parsed);
  return Any::Of(text);
}

AnyMap adjustToJsonFormat(const std::map<std::string, std::string>& values) {
  AnyMap out;
  for (const auto& [name, value] : values) out[name] = formatString(value);
  return out;
}

Result<void> GetSecretValue::PreRun(const client::RunContext&, cli::Context&, bool) {
  return ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

namespace {

constexpr const char* kCommandWord = "get-secret-value";

}  // namespace

void removeZombieSecretFromCacheForVersion(const Error& err, const std::string& key) {
  if (key.empty() || !client::cache::Enabled()) return;
  if (isNotFoundError(err) || types::textops::ToLower(err.Message()).find("versionnotfound") != std::string::npos)
    client::cache::Remove(key);
}

namespace {

// Keeps the latest values under key; values of lock-on-read secrets are never
// kept, and their presence drops whatever the key held.
void saveValInCache(const std::map<std::string, std::string>& values, const std::map<std::string, bool>& lockOnRead,
                    const std::string& key) {
  if (key.empty() || !client::cache::Enabled()) return;
  for (const auto& [name, locked] : lockOnRead) {
    if (locked && values.contains(name)) {
      client::cache::Remove(key);
      return;
    }
  }
  if (auto r = client::cache::Set(key, Any::Of(values)); !r)
    log::Warnf("failed to cache secret value, key: {}, Error: {}", client::cache::excludeSecret(key),
               r.error().Message());
}

}  // namespace

fetchedSecretValues fetchSecretValues(sdk::Client* client, const std::string& key,
                                      const std::vector<std::string>& names, int32_t version,
                                      types::ItemAccessibility accessibility) {
  fetchedSecretValues f;
  if (client == nullptr) {
    f.err = Error("no platform client");
    return f;
  }

  if (names.size() != 1) {
    types::GetSecretsValueInput in;
    in.Names = names;
    in.Version = version < 0 ? 0 : version;
    in.ItemAccessibility = accessibility;
    auto r = client->GetSecretsValue(in);
    f.values = r.Output.Values;
    if (r.Partial) {
      f.err = partialFailure(r);
      f.valuesWithError = true;
    } else if (r.Err) {
      f.err = *r.Err;
    } else if (in.Version == 0) {
      // Only a complete answer is kept: a partial one would later be served
      // with empty values in place of the failed names.
      saveValInCache(r.Output.Values, r.Output.LockOnRead, key);
    }
    return f;
  }

  const std::string& name = names.front();
  if (version < 0) {
    types::GetSecretVersionsValueInput in;
    in.Name = name;
    in.LastVersions = version;
    in.ItemAccessibility = accessibility;
    auto [res, err] = client->GetSecretVersionsValue(in);
    if (err) {
      removeZombieSecretFromCacheForVersion(*err, key);
      f.err = Wrapf(*err, "failed to get values of versions of the requested secret: {}");
      return f;
    }
    f.values.emplace();
    for (const auto& [v, value] : res.Values) (*f.values)[std::to_string(v)] = value;
    return f;
  }

  types::GetSecretValueInput in;
  in.Name = name;
  in.Version = version;
  in.ItemAccessibility = accessibility;
  auto res = client->GetSecretValue(in);
  if (!res) {
    removeZombieSecretFromCacheForVersion(res.error(), key);
    f.err = Wrapf(res.error(), "failed to get the value of the requested secrets: {}");
    return f;
  }
  f.values = std::map<std::string, std::string>{{name, res->Value}};
  if (version == 0) {
    std::map<std::string, bool> lockOnRead;
    if (res->LockOnRead) lockOnRead[name] = true;
    saveValInCache(*f.values, lockOnRead, key);
  }
  return f;
}

std::map<std::string, std::string> answerFromCache(const std::map<std::string, std::string>& cached,
                                                   const std::vector<std::string>& names) {
  // Only complete answers are cached (saveValInCache), so every member is a
  // value, never a failure map: a secret may well be named "errors".
  std::map<std::string, std::string> answer;
  auto lookup = [&](const std::string& n) -> std::string {
    auto it = cached.find(n);
    return it == cached.end() ? std::string() : it->second;
  };
  for (const auto& name : names) {
    std::string value = lookup(name);
    if (value.empty()) value = !name.empty() && name.front() == '/' ? lookup(name.substr(1)) : lookup("/" + name);
    answer[name] = value;
  }
  return answer;
}

Error offlineCacheMissError(const std::vector<std::string>& names, int32_t version) {
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  return Errorf(
      "secret(s) {} at version {} are not available offline: no matching cached version and SaaS connectivity "
      "check failed",
      joined, version);
}

client::RunResult GetSecretValue::getSecretFromSaaS(sdk::Client* client, const std::string& key,
                                                    const std::vector<std::string>& names, int32_t version,
                                                    types::ItemAccessibility accessibility) {
  auto f = fetchSecretValues(client, key, names, version, accessibility);
  if (f.values) out = *f.values;
  if (f.err) {
    if (f.valuesWithError) return client::RunResult(Any::Of(*f.values), *f.err);
    return *f.err;
  }
  return Any::Of(*f.values);
}

client::RunResult GetSecretValue::Run(const client::RunContext&, sdk::Client* client, bool) {
  // The command-line program's cache is the no-op one: it is never enabled,
  // so every run below goes to the platform and nothing is kept.
  const auto accessibility = GetItemAccessibility();
  std::string key;
  Result<std::string> callerKey = Fail("no cache");
  if (client::cache::Enabled()) {
    callerKey = GetSecretCacheKey(client);
    if (callerKey) key = client::cache::CalcGetSecretCacheKey(kCommandWord, *callerKey, Names);
  }

  // --ignore-cache is obeyed only while the platform can be asked instead.
  if (client::cache::Enabled() && Version >= 0 && !(client::cache::HasDUZConnectivity() && ignoreCacheBoolean)) {
    std::optional<std::map<std::string, std::string>> hit;
    if (!key.empty() && Version == 0) {
      if (auto v = client::cache::Get(key)) {
        if (const auto* m = v->As<std::map<std::string, std::string>>()) hit = *m;
      }
    }
    if (hit && !hit->empty()) {
      out = *hit;
      auto answer = answerFromCache(*hit, Names);
      client::cache::handleCacheSync(callerKey, [client, key, names = Names, version = Version, accessibility] {
        (void)fetchSecretValues(client, key, names, version, accessibility);
      });
      if (Json || PrettyPrint) return Any::Of(adjustToJsonFormat(answer));
      return Any::Of(answer);
    }
  }
  if (!client::cache::HasDUZConnectivity()) return offlineCacheMissError(Names, Version);

  auto r = getSecretFromSaaS(client, key, Names, Version, accessibility);
  if (!out) return r;
  if (Json || PrettyPrint) {
    outPrettyPrint = adjustToJsonFormat(*out);
    r.value = Any::Of(*outPrettyPrint);
  }
  return r;
}

Result<void> GetSecretValue::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  // The shape follows the names asked, not the values read: two names of
  // which one failed still print as a JSON object.
  const bool oneValue = Names.size() == 1 && out->size() == 1;
  if (outPrettyPrint) {
    if (oneValue && outPrettyPrint->size() == 1) {
      const std::string& v = out->begin()->second;
      return formattedOutput(Any::Of(v), IsJSON(v), fctx);
    }
    return formattedOutput(Any::Of(*outPrettyPrint), true, fctx);
  }
  if (oneValue) return formattedOutput(Any::Of(out->begin()->second), false, fctx);
  return formattedOutput(Any::Of(*out), true, fctx);
}

void RegisterGetSecretValue(client::Registry& r) {
  r.Register("get-secret-value", [] { return std::make_unique<GetSecretValue>(); });
  // The refresh of values answered from a cache is set up with the command
  // that uses it, before any command runs.
  client::cache::InitCacheSyncFromEnv();
}

}  // namespace morvelin::commands
