#include "client/commands/crypto/gpg_commands.h"

#include "client/common/prompts.h"
#include "client/handed_over.h"
#include "client/registry.h"
#include "core/urlx.h"

namespace morvelin::commands {

namespace {

template <class K>
types::KeySelectionInput selectionOf(const K& k) {
  types::KeySelectionInput s;
  s.KeyName = k.KeyName;
  s.DisplayId = k.DisplayId;
  s.ItemId = k.ItemId;
  return s;
}

}  // namespace

Result<std::string> gpgPassphrase(sdk::Client* client, const types::KeySelectionInput& key,
                                  const std::string& given, bool curl) {
  MORVELIN_TRY(locked, client->IsLockedKeyGPG(key));
  if (!locked || !given.empty()) return given;
  if (curl) return Fail("missing passphrase");
  return clicommon::PromptPassword("Passphrase:");
}

// ---- encrypt-gpg ----

Result<void> encryptGPG::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(verifyEncryptKeySelection(*this));
  MORVELIN_TRY_VOID(checkNoFilesInRelay(curl, InputFile, OutputFilePath));
  if (!InputFile.empty()) {
    MORVELIN_TRY(data, readInput(InputFile));
    Plaintext = std::move(data);
  }
  if (Plaintext.empty()) return Fail("Must provide either --in or --plaintext");
  return {};
}

client::RunResult encryptGPG::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::EncryptInput in;
  in.KeySelectionInput = selectionOf(*this);
  in.Version = Version;
  if (lowerText(InputFormat) == "base64") {
    auto d = urlx::Base64StdDecode(Plaintext);
    if (!d) return Error(fmt::format("error decoding plaintext: {}", d.error().Message()));
    in.PlainText = bytesOf(*d);
  } else {
    in.PlainText = bytesOf(Plaintext);
  }
  auto r = client->EncryptGPG(in);
  if (!r) return Wrapf(r.error(), "encryption failed: {}");
  out = encryptOutput{urlx::Base64StdEncode(textOf(r->Result))};
  return client::RunResult::Of(*out);
}

client::RunResult encryptGPG::PostRun(const client::CurlOutput* reply) {
  return postRunCrypto(reply, out, OutputFilePath);
}

Result<void> encryptGPG::Output(const client::RunContext&, cli::Context& fctx) {
  return outputCrypto(out, OutputFilePath, fctx);
}

// ---- decrypt-gpg ----

Result<void> decryptGPG::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(verifyDecryptKeySelection(*this));
  MORVELIN_TRY_VOID(checkNoFilesInRelay(curl, InputFile, OutputFilePath));
  if (InputFormat.empty()) InputFormat = "base64";
  InputFormat = lowerText(InputFormat);
  if (InputFormat != "base64" && InputFormat != "raw") return Fail("invalid input foramt {}", InputFormat);
  if (!InputFile.empty()) {
    MORVELIN_TRY(data, readInput(InputFile));
    Ciphertext = std::move(data);
  }
  if (Ciphertext.empty()) return Fail("ciphertext cannot be empty");
  return {};
}

client::RunResult decryptGPG::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  types::DecryptGPGInput in;
  in.KeySelectionInput = selectionOf(*this);
  auto pass = gpgPassphrase(client, in.KeySelectionInput, Passphrase, curl);
  if (!pass) return pass.error();
  Passphrase = *pass;
  if (InputFormat == "base64") {
    auto d = urlx::Base64StdDecode(Ciphertext);
    if (!d) return Wrapf(d.error(), "failed to decode the ciphertext: {}");
    in.Cipher = bytesOf(*d);
  } else {
    in.Cipher = bytesOf(Ciphertext);
  }
  in.Passphrase = bytesOf(Passphrase);
  in.Version = Version;
  auto r = client->DecryptGPG(in);
  if (!r) return Wrapf(r.error(), "decryption failed: {}");
  if (!r->Result) return client::HoldsNo("plaintext");
  const std::string plain = textOf(*r->Result);
  out = decryptOutput{lowerText(OutputFormat) == "base64" ? urlx::Base64StdEncode(plain) : plain};
  return client::RunResult::Of(*out);
}

client::RunResult decryptGPG::PostRun(const client::CurlOutput* reply) {
  return postRunCrypto(reply, out, OutputFilePath);
}

Result<void> decryptGPG::Output(const client::RunContext&, cli::Context& fctx) {
  return outputCrypto(out, OutputFilePath, fctx);
}

// ---- sign-gpg ----

Result<void> signGPG::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(verifyEncryptKeySelection(*this));
  if (Message.empty()) return Fail("message cannot be empty");
  return {};
}

client::RunResult signGPG::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  types::SignGPGInput in;
  in.KeySelectionInput = selectionOf(*this);
  auto pass = gpgPassphrase(client, in.KeySelectionInput, Passphrase, curl);
  if (!pass) return pass.error();
  Passphrase = *pass;
  auto msg = urlx::Base64StdDecode(Message);
  if (!msg) return Wrapf(msg.error(), "failed to decode the message: {}");
  in.Message = bytesOf(*msg);
  in.Passphrase = bytesOf(Passphrase);
  auto r = client->SignClearTextGPG(in);
  if (!r) return Wrapf(r.error(), "signing failed: {}");
  out = encryptOutput{urlx::Base64StdEncode(textOf(r->Result))};
  return client::RunResult::Of(*out);
}

Result<void> signGPG::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Result);
  return {};
}

// ---- verify-gpg ----

Result<void> verifyGPG::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(verifyEncryptKeySelection(*this));
  if (Signature.empty()) return Fail("signature cannot be empty");
  return {};
}

client::RunResult verifyGPG::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  types::VerifyGPGInput in;
  in.KeySelectionInput = selectionOf(*this);
  auto pass = gpgPassphrase(client, in.KeySelectionInput, Passphrase, curl);
  if (!pass) return pass.error();
  Passphrase = *pass;
  auto sig = urlx::Base64StdDecode(Signature);
  if (!sig) return Wrapf(sig.error(), "failed to decode the signature: {}");
  in.Signature = bytesOf(*sig);
  in.Passphrase = bytesOf(Passphrase);
  auto r = client->VerifyClearTextGPG(in);
  if (!r) return Wrapf(r.error(), "verification process failed: {}");
  return client::RunResult::Of(verifyGPGOutput{});
}

Result<void> verifyGPG::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.Printf("Signature successfully verified\n");
  return {};
}

void RegisterGPGCommands(client::Registry& r) {
  r.Register("encrypt-gpg", [] { return std::make_unique<encryptGPG>(); });
  r.Register("decrypt-gpg", [] { return std::make_unique<decryptGPG>(); });
  r.Register("sign-gpg", [] { return std::make_unique<signGPG>(); });
  r.Register("verify-gpg", [] { return std::make_unique<verifyGPG>(); });
}

}  // namespace morvelin::commands
