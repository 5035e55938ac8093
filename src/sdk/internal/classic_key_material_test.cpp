// Classic key material: generated material has the stored form of its type,
// uploaded material must be of the type's family and size or curve, and the
// public part is derived from stored material.
#include "sdk/internal/classic_key_material.h"

#include "infra/crypto_ex/adapter.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>

#include "infra/crypto_ex/pgp_keys.h"

namespace morvelin::sdk::internal {
namespace {

using crypto_ex::Base64Decode;
using crypto_ex::Base64Encode;
using crypto_ex::Bytes;

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PkeyPtr newKey(EVP_PKEY* k) { return PkeyPtr(k, EVP_PKEY_free); }

Bytes der(EVP_PKEY* k, int (*encode)(const EVP_PKEY*, unsigned char**)) {
  unsigned char* out = nullptr;
  int n = encode(k, &out);
  Bytes b(out, out + n);
  OPENSSL_free(out);
  return b;
}
Bytes pkcs1OrSec1(EVP_PKEY* k) { return der(k, i2d_PrivateKey); }
Bytes spki(EVP_PKEY* k) { return der(k, i2d_PUBKEY); }
Bytes pkcs8(EVP_PKEY* k) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
  unsigned char* out = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
  Bytes b(out, out + n);
  OPENSSL_free(out);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return b;
}
Bytes pem(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  Bytes b(data, data + n);
  BIO_free(bio);
  return b;
}

PkeyPtr rsaKey(int bits) { return newKey(EVP_RSA_gen(static_cast<unsigned>(bits))); }
PkeyPtr ecKey(const char* curve) { return newKey(EVP_EC_gen(curve)); }

std::string curveName(EVP_PKEY* k) {
  std::array<char, 80> name{};
  size_t len = 0;
  EVP_PKEY_get_group_name(k, name.data(), name.size(), &len);
  return name.data();
}

// An OpenSSH private-key text ("openssh-key-v1", no cipher) for an Ed25519
// key.
std::string openSshEd25519(EVP_PKEY* k) {
  std::array<uint8_t, 32> seed{}, pub{};
  size_t n = seed.size();
  EVP_PKEY_get_raw_private_key(k, seed.data(), &n);
  n = pub.size();
  EVP_PKEY_get_raw_public_key(k, pub.data(), &n);
  auto u32 = [](Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  auto str = [&](Bytes& b, std::string_view s) {
    u32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  };
  const std::string_view pubView(reinterpret_cast<const char*>(pub.data()), pub.size());
  Bytes pubBlob;
  str(pubBlob, "ssh-ed25519");
  str(pubBlob, pubView);
  Bytes priv;
  u32(priv, 0x01020304);
  u32(priv, 0x01020304);
  str(priv, "ssh-ed25519");
  str(priv, pubView);
  std::string both(reinterpret_cast<const char*>(seed.data()), seed.size());
  both += pubView;
  str(priv, both);
  str(priv, "test");
  for (uint8_t pad = 1; priv.size() % 8 != 0; ++pad) priv.push_back(pad);
  static constexpr char kMagic[] = "openssh-key-v1";  // with its NUL
  Bytes blob(kMagic, kMagic + sizeof kMagic);
  str(blob, "none");
  str(blob, "none");
  str(blob, "");
  u32(blob, 1);
  str(blob, std::string_view(reinterpret_cast<const char*>(pubBlob.data()), pubBlob.size()));
  str(blob, std::string_view(reinterpret_cast<const char*>(priv.data()), priv.size()));
  std::string b64 = Base64Encode(blob);
  std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
  return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

std::string messageOf(const Result<Bytes>& r) { return r ? "<ok>" : r.error().Message(); }

TEST(ClassicKeyMaterial, AesGenerationHasTheTypeSizeAndNoPublicPart) {
  const std::vector<std::pair<std::string, size_t>> cases = {{"AES128GCM", 16}, {"AES256GCM", 32},
                                                             {"AES128SIV", 32}, {"AES256SIV", 64},
                                                             {"AES128CBC", 16}, {"AES256CBC", 32}};
  for (const auto& [type, size] : cases) {
    SCOPED_TRACE(type);
    auto gen = generateKeyBase64ByType(types::ClassicKeyType(type));
    ASSERT_TRUE(gen) << gen.error().Message();
    EXPECT_EQ(Base64Decode(gen->ValueBase64).value().size(), size);
    EXPECT_EQ(gen->PublicKeyBase64, "");
    // What is generated for a type is accepted back for it.
    EXPECT_EQ(
        messageOf(validateKeyByType(Base64Decode(gen->ValueBase64).value(), types::ClassicKeyType(type))),
        "<ok>");
  }
}

TEST(ClassicKeyMaterial, RsaAndEcGenerationStoreTheTypeSpecificDerAndReturnTheSpki) {
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"RSA2048", EVP_PKEY_RSA, ""},        {"EC224", EVP_PKEY_EC, "secp224r1"},
      {"EC256", EVP_PKEY_EC, "prime256v1"}, {"EC384", EVP_PKEY_EC, "secp384r1"},
      {"EC521", EVP_PKEY_EC, "secp521r1"},
  };
  for (const auto& [type, kind, curve] : cases) {
    SCOPED_TRACE(type);
    auto gen = generateKeyBase64ByType(types::ClassicKeyType(type));
    ASSERT_TRUE(gen) << gen.error().Message();
    const Bytes material = Base64Decode(gen->ValueBase64).value();
    const unsigned char* p = material.data();
    // PKCS#1 RSAPrivateKey or SEC 1 ECPrivateKey, read as that very form.
    auto key = newKey(d2i_PrivateKey(kind, nullptr, &p, static_cast<long>(material.size())));
    ASSERT_TRUE(key);
    EXPECT_EQ(p, material.data() + material.size());
    if (kind == EVP_PKEY_RSA) { EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048); }
    if (kind == EVP_PKEY_EC) { EXPECT_EQ(curveName(key.get()), curve); }
    EXPECT_EQ(Base64Decode(gen->PublicKeyBase64).value(), spki(key.get()));
    EXPECT_EQ(extractPublicKeyFromPrivate(material, types::ClassicKeyType(type)).value(), spki(key.get()));
    EXPECT_EQ(messageOf(validateKeyByType(material, types::ClassicKeyType(type))), "<ok>");
  }
}

TEST(ClassicKeyMaterial, GenerationRefusals) {
  struct Case {
    std::string type, message;
  };
  for (const auto& tc : std::vector<Case>{
           {"aes256gcm", "Key of type aes256gcm not supported and won't be generated"},
           {"", "Key of type  not supported and won't be generated"},
           {"GPG", "failed to generate GPG key: invalid GPG algorithm"},
       }) {
    SCOPED_TRACE(tc.type);
    auto gen = generateKeyBase64ByType(types::ClassicKeyType(tc.type));
    ASSERT_FALSE(gen);
    EXPECT_EQ(gen.error().Message(), tc.message);
  }
  EXPECT_EQ(generateBase64EncodedRsaKey(types::ClassicKeyType("EC256")).error().Message(),
            "EC256 is not a RSA classic key type");
  EXPECT_EQ(generateBase64EncodedECKey(types::ClassicKeyType("RSA2048")).error().Message(),
            "Key type RSA2048 not supported");
  EXPECT_EQ(generateBase64EncodedGPGKey(types::ClassicKeyType("RSA2048")).error().Message(),
            "RSA2048 is not a GPG classic key type");
}

// Uploaded material must be of the type's family; its size or curve may
// differ from the type's, as keys stored that way exist.
TEST(ClassicKeyMaterial, ValidationChecksTheFamilyOnly) {
  auto rsa = rsaKey(2048);
  auto p256 = ecKey("P-256");
  auto p224 = ecKey("P-224");
  auto k256 = ecKey("secp256k1");
  Bytes aes32(32, 0x41), aes64(64, 0x42), aes16(16, 0x43), aes24(24, 0x44), aes20(20, 0x45);
  aes32[0] = aes16[0] = aes24[0] = aes20[0] = 0x01;  // not base64 text
  struct Case {
    std::string name;
    Bytes material;
    std::string type;
    std::string message;  // "<ok>" when accepted
  };
  const std::vector<Case> cases = {
      {"RSA PKCS#1 DER", pkcs1OrSec1(rsa.get()), "RSA2048", "<ok>"},
      {"RSA PKCS#8 DER", pkcs8(rsa.get()), "RSA2048", "<ok>"},
      {"RSA PEM", pem(rsa.get()), "RSA2048", "<ok>"},
      {"RSA-2048 as RSA4096", pkcs1OrSec1(rsa.get()), "RSA4096", "<ok>"},
      {"EC key for an RSA type", pkcs8(p256.get()), "RSA2048", "Specified key is not of type RSA2048"},
      {"EC SEC 1 DER", pkcs1OrSec1(p256.get()), "EC256", "<ok>"},
      {"EC PKCS#8 DER", pkcs8(p256.get()), "EC256", "<ok>"},
      {"EC PEM", pem(p224.get()), "EC224", "<ok>"},
      {"P-256 as EC521", pkcs1OrSec1(p256.get()), "EC521", "<ok>"},
      {"unsupported curve", pkcs1OrSec1(k256.get()), "EC256", "Specified key is not of type EC256"},
      {"RSA key for an EC type", pkcs1OrSec1(rsa.get()), "EC256", "Specified key is not of type EC256"},
      {"AES-256 key", aes32, "AES256GCM", "<ok>"},
      {"AES-256 key for AES-128", aes32, "AES128GCM", "<ok>"},
      {"AES-192 key", aes24, "AES256CBC", "<ok>"},
      {"AES key of 20 bytes", aes20, "AES256GCM", "Specified key is not of type AES256GCM"},
      {"AES-SIV 512", aes64, "AES256SIV", "<ok>"},
      {"AES-SIV 256 for 512", aes32, "AES256SIV", "<ok>"},
      {"AES-SIV of 16 bytes", aes16, "AES128SIV", "Specified key is not of type AES128SIV"},
      {"AES-CBC 128", aes16, "AES128CBC", "<ok>"},
      {"garbage for RSA", Bytes{1, 2, 3}, "RSA2048", "Specified key is not of type RSA2048"},
      {"garbage for GPG", Bytes{'n', 'o'}, "GPGEd25519", "Specified key is not of type GPGEd25519"},
      {"ML-KEM import", aes32, "MLKEM768", "import is not supported for MLKEM768 keys"},
      {"ML-DSA import of junk", Bytes{1, 2, 3}, "MLDSA65", "Specified key is not a valid MLDSA65 key: "},
      {"unknown type", aes32, "RSA", "Key of type RSA not supported and cannot be validated"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto r = validateKeyByType(tc.material, types::ClassicKeyType(tc.type));
    if (tc.message.ends_with(": ")) {
      EXPECT_TRUE(messageOf(r).starts_with(tc.message)) << messageOf(r);
    } else {
      EXPECT_EQ(messageOf(r), tc.message);
    }
    if (r) { EXPECT_EQ(*r, tc.material); }  // stored as uploaded
  }
}

TEST(ClassicKeyMaterial, PublicPartDerivation) {
  auto p384 = ecKey("P-384");
  auto ed = newKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  const std::string ssh = openSshEd25519(ed.get());
  const Bytes sshBytes(ssh.begin(), ssh.end());

  EXPECT_EQ(extractPublicKeyFromPrivate(pem(p384.get()), types::ClassicKeyType("EC384")).value(),
            spki(p384.get()));
  // An OpenSSH key gives its public key whatever the classic type says.
  for (const char* type : {"AES256GCM", "RSA2048", "GPG", "XYZ"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(extractPublicKeyFromPrivate(sshBytes, types::ClassicKeyType(type)).value(), spki(ed.get()));
  }
  struct Case {
    std::string type;
    std::string message;
  };
  for (const auto& tc : std::vector<Case>{
           {"AES128SIV", "exporting public key is not supported for AES keys"},
           {"HMAC", "exporting public key is not supported for key HMAC"},
       }) {
    SCOPED_TRACE(tc.type);
    EXPECT_EQ(messageOf(extractPublicKeyFromPrivate(Bytes(32, 7), types::ClassicKeyType(tc.type))),
              tc.message);
  }
  // Material of the wrong family does not pass for the type's public key.
  EXPECT_FALSE(extractPublicKeyFromPrivate(pkcs8(p384.get()), types::ClassicKeyType("RSA2048")));
}

TEST(ClassicKeyMaterial, GpgKeysAreGeneratedCheckedAndGiveTheirPublicBlock) {
  auto gen = generateKeyBase64ByType(types::ClassicKeyType("GPGEd25519"));
  ASSERT_TRUE(gen) << gen.error().Message();
  EXPECT_EQ(gen->PublicKeyBase64, "");
  const Bytes armored = Base64Decode(gen->ValueBase64).value();
  EXPECT_TRUE(crypto_ex::AsString(armored).starts_with("-----BEGIN PGP PRIVATE KEY BLOCK-----"));
  EXPECT_EQ(messageOf(validateKeyByType(armored, types::ClassicKeyType("GPGEd25519"))), "<ok>");
  EXPECT_EQ(messageOf(validateKeyByType(armored, types::ClassicKeyType("GPG"))), "<ok>");
  // Any loadable block passes for any GPG type.
  EXPECT_EQ(messageOf(validateKeyByType(armored, types::ClassicKeyType("GPGRSA2048"))), "<ok>");
  auto pub = extractPublicKeyFromPrivate(armored, types::ClassicKeyType("GPGEd25519"));
  ASSERT_TRUE(pub) << pub.error().Message();
  EXPECT_TRUE(crypto_ex::AsString(*pub).starts_with("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
  EXPECT_TRUE(crypto_ex::AsString(*pub).find("PRIVATE") == std::string_view::npos);
  EXPECT_TRUE(extractPublicKeyFromPrivate(crypto_ex::AsBytes("not armored"), types::ClassicKeyType("GPG"))
                  .error()
                  .Message()
                  .starts_with("extractPublicKeyGPG failed: "));
}

// ML-DSA: generated keys are PKCS#8 in seed form with their public key;
// uploads are re-encoded to that form and checked against the type's set.
TEST(ClassicKeyMaterial, MlDsaKeysAreGeneratedValidatedAndGiveTheirPublicKey) {
  const std::vector<std::pair<std::string, size_t>> sets = {{"MLDSA44", 1312}, {"MLDSA65", 1952}, {"MLDSA87", 2592}};
  for (const auto& [type, pubSize] : sets) {
    SCOPED_TRACE(type);
    const types::ClassicKeyType t(type);
    auto gen = generateKeyBase64ByType(t);
    ASSERT_TRUE(gen) << gen.error().Message();
    const Bytes material = Base64Decode(gen->ValueBase64).value();
    const Bytes spkiDer = Base64Decode(gen->PublicKeyBase64).value();
    EXPECT_GT(spkiDer.size(), pubSize);
    EXPECT_EQ(extractPublicKeyFromPrivate(material, t).value(), spkiDer);
    EXPECT_EQ(validateKeyByType(material, t).value(), material);
  }
  const Bytes k65 = Base64Decode(generateKeyBase64ByType(types::ClassicKeyType("MLDSA65")).value().ValueBase64).value();
  EXPECT_EQ(messageOf(validateKeyByType(k65, types::ClassicKeyType("MLDSA44"))),
            "Specified key is not of type MLDSA44");
  // A PEM "PRIVATE KEY" block is stored as the DER seed form.
  std::string b64 = Base64Encode(k65), pemText = "-----BEGIN PRIVATE KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) pemText += b64.substr(i, 64) + "\n";
  pemText += "-----END PRIVATE KEY-----\n";
  EXPECT_EQ(validateKeyByType(crypto_ex::AsBytes(pemText), types::ClassicKeyType("MLDSA65")).value(), k65);
  // An RSA key is no ML-DSA key.
  auto rsa = rsaKey(2048);
  EXPECT_TRUE(messageOf(validateKeyByType(pkcs8(rsa.get()), types::ClassicKeyType("MLDSA65")))
                  .starts_with("Specified key is not a valid MLDSA65 key: "));
}

TEST(ClassicKeyMaterial, MlKemKeysAreGeneratedAndGiveTheirPublicKey) {
  const std::vector<std::tuple<std::string, size_t, size_t>> suites = {
      {"MLKEM768", 64, 1184}, {"MLKEM1024", 64, 1568}, {"MLKEM768X25519", 32, 1216}};
  for (const auto& [type, privSize, pubSize] : suites) {
    SCOPED_TRACE(type);
    const types::ClassicKeyType t(type);
    auto gen = generateKeyBase64ByType(t);
    ASSERT_TRUE(gen) << gen.error().Message();
    const Bytes material = Base64Decode(gen->ValueBase64).value();
    EXPECT_EQ(material.size(), privSize);
    EXPECT_EQ(Base64Decode(gen->PublicKeyBase64).value().size(), pubSize);
    EXPECT_EQ(crypto_ex::Base64Encode(extractPublicKeyFromPrivate(material, t).value()), gen->PublicKeyBase64);
  }
}

TEST(ClassicKeyMaterial, PostQuantumMappingsAndTheirRefusals) {
  EXPECT_EQ(mlDsaParamsFromKeyType(types::ClassicKeyType("MLDSA87")).value(), "ML-DSA-87");
  EXPECT_EQ(mlDsaParamsFromKeyType(types::ClassicKeyType("MLKEM768")).error().Message(),
            "key type MLKEM768 is not an ML-DSA key type");
  EXPECT_EQ(mlKemSuiteFromKeyType(types::ClassicKeyType("MLKEM768X25519")).value(), "MLKEM768X25519");
  EXPECT_EQ(mlKemSuiteFromKeyType(types::ClassicKeyType("MLDSA44")).error().Message(),
            "key type MLDSA44 is not an ML-KEM key type");
  // Only the engine set's own refusal is translated, through any wrapping.
  const Error fips = Wrapf(crypto_ex::ErrPostQuantumNotSupportedInFips(), "engine: {}");
  EXPECT_EQ(mlDsaError(types::ClassicKeyType("MLDSA65"), fips).Message(),
            "MLDSA65 keys are not supported in FIPS mode");
  EXPECT_EQ(mlKemError(types::ClassicKeyType("MLKEM1024"), fips).Message(),
            "MLKEM1024 keys are not supported in FIPS mode");
  EXPECT_EQ(mlKemError(types::ClassicKeyType("MLKEM1024"), Error("other")).Message(), "other");
  EXPECT_TRUE(messageOf(extractPublicKeyFromPrivate(Bytes(5, 1), types::ClassicKeyType("MLKEM768")))
                  .starts_with("invalid ML-KEM private key"));
}

}  // namespace
}  // namespace morvelin::sdk::internal
