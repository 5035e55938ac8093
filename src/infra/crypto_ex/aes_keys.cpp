/*
 * Makes, checks and uses whole AES keys by going through the engines of SharedCryptoAdapter().
 * Generated keys leave as base64 text, while the encrypt and decrypt helpers hand key bytes
 * straight to the engine. The validators run a short message through a fresh handler and report a
 * plain yes or no. Nothing is kept here between calls.
 */
#include "infra/crypto_ex/aes_keys.h"

#include "infra/crypto_ex/adapter.h"

namespace morvelin::crypto_ex {
namespace {

const ByteView kProbe = AsBytes("bla-bla");
const std::string_view kSivProbeAad = "this is supplied associated data";

// NewHandler returns no Result, so a key the engine rejects has to show up here, as a failed
// Encrypt or Decrypt or as different text.
bool RoundTrips(AesHandler& h) {
  auto enc = h.Encrypt(kProbe);
  if (!enc) return false;
  auto dec = h.Decrypt(*enc);
  return dec && AsString(*dec) == AsString(kProbe);
}

// Names match exactly, including case: "AES256GCM" works, "aes256gcm" ends in the error.
Result<Bytes> Generate(std::string_view t) {
  RandEngine* r = SharedCryptoAdapter().Rand();
  if (t == "AES128GCM") return r->GenerateAES128Key();
  if (t == "AES256GCM") return r->GenerateAES256Key();
  if (t == "AES128SIV") return r->GenerateAES128SIVKey();
  if (t == "AES256SIV") return r->GenerateAES256SIVKey();
  if (t == "AES128CBC") return r->GenerateAES128CBCKey();
  if (t == "AES256CBC") return r->GenerateAES256CBCKey();
  return Fail("Key type {} not supported", t);
}

}  // namespace

Result<std::string> generateBase64EncodedAesKey(std::string_view keyType) {
  auto key = Generate(keyType);
  if (!key) return Fail("Failed to generate AES key: {}", key.error().Message());
  return Base64Encode(*key);
}

bool validateAesGcmKey(ByteView key) {
  auto h = SharedCryptoAdapter().AesGcm()->NewHandler(key, {});
  return RoundTrips(*h);
}

bool validateAesSivKey(ByteView key) {
  auto siv = SharedCryptoAdapter().AesSiv();
  // Looking up the SIV engine can fail, unlike GCM, and counts as an invalid key.
  if (!siv) return false;
  auto h = (*siv)->NewHandler(key, {ToBytes(kSivProbeAad)});
  return RoundTrips(*h);
}

bool validateAesCBCKey(ByteView key) {
  Bytes material = ToBytes(key);
  // Base64 text is decoded first, so 24 characters ending in two equals signs are tested as a
  // 16-byte key.
  if (isBase64(key)) {
    auto d = Base64Decode(AsString(key));
    if (d) material = std::move(*d);
  }
  auto iv = SharedCryptoAdapter().Rand()->GenerateRandomBytes(16);
  auto cbc = SharedCryptoAdapter().AesCbc();
  if (!iv || !cbc) return false;
  // Padding must be on: the 7-byte probe does not fill a 16-byte CBC block.
  auto h = (*cbc)->NewHandler(material, *iv, true);
  return RoundTrips(*h);
}

Result<Bytes> encryptWithAesGcmKey(ByteView key, ByteView data, ByteView aad) {
  return SharedCryptoAdapter().AesGcm()->EncryptOne(key, aad, data);
}
Result<Bytes> decryptWithAesGcmKey(ByteView key, ByteView data, ByteView aad) {
  return SharedCryptoAdapter().AesGcm()->DecryptOne(key, aad, data);
}
Result<Bytes> encryptWithAesSivKey(ByteView key, ByteView data, const std::vector<Bytes>& aad) {
  MORVELIN_TRY(siv, SharedCryptoAdapter().AesSiv());
  return siv->NewHandler(key, aad)->Encrypt(data);
}
Result<Bytes> decryptWithAesSivKey(ByteView key, ByteView data, const std::vector<Bytes>& aad) {
  MORVELIN_TRY(siv, SharedCryptoAdapter().AesSiv());
  return siv->NewHandler(key, aad)->Decrypt(data);
}
Result<Bytes> encryptWithAesCbcKey(ByteView key, ByteView data, ByteView iv, bool padded) {
  MORVELIN_TRY(cbc, SharedCryptoAdapter().AesCbc());
  return cbc->NewHandler(key, iv, padded)->Encrypt(data);
}
Result<Bytes> decryptWithAesCbcKey(ByteView key, ByteView data, ByteView iv, bool padded) {
  MORVELIN_TRY(cbc, SharedCryptoAdapter().AesCbc());
  return cbc->NewHandler(key, iv, padded)->Decrypt(data);
}

// Decodes the whole input and drops the result.
bool isBase64(ByteView data) { return !data.empty() && Base64Decode(AsString(data)).has_value(); }

}  // namespace morvelin::crypto_ex
