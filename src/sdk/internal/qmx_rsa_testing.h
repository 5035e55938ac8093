// The QMX RSA tests' platform: a scripted account service that issues
// upload and decryption credentials and keeps the items it creates, three
// real key-fragment fakes that store the uploaded fragments and apply them,
// and optionally a scripted fourth server that can lie or report a stale
// fragment. Helpers check results with OpenSSL directly.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <mutex>

#include "core/json.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/client_impl_testing.h"
#include "sdk/internal/qmx_rsa.h"

namespace morvelin::sdk::internal::qmxrsatest {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// A parameter may carry several values, and only the first is returned. A missing parameter and
// one with no values both give an empty string, so callers cannot tell the two apart.
inline std::string query(const RecordedRequest& r, const std::string& k) {
  auto it = r.query.find(k);
  return it == r.query.end() || it->second.empty() ? "" : it->second[0];
}

// A key-fragment server run by the test: it stores the fragment it receives
// and applies it honestly, unless told to lie about the test signature or
// to report a stale fragment for the next decryptions.
class ScriptedKfm {
 public:
  // The handlers capture `this`, so the object has to stay at one address while its server can
  // still receive requests.
  ScriptedKfm() : srv_(FakeServer::Start()) {
    srv_->Route("POST", "/upload-rsa-fragment", [this](const RecordedRequest& r) {
      std::lock_guard lk(mu_);
      // Each upload replaces the previous fragment, so later decryptions use the latest one.
      fd_ = crypto_ex::BigInt::FromBytes(crypto_ex::Base64Decode(query(r, "fragment_value")).value());
      auto em = crypto_ex::BigInt::FromBytes(crypto_ex::Base64Decode(query(r, "test_message")).value());
      // The partial signature is the encoded test message raised to the fragment, modulo `n_`.
      // SetModulus must have run for this key first: the initial modulus is 1, and every number
      // reduces to 0 modulo 1.
      auto sig = em.ModExp(fd_, n_);
      // The stored fragment stays correct and only the reported signature is off by one, so a
      // lying server still decrypts honestly.
      if (lie_) sig = sig + crypto_ex::BigInt(1);
      return Reply::Json(201, R"({"test_signature":")" + crypto_ex::Base64Encode(sig.ToBytes()) + R"("})");
    });
    srv_->Route("GET", "/rsa-fragment-decrypt", [this](const RecordedRequest& r) {
      std::lock_guard lk(mu_);
      // The counter drops once per rejected request. After StaleFor(2), two decryptions get the
      // 400 and the third is answered with the unchanged fragment.
      if (staleLeft_ > 0) {
        staleLeft_--;
        return Reply::Json(400, R"({"error":"InvalidActiveFragment","message":"fragment was refreshed"})");
      }
      auto x = crypto_ex::BigInt::FromBytes(crypto_ex::Base64Decode(query(r, "cipher")).value());
      return Reply::Json(
          200, R"({"decrypt_res":")" + crypto_ex::Base64Encode(x.ModExp(fd_, n_).ToBytes()) + R"("})");
    });
  }
  std::string BaseUrl() const { return srv_->BaseUrl(); }
  FakeServer& Server() { return *srv_; }
  // The fixture calls this from issue() for upload and decryption credentials alike, so the
  // modulus follows the last key a credential was issued for.
  void SetModulus(const crypto_ex::BigInt& n) {
    std::lock_guard lk(mu_);
    n_ = n;
  }
  // There is no way back: once set, each later upload gets a false signature.
  void Lie() {
    std::lock_guard lk(mu_);
    lie_ = true;
  }
  void StaleFor(int requests) {
    std::lock_guard lk(mu_);
    staleLeft_ = requests;
  }

 private:
  std::unique_ptr<FakeServer> srv_;
  std::mutex mu_;
  crypto_ex::BigInt n_{1}, fd_;
  bool lie_ = false;
  int staleLeft_ = 0;
};

// An upload passes through two maps. The credential request parks the item's details in
// `pending_`, and a later POST or PUT to /item publishes them to `items_`, the only map that
// lookups and decryption credentials read. Until then a client sees the old key or no item.
class QmxRsaPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = FakeServer::Start();
    for (int i = 1; i <= 3; i++) kfms_.push_back(fake::FakeKfmServer::Start("rsa-" + std::to_string(i)));
    duz_->Route("GET", "/upload-rsa-key-creds", [this](const RecordedRequest& r) { return uploadCreds(r); });
    duz_->Route("POST", "/item", [this](const RecordedRequest& r) { return createItem(r); });
    duz_->Route("PUT", "/item", [this](const RecordedRequest& r) { return updateItem(r); });
    duz_->Route("GET", "/item", [this](const RecordedRequest& r) { return getItem(r); });
    duz_->Route("GET", "/rsa-decrypt-creds", [this](const RecordedRequest& r) { return decryptCreds(r); });
  }

  // The servers the credentials name, by id.
  std::map<std::string, std::string> hosts() {
    std::map<std::string, std::string> h;
    for (size_t i = 0; i < kfms_.size(); i++) h[std::to_string(i + 1)] = kfms_[i]->BaseUrl();
    // The ids above are 1 to 3, so the scripted server becomes 4. The map is rebuilt for each
    // credential reply, so `scripted_` must be set before the request that should name it.
    if (scripted_) h[std::to_string(kfms_.size() + 1)] = scripted_->BaseUrl();
    return h;
  }

  std::shared_ptr<ClientImpl> newClient(std::shared_ptr<CustomerFragmentsConfigJson> cfs = nullptr) {
    std::vector<Option> opts;
    if (cfs) opts.push_back(WithCustomerFragments(cfs));
    auto cl = testclient::NewStaticClient(testclient::LiveCreds(), duz_->BaseUrl(), opts);
    // The message is evaluated only when the check fails, so error() is not touched on success.
    // The failure is not fatal, and the test goes on with a null client.
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    return cl ? *cl : nullptr;
  }

  // An item the account service describes as it is (AES keys, classic keys).
  void addItem(types::Item item) {
    std::lock_guard lk(mu_);
    // std::move is only a cast, so ItemName is still intact when it serves as the key. An item of
    // the same name is replaced. `pending_` is not touched, so a PUT for this item is refused
    // until upload credentials have been requested for its name.
    items_[item.ItemName] = std::move(item);
  }
  // Returns a copy made under the lock, so later requests do not change what the test is looking
  // at.
  std::optional<types::Item> item(const std::string& name) {
    std::lock_guard lk(mu_);
    auto it = items_.find(name);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  void setLastVersion(const std::string& name, int32_t v) {
    std::lock_guard lk(mu_);
    // The item should already exist, since operator[] would otherwise insert a blank one under
    // this name.
    items_[name].LastVersion = v;
  }
  std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : duz_->Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // The key's public half as OpenSSL holds it.
  static std::shared_ptr<EVP_PKEY> opensslKey(const std::string& publicValueB64) {
    auto der = crypto_ex::Base64Decode(publicValueB64).value();
    // d2i_PUBKEY advances the pointer it is given, so it gets a separate one. It returns null if
    // the bytes do not parse.
    const unsigned char* p = der.data();
    return std::shared_ptr<EVP_PKEY>(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())), EVP_PKEY_free);
  }
  static Bytes sha256(std::string_view msg) {
    return crypto_ex::HashData(crypto_ex::Hash::SHA256, crypto_ex::AsBytes(msg));
  }
  // OpenSSL's check of a signature over a digest (SHA-256 unless `md` says).
  static bool opensslVerify(EVP_PKEY* key, const Bytes& digest, const Bytes& sig, bool pss,
                            const EVP_MD* md = EVP_sha256()) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (EVP_PKEY_verify_init(ctx.get()) <= 0) return false;
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING);
    // The salt length is recovered from the signature, so a PSS signature with any salt length can
    // pass.
    if (pss) EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_AUTO);
    // `digest` is already hashed. The digest type tells the padding check which hash was used, so
    // it must match the one that produced `digest`.
    EVP_PKEY_CTX_set_signature_md(ctx.get(), md);
    // Only 1 means a valid signature; a mismatch gives 0 and other errors may be negative, so
    // testing for non-zero would accept errors.
    return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) == 1;
  }
  static Bytes opensslEncrypt(EVP_PKEY* key, std::string_view msg) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY_encrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    size_t len = 0;
    auto in = crypto_ex::AsBytes(msg);
    // With a null output, this call only reports the largest possible size. The second call
    // encrypts and sets `len` to the real length. PKCS #1 v1.5 padding takes at least 11 bytes, so
    // a 2048-bit key holds at most 245 bytes of message.
    EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in.data(), in.size());
    Bytes out(len);
    EVP_PKEY_encrypt(ctx.get(), out.data(), &len, in.data(), in.size());
    out.resize(len);
    return out;
  }

  std::unique_ptr<FakeServer> duz_;
  std::vector<std::unique_ptr<fake::FakeKfmServer>> kfms_;
  std::unique_ptr<ScriptedKfm> scripted_;

 private:
  std::string issue(const std::string& kind, const std::string& name, const std::string& publicValue) {
    // The counter is shared by both kinds, which keeps credentials distinct: a first upload for
    // "k" gives "upload-k-1", and a decryption after it "decrypt-k-2".
    const std::string cred = kind + "-" + name + "-" + std::to_string(++issued_);
    auto pub =
        crypto_ex::SharedCryptoAdapter().Rsa()->BytesToPubKey(crypto_ex::Base64Decode(publicValue).value());
    // A public value that does not parse still yields a credential, but no key-fragment server is
    // told about it.
    if (!pub) return cred;
    // Registration happens before the credential is returned, so the servers know it by the time a
    // client can present it.
    for (auto& k : kfms_) k->RegisterRsaCredential(cred, name, pub->N().ToBytes());
    if (scripted_) scripted_->SetModulus(pub->N());
    return cred;
  }
  std::string hostsJson() {
    std::string out = "{";
    for (auto& [id, h] : hosts()) {
      // A length above 1 means an entry already follows the opening brace, so a comma is needed.
      if (out.size() > 1) out += ",";
      out += "\"" + id + "\":\"" + h + "\"";
    }
    return out + "}";
  }

  Reply uploadCreds(const RecordedRequest& r) {
    const std::string name = query(r, "item_name");
    // Runs before `mu_` is taken, so the lock is not held during calls into the other servers.
    const std::string cred = issue("upload", name, query(r, "public_value"));
    std::lock_guard lk(mu_);
    // A repeated request for the same name overwrites these fields in the existing entry.
    auto& p = pending_[name];
    p.ItemName = name;
    p.ItemType = query(r, "item_type");
    p.PublicValue = query(r, "public_value");
    p.Certificates = query(r, "certificates");
    p.CustomerFragmentId = query(r, "customer_fragment_id");
    p.Size = qmxRsaKeySize(query(r, "item_type"));
    p.LastVersion = 1;
    uploadCred_[name] = cred;
    return Reply::Json(
        200, R"({"credential":")" + cred + R"(","expiry":4102444800,"KFMsHostsDNSMap":)" + hostsJson() + "}");
  }
  Reply createItem(const RecordedRequest& r) {
    auto body = json::ParseAny(r.body).value();
    const std::string name = *body.As<AnyMap>()->at("item_name").As<std::string>();
    std::lock_guard lk(mu_);
    auto it = pending_.find(name);
    if (it == pending_.end()) return Reply::Json(400, R"({"error":"BadRequest","message":"no upload"})");
    // Ids start at 101, with display id "d101". The pending entry is kept after the copy, which
    // lets a later PUT find it.
    it->second.ItemID = ++nextId_;
    it->second.DisplayId = "d" + std::to_string(nextId_);
    items_[name] = it->second;
    return Reply::Json(201, R"({"item-id":)" + std::to_string(nextId_) + R"(,"display-id":"d)" +
                                std::to_string(nextId_) + R"("})");
  }
  Reply updateItem(const RecordedRequest& r) {
    auto body = json::ParseAny(r.body).value();
    const std::string name = *body.As<AnyMap>()->at("item_name").As<std::string>();
    std::lock_guard lk(mu_);
    auto it = pending_.find(name);
    // An update needs both an upload request and an existing item.
    if (it == pending_.end() || items_.count(name) == 0)
      return Reply::Json(400, R"({"error":"BadRequest","message":"no upload"})");
    auto& item = items_[name];
    // Only the public value is taken from the upload. Id, type and the rest stay, and the version
    // goes up from the item's own count, for example 1 to 2, not from the pending entry's 1.
    item.PublicValue = it->second.PublicValue;
    item.LastVersion++;
    return Reply::Json(202, "{}");
  }
  Reply getItem(const RecordedRequest& r) {
    std::lock_guard lk(mu_);
    auto it = items_.find(query(r, "item_name"));
    if (it == items_.end()) return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    return Reply::Json(200, json::Marshal(it->second).value());
  }
  Reply decryptCreds(const RecordedRequest& r) {
    std::string name = query(r, "item_name");
    types::Item it;
    {
      std::lock_guard lk(mu_);
      auto found = items_.find(name);
      if (found == items_.end())
        return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
      // Working on a copy lets the lock go before issue() runs, and keeps key, version and size in
      // the reply from one moment.
      it = found->second;
    }
    duz::RSADecryptCredsReplyObj out;
    out.ItemName = name;
    out.ItemId = it.ItemID;
    out.Creds.Credentials = issue("decrypt", name, it.PublicValue);
    out.Creds.Expiry = 4102444800;
    out.Creds.KFMsHostsDNSMap = hosts();
    // Echoed from the request as it came.
    out.Creds.RestrictedCipher = query(r, "restricted_cipher");
    out.Creds.ItemVersion = it.LastVersion;
    out.Creds.ItemType = it.ItemType.str();
    out.Creds.PublicValue = it.PublicValue;
    out.Creds.ItemSize = it.Size;
    out.Creds.CustomerFragmentId = it.CustomerFragmentId;
    return Reply::Json(200, json::Marshal(out).value());
  }

  // Guards both item maps, `uploadCred_` and `nextId_`. `issued_` is atomic instead because
  // issue() runs outside the lock.
  std::mutex mu_;
  std::map<std::string, types::Item> pending_, items_;
  std::map<std::string, std::string> uploadCred_;
  int64_t nextId_ = 100;
  std::atomic<int> issued_{0};
};

}  // namespace morvelin::sdk::internal::qmxrsatest
