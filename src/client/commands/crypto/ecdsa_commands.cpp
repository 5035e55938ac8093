#include "client/commands/crypto/ecdsa_commands.h"

#include "cli/context.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/common/crypto_command_helpers.h"
#include "client/registry.h"
#include "core/urlx.h"

namespace morvelin::commands {

namespace {

// The classic-key input both commands fill; the signing method stays empty
// so the client picks the hash by the key's size.
types::ClassicKeyActionsInput ecdsaInput(int64_t itemId, const std::string& name, const std::string& displayId,
                                         int32_t version, types::Bytes data, bool prehashed) {
  types::ClassicKeyActionsInput in;
  in.ItemId = itemId;
  in.ItemName = name;
  in.DisplayId = displayId;
  in.Version = version;
  in.InputData = std::move(data);
  in.Hashed = prehashed;
  in.RejectPostQuantum = true;
  return in;
}

Result<types::Bytes> decoded(const std::string& text, const char* failure) {
  auto d = urlx::Base64StdDecode(text);
  if (!d) return Fail(Wrapf(d.error(), fmt::runtime(failure)));
  return bytesOf(*d);
}

}  // namespace

Result<void> signEcDsa::PreRun(const client::RunContext&, cli::Context&, bool) {
  return verifyKeySelection(KeyName, DisplayId, ItemId);
}

client::RunResult signEcDsa::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto msg = decoded(Message, "failed to decode message: {}");
  if (!msg) return msg.error();
  auto in = ecdsaInput(ItemId, KeyName, DisplayId, Version, std::move(*msg), Prehashed);
  in.ItemAccessibility = GetItemAccessibility();
  auto sig = client->SignDataWithClassicKey(in);
  if (!sig) return Wrapf(sig.error(), "the signing process failed: {}");
  out = SignEcDsaOutput{urlx::Base64StdEncode(textOf(sig->Result))};
  return client::RunResult::Of(*out);
}

Result<void> signEcDsa::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Result);
  return {};
}

Result<void> verifyEcDsa::PreRun(const client::RunContext&, cli::Context&, bool) {
  return verifyKeySelection(KeyName, DisplayId, ItemId);
}

client::RunResult verifyEcDsa::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto msg = decoded(Message, "failed to decode message: {}");
  if (!msg) return msg.error();
  auto sig = decoded(Signature, "failed to decode the signature: {}");
  if (!sig) return sig.error();
  auto in = ecdsaInput(ItemId, KeyName, DisplayId, Version, std::move(*msg), Prehashed);
  in.Signature = std::move(*sig);
  auto r = client->VerifyDataWithClassicKey(in);
  if (!r) return Wrapf(r.error(), "verification process failed: {}");
  return client::RunResult::Of(verifyEcDsaOutput{});
}

Result<void> verifyEcDsa::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.Printf("Signature successfully verified");
  return {};
}

void RegisterECDSACommands(client::Registry& r) {
  r.Register("sign-ecdsa", [] { return std::make_unique<signEcDsa>(); });
  r.Register("verify-ecdsa", [] { return std::make_unique<verifyEcDsa>(); });
}

}  // namespace morvelin::commands
