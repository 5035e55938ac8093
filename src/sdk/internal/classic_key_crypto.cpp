#include "sdk/internal/classic_key_crypto.h"

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/aes_keys.h"
#include "infra/crypto_ex/derivation.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/pq_engines.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/utils/classic_key_pkcs1.h"
#include "sdk/internal/caches.h"
#include "sdk/internal/classic_key_jwt_cert.h"
#include "sdk/internal/classic_key_material.h"
#include "sdk/internal/classic_key_value.h"

namespace morvelin::sdk::internal {

using crypto_ex::ByteView;
using types::ClassicKeyActionsInput;
using types::GetClassicKeyValueInput;
using types::GetClassicKeyValueOutput;

Result<GetClassicKeyValueOutput> ClientClassicKeyFetcher::GetClassicKeyValueWithCache(
    const GetClassicKeyValueInput& in) {
  return getClassicKeyValue(c_, in);
}

Result<std::string> keyReferenceWithVersion(const ClassicKeyActionsInput& in) {
  MORVELIN_TRY(keyId, getClassicKeyIdentifier(in));
  if (in.Version < 1) {
    return Fail("Version must be specified in order to perform this operation on classic key {}", keyId);
  }
  return keyId;
}

GetClassicKeyValueInput keyFetchInput(const ClassicKeyActionsInput& in) {
  GetClassicKeyValueInput f;
  f.ItemId = in.ItemId;
  f.ItemName = in.ItemName;
  f.DisplayId = in.DisplayId;
  f.Version = in.Version;
  return f;
}

namespace {

// The fetch of a signature: the key's identity and version, with the use
// marked as a signature.
GetClassicKeyValueInput signatureFetchInput(const ClassicKeyActionsInput& in) {
  GetClassicKeyValueInput f = keyFetchInput(in);
  f.ItemAccessibility = in.ItemAccessibility;
  f.ForCodeSigning = in.ForCodeSigning;
  f.IsSignOperation = true;
  return f;
}

// The CBC context entries as the text list the AES helpers read.
crypto_ex::EncryptionContext cbcContext(const ClassicKeyActionsInput& in) {
  crypto_ex::EncryptionContext ctx;
  ctx.reserve(in.CbcAad.size());
  for (const Bytes& e : in.CbcAad) ctx.push_back(crypto_ex::ToString(e));
  return ctx;
}

// Hash identifiers the platform numbers 5, 6 and 7.
Result<crypto_ex::Hash> pssHash(types::CryptoHash h) {
  if (h == types::kHashSHA256) return crypto_ex::Hash::SHA256;
  if (h == types::kHashSHA384) return crypto_ex::Hash::SHA384;
  if (h == types::kHashSHA512) return crypto_ex::Hash::SHA512;
  return Fail("unsupported hash function {}", h.value);
}

// The checks shared by the PSS operations, then the digest of the input.
Result<Bytes> pssDigest(types::CryptoHash hash, const ClassicKeyActionsInput& in, std::string_view what) {
  if (hash.value == 0) return Fail("must specify a hash function");
  MORVELIN_TRY(keyId, keyReferenceWithVersion(in));
  if (!in.InputData) {
    if (what == "verify") return Fail("Cannot perform verify with key {} - no input data is specified", keyId);
    return Fail("Cannot perform sign operation with key {} - no input data is specified", keyId);
  }
  MORVELIN_TRY(h, pssHash(hash));
  if (in.Hashed) return in.Input();
  return crypto_ex::HashData(h, in.Input());
}

Result<crypto_ex::RsaPrivateKey> pssKey(ClassicKeyFetcher& fetcher, const ClassicKeyActionsInput& in) {
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(signatureFetchInput(in)));
  if (!key.KeyType.IsRsa()) return Fail("invalid key type {}", key.KeyType.str());
  return crypto_ex::SharedCryptoAdapter().Rsa()->ParsePrivateKey(key.Value);
}

}  // namespace

// ---- encryption and decryption ----

namespace {

// Encryption and decryption share their checks and dispatch; `op` is
// "encrypt" or "decrypt" as the messages name it.
Result<Bytes> withFetchedKey(ClassicKeyFetcher& fetcher, const ClassicKeyActionsInput& in, std::string_view op) {
  MORVELIN_TRY(keyId, keyReferenceWithVersion(in));
  if (!in.InputData) {
    return Fail("Cannot perform {} operation with key {} - no input data is specified", op, keyId);
  }
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(classicKeyFetchInputFromEncryptDecryptActions(in)));
  return op == "encrypt" ? encryptWithClassicKeyValue(key, keyId, in) : decryptWithClassicKeyValue(key, keyId, in);
}

Result<Bytes> withKeyValue(const GetClassicKeyValueOutput& key, const std::string& keyId,
                           const ClassicKeyActionsInput& in, bool encrypt) {
  const types::ClassicKeyType& t = key.KeyType;
  if (in.RejectPostQuantum && t.IsPostQuantum()) {
    return Fail(types::PostQuantumProtectionKeyError{t}.ToError());
  }
  if (t.IsAesGCM()) {
    return encrypt ? crypto_ex::encryptWithAesGcmKey(key.Value, in.Input(), in.GcmAad)
                   : crypto_ex::decryptWithAesGcmKey(key.Value, in.Input(), in.GcmAad);
  }
  if (t.IsAesSIV()) {
    return encrypt ? crypto_ex::encryptWithAesSivKey(key.Value, in.Input(), in.SivAad)
                   : crypto_ex::decryptWithAesSivKey(key.Value, in.Input(), in.SivAad);
  }
  if (t.IsAesCBC()) {
    MORVELIN_TRY(ivp, crypto_ex::getIvAndPadFromAad(cbcContext(in)));
    return encrypt ? crypto_ex::encryptWithAesCbcKey(key.Value, in.Input(), ivp.Iv, ivp.Padded)
                   : crypto_ex::decryptWithAesCbcKey(key.Value, in.Input(), ivp.Iv, ivp.Padded);
  }
  if (t.IsMlKem()) {
    return encrypt ? encryptWithMlKemKey(key.Value, t, in.Input(), in.GcmAad)
                   : decryptWithMlKemKey(key.Value, t, in.Input(), in.GcmAad);
  }
  return Fail("Specified key {} has type {} and cannot be used for {} operation", keyId, t.str(),
              encrypt ? "encrypt" : "decrypt");
}

}  // namespace

Result<Bytes> encryptWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  return withFetchedKey(fetcher, in, "encrypt");
}

Result<Bytes> decryptWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  return withFetchedKey(fetcher, in, "decrypt");
}

Result<Bytes> encryptWithClassicKeyValue(const GetClassicKeyValueOutput& key, const std::string& keyId,
                                         const ClassicKeyActionsInput& in) {
  return withKeyValue(key, keyId, in, true);
}

Result<Bytes> decryptWithClassicKeyValue(const GetClassicKeyValueOutput& key, const std::string& keyId,
                                         const ClassicKeyActionsInput& in) {
  return withKeyValue(key, keyId, in, false);
}

// ---- signatures of data ----

Result<Bytes> signDataWithClassicKey(ClientImpl& c, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return signDataWithClassicKey(f, std::move(in));
}

Result<Bytes> signDataWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(signatureFetchInput(in)));
  return signDataWithClassicKeyMaterial(&key, in);
}

Result<Bytes> signDataWithClassicKeyMaterial(const GetClassicKeyValueOutput* key, const ClassicKeyActionsInput& in) {
  if (key == nullptr || key->Value.empty()) return Fail("key {} material shouldn't be empty", in.ItemName);
  const types::ClassicKeyType& t = key->KeyType;
  if (in.RejectPostQuantum && t.IsPostQuantum()) return Fail("{} keys cannot be used with sign-ecdsa", t.str());
  if (t.IsRsa()) return signDataWithRSAKey(key->Value, in);
  if (t.IsEllipticCurve()) return signDataWithECKey(key->Value, t, in);
  if (t.IsMlDsa()) return signDataWithMlDsaKey(key->Value, t, in);
  return Fail("wrong key type {} ", t.str());
}

Result<void> verifyDataWithClassicKey(ClientImpl& c, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return verifyDataWithClassicKey(f, std::move(in));
}

Result<void> verifyDataWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  MORVELIN_TRY(keyId, getClassicKeyIdentifier(in));
  if (!in.InputData) return Fail("Cannot perform verify with key {} - no input data is specified", keyId);
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(signatureFetchInput(in)));
  const types::ClassicKeyType& t = key.KeyType;
  if (in.RejectPostQuantum && t.IsPostQuantum()) return Fail("{} keys cannot be used with verify-ecdsa", t.str());
  if (t.IsRsa()) return verifyDataWithRSAKey(key.Value, in);
  if (t.IsEllipticCurve()) return verifyDataWithECKey(key.Value, t, in);
  if (t.IsMlDsa()) return verifyDataWithMlDsaKey(key.Value, t, in);
  return Fail("key {} cannot be used for verify data operation", keyId);
}

// ---- RSASSA-PSS ----

Result<Bytes> signRsaSsaPssWithClassicKey(ClientImpl& c, types::CryptoHash hash, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return signRsaSsaPssWithClassicKey(f, hash, std::move(in));
}

Result<Bytes> signRsaSsaPssWithClassicKey(ClassicKeyFetcher& fetcher, types::CryptoHash hash,
                                          ClassicKeyActionsInput in) {
  MORVELIN_TRY(digest, pssDigest(hash, in, "sign"));
  MORVELIN_TRY(key, pssKey(fetcher, in));
  MORVELIN_TRY(h, pssHash(hash));
  return crypto_ex::SharedCryptoAdapter().Rsa()->SignPssSsa(digest, h, key);
}

Result<void> verifyRsaSsaPssWithClassicKey(ClientImpl& c, types::CryptoHash hash, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return verifyRsaSsaPssWithClassicKey(f, hash, std::move(in));
}

Result<void> verifyRsaSsaPssWithClassicKey(ClassicKeyFetcher& fetcher, types::CryptoHash hash,
                                           ClassicKeyActionsInput in) {
  MORVELIN_TRY(digest, pssDigest(hash, in, "verify"));
  MORVELIN_TRY(key, pssKey(fetcher, in));
  MORVELIN_TRY(h, pssHash(hash));
  return crypto_ex::SharedCryptoAdapter().Rsa()->VerifyPssSsa(digest, in.Signature, h, key.Public());
}

// ---- PKCS#1 v1.5 decryption ----

Result<Bytes> decryptPKCS1v15WithClassicKey(ClientImpl& c, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return decryptPKCS1v15WithClassicKey(f, std::move(in));
}

Result<Bytes> decryptPKCS1v15WithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  MORVELIN_TRY(keyId, keyReferenceWithVersion(in));
  if (!in.InputData) {
    return Fail("Cannot perform decrypt PKCS1v15 operation with key {} - no input data is specified", keyId);
  }
  GetClassicKeyValueInput f = keyFetchInput(in);
  if (!in.TdeInstanceID.empty()) {
    f.TdeInstanceID = in.TdeInstanceID;
  } else {
    f.IsEncryptionOperation = true;
  }
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(f));
  return utils::DecryptClassicKeyPkcs1(key, keyId, in);
}

// ---- primitives ----

Result<std::string> fillSigningMethodFromKeySize(const types::ClassicKeyType& keyType) {
  if (keyType == "EC256") return std::string("SHA256");
  if (keyType == "EC384") return std::string("SHA384");
  if (keyType == "EC521") return std::string("SHA512");
  return Fail("unsupported key type {}", keyType.str());
}

namespace {

// Parsed RSA keys by the digest of their material, for as long as a value
// may stay in the client's value cache: a new key object pays for its
// Montgomery and blinding set-up on first use, which would otherwise be
// paid again by every signature made with the same cached value.
Result<crypto_ex::RsaPrivateKey> parsedRsaKey(ByteView material) {
  static LruCache<crypto_ex::RsaPrivateKey> parsed(64, Minutes(60));
  const Bytes digest = crypto_ex::HashData(crypto_ex::Hash::SHA256, material);
  const std::string id(digest.begin(), digest.end());
  if (auto hit = parsed.Get(id)) return std::move(*hit);
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Rsa()->ParsePrivateKey(material));
  parsed.Set(id, key);
  return key;
}

}  // namespace

Result<Bytes> signDataWithRSAKey(ByteView material, const ClassicKeyActionsInput& in) {
  MORVELIN_TRY(key, parsedRsaKey(material));
  return crypto_ex::SharedCryptoAdapter().Rsa()->SignWithOptions(in.Input(), key,
                                                                 crypto_ex::SignOptions{in.Hashed, in.SigningMethod});
}

Result<void> verifyDataWithRSAKey(ByteView material, const ClassicKeyActionsInput& in) {
  const crypto_ex::RsaEngine* rsa = crypto_ex::SharedCryptoAdapter().Rsa();
  MORVELIN_TRY(key, rsa->ParsePrivateKey(material));
  return rsa->VerifyWithOptions(in.Input(), in.Signature, key.Public(),
                                crypto_ex::SignOptions{in.Hashed, in.SigningMethod});
}

namespace {
Result<std::string> ecSigningMethod(const types::ClassicKeyType& keyType, const ClassicKeyActionsInput& in) {
  if (!in.SigningMethod.empty()) return in.SigningMethod;
  return fillSigningMethodFromKeySize(keyType);
}
}  // namespace

Result<Bytes> signDataWithECKey(ByteView material, const types::ClassicKeyType& keyType,
                                const ClassicKeyActionsInput& in) {
  MORVELIN_TRY(method, ecSigningMethod(keyType, in));
  const crypto_ex::ECDSAEngine* ec = crypto_ex::SharedCryptoAdapter().Ecdsa();
  MORVELIN_TRY(key, ec->ParsePrivateKey(material));
  return ec->SignWithOptions(in.Input(), key, crypto_ex::SignOptions{in.Hashed, method});
}

Result<void> verifyDataWithECKey(ByteView material, const types::ClassicKeyType& keyType,
                                 const ClassicKeyActionsInput& in) {
  MORVELIN_TRY(method, ecSigningMethod(keyType, in));
  const crypto_ex::ECDSAEngine* ec = crypto_ex::SharedCryptoAdapter().Ecdsa();
  MORVELIN_TRY(key, ec->ParsePrivateKey(material));
  return ec->VerifyWithOptions(in.Input(), in.Signature, key.Public(),
                               crypto_ex::SignOptions{in.Hashed, method});
}

Result<Bytes> signDataWithMlDsaKey(ByteView material, const types::ClassicKeyType& keyType,
                                   const ClassicKeyActionsInput& in) {
  if (in.Hashed) return Fail("pre-hashed signing is not supported for {} keys", keyType.str());
  const crypto_ex::MlDsaEngine* engine = crypto_ex::SharedCryptoAdapter().MlDsa();
  if (engine == nullptr) return Fail(mlDsaError(keyType, crypto_ex::ErrPostQuantumNotSupportedInFips()));
  auto sig = engine->Sign(material, in.Input());
  if (!sig) return Fail(mlDsaError(keyType, sig.error()));
  return std::move(*sig);
}

Result<void> verifyDataWithMlDsaKey(ByteView material, const types::ClassicKeyType& keyType,
                                    const ClassicKeyActionsInput& in) {
  if (in.Hashed) return Fail("pre-hashed signing is not supported for {} keys", keyType.str());
  MORVELIN_TRY(pub, mlDsaPublicKey(material, keyType));
  const crypto_ex::MlDsaEngine* engine = crypto_ex::SharedCryptoAdapter().MlDsa();
  auto ok = engine->Verify(pub, in.Input(), in.Signature);
  if (!ok) return Fail(mlDsaError(keyType, ok.error()));
  return {};
}

Result<Bytes> encryptWithMlKemKey(ByteView material, const types::ClassicKeyType& keyType, ByteView plaintext,
                                  ByteView aad) {
  MORVELIN_TRY(suite, mlKemSuiteFromKeyType(keyType));
  MORVELIN_TRY(pub, mlKemPublicKey(material, keyType));
  auto sealed = crypto_ex::SharedCryptoAdapter().MlKem()->Seal(suite, pub, aad, plaintext);
  if (!sealed) return Fail(mlKemError(keyType, sealed.error()));
  return std::move(*sealed);
}

Result<Bytes> decryptWithMlKemKey(ByteView material, const types::ClassicKeyType& keyType, ByteView ciphertext,
                                  ByteView aad) {
  MORVELIN_TRY(suite, mlKemSuiteFromKeyType(keyType));
  const crypto_ex::MlKemEngine* engine = crypto_ex::SharedCryptoAdapter().MlKem();
  if (engine == nullptr) return Fail(mlKemError(keyType, crypto_ex::ErrPostQuantumNotSupportedInFips()));
  auto plain = engine->Open(suite, material, aad, ciphertext);
  if (!plain) return Fail(mlKemError(keyType, plain.error()));
  return std::move(*plain);
}

// ---- the client's public operations ----

namespace {
Result<types::ClassicKeyActionsOutput> asOutput(Result<Bytes> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return types::ClassicKeyActionsOutput{std::move(*r)};
}
}  // namespace

Result<types::ClassicKeyActionsOutput> ClientImpl::EncryptWithClassicKeyValue(
    const types::ClassicKeyActionsInput& in, const types::GetClassicKeyValueOutput& keyValue) {
  MORVELIN_TRY(keyId, getClassicKeyIdentifier(in));
  return asOutput(encryptWithClassicKeyValue(keyValue, keyId, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::DecryptWithClassicKeyValue(
    const types::ClassicKeyActionsInput& in, const types::GetClassicKeyValueOutput& keyValue) {
  MORVELIN_TRY(keyId, getClassicKeyIdentifier(in));
  return asOutput(decryptWithClassicKeyValue(keyValue, keyId, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::EncryptWithClassicKey(const types::ClassicKeyActionsInput& in) {
  ClientClassicKeyFetcher f(*this);
  return EncryptWithClassicKeyAndFetcher(in, f);
}

Result<types::ClassicKeyActionsOutput> ClientImpl::DecryptWithClassicKey(const types::ClassicKeyActionsInput& in) {
  ClientClassicKeyFetcher f(*this);
  return DecryptWithClassicKeyAndFetcher(in, f);
}

Result<types::ClassicKeyActionsOutput> ClientImpl::EncryptWithClassicKeyAndFetcher(
    const types::ClassicKeyActionsInput& in, ClassicKeyFetcher& fetcher) {
  return asOutput(encryptWithClassicKey(fetcher, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::DecryptWithClassicKeyAndFetcher(
    const types::ClassicKeyActionsInput& in, ClassicKeyFetcher& fetcher) {
  return asOutput(decryptWithClassicKey(fetcher, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::SignDataWithClassicKeyMaterial(
    const types::ClassicKeyActionsInput& in, const types::GetClassicKeyValueOutput* keyValue) {
  return asOutput(signDataWithClassicKeyMaterial(keyValue, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::SignDataWithClassicKey(const types::ClassicKeyActionsInput& in) {
  return asOutput(signDataWithClassicKey(*this, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::VerifyDataWithClassicKey(const types::ClassicKeyActionsInput& in) {
  MORVELIN_TRY_VOID(verifyDataWithClassicKey(*this, in));
  return types::ClassicKeyActionsOutput{};
}

Result<types::ClassicKeyActionsOutput> ClientImpl::SignJWTWithClassicKey(const types::ClassicKeyActionsInput& in) {
  return asOutput(signJWTWithClassicKey(*this, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::VerifyJWTWithClassicKey(const types::ClassicKeyActionsInput& in) {
  return asOutput(verifyJWTWithClassicKey(*this, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::SignPKICertWithClassicKey(
    const types::ClassicKeyActionsInput& in) {
  return asOutput(signPKICertWithClassicKey(*this, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::VerifyPKICertWithClassicKey(
    const types::ClassicKeyActionsInput& in) {
  return asOutput(verifyPKICertWithClassicKey(*this, in));
}

Result<types::ClassicKeyActionsOutput> ClientImpl::DecryptPKCS1v15WithClassicKey(
    const types::ClassicKeyActionsInput& in) {
  return asOutput(decryptPKCS1v15WithClassicKey(*this, in));
}

}  // namespace morvelin::sdk::internal
