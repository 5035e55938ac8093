// The client's GPG operations against a scripted account service and a fake
// gateway that holds the keys' values, with real OpenPGP keys.
#include "sdk/internal/classic_key_gpg.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "core/json.h"
#include "fake/fake_server.h"
#include "infra/crypto_ex/pgp_keys.h"
#include "infra/crypto_ex/pgp_testing.h"
#include "sdk/internal/client_impl_testing.h"

namespace morvelin::sdk::internal {
namespace {

using crypto_ex::AsBytes;
using crypto_ex::ToBytes;
using crypto_ex::ToString;
using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// A missing parameter and one without values both read as "". Of repeated values, the first
// counts.
std::string query(const RecordedRequest& r, const std::string& k) {
  auto it = r.query.find(k);
  return it == r.query.end() || it->second.empty() ? "" : it->second[0];
}

// Keys made once for the binary's run: two versions of one generated key,
// another generated key, and a pass-phrase protected key made by gpg.
struct Keys {
  // Declared first, so the tool exists before the key strings are filled and is destroyed after
  // them.
  crypto_ex::pgptest::GpgTool gpg;
  std::string v1, v2, other, locked;
};
const Keys& keys() {
  // Destroyed when the test program ends, which stops gpg's agent.
  static std::unique_ptr<Keys> k = [] {
    auto made = std::make_unique<Keys>();
    // The pointers let one loop fill the three fields. A failed generation is recorded and leaves
    // its field empty, and the tests that need that key then fail as well.
    for (std::string* slot : {&made->v1, &made->v2, &made->other}) {
      auto g = crypto_ex::generateGPGKeyByAlg("Ed25519");
      EXPECT_TRUE(g) << g.error().Message();
      if (g) *slot = *g;
    }
    // The tests for locked keys must give exactly this pass phrase, "secret words".
    EXPECT_TRUE(made->gpg.MakeKey("Locked <locked@example.org>", "secret words", made->locked));
    return made;
  }();
  return *k;
}

// One stored key: its item and its value per version.
struct StoredKey {
  types::Item item;
  std::map<int32_t, std::string> values;
};

class ClassicKeyGpg : public ::testing::Test {
 protected:
  // Both servers must run before the routes and the client are set up: the credentials reply names
  // the gateway's address, and the client is created with the account service's address. A new
  // client for each test starts with an empty value cache.
  void SetUp() override {
    duz_ = FakeServer::Start();
    gw_ = FakeServer::Start();
    duz_->Route("GET", "/item", [this](const RecordedRequest& r) { return item(r); });
    duz_->Route("GET", "/classic-key-access-creds", [this](const RecordedRequest&) {
      duz::SecretAccessCredsReplyObj out;
      // This reply says that a classic key protects the value and sends the client to the gateway
      // for it. A fetch therefore touches both servers: the item and credentials here, the plain
      // value there.
      out.ProtectionKeyType = "CLASSIC_KEY";
      types::ProtectionClassicKeyDetails d;
      d.ClassicKeyItemId = 77;
      d.GatewayUrl = gw_->BaseUrl();
      out.ProtectionClassicKeyDetails = d;
      return Reply::Json(200, json::Marshal(out).value());
    });
    gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
               [this](const RecordedRequest& r) { return value(r); });
    const Keys& k = keys();
    // Two versions make LastVersion 2, so the tests can tell "latest" from "the one asked for".
    add("/gpg/main", "dmain", "CLASSIC_KEY", "GPGEd25519", {{1, k.v1}, {2, k.v2}});
    add("/gpg/other", "dother", "CLASSIC_KEY", "GPG", {{1, k.other}});
    add("/gpg/locked", "dlocked", "CLASSIC_KEY", "GPG", {{1, k.locked}});
    // These two entries cover the two refusals: a classic key that is not GPG, and an item that is
    // not a classic key.
    add("/aes", "daes", "CLASSIC_KEY", "AES256GCM", {{1, "0123456789abcdef0123456789abcdef"}});
    add("/static", "dstatic", "STATIC_SECRET", "", {{1, "v"}});
    client_ = newClient();
  }

  void add(const std::string& name, const std::string& displayId, const std::string& itemType,
           const std::string& keyType, std::map<int32_t, std::string> values) {
    StoredKey s;
    s.item.ItemName = name;
    s.item.DisplayId = displayId;
    // Ids follow the order of the calls: the map is still without the new entry, so the first key
    // gets 100 and the second 101.
    s.item.ItemID = static_cast<int64_t>(stored_.size()) + 100;
    s.item.ItemType = itemType;
    s.item.ItemState = "Enabled";
    // The map is sorted by version, so its last entry is the highest; {1, 2} gives 2. The values
    // must not be empty, and they must be read before the move below.
    s.item.LastVersion = values.rbegin()->first;
    s.item.ItemGeneralInfo->ClassicKeyInfo->KeyType = keyType;
    s.values = std::move(values);
    stored_[name] = std::move(s);
  }

  // The caller must hold mu_. An item is found by name or by display id; a lookup by item id alone
  // is not supported. The pointer stays good while the entry remains, since a map does not move
  // its nodes.
  StoredKey* find(const RecordedRequest& r) {
    for (auto& [name, s] : stored_)
      if (name == query(r, "item_name") || s.item.DisplayId == query(r, "display_id")) return &s;
    return nullptr;
  }

  Reply item(const RecordedRequest& r) {
    // The lock covers the encoding as well, because a test changes an item's state while the
    // server is running.
    std::lock_guard lock(mu_);
    StoredKey* s = find(r);
    if (s == nullptr) return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    return Reply::Json(200, json::Marshal(s->item).value());
  }

  Reply value(const RecordedRequest& r) {
    auto body = json::ParseAny(r.body).value();
    const AnyMap& m = *body.As<AnyMap>();
    std::string name = *m.at("item_name").As<std::string>();
    // A request without a version is recorded as version 0. Stored versions start at 1, so the
    // lookup below throws for it and the test does not pass by accident.
    int32_t version = 0;
    if (auto it = m.find("item_version"); it != m.end()) version = static_cast<int32_t>(*it->second.As<double>());
    std::lock_guard lock(mu_);
    // Recorded before the value is looked up, so a request for an unknown version still shows in
    // the list, for example as "/gpg/main@2" for name and version.
    fetched_.push_back(name + "@" + std::to_string(version));
    const std::string& v = stored_.at(name).values.at(version);
    return Reply::Json(200, R"({"plain_values":{"SECRET":")" + crypto_ex::Base64Encode(AsBytes(v)) + R"("}})");
  }

  std::shared_ptr<ClientImpl> newClient() {
    auto cl = testclient::NewStaticClient(testclient::LiveCreds(), duz_->BaseUrl());
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    return *cl;
  }

  // The key versions the gateway was asked for, since the last call.
  std::vector<std::string> takeFetched() {
    std::lock_guard lock(mu_);
    // Emptying the list on reading lets each check compare against exactly the fetches made since
    // the one before.
    return std::exchange(fetched_, {});
  }
  // The usage header of the last credentials request ("" when none).
  std::string lastUsage() {
    for (const auto& r : duz_->Requests())
      if (r.path == "/classic-key-access-creds") lastCreds_ = r.Header("kms-encryption-transaction");
    return lastCreds_;
  }

  // Fills in the name and leaves the display id empty and the item id 0.
  static types::KeySelectionInput byName(const std::string& name) { return {name, "", 0}; }

  std::shared_ptr<ClientImpl> client_;
  // Guards stored_ and fetched_, which the request handlers and the test body both use.
  std::mutex mu_;
  std::map<std::string, StoredKey> stored_;
  std::vector<std::string> fetched_;
  std::string lastCreds_;
  // Declared last, so destroyed first: a request still being served (one
  // the client gave up on) never meets the keys once they are gone.
  std::unique_ptr<FakeServer> duz_, gw_;
};

TEST_F(ClassicKeyGpg, EncryptionUsesTheAskedVersionElseTheLatest) {
  struct Case {
    int32_t version;
    std::string fetched;
  };
  // Zero and a negative version must both lead to version 2; version 1 must be taken as asked
  // although it is not the latest.
  for (const Case& c : {Case{0, "/gpg/main@2"}, Case{-3, "/gpg/main@2"}, Case{1, "/gpg/main@1"}}) {
    SCOPED_TRACE(c.version);
    client_ = newClient();  // an empty value cache
    types::EncryptInput in;
    in.KeySelectionInput = byName("/gpg/main");
    in.PlainText = ToBytes("for version " + std::to_string(c.version));
    in.Version = c.version;
    auto enc = client_->EncryptGPG(in);
    ASSERT_TRUE(enc) << enc.error().Message();
    EXPECT_EQ(ToString(enc->Result).rfind("-----BEGIN PGP MESSAGE-----\n", 0), 0u);
    // Exactly one fetch is expected. The decryption further down must be answered from the value
    // cache: a gateway request of its own would stay in the list and break this comparison in the
    // next round.
    EXPECT_EQ(takeFetched(), std::vector<std::string>{c.fetched});
    // Encryption marks its credentials request with this header, in contrast to signing, where a
    // later test expects it to be empty.
    EXPECT_EQ(lastUsage(), "sdk");

    types::DecryptGPGInput din;
    din.KeySelectionInput = byName("/gpg/main");
    din.Cipher = enc->Result;
    din.Version = c.version;
    auto dec = client_->DecryptGPG(din);
    ASSERT_TRUE(dec) << dec.error().Message();
    EXPECT_EQ(ToString(dec->Result.value()), "for version " + std::to_string(c.version));
  }
  // The other version's key cannot read it.
  types::EncryptInput in;
  in.KeySelectionInput = byName("/gpg/main");
  in.PlainText = ToBytes("v1 only");
  in.Version = 1;
  auto enc = client_->EncryptGPG(in);
  ASSERT_TRUE(enc);
  types::DecryptGPGInput din;
  // The key is named by display id and no version is set, so decryption takes version 2 for a
  // message encrypted to version 1.
  din.KeySelectionInput = {"", "dmain", 0};
  din.Cipher = enc->Result;
  auto dec = client_->DecryptGPG(din);
  ASSERT_FALSE(dec);
  // Only the prefix is compared, as the rest is the library's own wording.
  EXPECT_EQ(dec.error().Message().rfind("failed to GPG decrypt message :", 0), 0u) << dec.error().Message();
}

TEST_F(ClassicKeyGpg, DecryptionTakesBinaryMessagesAndBlanksAtLineEnds) {
  types::EncryptInput in;
  in.KeySelectionInput = byName("/gpg/main");
  in.PlainText = ToBytes("same text");
  auto enc = client_->EncryptGPG(in);
  ASSERT_TRUE(enc) << enc.error().Message();
  const std::string armored = ToString(enc->Result);
  const auto& gpg = keys().gpg;
  // The gpg tool strips the armor, so the binary form comes from a second implementation and not
  // from the code under test.
  std::string binary = gpg.Run("--output - --dearmor " + gpg.AsFile(armored)).first;
  ASSERT_FALSE(binary.empty());
  std::string blanks;
  // Each line feed becomes blank, tab, blank, carriage return, line feed. That takes cleanArmored
  // through its blank run and through the carriage return it skips.
  for (char ch : armored) blanks += ch == '\n' ? std::string(" \t \r\n") : std::string(1, ch);
  // The third form has white space around the whole message, which the final trimming has to
  // remove; the binary form has no marker and is armored first.
  for (const std::string& cipher : {binary, blanks, "\n\n  " + armored + "  \n"}) {
    types::DecryptGPGInput din;
    din.KeySelectionInput = byName("/gpg/main");
    din.Cipher = ToBytes(cipher);
    auto dec = client_->DecryptGPG(din);
    ASSERT_TRUE(dec) << dec.error().Message();
    EXPECT_EQ(ToString(dec->Result.value()), "same text");
  }
}

TEST_F(ClassicKeyGpg, KeysThatAreNotGpgKeysAreRefused) {
  const std::string notClassic = "unsupported operation - the provided key must be a classic key";
  const std::string notGpg = "unsupported operation - the provided key must be a GPG key";
  // This is the library's message without the "failed to GPG sign message" prefix, because signGPG
  // passes an unreadable key's error on unchanged.
  const std::string notKey = "failed to create key object from armored GPG key no armored OpenPGP data found";
  auto encrypt = [this](const std::string& key) {
    types::EncryptInput in;
    in.KeySelectionInput = byName(key);
    in.PlainText = ToBytes("x");
    auto r = client_->EncryptGPG(in);
    return r ? std::string("ok") : r.error().Message();
  };
  auto decrypt = [this](const std::string& key) {
    types::DecryptGPGInput in;
    in.KeySelectionInput = byName(key);
    // The cipher text is not a message at all. This doesn't matter for the refusals, since the key
    // is checked before the text is looked at.
    in.Cipher = ToBytes("x");
    auto r = client_->DecryptGPG(in);
    return r ? std::string("ok") : r.error().Message();
  };
  auto isLocked = [this](const std::string& key) {
    auto r = client_->IsLockedKeyGPG(byName(key));
    return r ? std::string("ok") : r.error().Message();
  };
  auto sign = [this](const std::string& key) {
    types::SignGPGInput in;
    in.KeySelectionInput = byName(key);
    in.Message = ToBytes("x");
    auto r = client_->SignGPG(in);
    return r ? std::string("ok") : r.error().Message();
  };
  auto clearVerify = [this](const std::string& key) {
    types::VerifyGPGInput in;
    in.KeySelectionInput = byName(key);
    in.Signature = ToBytes("-----BEGIN PGP SIGNED MESSAGE-----\n");
    auto r = client_->VerifyClearTextGPG(in);
    return r ? std::string("ok") : r.error().Message();
  };
  // Encryption, decryption and the lock query check the item's type, so they stop before a value
  // is fetched.
  EXPECT_EQ(encrypt("/static"), notClassic);
  EXPECT_EQ(decrypt("/static"), notClassic);
  EXPECT_EQ(isLocked("/static"), notClassic);
  EXPECT_EQ(encrypt("/aes"), notGpg);
  EXPECT_EQ(decrypt("/aes"), notGpg);
  EXPECT_EQ(isLocked("/aes"), notGpg);
  // Signing and clear-text verification skip the type check, so the AES value reaches the OpenPGP
  // library and the error comes from there.
  EXPECT_EQ(sign("/aes"), notKey);
  EXPECT_EQ(clearVerify("/aes"), notKey);
  // Only signing and verifying fetch the value (the second time from the cache).
  EXPECT_EQ(takeFetched(), std::vector<std::string>{"/aes@1"});

  EXPECT_EQ(encrypt("/missing").rfind("failed to obtain details on key ", 0), 0u) << encrypt("/missing");
  {
    std::lock_guard lock(mu_);
    // The handlers ignore the state, so the refusal must come from the client, which sees
    // "Disabled" in the item. This key was not fetched earlier in the test, so no cached value can
    // answer.
    stored_["/gpg/main"].item.ItemState = "Disabled";
  }
  EXPECT_EQ(isLocked("/gpg/main").rfind("failed to retrieved classic key :", 0), 0u) << isLocked("/gpg/main");
}

TEST_F(ClassicKeyGpg, SignedMessagesVerifyWithTheLatestVersionOfTheSameKeyOnly) {
  types::SignGPGInput in;
  in.KeySelectionInput = byName("/gpg/main");
  in.Message = ToBytes("signed words");
  auto signedMsg = client_->SignGPG(in);
  ASSERT_TRUE(signedMsg) << signedMsg.error().Message();
  EXPECT_EQ(ToString(signedMsg->Result).rfind("-----BEGIN PGP MESSAGE-----\n", 0), 0u);
  EXPECT_EQ(takeFetched(), std::vector<std::string>{"/gpg/main@2"});
  EXPECT_EQ(lastUsage(), "");  // no usage mark

  types::VerifyGPGInput vin;
  vin.KeySelectionInput = byName("/gpg/main");
  vin.Signature = signedMsg->Result;
  EXPECT_TRUE(client_->VerifyGPG(vin));
  vin.KeySelectionInput = byName("/gpg/other");
  // The other key fails already at decryption, as the signed message is encrypted to the key that
  // signed it.
  EXPECT_FALSE(client_->VerifyGPG(vin));
  // An unsigned message of the same key is no signed one.
  types::EncryptInput ein;
  ein.KeySelectionInput = byName("/gpg/main");
  ein.PlainText = ToBytes("not signed");
  // This message decrypts with the right key but carries no signature, which separates "can be
  // read" from "is signed".
  auto enc = client_->EncryptGPG(ein);
  ASSERT_TRUE(enc);
  vin.KeySelectionInput = byName("/gpg/main");
  vin.Signature = enc->Result;
  auto unsignedMsg = client_->VerifyGPG(vin);
  ASSERT_FALSE(unsignedMsg);
  EXPECT_EQ(unsignedMsg.error().Message(), "signature verification failed: the message is not signed");
}

TEST_F(ClassicKeyGpg, ClearTextSignatureVerifiesAndTamperingIsTheLibrarysError) {
  types::SignGPGInput in;
  in.KeySelectionInput = byName("/gpg/main");
  in.Message = ToBytes("pay 10 to alice\n");
  auto signedText = client_->SignClearTextGPG(in);
  ASSERT_TRUE(signedText) << signedText.error().Message();
  const std::string text = ToString(signedText->Result);
  EXPECT_EQ(text.rfind("-----BEGIN PGP SIGNED MESSAGE-----\n", 0), 0u);
  EXPECT_EQ(takeFetched(), std::vector<std::string>{"/gpg/main@2"});

  types::VerifyGPGInput vin;
  vin.KeySelectionInput = byName("/gpg/main");
  vin.Signature = signedText->Result;
  // The pass phrase is ignored by clear-text verification, so a meaningless one must not cause an
  // error.
  vin.Passphrase = ToBytes("not used");
  auto ok = client_->VerifyClearTextGPG(vin);
  EXPECT_TRUE(ok) << ok.error().Message();
  std::string tampered = text;
  // "pay 10 to alice" becomes "pay 99 to alice". The length and the signature block stay the same,
  // so the signed content is the one thing that differs.
  tampered.replace(tampered.find("10 to"), 5, "99 to");
  vin.Signature = ToBytes(tampered);
  auto bad = client_->VerifyClearTextGPG(vin);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "signature verification failed: Bad signature");
}

TEST_F(ClassicKeyGpg, ProtectedKeysAreLockedAndAnEmptyPassPhraseIsNone) {
  auto generated = client_->IsLockedKeyGPG(byName("/gpg/main"));
  ASSERT_TRUE(generated) << generated.error().Message();
  EXPECT_FALSE(*generated);
  auto locked = client_->IsLockedKeyGPG({"", "dlocked", 0});
  ASSERT_TRUE(locked) << locked.error().Message();
  EXPECT_TRUE(*locked);

  types::EncryptInput in;
  in.KeySelectionInput = byName("/gpg/locked");
  in.PlainText = ToBytes("behind a pass phrase");
  // Encrypting to a locked key works without its pass phrase, since only the public part is used.
  auto enc = client_->EncryptGPG(in);
  ASSERT_TRUE(enc) << enc.error().Message();
  struct Case {
    std::string passphrase, result;
  };
  // The three cases keep apart no pass phrase, a wrong one and the right one. The empty string
  // must give the "none was given" error and not "Bad passphrase".
  for (const Case& c :
       {Case{"", "failed to GPG decrypt message :the private key is protected by a pass phrase and none was given"},
        Case{"wrong", "failed to GPG decrypt message :Bad passphrase"},
        Case{"secret words", "behind a pass phrase"}}) {
    types::DecryptGPGInput din;
    din.KeySelectionInput = byName("/gpg/locked");
    din.Cipher = enc->Result;
    din.Passphrase = ToBytes(c.passphrase);
    auto dec = client_->DecryptGPG(din);
    EXPECT_EQ(dec ? ToString(dec->Result.value()) : dec.error().Message(), c.result);
  }
  // Signing with the protected key: the pass phrase unlocks it.
  types::SignGPGInput sin;
  sin.KeySelectionInput = byName("/gpg/locked");
  sin.Message = ToBytes("m");
  // Signing uses the private key, so unlike the encryption above it fails until the pass phrase is
  // given.
  auto noPass = client_->SignGPG(sin);
  ASSERT_FALSE(noPass);
  EXPECT_EQ(noPass.error().Message(),
            "failed to GPG sign message :the private key is protected by a pass phrase and none was given");
  sin.Passphrase = ToBytes("secret words");
  auto signedMsg = client_->SignGPG(sin);
  ASSERT_TRUE(signedMsg) << signedMsg.error().Message();
  types::VerifyGPGInput vin;
  vin.KeySelectionInput = byName("/gpg/locked");
  vin.Signature = signedMsg->Result;
  // Verification needs the pass phrase too, because the signed message has to be decrypted before
  // its signature can be checked.
  vin.Passphrase = ToBytes("secret words");
  EXPECT_TRUE(client_->VerifyGPG(vin));
}

}  // namespace
}  // namespace morvelin::sdk::internal
