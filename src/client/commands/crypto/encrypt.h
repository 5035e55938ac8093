// encrypt and decrypt: data under a platform key (a QMX key rebuilt from its
// fragments, or a classic key), with an optional encryption context bound
// as authenticated data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/common/crypto_command_helpers.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/urlx.h"
#include "infra/types/classic_keys.h"
#include "sdk/client.h"

namespace morvelin::client {
// A forward declaration is enough, since the registry is only taken by reference here.
class Registry;
}

namespace morvelin::commands {

// What Run hands down the choice between key kinds.
struct cryptoReqParams {
  // With 0 here and both names empty, verifyKeySelection refuses the selection. Run fills this
  // struct by position, so adding or moving a field means changing both Run methods as well.
  int64_t itemId = 0;
  std::string keyName;
  std::string displayId;
  // 0 means no version was given. The QMX path refuses anything else.
  int32_t version = 0;
  // Raw bytes in both directions: the plaintext when encrypting, the already decoded ciphertext
  // when decrypting.
  types::Bytes data;
  // std::map keeps its keys sorted, so the order in which pairs were typed does not affect the
  // authenticated data.
  std::map<std::string, std::string> encContext;
  std::string tdeInstanceId;
};

// Holds the ciphertext as base64. The JSON name "result" is also the one parseCryptoCurlOut looks
// for in an object reply, so changing it changes which replies can be read.
struct encryptOutput {
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"(json:"result")"); }
};
// Keeps the same JSON shape as encryptOutput, because parseCryptoCurlOut reads object replies
// through that struct alone.
struct decryptOutput {
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"(json:"result")"); }
};

// The command's fields are both its flags and its working state: PreRun may overwrite Plaintext
// from a file, Run reads the fields and fills `out`, and PostRun and Output pass `out` on. An
// instance therefore carries the data of one run.
struct Encrypt : client::Command<Encrypt>,
                 client::RunnerCommand,
                 client::PreRunner,
                 client::PostRunner,
                 client::Outputter,
                 EncryptKeySelection,
                 client::Profile,
                 client::Cmd {
  int32_t Version = 0;
  // The path has the JSON name "-", while the Plaintext that PreRun fills from it has a real one.
  std::string InputFile;
  std::string OutputFilePath;
  std::string Plaintext;
  std::map<std::string, std::string> EncContext;
  // Describes how Plaintext is encoded, including text read from a file. It is compared without
  // regard to case.
  std::string InputFormat;
  // Empty until Run succeeds; a failed Run returns before setting it.
  std::optional<encryptOutput> out;

  // Ties each field to its flag, help text and JSON name. `out` is not listed, so it is neither an
  // option nor part of the command's JSON form.
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("EncryptKeySelection", static_cast<EncryptKeySelection&>(*this));
    f("Version", Version, R"x(cli:"v,version" usage:"key version (relevant only for classic key)" json:"version")x");
    f("InputFile", InputFile, R"x(cli:"i,in" usage:"Path to the input file" json:"-")x");
    f("OutputFilePath", OutputFilePath,
      R"x(cli:"o,out" usage:"Path to the output file. If not provided, the output will be printed as base64" json:"-")x");
    f("Plaintext", Plaintext,
      R"x(cli:"p,plaintext" usage:"Data to be encrypted, if a file was not provided" json:"plaintext")x");
    f("EncContext", EncContext,
      R"x(cli:"X,encryption-context" usage:"name-value pair that specifies the encryption context to be used for authenticated encryption. If used here, the same value must be supplied to the decrypt command or decryption will fail" json:"encryption-context")x");
    f("InputFormat", InputFormat,
      R"x(cli:"F,input-format" usage:"Select default assumed format for any plaintext input. Currently supported options: [base64]" json:"input-format")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "encrypt"; }
  std::string Endpoint() const { return "encrypt"; }
  std::string Desc() const override { return "Encrypts plaintext into ciphertext by using an AES key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // Leaves Plaintext as entered and returns the decoded bytes separately.
  Result<types::Bytes> getPlainText() const;
  // Takes `p` by value because the cached item's selectors overwrite those in it, and Run must
  // keep the original for the online attempt.
  Result<types::Bytes> encryptOfflineMode(sdk::Client* client, cryptoReqParams p);
};

// Mirrors Encrypt with the format option on the other side: the input is base64 in every case, and
// OutputFormat shapes the result.
struct Decrypt : client::Command<Decrypt>,
                 client::RunnerCommand,
                 client::PreRunner,
                 client::PostRunner,
                 client::Outputter,
                 DecryptKeySelection,
                 client::Profile,
                 client::Cmd {
  int32_t Version = 0;
  std::string InputFile;
  std::string OutputFilePath;
  // Still base64 at this stage; Run decodes it. PreRun replaces it with the file's contents when
  // InputFile is set.
  std::string Ciphertext;
  std::map<std::string, std::string> EncContext;
  // "base64" in any letter case encodes the plaintext, which suits binary data; otherwise the
  // bytes are returned as text.
  std::string OutputFormat;
  std::optional<decryptOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("DecryptKeySelection", static_cast<DecryptKeySelection&>(*this));
    f("Version", Version, R"x(cli:"v,version" usage:"key version (relevant only for classic key)" json:"version")x");
    f("InputFile", InputFile, R"x(cli:"i,in" usage:"Path to the file to be decrypted (base64 encoded)" json:"-")x");
    f("OutputFilePath", OutputFilePath,
      R"x(cli:"o,out" usage:"Path to the output file. If not provided, the output will be printed as text." json:"-")x");
    f("Ciphertext", Ciphertext,
      R"x(cli:"c,ciphertext" usage:"Ciphertext to be decrypted in base64 encoded format, if a file was not provided" json:"ciphertext")x");
    f("EncContext", EncContext,
      R"x(cli:"X,encryption-context" usage:"The encryption context. If this was specified in the encrypt command, it must be specified here or the decryption operation will fail" json:"encryption-context")x");
    f("OutputFormat", OutputFormat,
      R"x(cli:"F,output-format" usage:"If specified, the output will be formatted accordingly. options: [base64]" json:"output-format")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "decrypt"; }
  std::string Endpoint() const { return "decrypt"; }
  std::string Desc() const override { return "Decrypts ciphertext into plaintext by using an AES key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  std::string getDecryptedText(const types::Bytes& plain) const;
  // Works like its Encrypt counterpart: it needs a classic key whose value is in the cache, and
  // its failure sends Run to the online path.
  Result<types::Bytes> decryptOfflineMode(sdk::Client* client, cryptoReqParams p);
};

// The decision between key kinds, after describing the key.
Result<types::Bytes> encryptWithKeyType(sdk::Client* client, bool curl, cryptoReqParams p);
// An error from describing the key ends the call, since without the item type there is no telling
// which operation applies.
Result<types::Bytes> decryptWithKeyType(sdk::Client* client, bool curl, cryptoReqParams p);
// Fails for a key type it has no branch for, RSA2048 for example. The AAD field it fills depends
// on keyType, and the other two stay at their defaults.
Result<types::ClassicKeyActionsInput> buildEncryptWithClassicKeyParams(const std::string& keyType,
                                                                       const cryptoReqParams& p);
urlx::Values buildEncryptReqParams(const cryptoReqParams& p);
// Differs from the encrypt query in its data field: "cipher" in base64 instead of "plain_text" as
// it is.
urlx::Values buildDecryptReqParams(const cryptoReqParams& p);

void RegisterEncryptionCommands(client::Registry& r);

}  // namespace morvelin::commands
