// tokenize and detokenize: a text turned into a token of the same shape with
// a tokenizer item, and back.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct tokenizeOutput {
  std::string Result;
  std::string Tweak;
  void Reflect(reflect::Fields& f) {
    f("Result", Result, R"x(json:"result")x");
    f("Tweak", Tweak, R"x(json:"tweak,omitempty")x");
  }
};

struct detokenizeOutput {
  std::string Result;
  void Reflect(reflect::Fields& f) { f("Result", Result, R"x(json:"result")x"); }
};

struct tokenize : client::Command<tokenize>, client::RunnerCommand, client::Outputter, client::Profile, client::Cmd {
  std::string TokenizerName;
  std::string Plaintext;
  std::string Tweak;
  std::optional<tokenizeOutput> out;

  void Reflect(reflect::Fields& f) {
    f("TokenizerName", TokenizerName,
      R"x(cli:"*n,tokenizer-name" usage:"The name of the tokenizer to use in the encryption process" json:"tokenizer-name" prefixed:"true")x");
    f("Plaintext", Plaintext, R"x(cli:"*p,plaintext" usage:"Data to be encrypted" json:"plaintext")x");
    f("Tweak", Tweak, R"x(cli:"tweak" usage:"Base64 encoded tweak for vaultless encryption" json:"tweak")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "tokenize"; }
  std::string Endpoint() const { return "tokenize"; }
  std::string Desc() const override { return "Encrypts text with a tokenizer"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct detokenize : client::Command<detokenize>, client::RunnerCommand, client::Outputter, client::Profile, client::Cmd {
  std::string TokenizerName;
  std::string Ciphertext;
  std::string Tweak;
  std::optional<detokenizeOutput> out;

  void Reflect(reflect::Fields& f) {
    f("TokenizerName", TokenizerName,
      R"x(cli:"*n,tokenizer-name" usage:"The name of the tokenizer to use in the decryption process" json:"tokenizer-name" prefixed:"true")x");
    f("Ciphertext", Ciphertext, R"x(cli:"*c,ciphertext" usage:"Data to be decrypted" json:"ciphertext")x");
    f("Tweak", Tweak, R"x(cli:"tweak" usage:"Base64 encoded tweak for vaultless encryption" json:"tweak")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "detokenize"; }
  std::string Endpoint() const { return "detokenize"; }
  std::string Desc() const override { return "Decrypts text with a tokenizer"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
