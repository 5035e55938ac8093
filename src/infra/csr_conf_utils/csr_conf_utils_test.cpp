/*
 * Checks the path from configuration text or a request record to a certificate template, and from
 * there to a signed root certificate. The first tests cover the text reader alone, the next ones
 * the templates built on it, and the last ones create certificates with fresh keys and inspect
 * them through OpenSSL. Failing input is compared by its message, so the wording and the order of
 * the checks are part of what is pinned down. One test also runs the openssl command, which must
 * be on the path.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sstream>

#include "core/urlx.h"
#include "infra/csr_conf_utils/cnf.h"
#include "infra/csr_conf_utils/csr_template.h"
#include "infra/csr_conf_utils/root_cert.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::csr_conf_utils {
namespace {

using pki_testing::NewEcKey;
using pki_testing::NewRsaKey;
using pki_testing::TestKey;
using Strings = std::vector<std::string>;

// Success gives an empty string, so a call that wrongly succeeds fails the comparison with the
// expected message.
std::string ErrorOf(const auto& r) { return r ? "" : r.error().Message(); }

TEST(ParseConfFileReader, SectionsFoldedKeysAndReferences) {
  std::istringstream in(R"(host = default.example
# a comment
[ san ]
DNS.1 = a.example
1.DNS = b.example  ; trailing comment
URI.1 = https://%(host)s/path
[other]
host = other.example
DNS.2 = %(host)s
ref = %(missing)s and %(host)s
quoted = "a # not a comment"
[empty]
)");
  // An input stream selects the overload that returns the sections; the string literals further
  // down select the one that returns a template.
  auto cnf = ParseConfFile(in);
  ASSERT_TRUE(cnf) << cnf.error().Message();
  EXPECT_EQ(cnf->at("DEFAULT").at("host"), Strings{"default.example"});
  // Number last and number first fold to the same key, and the values keep file order. The text
  // after ';' is cut from the second one, together with the blanks before it.
  EXPECT_EQ(cnf->at("san").at("DNS"), (Strings{"a.example", "b.example"}));
  // The section san has no host, so the reference falls back to DEFAULT.
  EXPECT_EQ(cnf->at("san").at("URI"), Strings{"https://default.example/path"});
  // Here the section has a host of its own, which wins over the one in DEFAULT.
  EXPECT_EQ(cnf->at("other").at("DNS"), Strings{"other.example"});
  // A reference to a key that exists nowhere stays and ends the replacing.
  EXPECT_EQ(cnf->at("other").at("ref"), Strings{"%(missing)s and %(host)s"});
  EXPECT_EQ(cnf->at("other").at("quoted"), Strings{"a # not a comment"});
  // A header with no keys under it still makes an entry; otherwise at() would throw.
  EXPECT_TRUE(cnf->at("empty").empty());
}

TEST(ParseConfFileReader, KeyNameErrors) {
  struct Case {
    std::string text, want;
  };
  // One case for each message of the reader and of the key-name folding. DNS.a fails because
  // neither part is a number, DNS.1.2 because it has three parts and does not begin with 1 or 2.
  const Case cases[] = {
      {"[s]\nDNS.a = x\n", "invalid key name DNS.a, expecting one part to be a number"},
      {"[s]\nDNS.1.2 = x\n", "invalid key name DNS.1.2, too many parts"},
      {"[s]\njust a line\n", "key-value delimiter not found: just a line"},
      {"[s\n", "unclosed section: [s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(ParseCnfText(c.text)), c.want) << c.text;
  // A dotted OID is a key name of its own.
  auto cnf = ParseCnfText("[s]\n1.2.3.4 = IA5STRING:x\n");
  ASSERT_TRUE(cnf);
  EXPECT_EQ(cnf->at("s").at("1.2.3.4"), Strings{"IA5STRING:x"});
}

TEST(ParseConfFileTemplate, NamedSectionsAndAltNames) {
  auto tmpl = ParseConfFile(R"(distinguished_name = dn
req_extensions = ext
[dn]
commonName = example.com
0.organizationName = First
1.organizationName = Second
countryName = IL
emailAddress = subject@example.com
1.2.3.4 = ignored here
[ext]
subjectAltName = @san
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
1.2.3.4 = IA5STRING:hello
[san]
DNS.1 = one.example
DNS.2 = two.example
IP.1 = 10.0.0.1
IP.2 = ::1
URI.1 = spiffe://example/a
EMAIL.1 = alt@example.com
)");
  ASSERT_TRUE(tmpl) << tmpl.error().Message();
  EXPECT_EQ(tmpl->Subject.CommonName, "example.com");
  // 0.organizationName and 1.organizationName fold into one key with two values, in file order.
  EXPECT_EQ(tmpl->Subject.Organization, (Strings{"First", "Second"}));
  EXPECT_EQ(tmpl->Subject.Country, Strings{"IL"});
  // The subject's address comes first because the alt-names step appends to the list that the
  // subject step began.
  EXPECT_EQ(tmpl->EmailAddresses, (Strings{"subject@example.com", "alt@example.com"}));
  EXPECT_EQ(tmpl->DNSNames, (Strings{"one.example", "two.example"}));
  EXPECT_EQ(tmpl->URIs, Strings{"spiffe://example/a"});
  ASSERT_EQ(tmpl->IPAddresses.size(), 2u);
  EXPECT_EQ(tmpl->IPAddresses[0], (pki_utils::Bytes{10, 0, 0, 1}));
  // An IPv6 address takes 16 bytes, and the IPv4 address above takes 4.
  EXPECT_EQ(tmpl->IPAddresses[1].size(), 16u);
  ASSERT_EQ(tmpl->ExtraExtensions.size(), 3u);
  EXPECT_EQ(tmpl->ExtraExtensions[0].Id, pki_utils::OidExtensionKeyUsage());
  EXPECT_TRUE(tmpl->ExtraExtensions[0].Critical);
  EXPECT_EQ(tmpl->ExtraExtensions[1].Id, pki_utils::OidExtensionExtendedKeyUsage());
  EXPECT_EQ(tmpl->ExtraExtensions[2].Id, (pki_utils::Oid{1, 2, 3, 4}));
}

TEST(ParseConfFileTemplate, DefaultSectionNames) {
  auto tmpl = ParseConfFile(R"([distinguished_name]
commonName = dn.example
[v3_req]
basicConstraints = critical, CA:true
[alt_names]
DNS = x.example
)");
  ASSERT_TRUE(tmpl) << tmpl.error().Message();
  // With no DEFAULT keys to name the sections, the fallback names distinguished_name, v3_req and
  // alt_names are looked up.
  EXPECT_EQ(tmpl->Subject.CommonName, "dn.example");
  ASSERT_EQ(tmpl->ExtraExtensions.size(), 1u);
  EXPECT_EQ(tmpl->ExtraExtensions[0].Id, pki_utils::OidExtensionBasicConstraints());
  // A key without a number is taken as it is, so a single DNS entry needs no suffix.
  EXPECT_EQ(tmpl->DNSNames, Strings{"x.example"});

  // Neither section: the subject comes from the top-level keys.
  auto top = ParseConfFile("commonName = top.example\norganizationName = Org\n");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Subject.CommonName, "top.example");
  EXPECT_EQ(top->Subject.Organization, Strings{"Org"});
  EXPECT_TRUE(top->ExtraExtensions.empty());
  // An empty extendedKeyUsage adds nothing.
  auto emptyEku = ParseConfFile("[v3_req]\nextendedKeyUsage =\n");
  ASSERT_TRUE(emptyEku) << emptyEku.error().Message();
  EXPECT_TRUE(emptyEku->ExtraExtensions.empty());
}

TEST(ParseConfFileTemplate, Errors) {
  struct Case {
    std::string text, wantPrefix;
  };
  // Prefixes suffice where the tail of the message comes from the pki_utils parsers. Each case
  // trips a different step, so a change in how errors are wrapped shows up here; the DNS.a case is
  // the reader's own message with "failed to parse cnf: " put in front.
  const Case cases[] = {
      {"[alt_names]\nIP = 10.0.0.256\n", "invalid IP address 10.0.0.256"},
      {"[alt_names]\nURI = http://x/%zz\n", "cannot parse url http://x/%zz: parse \"http://x/%zz\": invalid URL escape \"%zz\""},
      {"[s]\nDNS.a = x\n", "failed to parse cnf: invalid key name DNS.a, expecting one part to be a number"},
      {"[v3_req]\nkeyUsage = flying\n", "failed to parse key usage: "},
      {"[v3_req]\nbasicConstraints = CA:maybe\n", "failed to parse basic constraints: "},
      {"[v3_req]\n1.2.3 = INTEGER:5\n", "failed to parse extra extension: "},
  };
  for (const auto& c : cases) {
    std::string got = ErrorOf(ParseConfFile(c.text));
    EXPECT_TRUE(!got.empty() && got.starts_with(c.wantPrefix)) << c.text << " -> " << got;
  }
}

TEST(GetCertificateRequestTemplate, FromRecord) {
  types::CreateCsrInfo info;
  info.CommonName = "cn";
  // Blanks around a value are trimmed, and a value of blanks only, as in Department below, counts
  // as absent.
  info.Organization = "  Org ";
  info.Department = "   ";
  info.KeyType = types::ClassicKeyType("RSA2048");
  info.HashAlgorithm = "SHA384";
  info.DNSNames = {" a.example ", "", "  "};
  info.IpAddresses = {"192.0.2.1"};
  info.ExtKeyUsage = "serverAuth";
  info.Critical = true;
  auto tmpl = GetCertificateRequestTemplate(info);
  ASSERT_TRUE(tmpl) << tmpl.error().Message();
  // SHA384 is matched without regard to case, and the key type selects the RSA row.
  EXPECT_EQ(tmpl->SignatureAlgorithm, pki_utils::kSHA384WithRSA);
  EXPECT_EQ(tmpl->Subject.Organization, Strings{"Org"});
  EXPECT_TRUE(tmpl->Subject.OrganizationalUnit.empty());
  // Of the three entries one is left: the empty and the blank one are dropped after trimming.
  EXPECT_EQ(tmpl->DNSNames, Strings{"a.example"});
  // KeyUsage is not set above, yet its extension is there and comes first.
  ASSERT_EQ(tmpl->ExtraExtensions.size(), 2u);
  EXPECT_EQ(tmpl->ExtraExtensions[0].Id, pki_utils::OidExtensionKeyUsage());
  EXPECT_TRUE(tmpl->ExtraExtensions[0].Critical);
  EXPECT_EQ(tmpl->ExtraExtensions[1].Id, pki_utils::OidExtensionExtendedKeyUsage());
  // The one Critical flag of the record marks both extensions.
  EXPECT_TRUE(tmpl->ExtraExtensions[1].Critical);

  // No usage bit still gives a key-usage extension; no EKU, no extension.
  types::CreateCsrInfo bare;
  bare.KeyType = types::ClassicKeyType("MLDSA65");
  bare.HashAlgorithm = "sha256";
  auto b = GetCertificateRequestTemplate(bare);
  ASSERT_TRUE(b);
  // A key type that is neither RSA nor EC does not fail the call; the template carries the unknown
  // algorithm instead.
  EXPECT_EQ(b->SignatureAlgorithm, pki_utils::kUnknownSignatureAlgorithm);
  ASSERT_EQ(b->ExtraExtensions.size(), 1u);
  EXPECT_EQ(b->ExtraExtensions[0], *pki_utils::MarshalKeyUsage(0, false));
}

TEST(ToSignatureAlgorithm, Table) {
  struct Case {
    std::string hash, type;
    int want;
  };
  // The hash name is matched in any case, the key type only as written: "Sha512" is found,
  // "rsa2048" is not. For EC keys the hash alone decides the algorithm, so EC224 with SHA256 gives
  // the SHA-256 row.
  const Case cases[] = {
      {"sha256", "RSA4096", pki_utils::kSHA256WithRSA}, {"Sha512", "RSA1024", pki_utils::kSHA512WithRSA},
      {"sha384", "EC384", pki_utils::kECDSAWithSHA384},  {"SHA256", "EC224", pki_utils::kECDSAWithSHA256},
      {"sha1", "RSA2048", pki_utils::kUnknownSignatureAlgorithm},
      {"sha256", "rsa2048", pki_utils::kUnknownSignatureAlgorithm},
      {"sha256", "AES256GCM", pki_utils::kUnknownSignatureAlgorithm},
  };
  for (const auto& c : cases) EXPECT_EQ(toSignatureAlgorithm(c.hash, c.type), c.want) << c.hash << " " << c.type;
}

TEST(ParseKeyValueByType, Cases) {
  TestKey ec = NewEcKey(), rsa = NewRsaKey(1024);
  auto asBytes = [](const std::string& s) { return pki_utils::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  // Kept in named strings because a ByteView only points at the bytes it is given.
  std::string ecPem = ec.PrivatePem(), ecDer = ec.PrivateDer(), rsaPem = rsa.PrivatePem(), rsaDer = rsa.PrivateDer();
  // The key type selects the parser, and each parser has to accept both PEM and DER.
  for (auto [type, value] : {std::pair{"EC256", ecPem}, {"EC256", ecDer}, {"RSA1024", rsaPem}, {"RSA1024", rsaDer}}) {
    auto key = parseKeyValueByType(types::ClassicKeyType(type), asBytes(value));
    ASSERT_TRUE(key) << type << ": " << key.error().Message();
    // EVP_PKEY_eq returns 1 for a match and other values, some of them negative, for a mismatch or
    // an error, so the test compares with 1 exactly.
    EXPECT_EQ(EVP_PKEY_eq(key->get(), (std::string(type) == "EC256" ? ec : rsa).pkey.get()), 1);
  }
  // The type is refused before the value is read, so the value need not be a key.
  EXPECT_EQ(ErrorOf(parseKeyValueByType(types::ClassicKeyType("AES256GCM"), asBytes("k"))),
            "unsupported algorithm type AES256GCM for generating CSR");
}

// A signer that keeps its private key elsewhere.
class RemoteSigner : public pki_utils::Signer {
 public:
  explicit RemoteSigner(pki_utils::KeyHandle pub) : pub_(std::move(pub)) {}
  pki_utils::KeyHandle Public() const override { return pub_; }
  // Fails with a message of its own, so a test that expects an earlier refusal would notice if
  // signing were reached.
  Result<pki_utils::Bytes> Sign(pki_utils::ByteView, const pki_utils::SignerOpts&) const override {
    return Fail("not here");
  }

 private:
  pki_utils::KeyHandle pub_;
};

struct ParsedRoot {
  X509* x;
  // Borrows the handle held by the certificate and does not free it, so the certificate must
  // outlive the pointer. The cast drops const because many OpenSSL readers take a plain X509*.
  explicit ParsedRoot(const types::X509Cert& c) : x(static_cast<X509*>(const_cast<void*>(c.Handle()))) {}
};

TEST(CreateSignedRootCertFromTemplate, FromTemplateFields) {
  TestKey key = NewRsaKey(2048);
  pki_utils::KeySigner signer(key.pkey);
  types::CertificateTemplateInfo info;
  info.CommonName = "root.example";
  info.Organization = "Org";
  info.Country = "IL";
  info.TTL = 30;
  // The clock is read on both sides of the call, so the creation time lies between the two
  // readings.
  int64_t before = Time::Now().UnixSeconds();
  auto cert = CreateSignedRootCertFromTemplate(&info, &signer);
  int64_t after = Time::Now().UnixSeconds();
  ASSERT_TRUE(cert) << cert.error().Message();
  EXPECT_EQ(info.HashAlgorithm, "sha256");  // written back into the caller's record
  X509* x = ParsedRoot(*cert).x;

  EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
  // The certificate verifies with its own key, and the next check finds subject and issuer equal:
  // together they make it self-signed.
  EXPECT_EQ(X509_verify(x, key.pkey.get()), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);
  // digitalSignature and keyCertSign, critical; client then server auth.
  EXPECT_EQ(X509_get_key_usage(x), uint32_t(KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN));
  // X509_get_ext_d2i stores 1 or 0 for a critical or non-critical extension and a negative number
  // when it finds none. It returns a new object that the caller frees.
  int crit = -1;
  ASN1_BIT_STRING* ku = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x, NID_key_usage, &crit, nullptr));
  ASN1_BIT_STRING_free(ku);
  EXPECT_EQ(crit, 1);
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, &crit, nullptr));
  ASSERT_NE(eku, nullptr);
  EXPECT_EQ(crit, 0);
  ASSERT_EQ(sk_ASN1_OBJECT_num(eku), 2);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, 0)), NID_client_auth);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, 1)), NID_server_auth);
  EXTENDED_KEY_USAGE_free(eku);
  auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x, NID_basic_constraints, &crit, nullptr));
  ASSERT_NE(bc, nullptr);
  EXPECT_EQ(crit, 1);
  EXPECT_TRUE(bc->ca);
  // A null path length means that the basic constraints set no limit on the chain below this root.
  EXPECT_EQ(bc->pathlen, nullptr);
  BASIC_CONSTRAINTS_free(bc);

  // Not-before 10 s before creation, not-after TTL days after it.
  struct tm tm {};
  ASN1_TIME_to_tm(X509_get0_notBefore(x), &tm);
  int64_t nb = timegm(&tm);
  ASN1_TIME_to_tm(X509_get0_notAfter(x), &tm);
  int64_t na = timegm(&tm);
  // The expected value is the creation time less 10 s, with one second of slack on either side:
  // with both readings at 1000, not-before may be 989 to 991.
  EXPECT_GE(nb, before - 11);
  EXPECT_LE(nb, after - 9);
  // The clock cancels out in the difference, so it is exact: 30 days are 2592000 s, and the 10 s
  // before creation make 2592010.
  EXPECT_EQ(na - nb, 30 * 86400 + 10);

  // Subject key identifier: SHA-256 of the SubjectPublicKeyInfo.
  std::string spki = key.PublicDer();
  unsigned char want[32];
  SHA256(reinterpret_cast<const unsigned char*>(spki.data()), spki.size(), want);
  // A get0 function returns a pointer into the certificate, so it is not freed.
  const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x);
  ASSERT_NE(ski, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ski)), ASN1_STRING_length(ski)),
            std::string(reinterpret_cast<const char*>(want), 32));

  // The serial number is random and at least 64 bits long.
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
  // A number with leading zero bits counts as shorter, so the top bit of the first 64 or a higher
  // one must be set.
  EXPECT_GE(BN_num_bits(serial), 64);
  BN_free(serial);
  // The same record and key are used again, so a serial number derived from them alone would come
  // out equal.
  auto again = CreateSignedRootCertFromTemplate(&info, &signer);
  ASSERT_TRUE(again);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(x), X509_get0_serialNumber(ParsedRoot(*again).x)), 0);

  // An independent verifier accepts it as its own trust anchor.
  pki_testing::TempDir dir;
  // The shared pointer frees what it holds, so it gets a duplicate; the certificate keeps its own
  // object.
  pki_testing::TestCert tc{std::shared_ptr<X509>(X509_dup(x), X509_free)};
  std::string file = dir.Write("root.pem", tc.Pem());
  auto [out, status] = pki_testing::RunCommand("openssl verify -CAfile " + file + " " + file);
  EXPECT_EQ(status, 0) << out;
}

TEST(CreateSignedRootCertFromTemplate, FromConfigurationFile) {
  TestKey key = NewEcKey("P-384");
  pki_utils::KeySigner signer(key.pkey);
  types::CertificateTemplateInfo info;
  info.HashAlgorithm = "SHA384";
  info.TTL = 1;
  // Must not reach the subject: once CsrCNFBase64 is set, the name comes from the file, as checked
  // below.
  info.CommonName = "ignored";
  info.CsrCNFBase64 = urlx::Base64StdEncode(R"([distinguished_name]
commonName = file.example
[v3_req]
keyUsage = critical, digitalSignature
[alt_names]
DNS.1 = file.example
IP.1 = 10.1.2.3
)");
  auto cert = CreateSignedRootCertFromTemplate(&info, &signer);
  ASSERT_TRUE(cert) << cert.error().Message();
  X509* x = ParsedRoot(*cert).x;
  // The upper-case SHA384 is accepted here too, and the EC key leads to the ECDSA algorithm.
  EXPECT_EQ(X509_get_signature_nid(x), NID_ecdsa_with_SHA384);
  char cn[64] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "file.example");
  EXPECT_EQ(X509_get_key_usage(x), uint32_t(KU_DIGITAL_SIGNATURE));
  // X509_get_ext_by_NID returns the index of the extension, or -1 when there is none.
  EXPECT_EQ(X509_get_ext_by_NID(x, NID_basic_constraints, -1), -1);  // only what the file asks for
  auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(sans, nullptr);
  ASSERT_EQ(sk_GENERAL_NAME_num(sans), 1);  // the DNS name, no IP address
  EXPECT_EQ(sk_GENERAL_NAME_value(sans, 0)->type, GEN_DNS);
  GENERAL_NAMES_free(sans);

  // A bad IP in the file still fails the call.
  info.CsrCNFBase64 = urlx::Base64StdEncode("[alt_names]\nIP = nope\n");
  // Although the IP address above was left out of the certificate, IP entries are still parsed, so
  // a bad one is reported.
  EXPECT_EQ(ErrorOf(CreateSignedRootCertFromTemplate(&info, &signer)),
            "failed to parse conf file data: invalid IP address nope");
  // Not valid base64, so the call fails before the parser sees any text.
  info.CsrCNFBase64 = "!!";
  EXPECT_TRUE(ErrorOf(CreateSignedRootCertFromTemplate(&info, &signer)).starts_with("failed to decode conf file data: "));
}

TEST(CreateSignedRootCertFromTemplate, Errors) {
  TestKey rsa = NewRsaKey(1024), ec = NewEcKey();
  pki_utils::KeySigner rsaSigner(rsa.pkey), ecSigner(ec.pkey), edSigner(pki_testing::NewEd25519Key().pkey);
  // Its public key is RSA, but only a KeySigner holding a private key is recognised, so the last
  // check expects a refusal.
  RemoteSigner remote(rsa.pkey);
  types::CertificateTemplateInfo info;
  EXPECT_EQ(ErrorOf(CreateSignedRootCertFromTemplate(&info, static_cast<const pki_utils::Signer*>(nullptr))),
            "must supply private key");
  EXPECT_EQ(ErrorOf(CreateSignedRootCertFromTemplate(nullptr, &rsaSigner)), "must supply certificate template info");
  // The same unsupported hash gives a different message for RSA and for EC, since the key is
  // identified before the hash is looked up.
  info.HashAlgorithm = "sha1";
  EXPECT_EQ(ErrorOf(CreateSignedRootCertFromTemplate(&info, &rsaSigner)), R"(unsupported hash algorithm "sha1" for RSA key)");
  EXPECT_EQ(ErrorOf(CreateSignedRootCertFromTemplate(&info, &ecSigner)), R"(unsupported hash algorithm "sha1" for ECDSA key)");
  info.HashAlgorithm = "sha256";
  EXPECT_EQ(ErrorOf(CreateSignedRootCertFromTemplate(&info, &edSigner)),
            "private key must be an RSA, ECDSA or ML-DSA key, but got: ed25519.PrivateKey");
  EXPECT_TRUE(ErrorOf(CreateSignedRootCertFromTemplate(&info, &remote))
                  .starts_with("private key must be an RSA, ECDSA or ML-DSA key, but got: "));
}

}  // namespace
}  // namespace morvelin::csr_conf_utils
