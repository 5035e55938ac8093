/*
 * Runs the certificate check on a real certificate, on plain text and on a key.
 */
#include "infra/pki_utils/pem_certificate.h"

#include <gtest/gtest.h>

#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::pki_utils {
namespace {

using pki_testing::CertSpec;

TEST(ValidatePEMCertificate, Messages) {
  auto key = pki_testing::NewEcKey();
  auto cert = pki_testing::MakeCert(key, CertSpec{});
  EXPECT_TRUE(ValidatePEMCertificate(cert.Pem()).has_value());

  auto none = ValidatePEMCertificate("no pem here");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "certificate is not a valid PEM certificate");
  // Callers can match this case by error identity, not just by text.
  EXPECT_TRUE(none.error().Is(ErrNotPEMCertificate));

  // A private key is a proper PEM block, so it passes the search and fails at the certificate
  // decode.
  auto notCert = ValidatePEMCertificate(key.PrivatePem());
  ASSERT_FALSE(notCert.has_value());
  EXPECT_TRUE(notCert.error().Message().starts_with("certificate is not a valid PEM certificate, Error: "))
      << notCert.error().Message();
}

}  // namespace
}  // namespace morvelin::pki_utils
