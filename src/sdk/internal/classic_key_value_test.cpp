// Classic key values end to end: an account service that describes the key
// and hands out its access credentials, the value encrypted for real under a
// QMX key (key-fragment fakes) or decrypted by a fake customer gateway, the
// client's value cache, and HMAC with a classic AES key.
#include "sdk/internal/classic_key_value.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <thread>

#include "infra/crypto_ex/bytes.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/cert_items.h"
#include "sdk/internal/classic_key_material.h"
#include "sdk/internal/client_impl_testing.h"
#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

using crypto_ex::Base64Encode;

// One certificate in both encodings: the PEM text goes into stored chains, the DER bytes are
// compared with the Raw field of the parsed result.
struct TestCert {
  std::string pem;
  Bytes der;
};

// A self-signed EC certificate with the common name.
TestCert makeCert(const std::string& cn) {
  // The key is fresh on each call, so two certificates differ in their bytes even though the
  // serial number is the same.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // X.509 counts versions from zero, so 2 stands for version 3.
  X509_set_version(x, 2);
  // The chain test expects this serial back as the decimal text "4242".
  ASN1_INTEGER_set(X509_get_serialNumber(x), 4242);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  // Issuer equal to subject makes the certificate self-signed. Names, dates and public key must
  // all be set before X509_sign, because the signature covers them.
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  TestCert out;
  // A null pointer makes i2d_X509 allocate the buffer itself, which is why it is released with
  // OPENSSL_free after the copy.
  unsigned char* d = nullptr;
  int n = i2d_X509(x, &d);
  out.der.assign(d, d + n);
  OPENSSL_free(d);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* p = nullptr;
  // The pointer obtained here leads into the BIO's own memory, so the text is copied out before
  // BIO_free.
  long len = BIO_get_mem_data(bio, &p);
  out.pem.assign(p, static_cast<size_t>(len));
  BIO_free(bio);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

// A new 2048-bit RSA private key in DER. For RSA, i2d_PrivateKey writes the traditional PKCS#1
// structure, not a PKCS#8 wrapper.
Bytes rsaPkcs1() {
  EVP_PKEY* k = EVP_RSA_gen(2048);
  unsigned char* d = nullptr;
  int n = i2d_PrivateKey(k, &d);
  Bytes b(d, d + n);
  OPENSSL_free(d);
  EVP_PKEY_free(k);
  return b;
}

// The platform is played by a single key record, item_, and by an access reply that takes one of
// two forms depending on viaGateway_. The fake handlers read this state at request time under mu_,
// so a test changes the platform's answers simply by changing the fields, also after the client
// has fetched something.
class ClassicKeyValue : public SecretWrite {
 protected:
  void SetUp() override {
    SecretWrite::SetUp();
    item_.ItemName = "/ck/a";
    item_.ItemID = 42;
    item_.DisplayId = "dk42";
    item_.ItemType = types::ItemType("CLASSIC_KEY");
    // A request for version 0 is resolved to this number, so tests expect 3 in results and in
    // usage reports.
    item_.LastVersion = 3;
    item_.ItemState = types::ItemState("Enabled");
    item_.Tags = {"t1", "t2"};
    item_.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("AES256GCM");
    item_.ItemGeneralInfo->CertificateFormat = types::CertificateFormat("pem");
    material_ = Bytes(32, 0x5a);
    // The record is serialised again for each request, so a later change of state or key type
    // shows in the next description.
    duz_->Route("GET", "/item", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      return Reply::Json(200, json::Marshal(item_).value());
    });
    duz_->Route("GET", "/classic-key-access-creds", [this](const RecordedRequest&) { return accessCreds(); });
    gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      return Reply::Json(200, gatewayReply_);
    });
    client_ = newClient();
  }

  // The runner is global and the tests' runners capture local variables by reference, so it is
  // reset here, which also happens when a test stops early at a failed assertion.
  void TearDown() override { SetClassicKeyPingRunnerForTesting(nullptr); }

  // Answers the access-credentials request. A refusal comes before everything else. Under a
  // protecting classic key the reply names that key and its gateway but carries no encrypted
  // value, so the client has to ask the gateway. Otherwise it carries the derivation credentials
  // and both ciphertexts for the client to decrypt itself.
  Reply accessCreds() {
    std::lock_guard lock(mu_);
    if (accessRefused_) return Reply::Json(403, R"({"error":"Forbidden","message":"no access"})");
    duz::SecretAccessCredsReplyObj out;
    out.SecretName = item_.ItemName;
    if (viaGateway_) {
      out.ProtectionKeyType = types::ItemType("CLASSIC_KEY");
      types::ProtectionClassicKeyDetails d;
      d.ClassicKeyItemId = 77;
      d.GatewayUrl = gw_->BaseUrl();
      out.ProtectionClassicKeyDetails = d;
    } else {
      out.ProtectionKeyType = types::ItemType("AES256GCM");
      out.ProtectionKeyDerivationCreds = creds();
      out.SecretEncVal = encValue_;
      out.ClassicKeyEncCert = encCert_;
    }
    return Reply::Json(200, json::Marshal(out).value());
  }

  // Stores the material (and certificate text) encrypted under the QMX key.
  void storeQmx(const Bytes& material, const std::string& certText = "") {
    // What gets encrypted is the base64 text of the material, since the client decodes base64
    // after decrypting. The certificate text is encrypted as given, so callers pass it already in
    // base64.
    auto v = client_->encryptSecret(creds(), Base64Encode(material), item_.ItemName);
    ASSERT_TRUE(v) << v.error().Message();
    std::string c;
    if (!certText.empty()) {
      auto enc = client_->encryptSecret(creds(), certText, item_.ItemName);
      ASSERT_TRUE(enc) << enc.error().Message();
      c = *enc;
    }
    // The lock is taken only for the two assignments: a request sees the value and its certificate
    // change together, and the encryption above runs without holding it.
    std::lock_guard lock(mu_);
    encValue_ = *v;
    encCert_ = c;
  }

  // Switches the fixture to the gateway path and replaces the gateway's whole reply. The switch
  // stays on for later calls until a test clears viaGateway_.
  void setGatewayValues(const std::map<std::string, std::string>& values) {
    std::lock_guard lock(mu_);
    viaGateway_ = true;
    gatewayReply_ =
        json::Marshal(std::map<std::string, std::map<std::string, std::string>>{{"plain_values", values}})
            .value();
  }

  // Changes what the fakes answer, under their lock.
  template <class F>
  void edit(F f) {
    // The callback runs with mu_ held, so it should only touch fields and not call storeQmx or
    // setGatewayValues, which take mu_ themselves.
    std::lock_guard lock(mu_);
    f();
  }

  // Only method and path are compared, so requests for different names or versions of a key are
  // counted together.
  size_t count(const FakeServer& s, const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : s.Requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  size_t accessCount() const { return count(*duz_, "GET", "/classic-key-access-creds"); }

  // Builds a fresh input with no usage mark, so a cache hit made with it starts no usage report.
  // Version 0 asks for the latest.
  types::GetClassicKeyValueInput byName(int32_t version = 0) {
    types::GetClassicKeyValueInput in;
    in.ItemName = "/ck/a";
    in.Version = version;
    return in;
  }

  std::shared_ptr<ClientImpl> client_;
  types::Item item_;
  Bytes material_;
  std::string encValue_, encCert_, gatewayReply_ = "{}";
  bool viaGateway_ = false, accessRefused_ = false;
};

TEST_F(ClassicKeyValue, QmxProtectedValueWithItsCertificateChain) {
  const auto leaf = makeCert("leaf"), parent = makeCert("parent");
  // The stored form of a chain is the base64 of the joined PEM blocks, encoded once as a whole,
  // not block by block.
  const std::string certText = Base64Encode(crypto_ex::AsBytes(leaf.pem + parent.pem));
  const Bytes rsa = rsaPkcs1();
  item_.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("RSA2048");
  storeQmx(rsa, certText);

  auto out = client_->GetClassicKeyValueWithCache(byName());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->Value, rsa);
  EXPECT_EQ(out->KeyType, "RSA2048");
  EXPECT_EQ(out->Version, 3);  // the latest version, for version 0
  EXPECT_EQ(out->Tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(out->CertificateFormat, "pem");
  EXPECT_EQ(out->Certificate, certText);  // the whole stored chain
  ASSERT_TRUE(out->KeyCertificate);
  EXPECT_EQ(out->KeyCertificate->Raw, leaf.der);  // only its first certificate parsed
  EXPECT_EQ(out->KeyCertificate->Subject.CommonName, "leaf");
  ASSERT_TRUE(out->KeyCertificate->SerialNumber);
  EXPECT_EQ(out->KeyCertificate->SerialNumber->decimal, "4242");
  EXPECT_TRUE(out->Attributes.empty());

  // The version is sent as it was asked for, 0, although the result above reports 3.
  const auto* req = last("GET", "/classic-key-access-creds");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(query(*req, "item_name"), "/ck/a");
  EXPECT_EQ(query(*req, "item_version"), "0");
  EXPECT_EQ(query(*req, "classic_public_key_only"), "false");
}

TEST_F(ClassicKeyValue, CachedUnderEveryIdentityAndRefreshedByAFreshRead) {
  storeQmx(material_);
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));
  ASSERT_EQ(accessCount(), 1u);

  // Each input carries a single identity. As buildClassicKeyId picks the display id, else the item
  // id, else the name, the three lead to three different cache keys, all filled by the one fetch
  // by name.
  types::GetClassicKeyValueInput byDisplayId, byId;
  byDisplayId.DisplayId = "dk42";
  byId.ItemId = 42;
  for (const auto& in : {byName(), byDisplayId, byId}) {
    auto hit = client_->GetClassicKeyValueWithCache(in);
    ASSERT_TRUE(hit) << hit.error().Message();
    EXPECT_EQ(hit->Value, material_);
  }
  EXPECT_EQ(accessCount(), 1u);  // no fetch: every identity was a hit

  // The key is rotated on the platform: the cache still answers, a fresh
  // read asks and refreshes the cache.
  const Bytes rotated(32, 0x33);
  storeQmx(rotated);
  EXPECT_EQ(client_->GetClassicKeyValueWithCache(byName()).value().Value, material_);
  EXPECT_EQ(client_->GetClassicKeyValue(byName()).value().Value, rotated);
  EXPECT_EQ(accessCount(), 2u);
  // The fresh read was made by name, yet the entry under the display id holds the new value too,
  // so a refresh rewrites the entries of the other identities.
  EXPECT_EQ(client_->GetClassicKeyValueWithCache(byDisplayId).value().Value, rotated);
  EXPECT_EQ(accessCount(), 2u);

  // Another version is another entry.
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName(2)));
  EXPECT_EQ(accessCount(), 3u);
}

TEST_F(ClassicKeyValue, EntriesLastOneHourAndAnEmptyCacheStillMergesWithinASecond) {
  // The cache clock returns this variable, captured by reference, so adding to it ages the entries
  // without any waiting.
  auto now = Clock::now();
  SetCacheClockForTesting([&] { return now; });
  storeQmx(material_);
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));
  now += std::chrono::minutes(59);
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));
  EXPECT_EQ(accessCount(), 1u);
  // 59 + 2 = 61 minutes after the first fetch, just past the hour, so the entry no longer counts
  // and a second fetch follows.
  now += std::chrono::minutes(2);
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));
  EXPECT_EQ(accessCount(), 2u);

  // The size is set before the new client is built. With no room in the value cache, only the
  // result held by the funnel can spare this client a fetch.
  SetClientCacheMaxSizeForTesting(0);
  auto uncached = newClient();
  ASSERT_TRUE(uncached->GetClassicKeyValueWithCache(byName()));
  ASSERT_TRUE(uncached->GetClassicKeyValueWithCache(byName()));
  EXPECT_EQ(accessCount(), 3u);  // the funnel's result, under a second old
  // Two seconds exceed the one second for which the funnel keeps a result, so the next call
  // fetches again.
  now += std::chrono::seconds(2);
  ASSERT_TRUE(uncached->GetClassicKeyValueWithCache(byName()));
  EXPECT_EQ(accessCount(), 4u);
  // Both settings reach beyond this test's client, and the clock refers to a local variable, so
  // they are put back before the test returns.
  SetClientCacheMaxSizeForTesting(std::nullopt);
  SetCacheClockForTesting(nullptr);
}

// A hit is answered from memory: no request at all, even when the key has
// changed on the platform since; a fresh read sees the change.
TEST_F(ClassicKeyValue, ACacheHitMakesNoRequest) {
  storeQmx(material_);
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));
  // This counts requests of every kind to the account service, so a mere description of the key on
  // a hit would be noticed as well.
  const size_t before = duz_->RequestCount();

  edit([&] { item_.ItemState = types::ItemState("Disabled"); });
  auto hit = client_->GetClassicKeyValueWithCache(byName());
  ASSERT_TRUE(hit) << hit.error().Message();
  EXPECT_EQ(hit->Value, material_);
  EXPECT_EQ(duz_->RequestCount(), before);

  auto fresh = client_->GetClassicKeyValue(byName());
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().Message(), "Classic key /ck/a is not enabled and its value cannot be retrieved");
}

// Callers that arrive during the fetch wait for it in the funnel, and those that arrive after it
// are answered from the value cache. However the 64 threads are scheduled, one fetch is therefore
// expected.
TEST_F(ClassicKeyValue, ConcurrentCallersForOneUncachedKeyShareOneFetch) {
  storeQmx(material_);
  std::vector<std::thread> callers;
  std::atomic<int> ok = 0;
  for (int i = 0; i < 64; ++i) {
    // The threads only count their successes and the check is made after the joins, since a fatal
    // assertion would leave just the lambda and not the test.
    callers.emplace_back([&] {
      auto v = client_->GetClassicKeyValueWithCache(byName());
      if (v && v->Value == material_) ++ok;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok.load(), 64);
  EXPECT_EQ(accessCount(), 1u);
  // The description of the key belongs to the merged work too, not only the request for
  // credentials.
  EXPECT_EQ(count(*duz_, "GET", "/item"), 1u);
}

TEST_F(ClassicKeyValue, NoUsageReportWhileTheServiceIsReportedDown) {
  // The service starts out healthy so that the first call can fill the cache. The flag is atomic
  // because the client may call the health check from another thread.
  std::atomic<bool> healthy = true;
  Credentials c = testclient::LiveCreds();
  auto cl =
      testclient::NewStaticClient(c, duz_->BaseUrl(), {WithSaasHealthCheck([&] { return healthy.load(); })});
  ASSERT_TRUE(cl);
  storeQmx(material_);
  ASSERT_TRUE((*cl)->GetClassicKeyValueWithCache(byName()));
  std::vector<std::function<void()>> pings;
  // The runner stores the tasks without running them, so the size of the list tells how many
  // reports were started.
  SetClassicKeyPingRunnerForTesting([&](std::function<void()> t) { pings.push_back(std::move(t)); });
  auto in = byName();
  // Without a usage mark no report would be due at all, and the empty list below would prove
  // nothing.
  in.IsEncryptionOperation = true;
  const size_t before = duz_->RequestCount();
  healthy = false;
  auto hit = (*cl)->GetClassicKeyValueWithCache(in);
  ASSERT_TRUE(hit) << hit.error().Message();
  EXPECT_EQ(hit->Value, material_);
  EXPECT_TRUE(pings.empty());
  // The same hit with the service healthy again does start a report, which shows that the health
  // check alone held the first one back.
  healthy = true;
  ASSERT_TRUE((*cl)->GetClassicKeyValueWithCache(in));
  EXPECT_EQ(pings.size(), 1u);
  EXPECT_EQ(duz_->RequestCount(), before);  // the report itself has not run
}

// Without a test runner the reports go to the client's one worker thread:
// many hits start no thread of their own, and every queued report is sent.
TEST_F(ClassicKeyValue, UsageReportsRunOnTheClientsWorker) {
  storeQmx(material_);
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));
  auto in = byName();
  in.IsSignOperation = true;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(client_->GetClassicKeyValueWithCache(in));
  // Reports are sent from another thread, so the queue is emptied before the requests are counted.
  client_->caches().usagePings.Drain();
  // One fetch that filled the cache plus 20 reports, one for each marked hit.
  EXPECT_EQ(accessCount(), 21u);
  const auto* req = last("GET", "/classic-key-access-creds");
  EXPECT_EQ(query(*req, "classic_public_key_only"), "true");
}

TEST_F(ClassicKeyValue, AHitWithAUsageMarkReportsTheUseInTheBackground) {
  std::vector<std::function<void()>> pings;
  SetClassicKeyPingRunnerForTesting([&](std::function<void()> t) { pings.push_back(std::move(t)); });
  storeQmx(material_);
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(byName()));  // no usage mark
  EXPECT_TRUE(pings.empty());

  // The three marks are set together to show that one hit starts one report, carrying the header
  // of the encryption mark and not that of the tokenization mark.
  types::GetClassicKeyValueInput in;
  in.DisplayId = "dk42";
  in.IsEncryptionOperation = true;
  in.IsTokenizationOperation = true;
  in.ForCodeSigning = true;
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(in));
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(accessCount(), 1u);
  // Running the captured task by hand makes the report synchronous, so the count can be checked
  // straight away: it goes from 1 to 2.
  pings[0]();
  ASSERT_EQ(accessCount(), 2u);
  const auto* req = last("GET", "/classic-key-access-creds");
  EXPECT_EQ(query(*req, "item_name"), "/ck/a");  // looked up by display id
  // The input left the version at 0; the report names the version of the cached value, 3.
  EXPECT_EQ(query(*req, "item_version"), "3");
  EXPECT_EQ(query(*req, "classic_public_key_only"), "true");
  EXPECT_EQ(req->Header("kms-encryption-transaction"), "sdk");
  EXPECT_FALSE(req->HasHeader("kms-tokenization-transaction"));
}

// A named classic key signs a revocation list and a signing request: the
// material is fetched from the platform and the results verify with the
// key's public part.
TEST_F(ClassicKeyValue, ClassicKeySignsACrlAndACsr) {
  // This key stays in the test for verifying, while the client sees it only as the stored value of
  // "/ck/a". For EC keys i2d_PrivateKey writes the traditional SEC 1 structure.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  unsigned char* d = nullptr;
  const int n = i2d_PrivateKey(key, &d);
  const Bytes sec1(d, d + n);
  OPENSSL_free(d);
  item_.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("EC256");
  storeQmx(sec1);

  // The signer certificate holds the public half of the stored key, so a list signed with the
  // fetched material matches its issuer. It is marked for certificate and CRL signing.
  X509* ca = X509_new();
  X509_set_version(ca, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(ca), 7);
  X509_gmtime_adj(X509_getm_notBefore(ca), 0);
  X509_gmtime_adj(X509_getm_notAfter(ca), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(ca), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("crl ca"), -1, -1, 0);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  X509_set_pubkey(ca, key);
  X509_EXTENSION* ku = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, "critical,keyCertSign,cRLSign");
  X509_add_ext(ca, ku, -1);
  X509_EXTENSION_free(ku);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  // The context names this certificate as both issuer and subject. The "hash" identifier below is
  // computed from the subject's public key, so X509_set_pubkey has to come first.
  X509V3_set_ctx(&v3, ca, ca, nullptr, nullptr, 0);
  X509_EXTENSION* ski = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_key_identifier, "hash");
  X509_add_ext(ca, ski, -1);
  X509_EXTENSION_free(ski);
  // Signing comes last, because extensions added later would not be covered by the signature.
  X509_sign(ca, key, EVP_sha256());
  // The pointer still holds the address freed earlier. Set to null, it makes i2d_X509 allocate a
  // new buffer; otherwise the call would write through the old address.
  d = nullptr;
  const int cn = i2d_X509(ca, &d);
  types::X509Certificate signer;
  signer.Raw.assign(d, d + cn);
  OPENSSL_free(d);
  X509_free(ca);

  types::SignCrlInput crlIn;
  types::X509RevocationListTemplate t;
  t.Number = types::BigInt{"3"};
  t.ThisUpdate = Time::Unix(1704164645);
  // One day, 86400 seconds, after ThisUpdate.
  t.NextUpdate = Time::Unix(1704164645 + 86400);
  crlIn.Template = t;
  crlIn.SignerCert = signer;
  // The input gives only the key's name and no key material, so SignCrl has to fetch the value
  // through the client.
  crlIn.SigningKeyName = "/ck/a";
  auto crlPem = SignCrl(*client_, crlIn);
  ASSERT_TRUE(crlPem) << crlPem.error().Message();
  BIO* bio = BIO_new_mem_buf(crlPem->data(), static_cast<int>(crlPem->size()));
  X509_CRL* crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(crl, nullptr);
  EXPECT_EQ(X509_CRL_verify(crl, key), 1);
  X509_CRL_free(crl);
  EXPECT_EQ(query(*last("GET", "/classic-key-access-creds"), "item_name"), "/ck/a");

  types::CreateCsrInfo csrIn;
  csrIn.KeyName = "/ck/a";
  csrIn.CommonName = "csr.example";
  auto csrPem = CreateCsr(*client_, csrIn);
  ASSERT_TRUE(csrPem) << csrPem.error().Message();
  bio = BIO_new_mem_buf(csrPem->data(), static_cast<int>(csrPem->size()));
  X509_REQ* req = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(X509_REQ_verify(req, key), 1);
  X509_REQ_free(req);
  EVP_PKEY_free(key);
}

TEST_F(ClassicKeyValue, PublicKeyOnlyBypassesTheCacheAndExportability) {
  const Bytes rsa = rsaPkcs1();
  item_.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("RSA2048");
  // This forbids handing out the private value. The state of the key stays enabled, so the first
  // refusal below can only come from exportability.
  item_.ItemGeneralInfo->ClassicKeyInfo->IsUnexportable = true;
  storeQmx(rsa);

  auto full = client_->GetClassicKeyValueWithCache(byName());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().Message(), "Classic key /ck/a is unexportable and its value cannot be retrieved");
  EXPECT_EQ(accessCount(), 0u);  // refused before any credentials request

  auto in = byName();
  in.PublicKeyOnly = true;
  auto pub = client_->GetClassicKeyValueWithCache(in);
  ASSERT_TRUE(pub) << pub.error().Message();
  // The private key is what is stored, so the expected public part is derived from it with the
  // helper for classic key material.
  EXPECT_EQ(pub->Value, extractPublicKeyFromPrivate(rsa, types::ClassicKeyType("RSA2048")).value());
  EXPECT_EQ(query(*last("GET", "/classic-key-access-creds"), "classic_public_key_only"), "true");
  ASSERT_TRUE(client_->GetClassicKeyValueWithCache(in));
  EXPECT_EQ(accessCount(), 2u);  // never cached

  // Asking for the public part lifts the check of exportability but not the check of state.
  edit([&] { item_.ItemState = types::ItemState("Suspended"); });
  EXPECT_EQ(client_->GetClassicKeyValueWithCache(in).error().Message(),
            "Classic key /ck/a is not enabled and its value cannot be retrieved");
}

TEST_F(ClassicKeyValue, GatewayProtectedValue) {
  const auto cert = makeCert("gw");
  // The certificate is stored here as base64 of bare DER, whereas the chain test stores base64 of
  // PEM text; the client has to accept both.
  const std::string certText = Base64Encode(cert.der);  // DER, not PEM
  setGatewayValues({{"SECRET", Base64Encode(material_)}, {"CLASSIC_KEY_CERT", certText}});
  auto out = client_->GetClassicKeyValue(byName());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->Value, material_);
  EXPECT_EQ(out->Certificate, certText);
  ASSERT_TRUE(out->KeyCertificate);
  EXPECT_EQ(out->KeyCertificate->Raw, cert.der);

  const auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // ParseAny yields JSON numbers as double, hence the conversions in the checks below.
  auto body = *json::ParseAny(reqs[0].body).value().As<AnyMap>();
  EXPECT_EQ(*body["item_id"].As<double>(), 42);
  EXPECT_EQ(text(body, "item_name"), "/ck/a");
  EXPECT_EQ(text(body, "item_type"), "CLASSIC_KEY");
  EXPECT_EQ(body.count("item_version"), 0u);  // version 0 is left out
  const auto* details = body["protection_classic_key_details"].As<AnyMap>();
  ASSERT_NE(details, nullptr);
  // The id of the protecting key, 77, travels from the access reply into the gateway request, next
  // to the id of the key itself, 42.
  EXPECT_EQ(*details->at("classic_key_item_id").As<double>(), 77);
}

TEST_F(ClassicKeyValue, FailuresNameTheKey) {
  // Cases run in order on one fixture and leave their state behind: the first five set the gateway
  // reply, and the sixth must turn viaGateway_ off again to reach the other path.
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"gateway reply without the value",
       [&] {
         setGatewayValues({{"CLASSIC_KEY_CERT", ""}});
       },
       "failed to decrypt classic key /ck/a value, error: the gateway's reply holds no \"SECRET\" value"},
      {"value not base64",
       [&] {
         setGatewayValues({{"SECRET", "%%%"}});
       },
       "failed to decoded classic key /ck/a value from base64, error: "},
      {"certificate not base64",
       [&] {
         // "AAAA" is valid base64 for three bytes, so the value passes and the failure comes from
         // the certificate. The following certificate cases rely on the same.
         setGatewayValues({{"SECRET", "AAAA"}, {"CLASSIC_KEY_CERT", "%%"}});
       },
       "failed to decoded classic key /ck/a certificate from base64, error: "},
      {"certificate PEM without a block",
       [&] {
         setGatewayValues(
             {{"SECRET", "AAAA"},
              {"CLASSIC_KEY_CERT", Base64Encode(crypto_ex::AsBytes("-----BEGIN CERTIFICATE-----\nxx"))}});
       },
       "failed to decode PEM block containing key /ck/a certificate"},
      {"certificate not parsable",
       [&] {
         setGatewayValues({{"SECRET", "AAAA"}, {"CLASSIC_KEY_CERT", Base64Encode(Bytes{0x30, 0x01, 0x00})}});
       },
       "failed to parse classic key /ck/a certificate, error: "},
      // A key protected by a QMX key whose reply holds no material.
      {"reply without the encrypted value",
       [&] {
         edit([&] {
           viaGateway_ = false;
           encValue_.clear();
         });
       },
       "the reply holds no value for /ck/a"},
      {"credentials refused", [&] { edit([&] { accessRefused_ = true; }); },
       "Desc: failed to obtain classic key /ck/a access credentials, Error: "},
  };
  for (const auto& tc : cases) {
    // Names the case in a failure message, since all cases share the assertions below.
    SCOPED_TRACE(tc.name);
    edit([&] { accessRefused_ = false; });
    tc.setup();
    auto r = client_->GetClassicKeyValue(byName());
    ASSERT_FALSE(r);
    // Only the start is compared, because several messages end with the text of an underlying
    // error.
    EXPECT_TRUE(r.error().Message().starts_with(tc.message)) << r.error().Message();
  }
  // The service's error code survives the added context.
  auto refused = client_->GetClassicKeyValue(byName());
  // The last case left accessRefused_ set, so the call above failed in the same way. As looks for
  // the service's error beneath the added text.
  const auto* api = As<common::ApiError>(refused.error());
  ASSERT_NE(api, nullptr);
  EXPECT_NE(api->ErrorCode, common::ErrCodeSendFailed);

  EXPECT_EQ(client_->GetClassicKeyValue(types::GetClassicKeyValueInput{}).error().Message(),
            "key-name or display-id or item-id must be supplied");
}

// These helpers need no client or fakes, so the test uses no fixture.
TEST(ClassicKeyValueHelpers, CacheKeyIdentifierAndFetchInput) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>("creds"), 5, md);
  std::string list = "[";
  // The expected list is built separately from the code under test, with a blank before each byte
  // except the first.
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) list += (i ? " " : "") + std::to_string(md[i]);
  list += "]";
  EXPECT_EQ(buildClassicKeyId("creds", "dk", "n", 7, 2), "dk-2-" + list);
  // With no display id, the item id 7 comes before the name "n". The name is used only when the id
  // is 0, as in the next check.
  EXPECT_EQ(buildClassicKeyId("creds", "", "n", 7, 0), "7-0-" + list);
  EXPECT_EQ(buildClassicKeyId("creds", "", "n", 0, 1), "n-1-" + list);
  EXPECT_NE(buildClassicKeyId("other", "", "n", 0, 1), buildClassicKeyId("creds", "", "n", 0, 1));

  struct IdCase {
    std::string name;
    int64_t id;
    std::string displayId, want;
  };
  // The order differs from that of the cache key: here the name comes first, then the id in
  // decimal, then the display id.
  for (const auto& tc : std::vector<IdCase>{{"k", 42, "d", "k"}, {"", 42, "d", "42"}, {"", 0, "d", "d"}}) {
    types::ClassicKeyActionsInput in;
    in.ItemName = tc.name;
    in.ItemId = tc.id;
    in.DisplayId = tc.displayId;
    EXPECT_EQ(getClassicKeyIdentifier(in).value(), tc.want);
  }
  EXPECT_EQ(getClassicKeyIdentifier(types::ClassicKeyActionsInput{}).error().Message(),
            "key-name or display-id or item-id must be supplied");

  // All marks are set at once, then removed one at a time, so each check shows which mark wins
  // over those left: KMIP, then the TDE instance id, then encryption.
  types::ClassicKeyActionsInput a;
  a.ItemName = "k";
  a.Version = 4;
  a.IsKmipOperation = true;
  a.TdeInstanceID = "tde";
  a.IsEncryptionOperation = true;
  a.ForCodeSigning = true;
  auto kmip = classicKeyFetchInputFromEncryptDecryptActions(a);
  EXPECT_TRUE(kmip.IsKmipOperation);
  EXPECT_EQ(kmip.TdeInstanceID, "");
  EXPECT_FALSE(kmip.IsEncryptionOperation);
  EXPECT_FALSE(kmip.ForCodeSigning);
  EXPECT_EQ(kmip.Version, 4);
  a.IsKmipOperation = false;
  auto tde = classicKeyFetchInputFromEncryptDecryptActions(a);
  EXPECT_EQ(tde.TdeInstanceID, "tde");
  EXPECT_FALSE(tde.IsEncryptionOperation);
  a.TdeInstanceID.clear();
  EXPECT_TRUE(classicKeyFetchInputFromEncryptDecryptActions(a).IsEncryptionOperation);
}

TEST_F(ClassicKeyValue, HmacWithAClassicAesKeyUsesItsWholeValue) {
  storeQmx(material_);
  types::HmacInput in;
  in.KeySelectionInput.KeyName = "/ck/a";
  in.PlainText = Bytes{'d', 'a', 't', 'a'};
  in.Function = types::HashFunction("sha-256");
  auto out = client_->Hmac(in);
  ASSERT_TRUE(out) << out.error().Message();
  unsigned char want[32];
  unsigned int len = 0;
  // The expected digest is keyed with all 32 bytes of the material, used as they are.
  HMAC(EVP_sha256(), material_.data(), static_cast<int>(material_.size()), in.PlainText.data(),
       in.PlainText.size(), want, &len);
  EXPECT_EQ(out->Result, Bytes(want, want + len));
  const auto* req = last("GET", "/classic-key-access-creds");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->Header("kms-encryption-transaction"), "sdk");

  // The same client sees the new key type, so the value fetched before does not hide a change to a
  // type that Hmac refuses.
  edit([&] { item_.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("RSA2048"); });
  EXPECT_EQ(client_->Hmac(in).error().Message(), "key algorithm RSA2048 is not supported");

  edit([&] {
    // An AES type again, so that the failure comes from fetching the value and not from the check
    // of the algorithm.
    item_.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("AES128CBC");
    accessRefused_ = true;
  });
  // A new client starts with an empty cache; client_ could still answer from the value it fetched
  // above.
  auto refused = newClient()->Hmac(in);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with(
      "failed to get classic key value: Desc: failed to obtain classic key /ck/a access credentials"))
      << refused.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
