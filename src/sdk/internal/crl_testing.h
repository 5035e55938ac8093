// Test support: revocation lists and CSRs read back with OpenSSL, and the
// CRL input that the signing tests give the client: one revoked serial
// (4097) under a CA certificate of the signing key.
#pragma once

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "infra/pki_utils/pki_testing.h"
#include "infra/types/keys.h"
#include "sdk/internal/classic_key_crypto_testing.h"

namespace morvelin::sdk::internal::crltest {

using ReqPtr = std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)>;
using CrlPtr = std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)>;

inline ReqPtr parseReq(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return ReqPtr(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr), X509_REQ_free);
}

inline CrlPtr parseCrl(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return CrlPtr(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr), X509_CRL_free);
}

inline std::string commonName(X509_NAME* name) {
  char buf[256] = {0};
  X509_NAME_get_text_by_NID(name, NID_commonName, buf, sizeof buf);
  return buf;
}

// A CA certificate for `subject`'s key. The certificate's own signature is
// made by another key: only its names and key identifiers matter to a CRL.
inline types::X509Certificate caFor(EVP_PKEY* subject) {
  auto other = pki_utils::testing::GenRsa();
  types::X509Certificate cert;
  cert.Raw = cktest::MakeCert(subject, other.get(), nullptr, "Platform Key CA",
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
  return cert;
}

inline types::SignCrlInput crlInput(EVP_PKEY* signerKey) {
  types::SignCrlInput in;
  types::X509RevocationListTemplate t;
  t.Number = types::BigInt{"7"};
  t.ThisUpdate = Time::Unix(1704164645);
  t.NextUpdate = Time::Unix(1704164645 + 86400);
  types::X509RevocationListEntry revoked;
  revoked.SerialNumber = types::BigInt{"4097"};
  revoked.RevocationTime = Time::Unix(1704000000);
  t.RevokedCertificateEntries = {revoked};
  in.Template = t;
  in.SignerCert = caFor(signerKey);
  return in;
}

inline void expectCrlSignedBy(const std::string& pem, EVP_PKEY* key, const std::string& label) {
  EXPECT_EQ(pki_utils::testing::PemBlockType(pem), "X509 CRL") << label;
  CrlPtr crl = parseCrl(pem);
  ASSERT_TRUE(crl) << label;
  EXPECT_EQ(X509_CRL_verify(crl.get(), key), 1) << label;
  EXPECT_EQ(commonName(X509_CRL_get_issuer(crl.get())), "Platform Key CA") << label;
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
  ASSERT_EQ(sk_X509_REVOKED_num(revoked), 1) << label;
  EXPECT_EQ(ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, 0))), 4097) << label;
}

}  // namespace morvelin::sdk::internal::crltest
