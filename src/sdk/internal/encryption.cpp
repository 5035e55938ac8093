// The client's own encryption operations with QMX keys: encrypt and decrypt
// data, the key facts of file encryption, chunked streams, and HMAC. Every
// one rebuilds the key from the key-fragment servers' fragments (qmx.cpp);
// an HMAC with a classic AES key uses that key's whole value instead.

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/derivation.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/crypto_ex/stream.h"
#include "sdk/config/config.h"
#include "sdk/internal/classic_key_value.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/qmx.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

// Obtains a key for each public operation and hands it to the crypto routines. Encryption of files
// and streams starts from a fresh random seed, and decryption of both goes through getDecryptInfo,
// which starts from the key version and derivation entries stored with the data. Hmac describes
// the item first, because its type decides between a derived key and a classic key's value.
// Helpers here keep no state of their own; they work through the client passed to them. Additional
// data becomes context strings in the caller's order, without change to the bytes.
crypto_ex::EncryptionContext contextOf(const std::vector<types::Bytes>& aad) {
  crypto_ex::EncryptionContext ctx;
  ctx.reserve(aad.size());
  for (const auto& a : aad) ctx.push_back(crypto_ex::ToString(a));
  return ctx;
}

// A parsed-header stand-in built from the fields the key lookup reads.
crypto_ex::Ciphertext headerOf(int32_t keyVersion, const std::vector<types::Bytes>& derivationsData) {
  crypto_ex::Ciphertext ct;
  ct.Version = 1;
  ct.KeyVersion = keyVersion;
  // The encrypted data stays empty, so the result serves for finding a key and not for decrypting.
  ct.DerivationsData = derivationsData;
  return ct;
}

// The credentials reply travels with the key because callers still need the item type and version
// from it, for example to choose the cipher for a stream.
struct DecryptInfo {
  Bytes key;
  duz::DerivationCredsReplyObj reply;
};

// The key of a ciphertext's key version. A customer fragment this client
// lacks is asked of a gateway that holds it (not in public mode).
Result<DecryptInfo> getDecryptInfo(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                   int64_t itemId, const crypto_ex::Ciphertext& ct,
                                   const std::string& tdeInstanceId) {
  // Credentials are requested for the version written in the ciphertext; after a rotation the
  // latest version would derive a different key.
  auto creds = c.obtainDerivationCreds(keyName, displayId, itemId, ct.KeyVersion, true, tdeInstanceId);
  if (!creds) return Fail(newApiErr(creds.error(), "failed to obtain derivation credentials"));
  DecryptInfo out;
  out.reply = std::move(*creds);
  // Bound after the move above, so the reference points into the reply that is returned, not into
  // the emptied one.
  auto& fc = out.reply.Creds;
  if (auto avail = c.verifyCustomerFragmentAvailable(fc.CustomerFragmentId); !avail) {
    if (IsPublicMode()) return Fail(avail.error());
    auto viaGw = c.fetchDerivedKeyFromGateway(fc, keyName, displayId, itemId);
    if (!viaGw) {
      // Both messages are joined so the caller sees the missing fragment as well as why the
      // gateway could not help, as in "customer fragment cf-1 is required for this operation but
      // not available: failed to find gateway to derive key".
      return Fail(Error(fmt::format("{}: {}", avail.error().Message(), viaGw.error().Message()), avail.error()));
    }
    out.key = std::move(viaGw->Key);
    return out;
  }
  MORVELIN_TRY(params, c.getKFMHostDataForDecryption(out.reply, ct));
  // The false asks for a single derivation. The stored entries are already the data the key was
  // finally derived from, and deriving them a second time would give another key.
  MORVELIN_TRY(key, c.fetchDerivedKey(params, fc, false, "", keyName, displayId, itemId, tdeInstanceId));
  out.key = std::move(key.Key);
  return out;
}

// The QMX key types an HMAC may use, and the classic key types.
bool hmacQmxType(std::string_view t) {
  return t == "AES128GCM" || t == "AES256GCM" || t == "AES128SIV" || t == "AES256SIV";
}
bool hmacClassicType(std::string_view t) {
  // The CBC types pass here but not above, so "AES256CBC" is accepted for a classic key and
  // refused for a QMX key.
  return hmacQmxType(t) || t == "AES128CBC" || t == "AES256CBC";
}

// Equal data must give equal derivation data, since a random value here would make the MAC
// impossible to repeat. The customer fragment takes part when there is one; a null pointer means
// the key has none, and a plain SHA-256 of the data is used.
Result<Bytes> generateDeterministicDerivationData(crypto_ex::ByteView data, std::string_view itemType,
                                                  const crypto_ex::CustomerFragment* cf) {
  if (cf != nullptr) {
    auto dd = cf->HmacWithStaticVal(crypto_ex::KeySizeOfType(itemType), 8, data);
    if (!dd) return Fail("failed to create derivation data. Error: {}", dd.error().Message());
    return dd;
  }
  return crypto_ex::HashData(crypto_ex::Hash::SHA256, data);
}

Result<Bytes> hmacGetDerivedKey(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                int64_t itemId, crypto_ex::ByteView data) {
  // Version 0 names no particular key version. The output holds nothing but the MAC, so the caller
  // is not told which version was used.
  auto creds = c.obtainDerivationCreds(keyName, displayId, itemId, 0, true, "");
  if (!creds) return Fail(newApiErr(creds.error(), "failed to obtain derivation credentials"));
  auto& fc = creds->Creds;
  // A fragment the client lacks ends the operation here; unlike getDecryptInfo, this path does not
  // turn to a gateway.
  MORVELIN_TRY(cf, requiredCustomerFragment(c, fc.CustomerFragmentId));
  auto dd = generateDeterministicDerivationData(data, fc.ItemType, cf.get());
  if (!dd) return Fail(newApiErr(dd.error(), "failed to generate derivation data"));
  MORVELIN_TRY(params, sameDerivationDataForAll(fc.KFMsHostsDNSMap, crypto_ex::Base64Encode(*dd)));
  // The true asks for double derivation: each server first replaces the shared data with its own
  // and then derives from that.
  MORVELIN_TRY(key, c.fetchDerivedKey(params, fc, true, "Hmac", keyName, displayId, itemId, ""));
  return std::move(key.Key);
}

// The whole value of a classic AES key, latest version, fetched as an
// encryption use.
Result<Bytes> hmacGetClassicKey(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                int64_t itemId) {
  types::GetClassicKeyValueInput in;
  in.ItemId = itemId;
  in.ItemName = keyName;
  in.DisplayId = displayId;
  in.IsEncryptionOperation = true;
  auto value = getClassicKeyValue(c, in);
  if (!value) return Fail(Wrapf(value.error(), "failed to get classic key value: {}"));
  return std::move(value->Value);
}

// Names are compared exactly, so "SHA-256" is refused. The results are 32 bytes for sha-256 and 64
// for sha-512.
Result<Bytes> runHmac(crypto_ex::ByteView key, crypto_ex::ByteView data, std::string_view function) {
  const auto* engine = crypto_ex::SharedCryptoAdapter().Hmac();
  if (function == "sha-256") return engine->ComputeHmac256(key, data);
  if (function == "sha-512") return engine->ComputeHmac512(key, data);
  return Fail("hmac function {} is not supported", function);
}

}  // namespace

Result<types::EncryptOutput> ClientImpl::Encrypt(const types::EncryptInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY(ct, encrypt(*this, k.KeyName, k.DisplayId, k.ItemId, in.TdeInstanceID, in.PlainText,
                           contextOf(in.AAD)));
  return types::EncryptOutput{std::move(ct)};
}

Result<types::DecryptOutput> ClientImpl::Decrypt(const types::DecryptInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY(plain, decrypt(k.KeyName, k.DisplayId, k.ItemId, in.TdeInstanceID, in.CipherBytes,
                              contextOf(in.AAD)));
  return types::DecryptOutput{std::move(plain)};
}

Result<types::EncryptInfoOutput> ClientImpl::GetEncryptInfoForFile(const std::string& keyName,
                                                                   const std::string& displayId, int64_t itemId,
                                                                   const std::vector<types::Bytes>& aad) {
  // Random derivation input: two files never share a key, even for AES-SIV.
  MORVELIN_TRY(seed, crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(8));
  MORVELIN_TRY(info, getEncryptInfo(*this, keyName, displayId, itemId, "", seed, contextOf(aad)));
  types::EncryptInfoOutput out;
  out.ItemVersion = info.derivationCredsObj.Creds.ItemVersion;
  out.ItemType = info.derivationCredsObj.Creds.ItemType;
  out.DerivedKey = std::move(info.derivedKey);
  // These entries are Base64 text, while GetDecryptInfoForFile takes raw bytes, so a caller that
  // keeps them must decode them before asking for the key again.
  out.DerivationsData = std::move(info.derivationsData);
  return out;
}

Result<types::EncryptInfoOutput> ClientImpl::GetDecryptInfoForFile(
    const std::string& keyName, const std::string& displayId, int64_t itemId, int32_t keyVersion,
    const std::vector<types::Bytes>& derivationsData) {
  MORVELIN_TRY(info, getDecryptInfo(*this, keyName, displayId, itemId, headerOf(keyVersion, derivationsData), ""));
  types::EncryptInfoOutput out;
  out.ItemVersion = info.reply.Creds.ItemVersion;
  out.ItemType = info.reply.Creds.ItemType;
  // DerivationsData is left empty, as the caller supplied it.
  out.DerivedKey = std::move(info.key);
  return out;
}

Result<void> ClientImpl::EncryptStreaming(const types::EncryptStreamingInput& in) {
  // Checked before any request is made, because both pointers are dereferenced below.
  if (in.Reader == nullptr || in.Writer == nullptr) return Fail("stream encryption needs an input and an output");
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY(seed, crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(8));
  // No context is passed, and DecryptStreaming passes none either. The two must agree, or streams
  // already written could no longer be decrypted.
  MORVELIN_TRY(info, getEncryptInfo(*this, k.KeyName, k.DisplayId, k.ItemId, "", seed, {}));
  crypto_ex::StreamKeyInfo key;
  key.ItemType = info.derivationCredsObj.Creds.ItemType;
  key.ItemVersion = info.derivationCredsObj.Creds.ItemVersion;
  key.DerivationsData = info.derivationsData;
  crypto_ex::IstreamReader reader(*in.Reader);
  crypto_ex::OstreamWriter writer(*in.Writer);
  return crypto_ex::EncryptBareChunks(*info.cryptoHandler, key, reader, writer);
}

Result<void> ClientImpl::DecryptStreaming(const types::DecryptStreamingInput& in) {
  if (in.Reader == nullptr || in.Writer == nullptr) return Fail("stream decryption needs an input and an output");
  const auto& k = in.KeySelectionInput;
  crypto_ex::IstreamReader reader(*in.Reader);
  crypto_ex::OstreamWriter writer(*in.Writer);
  // The key cannot be looked up until a header has been read from the stream, so the lookup is a
  // callback. Its reference captures hold because DecryptBareChunks is called before this method
  // returns.
  auto handlerFor = [&](const crypto_ex::Ciphertext& header) -> Result<std::unique_ptr<crypto_ex::AesHandler>> {
    MORVELIN_TRY(info, getDecryptInfo(*this, k.KeyName, k.DisplayId, k.ItemId, header, ""));
    // The cipher is chosen by the item type in the credentials reply, not by anything in the
    // stream.
    return crypto_ex::cryptoHandlerByKeyType(info.reply.Creds.ItemType, info.key, {});
  };
  return crypto_ex::DecryptBareChunks(handlerFor, reader, writer);
}

Result<types::HmacOutput> ClientImpl::Hmac(const types::HmacInput& in) {
  const auto& k = in.KeySelectionInput;
  DescribeItemInput d;
  d.Name = k.KeyName;
  d.ID = k.ItemId;
  d.DisplayId = k.DisplayId;
  MORVELIN_TRY(described, DescribeItem(d));
  const types::Item item = described.Item.value_or(types::Item{});
  // Either branch fills this result, so a failure from both kinds of key is handled in one place
  // below.
  Result<Bytes> key = Bytes();
  if (item.ItemType == "CLASSIC_KEY") {
    const auto& classicType = item.ItemGeneralInfo->ClassicKeyInfo->KeyType;
    if (!hmacClassicType(classicType)) return Fail("key algorithm {} is not supported", classicType.str());
    key = hmacGetClassicKey(*this, k.KeyName, k.DisplayId, k.ItemId);
  } else {
    if (!hmacQmxType(item.ItemType)) return Fail("key algorithm {} is not supported", item.ItemType.str());
    // The data goes into the derivation too, so each message is authenticated under a key that
    // depends on its content.
    key = hmacGetDerivedKey(*this, k.KeyName, k.DisplayId, k.ItemId, in.PlainText);
  }
  if (!key) return Fail(key.error());
  // The function name is examined only now, so an unsupported one is reported after the key has
  // been fetched.
  MORVELIN_TRY(mac, runHmac(*key, in.PlainText, in.Function.str()));
  return types::HmacOutput{std::move(mac)};
}

}  // namespace morvelin::sdk::internal
