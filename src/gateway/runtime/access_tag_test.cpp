#include "gateway/runtime/access_tag.h"

#include <gtest/gtest.h>

#include "core/urlx.h"
#include "infra/crypto_ex/aes_keys.h"

namespace morvelin::gateway {
namespace {

TEST(GetAccessTypeFromId, TagAtTheFifteenthCharacter) {
  struct Case {
    std::string id;
    std::string type;
    bool found;
  };
  for (const auto& c : std::vector<Case>{
           {"p-123456789012", "", false},    // 14 characters
           {"p-123456789012k", "k8s", true},  // "k" at the fifteenth
           {"p-123456789012a", "api_key", true},
           {"p-123456789012zm", "azure_ad", true},
           {"p-1234567890127", "", false},  // a digit is no tag
           {"p-123456789012x", "", false},
           {"", "", false},
       }) {
    SCOPED_TRACE(c.id);
    auto [type, found] = GetAccessTypeFromId(c.id);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(found, c.found);
  }
}

class DecryptEmailTest : public ::testing::Test {
 protected:
  void TearDown() override { SetEmailEncryptionKey(""); }
  // A fixed 32-byte AES-SIV key.
  const std::string key = std::string(32, '\x07');
};

TEST_F(DecryptEmailTest, OpensAnAesSivFixture) {
  auto sealed = crypto_ex::encryptWithAesSivKey(crypto_ex::AsBytes(key), crypto_ex::AsBytes("ann@example.com"), {});
  ASSERT_TRUE(sealed);
  SetEmailEncryptionKey(urlx::Base64StdEncode(key));
  auto plain = DecryptEmail(urlx::Base64StdEncode(std::string(sealed->begin(), sealed->end())));
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(*plain, "ann@example.com");
}

TEST_F(DecryptEmailTest, ErrorTexts) {
  SetEmailEncryptionKey("not base64!");
  auto badKey = DecryptEmail("AAAA");
  ASSERT_FALSE(badKey);
  EXPECT_TRUE(badKey.error().Message().starts_with("decryptEmail: failed to decode base64, error="))
      << badKey.error().Message();

  SetEmailEncryptionKey(urlx::Base64StdEncode(key));
  auto notBase64 = DecryptEmail("%%%");
  ASSERT_FALSE(notBase64);
  EXPECT_TRUE(notBase64.error().Message().starts_with(
      "decryptEmail: failed to decrypt, error=failed to base64 decode encrypted value: %%%. Error: "))
      << notBase64.error().Message();

  auto tampered = DecryptEmail(urlx::Base64StdEncode(std::string(31, 'x')));
  ASSERT_FALSE(tampered);
  EXPECT_TRUE(tampered.error().Message().starts_with(
      "decryptEmail: failed to decrypt, error=failed to decrypt decoded value value: "))
      << tampered.error().Message();
}

TEST_F(DecryptEmailTest, NoKeyInstalledIsAnErrorNotACrash) {
  EXPECT_FALSE(DecryptEmail("AAAAAAAAAAAAAAAAAAAAAA=="));
}

}  // namespace
}  // namespace morvelin::gateway
