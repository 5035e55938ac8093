// QMX RSA keys end to end: keys created or uploaded over three key-fragment
// fakes that keep real fragments, then used through the client; every
// signature and ciphertext is checked with OpenSSL and the key's public half.
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "infra/crypto_ex/ecdsa.h"
#include "sdk/internal/qmx_rsa_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using qmxrsatest::query;

// The shared adapter's RSA engine. The tests use it for work on a whole key, such as a signature
// made without fragments, to compare with what the client assembles.
const crypto_ex::RsaEngine& engine() { return *crypto_ex::SharedCryptoAdapter().Rsa(); }

// Gives "" for a success, so comparing with "" asserts success and prints the message when the
// comparison fails.
std::string errorOf(const auto& r) { return r.has_value() ? "" : r.error().Message(); }

// The caller passes the finished digest, not the message. SHA-256 is named twice, once as text and
// once as the numeric identifier. Version 0 stands for the key's last version, as
// KeyVersionOfSignaturesAndDecryption shows.
types::SignAsymmetricInput signInput(const std::string& key, const Bytes& digest, int32_t version = 0) {
  types::SignAsymmetricInput in;
  in.KeySelectionInput.KeyName = key;
  in.Version = version;
  in.HashFunc = "sha-256";
  in.Hash = types::kHashSHA256;
  in.Hashed = digest;
  return in;
}

types::VerifyAsymmetricInput verifyInput(const std::string& key, const Bytes& digest, const Bytes& sig) {
  types::VerifyAsymmetricInput in;
  in.KeySelectionInput.KeyName = key;
  in.HashFunc = "sha-256";
  in.Hash = types::kHashSHA256;
  in.Hashed = digest;
  in.Signature = sig;
  return in;
}

types::DecryptPKCS1v15Input decryptInput(const std::string& key, const Bytes& cipher) {
  types::DecryptPKCS1v15Input in;
  in.KeySelectionInput.KeyName = key;
  in.Cipher = cipher;
  return in;
}

// The deleter travels with the shared_ptr, so a key can be held across several uploads and checks
// and is freed with its last owner.
std::shared_ptr<EVP_PKEY> newKey(int bits) {
  std::shared_ptr<EVP_PKEY> k(EVP_RSA_gen(bits), EVP_PKEY_free);
  return k;
}

// A self-signed certificate of the key (DER).
Bytes selfSigned(EVP_PKEY* key) {
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
  // The validity starts a minute in the past, so a small clock difference cannot make the
  // certificate not yet valid. It ends an hour from now.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
  X509_set_pubkey(x.get(), key);
  // This pointer belongs to the certificate, so adding the entry changes the subject in place. The
  // issuer is copied from it below and therefore has to be set after the entry is added.
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qmx rsa"), -1,
                             -1, 0);
  X509_set_issuer_name(x.get(), name);
  // The signature covers the fields set above, so signing comes last; a change after this line
  // would invalidate it.
  X509_sign(x.get(), key, EVP_sha256());
  // A null output pointer makes i2d_X509 allocate the buffer. The bytes are copied out before
  // OPENSSL_free releases it.
  unsigned char* der = nullptr;
  int len = i2d_X509(x.get(), &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// Writes the private key as unencrypted PEM, with neither cipher nor passphrase, into a memory
// BIO.
std::string pemOf(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // The data pointer refers to the BIO's own buffer, so the text must be copied into the returned
  // string before the BIO is freed on return.
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

// The upload of an existing OpenSSL key through the client.
types::UploadRSAKeyInput uploadInput(const std::string& name, EVP_PKEY* key, int64_t split = 3) {
  types::UploadRSAKeyInput in;
  in.Name = name;
  // The type name follows from the key itself: a 2048-bit key gives "RSA2048". Tests that need a
  // size mismatch therefore only have to pass a key of another size.
  in.Algorithm = "RSA" + std::to_string(EVP_PKEY_get_bits(key));
  // The default of 3 gives one fragment to each of the three regular servers. Tests that add the
  // scripted server pass 4, because a split level below the number of servers is refused.
  in.SplitLevel = split;
  in.RSAPrivateKey = types::RSAKeyPEM{pemOf(key)};
  return in;
}

// Adds nothing to the platform fixture, which supplies the fakes and request helpers. It gives the
// suite its name and serves as the base of the PKCS#12 fixture.
class QmxRsa : public qmxrsatest::QmxRsaPlatform {};

// Takes one created key through both signature schemes, decryption, encryption and public-key
// export. OpenSSL works from the item's public value alone, so an error shared by the client's own
// signing and verifying code would still show.
TEST_F(QmxRsa, CreatedKeySignsDecryptsAndVerifies) {
  auto c = newClient();
  types::CreateKeyInput create;
  create.Name = "/keys/rsa";
  create.Alg = "RSA2048";
  create.SplitLevel = 3;
  create.Tags = {"a", "b"};
  auto created = c->CreateKey(create);
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(created.has_value()) << created.error().Message();
  EXPECT_EQ(created->ItemId, 101);
  EXPECT_EQ(created->DisplayId, "d101");

  // Each server holds its own fragment; the item carries the upload proof.
  std::set<std::vector<uint8_t>> frags;
  // The set drops duplicates, so a size of 3 means that no two servers hold the same fragment. An
  // empty fragment would still count as one distinct value, which is why it is ruled out
  // separately.
  for (auto& k : kfms_) frags.insert(k->RsaFragment("/keys/rsa"));
  EXPECT_EQ(frags.size(), 3u);
  EXPECT_FALSE(frags.count({}));
  auto posts = requestsTo("POST", "/item");
  ASSERT_EQ(posts.size(), 1u);
  // Numbers in the parsed body arrive as double, hence the As<double>() below. The size is in
  // bytes: 2048 / 8 = 256.
  auto body = *json::ParseAny(posts[0].body).value().As<AnyMap>();
  EXPECT_EQ(*body.at("item_type").As<std::string>(), "RSA2048");
  EXPECT_EQ(*body.at("size").As<double>(), 256);
  EXPECT_EQ(*body.at("split_level").As<double>(), 3);
  EXPECT_EQ(*body.at("tags").As<std::string>(), "a,b");
  // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
  // with". The other prefix checks in these tests work the same way.
  EXPECT_EQ(body.at("upload_rsa_key_creds").As<std::string>()->rfind("upload-/keys/rsa-", 0), 0u);

  auto pub = opensslKey(item("/keys/rsa")->PublicValue);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(pub.get()), 2048);
  const Bytes digest = sha256("the message");

  auto pkcs1 = c->SignPKCS1v15(signInput("/keys/rsa", digest));
  ASSERT_TRUE(pkcs1.has_value()) << pkcs1.error().Message();
  // An RSA signature is as long as the modulus, here 2048 / 8 = 256 bytes.
  EXPECT_EQ(pkcs1->Result.size(), 256u);
  // The last argument selects the scheme: false for PKCS#1 v1.5 here, true for PSS below.
  EXPECT_TRUE(opensslVerify(pub.get(), digest, pkcs1->Result, false));
  EXPECT_EQ(errorOf(c->VerifyPKCS1v15(verifyInput("/keys/rsa", digest, pkcs1->Result))), "");

  auto pss = c->SignRsaSsaPss(signInput("/keys/rsa", digest));
  ASSERT_TRUE(pss.has_value()) << pss.error().Message();
  EXPECT_TRUE(opensslVerify(pub.get(), digest, pss->Result, true));
  EXPECT_EQ(errorOf(c->VerifyRsaSsaPss(verifyInput("/keys/rsa", digest, pss->Result))), "");

  const Bytes cipher = opensslEncrypt(pub.get(), "session secret");
  auto plain = c->DecryptPKCS1v15(decryptInput("/keys/rsa", cipher));
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(crypto_ex::ToString(plain->Result), "session secret");

  // The client's own encryption opens with the fragments too.
  types::EncryptPKCS1v15Input enc;
  enc.KeySelectionInput.KeyName = "/keys/rsa";
  enc.Message = crypto_ex::ToBytes(std::string_view("round trip"));
  // The padding is random, so two encryptions of one message differ. The test therefore checks the
  // length and decrypts the result instead of comparing ciphertexts.
  auto ct = c->EncryptPKCS1v15(enc);
  ASSERT_TRUE(ct.has_value()) << ct.error().Message();
  EXPECT_EQ(ct->Result.size(), 256u);
  EXPECT_EQ(crypto_ex::ToString(c->DecryptPKCS1v15(decryptInput("/keys/rsa", ct->Result)).value().Result),
            "round trip");

  auto pem = c->ObtainRSAPubKey({.KeyName = "/keys/rsa"});
  ASSERT_TRUE(pem.has_value()) << pem.error().Message();
  // The length -1 tells OpenSSL to read up to the terminating NUL. The BIO reads the PEM text in
  // place without copying it, so pem must outlive bio.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->Result->PEM.data(), -1), BIO_free);
  std::shared_ptr<EVP_PKEY> read(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  ASSERT_NE(read, nullptr);
  // EVP_PKEY_eq returns 1 for equal keys, 0 for different ones and negative values when it cannot
  // compare them, so a plain truth test would accept the negative results too.
  EXPECT_EQ(EVP_PKEY_eq(read.get(), pub.get()), 1);
}

// Starts from two genuine signatures and changes one thing per case: a bit of the signature, the
// digest, or the digest's length.
TEST_F(QmxRsa, SignatureChecksRefuseWhatDoesNotMatch) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/up", key.get()))), "");
  const Bytes digest = sha256("signed");
  Bytes sig = c->SignPKCS1v15(signInput("/keys/up", digest)).value().Result;
  Bytes pss = c->SignRsaSsaPss(signInput("/keys/up", digest)).value().Result;
  Bytes flipped = sig;
  // Changing one bit in the middle keeps the length at 256 bytes, so the refusal comes from the
  // signature's value and not from a size check.
  flipped[100] ^= 1;
  Bytes flippedPss = pss;
  flippedPss[100] ^= 1;
  const Bytes other = sha256("other");
  struct Case {
    std::string name;
    // Holds the finished result: the verification runs while the table is built, and the loop
    // below merely compares messages.
    Result<types::VerifyAsymmetricOutput> got;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({"pkcs1 flipped byte", c->VerifyPKCS1v15(verifyInput("/keys/up", digest, flipped)),
                   "crypto/rsa: verification error"});
  cases.push_back({"pkcs1 other digest", c->VerifyPKCS1v15(verifyInput("/keys/up", other, sig)),
                   "crypto/rsa: verification error"});
  cases.push_back({"pss flipped byte", c->VerifyRsaSsaPss(verifyInput("/keys/up", digest, flippedPss)),
                   "crypto/rsa: verification error"});
  cases.push_back({"pss other digest", c->VerifyRsaSsaPss(verifyInput("/keys/up", other, pss)),
                   "crypto/rsa: verification error"});
  // One byte short of the 32 that SHA-256 yields. The size is reported with its own message,
  // distinct from a mismatch.
  auto shortDigest = verifyInput("/keys/up", Bytes(31, 1), sig);
  cases.push_back({"digest of the wrong size", c->VerifyPKCS1v15(shortDigest),
                   "crypto/rsa: input must be hashed message"});
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(errorOf(tc.got), tc.want);
  }
}

// Checks that the combined fragments act as the uploaded exponent, and that this exponent does not
// itself appear in the requests.
TEST_F(QmxRsa, UploadedKeySignsExactlyAsTheWholeKey) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/mine", key.get()))), "");
  // Parsed from the same PEM text that was uploaded, so it is the reference for both the signature
  // bytes and the private exponent searched for below.
  auto whole = engine().ParsePrivateKey(crypto_ex::AsBytes(pemOf(key.get()))).value();

  // PKCS#1 v1.5 is deterministic: the fragments give the whole key's bytes.
  const Bytes digest = sha256("contract");
  auto sig = c->SignPKCS1v15(signInput("/keys/mine", digest));
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  // Sign gets the message and hashes it, whereas the client got the digest. The bytes agree
  // because both sides end up signing SHA-256 of "contract".
  EXPECT_EQ(sig->Result, engine().Sign(crypto_ex::AsBytes("contract"), whole).value());

  // A PSS signature of the whole key verifies through the client.
  auto pss = engine().SignPssSsa(digest, crypto_ex::Hash::SHA256, whole).value();
  EXPECT_EQ(errorOf(c->VerifyRsaSsaPss(verifyInput("/keys/mine", digest, pss))), "");

  // Only the public half and fragments left the client.
  auto creds = requestsTo("GET", "/upload-rsa-key-creds");
  ASSERT_EQ(creds.size(), 1u);
  EXPECT_EQ(query(creds[0], "item_type"), "RSA2048");
  EXPECT_EQ(query(creds[0], "split_level"), "3");
  EXPECT_EQ(query(creds[0], "overwrite"), "false");
  EXPECT_EQ(opensslKey(query(creds[0], "public_value")) != nullptr, true);
  // The private exponent in standard base64, the text form that is looked for in bodies and query
  // values.
  const std::string d = crypto_ex::Base64Encode(whole.D().ToBytes());
  for (auto& r : duz_->Requests()) {
    EXPECT_EQ(r.body.find(d), std::string::npos);
    for (auto& [k, vs] : r.query)
      for (auto& v : vs) EXPECT_EQ(v.find(d), std::string::npos) << k;
  }
  // Each key-fragment server receives its share as fragment_value. A value equal to d would mean
  // that one server got the whole exponent instead of a fragment.
  for (auto& k : kfms_)
    for (auto& r : k->Server().Requests()) EXPECT_NE(query(r, "fragment_value"), d);
}

// The customer's fragment is one addend of the private exponent, so without its partial result the
// product of the servers' partials is not a valid signature.
TEST_F(QmxRsa, CustomerFragmentTakesPartInEverySignature) {
  auto doc = std::make_shared<CustomerFragmentsConfigJson>();
  customer_fragment::CustomerFragmentConfig cf;
  cf.Id = "cf-1";
  cf.Value =
      crypto_ex::Base64Encode(crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(64).value());
  cf.FragmentType = "standard";
  doc->Fragments.push_back(cf);
  // This client is given the fragment document; the later one is created without it.
  auto c = newClient(doc);
  types::CreateKeyInput create;
  create.Name = "/keys/cf";
  create.Alg = "RSA2048";
  create.SplitLevel = 3;
  create.CustomerFragmentID = "cf-1";
  ASSERT_EQ(errorOf(c->CreateKey(create)), "");
  // The credentials request names the customer fragment by its id. The same id comes back in the
  // error text of the client that lacks the fragment.
  EXPECT_EQ(query(requestsTo("GET", "/upload-rsa-key-creds")[0], "customer_fragment_id"), "cf-1");

  auto pub = opensslKey(item("/keys/cf")->PublicValue);
  const Bytes digest = sha256("with the customer's share");
  auto sig = c->SignPKCS1v15(signInput("/keys/cf", digest));
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  EXPECT_TRUE(opensslVerify(pub.get(), digest, sig->Result, false));
  // Decryption needs the customer's partial just as signing does, so it is checked with the same
  // key.
  auto plain = c->DecryptPKCS1v15(decryptInput("/keys/cf", opensslEncrypt(pub.get(), "k")));
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(crypto_ex::ToString(plain->Result), "k");

  // A client without the customer's fragment cannot sign.
  customer_fragment::SetStoredCustomerFragments({});
  // The stored fragments are set through a free function, not on one client, so they have to be
  // emptied before this client is created; otherwise cf-1 could still be found.
  auto without = newClient();
  EXPECT_EQ(
      errorOf(without->SignPKCS1v15(signInput("/keys/cf", digest))),
      "failed to extract customer fragment, error: customer fragment cf-1 is required for this operation "
      "but not available");
}

// Each case makes the upload fail at a different point. The missing item request then shows that
// the item is created after the fragments have been proven, not before.
TEST_F(QmxRsa, NoItemWithoutAProvenUpload) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    int64_t split;
    // Compared as a prefix, since the text that follows can depend on the failing server's answer.
    std::string wantPrefix;
  };
  std::vector<Case> cases = {
      {"a server answers a wrong test signature",
       [this] {
         // The scripted server joins the three regular ones, so this case splits the key four
         // ways. Its false partial result spoils the product, which the comparison with the whole
         // key's signature detects.
         scripted_ = std::make_unique<qmxrsatest::ScriptedKfm>();
         scripted_->Lie();
       },
       4, "rsa-mpc: internal error"},
      {"a server fails", [this] { kfms_[1]->SetStatus(500); }, 3, "invalid test signature. Error: "},
      {"more servers than fragments", [] {}, 2,
       "split level 2 is lower than the number of key-fragment servers (3)"},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Undoes what the previous case arranged, before arrange() runs: the scripted server goes
    // away, status 0 restores normal answers, and the request log starts empty.
    scripted_.reset();
    kfms_[1]->SetStatus(0);
    duz_->ClearRequests();
    tc.arrange();
    auto c = newClient();
    std::shared_ptr<EVP_PKEY> key = newKey(2048);
    auto r = c->UploadRSAKey(uploadInput("/keys/bad", key.get(), tc.split));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message().rfind(tc.wantPrefix, 0), 0u) << r.error().Message();
    EXPECT_TRUE(requestsTo("POST", "/item").empty());
    EXPECT_FALSE(item("/keys/bad").has_value());
  }
}

// Two refused overwrites come first, then a valid one, so the counts of PUT and POST requests show
// which of them reached the item.
TEST_F(QmxRsa, OverwriteMakesANewVersionOfAnRSAKeyOfTheSameSize) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> first = newKey(2048), second = newKey(2048), bigger = newKey(3072);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/ow", first.get()))), "");
  // This item is entered directly into the fake and has no fragments. Its type is enough to
  // provoke the refusal.
  types::Item aes;
  aes.ItemName = "/keys/aes";
  aes.ItemType = "AES256GCM";
  aes.Size = 32;
  addItem(aes);

  auto over = [&](const std::string& name, EVP_PKEY* key) {
    auto in = uploadInput(name, key);
    in.Overwrite = true;
    return c->UploadRSAKey(in);
  };
  EXPECT_EQ(errorOf(over("/keys/aes", second.get())), "item /keys/aes is not an RSA key");
  // The stored key has 2048 bits and the new one 3072, that is 256 against 384 bytes.
  EXPECT_EQ(errorOf(over("/keys/ow", bigger.get())), "RSA key size does not match");
  EXPECT_TRUE(requestsTo("PUT", "/item").empty());

  ASSERT_EQ(errorOf(over("/keys/ow", second.get())), "");
  auto puts = requestsTo("PUT", "/item");
  ASSERT_EQ(puts.size(), 1u);
  auto body = *json::ParseAny(puts[0].body).value().As<AnyMap>();
  EXPECT_EQ(*body.at("item_name").As<std::string>(), "/keys/ow");
  // Both names are the same, so the update adds a version without renaming the item. The version
  // switch travels as the text "true", not as a JSON boolean.
  EXPECT_EQ(*body.at("new_item_name").As<std::string>(), "/keys/ow");
  EXPECT_EQ(*body.at("create_new_version").As<std::string>(), "true");
  // The log still holds the first upload's request, which said "false", so the last entry is the
  // one to look at.
  EXPECT_EQ(query(requestsTo("GET", "/upload-rsa-key-creds").back(), "overwrite"), "true");
  // The single POST comes from the first upload; the overwrite must not create a second item.
  EXPECT_EQ(requestsTo("POST", "/item").size(), 1u);

  // The new version signs with the second key.
  const Bytes digest = sha256("v2");
  auto sig = c->SignPKCS1v15(signInput("/keys/ow", digest));
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  EXPECT_TRUE(opensslVerify(second.get(), digest, sig->Result, false));
}

// With a certificate an empty format becomes "der", "PEM" is lowered to "pem", and "crt" is
// refused. Without a certificate the given format is passed on.
TEST_F(QmxRsa, CertificateFormatFollowsTheCertificate) {
  struct Case {
    std::string name;
    bool withCert;
    std::string format;
    std::string want;  // the item's certificate format, or the error
    // Defaults to false, so only the row that expects an error has to set it.
    bool fails = false;
  };
  std::vector<Case> cases = {
      {"certificate, no format", true, "", "der"},
      {"certificate, PEM", true, "PEM", "pem"},
      {"certificate, crt", true, "crt", "invalid certificate format: crt", true},
      {"no certificate, format as given", false, "pem", "pem"},
  };
  auto c = newClient();
  int n = 0;
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    duz_->ClearRequests();
    std::shared_ptr<EVP_PKEY> key = newKey(2048);
    // The counter gives each case its own name, from /keys/cert0 on, so no upload meets an item
    // left by an earlier case.
    const std::string name = "/keys/cert" + std::to_string(n++);
    auto in = uploadInput(name, key.get());
    Bytes cert;
    if (tc.withCert) {
      cert = selfSigned(key.get());
      in.CertByte = cert;
    }
    in.CertificateFormat = tc.format;
    auto r = c->UploadRSAKey(in);
    if (tc.fails) {
      EXPECT_EQ(errorOf(r), tc.want);
      // The format is checked before credentials are requested, so a refused upload leaves no
      // trace at the service.
      EXPECT_TRUE(requestsTo("GET", "/upload-rsa-key-creds").empty());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    // Index 0 is this case's own request because the log was cleared at the top of the loop. The
    // certificate travels as base64 of its DER form, whatever format the item records.
    EXPECT_EQ(query(requestsTo("GET", "/upload-rsa-key-creds")[0], "certificates"),
              tc.withCert ? crypto_ex::Base64Encode(cert) : "");
    auto body = *json::ParseAny(requestsTo("POST", "/item")[0].body).value().As<AnyMap>();
    EXPECT_EQ(*body.at("certificate_format").As<std::string>(), tc.want);
  }
}

// Covers both sides of the limit: three stale answers still leave the fourth attempt to succeed,
// while four use up every attempt.
TEST_F(QmxRsa, StaleFragmentsAreRefreshedUpToFourAttempts) {
  scripted_ = std::make_unique<qmxrsatest::ScriptedKfm>();
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/st", key.get(), 4))), "");
  const Bytes digest = sha256("refresh");

  // Drops the upload's traffic, so the counts below cover the signature alone.
  duz_->ClearRequests();
  scripted_->StaleFor(3);
  auto sig = c->SignPKCS1v15(signInput("/keys/st", digest, 1));
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  EXPECT_TRUE(opensslVerify(key.get(), digest, sig->Result, false));
  auto creds = requestsTo("GET", "/rsa-decrypt-creds");
  ASSERT_EQ(creds.size(), 4u);
  EXPECT_EQ(query(creds[0], "item_version"), "1");
  // The first request carries the caller's version 1. The three refreshes ask for version 0
  // instead, because the named version's fragments were the ones reported stale.
  for (size_t i = 1; i < creds.size(); i++) EXPECT_EQ(query(creds[i], "item_version"), "0");

  duz_->ClearRequests();
  scripted_->Server().ClearRequests();
  scripted_->StaleFor(4);
  auto failed = c->SignPKCS1v15(signInput("/keys/st", digest));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message().rfind("failed to extract derived key", 0), 0u)
      << failed.error().Message();
  EXPECT_NE(failed.error().Message().find("InvalidActiveFragment"), std::string::npos);
  // Four exchanges go with four credentials requests: the initial one and three refreshes. No new
  // credentials are fetched after the last attempt.
  EXPECT_EQ(scripted_->Server().Requests().size(), 4u);
  EXPECT_EQ(requestsTo("GET", "/rsa-decrypt-creds").size(), 4u);
}

TEST_F(QmxRsa, KeyVersionOfSignaturesAndDecryption) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/v", key.get()))), "");
  // Raises the last version so that it differs from each version asked for below; "3" in a request
  // can then only come from the lookup of the last version.
  setLastVersion("/keys/v", 3);
  const Bytes digest = sha256("versions");
  struct Case {
    std::string name;
    // Deferred, so that the operation runs after the log is cleared and its single credentials
    // request can be examined alone.
    std::function<bool()> run;
    std::string wantVersion;
  };
  std::vector<Case> cases = {
      {"sign, version 0: the last version",
       [&] { return c->SignPKCS1v15(signInput("/keys/v", digest, 0)).has_value(); }, "3"},
      {"sign, version 2", [&] { return c->SignPKCS1v15(signInput("/keys/v", digest, 2)).has_value(); }, "2"},
      {"pss, version -1", [&] { return c->SignRsaSsaPss(signInput("/keys/v", digest, -1)).has_value(); },
       "3"},
      {"decrypt ignores the version",
       [&] {
         auto in = decryptInput("/keys/v", opensslEncrypt(key.get(), "x"));
         // Version 5 is set on the input, yet the request must carry 0: decryption does not pass
         // the caller's version on.
         in.Version = 5;
         return c->DecryptPKCS1v15(in).has_value();
       },
       "0"},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    duz_->ClearRequests();
    EXPECT_TRUE(tc.run());
    auto creds = requestsTo("GET", "/rsa-decrypt-creds");
    ASSERT_EQ(creds.size(), 1u);
    EXPECT_EQ(query(creds[0], "item_version"), tc.wantVersion);
  }
}

// The variable is set before the client is created and stays set through upload and signature, so
// both kinds of exchange have to use the replaced host.
TEST_F(QmxRsa, HostOfTheTestEnvironmentReplacesLoopback) {
  ::setenv("GW_DOCKER_HOST_IP_FOR_TEST", "localhost", 1);
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  auto up = c->UploadRSAKey(uploadInput("/keys/host", key.get()));
  const Bytes digest = sha256("host");
  auto sig = c->SignPKCS1v15(signInput("/keys/host", digest));
  ::unsetenv("GW_DOCKER_HOST_IP_FOR_TEST");
  // The results are asserted only after the variable is removed. A failing ASSERT returns at once
  // and would otherwise leave it set for the tests that follow.
  ASSERT_TRUE(up.has_value()) << up.error().Message();
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  EXPECT_TRUE(opensslVerify(key.get(), digest, sig->Result, false));
  for (auto& k : kfms_) {
    auto reqs = k->Server().Requests();
    // Without this check a server that was never contacted would pass the loop below unnoticed.
    ASSERT_FALSE(reqs.empty());
    for (auto& r : reqs) EXPECT_EQ(r.Header("Host").rfind("localhost:", 0), 0u) << r.Header("Host");
  }
}

class QmxRsaPKCS12 : public QmxRsa {
 protected:
  // Packs the key with a fresh self-signed certificate. As a side effect it stores that
  // certificate's DER in lastCert_, so a test can compare it with what was uploaded.
  Bytes bundle(EVP_PKEY* key, const std::string& password) {
    Bytes der = selfSigned(key);
    // d2i_X509 advances the pointer it is given, so it gets a copy and der itself stays usable.
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                     X509_free);
    // The zeros leave the encryption algorithms, iteration counts and key type at OpenSSL's
    // defaults.
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
        PKCS12_create(password.c_str(), "key", key, cert.get(), nullptr, 0, 0, 0, 0, 0), PKCS12_free);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns Bytes.
    EXPECT_NE(p12, nullptr);
    unsigned char* out = nullptr;
    int len = i2d_PKCS12(p12.get(), &out);
    Bytes data(out, out + len);
    OPENSSL_free(out);
    lastCert_ = der;
    return data;
  }
  // Inside this fixture's tests the name hides the free pemOf, which takes a key. uploadInput lies
  // outside the class and still uses the free one.
  static Bytes pemOf(const Bytes& der) {
    std::string pem = "-----BEGIN CERTIFICATE-----\n" + crypto_ex::Base64Encode(der) + "\n-----END CERTIFICATE-----\n";
    return Bytes(pem.begin(), pem.end());
  }

  // DER of the certificate in the most recently built bundle; each call of bundle() replaces it.
  Bytes lastCert_;
};

TEST_F(QmxRsaPKCS12, UploadsTheKeyAndCertificateOfTheBundle) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  types::UploadPKCS12Input in;
  in.PKCS12Data = bundle(key.get(), "pw");
  in.Password = "pw";
  in.Name = "/keys/p12";
  in.SplitLevel = 3;
  // CertPem is left empty, which selects the certificate inside the bundle. The type "RSA2048"
  // expected below is derived from the key's size, since the input names no algorithm.
  ASSERT_EQ(errorOf(c->UploadPKCS12(in)), "");
  auto creds = requestsTo("GET", "/upload-rsa-key-creds");
  ASSERT_EQ(creds.size(), 1u);
  EXPECT_EQ(query(creds[0], "item_type"), "RSA2048");
  EXPECT_EQ(query(creds[0], "certificates"), crypto_ex::Base64Encode(lastCert_));
  const Bytes digest = sha256("p12");
  auto sig = c->SignPKCS1v15(signInput("/keys/p12", digest));
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  EXPECT_TRUE(opensslVerify(key.get(), digest, sig->Result, false));
}

TEST_F(QmxRsaPKCS12, SeparateCertificateReplacesTheBundles) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> other = newKey(2048);
  // Made for a different key, so its bytes differ from those of the bundle's certificate and the
  // request shows which of the two was sent.
  const Bytes otherCert = selfSigned(other.get());
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  types::UploadPKCS12Input in;
  in.PKCS12Data = bundle(key.get(), "pw");
  in.Password = "pw";
  in.Name = "/keys/p12cert";
  in.SplitLevel = 3;
  in.CertPem = pemOf(otherCert);
  ASSERT_EQ(errorOf(c->UploadPKCS12(in)), "");
  auto creds = requestsTo("GET", "/upload-rsa-key-creds");
  ASSERT_EQ(creds.size(), 1u);
  EXPECT_EQ(query(creds[0], "certificates"), crypto_ex::Base64Encode(otherCert));
}

TEST_F(QmxRsaPKCS12, RefusesBundlesItCannotUpload) {
  // A valid RSA key, but 1536 is not among the four supported sizes of 1024, 2048, 3072 and 4096
  // bits.
  std::shared_ptr<EVP_PKEY> odd = newKey(1536);
  std::shared_ptr<EVP_PKEY> ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::shared_ptr<EVP_PKEY> good = newKey(2048);
  struct Case {
    std::string name;
    Bytes data;
    // The password used to open the bundle. The wrong-password row builds its bundle with "pw" and
    // passes "other" here.
    std::string password;
    Bytes cert;
    std::string want;
  };
  std::vector<Case> cases = {
      {"1536-bit key", bundle(odd.get(), "pw"), "pw", {}, "unsupported key size 1536"},
      {"EC key", bundle(ec.get(), "pw"), "pw", {}, "invalid RSA private key format"},
      {"wrong password", bundle(good.get(), "pw"), "other", {}, "pkcs12: decryption password incorrect"},
      {"not a bundle", Bytes{'x', 'y'}, "pw", {}, "pkcs12: error reading P12 data"},
      {"certificate not PEM", bundle(good.get(), "pw"), "pw", Bytes{'x'}, "failed to decode certificate PEM block"},
  };
  auto c = newClient();
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    types::UploadPKCS12Input in;
    in.PKCS12Data = tc.data;
    in.Password = tc.password;
    in.CertPem = tc.cert;
    in.Name = "/keys/refused";
    in.SplitLevel = 3;
    EXPECT_EQ(errorOf(c->UploadPKCS12(in)), tc.want);
  }
  // The log is not cleared between the cases, so this one check covers all five: each refusal
  // happens before any credentials are requested.
  EXPECT_TRUE(requestsTo("GET", "/upload-rsa-key-creds").empty());
}

// Whatever goes wrong, the caller receives 16 bytes and no error, so a failure cannot be told
// apart by the shape of the result.
TEST_F(QmxRsa, SCEPSessionKeyNeverReportsAFailure) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/scep", key.get()))), "");
  const std::string session = "0123456789abcdef";
  // Fallbacks of 20 and 8 bytes exercise both adjustments to 16: the longer one is cut to
  // "FALLBACKFALLBACK", the shorter one is filled with eight zero bytes.
  const Bytes fallback20 = crypto_ex::ToBytes(std::string_view("FALLBACKFALLBACK1234"));
  const Bytes fallback8 = crypto_ex::ToBytes(std::string_view("short-fb"));
  Bytes padded8 = fallback8;
  padded8.resize(16, 0);
  struct Case {
    std::string name;
    std::string key;
    Bytes cipher;
    Bytes fallback;
    Bytes want;
  };
  // The 24-byte key decrypts correctly but has the wrong length for a session key, so it yields
  // the fallback just as bad padding and an unknown key do.
  std::vector<Case> cases = {
      {"16-byte key", "/keys/scep", opensslEncrypt(key.get(), session), fallback20,
       crypto_ex::ToBytes(std::string_view(session))},
      {"24-byte key", "/keys/scep", opensslEncrypt(key.get(), "0123456789abcdef01234567"), fallback20,
       Bytes(fallback20.begin(), fallback20.begin() + 16)},
      {"bad padding", "/keys/scep", Bytes(256, 0x42), fallback8, padded8},
      {"unknown key", "/keys/none", opensslEncrypt(key.get(), session), fallback8, padded8},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    duz_->ClearRequests();
    EXPECT_EQ(DecryptPKCS1v15SessionKey(*c, tc.key, "", 0, tc.cipher, tc.fallback), tc.want);
    auto creds = requestsTo("GET", "/rsa-decrypt-creds");
    // One request per case, failures included: nothing is retried. The request carries the
    // ciphertext itself, which ties the credentials to this one decryption.
    ASSERT_EQ(creds.size(), 1u);
    EXPECT_EQ(query(creds[0], "restricted_cipher"), crypto_ex::Base64Encode(tc.cipher));
  }
}

TEST_F(QmxRsa, SCEPSignatureIsOneBoundedExchange) {
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> key = newKey(2048);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/scep-sign", key.get()))), "");
  types::Item aes;
  aes.ItemName = "/keys/aes";
  aes.ItemType = "AES256GCM";
  addItem(aes);
  const Bytes digest = sha256("scep");
  auto sig =
      SignSCEPPKCS1v15(*c, "/keys/scep-sign", "", 0, 0, "sha-256", crypto_ex::Hash::SHA256, digest, false);
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  EXPECT_TRUE(opensslVerify(key.get(), digest, sig->Result, false));
  EXPECT_EQ(
      errorOf(SignSCEPPKCS1v15(*c, "/keys/aes", "", 0, 0, "sha-256", crypto_ex::Hash::SHA256, digest, false)),
      "/keys/aes is not a qmx rsa key");

  // A failing server is not asked twice.
  kfms_[0]->SetStatus(500);
  // Forgets the successful exchange above, so the count of 1 below belongs to the failing attempt.
  kfms_[0]->Server().ClearRequests();
  auto failed =
      SignSCEPPKCS1v15(*c, "/keys/scep-sign", "", 0, 0, "sha-256", crypto_ex::Hash::SHA256, digest, false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message().rfind("failed to extract derived key", 0), 0u)
      << failed.error().Message();
  EXPECT_EQ(kfms_[0]->Server().Requests().size(), 1u);
  // A null reply is reported as an error instead of being dereferenced.
  EXPECT_EQ(errorOf(RSAFragmentsDecryptOnceFromReply(*c, nullptr, digest)),
            "missing rsa decrypt creds, error: missing rsa decrypt creds");
}

// Every case ends in an error, and the expected messages show the order of the steps: the reply's
// guards, then the fragment exchange, then the client's public key.
TEST_F(QmxRsa, SCEPCertificateGuardsAndRetries) {
  scripted_ = std::make_unique<qmxrsatest::ScriptedKfm>();
  auto c = newClient();
  std::shared_ptr<EVP_PKEY> issuer = newKey(2048);
  ASSERT_EQ(errorOf(c->UploadRSAKey(uploadInput("/keys/issuer", issuer.get(), 4))), "");
  // Real signing credentials for the issuer key, placed in the scripted issuer reply below so that
  // the fragment exchange can actually run against the servers.
  auto signing = obtainRSADecryptCreds(*c, "/keys/issuer", "", 0, 0, false, true, "", false);
  ASSERT_TRUE(signing.has_value()) << signing.error().Message();
  // The padded form of a digest under the issuer's modulus. It becomes the reply's restricted
  // cipher, the value the servers are to raise to their fragments.
  const Bytes em =
      engine()
          .MpcPreSignPKCS1v15(
              engine()
                  .BytesToPubKey(crypto_ex::Base64Decode(item("/keys/issuer")->PublicValue).value())
                  .value()
                  .N(),
              crypto_ex::Hash::SHA256, sha256("tbs"))
          .value();
  duz::CertIssuerAccessCredsReplyObj good;
  good.CertParams.SignerPubKeyBase64 = item("/keys/issuer")->PublicValue;
  good.KeyFragmentsSigningCreds = signing->Creds;
  good.KeyFragmentsSigningCreds.RestrictedCipher = crypto_ex::Base64Encode(em);
  // The route captures this object by reference, so whatever a case changes in it appears in the
  // next answer. It must therefore outlive the requests made below.
  duz::CertIssuerAccessCredsReplyObj reply;
  duz_->Route("POST", "/pki-cert-issuer-access-creds",
              [&reply](const RecordedRequest&) { return Reply::Json(200, json::Marshal(reply).value()); });

  std::shared_ptr<EVP_PKEY> client = newKey(2048);
  SCEPSignInput in;
  in.IssuerName = "/issuers/scep";
  in.CommonName = "device";
  in.Challenge = "challenge-1";
  in.TransactionID = "tx-1";
  // A certificate where the public key belongs.
  const std::string certPem = types::EncodePem("CERTIFICATE", crypto_ex::AsString(selfSigned(client.get())));
  // This input is the same in every case. That the failing-server case reports the exchange and
  // not this key shows that the key is parsed after the exchange.
  in.ClientPubKeyPEM = crypto_ex::ToBytes(std::string_view(certPem));

  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string wantPrefix;
    // A stale fragment leads to new credentials, hence four requests when every attempt is stale.
    // The other failures end after the first.
    size_t credsRequests;
  };
  std::vector<Case> cases = {
      {"reply names a certificate item", [&] { reply.CertItemID = 5; },
       "scep access creds must not persist a destination item", 1},
      {"reply carries a reading token", [&] { reply.CertReadingToken = "t"; },
       "scep access creds must not persist a destination item", 1},
      {"classic signer", [&] { reply.SignerKeyItemType = "CLASSIC_KEY"; },
       "scep leaf signing requires a qmx rsa signer", 1},
      {"stale fragment every time", [&] { scripted_->StaleFor(100); }, "failed to extract derived key", 4},
      {"a server fails", [&] { kfms_[0]->SetStatus(500); }, "failed to extract derived key", 1},
      {"client key is a certificate", [] {}, "failed to parse scep client public key", 1},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Restores the accepted reply and normal server behaviour before arrange() runs; otherwise a
    // guard tripped by one case would also decide the next.
    reply = good;
    scripted_->StaleFor(0);
    kfms_[0]->SetStatus(0);
    duz_->ClearRequests();
    tc.arrange();
    auto r = SignSCEPCertificate(*c, in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message().rfind(tc.wantPrefix, 0), 0u) << r.error().Message();
    auto posts = requestsTo("POST", "/pki-cert-issuer-access-creds");
    ASSERT_EQ(posts.size(), tc.credsRequests);
    // Each attempt must repeat the challenge and transaction id, so the check runs over all
    // requests and not just the first.
    for (auto& p : posts) {
      EXPECT_EQ(query(p, "item_name"), "/issuers/scep");
      EXPECT_EQ(query(p, "certificate_format"), "pem");
      auto body = *json::ParseAny(p.body).value().As<AnyMap>();
      EXPECT_EQ(*body.at("scep_challenge").As<std::string>(), "challenge-1");
      EXPECT_EQ(*body.at("scep_transaction_id").As<std::string>(), "tx-1");
    }
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
