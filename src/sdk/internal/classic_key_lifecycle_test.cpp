// Classic key creation, updates, rotation and target associations against a
// scripted account service that keeps the keys it is sent, real key-fragment
// fakes (the QMX protection is done for real) and a fake customer gateway.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>

#include "core/json.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/classic_key_create.h"
#include "sdk/internal/classic_key_crypto.h"
#include "sdk/internal/classic_key_material.h"
#include "sdk/internal/classic_key_update.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/client_impl_testing.h"
#include "sdk/internal/protected_values_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// ---- keys and certificates made with OpenSSL ----

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The digits after "RSA" are the modulus size: "RSA2048" gives substr(3) = "2048" and a 2048-bit
// key. A name that does not start with "RSA" gives a P-256 key, whatever it says. The returned
// pointer carries its own deleter, so callers pass get() to the helpers and keep ownership.
Pkey newKey(const std::string& type) {
  if (type.starts_with("RSA")) return Pkey(EVP_RSA_gen(std::stoi(type.substr(3))), EVP_PKEY_free);
  return Pkey(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// PKCS#1 for RSA, SEC 1 for EC: the stored forms of classic keys.
std::string storedDer(EVP_PKEY* k) {
  // A null out pointer makes OpenSSL allocate the buffer and leave out at its start. The bytes are
  // copied into the string before OPENSSL_free, which must be the one to release them.
  unsigned char* out = nullptr;
  int n = i2d_PrivateKey(k, &out);
  std::string der(reinterpret_cast<char*>(out), n);
  OPENSSL_free(out);
  return der;
}

// Encodes raw bytes as they are, so the same helper serves DER keys, PEM text and plain symmetric
// keys. It gives the form that ValueBase64 and CertificateBase64 take.
std::string b64(std::string_view s) { return crypto_ex::Base64Encode(crypto_ex::AsBytes(s)); }

// A self-signed certificate for the key, valid from an hour ago for a day.
std::string selfSignedPem(EVP_PKEY* k, const std::string& cn, long serial) {
  X509* x = X509_new();
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Both offsets are seconds from now: -3600 is an hour ago, 86400 a day ahead. The early start
  // keeps the certificate valid even if two clocks differ a little.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, k);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  // Using the subject as the issuer is what makes the certificate self-signed. All fields must be
  // set before X509_sign, because the signature covers them.
  X509_set_issuer_name(x, name);
  X509_sign(x, k, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  // The pointer refers to the BIO's own buffer, so the text is copied into pem before BIO_free.
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, n);
  BIO_free(bio);
  X509_free(x);
  return pem;
}

// Turns PEM into DER. Only the first certificate in the text is read, so a chain would lose
// everything after its leaf.
std::string der(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  unsigned char* out = nullptr;
  int n = i2d_X509(x, &out);
  std::string d(reinterpret_cast<char*>(out), n);
  OPENSSL_free(out);
  X509_free(x);
  BIO_free(bio);
  return d;
}

// Gives the first value of a query parameter. A missing parameter and an empty one both give "",
// so an expectation of "" does not tell the two apart.
std::string query(const RecordedRequest& r, const std::string& k) {
  auto it = r.query.find(k);
  return it == r.query.end() || it->second.empty() ? "" : it->second[0];
}

// Throws away no type information: the body stays a generic map, so a test can check fields by
// their wire names. A body that is not a JSON object fails here at once.
AnyMap bodyOf(const RecordedRequest& r) { return *json::ParseAny(r.body).value().As<AnyMap>(); }

// Strings come back bare and other values as JSON text, so the boolean false and the string
// "false" both read "false". A missing field gives "<absent>", which keeps it distinct from a
// field that was sent empty.
std::string text(const AnyMap& m, const std::string& k) {
  auto it = m.find(k);
  if (it == m.end()) return "<absent>";
  if (auto s = it->second.As<std::string>()) return *s;
  return json::Marshal(it->second).value();
}

// JSON text with its object keys in the order text() gives them.
std::string canon(std::string_view j) { return json::Marshal(json::ParseAny(j).value()).value(); }

// ---- the fixture ----

struct StoredKey {
  // What the fake service knows of one key. The encrypted value and certificate are kept exactly
  // as the client sent them and are never decrypted here, so a read-back passes only if the client
  // can decrypt its own output.
  types::Item item;
  std::string encValue, encCert;
};

// Each test gets its own servers, stored keys and client. A create or update first asks upload()
// for credentials, then reaches create() or update() with the encrypted value; a read goes through
// describe() and access(). When the protection key is a classic key, the value goes to the gateway
// instead and keys_ is not touched.
class ClassicKeyLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = FakeServer::Start();
    kfm1_ = fake::FakeKfmServer::Start("c1");
    kfm2_ = fake::FakeKfmServer::Start("c2");
    gw_ = FakeServer::Start();
    duz_->Route("GET", "/upload-secret-creds", [this](const RecordedRequest& r) { return upload(r); });
    duz_->Route("POST", "/item", [this](const RecordedRequest& r) { return create(r); });
    duz_->Route("GET", "/item", [this](const RecordedRequest& r) { return describe(r); });
    duz_->Route("PUT", "/item", [this](const RecordedRequest& r) { return update(r); });
    duz_->Route("GET", "/classic-key-access-creds", [this](const RecordedRequest& r) { return access(r); });
    // Answers from target_ as it stands at the time of the request, so a test can add an
    // association between two calls.
    duz_->Route("GET", "/target/", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      return Reply::Json(200, json::Marshal(target_).value());
    });
    // "as-new" is the id the association test later looks for in the key's rewritten target list.
    duz_->Route("POST", "/target-item-assoc", Reply::Json(201, R"({"assoc_id":"as-new"})"));
    duz_->Route("DELETE", "/target-item-assoc", Reply::Json(202, "{}"));
    // Id 9 differs from the 5 that create() gives, so a test can see from the returned id which
    // way a new key went.
    gw_->Route("POST", "/api/classic-key-with-classic-protection-key",
               Reply::Json(201, R"({"item_name":"/ck/gw","item_id":9,"display_id":"d9"})"));
    gw_->Route("PUT", "/api/classic-key-with-classic-protection-key", Reply::Json(202, "{}"));
    // The client comes last because it is built with the account service's address, which exists
    // only once that server has started.
    client_ = newClient();
  }

  // Uploads and reads get credentials for the same two fragment servers. That is why a value
  // encrypted at upload can be decrypted again on read-back.
  duz::FragmentsDerivationsCreds creds() { return protecttest::DerivationCreds(kfm1_->BaseUrl(), kfm2_->BaseUrl()); }

  Reply upload(const RecordedRequest& r) {
    duz::DerivationCredsReplyObj out;
    out.ItemName = query(r, "secret_name");
    out.ProtectionKeyType = types::ItemType(protectionKeyType_);
    out.Creds = creds();
    // Only a CLASSIC_KEY protection key brings the gateway's details along; they carry the address
    // to which the client then sends the plain value.
    if (protectionKeyType_ == "CLASSIC_KEY") out.ProtectionClassicKeyDetails = protecttest::ClassicKeyDetails(gw_->BaseUrl());
    std::lock_guard lock(mu_);
    // Remembers which key this upload was for. create() and update() copy the name onto the item,
    // which works because the client asks for credentials before it stores the value.
    uploadKey_ = query(r, "protection_key_name");
    return Reply::Json(200, json::Marshal(out).value());
  }

  Reply create(const RecordedRequest& r) {
    duz::CreateItemRequestParams req;
    // The one body is decoded into two views: the request parameters, and the item settings that
    // hold the certificate template.
    types::SetItemRequestBodyParams body;
    EXPECT_TRUE(json::Unmarshal(r.body, req).has_value());
    EXPECT_TRUE(json::Unmarshal(r.body, body).has_value());
    std::lock_guard lock(mu_);
    StoredKey k;
    k.item.ItemName = req.ItemName;
    k.item.ItemID = 5;
    k.item.DisplayId = "d5";
    k.item.LastVersion = 1;
    k.item.ItemState = types::ItemState("Enabled");
    k.item.ProtectionKeyName = uploadKey_;
    auto& info = *k.item.ItemGeneralInfo->ClassicKeyInfo;
    info.KeyType = req.ClassicKeyType;
    info.IsProvidedByUser = req.IsProvidedByUser;
    info.IsUnexportable = req.IsUnexportable;
    // The public key is left unset on purpose of the fake's simplicity: only the alias helper is
    // filled in here, so a public key in a create result cannot have come from this service.
    info.TargetAliasHelper = "alias-5";
    k.item.ItemGeneralInfo->CertificateTemplateInfo = body.CertificateTemplateInfo;
    k.encValue = req.SecretEncVal;
    k.encCert = req.ClassicKeyEncCert;
    // Assigning by name replaces an earlier key of that name, so a table test can create "/ck/u"
    // once per case and start fresh each time.
    keys_[req.ItemName] = std::move(k);
    return Reply::Json(201, "{}");
  }

  Reply describe(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    auto it = keys_.find(query(r, "item_name"));
    // The error code in the body, not just the 404 status, is part of the answer the client works
    // from.
    if (it == keys_.end()) return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    return Reply::Json(200, json::Marshal(it->second.item).value());
  }

  Reply update(const RecordedRequest& r) {
    duz::UpdateItemRequestParams req;
    EXPECT_TRUE(json::Unmarshal(r.body, req).has_value());
    std::lock_guard lock(mu_);
    auto it = keys_.find(query(r, "item_name"));
    if (it == keys_.end()) return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    // A request without an encrypted value leaves the stored record alone. Tags, metadata and
    // target lists are therefore not applied here, and the tests check them in the recorded
    // request instead.
    if (!req.SecretEncVal.empty()) {
      it->second.encValue = req.SecretEncVal;
      it->second.encCert = req.ClassicKeyEncCert;
      it->second.item.ProtectionKeyName = uploadKey_;
      // The flag travels as text. A rotation sends "true" and takes version 1 to 2; a certificate
      // replacement or a change of protection key sends "false" and the version stays.
      if (req.CreateNewVersion == "true") it->second.item.LastVersion++;
    }
    return Reply::Json(202, "{}");
  }

  // Hands back the latest stored value whatever version the request names, since older values are
  // overwritten by update().
  Reply access(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    auto it = keys_.find(query(r, "item_name"));
    if (it == keys_.end()) return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    duz::SecretAccessCredsReplyObj out;
    out.SecretEncVal = it->second.encValue;
    out.ClassicKeyEncCert = it->second.encCert;
    out.SecretName = it->first;
    out.ProtectionKeyDerivationCreds = creds();
    return Reply::Json(200, json::Marshal(out).value());
  }

  std::shared_ptr<ClientImpl> newClient() {
    auto cl = testclient::NewStaticClient(testclient::LiveCreds(), duz_->BaseUrl());
    // The error text is evaluated only when the expectation fails, so calling error() does no harm
    // on a good result. On failure the test is marked failed and a null client is returned.
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    return cl ? *cl : nullptr;
  }

  // Looks only at the account service and matches the path in full. Gateway traffic is read from
  // gw_ directly. The result is in the order of arrival and covers what came since the last
  // ClearRequests.
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : duz_->Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // Lets a test edit the item that describe() will serve next. The reference stays valid when
  // other keys are added, because std::map does not move its elements. A name that was never
  // created makes at() throw.
  types::Item& stored(const std::string& name) {
    std::lock_guard lock(mu_);
    return keys_.at(name).item;
  }

  // The key's material and stored certificate text as the client reads them
  // back from the platform.
  types::GetClassicKeyValueOutput readBack(const std::string& name) {
    types::GetClassicKeyValueInput in;
    in.ItemName = name;
    auto out = client_->GetClassicKeyValue(in);
    EXPECT_TRUE(out.has_value()) << out.error().Message();
    // A failed read has already marked the test failed; the empty output just lets it run on to
    // its other checks.
    return out.value_or(types::GetClassicKeyValueOutput{});
  }

  // Creates a key whose value the caller gives.
  void createGiven(const std::string& name, const std::string& type, const std::string& value,
                   const std::string& cert = "") {
    // The helper returns void because ASSERT_TRUE needs that. A failed assertion leaves only this
    // helper, and the calling test goes on with its next line.
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = types::ClassicKeyType(type);
    in.ValueBase64 = b64(value);
    in.Certificate = cert;
    auto out = client_->CreateClassicKey(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
  }

  // Members are destroyed in reverse order, so the client declared below goes before the servers
  // it talks to.
  std::unique_ptr<FakeServer> duz_, gw_;
  std::unique_ptr<fake::FakeKfmServer> kfm1_, kfm2_;
  std::shared_ptr<ClientImpl> client_;
  // The route handlers hold this while they read or write keys_, uploadKey_ or target_.
  std::mutex mu_;
  std::map<std::string, StoredKey> keys_;
  // Protection key name of the last upload request; "" when the client named none, which stands
  // for the account's default key.
  std::string uploadKey_;
  // Set to "CLASSIC_KEY" by a test to make later uploads go through the gateway. Keys created
  // before the switch are still stored by create().
  std::string protectionKeyType_ = "AES256GCM";
  // Starts without associations, so a first attempt to associate a key with the target is not
  // refused as a duplicate.
  types::Target target_;
};

// ---- creation ----

TEST_F(ClassicKeyLifecycle, CreatesGeneratedKeysUnderTheQmxKey) {
  // AES128SIV needs 32 bytes, like AES256GCM, because SIV mode takes a double-length key: two
  // halves of 16. ML-KEM material is a 64-byte seed, far shorter than the expanded private key. A
  // size of 0 marks types whose length the test leaves open.
  struct Case {
    std::string type;
    bool hasPublicKey;
    size_t materialSize;  // 0: not fixed
  } cases[] = {{"AES256GCM", false, 32}, {"AES128SIV", false, 32}, {"RSA2048", true, 0}, {"EC256", true, 0},
               {"MLDSA65", true, 0},       {"MLKEM768", true, 64}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.type);
    // Without this the counts below would add up over the cases, and the check for exactly one
    // upload and one create would fail from the second case on.
    duz_->ClearRequests();
    types::CreateClassicKeyInput in;
    in.Name = "/ck/" + tc.type;
    in.KeyType = types::ClassicKeyType(tc.type);
    in.Tags = {"a", "b"};
    in.AutoRotate = true;
    in.RotationInterval = 30;
    in.Attributes = {{"owner", {"x"}}};
    // The default key's name is recognised inside a longer name. The prefix and suffix here must
    // make no difference, and both requests below must carry an empty protection key name.
    in.ProtectionKey = "pre__account-def-secrets-key__post";
    auto out = client_->CreateClassicKey(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->ItemID, 5);
    EXPECT_EQ(out->DisplayId, "d5");
    EXPECT_EQ(out->TargetAliasHelper, "alias-5");
    // The fake service never fills in a public key, so one that shows up here was supplied on the
    // client's side. The two AES types have none to give.
    EXPECT_EQ(!out->PublicKey.empty(), tc.hasPublicKey);

    auto uploads = requests("GET", "/upload-secret-creds");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(query(uploads[0], "secret_name"), in.Name);
    EXPECT_EQ(query(uploads[0], "protection_key_name"), "");

    auto creates = requests("POST", "/item");
    ASSERT_EQ(creates.size(), 1u);
    auto body = bodyOf(creates[0]);
    EXPECT_EQ(text(body, "item_type"), "CLASSIC_KEY");
    EXPECT_EQ(text(body, "classic_key_type"), tc.type);
    EXPECT_EQ(text(body, "tags"), "a,b");
    EXPECT_EQ(text(body, "is_provided_by_user"), "false");
    EXPECT_EQ(text(body, "protection_key_name"), "");
    EXPECT_EQ(text(body, "upload_secret_creds"), "upload-op-creds");
    EXPECT_EQ(text(body, "classic_key_enc_cert"), "");
    // Both sides are parsed and written out again, so the comparison does not depend on the order
    // of fields in the literal.
    EXPECT_EQ(text(body, "classic_key_details"),
              canon(R"({"rotation_interval":30,"auto_rotate":true,"attributes":{"owner":["x"]},"set_attributes":true})"));

    // The stored value is the material, encrypted under the protection key.
    auto back = readBack(in.Name);
    if (tc.materialSize) { EXPECT_EQ(back.Value.size(), tc.materialSize); }
    EXPECT_FALSE(back.Value.empty());
    // Guards against a value that was only encoded and not encrypted, which the read-back alone
    // would not make plain.
    EXPECT_NE(text(body, "secret_enc_val"), crypto_ex::Base64Encode(back.Value));
  }
}

TEST_F(ClassicKeyLifecycle, StoresSuppliedMaterialUnchanged) {
  for (std::string type : {"RSA2048", "EC256"}) {
    SCOPED_TRACE(type);
    auto key = newKey(type);
    const std::string material = storedDer(key.get());
    createGiven("/ck/given-" + type, type, material);
    // Requests pile up over the two rounds, so back() picks the create of the current type.
    auto body = bodyOf(requests("POST", "/item").back());
    EXPECT_EQ(text(body, "is_provided_by_user"), "true");
    EXPECT_EQ(crypto_ex::ToString(readBack("/ck/given-" + type).Value), material);
  }
  // Calls the client directly because createGiven drops the output. For supplied material the
  // public key stays empty, unlike for a generated key of the same type.
  types::CreateClassicKeyInput in;
  in.Name = "/ck/given";
  in.KeyType = types::ClassicKeyType("RSA2048");
  in.ValueBase64 = b64(storedDer(newKey("RSA2048").get()));
  auto out = client_->CreateClassicKey(in);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->PublicKey, "");
}

TEST_F(ClassicKeyLifecycle, RefusesBadInputBeforeAnyRequest) {
  auto rsa = newKey("RSA2048");
  // One case for each check: auto rotation with a supplied value, bad base64, an RSA key offered
  // as EC256, and an unknown type with no value, which fails when the client tries to generate it.
  struct Case {
    std::string name, type, value;
    bool autoRotate;
    std::string error;
  } cases[] = {
      {"/ck/r", "RSA2048", b64(storedDer(rsa.get())), true,
       "Invalid input while trying to create classic key /ck/r. Auto Rotation cannot be enabled if classic key value "
       "is provided by user"},
      {"/ck/b", "AES256GCM", "not base64!", false, "Key value not in Base64 format"},
      {"/ck/t", "EC256", b64(storedDer(rsa.get())), false, "Specified key is not of type EC256"},
      {"/ck/u", "AES512", "", false, "Key of type AES512 not supported and won't be generated"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    types::CreateClassicKeyInput in;
    in.Name = tc.name;
    in.KeyType = types::ClassicKeyType(tc.type);
    in.ValueBase64 = tc.value;
    in.AutoRotate = tc.autoRotate;
    auto out = client_->CreateClassicKey(in);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().Message(), tc.error);
  }
  // Counts over all four cases and every path, so not even upload credentials may be requested for
  // input that is going to be refused.
  EXPECT_EQ(duz_->RequestCount(), 0u);
}

TEST_F(ClassicKeyLifecycle, StoresTheWholeChainOfACertificateForTheKey) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki.has_value());
  // The leaf comes first and the CA after it. The leaf is the certificate that has to match the
  // key.
  const std::string chain = pki->serverCertPem + pki->caCertPem;
  // The key is given as PEM text here, where other tests give DER, so both forms must be accepted.
  createGiven("/ck/chain", "EC256", pki->serverKeyPem, chain);
  auto details = text(bodyOf(requests("POST", "/item").back()), "classic_key_details");
  EXPECT_NE(details.find(R"("not_after":")"), std::string::npos) << details;
  EXPECT_NE(details.find(R"("serial_number":")"), std::string::npos) << details;
  // The read-back has to hold both certificates, byte for byte. A client that stored only the
  // parsed leaf would fail here.
  EXPECT_EQ(readBack("/ck/chain").Certificate, b64(chain));
}

TEST_F(ClassicKeyLifecycle, RefusesACertificateOfAnotherKey) {
  auto key = newKey("RSA2048");
  auto other = newKey("RSA2048");
  types::CreateClassicKeyInput in;
  in.Name = "/ck/mismatch";
  in.KeyType = types::ClassicKeyType("RSA2048");
  in.ValueBase64 = b64(storedDer(key.get()));
  // Key type and certificate are both fine on their own; only the pairing is wrong. The refusal
  // must come before the first request.
  in.Certificate = selfSignedPem(other.get(), "other", 7);
  auto out = client_->CreateClassicKey(in);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "private key does not match certificate");
  EXPECT_EQ(duz_->RequestCount(), 0u);

  // The same input with the key's own certificate goes through, which shows that the mismatch was
  // the only reason for the refusal.
  in.Certificate = selfSignedPem(key.get(), "mine", 7);
  ASSERT_TRUE(client_->CreateClassicKey(in).has_value());
  auto back = readBack("/ck/mismatch");
  EXPECT_EQ(back.Certificate, b64(in.Certificate));
  ASSERT_TRUE(back.KeyCertificate.has_value());
}

TEST_F(ClassicKeyLifecycle, SelfSignedCertificateReplacesTheGivenOne) {
  types::CreateClassicKeyInput in;
  in.Name = "/ck/self";
  in.KeyType = types::ClassicKeyType("EC256");
  // This text is not a certificate and would be refused if it were used. Creation succeeds because
  // the self-signed template takes its place.
  in.Certificate = "ignored";
  in.CertificateTemplateInfo = types::CertificateTemplateInfo{};
  in.CertificateTemplateInfo->SelfSignedEnabled = true;
  in.CertificateTemplateInfo->CommonName = "self";
  in.CertificateTemplateInfo->TTL = 10;
  auto out = client_->CreateClassicKey(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  auto back = readBack("/ck/self");
  auto pem = crypto_ex::Base64Decode(back.Certificate);
  ASSERT_TRUE(pem.has_value());
  EXPECT_TRUE(crypto_ex::ToString(*pem).starts_with("-----BEGIN CERTIFICATE-----\n"));
  ASSERT_TRUE(back.KeyCertificate.has_value());
  // Shows that the certificate was made for the generated key that is stored beside it, and not
  // for some other one.
  EXPECT_TRUE(certificateMatchesKey(back.Certificate, back.Value, in.KeyType).has_value());

  // An ML-DSA key signs its own root with ML-DSA.
  in.Name = "/ck/self-mldsa";
  // The input is reused, so the template and the meaningless certificate text still apply to this
  // key.
  in.KeyType = types::ClassicKeyType("MLDSA44");
  auto pq = client_->CreateClassicKey(in);
  ASSERT_TRUE(pq.has_value()) << pq.error().Message();
  auto pqBack = readBack("/ck/self-mldsa");
  ASSERT_TRUE(pqBack.KeyCertificate.has_value());
  EXPECT_EQ(pqBack.KeyCertificate->Subject.CommonName, "self");
  EXPECT_TRUE(certificateMatchesKey(pqBack.Certificate, pqBack.Value, in.KeyType).has_value());
  // Compares the encoded public key inside the certificate with the one derived from the private
  // key, byte for byte.
  EXPECT_EQ(pqBack.KeyCertificate->RawSubjectPublicKeyInfo,
            extractPublicKeyFromPrivate(pqBack.Value, in.KeyType).value());
  // Its signature verifies over the TBSCertificate with the key's public part.
  types::ClassicKeyActionsInput check;
  // A certificate's signature covers the raw TBSCertificate bytes, so exactly those are the input
  // to the check, not the whole certificate.
  check.InputData = pqBack.KeyCertificate->RawTBSCertificate;
  check.Signature = pqBack.KeyCertificate->Signature;
  EXPECT_TRUE(verifyDataWithMlDsaKey(pqBack.Value, in.KeyType, check).has_value());
  // The counter-check: another fresh key of the same type must not match. Without it, a match
  // function that accepts everything would pass the lines above.
  const auto other = crypto_ex::Base64Decode(generateKeyBase64ByType(in.KeyType).value().ValueBase64).value();
  EXPECT_FALSE(certificateMatchesKey(pqBack.Certificate, other, in.KeyType).has_value());

  in.Name = "/ck/self-aes";
  // A symmetric key has no public part to certify, so the same template is an error for it.
  in.KeyType = types::ClassicKeyType("AES256GCM");
  auto aes = client_->CreateClassicKey(in);
  ASSERT_FALSE(aes.has_value());
  EXPECT_EQ(aes.error().Message(), "self signed certificate is not supported for non RSA/EC keys");
}

TEST_F(ClassicKeyLifecycle, ClassicProtectionKeySendsPlainValuesToTheGateway) {
  // Must be set before the create call, because upload() reads it when the client asks for
  // credentials.
  protectionKeyType_ = "CLASSIC_KEY";
  auto key = newKey("RSA2048");
  const std::string material = storedDer(key.get());
  const std::string cert = selfSignedPem(key.get(), "gw", 11);
  types::CreateClassicKeyInput in;
  in.Name = "/ck/gw";
  in.KeyType = types::ClassicKeyType("RSA2048");
  in.ValueBase64 = b64(material);
  in.Certificate = cert;
  in.CertificateFormat = types::CertificateFormat("pem");
  auto out = client_->CreateClassicKey(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // The output is built from the gateway's reply, id 9; nothing was sent to the account service's
  // own item route.
  EXPECT_EQ(out->ItemID, 9);
  EXPECT_TRUE(requests("POST", "/item").empty());

  auto sent = gw_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  auto body = bodyOf(sent[0]);
  auto req = *body.at("create_item_req_params").As<AnyMap>();
  EXPECT_EQ(text(req, "item_name"), "/ck/gw");
  // The item parameters travel without upload credentials or an encrypted value. The plain value
  // goes in a separate object beside them, for the gateway to encrypt.
  EXPECT_EQ(text(req, "upload_secret_creds"), "");
  EXPECT_EQ(text(req, "secret_enc_val"), "");
  auto values = *body.at("secret_with_classic_key_value").As<AnyMap>();
  // std::map sorts its keys, so the certificate is written before the secret and the JSON text can
  // be compared directly.
  EXPECT_EQ(text(values, "secret_plain_vals"),
            json::Marshal(std::map<std::string, std::string>{{"CLASSIC_KEY_CERT", b64(cert)}, {"SECRET", b64(material)}})
                .value());
  EXPECT_EQ(text(body, "certificate_format"), "pem");
  // The serial is written in decimal: 11 stays "11", where hexadecimal would give "b".
  EXPECT_NE(text(body, "classic_key_details").find(R"("serial_number":"11")"), std::string::npos);
}

// ---- detail updates and protection keys ----

TEST_F(ClassicKeyLifecycle, DetailUpdateMovesOnlyToANamedProtectionKey) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki.has_value());
  const std::string chain = pki->serverCertPem + pki->caCertPem;
  // An empty item key means the default one. Naming the default while already on it, or naming
  // nothing, moves nothing. From "qmx-a", both "qmx-b" and the default key's name are real moves.
  struct Case {
    std::string name, keyOfItem, inputKey;
    bool moves;
  } cases[] = {
      {"same key", "qmx-a", "qmx-a", false},
      {"default named differently", "", "x__account-def-secrets-key__", false},
      {"no key named", "qmx-a", "", false},
      {"other key", "qmx-a", "qmx-b", true},
      {"to the default key", "qmx-a", "__account-def-secrets-key__", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    createGiven("/ck/u", "EC256", pki->serverKeyPem, chain);
    // The key was just created under the default key, so the case's starting point is written into
    // the stored item by hand.
    stored("/ck/u").ProtectionKeyName = tc.keyOfItem;
    duz_->ClearRequests();
    types::UpdateClassicKeyInput in;
    in.Name = "/ck/u";
    in.NewName = "/ck/u";
    in.ProtectionKey = tc.inputKey;
    in.AddTags = {"t1", "t2"};
    in.Metadata = "meta";
    auto r = client_->UpdateClassicKeyDetails(in);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    auto puts = requests("PUT", "/item");
    // A move takes two updates: first the value encrypted under the new key, then the details.
    // Without a move only the details are sent.
    ASSERT_EQ(puts.size(), tc.moves ? 2u : 1u);
    auto details = bodyOf(puts.back());
    EXPECT_EQ(text(details, "UpdateOnlyDetails"), "true");
    EXPECT_EQ(text(details, "add_tags"), "t1,t2");
    EXPECT_EQ(text(details, "item_metadata"), "meta");
    // The details request carries no value, so it cannot overwrite what the move has just stored.
    EXPECT_EQ(text(details, "secret_enc_val"), "");
    if (!tc.moves) {
      EXPECT_TRUE(requests("GET", "/upload-secret-creds").empty());
      continue;
    }
    auto move = bodyOf(puts.front());
    // Moving encrypts the same material again and is not a rotation, so the version must not go
    // up.
    EXPECT_EQ(text(move, "create_new_version"), "false");
    EXPECT_NE(text(move, "secret_enc_val"), "");
    EXPECT_NE(text(move, "key_cert_not_after"), "<absent>");
    // "qmx-b" is requested by name, but the default key is requested with an empty name, even
    // though the caller spelled it out.
    EXPECT_EQ(query(requests("GET", "/upload-secret-creds")[0], "protection_key_name"),
              tc.inputKey == "qmx-b" ? "qmx-b" : "");
    // The whole stored chain moves with the key, not only its first certificate.
    auto back = readBack("/ck/u");
    EXPECT_EQ(back.Certificate, b64(chain));
    // Reading the value back proves that it was encrypted again from the real plaintext and not
    // altered on the way.
    EXPECT_EQ(crypto_ex::ToString(back.Value), pki->serverKeyPem);
  }
}

TEST_F(ClassicKeyLifecycle, UnexportableKeyKeepsItsProtectionKey) {
  createGiven("/ck/unexp", "AES256GCM", std::string(32, 'k'));
  // The key is created as exportable and then marked in the stored item, since the client takes
  // this property from the description and not from the update request.
  stored("/ck/unexp").ItemGeneralInfo->ClassicKeyInfo->IsUnexportable = true;
  types::UpdateClassicKeyInput in;
  in.Name = "/ck/unexp";
  // Differs from the default key the item is on, so a move is really called for and the refusal is
  // reached.
  in.ProtectionKey = "qmx-b";
  auto r = client_->UpdateClassicKeyDetails(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Protection key cannot be changed for unexportable classic key");
}

// ---- rotation ----

TEST_F(ClassicKeyLifecycle, RotationOfAGeneratedKeyMakesANewValueAndCertificate) {
  types::CreateClassicKeyInput in;
  in.Name = "/ck/gen";
  in.KeyType = types::ClassicKeyType("RSA2048");
  ASSERT_TRUE(client_->CreateClassicKey(in).has_value());
  const auto before = readBack("/ck/gen").Value;

  types::RotateClassicKeyInput rot;
  rot.Name = "/ck/gen";
  // Valid base64 but no RSA key. It would be refused if it were looked at, so success shows that a
  // generated key ignores the caller's value.
  rot.NewUserKeyValueBase64 = b64("ignored for a generated key");
  auto out = client_->RotateClassicKey(rot);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->NewKeyVersion, 0);
  EXPECT_EQ(out->RotatedCertificateBase64, "");
  auto fresh = crypto_ex::Base64Decode(out->RotatedKeyValueBase64);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(*fresh, before);
  EXPECT_TRUE(requests("PUT", "/item").empty());  // nothing stored yet

  // A reference into the stored item, so the next description the client fetches already includes
  // the template.
  auto& tmpl = stored("/ck/gen").ItemGeneralInfo->CertificateTemplateInfo;
  tmpl = types::CertificateTemplateInfo{};
  tmpl->SelfSignedEnabled = true;
  tmpl->CommonName = "rotated";
  tmpl->TTL = 5;
  out = client_->RotateClassicKey(rot);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // The first rotation gave no certificate because the item had no template; with the template in
  // place the same call returns one.
  ASSERT_NE(out->RotatedCertificateBase64, "");
  auto value = crypto_ex::Base64Decode(out->RotatedKeyValueBase64).value();
  // The new certificate has to belong to the new value. One made for the old key would fail at
  // this point.
  EXPECT_TRUE(certificateMatchesKey(out->RotatedCertificateBase64, value, in.KeyType).has_value());

  types::UpdateClassicKeyWithRotatedValueInput up;
  up.Name = "/ck/gen";
  up.RotatedKeyValueBase64 = out->RotatedKeyValueBase64;
  up.RotatedCertificateBase64 = out->RotatedCertificateBase64;
  // Ends up as set_next_rotation in the details checked below.
  up.SetNextRotation = true;
  ASSERT_TRUE(client_->UpdateClassicKeyWithRotatedValue(up).has_value());
  auto puts = requests("PUT", "/item");
  ASSERT_EQ(puts.size(), 1u);
  auto body = bodyOf(puts[0]);
  EXPECT_EQ(text(body, "create_new_version"), "true");
  EXPECT_EQ(text(body, "upload_secret_creds"), "upload-op-creds");
  EXPECT_EQ(text(body, "classic_key_details"),
            canon(R"({"attributes":null,"set_attributes":false,"set_next_rotation":true})"));
  // The key was created as version 1, and neither call to RotateClassicKey changed that. Only
  // storing the value makes it 2.
  EXPECT_EQ(stored("/ck/gen").LastVersion, 2);
  auto back = readBack("/ck/gen");
  EXPECT_EQ(back.Value, value);
  EXPECT_EQ(back.Certificate, out->RotatedCertificateBase64);
}

TEST_F(ClassicKeyLifecycle, ManualRotationChecksTheCallersValue) {
  auto key = newKey("RSA2048");
  // Supplying the value marks the key as provided by the user, which is what makes a rotation
  // depend on the caller's new value.
  createGiven("/ck/manual", "RSA2048", storedDer(key.get()));
  auto next = newKey("RSA2048");
  const std::string nextText = b64(storedDer(next.get()));
  const std::string nextCert = selfSignedPem(next.get(), "next", 3);
  // Fills in nothing but the raw DER, so the client has to work from Raw and cannot lean on parsed
  // fields.
  auto parsedCert = [&](const std::string& pem) {
    types::X509Certificate c;
    c.Raw = crypto_ex::ToBytes(der(pem));
    return c;
  };
  // An empty error marks the cases that must succeed. The refusals come in the order of the
  // checks: value present, base64, key type, and last the match between certificate and value.
  struct Case {
    std::string name, value;
    std::optional<types::X509Certificate> cert;
    std::string error;
  } cases[] = {
      {"no value", "", std::nullopt,
       "New key value should be provided by user in order to manually rotate classic key /ck/manual"},
      {"not base64", "%%%", std::nullopt, "Key value not in Base64 format"},
      {"wrong family", b64(storedDer(newKey("EC256").get())), std::nullopt, "Specified key is not of type RSA2048"},
      {"certificate of another key", nextText, parsedCert(selfSignedPem(key.get(), "old", 4)),
       "private key does not match certificate"},
      {"value only", nextText, std::nullopt, ""},
      {"value and certificate", nextText, parsedCert(nextCert), ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    types::RotateClassicKeyInput rot;
    rot.Name = "/ck/manual";
    rot.NewUserKeyValueBase64 = tc.value;
    rot.Certificate = tc.cert;
    auto out = client_->RotateClassicKey(rot);
    if (!tc.error.empty()) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().Message(), tc.error);
      continue;
    }
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->RotatedKeyValueBase64, nextText);
    // The certificate comes back as base64 of the DER bytes. The certificates read back in other
    // tests are base64 of PEM text, so the two must not be compared with each other.
    EXPECT_EQ(out->RotatedCertificateBase64, tc.cert ? b64(der(nextCert)) : "");
  }
}

TEST_F(ClassicKeyLifecycle, RotatedValueUnderAClassicProtectionKeyGoesToTheGateway) {
  // Created while the protection key is still an ordinary one, so create() has an item to keep.
  // The switch to the gateway follows below.
  createGiven("/ck/gwrot", "AES256GCM", std::string(32, 'k'));
  // Has to reappear in the details sent to the gateway, as seconds_before 60, so that storing a
  // rotated value does not drop the rotation notices.
  stored("/ck/gwrot").ItemGeneralInfo->NextRotationEvents = {types::NextAutoRotationEvent{60}};
  stored("/ck/gwrot").ProtectionKeyName = "/ck/protector";
  protectionKeyType_ = "CLASSIC_KEY";
  duz_->ClearRequests();
  types::UpdateClassicKeyWithRotatedValueInput up;
  up.Name = "/ck/gwrot";
  up.RotatedKeyValueBase64 = b64(std::string(32, 'n'));
  up.SetNextRotation = true;
  auto r = client_->UpdateClassicKeyWithRotatedValue(up);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(requests("PUT", "/item").empty());
  // The caller names no protection key here. The client takes the name from the stored item.
  EXPECT_EQ(query(requests("GET", "/upload-secret-creds").at(0), "protection_key_name"), "/ck/protector");
  auto sent = gw_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  auto body = bodyOf(sent[0]);
  auto req = *body.at("update_item_req_params").As<AnyMap>();
  EXPECT_EQ(text(req, "create_new_version"), "true");
  // The update through the gateway includes the upload credentials, whereas the create through the
  // gateway leaves that field empty.
  EXPECT_EQ(text(req, "upload_secret_creds"), "upload-op-creds");
  EXPECT_EQ(text(req, "secret_enc_val"), "");
  // No certificate was passed, so the plain values hold the secret alone and no empty certificate
  // entry.
  EXPECT_EQ(text(*body.at("secret_with_classic_key_value").As<AnyMap>(), "secret_plain_vals"),
            canon(R"({"SECRET":")" + up.RotatedKeyValueBase64 + R"("})"));
  EXPECT_EQ(text(body, "classic_key_details"),
            canon(R"({"attributes":null,"set_attributes":false,"set_next_rotation":true,)"
                  R"("next_rotation_events":[{"seconds_before":60}]})"));
}

TEST_F(ClassicKeyLifecycle, RefusedUploadCredentialsKeepTheServiceCode) {
  auto fresh = FakeServer::Start();
  fresh->Route("GET", "/upload-secret-creds", Reply::Json(404, R"({"error":"ItemNotFound","message":"no key"})"));
  // The replacement server knows only the refusing route. The client is built anew because the old
  // one still holds the first server's address, and requests() reads the new server from here on.
  duz_.swap(fresh);
  client_ = newClient();
  types::CreateClassicKeyInput in;
  in.Name = "/ck/refused";
  in.KeyType = types::ClassicKeyType("AES128GCM");
  auto out = client_->CreateClassicKey(in);
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Message().starts_with("Desc: failed to obtain upload secret credentials, Error: "))
      << out.error().Message();
  // The readable prefix is wrapped around the service's error without hiding it, so a caller can
  // still get at the error code.
  const auto* api = As<common::ApiError>(out.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->ErrorCode, common::ErrCodeNotFound);
  EXPECT_TRUE(requests("POST", "/item").empty());
}

// ---- certificate replacement ----

TEST_F(ClassicKeyLifecycle, CertificateReplacementChecksTheLatestValue) {
  auto key = newKey("EC256");
  createGiven("/ck/cert", "EC256", storedDer(key.get()));
  readBack("/ck/cert");  // the old value is now cached

  // Rotated on the platform behind this client's cache.
  auto next = newKey("EC256");
  types::UpdateClassicKeyWithRotatedValueInput up;
  up.Name = "/ck/cert";
  up.RotatedKeyValueBase64 = b64(storedDer(next.get()));
  ASSERT_TRUE(client_->UpdateClassicKeyWithRotatedValue(up).has_value());
  duz_->ClearRequests();

  types::UpdateClassicKeyCertificateInput in;
  in.Name = "/ck/cert";
  // Fits the value cached at the start but not the rotated one. If the client checked against its
  // cache, this certificate would be accepted.
  in.CertificateBase64 = b64(selfSignedPem(key.get(), "old", 21));
  in.CertificateFormat = types::CertificateFormat("pem");
  auto r = client_->UpdateClassicKeyCertificate(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "private key does not match certificate");
  EXPECT_TRUE(requests("PUT", "/item").empty());

  // The certificate of the current key passes the same check that refused the old one.
  in.CertificateBase64 = b64(selfSignedPem(next.get(), "new", 22));
  r = client_->UpdateClassicKeyCertificate(in);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto puts = requests("PUT", "/item");
  ASSERT_EQ(puts.size(), 1u);
  auto body = bodyOf(puts[0]);
  EXPECT_EQ(text(body, "create_new_version"), "false");
  // Serial 22 in decimal; in hexadecimal it would read "16".
  EXPECT_EQ(text(body, "certificate_serial_number"), "22");
  EXPECT_NE(text(body, "key_cert_not_after"), "<absent>");
  EXPECT_EQ(text(body, "classic_key_details"),
            canon(R"({"attributes":null,"set_attributes":false,"certificate_format":"pem"})"));
  // The rotation took the key from 1 to 2, and replacing the certificate leaves it there.
  EXPECT_EQ(stored("/ck/cert").LastVersion, 2);
  auto back = readBack("/ck/cert");
  // The value is still the rotated one, so the update did not bring back the older, cached
  // material.
  EXPECT_EQ(crypto_ex::ToString(back.Value), storedDer(next.get()));
  EXPECT_EQ(back.Certificate, in.CertificateBase64);
}

// ---- target associations ----

TEST_F(ClassicKeyLifecycle, AddsAndRemovesTargetAssociations) {
  createGiven("/ck/t", "AES256GCM", std::string(32, 'k'));
  auto& item = stored("/ck/t");
  // These settings are not part of the add request. The client has to read them from the item and
  // send them along when it rewrites the details.
  item.RotationInterval = 90;
  item.AutoRotate = true;
  item.ItemGeneralInfo->NextRotationEvents = {types::NextAutoRotationEvent{3600}};
  item.ItemGeneralInfo->ClassicKeyInfo->Targets = {types::ClassicKeyTargetInfo{.TargetAssociationID = "as-1"}};
  duz_->ClearRequests();

  types::ClassicKeyTarget add;
  add.ClassicKeyName = "/ck/t";
  add.TargetName = "aws";
  add.TargetType = types::TargetType("aws");
  auto r = client_->AddClassicKeyTarget(add);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto assoc = requests("POST", "/target-item-assoc");
  ASSERT_EQ(assoc.size(), 1u);
  EXPECT_EQ(query(assoc[0], "target_name"), "aws");
  EXPECT_EQ(query(assoc[0], "associated_name"), "/ck/t");
  EXPECT_EQ(text(bodyOf(assoc[0]), "attributes"), R"({"multi_region":"false","regions":""})");
  auto puts = requests("PUT", "/item");
  ASSERT_EQ(puts.size(), 1u);
  // The new association is appended after "as-1", with its target type. Interval, auto rotation
  // and events are sent again unchanged.
  EXPECT_EQ(text(bodyOf(puts[0]), "classic_key_details"),
            canon(R"({"targets":[{"target_assoc_id":"as-1"},{"target_assoc_id":"as-new","target_type":"aws"}],)"
                  R"("rotation_interval":90,"auto_rotate":true,"attributes":null,"set_attributes":false,)"
                  R"("next_rotation_events":[{"seconds_before":3600}]})"));
  // Only the details change, so no value is encrypted and no upload credentials are needed.
  EXPECT_TRUE(requests("GET", "/upload-secret-creds").empty());

  // An association that names the key with a leading "/" exists already.
  {
    std::lock_guard lock(mu_);
    types::TargetItemAssociation existing;
    existing.AssociationID = "as-9";
    // Stored as "ck/t" while the request says "/ck/t". The two must count as the same key, or a
    // second association would be made.
    existing.ItemName = "ck/t";
    target_.TargetItemsAssoc = {existing};
  }
  r = client_->AddClassicKeyTarget(add);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Association between classic key /ck/t and target aws already exist");

  // Removal drops every entry of the association and keeps the others' order.
  item.ItemTargetsAssoc = {types::ItemTargetAssociation{.AssociationID = "as-2", .TargetName = "gcp"}};
  // The list as-2, as-1, as-2, as-3 must become as-1, as-3. Stopping at the first match would
  // leave the second as-2 behind.
  item.ItemGeneralInfo->ClassicKeyInfo->Targets = {types::ClassicKeyTargetInfo{.TargetAssociationID = "as-2"},
                                                 types::ClassicKeyTargetInfo{.TargetAssociationID = "as-1"},
                                                 types::ClassicKeyTargetInfo{.TargetAssociationID = "as-2"},
                                                 types::ClassicKeyTargetInfo{.TargetAssociationID = "as-3"}};
  duz_->ClearRequests();
  types::ClassicKeyTarget rm;
  rm.ClassicKeyName = "/ck/t";
  rm.TargetName = "gcp";
  rm.Version = 1;
  r = client_->RemoveClassicKeyTarget(rm);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto dels = requests("DELETE", "/target-item-assoc");
  ASSERT_EQ(dels.size(), 1u);
  EXPECT_EQ(query(dels[0], "assoc_id"), "as-2");
  EXPECT_EQ(text(bodyOf(requests("PUT", "/item").at(0)), "classic_key_details"),
            canon(R"({"targets":[{"target_assoc_id":"as-1"},{"target_assoc_id":"as-3"}],)"
                  R"("rotation_interval":90,"auto_rotate":true,"attributes":null,"set_attributes":false,)"
                  R"("next_rotation_events":[{"seconds_before":3600}]})"));

  struct Case {
    // "azure" is in no association of the item, so the first lookup, by name, already fails.
    std::string target, error;
  } failures[] = {{"azure", "Cannot find target azure"}};
  for (const auto& tc : failures) {
    rm.TargetName = tc.target;
    r = client_->RemoveClassicKeyTarget(rm);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), tc.error);
  }
  // Now the name leads to "as-7", but the key's own target list has no such entry, so the second
  // lookup fails with a different message.
  item.ItemTargetsAssoc = {types::ItemTargetAssociation{.AssociationID = "as-7", .TargetName = "azure"}};
  r = client_->RemoveClassicKeyTarget(rm);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Cannot find target info azure in classic key /ck/t");
}

TEST_F(ClassicKeyLifecycle, TargetListRewriteKeepsTheProtectionKey) {
  createGiven("/ck/list", "AES256GCM", std::string(32, 'k'));
  // Puts the key on a protection key that is not the default. The single update below shows that
  // rewriting the list does not set off a move.
  stored("/ck/list").ProtectionKeyName = "qmx-a";
  duz_->ClearRequests();
  types::UpdateClassicKeyTargetsAssociation in;
  in.ClassicKeyName = "/ck/list";
  in.Version = 1;
  in.Targets = {types::ClassicKeyTargetInfo{.TargetAssociationID = "as-5"}};
  // A map with an entry is passed on as attributes, so set_attributes is true here, where the
  // other updates in these tests send false.
  in.ClassicKeyAttributes = {{"k", {"v"}}};
  ASSERT_TRUE(client_->UpdateClassicKeyTargetsAssoc(in).has_value());
  auto puts = requests("PUT", "/item");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(text(bodyOf(puts[0]), "classic_key_details"),
            canon(R"({"targets":[{"target_assoc_id":"as-5"}],"attributes":{"k":["v"]},"set_attributes":true})"));
  EXPECT_EQ(query(puts[0], "item_name"), "/ck/list");

  // No such key was created, so the description gets a 404. The error names the item and the step
  // that failed.
  in.ClassicKeyName = "/ck/none";
  auto r = client_->UpdateClassicKeyTargetsAssoc(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("Desc: failed to describe item /ck/none, Error: "))
      << r.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
