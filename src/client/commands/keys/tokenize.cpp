/*
 * Runs the commands that turn text into a token, turn it back, and create the tokenizer item they
 * rely on. Each Run builds a request, sends it through the client and fills `out` after success;
 * Output then prints from `out` and fails if it is still empty. tokenize and detokenize share
 * tokenizerInput, which checks the tweak. For creation, PreRun validates the flags and Run sends
 * the definition, both built by getTokenizerInfo, so what was checked is what is sent.
 */
#include "client/commands/keys/tokenize.h"

#include "cli/context.h"
#include "client/handed_over.h"
#include "core/urlx.h"
#include "infra/types/tokenizers.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/types/text_ops.h"
#include "tokenization/tokenizer_info.h"

namespace morvelin::commands {

namespace {

// The tokenizer input; a tweak that is not base64 fails before any request.
Result<types::EncryptDecryptWithTokenizerInput> tokenizerInput(const std::string& name, const std::string& text,
                                                               const std::string& tweak) {
  types::EncryptDecryptWithTokenizerInput in;
  in.ItemName = name;
  in.Text = text;
  // No tweak is valid and leaves in.Tweak empty; text that does not decode is an error.
  if (!tweak.empty()) {
    auto t = urlx::Base64StdDecode(tweak);
    if (!t) return Fail("error decoding tweak");
    in.Tweak.assign(t->begin(), t->end());
  }
  return in;
}

}  // namespace

client::RunResult tokenize::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto in = tokenizerInput(TokenizerName, Plaintext, Tweak);
  if (!in) return in.error();
  auto r = client->Tokenize(*in);
  if (!r) return Wrapf(r.error(), "encryption failed: {}");
  // A successful reply may still lack the text, so this must be tested before the optional is
  // dereferenced below.
  if (!r->EncodedText) return client::HoldsNo("token");
  tokenizeOutput o;
  o.Result = std::move(*r->EncodedText);
  // The reply holds raw bytes. Encoding them gives the same form that tokenizerInput decodes, so
  // the printed tweak can be passed to detokenize as it is.
  if (!r->Tweak.empty()) o.Tweak = crypto_ex::Base64Encode(r->Tweak);
  // Set last, so a failed first run leaves `out` empty and Output reports that the command was not
  // executed.
  out = std::move(o);
  return client::RunResult::Of(*out);
}

Result<void> tokenize::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Encoded text:{}\n", out->Result);
  if (!out->Tweak.empty()) fctx.Printf("Tweak:{}\n", out->Tweak);
  return {};
}

client::RunResult detokenize::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto in = tokenizerInput(TokenizerName, Ciphertext, Tweak);
  if (!in) return in.error();
  auto r = client->Detokenize(*in);
  if (!r) return Wrapf(r.error(), "decryption failed: {}");
  if (!r->PlainText) return client::HoldsNo("plaintext");
  out = detokenizeOutput{std::move(*r->PlainText)};
  return client::RunResult::Of(*out);
}

Result<void> detokenize::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Decoded text:{}\n", out->Result);
  return {};
}

}  // namespace morvelin::commands

namespace morvelin::commands {

namespace {

// The first canonical name equal to `given` ignoring case; empty when none.
std::string canonical(const std::string& given, std::initializer_list<const char*> names) {
  // Returns the listed spelling and not the caller's: "creditcard" gives "CreditCard", while
  // "visa" matches nothing and gives "".
  for (const char* n : names) {
    if (types::textops::EqualFold(given, n)) return n;
  }
  return "";
}

}  // namespace

types::VaultlessTokenizerInfo getTokenizerInfo(const TokenizerParams& p) {
  types::VaultlessTokenizerInfo info;
  info.EncryptionKeyName = p.EncryptionKeyName;
  info.TemplateType =
      types::TokenizerTemplateType(canonical(p.TemplateType, {"Email", "USPhoneNumber", "CreditCard", "SSN", "Custom"}));
  info.TweakType = types::TweakType(canonical(p.TweakType, {"Supplied", "Internal", "Generated", "Masking"}));
  // An exact comparison is enough because the name is already canonical: "custom" has become
  // "Custom". For other templates the four pattern settings are left out of the definition.
  if (std::string(info.TemplateType) == "Custom") {
    info.RegexpTokenizerInfo =
        types::RegexpTokenizerInfo{p.Alphabet, p.Pattern, p.EncodingTemplate, p.DecodingTemplate};
  }
  return info;
}

Result<void> validateTokenizerParams(const TokenizerParams& p) {
  // Case matters here, unlike for the template and tweak types: "Vaultless" is refused.
  if (p.TokenizerType != "vaultless") return Fail("tokenizer type {} not supported", p.TokenizerType);
  return tokenization::ValidateVaultlessTokenizerInfo(tokenization::FromItemInfo(getTokenizerInfo(p)));
}

Result<void> createTokenizer::PreRun(const client::RunContext&, cli::Context&, bool) {
  // Run does not repeat this check, so it has to come first.
  return validateTokenizerParams(Params);
}

client::RunResult createTokenizer::Run(const client::RunContext&, sdk::Client* client, bool) {
  // Done before the create request, so bad custom fields end the command with no tokenizer made.
  auto fields = ValidateAndCollectItemCustomFieldsInput(client, "TOKENIZER", ItemCustomFieldsParams.ItemCustomFields, {});
  if (!fields) return fields.error();
  types::TokenizerInfo body;
  body.VaultlessTokenizerInfo = getTokenizerInfo(Params);
  types::CreateTokenizerInput in;
  in.Name = TokenizerName;
  in.Metadata = Description.GetDescription();
  in.Tags = Tags;
  in.TokenizerType = types::ItemType("VAULTLESS_TOK");
  in.Body = std::move(body);
  in.ItemProtected = ObjectProtected.GetObjectProtectedPtr();
  in.ItemCustomFieldsDetails = std::move(*fields);
  if (auto created = client->CreateTokenizerItem(in); !created)
    return Wrapf(created.error(), "failed to create tokenizer: {}");
  out = TokenizerName;
  return client::RunResult::Of(*out);
}

Result<void> createTokenizer::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Tokenizer named: {} was created successfully\n", fctx.Color().Bold(*out));
  return {};
}

}  // namespace morvelin::commands
