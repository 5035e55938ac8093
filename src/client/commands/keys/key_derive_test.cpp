// derive-key and hmac over a stand-in platform.
#include "client/commands/keys/key_derive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/runner.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::commands {
namespace {

class DerivePlatform : public client::testing::FakeClient {
 public:
  std::map<std::string, std::pair<std::string, std::string>> secrets;  // name -> (sub-type, value)
  std::vector<types::DeriveKeyInput> kdfs;
  std::vector<types::HmacInput> hmacs;
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    auto it = secrets.find(in.Name);
    if (it == secrets.end()) return Fail("item not found");
    types::GetSecretValueOutput out;
    out.Value = it->second.second;
    return out;
  }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    auto it = secrets.find(in.Name);
    if (it == secrets.end()) return Fail("item not found");
    types::Item item;
    item.ItemName = in.Name;
    item.ItemSubType = types::ItemSubType(it->second.first);
    return types::DescribeItemOutput{item};
  }
  Result<types::DeriveKeyOutput> Kdf(const types::DeriveKeyInput& in) override {
    kdfs.push_back(in);
    return types::DeriveKeyOutput{"a2V5", urlx::Base64StdEncode(std::string(in.Salt.begin(), in.Salt.end()))};
  }
  Result<types::HmacOutput> Hmac(const types::HmacInput& in) override {
    hmacs.push_back(in);
    if (in.Function.str() != "sha-256" && in.Function.str() != "sha-512")
      return Fail("hmac function {} is not supported", in.Function.str());
    return types::HmacOutput{types::Bytes{'M', 'A', 'C'}};
  }
};

class DeriveTest : public testing::ItemCommandTest<DerivePlatform, RegisterKeyCommands> {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    platform->secrets["/plain"] = {"generic", "the secret"};
    platform->secrets["/pw"] = {"password", R"({"username":"u","password":"p4ss"})"};
    platform->secrets["/badpw"] = {"password", "not json"};
    dir_ = std::filesystem::path(test_env::MakeScratchFolder("key-derive"));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ItemCommandTest::TearDown();
  }
  std::string text(const types::Bytes& b) { return std::string(b.begin(), b.end()); }
  std::filesystem::path dir_;
};

TEST_F(DeriveTest, DerivesFromTheSecretOrItsPasswordMember) {
  auto r = Run({"derive-key", "-n", "/plain", "-a", "argon2Id", "-l", "32", "-i", "3", "-s", urlx::Base64StdEncode("8 bytes!")});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->kdfs.size(), 1u);
  const auto& in = platform->kdfs[0];
  EXPECT_EQ(in.KDFAlgorithm.str(), "ARGON2ID");
  EXPECT_EQ(text(in.SecretValue), "the secret");
  EXPECT_EQ(text(in.Salt), "8 bytes!");
  EXPECT_EQ(in.KeyLength, 32);
  EXPECT_EQ(in.IterationCount, 3);
  EXPECT_EQ(in.HashFunction, "sha256");
  EXPECT_EQ(in.Parallelism, 1);
  EXPECT_EQ(in.MemorySizeInKb, 16384);
  EXPECT_EQ(r.out, "{\n  \"Key\": \"a2V5\",\n  \"Salt\": \"" + urlx::Base64StdEncode("8 bytes!") + "\"\n}\n");

  auto pw = Run({"derive-key", "-n", "/pw", "-a", "pbkdf2", "-l", "32", "-i", "1"});
  ASSERT_FALSE(pw.err) << pw.err->Message();
  EXPECT_EQ(text(platform->kdfs.back().SecretValue), "p4ss");
  // No salt: 32 random bytes, fixed before the run.
  EXPECT_EQ(platform->kdfs.back().Salt.size(), 32u);
  EXPECT_EQ(platform->kdfs.back().KDFAlgorithm.str(), "PBKDF2");
}

TEST_F(DeriveTest, DeriveRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-n", "/plain", "-i", "1", "-a", "scrypt"}, "invalid algorithm name scrypt"},
      {{"-n", "/plain", "-a", "pbkdf2", "-i", "1", "-s", urlx::Base64StdEncode("7 bytes")}, "salt length must be at least 8 byte"},
      {{"-n", "/plain", "-a", "pbkdf2", "-i", "1", "-s", "!!"}, "failed to decode salt: "},
      {{"-n", "/badpw", "-a", "pbkdf2", "-i", "1"}, "failed to extract password from static secret"},
      {{"-n", "/none", "-a", "pbkdf2", "-i", "1"}, "failed to get the value of the requested secret: item not found"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"derive-key", "-l", "32"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_TRUE(r.err->Message().starts_with(c.err)) << r.err->Message();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(platform->kdfs.empty());
}

TEST_F(DeriveTest, HmacOfTextFileAndBase64) {
  auto r = Run({"hmac", "-k", "/k", "-p", "abc"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, urlx::Base64StdEncode("MAC") + "\n");
  EXPECT_EQ(text(platform->hmacs.back().PlainText), "abc");
  EXPECT_EQ(platform->hmacs.back().Function.str(), "sha-256");

  const std::string in = (dir_ / "in.bin").string();
  std::ofstream(in, std::ios::binary) << std::string("\x00\xff data", 7);
  const std::string out = (dir_ / "mac.txt").string();
  auto f = Run({"hmac", "-d", "disp", "-i", in, "-o", out, "-f", "sha-512"});
  ASSERT_FALSE(f.err) << f.err->Message();
  EXPECT_EQ(f.out, "output written to " + out + "\n");
  EXPECT_EQ(text(platform->hmacs.back().PlainText), std::string("\x00\xff data", 7));
  EXPECT_EQ(platform->hmacs.back().KeySelectionInput.DisplayId, "disp");
  std::ifstream written(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), {}), urlx::Base64StdEncode("MAC"));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto b64 = Run({"hmac", "-I", "7", "-p", urlx::Base64StdEncode("xyz"), "-F", "BASE64"});
  ASSERT_FALSE(b64.err);
  EXPECT_EQ(text(platform->hmacs.back().PlainText), "xyz");
}

TEST_F(DeriveTest, HmacRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-p", "abc"}, "key-name or display-id or item-id must be supplied"},
      {{"-k", "/k"}, "must provide either --in or --plaintext"},
      {{"-k", "/k", "-p", "!!", "-F", "base64"}, "error decoding plaintext: "},
      {{"-k", "/k", "-p", "abc", "-f", "SHA-256"}, "hmac failed: hmac function SHA-256 is not supported"},
      {{"-k", "/k", "-i", "/nonexistent/x"}, "failed to read input file :"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"hmac"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_TRUE(r.err->Message().starts_with(c.err)) << r.err->Message();
    EXPECT_EQ(r.out, "");
  }

  client::RunnerHooks h;
  h.isCurlContext = [] { return true; };
  client::SetRunnerHooks(h);
  auto relayed = Run({"hmac", "-k", "/k", "-i", "/etc/hostname"});
  ASSERT_TRUE(relayed.err);
  EXPECT_EQ(relayed.err->Message(), "files are not availiable in curl context");
}

TEST_F(DeriveTest, RelayedHmacReplies) {
  hmac cmd;
  client::CurlOutput list;
  list.Response = Any::Of(AnyList{Any::Of(std::string("YW")), Any::Of(std::string("Jj"))});
  auto r = cmd.PostRun(&list);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(cmd.out->Result, "YWJj");
  client::CurlOutput obj;
  obj.Response = Any::Of(AnyMap{{"result", Any::Of(std::string("TUFD"))}});
  ASSERT_TRUE(cmd.PostRun(&obj).ok());
  EXPECT_EQ(cmd.out->Result, "TUFD");
  client::CurlOutput other;
  other.Response = Any::Of(std::string("gateway says no"));
  auto bad = cmd.PostRun(&other);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error->Message(), "gateway says no");
}

}  // namespace
}  // namespace morvelin::commands
