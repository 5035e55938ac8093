// encrypt-gpg, decrypt-gpg, sign-gpg and verify-gpg: OpenPGP messages with
// a classic GPG key, the OpenPGP work done by the client with the key
// material the platform returns. A locked private key takes its passphrase
// from the flag or, outside relay context, from a prompt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/crypto/encrypt.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct verifyGPGOutput {
  void Reflect(reflect::Fields&) {}
};

// The passphrase of a locked key: the one given, else (outside relay
// context) asked for; "missing passphrase" in relay context.
Result<std::string> gpgPassphrase(sdk::Client* client, const types::KeySelectionInput& key,
                                  const std::string& given, bool curl);

struct encryptGPG : client::Command<encryptGPG>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::PostRunner,
                    client::Outputter,
                    EncryptKeySelection,
                    client::Profile,
                    client::Cmd {
  int32_t Version = 0;
  std::string InputFile;
  std::string Plaintext;
  std::string InputFormat;
  std::string OutputFilePath;
  std::optional<encryptOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("EncryptKeySelection", static_cast<EncryptKeySelection&>(*this));
    f("Version", Version, R"x(cli:"v,version" usage:"key version (relevant only for classic key)" json:"version")x");
    f("InputFile", InputFile, R"x(cli:"i,in" usage:"Path to the file to be encrypted in base64 format" json:"-")x");
    f("Plaintext", Plaintext, R"x(cli:"p,plaintext" usage:"Data to be encrypted" json:"plaintext")x");
    f("InputFormat", InputFormat,
      R"x(cli:"F,input-format" usage:"If specified, the plaintext input is assumed to be formatted accordingly. Current supported options: [base64] " json:"input-format")x");
    f("OutputFilePath", OutputFilePath,
      R"x(cli:"o,out" usage:"Path to the output file. If not provided, the output will be printed as base64" json:"-")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "encrypt-gpg"; }
  std::string Endpoint() const { return "encrypt-gpg"; }
  std::string Desc() const override { return "Encrypts the given message with GPG using an RSA key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct decryptGPG : client::Command<decryptGPG>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::PostRunner,
                    client::Outputter,
                    DecryptKeySelection,
                    client::Profile,
                    client::Cmd {
  int32_t Version = 0;
  std::string InputFile;
  std::string Ciphertext;
  std::string InputFormat = "base64";
  std::string Passphrase;
  std::string OutputFormat;
  std::string OutputFilePath;
  std::optional<decryptOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("DecryptKeySelection", static_cast<DecryptKeySelection&>(*this));
    f("Version", Version, R"x(cli:"v,version" usage:"key version (relevant only for classic key)" json:"version")x");
    f("InputFile", InputFile, R"x(cli:"i,in" usage:"Path to the file to be decrypted" json:"-")x");
    f("Ciphertext", Ciphertext, R"x(cli:"c,ciphertext" usage:"Ciphertext to be decrypted" json:"ciphertext")x");
    f("InputFormat", InputFormat,
      R"x(cli:"N,input-format" dft:"base64" usage:"Select default assumed format for the ciphertext. Currently supported options: [base64,raw]" json:"input-format")x");
    f("Passphrase", Passphrase, R"x(cli:"p,passphrase" usage:"passphrase to decrypt the message" json:"passphrase")x");
    f("OutputFormat", OutputFormat,
      R"x(cli:"F,output-format" usage:"If specified, the output will be formatted accordingly. options: [base64]" json:"output-format")x");
    f("OutputFilePath", OutputFilePath,
      R"x(cli:"o,out" usage:"Path to the output file. If not provided, the output will be printed as text." json:"-")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "decrypt-gpg"; }
  std::string Endpoint() const { return "decrypt-gpg"; }
  std::string Desc() const override { return "Decrypts the given GPG message using an RSA key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct signGPG : client::Command<signGPG>,
                 client::RunnerCommand,
                 client::PreRunner,
                 client::Outputter,
                 EncryptKeySelection,
                 client::Profile,
                 client::Cmd {
  std::string Message;
  std::string Passphrase;
  std::optional<encryptOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("EncryptKeySelection", static_cast<EncryptKeySelection&>(*this));
    f("Message", Message, R"x(cli:"*m,message" usage:"The message to be signed in base64 format" json:"message")x");
    f("Passphrase", Passphrase, R"x(cli:"p,passphrase" usage:"passphrase to decrypt the message" json:"passphrase")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "sign-gpg"; }
  std::string Endpoint() const { return "sign-gpg"; }
  std::string Desc() const override { return "Calculates the signature of a message using GPG from an RSA key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct verifyGPG : client::Command<verifyGPG>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   EncryptKeySelection,
                   client::Profile,
                   client::Cmd {
  std::string Signature;
  std::string Passphrase;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("EncryptKeySelection", static_cast<EncryptKeySelection&>(*this));
    f("Signature", Signature,
      R"x(cli:"*s,signature" usage:"The message's signature in base64 format" json:"signature")x");
    f("Passphrase", Passphrase, R"x(cli:"p,passphrase" usage:"passphrase to decrypt the message" json:"passphrase")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "verify-gpg"; }
  std::string Endpoint() const { return "verify-gpg"; }
  std::string Desc() const override { return "Verifies an GPG based on RSA signature"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

void RegisterGPGCommands(client::Registry& r);

}  // namespace morvelin::commands
