/*
 * Checks reading, creating and completing requests by crossing two implementations: MakeCSR builds
 * input with OpenSSL's API for the package to read, and most requests the package creates are
 * parsed and verified with OpenSSL again. TemplateOf and ParsePrivateKey are the callbacks handed
 * to the creating functions, and RemoteSigner records what a signer is given. The tests share no
 * state and generate the keys they need. Error texts are compared literally or by their prefix, so
 * rewording a message in the package means changing it here too.
 */
#include "infra/pki_utils/csr.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/pki_utils/cert_builder.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/pki_utils/pki_testing.h"
#include "infra/types/certificate_ops.h"

namespace morvelin::pki_utils {
namespace {

using namespace testing;

std::string Hex(ByteView b) { return crypto_ex::HexEncode(b); }

using ReqPtr = std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)>;

// The value becomes the content of the extension's OCTET STRING unchanged, so a test can supply
// bytes OpenSSL's configuration syntax would not produce. The OID is dotted text.
struct RawExt {
  const char* oid;
  Bytes value;
};

// A request made with OpenSSL's own API: subject CN, extensions in
// OpenSSL's configuration syntax and raw ones.
std::string MakeCSR(const KeyHandle& key, const std::vector<std::pair<int, const char*>>& exts,
                    const std::vector<RawExt>& raw = {}, const char* pemType = "CERTIFICATE REQUEST") {
  ReqPtr req(X509_REQ_new(), X509_REQ_free);
  // Version 1 of PKCS #10 is encoded as 0.
  X509_REQ_set_version(req.get(), 0);
  AddName(X509_REQ_get_subject_name(req.get()), NID_commonName, "svc.example");
  X509_REQ_set_pubkey(req.get(), key.get());
  STACK_OF(X509_EXTENSION)* stack = sk_X509_EXTENSION_new_null();
  for (const auto& [nid, value] : exts) {
    X509V3_CTX ctx;
    // The context is an uninitialised local and X509V3_set_ctx does not fill in its configuration
    // database, so that member has to be cleared separately.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, nullptr, nullptr, req.get(), nullptr, 0);
    sk_X509_EXTENSION_push(stack, X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  }
  for (const auto& r : raw) {
    ASN1_OCTET_STRING* v = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(v, r.value.data(), static_cast<int>(r.value.size()));
    ASN1_OBJECT* obj = OBJ_txt2obj(r.oid, 1);
    // The extension takes copies of the object and the octet string, so both are still ours to
    // free. The extension itself belongs to the stack and goes with sk_X509_EXTENSION_pop_free.
    sk_X509_EXTENSION_push(stack, X509_EXTENSION_create_by_OBJ(nullptr, obj, 0, v));
    ASN1_OBJECT_free(obj);
    ASN1_OCTET_STRING_free(v);
  }
  // With nothing to add, the request gets no extensionRequest attribute at all, which is the case
  // the reader meets in the tests that pass an empty list.
  if (sk_X509_EXTENSION_num(stack) > 0) X509_REQ_add_extensions(req.get(), stack);
  sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
  const int type = EVP_PKEY_get_base_id(key.get());
  // Signing comes after everything else is set, because the signature covers the subject, key and
  // attributes. Ed25519 does its own hashing, and OpenSSL wants a null digest for it.
  X509_REQ_sign(req.get(), key.get(), type == EVP_PKEY_ED25519 ? nullptr : EVP_sha256());
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509_REQ allocates the buffer itself, which is why it is released
  // with OPENSSL_free below.
  const int n = i2d_X509_REQ(req.get(), &der);
  // The leading line of text makes each reading test also prove that anything before the block is
  // skipped.
  std::string pem = "garbage before the block\n-----BEGIN " + std::string(pemType) + "-----\n";
  pem += crypto_ex::Base64Encode(ByteView(der, static_cast<size_t>(n)));
  pem += "\n-----END " + std::string(pemType) + "-----\n";
  OPENSSL_free(der);
  return pem;
}

// The result is dereferenced unchecked, so this is only for text already known to be valid base64,
// such as KeyData.
std::string DecodeBase64(std::string_view s) { return crypto_ex::ToString(*crypto_ex::Base64Decode(s)); }

TEST(ExtractCSRData, FieldsOfAnOpenSSLRequest) {
  const KeyHandle key = GenRsa();
  const std::string pem =
      MakeCSR(key,
              {{NID_subject_alt_name, "DNS:a.example,DNS:b.example,IP:2001:db8::5"},
               {NID_key_usage, "critical,digitalSignature"},
               {NID_ext_key_usage, "serverAuth,emailProtection,clientAuth"}},
              {{"1.3.6.1.4.1.99.7", Bytes{0x16, 0x01, 'v'}}});
  auto obj = ExtractCSRDataFromPem(crypto_ex::AsBytes(pem));
  ASSERT_TRUE(obj) << obj.error().Message();
  EXPECT_EQ(obj->CommonName, "svc.example");
  EXPECT_EQ(obj->AltNames, "a.example,b.example");
  EXPECT_EQ(obj->URISANs, "");
  EXPECT_EQ(obj->IpAddrs, "2001:db8::5");
  // The request also asks for emailProtection, which is dropped without an error because only
  // three usages have a name here.
  EXPECT_EQ(obj->ExtKeyUsage, "serverauth,clientauth");
  // The raw value 16 01 76 is an IA5String of one character, and only its text is reported. The
  // alternative names and both usage extensions do not show up a second time among the extra ones.
  EXPECT_EQ(obj->ExtraExtensions, (ExtraExtensions{{"1.3.6.1.4.1.99.7", "v"}}));
  // Raw is the input as received, including the line of text before the block.
  EXPECT_EQ(crypto_ex::ToString(obj->Raw), pem);
  const std::string keyPem = DecodeBase64(obj->KeyData);
  EXPECT_EQ(PemBlockType(keyPem), "RSA PUBLIC KEY");
  auto again = crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPublicKeyFromPEM(crypto_ex::AsBytes(keyPem));
  ASSERT_TRUE(again) << again.error().Message();
  // EVP_PKEY_eq returns 1 for equal keys and zero or a negative number otherwise, so the result is
  // compared with 1 and not taken as a boolean.
  EXPECT_EQ(EVP_PKEY_eq(again->pkey(), key.get()), 1);

  // The same request as base64 of its PEM text (line breaks allowed).
  std::string b64 = crypto_ex::Base64Encode(crypto_ex::AsBytes(pem));
  b64.insert(20, "\n");
  auto fromBase64 = ExtractCSRDataFromBase64(b64);
  ASSERT_TRUE(fromBase64) << fromBase64.error().Message();
  EXPECT_EQ(fromBase64->AltNames, "a.example,b.example");
  EXPECT_EQ(ExtractCSRDataFromBase64("not base64!").error().Message(), "failed to decode CSR data from base64");
}

TEST(ExtractCSRData, OnlyKnownExtensionsAndOddBlocks) {
  const KeyHandle key = GenEc("P-256");
  // The extended key usage OID is given 04 00, an empty OCTET STRING where a SEQUENCE of usages
  // belongs. The block also carries the older NEW CERTIFICATE REQUEST label, which must not stop
  // it from being read.
  auto obj = ExtractCSRDataFromPem(crypto_ex::AsBytes(MakeCSR(
      key, {{NID_subject_alt_name, "URI:https://svc.example/x,IP:10.1.2.3"}, {NID_key_usage, "keyAgreement"}},
      {{"2.5.29.37", Bytes{0x04, 0x00}}}, "NEW CERTIFICATE REQUEST")));
  ASSERT_TRUE(obj) << obj.error().Message();
  // An extension the reader knows stays out of the extra ones even when its value cannot be
  // parsed.
  EXPECT_TRUE(obj->ExtraExtensions.empty());
  EXPECT_EQ(obj->ExtKeyUsage, "");  // malformed value: empty, no error
  EXPECT_EQ(obj->URISANs, "https://svc.example/x");
  EXPECT_EQ(obj->IpAddrs, "10.1.2.3");
  // An EC key comes back in the generic PUBLIC KEY form, whereas the RSA key of the previous test
  // used the RSA PUBLIC KEY form.
  EXPECT_EQ(PemBlockType(DecodeBase64(obj->KeyData)), "PUBLIC KEY");
  auto noExt = ExtractCSRDataFromPem(crypto_ex::AsBytes(MakeCSR(key, {})));
  ASSERT_TRUE(noExt);
  EXPECT_TRUE(noExt->ExtraExtensions.empty());
  EXPECT_EQ(noExt->AltNames, "");
}

TEST(ParseCSR, Refusals) {
  EXPECT_EQ(ExtractCSRDataFromPem(crypto_ex::AsBytes(std::string("no block here"))).error().Message(),
            "invalid CSR data received: csr contains no data");
  const std::string notACSR = "-----BEGIN CERTIFICATE REQUEST-----\nMAMCAQA=\n-----END CERTIFICATE REQUEST-----\n";
  auto bad = ParseCSR(crypto_ex::AsBytes(notACSR));
  ASSERT_FALSE(bad);
  // Calling rfind with position 0 is a starts-with test. Only the package's own prefix is fixed;
  // the detail after it is left open.
  EXPECT_EQ(bad.error().Message().rfind("can't parse provided CSR. error: ", 0), 0u) << bad.error().Message();

  // A request whose signature does not verify is refused: flip one byte of
  // the signature (the last byte of the DER).
  const std::string pem = MakeCSR(GenRsa(), {{NID_subject_alt_name, "DNS:a.example"}});
  // The first match of five dashes and a newline is the end of the BEGIN line, as the text before
  // it holds no dashes; 6 is the length of that match.
  auto block = pem.substr(pem.find("-----\n") + 6);
  block = block.substr(0, block.find("\n-----END"));
  Bytes der = *crypto_ex::Base64Decode(block);
  // The signature BIT STRING is the last element of a request, so changing a bit of it leaves
  // every length intact. Parsing still succeeds and only the verification can fail.
  der.back() ^= 0x01;
  const std::string tampered = "-----BEGIN CERTIFICATE REQUEST-----\n" + crypto_ex::Base64Encode(der) +
                               "\n-----END CERTIFICATE REQUEST-----\n";
  EXPECT_EQ(ExtractCSRDataFromPem(crypto_ex::AsBytes(tampered)).error().Message(),
            "invalid CSR data received: can't parse provided CSR. error: x509: certificate request signature is "
            "invalid");

  // This request is well formed and its signature verifies, so the refusal concerns the key type
  // alone and lacks the "invalid CSR data received" prefix. ExtractPublicKeyFromCsr puts a prefix
  // of its own before the same message.
  const std::string ed = MakeCSR(GenEd25519(), {});
  EXPECT_EQ(ExtractCSRDataFromPem(crypto_ex::AsBytes(ed)).error().Message(),
            "CSR signed with unsupported private key algorithm: Ed25519");
  EXPECT_EQ(ExtractPublicKeyFromCsr(ed).error().Message(),
            "invalid key data to decode: CSR signed with unsupported private key algorithm: Ed25519");
  EXPECT_EQ(ExtractPublicKeyFromCsr("").error().Message(), "invalid CSR data received: csr contains no data");
  auto ecKey = ExtractPublicKeyFromCsr(MakeCSR(GenEc("P-384"), {}));
  ASSERT_TRUE(ecKey) << ecKey.error().Message();
  EXPECT_EQ(PemBlockType(*ecKey), "PUBLIC KEY");
}

// A stand-in for the template package: subject, names and key usage of
// the information record.
Result<CertificateRequestTemplate> TemplateOf(const types::CreateCsrInfo& info) {
  CertificateRequestTemplate t;
  t.Subject.CommonName = info.CommonName;
  t.DNSNames = info.DNSNames;
  // Leaving the algorithm unknown lets the builder choose one from the key. The fragment test
  // further down depends on that choice being SHA-256 for its RSA key.
  t.SignatureAlgorithm = info.HashAlgorithm == "sha384" ? kSHA384WithRSA : kUnknownSignatureAlgorithm;
  // The parsed address is dereferenced unchecked, so the records in these tests must hold valid IP
  // addresses.
  for (const auto& ip : info.IpAddresses) t.IPAddresses.push_back(*ParseIP(ip));
  MORVELIN_TRY(ku, MarshalKeyUsage(info.KeyUsage, info.Critical));
  t.ExtraExtensions.push_back(ku);
  return t;
}

Result<KeyHandle> ParsePrivateKey(const types::ClassicKeyType&, ByteView value) {
  // OpenSSL advances the pointer it is given, hence the local copy. The key type argument is
  // ignored because d2i_AutoPrivateKey recognises the kind of key from the DER structure.
  const unsigned char* p = value.data();
  EVP_PKEY* k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(value.size()));
  if (k == nullptr) return Fail("unsupported key");
  return Adopt(k);
}

Bytes PrivateDER(const KeyHandle& key) {
  unsigned char* der = nullptr;
  // For RSA and EC keys this writes the traditional encoding, which d2i_AutoPrivateKey in
  // ParsePrivateKey can tell apart without being told the type.
  const int n = i2d_PrivateKey(key.get(), &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

ReqPtr ParseReqPEM(const std::string& pem) {
  // The BIO reads directly from the string without copying it, so the string has to outlive the
  // BIO. A failed parse gives a null pointer, which the callers assert on first.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  ReqPtr req(PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr), X509_REQ_free);
  BIO_free(bio);
  return req;
}

TEST(CreateCsr, SignedByTheKeyAndOptionallyExported) {
  struct Case {
    const char* name;
    KeyHandle key;
    const char* keyBlock;
  } cases[] = {{"rsa", GenRsa(), "RSA PRIVATE KEY"}, {"ec", GenEc("P-256"), "EC PRIVATE KEY"}};
  for (auto& c : cases) {
    types::CreateCsrInfo info;
    info.CommonName = "csr.example";
    info.DNSNames = {"csr.example"};
    info.IpAddresses = {"192.0.2.7"};
    info.KeyUsage = 5;
    // One side is turned into a std::string so that the text is compared; two character pointers
    // would compare addresses.
    info.KeyType = types::ClassicKeyType(c.name == std::string("rsa") ? "RSA2048" : "EC256");
    info.KeyValue = PrivateDER(c.key);
    info.ExportPrivateKey = true;
    auto out = CreateCsr(info, TemplateOf, ParsePrivateKey);
    ASSERT_TRUE(out) << c.name << ": " << out.error().Message();
    EXPECT_EQ(PemBlockType(*out), "CERTIFICATE REQUEST") << c.name;
    // Starting at 10 steps past the start of the first BEGIN line at offset 0, so a hit is the
    // header of a second block. The same search finds nothing when no key is exported.
    const auto second = out->find("-----BEGIN ", 10);
    ASSERT_NE(second, std::string::npos) << c.name;
    EXPECT_EQ(PemBlockType(out->substr(second)), c.keyBlock);
    ReqPtr req = ParseReqPEM(*out);
    ASSERT_TRUE(req) << c.name;
    // OpenSSL checks the signature with the original key and not the one embedded in the request,
    // so a request built around another key would fail.
    EXPECT_EQ(X509_REQ_verify(req.get(), c.key.get()), 1) << c.name;
    auto obj = ExtractCSRDataFromPem(crypto_ex::AsBytes(*out));
    ASSERT_TRUE(obj) << obj.error().Message();
    EXPECT_EQ(obj->AltNames, "csr.example");
    EXPECT_EQ(obj->IpAddrs, "192.0.2.7");

    info.ExportPrivateKey = false;
    auto only = CreateCsr(info, TemplateOf, ParsePrivateKey);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->find("-----BEGIN ", 10), std::string::npos);
  }
  types::CreateCsrInfo bad;
  bad.KeyValue = {1, 2, 3};
  // The parser's error reaches the caller unchanged, with no prefix added.
  EXPECT_EQ(CreateCsr(bad, TemplateOf, ParsePrivateKey).error().Message(), "unsupported key");
}

// A signer whose private key is elsewhere: it sees only digests.
class RemoteSigner : public Signer {
 public:
  explicit RemoteSigner(KeyHandle key) : inner_(std::move(key)) {}
  // Only the public half is handed out, so the code under test cannot sign by itself and has to go
  // through Sign.
  KeyHandle Public() const override { return PublicOnly(inner_.PrivateKey()); }
  Result<Bytes> Sign(ByteView digest, const SignerOpts& opts) const override {
    digests.emplace_back(digest.begin(), digest.end());
    hashes.push_back(opts.HashFunc);
    return inner_.Sign(digest, opts);
  }
  // Sign is const, so the records are mutable. Entries with the same index in both vectors belong
  // to the same call.
  mutable std::vector<Bytes> digests;
  mutable std::vector<std::optional<crypto_ex::Hash>> hashes;

 private:
  KeySigner inner_;
};

TEST(CreateCsrWithSigner, SignerSeesTheDigestOfTheRequestInfo) {
  const KeyHandle key = GenRsa();
  RemoteSigner signer(key);
  types::CreateCsrInfo info;
  info.CommonName = "remote.example";
  info.HashAlgorithm = "sha384";
  auto pem = CreateCsrWithSigner(info, signer, TemplateOf);
  ASSERT_TRUE(pem) << pem.error().Message();
  ReqPtr req = ParseReqPEM(*pem);
  ASSERT_TRUE(req);
  EXPECT_EQ(X509_REQ_verify(req.get(), key.get()), 1);
  // One request means one call to the signer; a second one would cost an extra operation on a
  // remote key.
  ASSERT_EQ(signer.digests.size(), 1u);
  EXPECT_EQ(signer.hashes[0], crypto_ex::Hash::SHA384);
  auto tmpl = TemplateOf(info);
  // The expected digest is computed from a TBS built a second time, which works because the
  // encoding is deterministic and depends only on the template and the public key.
  EXPECT_EQ(signer.digests[0],
            crypto_ex::HashData(crypto_ex::Hash::SHA384, buildCSRRequestTBS(&*tmpl, signer.Public())->TBS));
}

TEST(CreateCertificateRequest, RSAPSSRequestVerifies) {
  const KeyHandle key = GenRsa();
  CertificateRequestTemplate t;
  t.Subject.CommonName = "pss";
  t.SignatureAlgorithm = kSHA384WithRSAPSS;
  auto pem = CreateCertificateRequest(t, KeySigner(key));
  ASSERT_TRUE(pem) << pem.error().Message();
  ReqPtr req = ParseReqPEM(*pem);
  ASSERT_TRUE(req);
  // OpenSSL takes the PSS hash and salt length from the request's algorithm identifier, so success
  // shows that these parameters agree with the signature made.
  EXPECT_EQ(X509_REQ_verify(req.get(), key.get()), 1);
}

TEST(BuildCSRRequestTBS, DeterministicEncoding) {
  const KeyHandle key = GenEc("P-256");
  CertificateRequestTemplate t;
  t.Subject.CommonName = "tbs";
  t.RawSubject = {0x30, 0x03, 0x01, 0x01, 0x00};  // ignored: the name is encoded
  auto tbs = buildCSRRequestTBS(&t, key);
  ASSERT_TRUE(tbs) << tbs.error().Message();
  // The attributes field is not optional in PKCS #10, so a template without extensions still ends
  // in an empty [0] element, a0 00.
  EXPECT_EQ(Hex(ByteView(tbs->TBS).last(2)), "a000");
  EXPECT_NE(Hex(tbs->TBS).find(Hex(*MarshalName(t.Subject))), std::string::npos);
  // Identical bytes on every call are a requirement: the digest may be signed elsewhere first, and
  // the request is then rebuilt around that signature.
  EXPECT_EQ(tbs->TBS, buildCSRRequestTBS(&t, key)->TBS);
  // The identifier has no parameters: the ten bytes announced by 0a are filled by the OID alone,
  // 06 08 and its eight bytes.
  EXPECT_EQ(Hex(tbs->AlgorithmIdentifier), "300a06082a8648ce3d040302");

  // A supplied SAN is carried in the extension request; none is built.
  t.DNSNames = {"built.example"};
  // The value is a SEQUENCE holding one dNSName (tag 82) with the text z, deliberately different
  // from DNSNames so that the result shows which source was used.
  t.ExtraExtensions = {Extension{{2, 5, 29, 17}, false, Bytes{0x30, 0x03, 0x82, 0x01, 'z'}}};
  auto exts = buildCSRExtensions(t);
  ASSERT_TRUE(exts);
  ASSERT_EQ(exts->size(), 1u);
  EXPECT_EQ(Hex(exts->at(0).Value), "300382017a");
  t.ExtraExtensions.clear();
  // With the supplied extension gone, the SAN is built from DNSNames. It is not critical here,
  // where the subject has a name.
  exts = buildCSRExtensions(t);
  ASSERT_EQ(exts->size(), 1u);
  EXPECT_FALSE(exts->at(0).Critical);

  EXPECT_EQ(buildCSRRequestTBS(nullptr, key).error().Message(), "csr template is required");
}

TEST(AssembleCSRFromMPCDecryptResults, FragmentsCompleteAVerifiableRequest) {
  const auto& rsa = *crypto_ex::SharedCryptoAdapter().Rsa();
  auto priv = rsa.GenerateRSA2048Key();
  ASSERT_TRUE(priv);
  const crypto_ex::RsaPublicKey& pub = priv->Public();
  auto fragments = rsa.SplitPrvKey(*crypto_ex::SystemRandSource(), *priv, 3, nullptr);
  ASSERT_TRUE(fragments) << fragments.error().Message();

  types::CreateCsrInfo info;
  info.CommonName = "mpc.example";
  info.DNSNames = {"mpc.example"};
  info.KeyUsage = 1;
  // What the platform prepares: the PKCS #1 v1.5 encoding of the digest of
  // the same TBS.
  auto tmpl = TemplateOf(info);
  // The TBS contains the public key, so it must be built with the key whose private half was
  // split.
  auto tbs = buildCSRRequestTBS(&*tmpl, KeyOf(pub));
  ASSERT_TRUE(tbs);
  // The modulus is passed because PKCS #1 v1.5 pads the digest to the modulus length.
  auto em = rsa.MpcPreSignPKCS1v15(pub.N(), crypto_ex::Hash::SHA256,
                                   crypto_ex::HashData(crypto_ex::Hash::SHA256, tbs->TBS));
  ASSERT_TRUE(em) << em.error().Message();
  std::vector<crypto_ex::BigInt> partials;
  for (const auto& f : *fragments) {
    // Each fragment is applied to the same encoded message, read as a big-endian integer, and
    // gives one partial result; 65537 is the public exponent.
    partials.push_back(*f->Decrypt(crypto_ex::SystemRandSource().get(), crypto_ex::BigInt::FromBytes(*em), 65537));
  }

  // The TBS is rebuilt here from the information, so info and the template function must be the
  // same as when the digest was prepared, or the combined signature would not fit the request.
  auto pem = AssembleCSRFromMPCDecryptResults(pub, *em, partials, info, TemplateOf);
  ASSERT_TRUE(pem) << pem.error().Message();
  auto obj = ExtractCSRDataFromPem(crypto_ex::AsBytes(*pem));  // verifies the signature
  ASSERT_TRUE(obj) << obj.error().Message();
  EXPECT_EQ(obj->CommonName, "mpc.example");

  // With two of three partial results the signature cannot be completed, and the caller gets an
  // error and no request.
  partials.pop_back();
  EXPECT_EQ(AssembleCSRFromMPCDecryptResults(pub, *em, partials, info, TemplateOf).error().Message(),
            "failed to complete csr signature: rsa-mpc: internal error");
}

TEST(PrepareCSRAccessCredsSigning, ChecksAndDecoding) {
  EXPECT_EQ(PrepareCSRAccessCredsSigning(nullptr).error().Message(), "missing csr access credentials");
  duz::CSRAccessCredsReplyObj creds;
  creds.KeyItemType = types::ItemType("CLASSIC_KEY");
  creds.KeySigningCreds.RestrictedCipher = "not base64!";
  // The cipher is invalid as well, yet the key type is what gets reported, so that check comes
  // before the decoding.
  EXPECT_EQ(PrepareCSRAccessCredsSigning(&creds).error().Message(),
            "classic key CSR must be generated through gateway");

  creds.KeyItemType = types::ItemType("RSA2048");
  // With an accepted key type, the same bad cipher is now what makes the call fail. The steps
  // below repair one field at a time, so their order matters.
  EXPECT_FALSE(PrepareCSRAccessCredsSigning(&creds));
  creds.KeySigningCreds.RestrictedCipher = crypto_ex::Base64Encode(Bytes{1, 2, 3});
  creds.SignerPubKeyBase64 = "@@";
  auto badKey = PrepareCSRAccessCredsSigning(&creds);
  ASSERT_FALSE(badKey);
  // Two prefixes are expected, one from the preparation and one from the base64 step of the key
  // parser.
  EXPECT_EQ(badKey.error().Message().rfind("failed to parse signer public key: failed to decode public key value: ", 0),
            0u)
      << badKey.error().Message();

  const KeyHandle key = GenRsa();
  // The field takes base64 of the bare DER SubjectPublicKeyInfo, without PEM lines.
  creds.SignerPubKeyBase64 = crypto_ex::Base64Encode(*MarshalPKIXPublicKey(key));
  auto ok = PrepareCSRAccessCredsSigning(&creds);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->Cipher, (Bytes{1, 2, 3}));
  EXPECT_EQ(EVP_PKEY_eq(ok->SignerKey.pkey(), key.get()), 1);
}

}  // namespace
}  // namespace morvelin::pki_utils
