// encrypt-with-classic-key and decrypt-with-classic-key: one version of a
// classic key named by display id, its value fetched and the cipher run
// here. Where a live cache is installed (a gateway running relayed
// commands) they read and refresh the cached key values, so that they keep
// working while the platform is unreachable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/crypto/encrypt.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct decryptWithClassicKeyOutput {
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"(json:"result")"); }
};

// Whether the cache is consulted: a live cache, and either the cache is not
// to be ignored or the platform cannot be reached.
bool classicKeyCacheUsed(bool ignoreCache);

struct encryptWithClassicKey : client::Command<encryptWithClassicKey>,
                               client::PreRunner,
                               client::Outputter,
                               client::Profile,
                               client::Cmd {
  std::string DisplayId;
  int32_t Version = 0;
  std::string Plaintext;
  client::IgnoreCacheParams IgnoreCacheParams;
  bool ignoreCacheBoolean = false;
  std::optional<encryptOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DisplayId", DisplayId,
      R"x(cli:"*d,display-id" nonBlank:"true" usage:"The display id of the classic key to use in the encryption process" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("Plaintext", Plaintext, R"x(cli:"*p,plaintext" usage:"Data to be encrypted" json:"plaintext")x");
    f.Embed("IgnoreCacheParams", IgnoreCacheParams);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "encrypt-with-classic-key"; }
  std::string Text() const { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  types::GetClassicKeyValueInput valueRequest() const;
};

struct decryptWithClassicKey : client::Command<decryptWithClassicKey>,
                               client::PreRunner,
                               client::Outputter,
                               client::Profile,
                               client::Cmd {
  std::string DisplayId;
  int32_t Version = 0;
  std::string Ciphertext;
  client::IgnoreCacheParams IgnoreCacheParams;
  bool ignoreCacheBoolean = false;
  std::optional<decryptWithClassicKeyOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DisplayId", DisplayId,
      R"x(cli:"*d,display-id" nonBlank:"true" usage:"The display id of the classic key to use in the encryption process" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("Ciphertext", Ciphertext,
      R"x(cli:"*c,ciphertext" usage:"Ciphertext to be decrypted in base64 encoded format" json:"ciphertext")x");
    f.Embed("IgnoreCacheParams", IgnoreCacheParams);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "decrypt-with-classic-key"; }
  std::string Text() const { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  Result<types::ClassicKeyActionsOutput> decryptViaCache(sdk::Client* client, const types::Bytes& ciphertext);
};

// The fetch of a classic key's value that keeps it in the cache when the
// cache is used; a failed fetch drops a stale entry.
Result<types::GetClassicKeyValueOutput> getClassicKeyValueOutputWithCacheSave(
    sdk::Client* client, const types::GetClassicKeyValueInput& req, bool useCache, const std::string& cacheKey,
    const std::string& name, int64_t itemId, const std::optional<types::Item>& item);

void RegisterClassicKeyEncryptionCommands(client::Registry& r);

}  // namespace morvelin::commands
