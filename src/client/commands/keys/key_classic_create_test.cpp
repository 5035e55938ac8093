// create-classic-key against a fake gateway on 127.0.0.1.
#include "client/commands/keys/key_classic_create.h"

#include <gtest/gtest.h>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/runner.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

class ClassicPlatform : public client::testing::FakeClient {
 public:
  ClassicPlatform() {
    account.emplace();
    account->GeneralSettings.emplace();
    creds.creds.DUZAccessCredentials = "duz-creds";
  }
  Result<std::optional<types::ListAccountCustomFieldOutput>> ListAccountCustomFields(const std::string&,
                                                                                    const std::string&) override {
    return std::optional<types::ListAccountCustomFieldOutput>(types::ListAccountCustomFieldOutput{});
  }
};

class ClassicCreateTest : public testing::ItemCommandTest<ClassicPlatform, RegisterKeyCommands> {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    gw_->Route("POST", "/config/classic_key",
               fake::Reply::Json(201, R"({"item_id":5,"display_id":"ck-5","public_key":""})"));
  }
  client::testing::RunOutcome Create(std::vector<std::string> args) {
    args.insert(args.begin(), {"create-classic-key", "-u", gw_->BaseUrl()});
    return Run(args);
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(ClassicCreateTest, GeneratedKeyRequestAndOutput) {
  auto r = Create({"-n", " /c k ", "-a", "AES256GCM", "-t", "x", "--auto-rotate", "true", "--rotation-interval", "6",
                   "-e", "2"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Classic Key /c k of type AES256GCM successfully created\n- Classic Key ID: ck-5\n");
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body,
            R"({"name":"/c k","tags":["x"],"key_type":"AES256GCM","rotation_interval":6,"auto_rotate":true,)"
            R"("certificate_template_info":{"self_signed_enabled":false,"digest_algo":"","hash_algorithm":"SHA256",)"
            R"("ttl":0,"common_name":"","organization":"","country":"","locality":"","province":""},)"
            R"("expiration_events":[{"seconds_before":172800}]})");

  auto gpg = Create({"-n", "/g", "-a", "GPG", "--gpg-alg", "Ed25519"});
  ASSERT_FALSE(gpg.err) << gpg.err->Message();
  EXPECT_EQ(gpg.out, "Classic Key /g of type GPG and algorithm Ed25519 successfully created\n- Classic Key ID: ck-5\n");
  EXPECT_NE(gw_->Requests().back().body.find(R"("key_type":"GPGEd25519")"), std::string::npos);

  auto imported = Create({"-n", "/g2", "-a", "GPG", "--key-data", "QUJD"});
  ASSERT_FALSE(imported.err) << imported.err->Message();
  EXPECT_NE(gw_->Requests().back().body.find(R"("value_base64":"QUJD","key_type":"GPG")"), std::string::npos)
      << gw_->Requests().back().body;
}

TEST_F(ClassicCreateTest, ProcessGatewayUrlReplacesTheFlag) {
  auto process = fake::FakeServer::Start();
  ASSERT_TRUE(process);
  process->Route("POST", "/config/classic_key",
                 fake::Reply::Json(201, R"({"item_id":6,"display_id":"ck-6","public_key":""})"));
  client::testing::ScopedProcessGatewayURL scoped(process->BaseUrl());
  auto r = Create({"-n", "/p", "-a", "AES256GCM"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Classic Key /p of type AES256GCM successfully created\n- Classic Key ID: ck-6\n");
  ASSERT_EQ(process->Requests().size(), 1u);
  EXPECT_EQ(process->Requests()[0].path, "/config/classic_key");
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST_F(ClassicCreateTest, Refusals) {
  std::string types =
      "[AES256GCM AES128GCM AES256CBC AES128CBC AES256SIV AES128SIV RSA1024 RSA2048 RSA3072 RSA4096 EC224 EC256 "
      "EC384 EC521 GPG MLDSA44 MLDSA65 MLDSA87 MLKEM768 MLKEM1024 MLKEM768X25519]";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-n", "/k", "-a", "aes256gcm"}, "invalid algorithm aes256gcm; valid options are: " + types},
      {{"-n", "/k", "-a", "GPG"}, "missing gpg-alg parameter for key type: GPG"},
      {{"-n", "/k", "-a", "GPG", "--gpg-alg", "Ed448"},
       "invalid algorithm Ed448 for key type GPG; valid options are: [RSA1024 RSA2048 RSA3072 RSA4096 Ed25519]"},
      {{"-n", "/k", "-a", "AES256GCM", "--key-data", "not base64!"}, "key value must be in Base64 format"},
      {{"-n", "/k", "-a", "AES256GCM", "--auto-rotate", "true", "--rotation-interval", "366"},
       "rotation-interval must be between 1 to 365"},
      {{"-n", "/k", "-a", "RSA2048", "--generate-self-signed-certificate"},
       "self signed certificate TTL must be a valid number greater than 0, got: 0"},
  };
  for (const auto& c : cases) {
    auto r = Create(c.args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(gw_->Requests().empty());
}

}  // namespace
}  // namespace morvelin::commands
