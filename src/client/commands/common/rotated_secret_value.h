// The current value of a rotated secret as JSON, optionally narrowed to one
// linked host: the parameters and the three steps of get-rotated-secret-value
// and of the rotated-secret group's get-value.
#pragma once

#include <cstdint>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "infra/types/rotated_secrets.h"

namespace morvelin::commands {

struct GetRotatedSecretValueParams : client::IgnoreCacheParams, client::Profile, client::Cmd {
  int32_t Version = 0;
  std::string Host;
  bool ignoreCacheBoolean = false;
  // Printed by output ahead of the value.
  std::string warningMessage;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Version", Version, R"(cli:"version" usage:"Secret version" json:"version")");
    f("Host", Host,
      R"x(cli:"host" usage:"Get rotated secret value of specific Host (relevant only for Linked Target)" json:"host")x");
    f.Embed("IgnoreCacheParams", static_cast<client::IgnoreCacheParams&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  Result<void> preRun(const client::RunContext& ctx, cli::Context& fctx, bool curl);
  client::RunResult run(const client::RunContext& ctx, sdk::Client* client, bool curl, const std::string& name);
  Result<void> output(cli::Context& fctx);

  // The platform read; the record adjusted for display and, for the latest
  // version, written to the cache under key.
  Result<types::GetRotatedSecretValueOutput> getRotatedSecretValueWithCacheSave(sdk::Client* client,
                                                                               const std::string& key,
                                                                               const std::string& name);
  void refreshInBackground(sdk::Client* client, const std::string& key, const std::string& name);
  // The value of the one linked host named exactly Host; the whole record,
  // with a warning, when there is no such host.
  types::GetRotatedSecretValueOutput getRsValueForSpecificHost(const types::GetRotatedSecretValueOutput& record);
};

// The cache key under which this caller's value of name is kept.
std::string rotatedSecretValueCacheKey(const std::string& callerKey, const std::string& name);

// The raw service-account key beside its base64 form, and the three members
// that are never shown removed.
void adjustRotatedSecretOutput(types::GetRotatedSecretValueOutput* record);
void adjustRotatedSecretOutputBase64(types::GetRotatedSecretValueOutput* record);

}  // namespace morvelin::commands
