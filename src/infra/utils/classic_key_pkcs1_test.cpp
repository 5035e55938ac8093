#include "infra/utils/classic_key_pkcs1.h"

#include <gtest/gtest.h>

namespace morvelin::utils {
namespace {

// The refusals before any decryption; the decryption itself is exercised
// with real keys by the client's classic-key tests.
TEST(DecryptClassicKeyPkcs1, Refusals) {
  struct Case {
    std::string type;
    std::vector<uint8_t> material;
    std::string err;
  } cases[] = {
      {"AES256GCM", std::vector<uint8_t>(32, 1),
       "Specified key k1 has type AES256GCM and cannot be used for decrypt PKCS1v15 operation"},
      {"EC256", {1, 2}, "Specified key k1 has type EC256 and cannot be used for decrypt PKCS1v15 operation"},
      {"RSA2048", {1, 2, 3}, "failed to parse private key: failed to parse private key"},
  };
  for (const auto& c : cases) {
    types::GetClassicKeyValueOutput key;
    key.KeyType = types::ClassicKeyType(c.type);
    key.Value = c.material;
    types::ClassicKeyActionsInput in;
    in.InputData = {9, 9, 9};
    auto r = DecryptClassicKeyPkcs1(key, "k1", in);
    ASSERT_FALSE(r) << c.type;
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

}  // namespace
}  // namespace morvelin::utils
