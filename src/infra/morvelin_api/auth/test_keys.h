// Test keys made fresh with OpenSSL, and signature checks (tests only).
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>

namespace morvelin::auth::testkeys {

struct KeyPair {
  std::string privatePem, publicPem;
};

inline std::string PublicPem(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, k);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, n);
  BIO_free(bio);
  return out;
}

inline KeyPair FromPkey(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  KeyPair kp{std::string(data, n), PublicPem(k)};
  BIO_free(bio);
  EVP_PKEY_free(k);
  return kp;
}

inline KeyPair NewRsa() { return FromPkey(EVP_RSA_gen(2048)); }
inline KeyPair NewEc() { return FromPkey(EVP_EC_gen("P-256")); }
inline KeyPair NewEd25519() { return FromPkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }

inline bool Verify(const std::string& publicPem, const std::string& data, const std::string& sig) {
  BIO* bio = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace morvelin::auth::testkeys
