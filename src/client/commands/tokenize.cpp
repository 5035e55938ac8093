#include "client/commands/tokenize.h"

#include "cli/context.h"
#include "core/urlx.h"
#include "infra/types/tokenizers.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::commands {

namespace {

// The tokenizer input; a tweak that is not base64 fails before any request.
Result<types::EncryptDecryptWithTokenizerInput> tokenizerInput(const std::string& name, const std::string& text,
                                                               const std::string& tweak) {
  types::EncryptDecryptWithTokenizerInput in;
  in.ItemName = name;
  in.Text = text;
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
  tokenizeOutput o;
  o.Result = r->EncodedText;
  if (!r->Tweak.empty()) o.Tweak = crypto_ex::Base64Encode(r->Tweak);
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
  out = detokenizeOutput{r->PlainText};
  return client::RunResult::Of(*out);
}

Result<void> detokenize::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Decoded text:{}\n", out->Result);
  return {};
}

}  // namespace morvelin::commands
