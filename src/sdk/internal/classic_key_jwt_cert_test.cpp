/*
 * Drives the four classic-key operations, JWT sign and verify and certificate issue and verify,
 * through a fake fetcher holding one key value. A test builds an input, runs the operation, then
 * checks the result with OpenSSL calls so that a mistake shared by signing and verifying would
 * still show. Round trips feed a signed token or certificate back through the same fetcher and
 * expect the same bytes. Refusal tables compare error messages, often combining two problems in
 * one input so that the message also pins which check runs first.
 */
#include "sdk/internal/classic_key_jwt_cert.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "sdk/internal/classic_key_create.h"
#include "sdk/internal/classic_key_crypto_testing.h"
#include "sdk/internal/classic_key_material.h"

namespace morvelin::sdk::internal {
namespace {

using cktest::Action;
using cktest::FakeFetcher;
using cktest::KeyOf;
using cktest::Msg;
using cktest::ValueOf;
using crypto_ex::Bytes;
using types::ClassicKeyActionsInput;


// Keeps empty segments, so n dots give n + 1 parts. For "a.b.c" the dots are found at 1 and 3,
// start moves 0, 2, 4, and the tail after the last dot is added once the loop ends.
std::vector<std::string> Split(const std::string& token) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(token.substr(start, dot - start));
  }
  parts.push_back(token.substr(start));
  return parts;
}

std::string Unb64(const std::string& s) { return urlx::Base64RawURLDecode(s).value(); }

// r | s of `size` bytes each -> DER, and back.
Bytes FixedToDer(const std::string& rs) {
  // A 64-byte input splits into two 32-byte halves. JWTs carry this fixed form, while OpenSSL's
  // ECDSA verification expects DER, where integers drop leading zeros and the length therefore
  // varies.
  size_t half = rs.size() / 2;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes ownership of both numbers, so freeing sig below frees them too; they must
  // not be freed separately.
  ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char*>(rs.data()), static_cast<int>(half), nullptr),
                 BN_bin2bn(reinterpret_cast<const unsigned char*>(rs.data()) + half, static_cast<int>(half), nullptr));
  // With a null output the call just returns the encoded length. The second call writes and moves
  // its pointer past the data, hence the separate p.
  int len = i2d_ECDSA_SIG(sig, nullptr);
  Bytes der(static_cast<size_t>(len));
  unsigned char* p = der.data();
  i2d_ECDSA_SIG(sig, &p);
  ECDSA_SIG_free(sig);
  return der;
}
// The inverse of FixedToDer. Here size is the width of one number, not of the whole signature: 32
// for P-256 gives 64 bytes, and 66 for P-521 (521 bits rounded up to whole bytes) gives 132.
std::string DerToFixed(const Bytes& der, int size) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  std::string out(static_cast<size_t>(2 * size), '\0');
  // The padded form fills with zeros on the left. Without it a value that happens to be one byte
  // short would be misaligned in its half, and the signature would fail on rare runs.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(out.data()), size);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(out.data()) + size, size);
  ECDSA_SIG_free(sig);
  return out;
}

// A token signed here with OpenSSL (not by the code under test).
std::string ForeignToken(const std::string& alg, const std::string& claims, const cktest::Material& key,
                         const EVP_MD* md, int padding, int ecSize) {
  // The signature covers the two encoded segments joined by a dot, not the JSON beneath them, so
  // the text built here must go into the token unchanged.
  std::string input = urlx::Base64RawURLEncode(R"({"alg":")" + alg + R"(","typ":"JWT"})") + "." +
                      urlx::Base64RawURLEncode(claims);
  auto prv = cktest::PrivatePkey(key);
  // PS256 uses a salt as long as the SHA-256 digest, 32 bytes; the other paddings pass 0.
  Bytes sig = cktest::OpenSslSign(prv.get(), md, crypto_ex::AsBytes(input), padding, padding == RSA_PKCS1_PSS_PADDING ? 32 : 0);
  // An ecSize above 0 marks an EC key, whose DER signature has to become r and s of that width.
  // RSA callers pass 0 and keep the signature bytes as they are.
  std::string sigText = ecSize > 0 ? DerToFixed(sig, ecSize) : crypto_ex::ToString(sig);
  return input + "." + urlx::Base64RawURLEncode(sigText);
}

// ---- JWT ----

TEST(ClassicKeyJwt, RsaTokenWithDefaultClaims) {
  FakeFetcher f(ValueOf("RSA2048"));
  // Clock readings on both sides of the call bound the signing time, so the claim checks hold even
  // if a second ticks over in between.
  int64_t before = Time::Now().UnixSeconds();
  auto token = signJWTWithClassicKey(f, Action("/rsa", 1));
  int64_t after = Time::Now().UnixSeconds();
  ASSERT_TRUE(token) << token.error().Message();
  auto parts = Split(crypto_ex::ToString(*token));
  ASSERT_EQ(parts.size(), 3u);
  // Compared as text, so member order and the absence of spaces in the header are part of what is
  // expected.
  EXPECT_EQ(Unb64(parts[0]), R"({"alg":"RS256","typ":"JWT"})");
  auto claims = json::ParseAny(Unb64(parts[1])).value();
  ASSERT_NE(claims.As<AnyMap>(), nullptr);
  const AnyMap& obj = *claims.As<AnyMap>();
  // A token signed without a custom body still carries the jwt_body member, with null as its
  // value; at() throws if the member is missing.
  EXPECT_TRUE(obj.at("jwt_body").IsNil());
  // The parser yields numbers as double. Unix seconds are far below 2^53, so the cast back to an
  // integer loses nothing.
  auto exp = static_cast<int64_t>(*obj.at("exp").As<double>());
  auto iat = static_cast<int64_t>(*obj.at("iat").As<double>());
  // With no claims given, the token expires an hour after signing and its issue time is set one
  // second back. Signing at 1000 gives exp 4600 and iat 999.
  EXPECT_GE(exp, before + 3600);
  EXPECT_LE(exp, after + 3600);
  EXPECT_GE(iat, before - 1);
  EXPECT_LE(iat, after - 1);
  auto pub = cktest::PublicPkey(KeyOf("RSA2048"));
  std::string input = parts[0] + "." + parts[1];
  EXPECT_TRUE(cktest::OpenSslVerify(pub.get(), EVP_sha256(), crypto_ex::AsBytes(input),
                                    crypto_ex::AsBytes(Unb64(parts[2])), RSA_PKCS1_PADDING));
  // The fetch names only the key and its version.
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].ItemName, "/rsa");
  EXPECT_EQ(f.asked[0].Version, 1);
  EXPECT_FALSE(f.asked[0].IsSignOperation);
}

TEST(ClassicKeyJwt, EcTokenIsFixedLengthRAndS) {
  // An empty method selects SHA-256, hence ES256 in the first row. The signature length is twice
  // the curve's field width: 2 * 32 = 64 for P-256 and 2 * 48 = 96 for P-384.
  struct Case {
    std::string type, method, alg;
    const EVP_MD* md;
    size_t sigLen;
  } cases[] = {{"EC256", "", "ES256", EVP_sha256(), 64}, {"EC384", "SHA384", "ES384", EVP_sha384(), 96}};
  for (const auto& c : cases) {
    FakeFetcher f(ValueOf(c.type));
    auto in = Action("/ec", 1);
    in.SigningMethod = c.method;
    in.JwtClaims.StandardClaims.Subject = "alice";
    auto token = signJWTWithClassicKey(f, in);
    ASSERT_TRUE(token) << token.error().Message();
    auto parts = Split(crypto_ex::ToString(*token));
    EXPECT_EQ(Unb64(parts[0]), R"({"alg":")" + c.alg + R"(","typ":"JWT"})");
    std::string sig = Unb64(parts[2]);
    ASSERT_EQ(sig.size(), c.sigLen);
    auto pub = cktest::PublicPkey(KeyOf(c.type));
    std::string input = parts[0] + "." + parts[1];
    EXPECT_TRUE(cktest::OpenSslVerify(pub.get(), c.md, crypto_ex::AsBytes(input), FixedToDer(sig))) << c.type;
    // And the key verifies its own token.
    auto v = in;
    // For verification the token travels in InputData. The claims used for signing are cleared so
    // that the subject has to come from the token itself before it is compared with
    // ExpectedSubject.
    v.InputData = *token;
    v.JwtClaims = {};
    v.JwtClaims.ExpectedSubject = "alice";
    EXPECT_EQ(verifyJWTWithClassicKey(f, v).value(), *token);
  }
}

TEST(ClassicKeyJwt, SigningRefusals) {
  struct Case {
    std::string type, method, err;
  } cases[] = {
      {"EC521", "", "Classic key type EC521 cannot be used with sign method ES256"},
      {"EC521", "SHA512", "Classic key type EC521 cannot be used with sign method ES512"},
      {"EC224", "SHA256", "Classic key type EC224 cannot be used with sign method ES256"},
      {"EC256", "SHA384", "Classic key type EC256 cannot be used with sign method ES384"},
      {"EC384", "", "Classic key type EC384 cannot be used with sign method ES256"},
      {"AES256GCM", "", "Key type AES256GCM cannot be used to JWT sign operation"},
  };
  // The key value is a single byte, which is no usable key. Getting exactly these messages means
  // that type and method are judged before the key material is parsed.
  for (const auto& c : cases) {
    types::GetClassicKeyValueOutput v;
    v.KeyType = types::ClassicKeyType(c.type);
    v.Value = {1};
    FakeFetcher f(v);
    auto in = Action("/k", 1);
    in.SigningMethod = c.method;
    EXPECT_EQ(Msg(signJWTWithClassicKey(f, in)), c.err);
  }
  // A usable key this time, so the refusals below can come just from the reference or the version.
  // The empty request list at the end confirms that both are checked before a fetch.
  FakeFetcher f(ValueOf("RSA2048"));
  EXPECT_EQ(Msg(signJWTWithClassicKey(f, Action("/k", 0))),
            "Version must be specified in order to perform this operation on classic key /k");
  EXPECT_EQ(Msg(signJWTWithClassicKey(f, Action("", 1))), "key-name or display-id or item-id must be supplied");
  EXPECT_TRUE(f.asked.empty());
}

TEST(ClassicKeyJwt, VerificationFailures) {
  FakeFetcher rsa(ValueOf("RSA2048"));
  // Two tokens from the same key: one names an audience and an issuer, the other has default
  // claims, which lets a missing audience be told apart from a wrong one.
  auto signIn = Action("/rsa", 1);
  signIn.JwtClaims.StandardClaims.Audience = "svc";
  signIn.JwtClaims.StandardClaims.Issuer = "me";
  std::string withAud = crypto_ex::ToString(signJWTWithClassicKey(rsa, signIn).value());
  std::string noAud = crypto_ex::ToString(signJWTWithClassicKey(rsa, Action("/rsa", 1)).value());
  int64_t now = Time::Now().UnixSeconds();
  // The expiry lies ten minutes ahead, so the PS256 and ES256 tokens cannot be refused for age and
  // their signing method is left as the reason.
  std::string claims = R"({"exp":)" + std::to_string(now + 600) + "}";
  std::string ps256 = ForeignToken("PS256", claims, KeyOf("RSA2048"), EVP_sha256(), RSA_PKCS1_PSS_PADDING, 0);
  std::string es256 = ForeignToken("ES256", claims, KeyOf("EC256"), EVP_sha256(), 0, 32);
  std::string expired =
      ForeignToken("RS256", R"({"exp":)" + std::to_string(now - 3600) + "}", KeyOf("RSA2048"), EVP_sha256(),
                   RSA_PKCS1_PADDING, 0);
  // A change inside the signature (the last character may carry only
  // padding bits).
  std::string tampered = withAud;
  // A 256-byte RSA signature takes 342 base64url characters, so the tenth from the end is well
  // inside it. An 'A' becomes 'B' and other characters become 'A', so the text is sure to change
  // and still decodes.
  char& inSig = tampered[tampered.size() - 10];
  inSig = inSig == 'A' ? 'B' : 'A';

  // "<ok>" is what Msg yields for success. An empty aud or iss states no expectation: the audience
  // row reports the audience and says nothing of the token's issuer "me", and the issuer row
  // likewise ignores "svc". In the "no audience" row the message ends in a space because the
  // token's value is empty.
  struct Case {
    std::string name, token, aud, iss, err;
  } cases[] = {
      {"expected claims", withAud, "svc", "me", "<ok>"},
      {"audience differs", withAud, "other", "",
       "failed to parse and validate JWT. Failed to verify Audience: Expected other is different from svc"},
      {"issuer differs", withAud, "", "you",
       "failed to parse and validate JWT. Failed to verify Issuer: Expected you is different from me"},
      {"no audience", noAud, "svc", "",
       "failed to parse and validate JWT. Failed to verify Audience: Expected svc is different from "},
      {"pss", ps256, "", "", "failed to parse and validate JWT. unexpected signing method: PS256"},
      {"other family", es256, "", "", "failed to parse and validate JWT. unexpected signing method: ES256"},
      {"expired", expired, "", "", "failed to parse and validate JWT. token is expired by 1h0m"},
      {"bad signature", tampered, "", "", "failed to parse and validate JWT. crypto/rsa: verification error"},
      {"segments", "a.b", "", "", "failed to parse and validate JWT. token contains an invalid number of segments"},
  };
  for (const auto& c : cases) {
    auto in = Action("/rsa", 1);
    in.InputData = crypto_ex::ToBytes(c.token);
    in.JwtClaims.ExpectedAudience = c.aud;
    in.JwtClaims.ExpectedIssuer = c.iss;
    auto r = verifyJWTWithClassicKey(rsa, in);
    std::string got = Msg(r);
    // The token expired 3600 seconds before it was built, so a check two seconds later reports
    // "1h0m2s". Cutting to the expected length drops the seconds, which depend on timing.
    if (c.name == "expired") got = got.substr(0, c.err.size());  // seconds may pass
    EXPECT_EQ(got, c.err) << c.name;
    if (r) { EXPECT_EQ(crypto_ex::ToString(*r), c.token); }
  }

  // An EC521 key cannot sign a token but verifies one signed with ES512.
  FakeFetcher ec521(ValueOf("EC521"));
  auto in = Action("/ec521", 1);
  // 66 is the P-521 field width in bytes, so the signature segment decodes to 132 bytes.
  in.InputData = crypto_ex::ToBytes(ForeignToken("ES512", claims, KeyOf("EC521"), EVP_sha512(), 0, 66));
  EXPECT_TRUE(verifyJWTWithClassicKey(ec521, in)) << Msg(verifyJWTWithClassicKey(ec521, in));

  // The input is reused from the EC521 check, which is why the messages name /ec521 although the
  // fetcher returns an AES key.
  FakeFetcher aes(ValueOf("AES128GCM"));
  EXPECT_EQ(Msg(verifyJWTWithClassicKey(aes, in)), "Key /ec521 cannot be used for verify JWT operation");
  // With the input gone, the same AES key yields the missing-input message instead of the key type
  // one, so input is checked before the key type.
  in.InputData.reset();
  EXPECT_EQ(Msg(verifyJWTWithClassicKey(aes, in)),
            "Cannot perform verify with key /ec521 - no input data is specified");
}

// ---- certificates ----

std::string PubPem(const cktest::Material& m) {
  auto pub = cktest::PublicPkey(m);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, pub.get());
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, which is not null-terminated. The string must be
  // copied with its explicit length before BIO_free releases the memory.
  long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(len));
  BIO_free(bio);
  return pem;
}

// The key value of a classic key with its CA certificate.
types::GetClassicKeyValueOutput WithCaCert(const std::string& type) {
  // Both halves come from the same key, so the certificate really belongs to the returned value.
  // Signing refuses a parent whose public key does not match the private key.
  auto v = ValueOf(type);
  auto pub = cktest::PublicPkey(KeyOf(type));
  auto prv = cktest::PrivatePkey(KeyOf(type));
  types::X509Certificate cert;
  // The subject key identifier is needed because an issued leaf is expected to repeat it as its
  // authority key identifier. The CA flag and keyCertSign mark the certificate as one that may
  // issue others.
  cert.Raw = cktest::MakeCert(pub.get(), prv.get(), nullptr, "Classic CA " + type,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_subject_key_identifier, "hash"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"}});
  v.KeyCertificate = cert;
  return v;
}

// The subject's public key goes in PublicKeyPem and the template goes in as JSON through
// InputData, which is why tests can break either one alone. The method chooses the digest; the
// signature family comes from the CA key.
ClassicKeyActionsInput CertAction(const std::string& subjectType, const std::string& method) {
  auto in = Action("/ca", 1);
  in.SigningMethod = method;
  std::string pem = PubPem(KeyOf(subjectType));
  in.PublicKeyPem = crypto_ex::ToBytes(pem);
  types::CertTemplateInput t;
  t.Subject.CommonName = "leaf.example";
  t.Subject.Organization = {"Example"};
  t.NotAfter = Time::Unix(Time::Now().UnixSeconds() + 86400);
  t.DnsNames = {"leaf.example"};
  t.KeyUsage = {"digitalsignature"};
  // A failed EXPECT lets the helper go on and return; gtest's ASSERT macros work just in functions
  // returning void.
  EXPECT_TRUE(in.SetCertificateTemplateInputWithoutSignatureAlgorithm(t));
  return in;
}

TEST(ClassicKeyCert, IssuesAndVerifiesCertificates) {
  struct Case {
    std::string caType, subjectType, method;
    int sigNid;
  } cases[] = {
      {"RSA2048", "RSA1024", "SHA512", NID_sha512WithRSAEncryption},
      {"RSA2048", "RSA1024", "", NID_sha256WithRSAEncryption},
      {"EC256", "EC384", "SHA384", NID_ecdsa_with_SHA384},
  };
  // Subjects differ from their CA in key size or curve, so a mix-up of the two keys would show.
  // The expected signature algorithm combines the CA's family with the method, and an empty method
  // again means SHA-256.
  for (const auto& c : cases) {
    auto ca = WithCaCert(c.caType);
    FakeFetcher f(ca);
    auto der = signPKICertWithClassicKey(f, CertAction(c.subjectType, c.method));
    ASSERT_TRUE(der) << c.caType << ": " << der.error().Message();
    auto leaf = cktest::ParseCert(*der);
    ASSERT_TRUE(leaf);
    auto caCert = cktest::ParseCert(ca.KeyCertificate->Raw);
    EXPECT_EQ(X509_get_signature_nid(leaf.get()), c.sigNid);
    // The get0 calls return pointers owned by the certificates, so leaf and caCert must outlive
    // these checks, and the pointers are not freed.
    EXPECT_EQ(X509_verify(leaf.get(), X509_get0_pubkey(caCert.get())), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(leaf.get()), X509_get_subject_name(caCert.get())), 0);
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(X509_get0_authority_key_id(leaf.get()), X509_get0_subject_key_id(caCert.get())),
              0);
    auto subjectPub = cktest::PublicPkey(KeyOf(c.subjectType));
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(leaf.get()), subjectPub.get()), 1);
    EXPECT_EQ(X509_check_host(leaf.get(), "leaf.example", 0, 0, nullptr), 1);
    // Equality means that no other usage bit is set. OpenSSL returns all bits set when the
    // extension is absent, so a leaf without key usage fails here as well.
    EXPECT_EQ(X509_get_key_usage(leaf.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));

    auto v = Action("/ca", 1);
    v.InputData = *der;
    auto verified = verifyPKICertWithClassicKey(f, v);
    ASSERT_TRUE(verified) << verified.error().Message();
    EXPECT_EQ(*verified, *der);
  }
}

TEST(ClassicKeyCert, SigningRefusals) {
  auto rsaCa = WithCaCert("RSA2048");
  auto noCert = ValueOf("RSA2048");
  auto ecCa = WithCaCert("EC256");
  auto otherParent = ValueOf("RSA1024");
  otherParent.KeyCertificate = rsaCa.KeyCertificate;  // a certificate of another key
  // The AES key is given a certificate so that its refusal rests on the key type and not on a
  // missing certificate.
  types::GetClassicKeyValueOutput aes = ValueOf("AES256GCM");
  aes.KeyCertificate = rsaCa.KeyCertificate;

  // The two broken inputs spoil one field each: the first loses the subject key but keeps its
  // template, the second keeps the key and gets text that is not JSON.
  auto noPem = CertAction("RSA1024", "");
  noPem.PublicKeyPem.clear();
  auto badTemplate = CertAction("RSA1024", "");
  badTemplate.InputData = crypto_ex::ToBytes("{not json");
  struct Case {
    std::string name;
    types::GetClassicKeyValueOutput key;
    ClassicKeyActionsInput in;
    std::string err;
  } cases[] = {
      {"no public key", rsaCa, noPem, "Cannot perform sign PKI operation with key /ca - no input data is specified"},
      {"template", rsaCa, badTemplate,
       "Cannot perform sign PKI operation with key /ca - invalid cert template is specified"},
      {"ec key, rsa subject", ecCa, CertAction("RSA1024", ""), "Public key is not in ECDSA format"},
      {"rsa key, ec subject", rsaCa, CertAction("EC256", ""), "Public key is not in RSA format"},
      {"parent of another key", otherParent, CertAction("RSA1024", ""),
       "x509: provided PrivateKey doesn't match parent's PublicKey"},
      {"aes", aes, CertAction("RSA1024", ""), "Key /ca cannot be used for signing PKI cert operation"},
  };
  for (const auto& c : cases) {
    FakeFetcher f(c.key);
    EXPECT_EQ(Msg(signPKICertWithClassicKey(f, c.in)), c.err) << c.name;
  }
  // A key without a certificate has no issuer to sign under. The check asks for a failure that
  // names the key and leaves the rest of the wording open.
  FakeFetcher f(noCert);
  auto r = signPKICertWithClassicKey(f, CertAction("RSA1024", ""));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("/ca"), std::string::npos);
}

TEST(ClassicKeyCert, VerificationRefusals) {
  auto ca = WithCaCert("RSA2048");
  auto caCert = cktest::ParseCert(ca.KeyCertificate->Raw);
  auto caPrv = cktest::PrivatePkey(KeyOf("RSA2048"));
  auto leafPub = cktest::PublicPkey(KeyOf("RSA1024"));
  // The leaf is signed by the CA's own key and names it as issuer, so the signature is good; its
  // extended key usage limits it to client authentication, and verification must still refuse it.
  Bytes clientOnly = cktest::MakeCert(leafPub.get(), caPrv.get(), caCert.get(), "client",
                                      {{NID_ext_key_usage, "clientAuth"}});
  FakeFetcher f(ca);
  auto in = Action("/ca", 1);
  in.InputData = clientOnly;
  auto r = verifyPKICertWithClassicKey(f, in);
  ASSERT_FALSE(r);
  // rfind starting at position 0 can match just at the beginning, so this tests the prefix and
  // leaves the library's detail open.
  EXPECT_EQ(r.error().Message().rfind("Failed to verify certificate: ", 0), 0u) << r.error().Message();

  // Without a certificate the key is refused before the input is parsed.
  FakeFetcher bare(ValueOf("RSA2048"));
  in.InputData = crypto_ex::ToBytes("not DER");
  EXPECT_EQ(Msg(verifyPKICertWithClassicKey(bare, in)),
            "Cannot verify PKI certificate since root certificate of key /ca doesn't exist");
  in.InputData.reset();
  EXPECT_EQ(Msg(verifyPKICertWithClassicKey(f, in)),
            "Cannot verify PKI certificate with key /ca - no input data is specified");
  auto aes = ValueOf("AES256GCM");
  aes.KeyCertificate = ca.KeyCertificate;
  FakeFetcher aesF(aes);
  in.InputData = clientOnly;
  EXPECT_EQ(Msg(verifyPKICertWithClassicKey(aesF, in)), "Key /ca cannot be used for verify PKI cert operation");
}

// An ML-DSA classic key with its self-signed certificate, as creation
// makes it.
types::GetClassicKeyValueOutput MlDsaCa(const std::string& type, const std::string& cn = "ML-DSA CA") {
  // The new key is needed in two forms: decoded bytes for the fetched value and the base64 text
  // for making the certificate. Both must come from the same generation, or the certificate would
  // not match the key. Calls that use the default name give different keys under an equal subject
  // name.
  auto gen = generateBase64EncodedMlDsaKey(types::ClassicKeyType(type));
  EXPECT_TRUE(gen) << gen.error().Message();
  types::GetClassicKeyValueOutput v;
  v.KeyType = types::ClassicKeyType(type);
  v.Value = crypto_ex::Base64Decode(gen->ValueBase64).value();
  types::CertificateTemplateInfo info;
  info.SelfSignedEnabled = true;
  info.TTL = 30;
  info.CommonName = cn;
  auto root = createSelfSignedCertificate(info, v.KeyType, gen->ValueBase64);
  EXPECT_TRUE(root) << root.error().Message();
  types::X509Certificate cert;
  cert.Raw = root->Raw();
  v.KeyCertificate = cert;
  return v;
}

std::string MlDsaPubPem(const types::GetClassicKeyValueOutput& key) {
  // The helper's result is already a DER SubjectPublicKeyInfo, so a "PUBLIC KEY" PEM wrapper is
  // enough. The issuing test relies on this when it compares the leaf's key with the decoded PEM.
  auto spki = mlDsaPublicKey(key.Value, key.KeyType).value();
  return types::EncodePem("PUBLIC KEY", crypto_ex::AsString(spki));
}

TEST(ClassicKeyCert, MlDsaKeyIssuesForAnySubjectKeyAndVerifies) {
  auto ca = MlDsaCa("MLDSA65");
  FakeFetcher f(ca);
  auto caCert = cktest::ParseCert(ca.KeyCertificate->Raw);
  // The subject uses another parameter set than the MLDSA65 issuer, so the algorithm check below
  // would notice if the subject's were taken.
  auto subjectMlDsa = MlDsaCa("MLDSA44", "subject");
  struct Case {
    std::string name, pem;
  } cases[] = {
      {"rsa subject", PubPem(KeyOf("RSA1024"))},
      {"ec subject", PubPem(KeyOf("EC256"))},
      {"ml-dsa subject", MlDsaPubPem(subjectMlDsa)},
  };
  for (const auto& c : cases) {
    // The RSA1024 argument just supplies a complete input; its public key is replaced by the
    // case's own on the next line.
    auto in = CertAction("RSA1024", "");
    in.PublicKeyPem = crypto_ex::ToBytes(c.pem);
    auto der = signPKICertWithClassicKey(f, in);
    ASSERT_TRUE(der) << c.name << ": " << der.error().Message();
    auto leaf = cktest::ParseCert(*der);
    ASSERT_TRUE(leaf) << c.name;
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(leaf.get()), X509_get_subject_name(caCert.get())), 0);
    EXPECT_EQ(X509_check_host(leaf.get(), "leaf.example", 0, 0, nullptr), 1);
    // The subject key is the one asked for, byte for byte.
    unsigned char* spki = nullptr;
    // Given a null pointer, OpenSSL allocates the output buffer itself, so it is copied into a
    // string and then released with OPENSSL_free.
    int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(leaf.get()), &spki);
    std::string pemBody(reinterpret_cast<char*>(spki), static_cast<size_t>(len));
    OPENSSL_free(spki);
    std::string_view rest;
    EXPECT_EQ(pemBody, types::DecodePem(c.pem, &rest)->Bytes) << c.name;
    // Signature algorithm: the issuer key's ML-DSA-65 OID (2.16.840.1.101.3.4.3.18).
    char oid[64];
    // The final 1 asks for dotted numbers instead of a name, so the comparison does not depend on
    // whether OpenSSL has a name for this OID. The identifier is read from the signed part of the
    // certificate.
    OBJ_obj2txt(oid, sizeof oid, X509_get0_tbs_sigalg(leaf.get())->algorithm, 1);
    EXPECT_STREQ(oid, "2.16.840.1.101.3.4.3.18") << c.name;

    auto v = Action("/ca", 1);
    v.InputData = *der;
    auto verified = verifyPKICertWithClassicKey(f, v);
    ASSERT_TRUE(verified) << c.name << ": " << verified.error().Message();
    EXPECT_EQ(*verified, *der);

    // One flipped bit in the signature, or another ML-DSA key as issuer.
    auto tampered = *der;
    // A certificate's DER ends with its signature, so the fifth byte from the end belongs to it.
    // The change leaves the structure parseable, and the failure comes from the signature check.
    tampered[tampered.size() - 5] ^= 0x01;
    v.InputData = tampered;
    EXPECT_EQ(Msg(verifyPKICertWithClassicKey(f, v)),
              "Failed to verify certificate: x509: certificate signed by unknown authority")
        << c.name;
  }
  // The key's own certificate verifies against itself.
  auto self = Action("/ca", 1);
  self.InputData = ca.KeyCertificate->Raw;
  EXPECT_TRUE(verifyPKICertWithClassicKey(f, self));

  // A certificate of another ML-DSA CA with the same name is not vouched for.
  auto other = MlDsaCa("MLDSA65");
  FakeFetcher otherF(other);
  auto otherDer = signPKICertWithClassicKey(otherF, CertAction("EC256", ""));
  ASSERT_TRUE(otherDer) << otherDer.error().Message();
  self.InputData = *otherDer;
  EXPECT_EQ(Msg(verifyPKICertWithClassicKey(f, self)),
            "Failed to verify certificate: x509: certificate signed by unknown authority");
}

TEST(ClassicKeyCert, MlDsaRefusals) {
  auto ca = MlDsaCa("MLDSA44");
  auto otherParent = MlDsaCa("MLDSA44");
  otherParent.KeyCertificate = ca.KeyCertificate;  // a certificate of another key
  FakeFetcher f(ca), wrongParent(otherParent);

  // Two stages of reading the subject key: text without a PEM block fails at decoding, while a
  // proper block with meaningless content gets past that and fails at parsing. The parser's own
  // detail follows the second message, so just its start is compared.
  auto notPem = CertAction("RSA1024", "");
  notPem.PublicKeyPem = crypto_ex::ToBytes("not a PEM block");
  EXPECT_EQ(Msg(signPKICertWithClassicKey(f, notPem)), "failed to decode client public key PEM");
  auto badKey = CertAction("RSA1024", "");
  badKey.PublicKeyPem = crypto_ex::ToBytes(types::EncodePem("PUBLIC KEY", "garbage"));
  EXPECT_TRUE(Msg(signPKICertWithClassicKey(f, badKey)).starts_with("failed to parse client public key: "));
  EXPECT_EQ(Msg(signPKICertWithClassicKey(wrongParent, CertAction("RSA1024", ""))),
            "x509: provided PrivateKey doesn't match parent's PublicKey");
  auto rsaAlg = CertAction("RSA1024", "");
  types::X509Certificate tmpl;
  // The helper's template names no signature algorithm, so its JSON is read into a certificate,
  // given one that does not fit an ML-DSA key, and written back. An explicit mismatch is refused,
  // not replaced by the key's own algorithm.
  ASSERT_TRUE(json::Unmarshal(crypto_ex::AsString(rsaAlg.Input()), tmpl));
  tmpl.SignatureAlgorithm = types::X509SignatureAlgorithm{4};
  rsaAlg.InputData = crypto_ex::ToBytes(json::Marshal(tmpl).value());
  EXPECT_EQ(Msg(signPKICertWithClassicKey(f, rsaAlg)),
            "x509: requested SignatureAlgorithm does not match private key type");

  auto v = Action("/ca", 1);
  // The key and its certificate are in order here, so the failure comes from parsing the input.
  v.InputData = crypto_ex::ToBytes("not DER");
  EXPECT_TRUE(Msg(verifyPKICertWithClassicKey(f, v)).starts_with("failed to parse certificate. error: "));
}

}  // namespace
}  // namespace morvelin::sdk::internal
