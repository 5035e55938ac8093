// The RSA PKCS#1 v1.5 and RSASSA-PSS commands: encrypt-pkcs1, decrypt-pkcs1,
// sign-pkcs1, verify-pkcs1, sign-rsassa-pss and verify-rsassa-pss, with QMX
// RSA keys (private operations done jointly with the key-fragment servers)
// or classic RSA keys. Signing hashes the message here unless it is given
// as the digest; a QMX key whose customer fragment the caller lacks signs
// through a gateway that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/keys.h"

namespace morvelin::client {
// A declaration is enough here, as the header only takes a Registry by reference.
class Registry;
}

namespace morvelin::commands {

struct encryptPKCS1Output {
  // The raw ciphertext bytes. Output encodes them as base64 when printing, unlike the signature
  // results below, which already hold text.
  types::Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"(json:"result")"); }
};
struct decryptPKCS1Output {
  // Already in the requested output format when Run stores it, so Output prints it without looking
  // at OutputFormat again.
  std::string Plaintext;
  void Reflect(reflect::DeferredFields auto& f) { f("Plaintext", Plaintext, R"(json:"plaintext")"); }
};
struct SignPKCS1Output {
  // The signature as base64 text, encoded in Run; encoding it again when printing would give a
  // wrong value. The PSS command shares this type through the alias below.
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"(json:"result")"); }
};
using SignRsaSsaPssOutput = SignPKCS1Output;
struct verifySignatureOutput {
  // Deliberately without fields: a verification that returns a result has succeeded, and one that
  // failed has returned an error instead.
  void Reflect(reflect::Fields&) {}
};

// "%s is not a valid hash function for this operation" unless sha-256,
// sha-384 or sha-512.
Result<void> verifySha2Hash(const std::string& hashName);

// The fields a signature goes out with.
struct signingFields {
  // The key can be named in three ways, by name, display id or item id; the values are copied as
  // the command holds them, with unused ones left empty or zero.
  std::string keyName, displayId;
  int64_t itemId = 0;
  int32_t version = 0;
  // Empty for sign-rsassa-pss, where hash alone identifies the function; sign-pkcs1 fills both.
  std::string hashName;
  types::CryptoHash hash;
  // The bytes to be signed: the hash of the message, or the caller's own digest when it came
  // prehashed.
  types::Bytes digest;
  bool forCodeSigning = false;
  // Builds the input for the direct client call. signViaGateway fills its own request from the
  // same fields, so a field that both routes need has to be added in both places.
  types::SignAsymmetricInput input() const;
};

// The signature through a gateway that holds the key's customer fragment
// (path "/api/sign-pkcs1" or "/api/sign-rsassa-pss").
Result<types::SignAsymmetricOutput> signViaGateway(sdk::Client* client, const std::string& cfId,
                                                   const signingFields& s, const std::string& path,
                                                   const std::string& action);
// Signs directly first. After a failure, and unless curl is set, it describes the key and retries
// through a gateway if the key has a customer fragment.
Result<types::SignAsymmetricOutput> signPKCS1Impl(sdk::Client* client, bool curl, const signingFields& s);
// Takes the fragment id from the caller and describes nothing itself. An empty cfId means there is
// no gateway to turn to, so the direct error is returned.
Result<types::SignAsymmetricOutput> signRsaSsaPssImpl(sdk::Client* client, bool curl, const std::string& cfId,
                                                      const signingFields& s);

// Encrypts with the key chosen in EncryptKeySelection. PreRun checks that selection, Run stores
// the ciphertext in out, and Output prints it as base64.
struct encryptPKCS1 : client::Command<encryptPKCS1>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      EncryptKeySelection,
                      client::Profile,
                      client::Cmd {
  // Taken as typed and not decoded, even when it looks like base64.
  std::string Plaintext;
  // Empty until Run succeeds; Output then reports that the command was not executed instead of
  // printing an empty line.
  std::optional<encryptPKCS1Output> out;
  void Reflect(reflect::DeferredFields auto& f) {
    // The cast yields a reference to this same object's base part, so flags read through it land
    // where PreRun and Run look for them.
    f.Embed("EncryptKeySelection", static_cast<EncryptKeySelection&>(*this));
    f("Plaintext", Plaintext, R"x(cli:"*p,plaintext" usage:"Data to be encrypted" json:"plaintext")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "encrypt-pkcs1"; }
  std::string Desc() const override {
    return "Encrypts the given message with RSA and the padding scheme from PKCS#1 v1.5";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Decrypts base64 ciphertext with a QMX or classic RSA key. Run may first try the cached classic
// key when the platform is out of reach, and otherwise picks the client call by the type of the
// described item.
struct decryptPKCS1 : client::Command<decryptPKCS1>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      DecryptKeySelection,
                      client::Profile,
                      client::Cmd {
  // Reaches the client only for a classic key on the online route; for a QMX key it is dropped
  // without an error.
  int32_t Version = 0;
  std::string Ciphertext;
  // "base64" in any case encodes the plaintext; every other value leaves it as it is. Binary
  // plaintext is best read with base64, as the text output ends with an added newline.
  std::string OutputFormat;
  std::optional<decryptPKCS1Output> out;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("DecryptKeySelection", static_cast<DecryptKeySelection&>(*this));
    f("Version", Version, R"x(cli:"v,version" usage:"key version (relevant only for classic key)" json:"version")x");
    f("Ciphertext", Ciphertext,
      R"x(cli:"*c,ciphertext" usage:"Ciphertext to be decrypted in base64 encoded format" json:"ciphertext")x");
    f("OutputFormat", OutputFormat,
      R"x(cli:"F,output-format" usage:"If specified, the output will be formatted accordingly. options: [base64]" json:"output-format")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "decrypt-pkcs1"; }
  std::string Endpoint() const { return "decrypt-pkcs1"; }
  std::string Desc() const override { return "Decrypts a plaintext using RSA and the padding scheme from PKCS#1 v1.5"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // Decrypts with a classic key held in the cache and may overwrite KeyName with the item's name.
  // Run discards its error and asks the platform next, so a failure here is not the command's
  // failure.
  Result<types::Bytes> decryptOfflineMode(sdk::Client* client, const types::Bytes& ciphertext);
  // Applied on both the offline and the online route, so the two give the same output for the same
  // plaintext.
  std::string getDecryptedText(const types::Bytes& plain) const;
};

// The flags the four signature commands share, up to the message.
struct signatureKeyFlags {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  int32_t Version = 0;
  // The default stands in three places that must agree: here for objects built without flags, in
  // the dft tags of the four commands, and in checkKeyAndHash for an empty value.
  std::string HashFunc = "sha-256";
  // Read differently by the two families: the PKCS#1 commands take it as plain text unless
  // InputFormat is base64, while the PSS commands always decode it from base64.
  std::string Message;
  // When set, the decoded message must already be the digest made with HashFunc; it is not hashed
  // again.
  bool Prehashed = false;
  // Lowers and checks the hash name (empty: sha-256).
  Result<void> checkKeyAndHash();
  // The digest of msg by the hash name, or msg itself when prehashed.
  Result<std::pair<types::CryptoHash, types::Bytes>> digestOf(const types::Bytes& msg) const;
};

// Signs a message in the PKCS#1 v1.5 scheme. PreRun lowers the hash name and refuses a prehashed
// message that is not base64; Run computes the digest and signs by way of signPKCS1Impl.
struct signPKCS1 : client::Command<signPKCS1>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   signatureKeyFlags,
                   client::Profile,
                   client::Cmd {
  // Concerns the message only. Empty or unknown values mean plain text, so a misspelled format is
  // not reported but signs the text as typed, unless Prehashed is set, when PreRun refuses it.
  std::string InputFormat;
  // Holds the base64 signature once Run has succeeded; Output refuses to print before that.
  std::optional<SignPKCS1Output> out;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"k,key-name" nonBlank:"true" usage:"The name of the RSA key to use in the signing process" json:"key-name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"d,display-id" nonBlank:"true" usage:"The display id of the key to use in the signing process" json:"display-id")x");
    f("ItemId", ItemId,
      R"x(cli:"I,item-id" usage:"The item id of the key to use in the signing process" json:"item-id")x");
    f("Version", Version, R"x(cli:"version" usage:"The version of the key to use for signing" json:"version")x");
    f("HashFunc", HashFunc,
      R"x(cli:"f,hash-function" dft:"sha-256" usage:"Hash function [sha-256,sha-384,sha-512]" json:"hash-function")x");
    f("Message", Message, R"x(cli:"*m,message" usage:"The message to be signed" json:"message")x");
    f("Prehashed", Prehashed, R"x(cli:"prehashed" usage:"Markes that the message is already hashed" json:"prehashed")x");
    f("InputFormat", InputFormat,
      R"x(cli:"F,input-format" usage:"Select default assumed format for the message input. Currently supported options: [base64]" json:"input-format")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  // The same string is the key under which RegisterRSACommands registers this type, so the two
  // change together.
  std::string Name() const override { return "sign-pkcs1"; }
  std::string Endpoint() const { return "sign-pkcs1"; }
  std::string Desc() const override {
    return "Calculates the signature of hashed using RSASSA-PKCS1-V1_5-SIGN from RSA PKCS#1 v1.5";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Checks a PKCS#1 v1.5 signature. The digest is made just as in signPKCS1, so the hash, prehashed
// and input-format flags must repeat the ones used for signing. It has no out member, as success
// prints a fixed sentence.
struct verifyPKCS1 : client::Command<verifyPKCS1>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     signatureKeyFlags,
                     client::Profile,
                     client::Cmd {
  // Expected as base64, the form in which sign-pkcs1 prints it; Run rejects anything that does not
  // decode before it looks at the message.
  std::string Signature;
  // Has no bearing on the signature. A message signed as plain text "YWJj" does not verify with
  // base64 here, because the digest would then be that of "abc".
  std::string InputFormat;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"k,key-name" nonBlank:"true" usage:"The name of the RSA key to use in the verification process" json:"key-name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"d,display-id" nonBlank:"true" usage:"The display id of the key to use in the verification process" json:"display-id")x");
    f("ItemId", ItemId,
      R"x(cli:"I,item-id" usage:"The item id of the key to use in the verification process" json:"item-id")x");
    f("Version", Version,
      R"x(cli:"version" usage:"The version of the key to use for verification" json:"version")x");
    f("HashFunc", HashFunc,
      R"x(cli:"f,hash-function" dft:"sha-256" usage:"Hash function [sha-256,sha-384,sha-512]" json:"hash-function")x");
    f("Message", Message, R"x(cli:"*m,message" usage:"The message to be verified" json:"message")x");
    f("Prehashed", Prehashed, R"x(cli:"prehashed" usage:"Markes that the message is already hashed" json:"prehashed")x");
    f("Signature", Signature, R"x(cli:"*s,signature" usage:"The message's signature" json:"signature")x");
    f("InputFormat", InputFormat,
      R"x(cli:"F,input-format" usage:"Select default assumed format for the message input. Currently supported options: [base64]" json:"input-format")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "verify-pkcs1"; }
  std::string Endpoint() const { return "verify-pkcs1"; }
  std::string Desc() const override { return "Verifies an RSA PKCS#1 v1.5 signature"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Signs with RSASSA-PSS. It has no input format, since the message is always base64, and PreRun
// therefore checks only the key selection and the hash name. Run describes the key first and
// refuses items that are not RSA keys.
struct signRsaSsaPss : client::Command<signRsaSsaPss>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Outputter,
                       signatureKeyFlags,
                       client::Profile,
                       client::Cmd {
  // Filled by Run with the base64 signature and printed by Output with a newline.
  std::optional<SignRsaSsaPssOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"k,key-name" nonBlank:"true" usage:"The name of the RSA key to use for the signing process" json:"key-name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"d,display-id" nonBlank:"true" usage:"The display id of the RSA key to use for the signing process" json:"display-id")x");
    f("ItemId", ItemId,
      R"x(cli:"I,item-id" usage:"The item id of the RSA key to use for the signing process" json:"item-id")x");
    f("Version", Version, R"x(cli:"version" usage:"The version of the key to use for signing" json:"version")x");
    f("HashFunc", HashFunc,
      R"x(cli:"f,hash-function" dft:"sha-256" usage:"Hash function [sha-256,sha-384,sha-512]" json:"hash-function")x");
    // Plain text is not accepted here as it is by sign-pkcs1: "abc" has to be given as "YWJj", and
    // input that does not decode ends Run before any client call.
    f("Message", Message,
      R"x(cli:"*m,message" usage:"The input message to sign in a base64 format" json:"message")x");
    f("Prehashed", Prehashed, R"x(cli:"prehashed" usage:"Markes that the message is already hashed" json:"prehashed")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "sign-rsassa-pss"; }
  std::string Endpoint() const { return "sign-rsassa-pss"; }
  std::string Desc() const override { return "Calculates the signature of a given message using rsassa-pss"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Checks an RSASSA-PSS signature. Unlike the signing command it does not describe the key first,
// so the client is left to judge whether the key suits.
struct verifyRsaSsaPss : client::Command<verifyRsaSsaPss>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         signatureKeyFlags,
                         client::Profile,
                         client::Cmd {
  // Base64, as printed by sign-rsassa-pss. Run decodes the message before it, so when both are
  // malformed the message is the one reported.
  std::string Signature;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"k,key-name" nonBlank:"true" usage:"The name of the RSA key to use for the verification process" json:"key-name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"d,display-id" nonBlank:"true" usage:"The display id of the RSA key to use for the verification process" json:"display-id")x");
    f("ItemId", ItemId,
      R"x(cli:"I,item-id" usage:"The item id of the RSA key to use for the verification process" json:"item-id")x");
    f("Version", Version,
      R"x(cli:"version" usage:"The version of the key to use for verification" json:"version")x");
    f("HashFunc", HashFunc,
      R"x(cli:"f,hash-function" dft:"sha-256" usage:"Hash function [sha-256,sha-384,sha-512]" json:"hash-function")x");
    // Always decoded from base64, just as in signing, so the same argument can be given to both
    // commands.
    f("Message", Message,
      R"x(cli:"*m,message" usage:"The input message to verify in a base64 format" json:"message")x");
    f("Prehashed", Prehashed, R"x(cli:"prehashed" usage:"Markes that the message is already hashed" json:"prehashed")x");
    f("Signature", Signature, R"x(cli:"*s,signature" usage:"The message's signature" json:"signature")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "verify-rsassa-pss"; }
  std::string Endpoint() const { return "verify-rsassa-pss"; }
  std::string Desc() const override { return "Verifies an rsassa-pss signature"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Adds the six RSA commands to r. RegisterKeyCryptoCommands calls it together with the other key
// families.
void RegisterRSACommands(client::Registry& r);

}  // namespace morvelin::commands
