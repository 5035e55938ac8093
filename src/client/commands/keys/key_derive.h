// derive-key and hmac: keyed values computed on the client, from a static
// secret's value (PBKDF2, Argon2id) or with a platform key (HMAC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/key_derivation.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct DeriveKeyParams {
  std::string KDFAlgorithm = "pbkdf2";
  std::string Salt;
  int64_t KeyLength = 32;
  int64_t IterationCount = 0;
  std::string HashFunction = "sha256";
  int64_t Parallelism = 1;
  int64_t MemorySizeInKb = 16384;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KDFAlgorithm", KDFAlgorithm, R"x(cli:"*a,alg" dft:"pbkdf2" usage:"Kdf algorithm [pbkdf2, argon2id]" json:"alg")x");
    f("Salt", Salt,
      R"x(cli:"s,salt" usage:"Base64 encoded salt value. If not provided, the salt will be generated as part of the operation. The salt should be securely-generated random bytes, minimum 64 bits, 128 bits is recommended" json:"salt")x");
    f("KeyLength", KeyLength,
      R"x(cli:"*l,key-len" dft:"32" usage:"The derived key length for the output, default length is 32 bytes" json:"key-len")x");
    f("IterationCount", IterationCount, R"x(cli:"*i,iter" usage:"The number of iterations" json:"iter")x");
    f("HashFunction", HashFunction,
      R"x(cli:"hash-function" dft:"sha256" usage:"The hash function to use (relevant for pbkdf2) [sha256, sha512]" json:"hash-function")x");
    f("Parallelism", Parallelism,
      R"x(cli:"parallelism" dft:"1" usage:"The number of threads to use (relevant for argon2id)" json:"parallelism")x");
    f("MemorySizeInKb", MemorySizeInKb,
      R"x(cli:"mem" dft:"16384" usage:"The memory paramter in KB (relevant for argon2id)" json:"mem")x");
  }
};

// Hands over the key it derives: a reply that holds none fails it.
struct DeriveKey : client::Command<DeriveKey>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::HandsOverSecret,
                   client::Profile,
                   client::Cmd {
  std::string SecretName;
  DeriveKeyParams params;
  client::ItemAccessibility accessibility;
  std::optional<types::DeriveKeyOutput> out;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }

  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Static Secret full name" json:"name")x");
    f.Embed("DeriveKeyParams", params);
    f.Embed("ItemAccessibility", accessibility);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "derive-key"; }
  std::string Endpoint() const { return "derive-key"; }
  std::string Desc() const override { return "Perform a key derivation on a static secret"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct hmacOutput {
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"x(json:"result")x"); }
};

struct hmac : client::Command<hmac>,
              client::RunnerCommand,
              client::PreRunner,
              client::PostRunner,
              client::Outputter,
              EncryptKeySelection,
              client::Profile,
              client::Cmd {
  std::string InputFile;
  std::string OutputFilePath;
  std::string Plaintext;
  std::string HashFunc = "sha-256";
  std::string InputFormat;
  std::optional<hmacOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("EncryptKeySelection", static_cast<EncryptKeySelection&>(*this));
    f("InputFile", InputFile, R"x(cli:"i,in" usage:"Path to the input file" json:"-")x");
    f("OutputFilePath", OutputFilePath,
      R"x(cli:"o,out" usage:"Path to the output file. If not provided, the output will be printed as base64" json:"-")x");
    f("Plaintext", Plaintext,
      R"x(cli:"p,plaintext" usage:"Data to perform hmac on, if a file was not provided" json:"plaintext")x");
    f("HashFunc", HashFunc,
      R"x(cli:"f,hash-function" dft:"sha-256" usage:"Hash function [sha-256,sha-512]" json:"hash-function")x");
    f("InputFormat", InputFormat,
      R"x(cli:"F,input-format" usage:"Select default assumed format for any plaintext input. Currently supported options: [base64]" json:"input-format")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "hmac"; }
  std::string Endpoint() const { return "hmac"; }
  std::string Desc() const override {
    return "Generates a hash-based message authentication code (HMAC) for a message, using an HMAC algorithm";
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
