/*
 * Checks the KMIP part's encryption by storing it as JSON and loading it back, and by recording
 * which values reach the caller's function and in what order. Most cases start from one fixture
 * whose CA list mixes usable, absent and keyless entries, then look at both the result and what a
 * failure leaves behind. The last test feeds in the older stored form.
 */
#include "infra/morvelin_api/voduv/gwconf/kmip.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::Recorder;
using Calls = std::vector<std::string>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Of the four CA slots, 0 and 3 carry keys, 1 is nullopt and 2 has no key. Tests index these slots
// directly, so their order matters.
KMIPConfigPart WithCAs() {
  KMIPConfigPart p;
  p.Server = std::make_shared<types::KMIPServer>();
  p.Server->Hostname = "kmip.local";
  p.Server->Key = B("server-key-Tq3Wz8Mc6H");
  types::KMIPCA a, empty, b;
  a.ID = "ca-v1";
  a.Key = B("ca1-key-Pj5Rx2Vn9D");
  empty.ID = "ca-v2";
  b.ID = "ca-v3";
  b.Key = B("ca3-key-Ks7Yb4Lf3W");
  p.Server->CAs = {a, std::nullopt, empty, b};
  return p;
}

TEST(KMIPConfigPart, EncryptThenDecryptRestoresEveryKey) {
  auto p = WithCAs();
  ASSERT_TRUE(p.Encrypt(testing::AesGcmEncrypt()));
  EXPECT_FALSE(p.KeyEnc.empty());
  EXPECT_FALSE(p.Server->CAs[0]->KeyEnc.empty());
  EXPECT_TRUE(p.Server->CAs[2]->KeyEnc.empty());
  auto stored = json::Marshal(p);
  ASSERT_TRUE(stored);
  for (const char* secret : {"server-key-Tq3Wz8Mc6H", "ca1-key-Pj5Rx2Vn9D", "ca3-key-Ks7Yb4Lf3W"}) {
    EXPECT_EQ(stored->find(secret), std::string::npos) << secret;
  }
  KMIPConfigPart loaded;
  ASSERT_TRUE(loaded.Scan(testing::StoredBytes(*stored)));
  // The clear key was left out of the JSON, so it is empty until Decrypt fills it from KeyEnc.
  EXPECT_TRUE(loaded.Server->Key.empty());
  ASSERT_TRUE(loaded.Decrypt(testing::AesGcmDecrypt()));
  EXPECT_EQ(loaded.Server->Key, B("server-key-Tq3Wz8Mc6H"));
  EXPECT_EQ(loaded.Server->CAs[0]->Key, B("ca1-key-Pj5Rx2Vn9D"));
  EXPECT_EQ(loaded.Server->CAs[3]->Key, B("ca3-key-Ks7Yb4Lf3W"));
  for (const auto& ca : loaded.Server->CAs) {
    if (ca) { EXPECT_TRUE(ca->KeyEnc.empty()); }
  }
}

TEST(KMIPConfigPart, WalkOrderAndSkips) {
  Recorder rec;
  KMIPConfigPart none;
  ASSERT_TRUE(none.Encrypt(rec.Func()));
  // Without a server there is nothing to walk, and the CA helpers must cope with the null Server
  // pointer.
  EXPECT_TRUE(rec.calls->empty());
  EXPECT_TRUE(none.CAEntries().empty());
  EXPECT_FALSE(none.ActiveCA().has_value());
  EXPECT_TRUE(none.TrustedCABundlePEM().empty());

  auto p = WithCAs();
  p.Server->Key.clear();  // an empty server key still passes
  ASSERT_TRUE(p.Encrypt(rec.Func()));
  // The leading empty string is the cleared server key: it is passed on regardless, while CA slots
  // 1 and 2 are skipped.
  EXPECT_EQ(*rec.calls, (Calls{"", "ca1-key-Pj5Rx2Vn9D", "ca3-key-Ks7Yb4Lf3W"}));
  EXPECT_EQ(p.Server->CAs[0]->Key, B("ca1-key-Pj5Rx2Vn9D"));  // the key itself stays

  rec.calls->clear();
  KMIPConfigPart onlyCAs = WithCAs();
  // The part's own KeyEnc stays empty, so decryption skips the server key, and slot 3 is skipped
  // too because it has no KeyEnc. Just "e1" is left to process.
  onlyCAs.Server->CAs[0]->KeyEnc = B("e1");
  ASSERT_TRUE(onlyCAs.Decrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"e1"}));
}

TEST(KMIPConfigPart, ErrorsAreWrapped) {
  struct Case {
    const char* name;
    bool encrypt;
    // Counts calls from 1. On encryption the server key is call 1, slot 0 is call 2 and slot 3 is
    // call 3; on decryption the part's KeyEnc is call 1 and slot 0 is call 2.
    int failOn;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {"server key on encrypt", true, 1, "boom"},
           {"CA key on encrypt", true, 3, "kmip configuration encryption failed: boom"},
           {"server key on decrypt", false, 1, "kmip configuration decryption failed: boom"},
           {"CA key on decrypt", false, 2, "kmip configuration decryption failed: boom"},
       }) {
    SCOPED_TRACE(c.name);
    auto p = WithCAs();
    if (!c.encrypt) {
      p.KeyEnc = B("k");
      p.Server->CAs[0]->KeyEnc = B("e1");
      p.Server->CAs[3]->KeyEnc = B("e3");
    }
    auto r = c.encrypt ? p.Encrypt(testing::FailOnCall(c.failOn)) : p.Decrypt(testing::FailOnCall(c.failOn));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    // Slot 0 was finished on call 2 and keeps its result, while slot 3 gets nothing because its
    // KeyEnc is assigned after success.
    if (c.encrypt && c.failOn == 3) {
      EXPECT_EQ(p.Server->CAs[0]->KeyEnc, B("enc:ca1-key-Pj5Rx2Vn9D"));
      EXPECT_TRUE(p.Server->CAs[3]->KeyEnc.empty());
    }
    // The failed call worked on a copy, so the encrypted bytes survive.
    if (!c.encrypt && c.failOn == 2) {
      EXPECT_EQ(p.Server->CAs[0]->KeyEnc, B("e1"));
    }
  }
}

TEST(KMIPConfigPart, OlderStoredForm) {
  std::string old = R"({"hostname":"old.kmip","active":true,"root":"/r","key":"b2xkLWtleQ==","ca":"Y2E="})";
  KMIPConfigPart p;
  ASSERT_TRUE(p.Scan(testing::StoredBytes(R"({"server_enc":")" + std::string("ZW5jOg==") + R"("})")));
  EXPECT_EQ(p.ServerEnc, B("enc:"));

  KMIPConfigPart legacy;
  legacy.ServerEnc = B(old);
  Recorder plain;
  // With an empty prefix the function hands its input back unchanged, so plain JSON can stand for
  // the decrypted record.
  plain.prefix = "";
  ASSERT_TRUE(legacy.Decrypt(plain.Func()));
  ASSERT_TRUE(legacy.Server);
  EXPECT_EQ(legacy.Server->Hostname, "old.kmip");
  EXPECT_TRUE(legacy.Server->Active);
  EXPECT_EQ(legacy.Server->Key, B("old-key"));
  EXPECT_EQ(legacy.Server->CA, B("ca"));
  EXPECT_TRUE(legacy.Server->CAs.empty());
  EXPECT_TRUE(legacy.ServerEnc.empty());

  KMIPConfigPart broken;
  broken.ServerEnc = B("not json");
  auto r = broken.Decrypt(plain.Func());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "can't unmarshal server keys: invalid character 'o' in literal null (expecting 'u')");

  // With both forms present KeyEnc is taken, so the older record stays untouched and no Server is
  // built from it.
  KMIPConfigPart both;
  both.KeyEnc = B("k");
  both.ServerEnc = B(old);
  ASSERT_TRUE(both.Decrypt(plain.Func()));
  EXPECT_EQ(both.ServerEnc, B(old));
  EXPECT_FALSE(both.Server);
}

}  // namespace
}  // namespace morvelin::voduv
