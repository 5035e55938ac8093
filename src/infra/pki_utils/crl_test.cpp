/*
 * Signs lists with generated keys and reads them back through OpenSSL, so the hand-built DER is
 * judged by an independent parser. Input supplies a valid request for a given CA, and FixedKey
 * stands in for key parsing. The first test checks the fields of a good list; the second spoils
 * one thing at a time and compares the exact error message.
 */
#include "infra/pki_utils/crl.h"

#include <gtest/gtest.h>

#include "infra/pki_utils/pki_testing.h"
#include "infra/types/keys.h"

namespace morvelin::pki_utils {
namespace {

using namespace testing;

using CrlPtr = std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)>;

CrlPtr ParseCrlPEM(const std::string& pem) {
  // The BIO reads the string's memory in place, so pem must stay alive until the BIO is freed. The
  // parsed list holds its own data and can outlive both.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  CrlPtr crl(PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr), X509_CRL_free);
  BIO_free(bio);
  return crl;
}

types::SignCrlInput Input(X509* ca) {
  types::SignCrlInput in;
  types::X509RevocationListTemplate t;
  t.Number = types::BigInt{"42"};
  t.ThisUpdate = Time::Unix(1704164645);
  t.NextUpdate = Time::Unix(1704164645 + 86400);
  types::X509RevocationListEntry plain, withReason;
  // 255 fills a byte and sets its top bit, so its DER needs a leading zero octet (00 ff); without
  // it the serial would read back as negative.
  plain.SerialNumber = types::BigInt{"255"};
  plain.RevocationTime = Time::Unix(1704000000);
  // This serial is wider than 64 bits, so it would be spoiled by any step that passed it through a
  // machine integer.
  withReason.SerialNumber = types::BigInt{"1234567890123456789012345"};
  withReason.RevocationTime = Time::Unix(1704000001);
  withReason.ReasonCode = 1;  // keyCompromise
  t.RevokedCertificateEntries = {plain, withReason};
  in.Template = t;
  types::X509Certificate signer;
  signer.Raw = CertDER(ca);
  in.SignerCert = signer;
  return in;
}

// The parser ignores the type and value it is given, which lets Input leave both unset.
KeyValueParser FixedKey(KeyHandle key) {
  return [key](const types::ClassicKeyType&, ByteView) -> Result<KeyHandle> { return key; };
}

// Compares serials as decimal text because they may not fit a long. The text and the BIGNUM are
// separate allocations, each with its own release call.
std::string SerialDecimal(const ASN1_INTEGER* serial) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(serial, nullptr);
  char* dec = BN_bn2dec(bn);
  std::string out(dec);
  OPENSSL_free(dec);
  BN_free(bn);
  return out;
}

TEST(SignCrl, VersionTwoListVerifiedByTheIssuerKey) {
  // RSA and P-384 keys take the same path, so the checks below hold for both signature kinds.
  for (const KeyHandle& key : {GenRsa(), GenEc("P-384")}) {
    X509Ptr ca = MakeCA(key);
    auto pem = SignCrl(Input(ca.get()), FixedKey(key));
    ASSERT_TRUE(pem) << pem.error().Message();
    EXPECT_EQ(PemBlockType(*pem), "X509 CRL");
    CrlPtr crl = ParseCrlPEM(*pem);
    ASSERT_TRUE(crl);
    EXPECT_EQ(X509_CRL_verify(crl.get(), key.get()), 1);
    // The stored value is one less than the version's name: 1 is version 2.
    EXPECT_EQ(X509_CRL_get_version(crl.get()), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(ca.get())), 0);

    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
    ASSERT_EQ(sk_X509_REVOKED_num(revoked), 2);
    EXPECT_EQ(SerialDecimal(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, 0))), "255");
    X509_REVOKED* second = sk_X509_REVOKED_value(revoked, 1);
    EXPECT_EQ(SerialDecimal(X509_REVOKED_get0_serialNumber(second)), "1234567890123456789012345");
    // The d2i getters return a fresh object that the caller frees; the getters with get0 in their
    // name only lend a pointer.
    auto* reason = static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(second, NID_crl_reason, nullptr, nullptr));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(ASN1_ENUMERATED_get(reason), 1);
    ASN1_ENUMERATED_free(reason);
    // The first entry has reason code 0, so the signer must have added no extension to it.
    EXPECT_EQ(X509_REVOKED_get_ext_count(sk_X509_REVOKED_value(revoked, 0)), 0);

    auto* number = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl.get(), NID_crl_number, nullptr, nullptr));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(number), 42);
    ASN1_INTEGER_free(number);
    auto* aki = static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl.get(), NID_authority_key_identifier, nullptr, nullptr));
    ASSERT_NE(aki, nullptr);
    // The list's authority key identifier has to repeat the CA's subject key identifier byte for
    // byte, as that is how a reader matches the two.
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(aki->keyid, X509_get0_subject_key_id(ca.get())), 0);
    AUTHORITY_KEYID_free(aki);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_CRL_get0_nextUpdate(crl.get()), 1704164645 + 86400), 0);
  }
}

TEST(SignCrl, IssuerAndTemplateChecks) {
  const KeyHandle key = GenRsa();
  X509Ptr ca = MakeCA(key);
  // Each of these CAs lacks one thing the signer requires: the first the cRLSign usage, the second
  // the subject key identifier.
  X509Ptr noCrlSign = MakeCA(key, "critical,keyCertSign");
  X509Ptr noSKI = MakeCA(key, "critical,keyCertSign,cRLSign", false);

  auto nextBefore = Input(ca.get());
  nextBefore.Template->NextUpdate = Time::Unix(1);
  auto noNumber = Input(ca.get());
  noNumber.Template->Number.reset();
  auto bigNumber = Input(ca.get());
  // 10^48 lies between 2^159 and 2^160, so its magnitude is 20 bytes with the top bit set. It
  // tests the second half of the size check, where the sign octet makes 21.
  bigNumber.Template->Number = types::BigInt{"1" + std::string(48, '0')};  // 21 octets
  auto noTemplate = Input(ca.get());
  noTemplate.Template.reset();
  auto noIssuer = Input(ca.get());
  noIssuer.SignerCert.reset();

  struct Bad {
    types::SignCrlInput input;
    std::string message;
  } bad[] = {
      {Input(noCrlSign.get()), "x509: issuer must have the crlSign key usage bit set"},
      {Input(noSKI.get()), "x509: issuer certificate doesn't contain a subject key identifier"},
      {nextBefore, "x509: template.ThisUpdate is after template.NextUpdate"},
      {noNumber, "x509: template contains nil Number field"},
      {bigNumber, "x509: CRL number exceeds 20 octets"},
      {noTemplate, "x509: template can not be nil"},
      {noIssuer, "x509: issuer can not be nil"},
  };
  for (const auto& b : bad) {
    // The same usable key serves each case, so a failure comes from the input and not from
    // signing.
    auto r = SignCrlrWithSigner(b.input, KeySigner(key));
    ASSERT_FALSE(r) << b.message;
    EXPECT_EQ(r.error().Message(), b.message);
  }
  auto parseFails = [](const types::ClassicKeyType&, ByteView) -> Result<KeyHandle> { return Fail("no key"); };
  // The parser's error must pass through SignCrl unchanged, without a prefix.
  EXPECT_EQ(SignCrl(Input(ca.get()), parseFails).error().Message(), "no key");
}

}  // namespace
}  // namespace morvelin::pki_utils
