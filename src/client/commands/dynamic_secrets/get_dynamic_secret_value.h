// Fetching a dynamic secret's value: `dynamic-secret get-value` and the
// hidden `get-dynamic-secret-value`, one parameter record and one behaviour.
// In relay context the gateway's local proxy is asked first, the platform
// client after; Kubernetes credentials may be kept in the per-user folder
// and reused while their token lives at least another minute.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/any.h"

namespace morvelin::commands {

// The --args texts, each a key=value pair or a JSON object, in one map (a
// later key wins).
Result<AnyMap> parseDynamicSecretArgs(const std::vector<std::string>& texts);

// The checks of a kept Kubernetes credentials record (its JSON text): a token
// that parses, valid time claims, and an expiry at least 60 seconds after
// nowUnix.
Result<void> checkCachedK8sCreds(const std::string& json, int64_t nowUnix);

// The cache file of a name, target and host: "<name>_<target>_<host>.cache"
// with every "/" turned into "_".
std::string k8sCacheFileName(const std::string& name, const std::string& target, const std::string& host);

struct GetDynamicSecretValueParams : client::Profile, client::Cmd {
  std::string DynamicSecretName;
  std::string Host;
  std::string TargetName;
  std::vector<std::string> Arguments;
  std::string DBName;
  int64_t TimeoutSec = 15;
  AnyMap args;
  std::optional<AnyMap> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DynamicSecretName", DynamicSecretName,
      R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Dynamic secret name" json:"name")");
    f("Host", Host, R"(cli:"host" usage:"Host" json:"host")");
    f("TargetName", TargetName, R"(cli:"target" nonBlank:"true" usage:"Target Name" json:"target")");
    f("Arguments", Arguments,
      R"x(cli:"args" usage:"Optional arguments as key=value pairs or JSON objects; both forms may be combined, e.g. --args=csr=base64_encoded_csr --args=common_name=bar" json:"args")x");
    f("DBName", DBName,
      R"x(cli:"dbname" usage:"Optional override of the DB name (works only if the dynamic secret allows it; only relevant for MSSQL)" json:"dbname")x");
    f("TimeoutSec", TimeoutSec, R"(cli:"timeout" dft:"15" usage:"Timeout in seconds" json:"timeout")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  Result<void> preRun();
  Result<AnyMap> getDynamicSecretValue(const client::RunContext& ctx, sdk::Client* client, bool curl);
  Result<void> output(cli::Context& fctx) const;
  Result<std::optional<Any>> cached();
  Result<void> saveCache() const;
  Result<void> saveCacheFromCurlOutput(const client::CurlOutput& reply) const;
  // The gateway cache's identifier of this fetch: the set parameters as
  // sorted entries, with the command name, joined by ",".
  Result<std::string> BuildIdForCache(const std::string& commandName) const;

 private:
  bool useK8sCache() const;
  std::string cacheFile() const;
  Result<AnyMap> askProxy(const client::RunContext& ctx, sdk::Client* client) const;
  void markRead(sdk::Client* client);
};

template <class Self, bool Hide>
struct dsGetValueCmd : client::Command<Self>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Outputter,
                       client::LocalCacher,
                       GetDynamicSecretValueParams {
  void Reflect(reflect::DeferredFields auto& f) { GetDynamicSecretValueParams::Reflect(f); }
  std::string Desc() const override { return "Get dynamic secret value"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return preRun(); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override {
    auto v = getDynamicSecretValue(ctx, client, curl);
    if (!v) return v.error();
    out = std::move(*v);
    return client::RunResult(Any::Of(*out));
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override { return output(fctx); }
  Result<std::optional<Any>> Cached(const client::RunContext&) override { return cached(); }
  Result<void> SaveCache(const client::RunContext&) override { return saveCache(); }
  Result<void> SaveCacheFromCurlOutput(const client::CurlOutput& reply) override {
    return saveCacheFromCurlOutput(reply);
  }
};

struct dynamicSecretGetValue : dsGetValueCmd<dynamicSecretGetValue, false> {
  std::string Name() const override { return "get-value"; }
};
struct getDynamicSecretValue : dsGetValueCmd<getDynamicSecretValue, true>, client::Hidden {
  std::string Name() const override { return "get-dynamic-secret-value"; }
  void Hide() override {}
};

}  // namespace morvelin::commands
