/*
 * Carries out RSA encryption, decryption, signing and verification by way of the sdk client.
 * PreRun checks the key selection and, for signatures, settles the hash name; Run decodes the
 * input and calls the client; Output prints what Run left in the command object, so the three must
 * run in that order. The signing commands reduce the message to a digest and pack it into
 * signingFields, which goes to the client first and, if that fails, may go to a gateway holding
 * the customer fragment. Decryption can be answered from the local cache when the platform cannot
 * be reached.
 */
#include "client/commands/crypto/rsa_commands.h"

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/commands/common/crypto_command_helpers.h"
#include "client/commands/common/gateway_rest.h"
#include "client/registry.h"
#include "client/run_context.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/utils/classic_key_pkcs1.h"

namespace morvelin::commands {

namespace {

// Matches the exact upper-case names. It is applied both to the type of a QMX item and to the key
// type of a classic key, as the two share these names.
bool isRsaType(const std::string& t) { return t == "RSA1024" || t == "RSA2048" || t == "RSA3072" || t == "RSA4096"; }

// The request a customer-fragment gateway signs, with the signing input's
// field names as members.
struct gatewaySignRequest {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  int32_t Version = 0;
  std::string HashFunc;
  // The plain number of the hash, 5 for sha-256 and 7 for sha-512; sign-rsassa-pss sends it with
  // an empty HashFunc.
  int Hash = 0;
  types::Bytes Hashed;
  // With empty tags the member names are the JSON names, and zero values are sent too, as in
  // "DisplayId":"","ItemId":0. Renaming a member here therefore changes the request the gateway
  // receives.
  void Reflect(reflect::Fields& f) {
    f("KeyName", KeyName, "");
    f("DisplayId", DisplayId, "");
    f("ItemId", ItemId, "");
    f("Version", Version, "");
    f("HashFunc", HashFunc, "");
    f("Hash", Hash, "");
    f("Hashed", Hashed, "");
  }
};

// The failure text is a format with one {} for the cause. It needs fmt::runtime because it arrives
// as a parameter and cannot be checked at compile time.
Result<types::Bytes> decodeMessage(const std::string& message, const char* failure) {
  auto d = urlx::Base64StdDecode(message);
  if (!d) return Fail(Wrapf(d.error(), fmt::runtime(failure)));
  return bytesOf(*d);
}

Result<types::Item> describeRsaKey(sdk::Client* client, const std::string& name, const std::string& displayId,
                                   int64_t itemId) {
  sdk::DescribeItemInput d;
  d.Name = name;
  d.ID = itemId;
  d.DisplayId = displayId;
  MORVELIN_TRY(out, client->DescribeItem(d));
  // An answer without an item becomes a default-built Item, not an error, so callers go on to
  // judge its type and customer fragment id.
  return out.Item.value_or(types::Item{});
}

Result<void> verifiedOutput(cli::Context& fctx) {
  fctx.Printf("Signature successfully verified");
  return {};
}

}  // namespace

// Compares exact lower-case spellings, so the name must be lowered first: "SHA-256" is refused
// here but passes through checkKeyAndHash.
Result<void> verifySha2Hash(const std::string& hashName) {
  if (hashName == "sha-256" || hashName == "sha-384" || hashName == "sha-512") return {};
  return Fail("{} is not a valid hash function for this operation", hashName);
}

types::SignAsymmetricInput signingFields::input() const {
  types::SignAsymmetricInput in;
  in.KeySelectionInput.KeyName = keyName;
  in.KeySelectionInput.DisplayId = displayId;
  in.KeySelectionInput.ItemId = itemId;
  in.Version = version;
  in.HashFunc = types::HashFunction(hashName);
  in.Hash = hash;
  in.Hashed = digest;
  in.ForCodeSigning = forCodeSigning;
  return in;
}

// Rewrites HashFunc in place, for example "SHA-512" to "sha-512". Run reads the member again
// through digestOf, so this has to come before it.
Result<void> signatureKeyFlags::checkKeyAndHash() {
  MORVELIN_TRY_VOID(verifyKeySelection(KeyName, DisplayId, ItemId));
  HashFunc = lowerText(HashFunc);
  if (HashFunc.empty()) HashFunc = "sha-256";
  return verifySha2Hash(HashFunc);
}

Result<std::pair<types::CryptoHash, types::Bytes>> signatureKeyFlags::digestOf(const types::Bytes& msg) const {
  auto hash = types::HashFunction(HashFunc).ToHash();
  if (!hash) return Fail(Wrapf(hash.error(), "failed to create hash: {}"));
  // The message is taken as the finished digest and returned unchanged; HashFunc then only states
  // which hash made it.
  if (Prehashed) return std::make_pair(*hash, msg);
  // The last branch takes whatever is neither sha-384 nor sha-512 as sha-256. That holds because
  // checkKeyAndHash lets just three names through; a name added to verifySha2Hash needs its own
  // branch here.
  const crypto_ex::Hash h = HashFunc == "sha-384"   ? crypto_ex::Hash::SHA384
                            : HashFunc == "sha-512" ? crypto_ex::Hash::SHA512
                                                    : crypto_ex::Hash::SHA256;
  return std::make_pair(*hash, crypto_ex::HashData(h, msg));
}

Result<types::SignAsymmetricOutput> signViaGateway(sdk::Client* client, const std::string& cfId,
                                                   const signingFields& s, const std::string& path,
                                                   const std::string& action) {
  // Positional initialisation: the values must follow the member order of gatewaySignRequest. The
  // callback below captures this body by reference, so it is usable only while this function runs.
  gatewaySignRequest body{s.keyName, s.displayId, s.itemId, s.version, s.hashName, s.hash.value, s.digest};
  // The client supplies the gateway address and headers, and the callback makes the actual POST.
  // Any status but 200 is returned as an error, which leaves the client to decide what follows.
  auto res = client->DoRequestWithCfViaGateway(
      cfId, [&](const std::string& url, const std::map<std::string, std::string>& headers) -> Result<Any> {
        ReqHeaders h(headers.begin(), headers.end());
        auto reply = doMorvelinReq("POST", url, path, action, nullptr, ReqBody::Of(body), &h, {200});
        if (reply.Err) return Fail(*reply.Err);
        return Any::Of(reply.Body);
      });
  if (!res) return Fail(res.error());
  // The callback wraps the reply body as a std::string in an Any. As gives a null pointer for any
  // other type, which is reported by its type name.
  const auto* bytes = res->As<std::string>();
  if (bytes == nullptr) return Fail("unexpected response type: {}", gofmt::TypeName(*res));
  types::SignAsymmetricOutput out;
  if (auto r = json::Unmarshal(*bytes, out); !r) return Fail(Wrapf(r.error(), "failed to unmarshal response: {}"));
  return out;
}

// Tries the client directly and turns to the gateway only after a failure. With curl set, the
// first answer is final, so a relayed command does not relay again.
Result<types::SignAsymmetricOutput> signPKCS1Impl(sdk::Client* client, bool curl, const signingFields& s) {
  auto r = client->SignPKCS1v15(s.input());
  if (r || curl) return r;
  auto item = describeRsaKey(client, s.keyName, s.displayId, s.itemId);
  // If the key cannot be described or has no customer fragment, the first signing error is
  // returned, not the describe error. Once the gateway has been tried, its error replaces the
  // first one.
  if (!item || item->CustomerFragmentId.empty()) return r;
  const std::string cfId = item->CustomerFragmentId;
  auto gw = signViaGateway(client, cfId, s, "/api/sign-pkcs1", "sign pkcs1");
  if (!gw) {
    return Fail(Wrapf(gw.error(), "customer fragment {} is required for this operation but not available: {}", cfId));
  }
  return gw;
}

// Follows the same order as signPKCS1Impl, but receives the fragment id, because the command has
// already described the key to learn its type.
Result<types::SignAsymmetricOutput> signRsaSsaPssImpl(sdk::Client* client, bool curl, const std::string& cfId,
                                                      const signingFields& s) {
  auto r = client->SignRsaSsaPss(s.input());
  if (r || curl || cfId.empty()) return r;
  auto gw = signViaGateway(client, cfId, s, "/api/sign-rsassa-pss", "sign rsassa pss");
  if (!gw) {
    return Fail(Wrapf(gw.error(), "customer fragment {} is required for this operation but not available: {}", cfId));
  }
  return gw;
}

// ---- encrypt-pkcs1 ----

Result<void> encryptPKCS1::PreRun(const client::RunContext&, cli::Context&, bool) {
  return verifyEncryptKeySelection(*this);
}

client::RunResult encryptPKCS1::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::EncryptPKCS1v15Input in;
  in.KeySelectionInput = {KeyName, DisplayId, ItemId};
  // The plaintext is encrypted byte for byte as typed: "YWJj" is four characters, not the three
  // bytes it would decode to.
  in.Message = bytesOf(Plaintext);
  auto r = client->EncryptPKCS1v15(in);
  if (!r) return Wrapf(r.error(), "encryption failed: {}");
  out = encryptPKCS1Output{std::move(r->Result)};
  return client::RunResult::Of(*out);
}

Result<void> encryptPKCS1::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  // The ciphertext is raw bytes, so it is encoded for printing; the result is in the form that
  // decrypt-pkcs1 takes as its ciphertext.
  fctx.Printf("{}\n", urlx::Base64StdEncode(textOf(out->Result)));
  return {};
}

// ---- decrypt-pkcs1 ----

Result<void> decryptPKCS1::PreRun(const client::RunContext&, cli::Context&, bool) {
  return verifyDecryptKeySelection(*this);
}

// Works from cached data and a classic key only. The key is described first because its value is
// looked up by item name, while the caller may have given just a display id or item id.
Result<types::Bytes> decryptPKCS1::decryptOfflineMode(sdk::Client* client, const types::Bytes& ciphertext) {
  MORVELIN_TRY(item, describeClassicKeyFromCache(*this, client, ItemId, DisplayId, KeyName));
  // Written to the command's own member, so if a later step here fails, Run goes on to describe
  // the key by this name.
  KeyName = item.ItemName;
  MORVELIN_TRY(hit, getClassicKeyValueFromCache(KeyName, client, this));
  if (!hit.first) return Fail("classic key value missing from cache");
  types::ClassicKeyActionsInput in;
  in.DisplayId = item.DisplayId;
  in.InputData = ciphertext;
  auto plain = utils::DecryptClassicKeyPkcs1(*hit.first, KeyName, in);
  if (!plain) return Fail(Wrapf(plain.error(), "decryption failed: {}"));
  return types::Bytes(plain->begin(), plain->end());
}

std::string decryptPKCS1::getDecryptedText(const types::Bytes& plain) const {
  // Only "base64", in any case, changes the output; any other format, the empty one included,
  // gives the plaintext bytes as they are.
  if (lowerText(OutputFormat) == "base64") return urlx::Base64StdEncode(textOf(plain));
  return textOf(plain);
}

client::RunResult decryptPKCS1::Run(const client::RunContext& ctx, sdk::Client* client, bool) {
  // Decoded before any lookup, so malformed ciphertext fails without a call to the platform.
  auto ct = urlx::Base64StdDecode(Ciphertext);
  if (!ct) return Wrapf(ct.error(), "failed to decode the ciphertext: {}");
  const types::Bytes cipher = bytesOf(*ct);
  // Both conditions are needed: with connectivity the platform is asked even when the cache is on.
  if (client::cache::Enabled() && !client::cache::HasDUZConnectivity()) {
    // A failed offline attempt is dropped: the platform is asked next.
    if (auto plain = decryptOfflineMode(client, cipher)) {
      out = decryptPKCS1Output{getDecryptedText(*plain)};
      return client::RunResult::Of(*out);
    }
  }
  // The item type decides which client call fits, so the key has to be described before
  // decrypting.
  auto item = describeRsaKey(client, KeyName, DisplayId, ItemId);
  if (!item) return item.error();
  const std::string tde = client::TdeInstanceIDFromContext(ctx);
  Result<types::Bytes> plain = types::Bytes{};
  if (item->ItemType.str() == "CLASSIC_KEY") {
    // The classic-key input selects by display id alone, so a key given by name or item id needs
    // the id from its description.
    DisplayId = item->DisplayId;
    types::ClassicKeyActionsInput in;
    in.DisplayId = DisplayId;
    in.Version = Version;
    in.InputData = cipher;
    in.TdeInstanceID = tde;
    auto r = client->DecryptPKCS1v15WithClassicKey(in);
    if (r) plain = std::move(r->Result);
    else plain = std::unexpected(r.error());
  } else {
    // Any type other than CLASSIC_KEY is handled as a QMX key, and Version is not passed on: -v 3
    // has no effect here.
    types::DecryptPKCS1v15Input in;
    in.KeySelectionInput = {KeyName, DisplayId, ItemId};
    in.Cipher = cipher;
    in.TdeInstanceID = tde;
    auto r = client->DecryptPKCS1v15(in);
    if (r) plain = std::move(r->Result);
    else plain = std::unexpected(r.error());
  }
  if (!plain) return Wrapf(plain.error(), "decryption failed: {}");
  out = decryptPKCS1Output{getDecryptedText(*plain)};
  return client::RunResult::Of(*out);
}

Result<void> decryptPKCS1::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Plaintext);
  return {};
}

// ---- sign-pkcs1 / verify-pkcs1 ----

namespace {

Result<void> prehashedNeedsBase64(bool prehashed, const std::string& inputFormat) {
  // A digest is arbitrary bytes that plain text cannot carry, so it is refused unless it comes as
  // base64. The PSS commands need no such check, as they decode their message in every case.
  if (prehashed && lowerText(inputFormat) != "base64") return Fail("prehashed values must be base64 encoded");
  return {};
}

// By default the message is the text as typed. With "base64", "YWJj" becomes the three bytes
// "abc", so signing and verifying must agree on the format or their digests differ.
Result<types::Bytes> pkcs1Message(const std::string& message, const std::string& inputFormat) {
  if (lowerText(inputFormat) != "base64") return bytesOf(message);
  auto d = urlx::Base64StdDecode(message);
  if (!d) return Fail("error decoding plaintext: {}", d.error().Message());
  return bytesOf(*d);
}

}  // namespace

Result<void> signPKCS1::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(checkKeyAndHash());
  return prehashedNeedsBase64(Prehashed, InputFormat);
}

client::RunResult signPKCS1::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  auto msg = pkcs1Message(Message, InputFormat);
  if (!msg) return msg.error();
  auto digest = digestOf(*msg);
  if (!digest) return digest.error();
  // Positional initialisation in the member order of signingFields. The code-signing mark comes
  // from the run context and not from a flag.
  signingFields s{KeyName, DisplayId, ItemId, Version, HashFunc, digest->first, digest->second,
                  client::IsCodeSigningRequestFromContext(ctx)};
  auto sig = signPKCS1Impl(client, curl, s);
  if (!sig) return Wrapf(sig.error(), "the signing process failed: {}");
  out = SignPKCS1Output{urlx::Base64StdEncode(textOf(sig->Result))};
  return client::RunResult::Of(*out);
}

Result<void> signPKCS1::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Result);
  return {};
}

Result<void> verifyPKCS1::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(checkKeyAndHash());
  return prehashedNeedsBase64(Prehashed, InputFormat);
}

client::RunResult verifyPKCS1::Run(const client::RunContext&, sdk::Client* client, bool) {
  // The signature is base64 whatever InputFormat says; that flag governs the message only.
  auto sig = decodeMessage(Signature, "failed to decode the signature: {}");
  if (!sig) return sig.error();
  auto msg = pkcs1Message(Message, InputFormat);
  if (!msg) return msg.error();
  auto digest = digestOf(*msg);
  if (!digest) return digest.error();
  types::VerifyAsymmetricInput in;
  in.KeySelectionInput = {KeyName, DisplayId, ItemId};
  in.Version = Version;
  in.HashFunc = types::HashFunction(HashFunc);
  in.Hash = digest->first;
  in.Hashed = digest->second;
  in.Signature = *sig;
  auto r = client->VerifyPKCS1v15(in);
  if (!r) return Wrapf(r.error(), "verification process failed: {}");
  // The verdict is the absence of an error: a signature the client rejects has already left
  // through the return above, so the result has nothing to carry.
  return client::RunResult::Of(verifySignatureOutput{});
}

Result<void> verifyPKCS1::Output(const client::RunContext&, cli::Context& fctx) { return verifiedOutput(fctx); }

// ---- sign-rsassa-pss / verify-rsassa-pss ----

Result<void> signRsaSsaPss::PreRun(const client::RunContext&, cli::Context&, bool) { return checkKeyAndHash(); }

client::RunResult signRsaSsaPss::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  auto msg = decodeMessage(Message, "failed to decode message: {}");
  if (!msg) return msg.error();
  auto digest = digestOf(*msg);
  if (!digest) return digest.error();
  // Unlike sign-pkcs1, the key is described before signing, because its type selects the branch
  // below and its fragment id is passed along. A failed describe therefore ends the command.
  auto item = describeRsaKey(client, KeyName, DisplayId, ItemId);
  if (!item) return item.error();
  // The hash name is not sent: the number says which hash.
  signingFields s{KeyName, DisplayId, ItemId, Version, "", digest->first, digest->second,
                  client::IsCodeSigningRequestFromContext(ctx)};
  Result<types::SignAsymmetricOutput> sig = types::SignAsymmetricOutput{};
  // Only a QMX key can go through a gateway. A classic RSA key is signed by the client alone, and
  // any other item, such as an elliptic-curve key, is refused by name.
  if (isRsaType(item->ItemType.str())) {
    sig = signRsaSsaPssImpl(client, curl, item->CustomerFragmentId, s);
  } else if (item->ItemType.str() == "CLASSIC_KEY" && isRsaType(item->ItemGeneralInfo->ClassicKeyInfo->KeyType.str())) {
    sig = client->SignRsaSsaPss(s.input());
  } else {
    sig = Fail("{} is not an rsa key", item->ItemName);
  }
  if (!sig) return Wrapf(sig.error(), "the signing process failed: {}");
  out = SignRsaSsaPssOutput{urlx::Base64StdEncode(textOf(sig->Result))};
  return client::RunResult::Of(*out);
}

Result<void> signRsaSsaPss::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Result);
  return {};
}

Result<void> verifyRsaSsaPss::PreRun(const client::RunContext&, cli::Context&, bool) { return checkKeyAndHash(); }

client::RunResult verifyRsaSsaPss::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto msg = decodeMessage(Message, "failed to decode message: {}");
  if (!msg) return msg.error();
  auto sig = decodeMessage(Signature, "failed to decode the signature: {}");
  if (!sig) return sig.error();
  auto digest = digestOf(*msg);
  if (!digest) return digest.error();
  types::VerifyAsymmetricInput in;
  in.KeySelectionInput = {KeyName, DisplayId, ItemId};
  in.Version = Version;
  // HashFunc is left unset, as in sign-rsassa-pss: the number alone says which hash was used.
  in.Hash = digest->first;
  in.Hashed = digest->second;
  in.Signature = *sig;
  auto r = client->VerifyRsaSsaPss(in);
  if (!r) return Wrapf(r.error(), "verification process failed: {}");
  return client::RunResult::Of(verifySignatureOutput{});
}

Result<void> verifyRsaSsaPss::Output(const client::RunContext&, cli::Context& fctx) { return verifiedOutput(fctx); }

// Each factory call builds a new object, so flags and results of one run cannot reach the next.
// The strings must match what Name() returns in the corresponding type.
void RegisterRSACommands(client::Registry& r) {
  r.Register("encrypt-pkcs1", [] { return std::make_unique<encryptPKCS1>(); });
  r.Register("decrypt-pkcs1", [] { return std::make_unique<decryptPKCS1>(); });
  r.Register("sign-pkcs1", [] { return std::make_unique<signPKCS1>(); });
  r.Register("verify-pkcs1", [] { return std::make_unique<verifyPKCS1>(); });
  r.Register("sign-rsassa-pss", [] { return std::make_unique<signRsaSsaPss>(); });
  r.Register("verify-rsassa-pss", [] { return std::make_unique<verifyRsaSsaPss>(); });
}

}  // namespace morvelin::commands
