// tokenize and detokenize: a text turned into a token of the same shape with
// a tokenizer item, and back.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct tokenizeOutput {
  // Inside this struct the member hides the Result<T> template, so a method returning Result<void>
  // could not be declared here without qualifying the name.
  std::string Result;
  std::string Tweak;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Result", Result, R"x(json:"result")x");
    // With omitempty an empty tweak is dropped from the JSON, just as tokenize::Output skips its
    // "Tweak:" line.
    f("Tweak", Tweak, R"x(json:"tweak,omitempty")x");
  }
};

// Built by brace initialisation in detokenize::Run, so a field added before Result would take the
// text in its place, and a constructor added here could break that line.
struct detokenizeOutput {
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"x(json:"result")x"); }
};

// Has no PreRun step: a tweak that is not base64 is found at the start of Run, still before the
// request is sent.
struct tokenize : client::Command<tokenize>, client::RunnerCommand, client::Outputter, client::Profile, client::Cmd {
  std::string TokenizerName;
  std::string Plaintext;
  // Base64 text, decoded to bytes for the request; empty means that none is sent. The tweak that
  // comes back is kept apart, in `out`, and does not overwrite this one.
  std::string Tweak;
  // Empty until Run succeeds. Output takes an empty value to mean that the command did not run.
  std::optional<tokenizeOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("TokenizerName", TokenizerName,
      R"x(cli:"*n,tokenizer-name" nonBlank:"true" usage:"The name of the tokenizer to use in the encryption process" json:"tokenizer-name" prefixed:"true")x");
    f("Plaintext", Plaintext, R"x(cli:"*p,plaintext" usage:"Data to be encrypted" json:"plaintext")x");
    f("Tweak", Tweak, R"x(cli:"tweak" usage:"Base64 encoded tweak for vaultless encryption" json:"tweak")x");
    // The base is bound by reference, so its flags are stored in this command object.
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

// The reverse of tokenize, with the same request type and tweak handling. Its result is the text
// alone, with no tweak.
struct detokenize : client::Command<detokenize>, client::RunnerCommand, client::Outputter, client::Profile, client::Cmd {
  std::string TokenizerName;
  std::string Ciphertext;
  // Takes the tweak in the base64 form that tokenize prints. If the token was made with a tweak,
  // decoding needs the same one.
  std::string Tweak;
  std::optional<detokenizeOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("TokenizerName", TokenizerName,
      R"x(cli:"*n,tokenizer-name" nonBlank:"true" usage:"The name of the tokenizer to use in the decryption process" json:"tokenizer-name" prefixed:"true")x");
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

// The eight settings of a tokenizer, as the flags give them.
struct TokenizerParams {
  // The one accepted value, compared exactly. The default is repeated in the dft tag below, so
  // keep the two in step.
  std::string TokenizerType = "vaultless";
  // Matched without regard to case, so "ssn" is sent as "SSN". An unknown name becomes empty
  // before validation, so the validator does not see what was typed.
  std::string TemplateType;
  // Copied into the definition unchanged, with no lookup of the key on this side.
  std::string EncryptionKeyName;
  // Normalised like TemplateType: "generated" is sent as "Generated".
  std::string TweakType;
  // This and the three fields below go into the definition when the template is Custom; with
  // another template their values are not sent. getTokenizerInfo passes them by position in the
  // order declared here, so swapping two of these strings there would still compile.
  std::string Alphabet;
  std::string Pattern;
  std::string EncodingTemplate;
  std::string DecodingTemplate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TokenizerType", TokenizerType,
      R"x(cli:"*y,tokenizer-type" dft:"vaultless" usage:"Tokenizer type(vaultless)" json:"tokenizer-type")x");
    // The short flag is a capital T, distinct from the small -t that the upload commands use for
    // tags.
    f("TemplateType", TemplateType,
      R"x(cli:"*T,template-type" usage:"Which template type this tokenizer is used for [SSN,CreditCard,USPhoneNumber,Custom]" json:"template-type")x");
    f("EncryptionKeyName", EncryptionKeyName,
      R"x(cli:"encryption-key-name" usage:"AES key name to use in vaultless tokenization" json:"encryption-key-name")x");
    f("TweakType", TweakType,
      R"x(cli:"tweak-type" usage:"The tweak type to use in vaultless tokenization [Supplied, Generated, Internal, Masking]" json:"tweak-type")x");
    f("Alphabet", Alphabet,
      R"x(cli:"alphabet" usage:"Alphabet to use in custom vaultless tokenization, such as '0123456789' for credit cards." json:"alphabet")x");
    f("Pattern", Pattern,
      R"x(cli:"pattern" usage:"Pattern to use in custom vaultless tokenization" json:"pattern")x");
    f("EncodingTemplate", EncodingTemplate,
      R"x(cli:"encoding-template" usage:"The Encoding output template to use in custom vaultless tokenization" json:"encoding-template")x");
    f("DecodingTemplate", DecodingTemplate,
      R"x(cli:"decoding-template" usage:"The Decoding output template to use in custom vaultless tokenization" json:"decoding-template")x");
  }
};

// The definition sent to the platform: template and tweak types in their
// canonical spelling (empty when unknown), the pattern settings for Custom.
types::VaultlessTokenizerInfo getTokenizerInfo(const TokenizerParams& p);
// Checks the tokenizer type first, then converts the rest with getTokenizerInfo and hands it to
// the tokenization library's check. It needs no client, so it can run before any connection is
// used.
Result<void> validateTokenizerParams(const TokenizerParams& p);

// PreRun validates Params and Run creates the item without checking them again, so Run relies on
// PreRun having succeeded.
struct createTokenizer : client::Command<createTokenizer>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         client::Profile,
                         client::Cmd {
  std::string TokenizerName;
  // Held as a member and not as a base, so the whole set can be passed to validateTokenizerParams
  // and getTokenizerInfo on its own.
  TokenizerParams Params;
  std::vector<std::string> Tags;
  // Named like its type, which it hides within this struct; hence the `commands::` qualifier.
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  client::Description Description;
  client::ObjectProtected ObjectProtected;
  // Holds the new tokenizer's name once the create request has succeeded. The command's result is
  // thus a plain string, and Output prints it in bold.
  std::optional<std::string> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("TokenizerName", TokenizerName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Tokenizer name" json:"name")x");
    f.Embed("TokenizerParams", Params);
    // Tags have just the long form --tag here, while the upload commands also accept -t.
    f("Tags", Tags,
      R"x(cli:"tag" usage:"List of the tags attached to this key. To specify multiple tags use argument multiple times: --tag Tag1 --tag Tag2" json:"tag")x");
    f.Embed("ItemCustomFieldsParams", ItemCustomFieldsParams);
    f.Embed("Description", Description);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "create-tokenizer"; }
  std::string Endpoint() const { return "create-tokenizer"; }
  std::string Desc() const override { return "Creates a new tokenizer"; }
  std::string Text() const override { return ""; }

  // The definition ignores all three arguments and looks at Params alone, so the outcome is the
  // same for local and relayed calls.
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
