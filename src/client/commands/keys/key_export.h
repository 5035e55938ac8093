// export-classic-key: a classic key's material (or its public key with the
// SSH form), from the platform, or wrapped by another classic key through
// the gateway.
#pragma once

#include <cstdint>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/classic_keys.h"
#include "infra/types/items.h"
#include "sdk/client.h"

namespace morvelin::commands {

// Filled in two ways: Run sets the key, the certificate and, for public exports, the SSH form,
// while a wrapped export unmarshals the gateway's reply straight into it, which is where
// WrappingIV comes from. Empty omitempty fields disappear, so a symmetric export without a
// certificate prints only "key".
struct ExportClassicKeyOutput {
  std::string Key;
  std::string Ssh;
  std::string CertificatePem;
  std::string WrappingIV;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Key", Key, R"x(json:"key")x");
    f("Ssh", Ssh, R"x(json:"ssh,omitempty")x");
    f("CertificatePem", CertificatePem, R"x(json:"certificatePem,omitempty")x");
    f("WrappingIV", WrappingIV, R"x(json:"wrapping-iv,omitempty")x");
  }
};

// Holds the flags and runs the command. The bases embedded in Reflect add their own flags beside
// the ones declared here.
struct ExportClassicKey : client::Command<ExportClassicKey>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::GatewayURL,
                          client::IgnoreCacheParams,
                          client::ItemAccessibility,
                          client::Profile,
                          client::Cmd {
  std::string ClassicKeyName;
  // 0 stands for no particular version; the gateway request then carries no item_version.
  int32_t Version = 0;
  bool ExportPublicKey = false;
  // A non-empty name sends Run to the gateway; PreRun refuses it together with ExportPublicKey.
  std::string WrappingKeyName;
  // Not listed in Reflect, so no flag fills it directly; PreRun settles it before Run uses it.
  bool ignoreCacheBoolean = false;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ClassicKeyName", ClassicKeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Classic key name" json:"name")x");
    f("Version", Version, R"x(cli:"v,version" usage:"Classic key version" json:"version")x");
    f("ExportPublicKey", ExportPublicKey,
      R"x(cli:"export-public-key" dft:"false" usage:"Export only the public key" json:"export-public-key")x");
    f("WrappingKeyName", WrappingKeyName,
      R"x(cli:"w,wrapping-key-name" nonBlank:"true" usage:"Classic key name to wrap the key material with" json:"wrapping-key-name")x");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("IgnoreCacheParams", static_cast<client::IgnoreCacheParams&>(*this));
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "export-classic-key"; }
  std::string Endpoint() const { return "export-classic-key"; }
  std::string Desc() const override { return "Returns the Classic Key material"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;

  // Run calls this only when WrappingKeyName is set. It may rewrite GatewayUrl, and it returns the
  // gateway's answer without re-encoding the key.
  Result<ExportClassicKeyOutput> exportClassicKey(sdk::Client* client);
};

}  // namespace morvelin::commands
