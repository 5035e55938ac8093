// encrypt-with-classic-key and decrypt-with-classic-key on a gateway whose
// proactive cache keeps classic-key values: the first encryption fetches the
// key value and leaves it in the cache, and while the platform is away both
// commands work from the cached value; --ignore-cache goes to the platform
// while the account service is reachable.
#include "client/commands/crypto/encrypt_with_classic_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "cli/context.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "client/test_support.h"
#include "core/urlx.h"

namespace morvelin::commands {
namespace {

constexpr uint8_t kKeyByte = 0x5a;

// A classic key "/ck" (display id "dk") whose cipher is an XOR with its one
// value byte; the platform can be taken away.
class CachedClassicKey : public client::testing::FakeClient {
 public:
  std::atomic<int> describes{0}, fetches{0};
  std::atomic<bool> down{false};
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput&) override {
    ++describes;
    if (down) return Fail("the platform is unreachable");
    return testing::CachedClassicKeyDescription();
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    ++fetches;
    if (down) return Fail("the platform is unreachable");
    types::GetClassicKeyValueOutput out;
    out.Value = {kKeyByte};
    out.Version = in.Version;
    return out;
  }
  Result<types::ClassicKeyActionsOutput> EncryptWithClassicKeyValue(
      const types::ClassicKeyActionsInput& in, const types::GetClassicKeyValueOutput& key) override {
    return xorWith(in, key);
  }
  Result<types::ClassicKeyActionsOutput> DecryptWithClassicKeyValue(
      const types::ClassicKeyActionsInput& in, const types::GetClassicKeyValueOutput& key) override {
    return xorWith(in, key);
  }

 private:
  static Result<types::ClassicKeyActionsOutput> xorWith(const types::ClassicKeyActionsInput& in,
                                                        const types::GetClassicKeyValueOutput& key) {
    if (key.Value.size() != 1) return Fail("key  material shouldn't be empty");
    types::ClassicKeyActionsOutput out;
    for (uint8_t b : in.InputData.value_or(types::Bytes{})) out.Result.push_back(static_cast<uint8_t>(b ^ key.Value[0]));
    return out;
  }
};

struct Outcome {
  std::optional<Error> err;
  std::string out;
};

template <class Cmd>
Outcome RunCommand(Cmd& cmd, sdk::Client* client) {
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  if (auto pre = cmd.PreRun({}, fctx, true); !pre) return {pre.error(), ""};
  auto r = cmd.Run({}, client, true);
  if (r.error) return {*r.error, ""};
  if (auto o = cmd.Output({}, fctx); !o) return {o.error(), text.str()};
  return {std::nullopt, text.str()};
}

std::string Xored(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ kKeyByte);
  return out;
}

TEST(ClassicKeyEncryptionCache, AGatewayEncryptsAndDecryptsFromItsProactiveCache) {
  CachedClassicKey platform;
  testing::GiveCallerKey(platform);
  testing::ProactiveGatewayCache gateway;
  const std::string ciphertext = urlx::Base64StdEncode(Xored("plain words"));
  auto encrypt = [&](const std::string& ignoreCache) {
    encryptWithClassicKey cmd;
    cmd.DisplayId = "dk";
    cmd.Version = 1;
    cmd.Plaintext = "plain words";
    cmd.IgnoreCacheParams.IgnoreCache = ignoreCache;
    return RunCommand(cmd, &platform);
  };
  auto decrypt = [&](const std::string& ignoreCache) {
    decryptWithClassicKey cmd;
    cmd.DisplayId = "dk";
    cmd.Version = 1;
    cmd.Ciphertext = ciphertext;
    cmd.IgnoreCacheParams.IgnoreCache = ignoreCache;
    return RunCommand(cmd, &platform);
  };

  auto first = encrypt("false");
  ASSERT_FALSE(first.err) << first.err->Message();
  EXPECT_EQ(first.out, ciphertext + "\n");
  EXPECT_EQ(platform.fetches, 1);
  EXPECT_TRUE(gateway.Holds("/ck"));

  // The platform goes away: the cached value serves both commands.
  platform.down = true;
  gateway.online->store(false);
  auto second = encrypt("false");
  ASSERT_FALSE(second.err) << second.err->Message();
  EXPECT_EQ(second.out, ciphertext + "\n");
  auto plain = decrypt("false");
  ASSERT_FALSE(plain.err) << plain.err->Message();
  EXPECT_EQ(plain.out, "plain words\n");

  // While the account service is unreachable --ignore-cache still takes
  // the cached value; once it is reachable again --ignore-cache asks the
  // platform, which here fails.
  auto offline = decrypt("true");
  ASSERT_FALSE(offline.err) << offline.err->Message();
  EXPECT_EQ(offline.out, "plain words\n");
  gateway.online->store(true);
  auto refused = decrypt("true");
  ASSERT_TRUE(refused.err);
  EXPECT_EQ(refused.err->Message(), "the platform is unreachable");
  auto refusedEncrypt = encrypt("true");
  ASSERT_TRUE(refusedEncrypt.err);
  EXPECT_EQ(refusedEncrypt.err->Message(), "the platform is unreachable");
  EXPECT_TRUE(gateway.Holds("/ck"));
}

// On the command line (no cache) every run asks the platform for the value.
TEST(ClassicKeyEncryptionCache, WithoutACacheEveryRunFetchesTheValue) {
  CachedClassicKey platform;
  testing::GiveCallerKey(platform);
  for (int i = 0; i < 2; ++i) {
    encryptWithClassicKey cmd;
    cmd.DisplayId = "dk";
    cmd.Version = 1;
    cmd.Plaintext = "x";
    cmd.IgnoreCacheParams.IgnoreCache = "false";
    auto r = RunCommand(cmd, &platform);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, urlx::Base64StdEncode(Xored("x")) + "\n");
  }
  EXPECT_EQ(platform.fetches, 2);
}

}  // namespace
}  // namespace morvelin::commands
