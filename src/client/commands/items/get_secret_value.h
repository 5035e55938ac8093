// get-secret-value: the values of one or more static secrets, the latest,
// a given version, or the last N versions of one secret.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/handed_over.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/any.h"
#include "core/error.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct GetSecretValue : client::Command<GetSecretValue>,
                        client::RunnerCommand,
                        client::PreRunner,
                        client::Outputter,
                        client::ValueReader,
                        client::IgnoreCacheParams,
                        client::ItemAccessibility,
                        client::Profile,
                        client::Cmd {
  std::vector<std::string> Names;
  int32_t Version = 0;
  bool ignoreCacheBoolean = false;
  bool PrettyPrint = false;

  // What Output prints: the values by name, and their JSON form when JSON
  // or pretty output was asked.
  std::optional<std::map<std::string, std::string>> out;
  std::optional<AnyMap> outPrettyPrint;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Names", Names, R"(cli:"*n,name" nonBlank:"true" usage:"Secret name" json:"names" prefixed:"true")");
    f("Version", Version,
      R"x(cli:"version" usage:"Secret version, if negative value N is provided (--version=-N) the last N versions will return (maximum 20)" json:"version")x");
    f.Embed("IgnoreCacheParams", static_cast<client::IgnoreCacheParams&>(*this));
    f("PrettyPrint", PrettyPrint,
      R"x(cli:"-" usage:"Print the secret value with json-pretty-print (not relevent to SDK)" json:"pretty-print")x");
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "get-secret-value"; }
  std::string Endpoint() const { return "get-secret-value"; }
  std::string Desc() const override { return "Get static secret value"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
  std::vector<std::string> NamesAsked() const override { return Names; }
  int32_t VersionAsked() const override { return Version; }

  // The platform fetch of one or several names (key: the run's cache key,
  // empty without a cache); sets out.
  // The names the proactive cache may serve to this caller (served gets
  // their versions); the rest are fetched when the platform is reachable.
  // refusal: a lock-on-read secret asked while the platform is not.
  std::map<std::string, std::string> lookupProactive(sdk::Client* client, types::ItemAccessibility accessibility,
                                                     std::map<std::string, int32_t>& served,
                                                     std::optional<Error>& refusal);

  client::RunResult getSecretFromSaaS(sdk::Client* client, const std::string& key,
                                      const std::vector<std::string>& names, int32_t version,
                                      types::ItemAccessibility accessibility);
};

// What a platform fetch gave: the values (none when no record came back) and
// the error; valuesWithError when the values are to be shown beside it.
struct fetchedSecretValues {
  std::optional<std::map<std::string, std::string>> values;
  std::optional<Error> err;
  bool valuesWithError = false;
};
// Asks the platform for the names and keeps the latest values under key
// (when a cache is active and key is not empty); also the background refresh
// of a cache answer.
fetchedSecretValues fetchSecretValues(sdk::Client* client, const std::string& key,
                                      const std::vector<std::string>& names, int32_t version,
                                      types::ItemAccessibility accessibility);
// The answer to names from a cached values map: a cached "errors" member is
// kept and the names it lists (exactly) are left out; a name missing from the
// map is also looked up with its leading "/" removed, or added.
std::map<std::string, std::string> answerFromCache(const std::map<std::string, std::string>& cached,
                                                   const std::vector<std::string>& names);
// The failure of a run that could neither use the cache nor reach the platform.
Error offlineCacheMissError(const std::vector<std::string>& names, int32_t version);

// Each name to its value read as a JSON object when it is one, else the text.
AnyMap adjustToJsonFormat(const std::map<std::string, std::string>& values);
Any formatString(const std::string& text);

// The version of name the proactive cache holds: the record's own when above
// 0, else what the cached metadata says; nullopt when unknown.
std::optional<int32_t> resolvedCachedSecretVersion(sdk::Client* client, const std::string& name,
                                                   int32_t recordVersion);

// Versions served from the proactive cache, by name.
using servedVersionsMap = std::map<std::string, int32_t>;
// One background refresh of an answer from a cache: refetch (and re-cache)
// the names, or under the proactive cache report the hits the gateway's
// administrator may read and refetch the rest.
void syncCachedSecretValues(sdk::Client* client, const std::string& key, const std::vector<std::string>& names,
                            int32_t version, const std::optional<servedVersionsMap>& servedVersions,
                            types::ItemAccessibility accessibility);
// Reports each name to the platform as a cache hit, at most 8 at a time,
// and waits for all of them; nothing without a gateway JWT.
void reportProactiveCacheHits(sdk::Client* client, const std::vector<std::string>& names, int32_t version,
                              const std::optional<servedVersionsMap>& servedVersions);

void RegisterGetSecretValue(client::Registry& r);

}  // namespace morvelin::commands
