// Classic key material per type: generation, validation of uploads, and the
// public part of stored material.
#include "sdk/internal/classic_key_material.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <array>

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

// The modulus size of an RSA type, 0 for any other name.
int rsaBits(std::string_view t) {
  if (t == "RSA1024") return 1024;
  if (t == "RSA2048") return 2048;
  if (t == "RSA3072") return 3072;
  if (t == "RSA4096") return 4096;
  return 0;
}

// The curve of an EC type (OpenSSL's NID), 0 for any other name.
int ecCurve(std::string_view t) {
  if (t == "EC224") return NID_secp224r1;
  if (t == "EC256") return NID_X9_62_prime256v1;
  if (t == "EC384") return NID_secp384r1;
  if (t == "EC521") return NID_secp521r1;
  return 0;
}

// The key size in bytes of an AES type, 0 for any other name.
size_t aesKeySize(std::string_view t) {
  if (t == "AES128GCM" || t == "AES128CBC") return 16;
  if (t == "AES256GCM" || t == "AES256CBC" || t == "AES128SIV") return 32;
  if (t == "AES256SIV") return 64;
  return 0;
}

bool isPemText(ByteView material) {
  return crypto_ex::AsString(material).find("-----BEGIN") != std::string_view::npos;
}

// A private key in any of the accepted encodings: PEM or OpenSSH text, else
// PKCS#1 RSA, SEC 1 EC or PKCS#8 DER. Null when none reads it.
Pkey parseAnyPrivateKey(ByteView material) {
  if (isPemText(material)) {
    auto k = crypto_ex::internal::ParseSshPrivateKey(material);
    return k ? *k : nullptr;
  }
  if (auto k = crypto_ex::internal::ParsePkcs1PrivateRsa(material)) return k;
  if (auto k = crypto_ex::internal::ParseSec1Ec(material)) return k;
  return crypto_ex::internal::ParsePkcs8(material);
}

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
  bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, data, kProbe.size()) == 1;
  std::vector<unsigned char> sig(len);
  ok = ok && EVP_DigestSign(ctx, sig.data(), &len, data, kProbe.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return false;
  sig.resize(len);
  ctx = EVP_MD_CTX_new();
  ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
       EVP_DigestVerify(ctx, sig.data(), sig.size(), data, kProbe.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The uploaded AES key has the type's size and round-trips a test text in
// the type's mode.
bool validateAesKey(ByteView material, const types::ClassicKeyType& keyType) {
  if (material.size() != aesKeySize(keyType.str())) return false;
  if (keyType.IsAesGCM()) return crypto_ex::validateAesGcmKey(material);
  if (keyType.IsAesSIV()) return crypto_ex::validateAesSivKey(material);
  return crypto_ex::validateAesCBCKey(material);
}

}  // namespace

const Error& PostQuantumNotSupported() {
  static const Error e("post-quantum algorithms are not supported");
  return e;
}

Result<GeneratedClassicKey> generateKeyBase64ByType(const types::ClassicKeyType& keyType) {
  if (keyType.IsAes()) {
    MORVELIN_TRY(value, crypto_ex::generateBase64EncodedAesKey(keyType.str()));
    return GeneratedClassicKey{std::move(value), ""};
  }
  if (keyType.IsRsa()) return generateBase64EncodedRsaKey(keyType);
  if (keyType.IsEllipticCurve()) return generateBase64EncodedECKey(keyType);
  if (keyType.IsGPG()) {
    MORVELIN_TRY(value, generateBase64EncodedGPGKey(keyType));
    return GeneratedClassicKey{std::move(value), ""};
  }
  if (keyType.IsPostQuantum()) return Fail(PostQuantumNotSupported());
  return Fail("Key of type {} not supported and won't be generated", keyType.str());
}

Result<GeneratedClassicKey> generateBase64EncodedRsaKey(const types::ClassicKeyType& keyType) {
  if (!keyType.IsRsa()) return Fail("{} is not a RSA classic key type", keyType.str());
  auto key = crypto_ex::GenerateRSAKeyByAlg(keyType.str());
  if (!key) return Fail("Failed to generate RSA key: {}", key.error().Message());
  auto der = crypto_ex::internal::EncodeTypeSpecificPrivate(key->pkey());
  if (!der) return Fail("Failed to generate RSA key: {}", der.error().Message());
  auto spki = crypto_ex::internal::EncodeSpki(key->pkey());
  if (!spki) return Fail("failed to MarshalPKIXPublicKey RSA public key: {}", spki.error().Message());
  return GeneratedClassicKey{crypto_ex::Base64Encode(*der), crypto_ex::Base64Encode(*spki)};
}

Result<GeneratedClassicKey> generateBase64EncodedECKey(const types::ClassicKeyType& keyType) {
  const int nid = ecCurve(keyType.str());
  if (nid == 0) return Fail("Key type {} not supported", keyType.str());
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
  alg.erase(alg.find("GPG"), 3);
  auto armored = crypto_ex::generateGPGKeyByAlg(alg);
  if (!armored) return Fail("failed to generate GPG key: {}", armored.error().Message());
  return crypto_ex::Base64Encode(crypto_ex::AsBytes(*armored));
}

bool validateRSAKey(ByteView material, const types::ClassicKeyType& keyType) {
  Pkey key = parseAnyPrivateKey(material);
  return crypto_ex::internal::IsRsa(key.get()) && EVP_PKEY_get_bits(key.get()) == rsaBits(keyType.str());
}

bool validateECKey(ByteView material, const types::ClassicKeyType& keyType) {
  Pkey key = parseAnyPrivateKey(material);
  if (!crypto_ex::internal::IsEc(key.get()) || curveOf(key.get()) != ecCurve(keyType.str())) return false;
  return signsAndVerifies(key.get());
}

Result<Bytes> validateKeyByType(ByteView material, const types::ClassicKeyType& keyType) {
  if (keyType.IsMlDsa()) return Fail(PostQuantumNotSupported());
  if (keyType.IsMlKem()) return Fail("import is not supported for {} keys", keyType.str());
  bool ok = false;
  if (keyType.IsAes()) {
    ok = validateAesKey(material, keyType);
  } else if (keyType.IsRsa()) {
    ok = validateRSAKey(material, keyType);
  } else if (keyType.IsEllipticCurve()) {
    ok = validateECKey(material, keyType);
  } else if (keyType.IsGPG()) {
    ok = crypto_ex::validateGPGKey(material, keyType.str()).has_value();
  } else {
    return Fail("Key of type {} not supported and cannot be validated", keyType.str());
  }
  if (!ok) return Fail("Specified key is not of type {}", keyType.str());
  return crypto_ex::ToBytes(material);
}

Result<Bytes> extractPublicKeyFromPrivate(ByteView material, const types::ClassicKeyType& keyType) {
  if (keyType.IsPostQuantum()) return Fail(PostQuantumNotSupported());
  Pkey key;
  if (crypto_ex::AsString(material).find("OPENSSH PRIVATE KEY") != std::string_view::npos) {
    MORVELIN_TRY(k, crypto_ex::internal::ParseSshPrivateKey(material));
    key = std::move(k);
  } else if (keyType.IsRsa() || keyType.IsEllipticCurve()) {
    key = parseAnyPrivateKey(material);
    const bool kindMatches =
        keyType.IsRsa() ? crypto_ex::internal::IsRsa(key.get()) : crypto_ex::internal::IsEc(key.get());
    if (!kindMatches) return Fail("failed to parse private key");
  } else if (keyType.IsGPG()) {
    auto pub = crypto_ex::extractPublicKeyGPG(material);
    if (!pub) return Fail("extractPublicKeyGPG failed: {}", pub.error().Message());
    if (pub->find("PGP PUBLIC KEY") == std::string::npos) return Fail("unknown parsed key type");
    return crypto_ex::ToBytes(*pub);
  } else if (keyType.IsAes()) {
    return Fail("exporting public key is not supported for AES keys");
  } else {
    return Fail("exporting public key is not supported for key {}", keyType.str());
  }
  const int id = EVP_PKEY_get_base_id(key.get());
  if (id != EVP_PKEY_RSA && id != EVP_PKEY_EC && id != EVP_PKEY_ED25519)
    return Fail("unknown parsed key type");
  auto spki = crypto_ex::internal::EncodeSpki(key.get());
  if (!spki) return Fail("MarshalPKIXPublicKey failed: {}", spki.error().Message());
  return std::move(*spki);
}

}  // namespace morvelin::sdk::internal
