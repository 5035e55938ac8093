// The PKCS#11 HSM on a real module: softhsm2 with a token in a temporary
// folder (fake/softhsm), keys made through the binding, wrapping and unwrapping under each
// algorithm, and a customer-fragment re-wrap from one key to another. Under
// CI=true a module that cannot be set up fails the tests instead of skipping
// them.
#if MORVELIN_PKCS11
#include "sdk/customer_fragment/pkcs11_hsm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/softhsm/softhsm_token.h"
#include "sdk/config/config.h"

namespace morvelin::customer_fragment {
namespace {

constexpr const char* kModule = fake::SoftHsmToken::kModule;

class SoftHsm : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    token = fake::SoftHsmToken::Start(&why);
    if (!token) MORVELIN_SKIP_UNLESS_CI(why);
    auto opened = Pkcs11Hsm::Open({kModule, token->label, token->pin});
    ASSERT_TRUE(opened) << opened.error().Message();
    hsm = *opened;
    ASSERT_TRUE(hsm->CreateAesKey("kek-a", 32));
    ASSERT_TRUE(hsm->CreateAesKey("kek-b", 32));
  }
  void TearDown() override {
    if (hsm) (void)hsm->Close();
  }
  static Bytes seed() {
    Bytes s(64);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 5 + 1);
    return s;
  }
  std::unique_ptr<fake::SoftHsmToken> token;
  std::shared_ptr<Pkcs11Hsm> hsm;
};

TEST_F(SoftHsm, AesWrapsRoundTrip) {
  struct Case {
    std::string alg;
    size_t iv, tag;
  } cases[] = {{"aes-gcm", 12, 16}, {"aes-cbc-pad", 16, 0}, {"aes-cbc", 16, 0}};
  for (const auto& c : cases) {
    auto w = hsm->Wrap("kek-a", c.alg, seed(), std::nullopt);
    ASSERT_TRUE(w) << c.alg << ": " << w.error().Message();
    ASSERT_TRUE(w->Params) << c.alg;
    EXPECT_EQ(w->Params->IV.size(), c.iv) << c.alg;
    EXPECT_EQ(w->Params->Tag.size(), c.tag) << c.alg;
    EXPECT_NE(w->Wrapped, seed()) << c.alg;
    auto u = hsm->Unwrap("kek-a", c.alg, w->Wrapped, w->Params);
    ASSERT_TRUE(u) << c.alg << ": " << u.error().Message();
    EXPECT_EQ(*u, seed()) << c.alg;
    // Another key does not open it (GCM refuses; CBC with padding almost
    // always refuses or gives other bytes).
    auto other = hsm->Unwrap("kek-b", c.alg, w->Wrapped, w->Params);
    EXPECT_TRUE(!other || *other != seed()) << c.alg;
  }
}

// softhsm2, the module on this machine, does RSA-OAEP under SHA-1 only: it
// refuses the SHA-256 form as bad arguments (CKR_ARGUMENTS_BAD), and the
// refusal comes back as the module's return value before anything is wrapped.
TEST_F(SoftHsm, RsaOaepSha256IsRefusedByThisModule) {
  ASSERT_TRUE(hsm->CreateRsaKeyPair("kek-rsa", 2048));
  auto w = hsm->Wrap("kek-rsa", "rsa-oaep-sha256", seed(), std::nullopt);
  ASSERT_FALSE(w) << "the module now takes SHA-256 OAEP: test the round trip instead";
  EXPECT_EQ(w.error().Message(), "C_EncryptInit failed: CKR 0x7");
  auto u = hsm->Unwrap("kek-rsa", "rsa-oaep-sha256", Bytes(256, 1), std::nullopt);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().Message(), "C_DecryptInit failed: CKR 0x7");
}

TEST_F(SoftHsm, ErrorsAreValues) {
  EXPECT_EQ(hsm->Wrap("kek-none", "aes-gcm", seed(), std::nullopt).error().Message(), "no HSM key labelled kek-none");
  EXPECT_EQ(hsm->Wrap("kek-a", "des", seed(), std::nullopt).error().Message(), "unsupported hsm wrap algorithm des");
  EXPECT_EQ(hsm->Unwrap("kek-a", "aes-gcm", seed(), std::nullopt).error().Message(), "aes-gcm needs an IV of 12 bytes");
  auto badTag = hsm->Unwrap("kek-a", "aes-gcm", seed(), WrapParams{Bytes(12, 1), Bytes(16, 2)});
  EXPECT_TRUE(badTag.error().Message().starts_with("C_Decrypt failed: CKR 0x")) << badTag.error().Message();
  EXPECT_TRUE(Pkcs11Hsm::Open({"/nonexistent/module.so", "mv-test", "1234"})
                  .error()
                  .Message()
                  .starts_with("failed to load PKCS#11 module /nonexistent/module.so: "));
  EXPECT_EQ(Pkcs11Hsm::Open({kModule, "no-such-token", "1234"}).error().Message(),
            std::string("no PKCS#11 token labelled no-such-token in ") + kModule);
  ASSERT_TRUE(hsm->Close());
  EXPECT_EQ(hsm->Wrap("kek-a", "aes-gcm", seed(), std::nullopt).error().Message(), "the HSM is closed");
  // With no other session of this process logged in, a wrong PIN is refused.
  auto wrongPin = Pkcs11Hsm::Open({kModule, "mv-test", "0000"});
  ASSERT_FALSE(wrongPin);
  EXPECT_TRUE(wrongPin.error().Message().starts_with("C_Login failed: CKR 0x")) << wrongPin.error().Message();
}

TEST_F(SoftHsm, AFragmentIsRewrappedFromOneKeyToAnother) {
  auto w = hsm->Wrap("kek-a", "aes-gcm", seed(), std::nullopt);
  ASSERT_TRUE(w);
  auto b64 = [](const Bytes& b) { return urlx::Base64StdEncode(std::string(b.begin(), b.end())); };
  sdk::CustomerFragmentsConfigJson doc;
  doc.Fragments.push_back({.Id = "cf-std", .Value = b64(Bytes(64, 7)), .FragmentType = "standard"});
  doc.Fragments.push_back({.Id = "cf-1",
                           .Value = b64(w->Wrapped),
                           .FragmentType = "hsm_wrap_encrypt",
                           .HsmKeyLabel = "kek-a",
                           .WrapAlg = "aes-gcm",
                           .WrapIV = b64(w->Params->IV),
                           .WrapTag = b64(w->Params->Tag)});
  SetHsmInstance(hsm);
  sdk::RewrapCustomerFragmentInput in{.CfId = "cf-1", .NewKekRef = "kek-b"};
  auto cf = sdk::RewrapCustomerFragment(&doc, in);
  SetHsmInstance(nullptr);
  ASSERT_TRUE(cf) << cf.error().Message();
  EXPECT_EQ(in.OldKekRef, "kek-a");
  EXPECT_EQ(doc.Fragments[0].Value, b64(Bytes(64, 7)));
  const auto& got = doc.Fragments[1];
  EXPECT_EQ(got.HsmKeyLabel, "kek-b");
  EXPECT_EQ(got.WrapAlg, "aes-gcm");
  auto decode = [](const std::string& s) {
    auto d = urlx::Base64StdDecode(s).value();
    return Bytes(d.begin(), d.end());
  };
  auto u = hsm->Unwrap("kek-b", "aes-gcm", decode(got.Value), WrapParams{decode(got.WrapIV), decode(got.WrapTag)});
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_EQ(*u, seed());
}

TEST(Pkcs11Settings, FromTheEnvironment) {
  ::setenv("PKCS11_LIB_PATH", "/m.so", 1);
  ::setenv("PKCS11_TOKEN_LABEL", "t", 1);
  ::setenv("PKCS11_PIN", "p", 1);
  auto s = Pkcs11Settings::FromEnv();
  EXPECT_EQ(s.libPath, "/m.so");
  EXPECT_EQ(s.tokenLabel, "t");
  EXPECT_EQ(s.pin, "p");
  ::unsetenv("PKCS11_LIB_PATH");
  ::unsetenv("PKCS11_TOKEN_LABEL");
  ::unsetenv("PKCS11_PIN");
}

}  // namespace
}  // namespace morvelin::customer_fragment
#endif  // MORVELIN_PKCS11
