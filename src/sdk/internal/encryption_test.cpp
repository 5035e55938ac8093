// Encryption with QMX keys end to end: an account service that issues
// derivation credentials, three key-fragment servers that derive for real
// (HMAC under their own secrets, double derivation answered with derivation
// data of their own), and two separate clients: one encrypts, a fresh one
// decrypts.
#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/json.h"
#include "fake/fake_server.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/ciphertext.h"
#include "infra/crypto_ex/derivation.h"
#include "sdk/config/config.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/client_impl_testing.h"

namespace morvelin::sdk::internal {
namespace {

using crypto_ex::Base64Decode;
using crypto_ex::Base64Encode;
using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// Runs real clients against in-process fakes and compares what they return with what the fakes
// recorded. The credentials handler issues numbered operation credentials, and derive() computes
// each fragment from the server's secret, the key version and the derivation data, so a round trip
// works only when the client sends all of these correctly. Tests steer the fakes through fixture
// members that the handlers read at request time, so those are set before the call they should
// affect. The servers must be running before a client is made or hosts() is called.
Bytes hmac(const std::string& key, const Bytes& data) {
  unsigned char out[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &len);
  return Bytes(out, out + len);
}

// The prefix separates uses of one key: "dd" and "fragment1" over the same bytes give unrelated
// HMACs.
Bytes concat(std::string_view prefix, const Bytes& b) {
  Bytes out(prefix.begin(), prefix.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::string query(const RecordedRequest& r, const std::string& k) {
  auto it = r.query.find(k);
  // An absent parameter and one without values both read as "", and for a repeated parameter the
  // first value counts.
  return it == r.query.end() || it->second.empty() ? "" : it->second[0];
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Operation credentials have the form "op-v<key version>-g<generation>".
struct OpCred {
  // Generation -1 lies below the lowest acceptFrom_ value, 0, so a credential that cannot be
  // parsed is refused like a stale one.
  int version = -1;
  int generation = -1;
};
OpCred parseCred(const std::string& c) {
  OpCred out;
  // Both numbers must be read. For "op-v3" the scan stores the version and then stops, so a fresh
  // value is returned rather than the half-filled one.
  if (std::sscanf(c.c_str(), "op-v%d-g%d", &out.version, &out.generation) != 2) return {};
  return out;
}

// Holds the fakes and the settings that shape their answers. The counters are atomic because the
// handlers change them while serving requests; keyType_, cfId_ and shortServer_ are plain members
// that tests set before starting an operation.
class Encryption : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = FakeServer::Start();
    ASSERT_TRUE(duz_);
    duz_->Route("GET", "/derivation-creds", [this](const RecordedRequest& r) { return derivationCreds(r); });
    // Hmac describes its key before deriving. The reply gives keyType_ as the item type, which
    // sends it down the QMX branch, not the classic one.
    duz_->Route("GET", "/item", [this](const RecordedRequest& r) {
      types::Item item;
      item.ItemName = query(r, "item_name");
      item.ItemType = keyType_;
      return Reply::Json(200, json::Marshal(item).value());
    });
    // An empty answer names no gateway, so an attempt to derive through one ends with "failed to
    // find gateway to derive key".
    duz_->Route("GET", "/get-gw-basic-info", [](const RecordedRequest&) { return Reply::Json(200, "{}"); });
    for (int i = 0; i < 3; i++) {
      auto s = FakeServer::Start();
      ASSERT_TRUE(s);
      const std::string secret = "kfm-secret-" + std::to_string(i);
      // The secret and index are captured by value, since both are locals of the loop. Different
      // secrets are what make the three fragments differ.
      s->Route("GET", "/derive-fragment", [this, secret, i](const RecordedRequest& r) { return derive(r, secret, i); });
      kfms_.push_back(std::move(s));
    }
    // The process id and test name keep runs in parallel from sharing, and on TearDown deleting,
    // each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("enc-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Server ids 1, 2 and 10: the order of fragments is numeric, not textual.
  std::map<std::string, std::string> hosts() const {
    // The map iterates as 1, 10, 2, while the client has to order by number as 1, 2, 10. Server 2
    // is therefore kfms_[1], and server 10 is kfms_[2].
    return {{"1", kfms_[0]->BaseUrl()}, {"10", kfms_[2]->BaseUrl()}, {"2", kfms_[1]->BaseUrl()}};
  }

  Reply derivationCreds(const RecordedRequest& r) {
    // A missing version parses as 0 and stands for the current version. With current version 3, a
    // request for 2 is served and one for 9 gets the 404.
    int version = std::atoi(query(r, "item_version").c_str());
    if (version == 0) version = currentVersion_;
    if (version < 1 || version > currentVersion_)
      return Reply::Json(404, R"({"error":"ItemNotFound","message":"no such key version"})");
    duz::DerivationCredsReplyObj out;
    out.ItemName = query(r, "item_name");
    auto& c = out.Creds;
    // The first credential after a reset is generation 0: version 3 gives "op-v3-g0", and the
    // refresh that follows gives "op-v3-g1".
    c.Credentials = "op-v" + std::to_string(version) + "-g" + std::to_string(issued_++);
    c.Expiry = 4102444800;
    c.KFMsHostsDNSMap = hosts();
    c.ItemVersion = version;
    c.ItemType = keyType_;
    c.ItemSize = crypto_ex::KeySizeOfType(keyType_);
    c.CustomerFragmentId = cfId_;
    // The counter was raised above, so 1 means that the first credential has just been made. The
    // reply still names the old version, for example 3, while later requests without a version see
    // 4.
    if (rotateAfterFirstIssue_ && issued_ == 1) currentVersion_++;
    return Reply::Json(200, json::Marshal(out).value());
  }

  // The fragment of one server: keyed by its secret and the key version the
  // credential names; a double derivation first replaces the derivation data
  // with the server's own, which a later single derivation reproduces.
  Reply derive(const RecordedRequest& r, const std::string& secret, int index) {
    const OpCred cred = parseCred(r.Header("morvelinkfm-operationcreds"));
    // With acceptFrom_ at 1, generation 0 is refused and generation 1 is accepted. This is the
    // answer that makes the client fetch new credentials.
    if (cred.generation < acceptFrom_.load())
      return Reply::Json(400, R"({"error":"InvalidActiveFragment","message":"fragment generation is not active"})");
    const std::string ddText = query(r, "derivation_data");
    auto dd = Base64Decode(ddText);
    if (!dd) return Reply::Json(400, R"({"error":"BadRequest","message":"bad derivation data"})");
    // The version is part of the key, as in "kfm-secret-1:v3", so the same derivation data under
    // another version yields another fragment.
    const std::string key = secret + ":v" + std::to_string(cred.version);
    std::string replyDd = ddText;
    Bytes input = *dd;
    if (query(r, "double_derivation") == "true") {
      // The fragment is computed from this new value, and the value is also returned. Sending it
      // back later without double derivation gives the same input and hence the same fragment,
      // which is how a decryption repeats the key.
      input = hmac(key, concat("dd", *dd));
      replyDd = Base64Encode(input);
    }
    // As long as the key (a customer fragment contributes that many bytes).
    Bytes fragment;
    // Each block adds 32 bytes: a 16-byte key needs part of one block, a 64-byte AES256SIV key
    // needs the blocks '1' and '2'.
    for (char block = '1'; fragment.size() < static_cast<size_t>(crypto_ex::KeySizeOfType(keyType_)); block++) {
      Bytes part = hmac(key, concat(std::string("fragment") + block, input));
      fragment.insert(fragment.end(), part.begin(), part.end());
    }
    fragment.resize(crypto_ex::KeySizeOfType(keyType_));
    // One server answers with half the length, for example 16 bytes in place of 32, while the
    // others stay correct.
    if (index == shortServer_) fragment.resize(fragment.size() / 2);
    return Reply::Json(200, R"({"derived_fragment":")" + Base64Encode(fragment) + R"(","derivation_data":")" +
                                replyDd + R"("})");
  }

  // A customer-fragments file with one standard fragment "cf-1".
  std::shared_ptr<CustomerFragmentsConfigJson> cfFile() {
    // A fixed pattern rather than random bytes: a second client must load the same fragment, or it
    // could not decrypt what the first one wrote.
    Bytes value(64);
    for (size_t i = 0; i < value.size(); i++) value[i] = static_cast<uint8_t>(i * 7 + 3);
    const auto path = (dir_ / "customer_fragments.json").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is loaded below.
    std::ofstream(path) << R"({"customer_fragments":[{"id":"cf-1","value":")" << Base64Encode(value) << R"("}]})";
    auto doc = LoadCustomerFragmentsFromFile(path);
    EXPECT_TRUE(doc.has_value()) << doc.error().Message();
    return *doc;
  }

  // Whether the client holds the fragment is chosen here, while cfId_ decides whether the key
  // requires it. Tests set the two apart to see how a missing fragment is reported.
  std::shared_ptr<ClientImpl> newClient(bool withCf) {
    std::vector<Option> opts;
    if (withCf) opts.push_back(WithCustomerFragments(cfFile()));
    auto cl = testclient::NewStaticClient(testclient::LiveCreds(), duz_->BaseUrl(), opts);
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    return cl ? *cl : nullptr;
  }

  std::vector<RecordedRequest> kfmRequests(size_t i) const { return kfms_[i]->Requests(); }
  // Counts every credentials request since the test began, so a test with several operations has
  // to subtract an earlier count.
  size_t credsRequests() const {
    size_t n = 0;
    for (const auto& r : duz_->Requests()) n += r.path == "/derivation-creds";
    return n;
  }

  types::EncryptInput encIn(const std::string& plain, std::vector<Bytes> aad = {}) {
    types::EncryptInput in;
    in.KeySelectionInput.KeyName = "/keys/k1";
    in.PlainText = bytesOf(plain);
    in.AAD = std::move(aad);
    return in;
  }
  types::DecryptInput decIn(const Bytes& ct, std::vector<Bytes> aad = {}) {
    types::DecryptInput in;
    in.KeySelectionInput.KeyName = "/keys/k1";
    in.CipherBytes = ct;
    in.AAD = std::move(aad);
    return in;
  }

  std::unique_ptr<FakeServer> duz_;
  std::vector<std::unique_ptr<FakeServer>> kfms_;
  std::filesystem::path dir_;
  std::string keyType_ = "AES256GCM";
  // Empty means the key needs no customer fragment.
  std::string cfId_;
  // Starting at 3 leaves older versions that exist, such as 2, and explains the 3 expected in the
  // ciphertext headers.
  std::atomic<int> currentVersion_{3};
  // The key is rotated right after the first credentials are issued.
  std::atomic<bool> rotateAfterFirstIssue_{false};
  std::atomic<int> issued_{0};
  // The lowest generation the fragment servers accept; at 0 each credential issued here is good.
  std::atomic<int> acceptFrom_{0};
  // No server has index -1, so by default all fragments have full length.
  int shortServer_ = -1;
};

std::vector<Bytes> contextFor(const std::string& type) {
  // CBC takes its initialization vector from the context: an entry that starts with "iv" followed
  // by the Base64 form of 16 bytes. The other types accept ordinary entries.
  if (type.find("CBC") != std::string::npos) return {bytesOf("iv" + Base64Encode(Bytes(16, 0x42)))};
  return {bytesOf("purposebackup"), bytesOf("teamops")};
}

TEST_F(Encryption, EveryKeyTypeRoundTripsThroughAFreshClient) {
  const std::string plain = "the quick brown fox jumps over the lazy dog";
  for (const std::string type : {"AES128GCM", "AES256GCM", "AES128SIV", "AES256SIV", "AES128CBC", "AES256CBC"}) {
    for (bool withCf : {false, true}) {
      SCOPED_TRACE(type + (withCf ? " with customer fragment" : ""));
      // Set before the clients are used, because the credentials reply and the fragment length
      // both follow it.
      keyType_ = type;
      cfId_ = withCf ? "cf-1" : "";
      const auto ctx = contextFor(type);
      auto enc = newClient(withCf)->Encrypt(encIn(plain, ctx));
      ASSERT_TRUE(enc.has_value()) << enc.error().Message();
      EXPECT_EQ(enc->Result[0], 1);
      EXPECT_EQ(enc->Result[4], 3);  // key version 3, big-endian

      auto dec = newClient(withCf)->Decrypt(decIn(enc->Result, ctx));
      ASSERT_TRUE(dec.has_value()) << dec.error().Message();
      EXPECT_EQ(crypto_ex::ToString(dec->Result.value()), plain);

      if (withCf) {
        // Decrypt reports the missing fragment with no gateway part in the message, whereas the
        // file-key lookup appends why the gateway failed.
        auto without = newClient(false)->Decrypt(decIn(enc->Result, ctx));
        ASSERT_FALSE(without.has_value());
        EXPECT_EQ(without.error().Message(),
                  "customer fragment cf-1 is required for this operation but not available");
      }
    }
  }
}

TEST_F(Encryption, ProbabilisticKeySendsOneRandomDerivationDataToEveryServer) {
  auto enc = newClient(false)->Encrypt(encIn("secret"));
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  std::string sent;
  for (size_t i = 0; i < 3; i++) {
    auto reqs = kfmRequests(i);
    // One request per server also shows that nothing was retried.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(query(reqs[0], "double_derivation"), "false");
    EXPECT_EQ(reqs[0].Header("morvelinkfm-accesscreds"), "kfm-creds");
    // The first server's value becomes the reference that the other two must match.
    if (i == 0) sent = query(reqs[0], "derivation_data");
    EXPECT_EQ(query(reqs[0], "derivation_data"), sent);
  }
  auto dd = Base64Decode(sent);
  ASSERT_TRUE(dd.has_value());
  ASSERT_EQ(dd->size(), 8u);
  // 01 | 00 00 00 03 | 08 01 | the 8 bytes | nonce, ciphertext, tag
  const Bytes& ct = enc->Result;
  // The header takes 1 + 4 + 1 + 1 + 8 = 15 bytes, followed by a 12-byte nonce, the 6 bytes of
  // "secret" and a 16-byte tag, 49 in all.
  ASSERT_EQ(ct.size(), 15u + 12 + 6 + 16);
  EXPECT_EQ(Bytes(ct.begin(), ct.begin() + 7), (Bytes{1, 0, 0, 0, 3, 8, 1}));
  EXPECT_EQ(Bytes(ct.begin() + 7, ct.begin() + 15), *dd);

  auto again = newClient(false)->Encrypt(encIn("secret"));
  ASSERT_TRUE(again.has_value());
  // The same text encrypted again must use other derivation bytes; 8 random bytes make an
  // accidental match negligible.
  EXPECT_NE(Bytes(again->Result.begin() + 7, again->Result.begin() + 15), *dd);
}

TEST_F(Encryption, DeterministicKeyGivesEqualCiphertextsWithOneEntryPerServer) {
  // For SIV keys the derivation data comes from the content, which lets two separate clients
  // produce the same bytes.
  keyType_ = "AES256SIV";
  auto a = newClient(false)->Encrypt(encIn("same text"));
  auto b = newClient(false)->Encrypt(encIn("same text"));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->Result, b->Result);
  // 32-byte entries from 3 servers.
  EXPECT_EQ(a->Result[5], 0x20);
  EXPECT_EQ(a->Result[6], 3);
  auto parsed = crypto_ex::NewCiphertextFromBytes(a->Result);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->DerivationsData.size(), 3u);
  // Every server answers a double derivation under its own secret, so the entries differ although
  // all three were sent the same data.
  EXPECT_NE(parsed->DerivationsData[0], parsed->DerivationsData[1]);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(query(kfmRequests(i)[0], "double_derivation"), "true");
  // Entries follow the numeric server order 1, 2, 10: the second entry is
  // what server 2 (kfms_[1]) answered.
  auto dec = newClient(false)->Decrypt(decIn(a->Result));
  ASSERT_TRUE(dec.has_value()) << dec.error().Message();
  // The last request to this server belongs to the decryption, as the two encryptions came
  // earlier.
  auto second = kfmRequests(1).back();
  // Decryption sends the stored entry with single derivation, since deriving it twice would give a
  // different fragment.
  EXPECT_EQ(query(second, "double_derivation"), "false");
  EXPECT_EQ(query(second, "derivation_data"), Base64Encode(parsed->DerivationsData[1]));

  auto other = newClient(false)->Encrypt(encIn("other text"));
  ASSERT_TRUE(other.has_value());
  // Other text leads to other derivation data, so the header differs as well as the payload.
  EXPECT_NE(other->Result, a->Result);
}

TEST_F(Encryption, DamagedCiphertextsAreRefused) {
  auto enc = newClient(false)->Encrypt(encIn("payload"));
  ASSERT_TRUE(enc.has_value());
  auto client = newClient(false);
  struct Case {
    std::string name;
    Bytes ct;
    std::string message;  // exact; empty: only an error
  };
  Bytes flipped = enc->Result;
  // The last byte belongs to the authentication tag, so one changed bit there must make decryption
  // fail.
  flipped.back() ^= 1;
  // A consistent header that announces two 8-byte entries: version 1, key version 3, length 8,
  // count 2, then 16 zero bytes and the original nonce, ciphertext and tag. It parses, so the
  // refusal comes from comparing the entry count with the key type.
  Bytes twoEntries{1, 0, 0, 0, 3, 8, 2};
  twoEntries.insert(twoEntries.end(), 16, 0);
  twoEntries.insert(twoEntries.end(), enc->Result.begin() + 15, enc->Result.end());
  Bytes otherVersion = enc->Result;
  // Version 2 gets credentials and fragments, but the key derived is another one, so the failure
  // appears when the tag is checked.
  otherVersion[4] = 2;  // a version the key has, but not the one that encrypted
  Bytes unknownVersion = enc->Result;
  // Version 9 lies above the current 3, so the credentials request itself is answered with the
  // 404.
  unknownVersion[4] = 9;
  const std::vector<Case> cases = {
      {"empty", {}, "invalid ciphertext, error: not enough bytes to parse cipher version"},
      {"header only", {1, 0, 0}, "invalid ciphertext, error: not enough bytes to parse key version"},
      {"entries past the end", Bytes(enc->Result.begin(), enc->Result.begin() + 15),
       "invalid ciphertext, error: invalid derivations data in cipher"},
      {"tampered tag", flipped, ""},
      {"two entries for a probabilistic key", twoEntries, "invalid derivation data in ciphertext"},
      {"other key version", otherVersion, ""},
      {"unknown key version", unknownVersion, ""},
  };
  // One client handles all the cases in turn, so a refused ciphertext is followed by further calls
  // on the same object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dec = client->Decrypt(decIn(c.ct));
    ASSERT_FALSE(dec.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(dec.error().Message(), c.message);
    }
  }
  auto unknown = client->Decrypt(decIn(unknownVersion));
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(unknown.error().Message().rfind("Desc: failed to obtain derivation credentials, Error: ", 0), 0u)
      << unknown.error().Message();
  EXPECT_NE(unknown.error().Message().find("no such key version"), std::string::npos);
}

TEST_F(Encryption, SivCiphertextNeedsOneEntryPerServer) {
  keyType_ = "AES128SIV";
  auto enc = newClient(false)->Encrypt(encIn("x"));
  ASSERT_TRUE(enc.has_value());
  // Rewrite the header to hold two of the three entries.
  auto parsed = crypto_ex::NewCiphertextFromBytes(enc->Result).value();
  // The count and length agree with the data that follows, 2 entries of 32 bytes, so the text
  // parses. It is refused because three servers need three entries.
  Bytes ct{1, 0, 0, 0, 3, 32, 2};
  for (int i = 0; i < 2; i++) ct.insert(ct.end(), parsed.DerivationsData[i].begin(), parsed.DerivationsData[i].end());
  ct.insert(ct.end(), parsed.EncryptedData.begin(), parsed.EncryptedData.end());
  auto dec = newClient(false)->Decrypt(decIn(ct));
  ASSERT_FALSE(dec.has_value());
  EXPECT_EQ(dec.error().Message(), "invalid derivation data in ciphertext");
}

TEST_F(Encryption, WrongContextOrKeyTypeFails) {
  keyType_ = "AES256GCM";
  // The context is authenticated with the data, so decrypting under "purposeb" fails even though
  // the key is the same.
  auto enc = newClient(false)->Encrypt(encIn("bound", {bytesOf("purposea")}));
  ASSERT_TRUE(enc.has_value());
  EXPECT_FALSE(newClient(false)->Decrypt(decIn(enc->Result, {bytesOf("purposeb")})).has_value());

  keyType_ = "AES256CBC";
  // No context means no "iv" entry, and the operation stops while preparing the derivation.
  auto noIv = newClient(false)->Encrypt(encIn("x"));
  ASSERT_FALSE(noIv.has_value());
  EXPECT_EQ(noIv.error().Message(), "failed to generate derivation data, error: iv not supplied");

  for (const std::string type : {"AES256CBC_HMACSHA2", "HMACSHA256"}) {
    keyType_ = type;
    auto r = newClient(false)->Encrypt(encIn("x"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "unsupported key type");
  }
}

TEST_F(Encryption, ShortFragmentFromOneServerIsRefused) {
  // Index 1 is server 2; it returns 16 bytes while its neighbours return 32, and the client must
  // refuse to combine them.
  shortServer_ = 1;
  auto r = newClient(false)->Encrypt(encIn("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("Invalid operation, the fragments are not in the same size"), std::string::npos)
      << r.error().Message();
}

TEST_F(Encryption, StaleOperationCredentialsAreRefreshedByKeyName) {
  acceptFrom_ = 1;  // the first credentials issued are no longer active
  auto client = newClient(false);
  auto enc = client->Encrypt(encIn("refreshed"));
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  // One request for generation 0, which the servers refuse, and one refresh that brings generation
  // 1.
  EXPECT_EQ(credsRequests(), 2u);
  std::vector<RecordedRequest> creds;
  for (const auto& r : duz_->Requests())
    if (r.path == "/derivation-creds") creds.push_back(r);
  EXPECT_EQ(query(creds[1], "item_version"), "3");  // the version in hand, not the latest
  EXPECT_EQ(kfmRequests(0).back().Header("morvelinkfm-operationcreds"), "op-v3-g1");

  // This client is given generation 2, which is accepted at once, so the decryption needs no
  // refresh.
  auto dec = newClient(false)->Decrypt(decIn(enc->Result));
  ASSERT_TRUE(dec.has_value()) << dec.error().Message();
  EXPECT_EQ(crypto_ex::ToString(dec->Result.value()), "refreshed");
}

// A refresh that lands after a rotation still derives the key of the
// version the operation started with: the ciphertext written names that
// version, and an old ciphertext decrypts under its own version.
TEST_F(Encryption, RefreshAfterARotationKeepsTheKeyVersion) {
  // Written before any credential is made stale, to give a ciphertext of version 3 that is
  // decrypted after the rotation.
  const Bytes old = newClient(false)->Encrypt(encIn("written under v3")).value().Result;

  // The count restarts so that the next credential is generation 0 again, which is both stale and
  // the one that triggers the rotation.
  issued_ = 0;
  acceptFrom_ = 1;
  rotateAfterFirstIssue_ = true;
  auto enc = newClient(false)->Encrypt(encIn("refreshed during a rotation"));
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  // The order is: credentials for version 3, rotation to 4, refusal, then a refresh that asks for
  // version 3. A refresh for the latest version would leave a header naming 3 over data encrypted
  // under 4.
  EXPECT_EQ(enc->Result[4], 3);
  EXPECT_EQ(currentVersion_.load(), 4);
  rotateAfterFirstIssue_ = false;
  auto back = newClient(false)->Decrypt(decIn(enc->Result));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(crypto_ex::ToString(back->Result.value()), "refreshed during a rotation");

  // Three credentials have been issued by now, so the limit becomes 4: the next one, generation 3,
  // is refused and its refresh, generation 4, is accepted.
  acceptFrom_ = issued_.load() + 1;  // the next credentials are stale again
  auto dec = newClient(false)->Decrypt(decIn(old));
  ASSERT_TRUE(dec.has_value()) << dec.error().Message();
  EXPECT_EQ(crypto_ex::ToString(dec->Result.value()), "written under v3");
}

TEST_F(Encryption, StaleCredentialsWithoutKeyNameOrForeverStaleFail) {
  acceptFrom_ = 1;
  types::EncryptInput byId = encIn("x");
  // The refresh works by key name. With a display id alone the stale credentials cannot be
  // renewed, so a single request is made and the derivation error is returned.
  byId.KeySelectionInput.KeyName.clear();
  byId.KeySelectionInput.DisplayId = "d-1";
  auto r = newClient(false)->Encrypt(byId);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message().rfind("Desc: failed to extract derived key, Error: ", 0), 0u) << r.error().Message();
  EXPECT_EQ(credsRequests(), 1u);

  acceptFrom_ = 1000;
  // The case above has already made one request, so the count is taken as a difference.
  const size_t before = credsRequests();
  auto never = newClient(false)->Encrypt(encIn("x"));
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error().Message(), "the resulting derived key size does not match the key type");
  // Generations 1 to 5 are all below 1000; the client gives up after the fourth refresh instead of
  // going on without end.
  EXPECT_EQ(credsRequests() - before, 5u);  // the first request and four refreshes
}

TEST_F(Encryption, FileKeyInfoIsRandomAndRebuiltFromTheHeader) {
  // Chosen because this type gives repeatable results in Encrypt; file keys must differ from each
  // other even so.
  keyType_ = "AES256SIV";
  for (bool withCf : {false, true}) {
    SCOPED_TRACE(withCf ? "with customer fragment" : "without customer fragment");
    cfId_ = withCf ? "cf-1" : "";
    auto client = newClient(withCf);
    auto a = client->GetEncryptInfoForFile("/keys/k1", "", 0, {});
    auto b = client->GetEncryptInfoForFile("/keys/k1", "", 0, {});
    ASSERT_TRUE(a.has_value() && b.has_value()) << (a ? "" : a.error().Message());
    EXPECT_NE(a->DerivationsData, b->DerivationsData);
    EXPECT_EQ(a->ItemVersion, 3);
    EXPECT_EQ(a->ItemType, "AES256SIV");
    // An AES256SIV key is 64 bytes, two 32-byte halves.
    EXPECT_EQ(a->DerivedKey.size(), 64u);

    std::vector<Bytes> entries;
    // The entries come out as Base64 text and go back in as raw bytes.
    for (const auto& d : a->DerivationsData) entries.push_back(Base64Decode(d).value());
    auto back = newClient(withCf)->GetDecryptInfoForFile("/keys/k1", "", 0, 3, entries);
    ASSERT_TRUE(back.has_value()) << back.error().Message();
    // The fresh client has nothing but the version and the entries, so equal keys show that these
    // two are enough to rebuild it.
    EXPECT_EQ(back->DerivedKey, a->DerivedKey);
    EXPECT_EQ(back->ItemVersion, 3);
    EXPECT_EQ(back->ItemType, "AES256SIV");
  }
}

TEST_F(Encryption, FileKeyWithoutTheCustomerFragmentAsksAGateway) {
  cfId_ = "cf-1";
  auto a = newClient(true)->GetEncryptInfoForFile("/keys/k1", "", 0, {});
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  // The default AES256GCM type stores a single entry, shared by all servers.
  std::vector<Bytes> entries{Base64Decode(a->DerivationsData[0]).value()};
  auto back = newClient(false)->GetDecryptInfoForFile("/keys/k1", "", 0, 3, entries);
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().Message(),
            "customer fragment cf-1 is required for this operation but not available: "
            "failed to find gateway to derive key");
  bool asked = false;
  // The error text alone would not show that a gateway was looked for, so the recorded requests
  // are searched for the lookup with this fragment's id.
  for (const auto& r : duz_->Requests())
    asked |= r.path == "/get-gw-basic-info" && query(r, "customer_fragment_id") == "cf-1";
  EXPECT_TRUE(asked);
}

TEST_F(Encryption, StreamsRoundTripAndTruncationIsAnError) {
  std::string plain(10000, '\0');
  // Multiplying by the odd number 31 runs through all 256 byte values, including zero and line
  // breaks, so the streams are shown to treat the data as binary.
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<char>(i * 31);
  for (const auto& typeAndCf : std::vector<std::pair<std::string, bool>>{
           {"AES256GCM", false}, {"AES256GCM", true}, {"AES128SIV", false}, {"AES256SIV", true}}) {
    const bool withCf = typeAndCf.second;
    SCOPED_TRACE(typeAndCf.first + (withCf ? " with customer fragment" : ""));
    keyType_ = typeAndCf.first;
    cfId_ = withCf ? "cf-1" : "";
    // Runs one stream operation over a text; the error text ("" on success)
    // and what was written.
    auto run = [&](auto input, auto op, const std::string& text) {
      // Source, destination and client are new for every run, so the decryption depends on the
      // stream's content and the fixture's settings alone.
      std::istringstream src(text);
      std::ostringstream dst;
      input.KeySelectionInput.KeyName = "/keys/k1";
      input.Reader = &src;
      input.Writer = &dst;
      auto r = op(newClient(withCf), input);
      return std::make_pair(r.has_value() ? std::string() : r.error().Message(), dst.str());
    };
    // The generic lambdas let one helper drive both stream methods, whose input types differ but
    // share the fields set above.
    auto encryptOp = [](auto c, const auto& in) { return c->EncryptStreaming(in); };
    auto decryptOp = [](auto c, const auto& in) { return c->DecryptStreaming(in); };

    auto [encErr, stream] = run(types::EncryptStreamingInput{}, encryptOp, plain);
    ASSERT_EQ(encErr, "");
    // Bare chunks: the stream starts with the first chunk's size, no stream byte.
    ASSERT_GT(stream.size(), 4u);
    EXPECT_EQ(stream.substr(0, 2), std::string(2, '\0'));

    auto [err, out] = run(types::DecryptStreamingInput{}, decryptOp, stream);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, plain);
    // A single missing byte at the end must be an error, or a cut stream could pass as a complete
    // one. What was written before the error is not checked.
    auto [cutErr, cutOut] = run(types::DecryptStreamingInput{}, decryptOp, stream.substr(0, stream.size() - 1));
    EXPECT_EQ(cutErr, "unexpected EOF");
  }
}

TEST_F(Encryption, HmacIsDeterministicPerDataAndChecksItsInputs) {
  auto client = newClient(false);
  types::HmacInput in;
  in.KeySelectionInput.KeyName = "/keys/k1";
  in.PlainText = bytesOf("message");
  in.Function = "sha-256";
  auto a = client->Hmac(in);
  // A second client gives the same MAC, so the result depends on the key and data and not on the
  // state of one client.
  auto b = newClient(false)->Hmac(in);
  ASSERT_TRUE(a.has_value() && b.has_value()) << (a ? "" : a.error().Message());
  EXPECT_EQ(a->Result.size(), 32u);
  EXPECT_EQ(a->Result, b->Result);
  // Hmac asks for double derivation, starting from data computed out of the message instead of
  // random bytes.
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(query(kfmRequests(i).back(), "double_derivation"), "true");

  in.PlainText = bytesOf("other message");
  auto c = client->Hmac(in);
  ASSERT_TRUE(c.has_value());
  // A different message changes both the derived key and the MAC input.
  EXPECT_NE(c->Result, a->Result);

  in.Function = "sha-512";
  auto wide = client->Hmac(in);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->Result.size(), 64u);

  // The name is matched with its case, so the upper-case form is refused, although lower-case
  // "sha-256" worked above.
  in.Function = "SHA-256";
  auto upper = client->Hmac(in);
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().Message(), "hmac function SHA-256 is not supported");

  // The fake now describes the key as AES256CBC, which Hmac refuses for a QMX key. The function is
  // set back to a valid name so that the key type is the one thing left to object to.
  keyType_ = "AES256CBC";
  in.Function = "sha-256";
  auto cbc = client->Hmac(in);
  ASSERT_FALSE(cbc.has_value());
  EXPECT_EQ(cbc.error().Message(), "key algorithm AES256CBC is not supported");
}

}  // namespace
}  // namespace morvelin::sdk::internal
