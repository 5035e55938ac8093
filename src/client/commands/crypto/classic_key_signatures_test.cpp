// The classic-key signature commands as a gateway runs them for a caller:
// the command object found in the registry by name, its fields filled from
// the relayed JSON body, then PreRun, Run and Output, with the real client
// on the fake platform. The data signatures they produce are checked with
// openssl; the JWT and certificate commands are in
// classic_key_jwt_and_certificate_test.cpp.
#include "client/commands/crypto/classic_key_signatures_test_support.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

using pki_testing::RunCommand;
using testing::Outcome;
using testing::ClassicKeySignatures;
using testing::B64;

TEST_F(ClassicKeySignatures, NoneOfTheCommandsIsOnTheCommandLine) {
  for (const char* word : {"sign-data-with-classic-key", "verify-data-with-classic-key", "sign-jwt-with-classic-key",
                           "verify-jwt-with-classic-key", "sign-pki-cert-with-classic-key",
                           "verify-pki-cert-with-classic-key"}) {
    EXPECT_NE(client::GlobalRegistry().Get(word), nullptr) << word;
    auto r = client::testing::RunLine(client::GlobalRegistry(), {word, "-v", "1"});
    ASSERT_TRUE(r.err) << word;
    EXPECT_NE(r.err->Message().find("not found"), std::string::npos) << r.err->Message();
  }
}

TEST_F(ClassicKeySignatures, DataSignaturesVerifyWithOpenssl) {
  const auto rsa = Key("/keys/rsa", "RSA2048");
  Key("/keys/ec", "EC256");
  const std::string data = "signed by a classic key";
  const std::string digest384 = RunCommand("printf '%s' '" + data + "' | openssl dgst -sha384 -binary | base64 -w0").first;

  struct Case {
    std::string key, body, dgst;
  };
  const std::vector<Case> cases = {
      // By name, the default hash.
      {"/keys/rsa", R"({"name":"/keys/rsa","version":1,"data":")" + B64(data) + R"("})", "-sha256"},
      // By display id alone: the item is found by it.
      {"/keys/rsa", R"({"display-id":")" + rsa.DisplayId + R"(","version":1,"data":")" + B64(data) + R"("})",
       "-sha256"},
      // "True" reads as a boolean.
      {"/keys/ec",
       R"({"name":"/keys/ec","version":1,"hashing-method":"SHA512","ignore-cache":"True","data":")" + B64(data) +
           R"("})",
       "-sha512"},
      // A digest signed as it is.
      {"/keys/ec", R"({"name":"/keys/ec","version":1,"hashing-method":"SHA384","hashed":true,"data":")" +
                       digest384 + R"("})",
       "-sha384"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.body);
    auto r = Run("sign-data-with-classic-key", c.body);
    ASSERT_FALSE(r.err) << r.err->Message();
    auto sig = urlx::Base64StdDecode(Chomp(r.out));
    ASSERT_TRUE(sig) << r.out;
    const std::string pub = Write("pub" + std::to_string(i) + ".pem", Public(c.key));
    const std::string sigFile = Write("sig" + std::to_string(i), *sig);
    const std::string dataFile = Write("data", data);
    auto checked = RunCommand("openssl dgst " + c.dgst + " -verify " + pub + " -signature " + sigFile + " " + dataFile);
    EXPECT_EQ(checked.second, 0) << checked.first;
    EXPECT_EQ(checked.first, "Verified OK\n");

    // The verification command agrees, and refuses another text.
    auto parsed = json::ParseAny(c.body);
    ASSERT_TRUE(parsed);
    AnyMap v = *parsed->As<AnyMap>();
    v.erase("ignore-cache");
    v["signature"] = Any::Of(Chomp(r.out));
    auto ok = Run("verify-data-with-classic-key", *json::Marshal(v));
    ASSERT_FALSE(ok.err) << ok.err->Message();
    EXPECT_EQ(ok.out, "data's signature verified\n");
    if (!v.contains("hashed")) {
      v["data"] = Any::Of(B64("another text"));
      auto bad = Run("verify-data-with-classic-key", *json::Marshal(v));
      ASSERT_TRUE(bad.err);
      EXPECT_TRUE(bad.err->Message().starts_with("data's signature failed: ")) << bad.err->Message();
    }
  }

  // openssl pkeyutl checks a signature over a digest given as is.
  const std::string digest256 = RunCommand("printf '%s' '" + data + "' | openssl dgst -sha256 -binary | base64 -w0").first;
  auto r = Run("sign-data-with-classic-key",
               R"({"name":"/keys/rsa","version":1,"hashed":true,"data":")" + digest256 + R"("})");
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::string pub = Write("rsa.pem", Public("/keys/rsa"));
  const std::string sigFile = Write("digest.sig", *urlx::Base64StdDecode(Chomp(r.out)));
  const std::string digestFile = Write("digest", *urlx::Base64StdDecode(digest256));
  auto checked = RunCommand("openssl pkeyutl -verify -pubin -inkey " + pub + " -in " + digestFile + " -sigfile " +
                            sigFile + " -pkeyopt digest:sha256");
  EXPECT_EQ(checked.second, 0) << checked.first;
  EXPECT_EQ(checked.first, "Signature Verified Successfully\n");
}

// A classic key "/ck" that signs by marking its input; the lookups counted.
class CachedKeyPlatform : public client::testing::FakeClient {
 public:
  int describes = 0, fetches = 0;
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    ++describes;
    return testing::CachedClassicKeyDescription();
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    ++fetches;
    types::GetClassicKeyValueOutput out;
    out.Value = {1, 2, 3};
    out.Version = in.Version;
    return out;
  }
  Result<types::ClassicKeyActionsOutput> SignDataWithClassicKeyMaterial(
      const types::ClassicKeyActionsInput& in, const types::GetClassicKeyValueOutput* key) override {
    if (key == nullptr || key->Value.empty()) return Fail("key  material shouldn't be empty");
    return types::ClassicKeyActionsOutput{types::Bytes{'s', 'i', 'g'}};
  }
};

// Where a live cache is installed (a gateway), a key value fetched once
// signs again without asking the platform; --ignore-cache asks again, and
// with no cache (the command line) every run asks.
TEST(ClassicKeySignatureCache, LiveCacheServesTheKeyValue) {
  CachedKeyPlatform platform;
  testing::GiveCallerKey(platform);
  auto sign = [&](const std::string& ignoreCache) {
    signDataWithClassicKey cmd;
    cmd.KeyName = "/ck";
    cmd.Version = 1;
    cmd.Data = B64("data");
    cmd.IgnoreCacheParams.IgnoreCache = ignoreCache;
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    EXPECT_TRUE(cmd.PreRun({}, fctx, false));
    auto r = cmd.Run({}, &platform, false);
    EXPECT_FALSE(r.error) << r.error->Message();
    EXPECT_TRUE(cmd.Output({}, fctx));
    EXPECT_EQ(text.str(), B64("sig") + "\n");
  };
  sign("false");
  EXPECT_EQ(platform.describes, 1);
  EXPECT_EQ(platform.fetches, 1);
  {
    testing::ActiveMemoryCache mem;
    sign("false");
    EXPECT_EQ(platform.describes, 2);
    EXPECT_EQ(platform.fetches, 2);
    sign("false");
    EXPECT_EQ(platform.describes, 2) << "the cached value signs without asking";
    EXPECT_EQ(platform.fetches, 2);
    sign("True");
    EXPECT_EQ(platform.fetches, 3);
  }
  {
    // A gateway with the proactive cache keeps the value by name.
    testing::ProactiveGatewayCache gateway;
    sign("false");
    EXPECT_EQ(platform.fetches, 4);
    EXPECT_TRUE(gateway.Holds("/ck"));
    sign("false");
    EXPECT_EQ(platform.describes, 4) << "the cached value signs without asking";
    EXPECT_EQ(platform.fetches, 4);
  }
}

TEST_F(ClassicKeySignatures, DataSignatureRefusals) {
  Key("/keys/rsa", "RSA2048");
  const std::string d31 = B64(std::string(31, 'x'));
  struct Case {
    std::string word, body, err;
  };
  const std::vector<Case> cases = {
      {"sign-data-with-classic-key", R"({"version":1,"data":"eA=="})", "either name or display id should be provided"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"hashing-method":"sha256","data":"eA=="})",
       "wrong hashing method sha256. Valid options are: [SHA256, SHA384, SHA512]"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"ignore-cache":"yes","data":"eA=="})",
       "Invalid parameter value - ignore-cache should be true or false"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"data":"!!"})",
       "cannot decode from base64: illegal base64 data at input byte 0"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"hashed":true,"data":")" + d31 + R"("})",
       "lenght of data 44 is wrong for hashing method SHA256"},
      {"sign-data-with-classic-key", R"({"name":"/s","version":1,"data":"eA=="})",
       "failed to find classic key /s . err : item type STATIC_SECRET is not classic key"},
      {"sign-data-with-classic-key", R"({"name":"/missing","version":1,"data":"eA=="})",
       "failed to find classic key /missing . err : "},
      {"verify-data-with-classic-key",
       R"({"name":"/keys/rsa","version":1,"hashing-method":"SHA1","data":"eA==","signature":"eA=="})",
       "wrong hashing method SHA1. Valid options are: [SHA256, SHA384, SHA512]"},
      {"verify-data-with-classic-key",
       R"({"name":"/keys/rsa","version":1,"hashed":true,"data":")" + d31 + R"(","signature":"eA=="})",
       "lenght of data 44 is wrong for hashing method SHA256"},
      {"verify-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"data":"eA==","signature":"%%"})",
       "cannot decode signature from base64: illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.word, c.body);
    ASSERT_TRUE(r.err) << c.body;
    EXPECT_TRUE(r.err->Message().starts_with(c.err)) << c.body << "\n" << r.err->Message();
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace morvelin::commands
