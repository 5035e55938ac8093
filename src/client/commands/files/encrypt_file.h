// encrypt-file and decrypt-file: whole files through the stream formats.
// Run only obtains the key facts (so a gateway can run it for a caller);
// PostRun streams the file on the machine where the files are, so that a
// failed stream fails the command. The output
// is written under a temporary name beside the target, owner-only, and
// replaces the target only when the whole stream succeeded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/files/file_streams.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/crypto_ex/ciphertext.h"
#include "infra/types/keys.h"

namespace morvelin::client {
// A forward declaration is enough here, because the registry appears only as a reference in the
// registration function.
class Registry;
}

namespace morvelin::commands {

// The result of a local run: the key facts stay inside the command.
struct fileCryptoOutput {
  // Reports no fields, so whatever prints a local result has no key material to show.
  void Reflect(reflect::Fields&) {}
};

// One object lives through PreRun, Run, PostRun and Output in that order, and the fields without a
// Reflect entry carry state between them. When a gateway does the Run, the caller's object still
// goes through its own PreRun and PostRun.
struct encryptFile : client::Command<encryptFile>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::PostRunner,
                     client::Outputter,
                     EncryptKeySelection,
                     client::Profile,
                     client::Cmd {
  std::string InputFile;
  std::string OutputFilePath;
  // The same default stands in the dft tag below; this one serves objects built directly in code,
  // so the two must be changed together.
  std::string OutputFormat = "base64";
  // Set by PreRun, because PostRun and Output are not told the context themselves.
  bool isCurlContext = false;
  // Opened by PreRun and read by PostRun; stays null on a gateway.
  std::unique_ptr<crypto_ex::ByteReader> inFile;
  // May be a base64 encoder that owns the file writer. streamFile resets it when the stream ends,
  // whether it succeeded or failed.
  std::unique_ptr<ClosableWriter> outFile;
  // Filled by a local Run, or by PostRun from a gateway's reply. It contains the key itself, so it
  // is printed only in the curl context.
  std::optional<types::EncryptInfoOutput> out;
  std::string done;  // the line of a finished stream

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("EncryptKeySelection", static_cast<EncryptKeySelection&>(*this));
    f("InputFile", InputFile, R"x(cli:"*i,in" usage:"Path to the file to be encrypted." json:"in")x");
    f("OutputFilePath", OutputFilePath, R"x(cli:"*o,out" usage:"Path to the output file." json:"out")x");
    // The format is applied on the caller's side alone, hence no JSON name for it.
    f("OutputFormat", OutputFormat,
      R"x(cli:"F,output-format" dft:"base64" usage:"The output will be formatted accordingly. options: [base64, raw]" json:"-")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "encrypt-file"; }
  std::string Desc() const override { return "Encrypts a file by using an AES/PGP RSA key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Goes through the same stages as encryptFile, but PreRun has to read the start of the input,
// because an AES item's key can be requested only with what the stream's header says.
struct decryptFile : client::Command<decryptFile>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::PostRunner,
                     client::Outputter,
                     DecryptKeySelection,
                     client::Profile,
                     client::Cmd {
  // Values below 1 select the latest version of a classic key. For AES items the version in the
  // stream's header is used instead.
  int32_t Version = 0;
  std::string InputFile;
  std::string OutputFilePath;
  // Used only in PostRun, where it becomes the additional data for a QMX stream, so it need not
  // travel to a gateway.
  std::map<std::string, std::string> EncContext;
  std::string InputFormat = "base64";
  // The header as base64 of its JSON text. The caller's PreRun overwrites it with what the input
  // file holds, and a gateway's PreRun decodes it again, so it has to keep its JSON name for a
  // relayed run to work.
  std::string CyphertextHeaderJsonBase64;
  // The decoded form of the field above, which Run reads. Empty when the input has no such header,
  // which is an error for AES items only.
  std::optional<crypto_ex::Ciphertext> cyphertextHeader;
  bool isCurlContext = false;
  // Once PreRun has read the header, this is a chain that owns both the decoder and the reader
  // replaying the bytes already consumed.
  std::unique_ptr<crypto_ex::ByteReader> inFile;
  std::unique_ptr<ClosableWriter> outFile;
  std::optional<types::EncryptInfoOutput> out;
  std::string done;  // the line of a finished stream

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("DecryptKeySelection", static_cast<DecryptKeySelection&>(*this));
    f("Version", Version, R"x(cli:"v,version" usage:"key version (relevant only for classic key)" json:"version")x");
    f("InputFile", InputFile,
      R"x(cli:"*i,in" usage:"Path to the file to be decrypted. If not provided, the content will be taken from stdin" json:"in")x");
    f("OutputFilePath", OutputFilePath,
      R"x(cli:"*o,out" usage:"Path to the output file. If not provided, the output will be sent to stdout" json:"out")x");
    f("EncContext", EncContext,
      R"x(cli:"X,encryption-context" usage:"The encryption context. If this was specified in the encrypt command, it must be specified here or the decryption operation will fail" json:"-")x");
    f("InputFormat", InputFormat,
      R"x(cli:"F,input-format" dft:"base64" usage:"Indicates the format of the input file. options: [base64, raw]" json:"-")x");
    f("CyphertextHeaderJsonBase64", CyphertextHeaderJsonBase64,
      R"x(cli:"cyphertext-header" usage:"(Deprecated) default parameter, should not be used." json:"cyphertext-header")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "decrypt-file"; }
  std::string Desc() const override { return "Decrypts a file by using an AES/PGP RSA key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Used for encryption only: for a GPG key it asks for the public part, which could not decrypt.
// decryptFile::Run makes its own request, with a version.
Result<types::EncryptInfoOutput> handleClassicKeyFileEncrypt(sdk::Client* client, const types::Item& item);

// Adds both commands under the names their Name methods return.
void RegisterFileEncryptionCommands(client::Registry& r);

}  // namespace morvelin::commands
