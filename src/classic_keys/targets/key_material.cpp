/*
 * Turns raw key material into the forms that key stores import. JwkJSON picks a branch by
 * FamilyOf: AES bytes are encoded as they are, while RSA and EC material goes through
 * ParsePrivateKey and is then read back number by number with bnParam and b64u. Pkcs8DER starts
 * from an already parsed key instead. Parsed keys travel in a shared_ptr that frees them, so
 * callers release nothing by hand.
 */
#include "classic_keys/targets/key_material.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include "core/urlx.h"

namespace morvelin::kms {
namespace {

using Pkey = std::shared_ptr<evp_pkey_st>;

// JWK members use the URL-safe alphabet without "=" padding.
std::string b64u(const crypto_ex::Bytes& b) {
  return urlx::Base64RawURLEncode(crypto_ex::AsString(b));
}

// A BIGNUM parameter, big-endian, left-padded to `width` bytes (0: minimal).
crypto_ex::Bytes bnParam(EVP_PKEY* k, const char* name, int width = 0) {
  // Starting from null makes OpenSSL allocate the number, so it is freed here after the copy. A
  // parameter that cannot be read gives empty bytes, not an error.
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(k, name, &bn) != 1) return {};
  // EC members have a fixed length: a P-521 coordinate takes 66 bytes, yet one with a zero top
  // byte has only 65 significant ones and would come out short without the padding.
  const int n = std::max(width, BN_num_bytes(bn));
  crypto_ex::Bytes out(static_cast<size_t>(n));
  BN_bn2binpad(bn, out.data(), n);
  BN_free(bn);
  return out;
}

}  // namespace

KeyFamily FamilyOf(const std::string& t) {
  if (t == "RSA1024" || t == "RSA2048" || t == "RSA3072" || t == "RSA4096") return KeyFamily::Rsa;
  if (t == "EC256" || t == "EC384" || t == "EC521") return KeyFamily::Ec;
  if (t == "AES128GCM" || t == "AES256GCM") return KeyFamily::Aes;
  return KeyFamily::Other;
}

Result<Pkey> ParsePrivateKey(KeyFamily family, crypto_ex::ByteView material) {
  // Any family other than Rsa is looked for as an EC key, so callers pass only Rsa or Ec.
  const int want = family == KeyFamily::Rsa ? EVP_PKEY_RSA : EVP_PKEY_EC;
  const char* failure = family == KeyFamily::Rsa ? "failed to parse rsa key" : "failed to parse ecdsa key";
  EVP_PKEY* k = nullptr;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(material.data(), static_cast<int>(material.size())),
                                                BIO_free);
  k = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (k == nullptr) {
    // d2i moves the pointer it is given past the parsed bytes, hence the separate copy.
    const unsigned char* p = material.data();
    k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(material.size()));
  }
  // A failed PEM attempt leaves entries in the thread's error queue even when DER then succeeds;
  // left there, they would surface in a later, unrelated message.
  ERR_clear_error();
  if (k == nullptr) return Fail(Error(failure));
  Pkey key(k, EVP_PKEY_free);
  // The shared_ptr already owns the key, so this return frees it. A readable key of the wrong
  // algorithm gets the same message as an unreadable one.
  if (EVP_PKEY_base_id(k) != want) return Fail(Error(failure));
  return key;
}

Result<std::string> JwkJSON(const std::string& keyType, crypto_ex::ByteView material) {
  nlohmann::json j;
  switch (FamilyOf(keyType)) {
    case KeyFamily::Aes:
      j = {{"kty", "oct"}, {"k", b64u(crypto_ex::ToBytes(material))}};
      break;
    case KeyFamily::Rsa: {
      MORVELIN_TRY(k, ParsePrivateKey(KeyFamily::Rsa, material));
      EVP_PKEY* p = k.get();
      j = {{"kty", "RSA"},
           {"n", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_N))},
           {"e", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_E))},
           {"d", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_D))},
           {"p", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_FACTOR1))},
           {"q", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_FACTOR2))},
           {"dp", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_EXPONENT1))},
           {"dq", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_EXPONENT2))},
           {"qi", b64u(bnParam(p, OSSL_PKEY_PARAM_RSA_COEFFICIENT1))}};
      break;
    }
    case KeyFamily::Ec: {
      MORVELIN_TRY(k, ParsePrivateKey(KeyFamily::Ec, material));
      EVP_PKEY* p = k.get();
      const int bits = EVP_PKEY_get_bits(p);
      // Rounded up to whole bytes: 256 bits give 32, 384 give 48 and 521 give 66.
      const int width = (bits + 7) / 8;
      const char* crv = bits == 256 ? "P-256" : bits == 384 ? "P-384" : bits == 521 ? "P-521" : "";
      if (*crv == 0) return Fail("failed to parse ecdsa key");
      j = {{"kty", "EC"},
           {"crv", crv},
           {"x", b64u(bnParam(p, OSSL_PKEY_PARAM_EC_PUB_X, width))},
           {"y", b64u(bnParam(p, OSSL_PKEY_PARAM_EC_PUB_Y, width))},
           {"d", b64u(bnParam(p, OSSL_PKEY_PARAM_PRIV_KEY, width))}};
      break;
    }
    case KeyFamily::Other:
      return Fail("key type not supported {}", keyType);
  }
  return j.dump();
}

Result<crypto_ex::Bytes> Pkcs8DER(evp_pkey_st* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (info == nullptr) return Fail("x509: failed to marshal the private key");
  // A null pointer makes i2d allocate the buffer. The encoding does not refer to info, which can
  // therefore be freed before the bytes are copied out.
  unsigned char* der = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (n <= 0) return Fail("x509: failed to marshal the private key");
  crypto_ex::Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

}  // namespace morvelin::kms
