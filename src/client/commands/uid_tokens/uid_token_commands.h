// The universal-identity token commands: uid-generate-token,
// uid-create-child-token, uid-list-children, uid-revoke-token and
// uid-rotate-token, which authenticates with the very token it rotates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/authentication/universal_identity/token_file.h"
#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/identity_proofs.h"

namespace morvelin::uid_auto_rotate {
class FileRotation;
}

namespace morvelin::commands {

struct uidTokenOutput {
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) { f("Token", Token, R"(json:"token")"); }
};

struct uidGenerateToken : client::Command<uidGenerateToken>,
                          client::RunnerCommand,
                          client::Outputter,
                          client::HandsOverSecret,
                          client::Profile,
                          client::Cmd {
  std::string AuthMethodName;
  std::optional<uidTokenOutput> out;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "uid-generate-token"; }
  std::string Endpoint() const { return "uid-generate-token"; }
  std::string Desc() const override { return "Generate a new token using Morvelin Universal Identity"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct uidCreateChildToken : client::Command<uidCreateChildToken>,
                             client::RunnerCommand,
                             client::Outputter,
                             client::TargetDescription,
                             client::HandsOverSecret,
                             client::Profile,
                             client::Cmd {
  bool ChildDenyRotate = false;
  bool ChildDenyInheritance = false;
  int32_t ChildTTL = 0;
  std::string AuthMethodName;
  std::string UIDTokenID;
  std::optional<uidTokenOutput> out;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "uid-create-child-token"; }
  std::string Endpoint() const { return "uid-create-child-token"; }
  std::string Desc() const override { return "Create a new child token using Morvelin Universal Identity"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct uidListChildren : client::Command<uidListChildren>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string AuthMethodName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "uid-list-children"; }
  std::string Endpoint() const { return "uid-list-children"; }
  std::string Desc() const override { return "List the token children ids of Morvelin Universal Identity"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct uidRevokeTokenOutput {
  void Reflect(reflect::Fields&) {}
};

struct uidRevokeToken : client::Command<uidRevokeToken>,
                        client::RunnerCommand,
                        client::Outputter,
                        client::Profile,
                        client::Cmd {
  std::string RevokeType;
  std::string RevokeToken;
  std::string AuthMethodName;
  bool done = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "uid-revoke-token"; }
  std::string Endpoint() const { return "uid-revoke-token"; }
  std::string Desc() const override { return "Revoke token using Morvelin Universal Identity"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The result of a relayed rotation: an object with "token", or the lines
// the command printed on the gateway (the last line holding a token wins).
Result<uidTokenOutput> parseUidRotateTokenCurlOut(const Any& response);

struct uidRotateToken : client::Command<uidRotateToken>,
                        client::RunnerCommand,
                        client::Aliaser,
                        client::PreRunner,
                        client::PostRunner,
                        client::Outputter,
                        client::Clienter,
                        client::Profilied,
                        client::HandsOverSecret,
                        client::Cmd {
  std::string UIDToken;
  bool Fork = false;
  std::string SendManualAckToken;
  bool WithManualAck = false;
  std::string OutputFile;
  std::string InputFile;
  std::optional<uidTokenOutput> out;
  // A rotation whose new token goes to --output-file (on this machine, with
  // its acknowledgement sent by the command): the file's lock, taken at
  // PreRun and held to the end, and whether Run stored the token itself
  // (the old one kept beside the file until the acknowledgement went
  // through, uid_auto_rotate::RotateLockedFile).
  std::optional<universal_identity::TokenFileLock> outputLock;
  bool storedByRun = false;
  // Relayed to a gateway (relayURL): the rotation begun at PreRun (the old
  // token kept beside the file, the relay asked for manual
  // acknowledgement), finished at PostRun.
  std::string relayURL;
  std::shared_ptr<uid_auto_rotate::FileRotation> relayedRotation;
  bool storesThePair() const { return !OutputFile.empty() && !Fork && SendManualAckToken.empty() && !WithManualAck; }
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "uid-rotate-token"; }
  std::string Endpoint() const { return "uid-rotate-token"; }
  std::string Desc() const override { return "Rotate Morvelin Universal Identity token"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"rotate-token", "uid-send-manual-rotate-ack"}; }
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }

  bool IsToken() const override { return true; }
  bool IsUID() const override { return true; }
  std::string ClientProfileName() const override { return UIDToken; }
  Result<std::shared_ptr<sdk::AdminClient>> Client(bool curl, std::vector<sdk::ClientOption> opts) override;
  Result<std::string> GetSecretCacheKey(sdk::Client* client) override;

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
