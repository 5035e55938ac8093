/*
 * Reads static secrets from a cache or the platform and prints them. Run tries the cache first,
 * which holds either one map per request under a key or, when proactive, one record per secret,
 * and otherwise goes to the platform through getSecretFromSaaS. fetchSecretValues makes the
 * platform calls for the run and for the background refresh, and hands latest values to
 * saveValInCache. The result stays in out and, for JSON or pretty output, in outPrettyPrint, which
 * Output turns into text, so Run has to come before Output.
 */
#include "client/commands/items/get_secret_value.h"

#include <fmt/format.h>

#include <cctype>
#include <semaphore>
#include <set>
#include <thread>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/proactive_roads.h"
#include "client/commands/common/util.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/json.h"
#include "core/thread_start.h"
#include "infra/log/log.h"
#include "infra/types/text_ops.h"
#include "sdk/internal/secret_write_helpers.h"

namespace morvelin::commands {

namespace {

// The failures of a partly read batch, by name, after the SDK's summary.
Error partialFailure(const sdk::GetSecretsValueResult& r) {
  // The summary comes first and each failed name adds a line of its own, for example "/db: not
  // found".
  std::string msg = r.Err ? r.Err->Message() : std::string("failed to get some of the requested secrets");
  for (const auto& [name, err] : r.Errors) msg += fmt::format("\n{}: {}", name, err);
  return Error(std::move(msg));
}

// Tries the forms in a fixed order: a jq expression that applies prints by itself and ends the
// call, then JSON mode, then a plain string without quotes, and last compact JSON for the rest.
Result<void> formattedOutput(const Any& result, bool jsonMode, const std::string& expression, cli::Context& fctx,
                             const utils::FilterRules& rules) {
  MORVELIN_TRY(jq, client::isJqOutput(result, expression, fctx, rules));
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

// Only a JSON object is returned parsed. Text such as 42 or [1,2] is valid JSON too, but it stays
// the exact text that was stored.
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

// The run's ignoreCacheBoolean is handed to the check here and read in Run, so PreRun has to come
// first.
Result<void> GetSecretValue::PreRun(const client::RunContext&, cli::Context&, bool) {
  return ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

namespace {

constexpr const char* kCommandWord = "get-secret-value";

}  // namespace

// Tries the sources from cheapest to widest: a record version of 4 is returned at once, while 0
// leads to the cached version and then to the cached metadata, which is read with the caller's
// claims.
std::optional<int32_t> resolvedCachedSecretVersion(sdk::Client* client, const std::string& name,
                                                   int32_t recordVersion) {
  if (recordVersion > 0) return recordVersion;
  if (auto [v, known] = gateway::requests::CachedSecretVersion(name); known) return v;
  clientSubClaims who(client);
  if (auto md = gateway::requests::DescribeSecretFromCache(name, who); md && md->Version > 0) return md->Version;
  return std::nullopt;
}

namespace {

// Gives 0, false or another empty value for a missing key, and unlike operator[] it works on a
// const map and adds nothing.
template <class M>
typename M::mapped_type valueOr(const M& m, const std::string& k) {
  auto it = m.find(k);
  return it == m.end() ? typename M::mapped_type{} : it->second;
}

// Keeps the latest values: under the proactive cache each secret on its own
// value key with its metadata; otherwise the whole map under key. Values of
// lock-on-read secrets are never kept: the proactive cache gets only their
// version and mark, and under key their presence drops what the key held.
void saveValInCache(const std::map<std::string, std::string>& values, const std::map<std::string, int32_t>& versions,
                    const std::map<std::string, int64_t>& itemIds, const std::map<std::string, bool>& lockOnRead,
                    const std::string& key) {
  if (!client::cache::Enabled()) return;
  // This branch returns before key is looked at, because each record is stored by secret name. An
  // empty key is therefore normal here.
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    for (const auto& [name, value] : values) {
      const int64_t id = valueOr(itemIds, name);
      cache::RedisCacheMetadataInput md;
      md.ItemName = name;
      md.LockOnRead = valueOr(lockOnRead, name);
      // An id of 0 means none is known, so the metadata's ItemID is left unset and not written as
      // "0".
      if (id > 0) md.ItemID = std::to_string(id);
      types::GetSecretValueOutput rec;
      rec.Version = valueOr(versions, name);
      rec.ItemID = id;
      if (md.LockOnRead) {
        rec.LockOnRead = true;
      } else {
        rec.Value = value;
      }
      gateway::requests::SaveSecretValueWithMetadata(name, Any::Of(rec), md);
    }
    return;
  }
  if (key.empty()) return;
  // The map under key is stored as one unit, so a single locked name among those read removes the
  // whole entry. Leaving it would keep serving a value read before the lock was set.
  for (const auto& [name, locked] : lockOnRead) {
    if (locked && values.contains(name)) {
      client::cache::Remove(key);
      return;
    }
  }
  // A failed write is only logged: the values are already in hand and the caller still gets them.
  if (auto r = client::cache::Set(key, Any::Of(values)); !r)
    log::Warnf("failed to cache secret value, key: {}, Error: {}", client::cache::excludeSecret(key),
               r.error().Message());
}

}  // namespace

// Picks one of three platform calls: the batch call unless there is exactly one name, the versions
// call for a negative version, and the single call otherwise. Failures are returned in err and not
// thrown.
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
    // The batch call has no "last N versions" form, so -3 with two names is sent as 0 and handled
    // as a request for the latest values.
    in.Version = version < 0 ? 0 : version;
    in.ItemAccessibility = accessibility;
    auto r = client->GetSecretsValue(in);
    f.values = r.Output.Values;
    if (r.Partial) {
      f.err = partialFailure(r);
      // Marks that values and error belong together, so getSecretFromSaaS returns both and not the
      // error alone.
      f.valuesWithError = true;
    } else if (r.Err) {
      f.err = *r.Err;
      return f;
    }
    // Under a key only a complete answer is kept: a partial one would later
    // be served with empty values in place of the failed names. The
    // proactive cache keeps each secret on its own, so the ones read are kept.
    if (in.Version == 0 && (!r.Partial || gateway::requests::IsNewProActiveCacheEnabled()))
      saveValInCache(r.Output.Values, r.Output.Versions, r.Output.ItemIDs, r.Output.LockOnRead, key);
    return f;
  }

  const std::string& name = names.front();
  if (version < 0) {
    types::GetSecretVersionsValueInput in;
    in.Name = name;
    // The sign is passed on as it is: --version=-3 sends LastVersions -3.
    in.LastVersions = version;
    in.ItemAccessibility = accessibility;
    auto [res, err] = client->GetSecretVersionsValue(in);
    if (err) {
      removeZombieSecretFromCacheForVersion(*err, name, key, version);
      f.err = Wrapf(*err, "failed to get values of versions of the requested secret: {}");
      return f;
    }
    // The map must exist even when no version came back, because getSecretFromSaaS dereferences
    // values whenever err is empty. Its keys are version numbers here, not names: versions 5 and 6
    // give "5" and "6".
    f.values.emplace();
    for (const auto& [v, value] : res.Values) (*f.values)[std::to_string(v)] = value;
    // The newest version read is the proactive cache's current value; a map
    // under key holds only latest values, so nothing is kept there.
    if (gateway::requests::IsNewProActiveCacheEnabled() && !res.Values.empty() && res.Values.rbegin()->first > 0) {
      const auto& [newest, value] = *res.Values.rbegin();
      std::map<std::string, bool> lockOnRead;
      if (res.LockOnRead) lockOnRead[name] = true;
      saveValInCache({{name, value}}, {{name, newest}}, {{name, res.ItemID}}, lockOnRead, key);
    }
    return f;
  }

  types::GetSecretValueInput in;
  in.Name = name;
  in.Version = version;
  in.ItemAccessibility = accessibility;
  auto res = client->GetSecretValue(in);
  if (!res) {
    removeZombieSecretFromCacheForVersion(res.error(), name, key, version);
    f.err = Wrapf(res.error(), "failed to get the value of the requested secrets: {}");
    return f;
  }
  f.values = std::map<std::string, std::string>{{name, res->Value}};
  // Only a request for the latest value may write to the cache. Storing the result of --version 2
  // would make later runs serve version 2 as the current one.
  if (version == 0) {
    std::map<std::string, bool> lockOnRead;
    if (res->LockOnRead) lockOnRead[name] = true;
    saveValInCache(*f.values, {{name, res->Version}}, {{name, res->ItemID}}, lockOnRead, key);
  }
  return f;
}

// Keys of the answer are the names exactly as asked, even when the value was found under the other
// spelling.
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
    // Tries the name with its leading slash removed or added, so "/db" also finds "db" and "db"
    // finds "/db". An empty stored value counts as not found here, and if both lookups fail the
    // answer holds an empty string.
    if (value.empty()) value = !name.empty() && name.front() == '/' ? lookup(name.substr(1)) : lookup("/" + name);
    answer[name] = value;
  }
  return answer;
}

Error offlineCacheMissError(const std::vector<std::string>& names, int32_t version) {
  std::string joined;
  // The separator is added only once something is there, so the names a and b become "a, b".
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  return Errorf(
      "secret(s) {} at version {} are not available offline: no matching cached version and SaaS connectivity "
      "check failed",
      joined, version);
}

// Copies the values to out before looking at the error, so that Output has the readable part of a
// partly failed batch.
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

// Sorts the names into those the cache may serve and those in toFetch. On return, served holds
// only names answered from the cache, while found may also hold values just fetched; Run relies on
// that difference when it chooses what to refresh.
std::map<std::string, std::string> GetSecretValue::lookupProactive(sdk::Client* client,
                                                                  types::ItemAccessibility accessibility,
                                                                  servedVersionsMap& served,
                                                                  std::optional<Error>& refusal) {
  std::map<std::string, std::string> found;
  std::vector<std::string> toFetch;
  const bool online = client::cache::HasDUZConnectivity();
  clientSubClaims who(client);
  for (const auto& name : Names) {
    auto v = gateway::requests::getSecretIfRbacAllowsByClient(name, who);
    const auto* rec = v ? v->As<types::GetSecretValueOutput>() : nullptr;
    // A lock-on-read secret is never served from the cache; offline it
    // cannot be served at all.
    const bool locked = v ? rec != nullptr && rec->LockOnRead : isLockOnReadError(v.error());
    if (locked && !online) {
      refusal = Error(kLockOnReadCacheError);
      return {};
    }
    if (rec == nullptr || locked) {
      toFetch.push_back(name);
      continue;
    }
    // Version is positive here, as Run sends negative ones straight to the platform. The cache
    // holds one version per secret, so a request for 3 is served only if the cached version is 3.
    if (Version != 0) {
      auto cached = resolvedCachedSecretVersion(client, name, rec->Version);
      if (!cached || *cached != Version) {
        toFetch.push_back(name);
        continue;
      }
      found[name] = rec->Value;
      served[name] = Version;
      continue;
    }
    found[name] = rec->Value;
    auto [cachedVersion, known] = gateway::requests::CachedSecretVersion(name);
    served[name] = known ? cachedVersion : rec->Version;
  }
  // When the cache served nothing, found stays empty and Run fetches all names itself, with errors
  // returned to the user. Fetching here is only for completing a mixed answer, where a failure is
  // logged.
  if (!served.empty() && !toFetch.empty() && online) {
    auto f = fetchSecretValues(client, "", toFetch, Version, accessibility);
    if (f.err) log::Warnf("failed to get partial secrets from saas : {}", f.err->Message());
    if (f.values) {
      for (auto& [name, value] : *f.values) found[name] = std::move(value);
    }
  }
  return found;
}

client::RunResult GetSecretValue::Run(const client::RunContext&, sdk::Client* client, bool) {
  // The command-line program's cache is the no-op one: it is never enabled,
  // so every run below goes to the platform and nothing is kept.
  const auto accessibility = GetItemAccessibility();
  const bool proactive = gateway::requests::IsNewProActiveCacheEnabled();
  std::string key;
  // Starts as a failure, so key is filled only once the caller's key was really computed. With key
  // empty, the lookup by key is skipped and saveValInCache stores nothing under it.
  Result<std::string> callerKey = Fail("no cache");
  if (client::cache::Enabled()) {
    callerKey = GetSecretCacheKey(client);
    // The proactive cache keeps values by item, not by request.
    if (callerKey && !proactive) key = client::cache::CalcGetSecretCacheKey(kCommandWord, *callerKey, Names);
  }

  // --ignore-cache is obeyed only while the platform can be asked instead.
  if (client::cache::Enabled() && Version >= 0 && !(client::cache::HasDUZConnectivity() && ignoreCacheBoolean)) {
    std::map<std::string, std::string> found;
    std::optional<servedVersionsMap> served;
    std::vector<std::string> refreshNames = Names;
    if (!proactive) {
      if (!key.empty() && Version == 0) {
        if (auto v = client::cache::Get(key)) {
          if (const auto* m = v->As<std::map<std::string, std::string>>()) found = *m;
        }
      }
    } else {
      served.emplace();
      std::optional<Error> refusal;
      found = lookupProactive(client, accessibility, *served, refusal);
      if (refusal) return *refusal;
      // Names just fetched by lookupProactive are already fresh, so only those served from the
      // cache are refreshed.
      refreshNames.clear();
      for (const auto& n : Names) {
        if (served->contains(n)) refreshNames.push_back(n);
      }
    }
    if (!found.empty()) {
      out = found;
      auto answer = answerFromCache(found, Names);
      // The names, key and served versions are copied or moved into the task because it can
      // outlast this call. The client is captured as a bare pointer and must live until the
      // refresh ends.
      client::cache::handleCacheSync(callerKey, [client, key, names = std::move(refreshNames), version = Version,
                                                 served = std::move(served), accessibility] {
        syncCachedSecretValues(client, key, names, version, served, accessibility);
      });
      if (Json || PrettyPrint) return Any::Of(adjustToJsonFormat(answer));
      return Any::Of(answer);
    }
  }
  // Reached when the cache was skipped or gave nothing, so without a connection there is no source
  // left.
  if (!client::cache::HasDUZConnectivity()) return offlineCacheMissError(Names, Version);

  auto r = getSecretFromSaaS(client, key, Names, Version, accessibility);
  if (!out) return r;
  if (Json || PrettyPrint) {
    // Only the value is replaced; an error from a partly failed batch stays in r beside the JSON
    // form.
    outPrettyPrint = adjustToJsonFormat(*out);
    r.value = Any::Of(*outPrettyPrint);
  }
  return r;
}

void syncCachedSecretValues(sdk::Client* client, const std::string& key, const std::vector<std::string>& names,
                            int32_t version, const std::optional<servedVersionsMap>& servedVersions,
                            types::ItemAccessibility accessibility) {
  if (!gateway::requests::IsNewProActiveCacheEnabled()) {
    (void)fetchSecretValues(client, key, names, version, accessibility);
    return;
  }
  // What the gateway's administrator may read stays fresh through the
  // gateway's own synchronisation; those hits are only reported.
  auto readable = gatewayAdminReadableSet(names);
  std::vector<std::string> reported, rest;
  // A name missing from readable counts as false and goes to rest, so it is refetched and not just
  // reported.
  for (const auto& n : names) (valueOr(readable, n) ? reported : rest).push_back(n);
  if (!reported.empty()) reportProactiveCacheHits(client, reported, version, servedVersions);
  // Version 0 is asked whatever the run asked, because only latest values are written to the
  // cache: an answer to --version 4 refreshes the current record.
  if (!rest.empty() && client::cache::HasDUZConnectivity())
    (void)fetchSecretValues(client, key, rest, 0, accessibility);
}

void reportProactiveCacheHits(sdk::Client* client, const std::vector<std::string>& names, int32_t version,
                              const std::optional<servedVersionsMap>& servedVersions) {
  const std::string jwt = gatewayJWTForCacheHitReport();
  if (jwt.empty()) {
    log::Warn("skipping static secret cache hit report: gateway JWT is empty");
    return;
  }
  if (client == nullptr) return;
  // Declared outside the block below so that it outlives the threads. They join when the vector is
  // destroyed at the block's end, which also keeps the captured references valid.
  std::counting_semaphore<8> slots(8);
  {
    std::vector<std::jthread> reports;
    for (const auto& name : names) {
      // The slot is taken before the thread starts, so a ninth report waits until one of the first
      // eight releases. A report run without a thread releases the same slot, which keeps the
      // count balanced.
      slots.acquire();
      auto report = [&, name] {
        auto [itemId, known] = gateway::requests::CachedSecretItemID(name);
        int32_t v = version;
        // A run for the latest value has version 0, so the version really served is reported: 0
        // with a served version of 7 sends 7.
        if (v < 1 && servedVersions && servedVersions->contains(name)) v = servedVersions->at(name);
        if (auto r = sdk::ReportSecretCacheHit(*client, name, known ? itemId : 0, v, jwt); !r)
          log::Warnf("failed to report static secret cache hit for {}: {}", name, r.error().Message());
        slots.release();
      };
      // Without a thread of its own a report runs here.
      if (auto t = StartThread<std::jthread>(report)) {
        reports.push_back(std::move(*t));
      } else {
        report();
      }
    }
  }  // every report has ended
}

Result<void> GetSecretValue::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  const utils::FilterRules rules = client::FilterRulesOf(*this, fctx);
  // The shape follows the names asked, not the values read: two names of
  // which one failed still print as a JSON object.
  const bool oneValue = Names.size() == 1 && out->size() == 1;
  if (outPrettyPrint) {
    if (oneValue && outPrettyPrint->size() == 1) {
      // Takes the text from out and not its parsed form, and lets IsJSON choose between the JSON
      // and the plain form.
      const std::string& v = out->begin()->second;
      return formattedOutput(Any::Of(v), IsJSON(v), JQExpression, fctx, rules);
    }
    return formattedOutput(Any::Of(*outPrettyPrint), true, JQExpression, fctx, rules);
  }
  if (oneValue) return formattedOutput(Any::Of(out->begin()->second), false, JQExpression, fctx, rules);
  return formattedOutput(Any::Of(*out), true, JQExpression, fctx, rules);
}

void RegisterGetSecretValue(client::Registry& r) {
  r.Register("get-secret-value", [] { return std::make_unique<GetSecretValue>(); });
  // The refresh of values answered from a cache is set up with the command
  // that uses it, before any command runs.
  client::cache::InitCacheSyncFromEnv();
}

}  // namespace morvelin::commands
