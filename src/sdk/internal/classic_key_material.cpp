// Classic key material per type: generation, validation of uploads, and the
// public part of stored material.
#include "sdk/internal/classic_key_material.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <array>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/aes_keys.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/pgp_keys.h"
#include "infra/crypto_ex/rsa.h"

namespace morvelin::sdk::internal {

using crypto_ex::Bytes;

namespace {

using crypto_ex::ByteView;
using crypto_ex::internal::Pkey;

// The curve of an EC type (OpenSSL's NID), 0 for any other name.
int ecCurve(std::string_view t) {
  // The names map to NIST curves, and EC256 is OpenSSL's prime256v1. Callers read 0 as "no such
  // curve", which works because it is also OpenSSL's NID_undef.
  if (t == "EC224") return NID_secp224r1;
  if (t == "EC256") return NID_X9_62_prime256v1;
  if (t == "EC384") return NID_secp384r1;
  if (t == "EC521") return NID_secp521r1;
  return 0;
}

// The marker may stand anywhere in the material, so text ahead of the header does not turn a PEM
// upload into a DER one.
bool isPemText(ByteView material) {
  return crypto_ex::AsString(material).find("-----BEGIN") != std::string_view::npos;
}

// A private key in any of the accepted encodings: PEM or OpenSSH text, else
// PKCS#1 RSA, SEC 1 EC or PKCS#8 DER. Null when none reads it.
Pkey parseAnyPrivateKey(ByteView material) {
  // Text goes to this one parser only. When that fails its error is dropped and the result is
  // null, with no second try as DER.
  if (isPemText(material)) {
    auto k = crypto_ex::internal::ParseSshPrivateKey(material);
    return k ? *k : nullptr;
  }
  // The encodings are tried in turn and the first parser that accepts the bytes wins. The caller
  // is not told which one it was, or whether the key is RSA or EC, so it has to check the kind
  // itself.
  if (auto k = crypto_ex::internal::ParsePkcs1PrivateRsa(material)) return k;
  if (auto k = crypto_ex::internal::ParseSec1Ec(material)) return k;
  return crypto_ex::internal::ParsePkcs8(material);
}

// Goes through the group's name to its NID, so the result can be compared with ecCurve. A key
// without a named group gives 0, and so does a name OpenSSL does not know.
int curveOf(EVP_PKEY* key) {
  std::array<char, 80> name{};
  size_t len = 0;
  if (EVP_PKEY_get_group_name(key, name.data(), name.size(), &len) != 1) return 0;
  return OBJ_txt2nid(name.data());
}

// A signature of a fixed text made with the key verifies with its public
// part.
bool signsAndVerifies(EVP_PKEY* key) {
  static constexpr std::string_view kProbe = "bla-bla";
  const auto* data = reinterpret_cast<const unsigned char*>(kProbe.data());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  // The call with a null buffer only asks for the largest possible signature size, which the
  // buffer below needs before the real signing.
  bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, data, kProbe.size()) == 1;
  // If a step above failed, len may still be 0 and the vector empty; the check of ok keeps the
  // second call from running then.
  std::vector<unsigned char> sig(len);
  ok = ok && EVP_DigestSign(ctx, sig.data(), &len, data, kProbe.size()) == 1;
  // Freed ahead of the early return so that both outcomes release the context; a null context is
  // accepted here.
  EVP_MD_CTX_free(ctx);
  if (!ok) return false;
  // ECDSA signatures in DER vary in length, and the second call sets len to the real one. For
  // P-256 the bound is 72 bytes while a signature may take 70; without the cut, verification would
  // see two stray bytes at the end.
  sig.resize(len);
  ctx = EVP_MD_CTX_new();
  // Verification uses the public point held in the same key object, so a private scalar stored
  // beside the wrong point fails here although it parsed.
  ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
       EVP_DigestVerify(ctx, sig.data(), sig.size(), data, kProbe.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The uploaded AES key round-trips a test text in the type's mode; any key
// length the mode takes passes for either size of the mode, as stored keys
// of that kind exist.
bool validateAesKey(ByteView material, const types::ClassicKeyType& keyType) {
  // Whatever is neither GCM nor SIV is tested as CBC, so the caller must already know that the
  // type is AES.
  if (keyType.IsAesGCM()) return crypto_ex::validateAesGcmKey(material);
  if (keyType.IsAesSIV()) return crypto_ex::validateAesSivKey(material);
  return crypto_ex::validateAesCBCKey(material);
}

}  // namespace

namespace {

// The adapter's engines; an engine set without them reports the FIPS-mode
// refusal.
Result<const crypto_ex::MlDsaEngine*> mlDsaEngine() {
  // The pointer is borrowed from the shared adapter; callers use it and do not free it.
  const auto* e = crypto_ex::SharedCryptoAdapter().MlDsa();
  if (e == nullptr) return Fail(crypto_ex::ErrPostQuantumNotSupportedInFips());
  return e;
}

Result<const crypto_ex::MlKemEngine*> mlKemEngine() {
  const auto* e = crypto_ex::SharedCryptoAdapter().MlKem();
  if (e == nullptr) return Fail(crypto_ex::ErrPostQuantumNotSupportedInFips());
  return e;
}

// Puts the type's name into the FIPS refusal, so MLDSA44 gives "MLDSA44 keys are not supported in
// FIPS mode". Other errors pass through unchanged.
Error pqError(const types::ClassicKeyType& keyType, const Error& err) {
  if (err.Is(crypto_ex::ErrPostQuantumNotSupportedInFips()))
    return Errorf("{} keys are not supported in FIPS mode", keyType.str());
  return err;
}

}  // namespace

// These names must match what the engine reports for a parsed key, since validateMlDsaKey compares
// the two as strings.
Result<std::string> mlDsaParamsFromKeyType(const types::ClassicKeyType& keyType) {
  if (keyType == "MLDSA44") return std::string("ML-DSA-44");
  if (keyType == "MLDSA65") return std::string("ML-DSA-65");
  if (keyType == "MLDSA87") return std::string("ML-DSA-87");
  return Fail("key type {} is not an ML-DSA key type", keyType.str());
}

// The type's own name serves as the suite name, so only the family is checked here.
Result<std::string> mlKemSuiteFromKeyType(const types::ClassicKeyType& keyType) {
  if (!keyType.IsMlKem()) return Fail("key type {} is not an ML-KEM key type", keyType.str());
  return keyType.str();
}

Error mlDsaError(const types::ClassicKeyType& keyType, const Error& err) { return pqError(keyType, err); }
Error mlKemError(const types::ClassicKeyType& keyType, const Error& err) { return pqError(keyType, err); }

Result<GeneratedClassicKey> generateBase64EncodedMlDsaKey(const types::ClassicKeyType& keyType) {
  // The name is resolved before the engine is fetched, so a type outside the family is reported as
  // such and not as a FIPS refusal.
  MORVELIN_TRY(params, mlDsaParamsFromKeyType(keyType));
  auto engine = mlDsaEngine();
  if (!engine) return Fail(mlDsaError(keyType, engine.error()));
  auto pair = (*engine)->GenerateKey(params);
  if (!pair) return Fail(mlDsaError(keyType, pair.error()));
  return GeneratedClassicKey{crypto_ex::Base64Encode(pair->first), crypto_ex::Base64Encode(pair->second)};
}

Result<GeneratedClassicKey> generateBase64EncodedMlKemKey(const types::ClassicKeyType& keyType) {
  MORVELIN_TRY(suite, mlKemSuiteFromKeyType(keyType));
  auto engine = mlKemEngine();
  if (!engine) return Fail(mlKemError(keyType, engine.error()));
  auto pair = (*engine)->GenerateKey(suite);
  if (!pair) return Fail(mlKemError(keyType, pair.error()));
  return GeneratedClassicKey{crypto_ex::Base64Encode(pair->PrivateKey), crypto_ex::Base64Encode(pair->PublicKey)};
}

Result<Bytes> validateMlDsaKey(ByteView material, const types::ClassicKeyType& keyType) {
  MORVELIN_TRY(params, mlDsaParamsFromKeyType(keyType));
  auto engine = mlDsaEngine();
  if (!engine) return Fail(mlDsaError(keyType, engine.error()));
  auto parsed = (*engine)->ParsePrivateKey(material);
  if (!parsed) {
    // The FIPS refusal is kept apart from a parse failure, so that a good key is not reported as
    // invalid only because the engine cannot work.
    if (parsed.error().Is(crypto_ex::ErrPostQuantumNotSupportedInFips())) return Fail(mlDsaError(keyType, parsed.error()));
    return Fail("Specified key is not a valid {} key: {}", keyType.str(), parsed.error().Message());
  }
  // Unlike RSA and EC, the size has to match: a key that parses as ML-DSA-65 is refused for
  // MLDSA44, which expects ML-DSA-44.
  if (parsed->first != params) return Fail("Specified key is not of type {}", keyType.str());
  // Returns the bytes the engine gave back from parsing, not the upload itself.
  return std::move(parsed->second);
}

// The engine gets the material alone; keyType only serves the error text.
Result<Bytes> mlDsaPublicKey(ByteView material, const types::ClassicKeyType& keyType) {
  auto engine = mlDsaEngine();
  if (!engine) return Fail(mlDsaError(keyType, engine.error()));
  auto pub = (*engine)->PublicKey(material);
  if (!pub) return Fail(mlDsaError(keyType, pub.error()));
  return std::move(*pub);
}

Result<Bytes> mlKemPublicKey(ByteView material, const types::ClassicKeyType& keyType) {
  MORVELIN_TRY(suite, mlKemSuiteFromKeyType(keyType));
  auto engine = mlKemEngine();
  if (!engine) return Fail(mlKemError(keyType, engine.error()));
  auto pub = (*engine)->PublicKey(suite, material);
  if (!pub) return Fail(mlKemError(keyType, pub.error()));
  return std::move(*pub);
}

// The caller owns the returned signer.
Result<std::unique_ptr<crypto_ex::MlDsaSigner>> mlDsaSigner(ByteView material, const types::ClassicKeyType& keyType) {
  auto engine = mlDsaEngine();
  if (!engine) return Fail(mlDsaError(keyType, engine.error()));
  auto signer = (*engine)->Signer(material);
  if (!signer) return Fail(mlDsaError(keyType, signer.error()));
  return std::move(*signer);
}

Result<GeneratedClassicKey> generateKeyBase64ByType(const types::ClassicKeyType& keyType) {
  if (keyType.IsAes()) {
    MORVELIN_TRY(value, crypto_ex::generateBase64EncodedAesKey(keyType.str()));
    // A symmetric key has no public part, so that field stays empty. The GPG branch leaves it
    // empty too; extractPublicKeyFromPrivate can derive it from the armored block.
    return GeneratedClassicKey{std::move(value), ""};
  }
  if (keyType.IsRsa()) return generateBase64EncodedRsaKey(keyType);
  if (keyType.IsEllipticCurve()) return generateBase64EncodedECKey(keyType);
  if (keyType.IsGPG()) {
    MORVELIN_TRY(value, generateBase64EncodedGPGKey(keyType));
    return GeneratedClassicKey{std::move(value), ""};
  }
  if (keyType.IsMlDsa()) return generateBase64EncodedMlDsaKey(keyType);
  if (keyType.IsMlKem()) return generateBase64EncodedMlKemKey(keyType);
  return Fail("Key of type {} not supported and won't be generated", keyType.str());
}

Result<GeneratedClassicKey> generateBase64EncodedRsaKey(const types::ClassicKeyType& keyType) {
  if (!keyType.IsRsa()) return Fail("{} is not a RSA classic key type", keyType.str());
  auto key = crypto_ex::GenerateRSAKeyByAlg(keyType.str());
  if (!key) return Fail("Failed to generate RSA key: {}", key.error().Message());
  // The private half is written in the RSA-specific form that parseAnyPrivateKey tries first among
  // the DER encodings. The public half is SPKI, the same form extractPublicKeyFromPrivate returns.
  auto der = crypto_ex::internal::EncodeTypeSpecificPrivate(key->pkey());
  if (!der) return Fail("Failed to generate RSA key: {}", der.error().Message());
  auto spki = crypto_ex::internal::EncodeSpki(key->pkey());
  if (!spki) return Fail("failed to MarshalPKIXPublicKey RSA public key: {}", spki.error().Message());
  return GeneratedClassicKey{crypto_ex::Base64Encode(*der), crypto_ex::Base64Encode(*spki)};
}

Result<GeneratedClassicKey> generateBase64EncodedECKey(const types::ClassicKeyType& keyType) {
  const int nid = ecCurve(keyType.str());
  if (nid == 0) return Fail("Key type {} not supported", keyType.str());
  // EVP_EC_gen wants a curve name, hence the way back from the NID, and AdoptPkey takes over the
  // raw pointer so that each return below releases it.
  Pkey key = crypto_ex::internal::AdoptPkey(EVP_EC_gen(OBJ_nid2sn(nid)));
  if (!key)
    return Fail("Failed to generate EC key: {}",
                crypto_ex::internal::LastOpenSslError("key generation failed"));
  auto der = crypto_ex::internal::EncodeTypeSpecificPrivate(key.get());
  if (!der) return Fail("Failed to marshal EC key: {}", der.error().Message());
  auto spki = crypto_ex::internal::EncodeSpki(key.get());
  if (!spki) return Fail("failed to marshal public EC key: {}", spki.error().Message());
  return GeneratedClassicKey{crypto_ex::Base64Encode(*der), crypto_ex::Base64Encode(*spki)};
}

Result<std::string> generateBase64EncodedGPGKey(const types::ClassicKeyType& keyType) {
  if (!keyType.IsGPG()) return Fail("{} is not a GPG classic key type", keyType.str());
  std::string alg = keyType.str();
  // Cuts the first "GPG" out of the name and leaves the rest as the algorithm. The name has to
  // contain it, as erase at npos throws std::out_of_range.
  alg.erase(alg.find("GPG"), 3);
  auto armored = crypto_ex::generateGPGKeyByAlg(alg);
  if (!armored) return Fail("failed to generate GPG key: {}", armored.error().Message());
  // The armored text is encoded once more, so the result is base64 around the whole block, header
  // lines included.
  return crypto_ex::Base64Encode(crypto_ex::AsBytes(*armored));
}

// The family is checked, the size is not: stored keys hold RSA material of
// another size than their type names.
bool validateRSAKey(ByteView material, const types::ClassicKeyType& keyType) {
  Pkey key = parseAnyPrivateKey(material);
  return keyType.IsRsa() && crypto_ex::internal::IsRsa(key.get());
}

// Any of the four curves passes for any EC type, as for RSA sizes.
bool validateECKey(ByteView material, const types::ClassicKeyType& keyType) {
  Pkey key = parseAnyPrivateKey(material);
  if (!keyType.IsEllipticCurve() || !crypto_ex::internal::IsEc(key.get())) return false;
  const int curve = curveOf(key.get());
  bool supported = false;
  // A curve of 0 from curveOf matches none of the four, as each has a nonzero NID. A secp256k1 key
  // is refused here as well, although it is an EC key.
  for (const char* t : {"EC224", "EC256", "EC384", "EC521"}) supported = supported || curve == ecCurve(t);
  return supported && signsAndVerifies(key.get());
}

// ML-DSA returns what its own check yields, while the other accepted types return a copy of the
// upload as it came. A PEM upload therefore stays PEM, and later readers must detect the encoding
// again.
Result<Bytes> validateKeyByType(ByteView material, const types::ClassicKeyType& keyType) {
  if (keyType.IsMlDsa()) return validateMlDsaKey(material, keyType);
  if (keyType.IsMlKem()) return Fail("import is not supported for {} keys", keyType.str());
  bool ok = false;
  if (keyType.IsAes()) {
    ok = validateAesKey(material, keyType);
  } else if (keyType.IsRsa()) {
    ok = validateRSAKey(material, keyType);
  } else if (keyType.IsEllipticCurve()) {
    ok = validateECKey(material, keyType);
  } else if (keyType.IsGPG()) {
    // Any block the OpenPGP library loads, whatever its algorithm.
    ok = crypto_ex::validateGPGKey(material, "GPG").has_value();
  } else {
    return Fail("Key of type {} not supported and cannot be validated", keyType.str());
  }
  // One message covers both material that cannot be read and material of the wrong family; the
  // parser's reason is not passed on.
  if (!ok) return Fail("Specified key is not of type {}", keyType.str());
  return crypto_ex::ToBytes(material);
}

Result<Bytes> extractPublicKeyFromPrivate(ByteView material, const types::ClassicKeyType& keyType) {
  if (keyType.IsMlDsa()) return mlDsaPublicKey(material, keyType);
  if (keyType.IsMlKem()) return mlKemPublicKey(material, keyType);
  Pkey key;
  // An OpenSSH block is recognised by its text before the RSA, EC, GPG and AES types are looked
  // at. This is how an Ed25519 key can reach the id check below, as the next branch lets through
  // only RSA or EC keys.
  if (crypto_ex::AsString(material).find("OPENSSH PRIVATE KEY") != std::string_view::npos) {
    MORVELIN_TRY(k, crypto_ex::internal::ParseSshPrivateKey(material));
    key = std::move(k);
  } else if (keyType.IsRsa() || keyType.IsEllipticCurve()) {
    // Stored material may be PEM or DER, so it is parsed as at upload. Only the family is
    // compared, and a size or curve other than the type names is accepted.
    key = parseAnyPrivateKey(material);
    const bool kindMatches =
        keyType.IsRsa() ? crypto_ex::internal::IsRsa(key.get()) : crypto_ex::internal::IsEc(key.get());
    if (!kindMatches) return Fail("failed to parse private key");
  } else if (keyType.IsGPG()) {
    auto pub = crypto_ex::extractPublicKeyGPG(material);
    if (!pub) return Fail("extractPublicKeyGPG failed: {}", pub.error().Message());
    // Makes sure that the text handed out is a public block. It is returned as armored text, not
    // as the SPKI bytes that RSA and EC keys give.
    if (pub->find("PGP PUBLIC KEY") == std::string::npos) return Fail("unknown parsed key type");
    return crypto_ex::ToBytes(*pub);
  } else if (keyType.IsAes()) {
    return Fail("exporting public key is not supported for AES keys");
  } else {
    return Fail("exporting public key is not supported for key {}", keyType.str());
  }
  const int id = EVP_PKEY_get_base_id(key.get());
  // Applies to the OpenSSH branch too, which has no kind check of its own. RSA-PSS keys carry a
  // separate id and do not pass as EVP_PKEY_RSA.
  if (id != EVP_PKEY_RSA && id != EVP_PKEY_EC && id != EVP_PKEY_ED25519)
    return Fail("unknown parsed key type");
  auto spki = crypto_ex::internal::EncodeSpki(key.get());
  if (!spki) return Fail("MarshalPKIXPublicKey failed: {}", spki.error().Message());
  // These are raw DER bytes, whereas the generators above return the public part in base64.
  return std::move(*spki);
}

}  // namespace morvelin::sdk::internal
