/*
 * Loads public keys into a shared PublicKey handle and encrypts short messages to them with
 * RSA-OAEP. The DER and PEM key loaders refuse other key kinds themselves, whereas
 * CertificatePublicKey takes any kind, so its caller asks IsRsa before going on to RsaOaepEncrypt.
 * Where OpenSSL's own reason is reported, opensslError takes it from the thread's error queue.
 */
#include "classic_keys/targets/oaep.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace morvelin::kms {
namespace {

// Reports the oldest queued error and drops the rest, so that they cannot appear in the message of
// a later failure.
std::string opensslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof(buf));
  return buf;
}

PublicKey own(EVP_PKEY* k) { return PublicKey(k, EVP_PKEY_free); }

}  // namespace

// A null key counts as not RSA, so callers need no separate check.
bool IsRsa(const PublicKey& key) { return key && EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA; }

Result<PublicKey> RsaPublicKeyFromDER(crypto_ex::ByteView der) {
  const unsigned char* p = der.data();
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  if (k == nullptr) return Fail("asn1: structure error: {}", opensslError());
  auto key = own(k);
  // The handle owns the key by now, so refusing it also frees it.
  if (!IsRsa(key)) return Fail("not an RSA public key");
  return key;
}

Result<PublicKey> RsaPublicKeyFromPEM(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  EVP_PKEY* k = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (k == nullptr) {
    ERR_clear_error();
    return Fail("failed to parse PEM block containing the key");
  }
  auto key = own(k);
  if (!IsRsa(key)) return Fail("key type is not RSA");
  return key;
}

Result<PublicKey> CertificatePublicKey(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (cert == nullptr) return Fail("x509: malformed certificate: {}", opensslError());
  EVP_PKEY* k = X509_get_pubkey(cert);
  // X509_get_pubkey hands out its own reference, which outlives the certificate.
  X509_free(cert);
  if (k == nullptr) return Fail("x509: cannot read the public key: {}", opensslError());
  return own(k);
}

Result<crypto_ex::Bytes> RsaOaepEncrypt(const PublicKey& key, OaepHash hash, crypto_ex::ByteView data) {
  const EVP_MD* md = hash == OaepHash::SHA1 ? EVP_sha1() : EVP_sha256();
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  size_t n = 0;
  // The padding mode comes first because OpenSSL accepts the OAEP digest only once OAEP padding is
  // set. The last call has no output buffer and merely asks how much room is needed.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &n, data.data(), data.size()) != 1) {
    return Fail("crypto/rsa: {}", opensslError());
  }
  // Here n is an upper bound; the second call sets it to the real length, hence the resize. OAEP
  // overhead limits the message: a 2048-bit key with SHA-1 takes at most 256 - 2*20 - 2 = 214
  // bytes.
  crypto_ex::Bytes out(n);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &n, data.data(), data.size()) != 1) {
    return Fail("crypto/rsa: message too long for RSA key size");
  }
  out.resize(n);
  return out;
}

Result<crypto_ex::Bytes> RandomBytes(size_t n) {
  crypto_ex::Bytes out(n);
  // Zero bytes is a valid request that returns an empty result without touching the generator.
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) return Fail("crypto/rand: {}", opensslError());
  return out;
}

}  // namespace morvelin::kms
