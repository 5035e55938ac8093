#include "microservices/common/encryption_helpers/encryption_helpers.h"

#include <gtest/gtest.h>

#include "core/urlx.h"
#include "infra/crypto_ex/aes_keys.h"

namespace morvelin::encryption_helpers {
namespace {

const std::string kKey(32, '\x07');

TEST(Decrypt, OpensAnAesSivTextMadeWithTheKey) {
  auto sealed = crypto_ex::encryptWithAesSivKey(crypto_ex::AsBytes(kKey), crypto_ex::AsBytes("s3cret value"), {});
  ASSERT_TRUE(sealed);
  auto plain = Decrypt(urlx::Base64StdEncode(std::string(sealed->begin(), sealed->end())), kKey);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(*plain, "s3cret value");
}

TEST(Decrypt, ErrorTexts) {
  auto notBase64 = Decrypt("%%%", kKey);
  ASSERT_FALSE(notBase64);
  EXPECT_EQ(notBase64.error().Message(),
            "failed to base64 decode encrypted value: %%%. Error: illegal base64 data at input byte 0");
  const std::string junk = urlx::Base64StdEncode(std::string(31, 'x'));
  auto tampered = Decrypt(junk, kKey);
  ASSERT_FALSE(tampered);
  EXPECT_TRUE(tampered.error().Message().starts_with("failed to decrypt decoded value value: " + junk + ". Error: "))
      << tampered.error().Message();
}

}  // namespace
}  // namespace morvelin::encryption_helpers
