/*
 * Makes RSA and EC keys with OpenSSL and runs them through the checks in PublicKeyChecks, to pin
 * which keys each algorithm name accepts. Public turns a generated key into its DER and PEM forms,
 * and a table of cases pairs those with the expected verdict.
 */
#include "microservices/auth/access/base/key_checks.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

namespace morvelin::auth_access {
namespace {

struct Key {
  std::string der, pem;
};

// Takes over k and frees it, so the caller must not use it again. If DER encoding fails, der stays
// empty.
Key Public(EVP_PKEY* k) {
  Key out;
  unsigned char* buf = nullptr;
  // With buf null, i2d_PUBKEY allocates the output, which has to go back through OPENSSL_free.
  const int n = i2d_PUBKEY(k, &buf);
  if (n > 0) out.der.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  OPENSSL_free(buf);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, k);
  char* data = nullptr;
  // data points into the BIO's own memory, so it is copied before BIO_free.
  const long len = BIO_get_mem_data(bio, &data);
  out.pem.assign(data, static_cast<size_t>(len));
  BIO_free(bio);
  EVP_PKEY_free(k);
  return out;
}

TEST(PublicKeyChecks, AlgorithmsAndTheKeysTheyAccept) {
  const Key rsa1024 = Public(EVP_RSA_gen(1024));
  const Key rsa3072 = Public(EVP_RSA_gen(3072));
  const Key p256 = Public(EVP_EC_gen("P-256"));
  const Key p384 = Public(EVP_EC_gen("P-384"));
  ASSERT_FALSE(rsa1024.der.empty());
  ASSERT_FALSE(p384.der.empty());
  struct Case {
    const char* name;
    const char* algorithm;
    std::string key;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{
           {"RSA of 1024 bits", "RSA2048", rsa1024.der, true},
           {"RSA of 3072 bits", "RSA2048", rsa3072.der, true},
           {"RSA as PEM text", "RSA2048", rsa1024.pem, false},
           {"ECDSA for RSA2048", "RSA2048", p256.der, false},
           {"garbage", "RSA2048", "not a key", false},
           {"P-256", "ECDSA_P256_SHA256", p256.der, true},
           {"P-384 on the P-256 check", "ECDSA_P256_SHA256", p384.der, true},
           {"RSA for ECDSA", "ECDSA_P256_SHA256", rsa1024.der, false},
       }) {
    SCOPED_TRACE(c.name);
    const auto& check = PublicKeyChecks().at(c.algorithm);
    EXPECT_EQ(static_cast<bool>(check(c.key)), c.ok);
  }
  EXPECT_FALSE(PublicKeyChecks().contains("RSA4096"));
}

}  // namespace
}  // namespace morvelin::auth_access
