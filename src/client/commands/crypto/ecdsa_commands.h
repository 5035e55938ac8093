// sign-ecdsa and verify-ecdsa: ECDSA with an elliptic-curve classic key, the
// hash chosen by the client from the key's size; post-quantum keys, which
// the general classic-key signatures accept, are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct SignEcDsaOutput {
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"(json:"result")"); }
};
struct verifyEcDsaOutput {
  void Reflect(reflect::Fields&) {}
};

struct signEcDsa : client::Command<signEcDsa>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   client::ItemAccessibility,
                   client::Profile,
                   client::Cmd {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  int32_t Version = 0;
  std::string Message;
  bool Prehashed = false;
  std::optional<SignEcDsaOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"k,key-name" nonBlank:"true" usage:"The name of the EC key to use for the signing process" json:"key-name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"d,display-id" nonBlank:"true" usage:"The display id of the EC key to use for the signing process" json:"display-id")x");
    f("ItemId", ItemId,
      R"x(cli:"I,item-id" usage:"The item id of the key EC to use for the signing process" json:"item-id")x");
    f("Version", Version, R"x(cli:"version" usage:"The version of the key to use for signing" json:"version")x");
    f("Message", Message,
      R"x(cli:"*m,message" usage:"The input message to sign in a base64 format" json:"message")x");
    f("Prehashed", Prehashed, R"x(cli:"prehashed" usage:"Markes that the message is already hashed" json:"prehashed")x");
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "sign-ecdsa"; }
  std::string Endpoint() const { return "sign-ecdsa"; }
  std::string Desc() const override {
    return "Calculates the signature of a given message using ECDSA and a sha hash algorithm matching the key size";
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct verifyEcDsa : client::Command<verifyEcDsa>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     client::Profile,
                     client::Cmd {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  int32_t Version = 0;
  std::string Message;
  bool Prehashed = false;
  std::string Signature;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"k,key-name" nonBlank:"true" usage:"The name of the EC key to use for the verification process" json:"key-name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"d,display-id" nonBlank:"true" usage:"The display id of the key EC to use for the verification process" json:"display-id")x");
    f("ItemId", ItemId,
      R"x(cli:"I,item-id" usage:"The item id of the EC key to use for the verification process" json:"item-id")x");
    f("Version", Version,
      R"x(cli:"version" usage:"The version of the key to use for verification" json:"version")x");
    f("Message", Message,
      R"x(cli:"*m,message" usage:"The message to be verified in a base64 format" json:"message")x");
    f("Prehashed", Prehashed, R"x(cli:"prehashed" usage:"Markes that the message is already hashed" json:"prehashed")x");
    f("Signature", Signature, R"x(cli:"*s,signature" usage:"The message's signature" json:"signature")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "verify-ecdsa"; }
  std::string Endpoint() const { return "verify-ecdsa"; }
  std::string Desc() const override {
    return "Verifies an ECDSA signature using a sha hash algorithm matching the key size";
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

void RegisterECDSACommands(client::Registry& r);

}  // namespace morvelin::commands
