#include "infra/pki_utils/cert_builder.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/extra_extensions.h"
#include "infra/pki_utils/pki_testing.h"

namespace morvelin::pki_utils {
namespace {

using namespace testing;

std::string Hex(ByteView b) { return crypto_ex::HexEncode(b); }

const Time kNotBefore = Time::Unix(1704164645);  // 2024-01-02T03:04:05Z
const Time kNotAfter = Time::Unix(2524608000);   // 2050-01-01T00:00:00Z

// A leaf template with every field the builder writes, and the same
// certificate made by OpenSSL's own API.
struct Fixture {
  KeyHandle caKey = GenRsa();
  X509Ptr ca = MakeCA(caKey);
  KeyHandle leafKey = GenEc("P-256");
  CertificateTemplate tmpl;

  Fixture() {
    tmpl.SerialNumber = Bytes{0x80, 0x01, 0x02};  // top bit set: written with a leading 00
    tmpl.Subject.Country = {"DE"};
    tmpl.Subject.Organization = {"Example Org"};
    tmpl.Subject.CommonName = "Z\xc3\xbcrich leaf";  // not printable: UTF8String
    tmpl.NotBefore = kNotBefore;
    tmpl.NotAfter = kNotAfter;
    tmpl.KeyUsage = types::kKeyUsageDigitalSignature | types::kKeyUsageKeyEncipherment;
    tmpl.ExtKeyUsage = {types::kExtKeyUsageServerAuth, types::kExtKeyUsageClientAuth};
    tmpl.UnknownExtKeyUsage = {{1, 2, 3, 4}};
    tmpl.BasicConstraintsValid = true;
    tmpl.IsCA = true;
    tmpl.MaxPathLen = 1;
    tmpl.SubjectKeyId = {1, 2, 3, 4};
    tmpl.AuthorityKeyId = {9, 9};  // replaced by the parent's identifier
    tmpl.OCSPServer = {"http://ocsp.example"};
    tmpl.IssuingCertificateURL = {"http://ca.example/ca.crt"};
    tmpl.DNSNames = {"a.example"};
    tmpl.EmailAddresses = {"me@example.com"};
    tmpl.IPAddresses = {*ParseIP("10.0.0.1"), *ParseIP("2001:db8::1")};
    tmpl.URIs = {"https://x.example/p"};
    tmpl.PolicyIdentifiers = {{1, 2, 3, 4, 5}};
    tmpl.PermittedDNSDomainsCritical = true;
    tmpl.PermittedDNSDomains = {"example.com"};
    tmpl.PermittedIPRanges = {{*ParseIP("10.1.2.3"), {255, 0, 0, 0}}};
    tmpl.ExcludedEmailAddresses = {"bad.example"};
    tmpl.CRLDistributionPoints = {"http://crl.example/ca.crl"};
    tmpl.ExtraExtensions = {*MarshalIA5StringExtension("1.2.3.4.99", "extra", false)};
  }

  X509Ptr OpenSSLCertificate() const {
    X509Ptr x(X509_new(), X509_free);
    X509_set_version(x.get(), 2);
    BIGNUM* serial = BN_bin2bn(tmpl.SerialNumber->data(), 3, nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x.get()));
    BN_free(serial);
    X509_set_issuer_name(x.get(), X509_get_subject_name(ca.get()));
    X509_NAME* name = X509_get_subject_name(x.get());
    AddName(name, NID_countryName, "DE");
    AddName(name, NID_organizationName, "Example Org");
    AddName(name, NID_commonName, "Z\xc3\xbcrich leaf", V_ASN1_UTF8STRING);
    ASN1_TIME_set(X509_getm_notBefore(x.get()), 1704164645);
    ASN1_TIME_set(X509_getm_notAfter(x.get()), 2524608000);
    X509_set_pubkey(x.get(), leafKey.get());
    for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
             {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
             {NID_ext_key_usage, "serverAuth,clientAuth,1.2.3.4"},
             {NID_basic_constraints, "critical,CA:TRUE,pathlen:1"},
             {NID_subject_key_identifier, "01:02:03:04"},
             {NID_authority_key_identifier, "keyid:always"},
             {NID_info_access, "OCSP;URI:http://ocsp.example,caIssuers;URI:http://ca.example/ca.crt"},
             {NID_subject_alt_name,
              "DNS:a.example,email:me@example.com,IP:10.0.0.1,IP:2001:db8::1,URI:https://x.example/p"},
             {NID_certificate_policies, "1.2.3.4.5"},
             {NID_name_constraints,
              "critical,permitted;DNS:example.com,permitted;IP:10.0.0.0/255.0.0.0,excluded;email:bad.example"},
             {NID_crl_distribution_points, "URI:http://crl.example/ca.crl"},
         }) {
      EXPECT_TRUE(AddExt(x.get(), ca.get(), nid, value)) << value;
    }
    const Bytes ia5 = tmpl.ExtraExtensions[0].Value;
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, ia5.data(), static_cast<int>(ia5.size()));
    ASN1_OBJECT* oid = OBJ_txt2obj("1.2.3.4.99", 1);
    X509_EXTENSION* extra = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
    X509_add_ext(x.get(), extra, -1);
    X509_EXTENSION_free(extra);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(oid);
    X509_sign(x.get(), caKey.get(), EVP_sha256());
    return x;
  }
};

TEST(CreateCertificateBySignature, SameBytesAsOpenSSLForTheSameFields) {
  Fixture f;
  X509Ptr want = f.OpenSSLCertificate();
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, want.get());
  auto parent = ParentFromDER(CertDER(f.ca.get()));
  ASSERT_TRUE(parent) << parent.error().Message();

  auto got = CreateCertificateBySignature(ByteView(sig->data, static_cast<size_t>(sig->length)), f.tmpl, *parent,
                                          PublicOnly(f.leafKey), PublicOnly(f.caKey), true);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(Hex(*got), Hex(CertDER(want.get())));

  X509Ptr parsed = ParseCert(*got);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(X509_verify(parsed.get(), f.caKey.get()), 1);
  // Same inputs, same bytes.
  EXPECT_EQ(*got, *CreateCertificateBySignature(ByteView(sig->data, static_cast<size_t>(sig->length)), f.tmpl,
                                                *parent, f.leafKey, f.caKey, true));
}

TEST(CreateCertificate, SignerRoadVerifiesForEveryKeyKind) {
  Fixture f;
  auto parent = ParentFromDER(CertDER(f.ca.get()));
  struct Case {
    const char* name;
    KeyHandle signerKey;
    int algorithm;
    std::string algorithmOid;
  } cases[] = {
      {"rsa", GenRsa(), 0, "1.2.840.113549.1.1.11"},
      {"rsa-pss", GenRsa(), kSHA256WithRSAPSS, "1.2.840.113549.1.1.10"},
      {"rsa-sha384", GenRsa(), kSHA384WithRSA, "1.2.840.113549.1.1.12"},
      {"p224", GenEc("P-224"), 0, "1.2.840.10045.4.3.2"},
      {"p384", GenEc("P-384"), 0, "1.2.840.10045.4.3.3"},
      {"p521", GenEc("P-521"), 0, "1.2.840.10045.4.3.4"},
      {"ed25519", GenEd25519(), 0, "1.3.101.112"},
  };
  for (auto& c : cases) {
    f.tmpl.SignatureAlgorithm = c.algorithm;
    KeySigner signer(c.signerKey);
    auto der = CreateCertificate(f.tmpl, *parent, GenEd25519(), signer, true);
    ASSERT_TRUE(der) << c.name << ": " << der.error().Message();
    X509Ptr cert = ParseCert(*der);
    ASSERT_TRUE(cert) << c.name;
    EXPECT_EQ(X509_verify(cert.get(), c.signerKey.get()), 1) << c.name;
    const X509_ALGOR* alg = X509_get0_tbs_sigalg(cert.get());
    char oid[80];
    OBJ_obj2txt(oid, sizeof oid, alg->algorithm, 1);
    EXPECT_EQ(std::string(oid), c.algorithmOid) << c.name;
  }
}

TEST(SigningParams, RequestedAlgorithms) {
  const KeyHandle rsa = GenRsa();
  auto pss = signingParamsForPublicKey(rsa, kSHA256WithRSAPSS);
  ASSERT_TRUE(pss);
  EXPECT_TRUE(pss->PSS);
  EXPECT_EQ(Hex(pss->AlgorithmIdentifier),
            "304106092a864886f70d01010a3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108"
            "300d06096086480165030402010500a203020120");
  auto sha384 = signingParamsForPublicKey(rsa, kSHA384WithRSA);
  ASSERT_TRUE(sha384);
  EXPECT_EQ(Hex(sha384->AlgorithmIdentifier), "300d06092a864886f70d01010c0500");
  EXPECT_EQ(Hex(signingParamsForPublicKey(GenEc("P-256"), 0)->AlgorithmIdentifier), "300a06082a8648ce3d040302");

  struct Bad {
    KeyHandle key;
    int algorithm;
    std::string message;
  } bad[] = {
      {rsa, kECDSAWithSHA256, "x509: requested SignatureAlgorithm does not match private key type"},
      {rsa, kMD2WithRSA, "x509: cannot sign with hash function requested"},
      {rsa, 99, "x509: unknown SignatureAlgorithm"},
      {GenEc("P-256"), kDSAWithSHA256, "x509: requested SignatureAlgorithm does not match private key type"},
      {GenEc("secp256k1"), 0, "x509: unknown elliptic curve"},
      {Adopt(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")), 0, "x509: only RSA, ECDSA and Ed25519 keys supported"},
  };
  for (const auto& b : bad) {
    auto r = signingParamsForPublicKey(b.key, b.algorithm);
    ASSERT_FALSE(r) << b.message;
    EXPECT_EQ(r.error().Message(), b.message);
  }
  EXPECT_EQ(marshalPublicKey(GenEc("secp256k1")).error().Message(), "x509: unsupported elliptic curve");
  EXPECT_EQ(marshalPublicKey(Adopt(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"))).error().Message(),
            "x509: only RSA and ECDSA public keys supported");
}

// The extension of `oid` among a built certificate's extensions.
const X509_EXTENSION* FindExt(X509* cert, int nid) {
  const int i = X509_get_ext_by_NID(cert, nid, -1);
  return i < 0 ? nullptr : X509_get_ext(cert, i);
}
std::string ExtValueHex(X509* cert, int nid) {
  const X509_EXTENSION* ext = FindExt(cert, nid);
  if (ext == nullptr) return "absent";
  const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(ext));
  return Hex(ByteView(v->data, static_cast<size_t>(v->length)));
}

struct Built {
  Bytes der;
  X509Ptr cert{nullptr, X509_free};
};
Built Build(const CertificateTemplate& tmpl, const CertificateTemplate& parent, ByteView signature = Bytes{1}) {
  static const KeyHandle signer = GenRsa();
  static const KeyHandle subject = GenEc("P-256");
  Built b;
  auto der = CreateCertificateBySignature(signature, tmpl, parent, subject, signer, false);
  EXPECT_TRUE(der) << der.error().Message();
  if (der) {
    b.der = *der;
    b.cert = ParseCert(b.der);
  }
  return b;
}

CertificateTemplate Minimal() {
  CertificateTemplate t;
  t.SerialNumber = Bytes{1};
  t.Subject.CommonName = "leaf";
  t.NotBefore = kNotBefore;
  t.NotAfter = kNotBefore;
  return t;
}

TEST(CreateCertificateBySignature, AuthorityKeyIdentifierChoice) {
  CertificateTemplate parentWithSKI = Minimal();
  parentWithSKI.Subject.CommonName = "ca";
  parentWithSKI.SubjectKeyId = {0xaa, 0xbb};
  CertificateTemplate parentWithout = parentWithSKI;
  parentWithout.SubjectKeyId.clear();

  CertificateTemplate leaf = Minimal();
  leaf.AuthorityKeyId = {0x01};
  EXPECT_EQ(ExtValueHex(Build(leaf, parentWithSKI).cert.get(), NID_authority_key_identifier), "30048002aabb");
  EXPECT_EQ(ExtValueHex(Build(leaf, parentWithout).cert.get(), NID_authority_key_identifier), "3003800101");
  // Self-issued: the template's own identifier stays.
  CertificateTemplate self = parentWithSKI;
  self.AuthorityKeyId = {0x01};
  EXPECT_EQ(ExtValueHex(Build(self, parentWithSKI).cert.get(), NID_authority_key_identifier), "3003800101");
  CertificateTemplate none = Minimal();
  EXPECT_EQ(ExtValueHex(Build(none, parentWithout).cert.get(), NID_authority_key_identifier), "absent");
}

TEST(CreateCertificateBySignature, EmptySubjectAndSuppliedSAN) {
  CertificateTemplate parent = Minimal();
  CertificateTemplate t = Minimal();
  t.Subject = {};
  t.DNSNames = {"only.example"};
  Built b = Build(t, parent);
  ASSERT_TRUE(b.cert);
  unsigned char* subject = nullptr;
  const int n = i2d_X509_NAME(X509_get_subject_name(b.cert.get()), &subject);
  EXPECT_EQ(Hex(ByteView(subject, static_cast<size_t>(n))), "3000");
  OPENSSL_free(subject);
  EXPECT_EQ(X509_EXTENSION_get_critical(FindExt(b.cert.get(), NID_subject_alt_name)), 1);

  // A supplied SAN replaces the built one and stands last.
  t.Subject.CommonName = "x";
  t.KeyUsage = types::kKeyUsageDigitalSignature;
  t.ExtraExtensions = {Extension{{2, 5, 29, 17}, false, Bytes{0x30, 0x03, 0x82, 0x01, 'z'}}};
  Built supplied = Build(t, parent);
  ASSERT_EQ(X509_get_ext_count(supplied.cert.get()), 2);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(supplied.cert.get(), 1))), NID_subject_alt_name);
  EXPECT_EQ(ExtValueHex(supplied.cert.get(), NID_subject_alt_name), "300382017a");
}

TEST(CreateCertificateBySignature, BasicConstraintsPathLength) {
  CertificateTemplate parent = Minimal();
  struct Case {
    bool isCA;
    int maxPathLen;
    bool zero;
    std::string hex;
  } cases[] = {
      {true, 0, false, "30030101ff"},
      {true, 0, true, "30060101ff020100"},
      {false, 0, false, "3000"},
      {true, 2, false, "30060101ff020102"},
      {true, -1, false, "30030101ff"},
  };
  for (const auto& c : cases) {
    CertificateTemplate t = Minimal();
    t.BasicConstraintsValid = true;
    t.IsCA = c.isCA;
    t.MaxPathLen = c.maxPathLen;
    t.MaxPathLenZero = c.zero;
    Built b = Build(t, parent);
    EXPECT_EQ(ExtValueHex(b.cert.get(), NID_basic_constraints), c.hex);
    EXPECT_EQ(X509_EXTENSION_get_critical(FindExt(b.cert.get(), NID_basic_constraints)), 1);
  }
}

TEST(CreateCertificateBySignature, TimesSansAndSignature) {
  CertificateTemplate parent = Minimal();
  CertificateTemplate t = Minimal();
  t.NotBefore = Time::Unix(-631152001);  // 1949-12-31T23:59:59Z
  t.NotAfter = Time::Unix(2524607999);   // 2049-12-31T23:59:59Z
  t.IPAddresses = {Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, *ParseIP("2001:db8::2")};
  Built b = Build(t, parent, Bytes{});
  const ASN1_TIME* nb = X509_get0_notBefore(b.cert.get());
  const ASN1_TIME* na = X509_get0_notAfter(b.cert.get());
  EXPECT_EQ(nb->type, V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nb->data), static_cast<size_t>(nb->length)), "19491231235959Z");
  EXPECT_EQ(na->type, V_ASN1_UTCTIME);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(na->data), static_cast<size_t>(na->length)), "491231235959Z");
  EXPECT_EQ(ExtValueHex(b.cert.get(), NID_subject_alt_name), "3018" "8704c0000201" "871020010db8000000000000000000000002");
  // The empty signature is an empty BIT STRING at the very end.
  ASSERT_GE(b.der.size(), 3u);
  EXPECT_EQ(Hex(ByteView(b.der).last(3)), "030100");
}

TEST(CreateCertificateBySignature, Refusals) {
  CertificateTemplate parent = Minimal();
  CertificateTemplate noSerial = Minimal();
  noSerial.SerialNumber.reset();
  const KeyHandle key = GenRsa();
  EXPECT_EQ(CreateCertificateBySignature({}, noSerial, parent, key, key, false).error().Message(),
            "x509: no SerialNumber given");

  CertificateTemplate ascii = Minimal();
  ascii.PermittedDNSDomains = {"b\xc3\xbc.example"};
  EXPECT_EQ(CreateCertificateBySignature({}, ascii, parent, key, key, false).error().Message(),
            "x509: \"b\xc3\xbc.example\" cannot be encoded as an IA5String");
  // The same name is written as it is as a subject alternative name.
  CertificateTemplate san = Minimal();
  san.DNSNames = {"b\xc3\xbc.example"};
  EXPECT_TRUE(CreateCertificateBySignature({}, san, parent, key, key, false));

  CertificateTemplate badName = Minimal();
  badName.Subject.CommonName = "\xff";
  EXPECT_EQ(CreateCertificateBySignature({}, badName, parent, key, key, false).error().Message(),
            "asn1: string not valid UTF-8");
}

TEST(MarshalName, MultiValueRDNIsSortedAndExtraNamesWin) {
  types::X509Name name;
  name.OrganizationalUnit = {"zz", "aa"};
  name.Organization = {"Org"};
  name.ExtraNames = {{{2, 5, 4, 10}, Any::Of(std::string("Other"))}};
  auto der = MarshalName(name);
  ASSERT_TRUE(der);
  // OU is one RDN with its values in DER order; O is left to the extra name.
  EXPECT_EQ(Hex(*der), "3028"
                       "3116" "3009060355040b13026161" "3009060355040b13027a7a"
                       "310e" "300c060355040a13054f74686572");
}

}  // namespace
}  // namespace morvelin::pki_utils
