// create-key and create-qmx-key over a stand-in platform; the customer
// fragment's gateway is a fake server on 127.0.0.1.
#include "client/commands/keys/key_create.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

class KeyPlatform : public client::testing::FakeClient {
 public:
  std::vector<types::CreateKeyInput> creates;
  std::vector<types::RotateKeyInput> rotations;
  std::vector<types::DeleteItemInput> deletions;
  std::optional<Error> createErr, rotateErr, deleteErr;
  std::string cfId, gatewayUrl;

  KeyPlatform() {
    account.emplace();
    auto& s = account->GeneralSettings.emplace().CertificateExpirationEvents;
    s.Enable = true;
    s.ExpirationEventsList = {types::CertificateExpirationEvent{3 * 86400}};
  }
  Result<std::optional<types::ListAccountCustomFieldOutput>> ListAccountCustomFields(const std::string&,
                                                                                    const std::string&) override {
    return std::optional<types::ListAccountCustomFieldOutput>(types::ListAccountCustomFieldOutput{});
  }
  Result<types::CreateKeyOutput> CreateKey(const types::CreateKeyInput& in) override {
    creates.push_back(in);
    if (createErr) return Fail(*createErr);
    return types::CreateKeyOutput{42, "disp-42"};
  }
  Result<std::optional<types::RotateKeyOutput>> RotateKey(const types::RotateKeyInput& in) override {
    rotations.push_back(in);
    if (rotateErr) return Fail(*rotateErr);
    return std::optional<types::RotateKeyOutput>();
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    deletions.push_back(in);
    if (deleteErr) return Fail(*deleteErr);
    return types::DeleteItemOutput{};
  }
  Result<Any> DoRequestWithCfViaGateway(const std::string& id, const sdk::RequestWithCfViaGatewayFunc& req) override {
    if (id != cfId) return Fail("failed to find gateway of customer fragment '{}'", id);
    return req(gatewayUrl, {{"Authorization", "Bearer t"}});
  }
};

class CreateKeyTest : public testing::ItemCommandTest<KeyPlatform, RegisterKeyCommands> {};

TEST_F(CreateKeyTest, SplitLevelZeroGivesThreeFragmentLines) {
  auto r = Run({"create-qmx-key", "-n", " /a / k ", "-a", "AES256GCM", "-s", "0"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->creates.size(), 1u);
  const auto& in = platform->creates[0];
  EXPECT_EQ(in.SplitLevel, 3);
  EXPECT_EQ(in.Name, "/a/k");
  // Without --expiration-event-in the account's defaults are sent.
  ASSERT_EQ(in.ExpirationEvent.size(), 1u);
  EXPECT_EQ(in.ExpirationEvent[0].SecondsBefore, 3 * 86400);
  // The certificate template goes along even when no certificate is asked for.
  ASSERT_TRUE(in.CertificateTemplateInfo);
  EXPECT_FALSE(in.CertificateTemplateInfo->SelfSignedEnabled);
  EXPECT_EQ(in.CertificateTemplateInfo->HashAlgorithm, "SHA256");
  EXPECT_FALSE(in.ItemProtected);

  const std::string sep = "=====================\n";
  ASSERT_TRUE(r.out.starts_with(sep)) << r.out;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(r.out.find("Encryption QMXKey Fragment #" + std::to_string(i) + " created successfully in "),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(r.out.find("Fragment #3"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(sep + "A new AES256GCM QMX key named /a/k was successfully created\n")) << r.out;
}

TEST_F(CreateKeyTest, DeprecatedFormKeepsTheNameAndPrintsKeyLines) {
  auto r = Run({"create-key", "-n", "/k ", "-a", "RSA2048", "--description", "d", "-m", "m",
                "--delete-protection", "true", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  const auto& in = platform->creates.at(0);
  EXPECT_EQ(in.Name, "/k ");
  EXPECT_EQ(in.Metadata, "d");
  EXPECT_EQ(in.ItemProtected, std::optional<bool>(true));
  EXPECT_NE(r.out.find("\"item_id\": 42"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"display_id\": \"disp-42\""), std::string::npos) << r.out;

  auto plain = Run({"create-key", "-n", "/k", "-a", "AES128GCM", "-s", "2"});
  ASSERT_FALSE(plain.err);
  EXPECT_NE(plain.out.find("Encryption Key Fragment #1 created successfully in "), std::string::npos);
  EXPECT_TRUE(plain.out.ends_with("A new AES128GCM key named /k was successfully created\n")) << plain.out;
}

TEST_F(CreateKeyTest, RefusedInputs) {
  const std::string algs =
      "[AES128GCM AES256GCM AES128SIV AES256SIV AES128CBC AES256CBC RSA1024 RSA2048 RSA3072 RSA4096]";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"create-qmx-key", "-n", "/k", "-a", "aes256gcm"},
       "invalid algorithm aes256gcm; valid options are: " + algs},
      {{"create-key", "-n", "/k", "-a", "EC256"}, "invalid algorithm EC256; valid options are: " + algs},
      {{"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--auto-rotate", "true", "--rotation-interval", "6"},
       "rotation-interval must be between 7 to 365"},
      {{"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--auto-rotate", "false", "--rotation-interval", "400"},
       "rotation-interval must be between 7 to 365"},
      {{"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--auto-rotate", "yes"},
       "bad auto-rotate value 'yes': must be true/false"},
      {{"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--auto-rotate", "true", "--rotation-interval", "x"},
       "rotation-interval must be a number"},
      {{"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--generate-self-signed-certificate"},
       "self signed certificate TTL must be a valid number greater than 0, got: 0"},
      {{"create-key", "-n", "/k", "-a", "RSA2048", "--generate-self-signed-certificate", "--certificate-ttl=-2"},
       "self signed certificate TTL must be a valid number greater than 0, got: -2"},
      {{"create-qmx-key", "-n", "/k", "-a", "RSA2048", "-e", "1.5"},
       "failed to parse expiration events. error: invalid cert_expiration-event-in value: \"1.5\" is not a valid "
       "number"},
      {{"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--rotation-event-in", "1", "--rotation-event-in", "2",
        "--rotation-event-in", "3", "--rotation-event-in", "4"},
       "failed to parse rotation events. error: the maximum of 3 'expiration-event-in' can be defined"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(platform->creates.empty());

  // An interval of 400 without --auto-rotate is not looked at.
  auto ok = Run({"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--rotation-interval", "400"});
  EXPECT_FALSE(ok.err) << ok.err->Message();
  EXPECT_TRUE(platform->rotations.empty());
}

TEST_F(CreateKeyTest, ExpirationDaysAndAutoRotation) {
  auto r = Run({"create-qmx-key", "-n", "/k", "-a", "RSA2048", "-e", "1", "-e", "5", "--auto-rotate", "TRUE",
                "--rotation-interval", "30", "--rotation-event-in", "2"});
  ASSERT_FALSE(r.err) << r.err->Message();
  const auto& in = platform->creates.at(0);
  ASSERT_EQ(in.ExpirationEvent.size(), 2u);
  EXPECT_EQ(in.ExpirationEvent[0].SecondsBefore, 86400);
  EXPECT_EQ(in.ExpirationEvent[1].SecondsBefore, 432000);
  EXPECT_TRUE(in.AutoRotate);
  EXPECT_EQ(in.RotationInterval, 30);
  ASSERT_EQ(platform->rotations.size(), 1u);
  const auto& rot = platform->rotations[0];
  EXPECT_EQ(rot.ItemName, "/k");
  EXPECT_EQ(rot.AutoRotate, std::optional<bool>(true));
  EXPECT_EQ(rot.RotationInterval, std::optional<int64_t>(30));
  ASSERT_EQ(rot.NextRotationEvents.size(), 1u);
  EXPECT_EQ(rot.NextRotationEvents[0].SecondsBefore, 2 * 86400);
  EXPECT_TRUE(rot.SetRotationEvents);
}

TEST_F(CreateKeyTest, FailedRotationDeletesTheNewKey) {
  platform->rotateErr = Error("rotation refused");
  auto r = Run({"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--auto-rotate", "true", "--rotation-interval", "7"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "rotation refused");
  ASSERT_EQ(platform->deletions.size(), 1u);
  EXPECT_EQ(platform->deletions[0].Name, "/k");
  EXPECT_EQ(platform->deletions[0].DeleteInDays, -1);
  EXPECT_TRUE(platform->deletions[0].DeleteImmediately);

  platform->deleteErr = Error("status 404: item not found");
  r = Run({"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--auto-rotate", "true", "--rotation-interval", "7"});
  EXPECT_EQ(r.err->Message(), "rotation refused");

  platform->deleteErr = Error("locked");
  r = Run({"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--auto-rotate", "true", "--rotation-interval", "7"});
  EXPECT_EQ(r.err->Message(),
            "failed to set auto rotation, but the key was created: rotation refused. deletion error: locked");
  EXPECT_EQ(r.out, "");
}

TEST_F(CreateKeyTest, ConfigurationFileSetsTheSubject) {
  const std::string text = "distinguished_name = dn\n[dn]\ncountryName = IL\nlocalityName = Haifa\n";
  const test_env::ScratchDir dir("key-create");
  const std::string conf = dir.File("key.cnf");
  std::ofstream(conf) << text;
  auto r = Run({"create-qmx-key", "-n", "/k", "-a", "RSA2048", "--generate-self-signed-certificate",
                "--certificate-ttl", "30", "--certificate-common-name", "cn-flag", "--certificate-organization",
                "org-flag", "--conf-file-path", conf});
  ASSERT_FALSE(r.err) << r.err->Message();
  const auto& t = platform->creates.at(0).CertificateTemplateInfo.value();
  EXPECT_TRUE(t.SelfSignedEnabled);
  EXPECT_EQ(t.TTL, 30);
  // No common name in the file clears the flag's; no organization keeps it.
  EXPECT_EQ(t.CommonName, "");
  EXPECT_EQ(t.Organization, "org-flag");
  EXPECT_EQ(t.Country, "IL");
  EXPECT_EQ(t.Locality, "Haifa");
  EXPECT_EQ(t.DigestAlgo, "sha256");
  EXPECT_EQ(urlx::Base64StdDecode(t.CsrCNFBase64).value(), text);
  std::filesystem::remove(conf);
}

TEST_F(CreateKeyTest, ConfigurationFileProblems) {
  SelfSignedCertOptions o;
  o.GenerateSelfSignedCertificate = true;
  o.ConfFilePath = "/x.cnf";
  EXPECT_EQ(o.LoadAndValidateFileData(true).error().Message(), "conf-file-path not available in curl mode");
  EXPECT_TRUE(o.LoadAndValidateFileData(false).error().Message().starts_with("failed to read conf file: "));
  o.ConfFilePath.clear();
  o.ConfFileData = "!!";
  EXPECT_TRUE(o.LoadAndValidateFileData(false).error().Message().starts_with("failed to decode conf file data: "));
  // Nothing is read unless a certificate is asked for.
  o.GenerateSelfSignedCertificate = false;
  o.ConfFilePath = "/x.cnf";
  EXPECT_TRUE(o.LoadAndValidateFileData(true));
}

class QmxGatewayFallback : public CreateKeyTest {
 protected:
  void SetUp() override {
    CreateKeyTest::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    platform->gatewayUrl = gw_->BaseUrl();
    platform->cfId = "cf-1";
    platform->createErr = Error("customer fragment cf-1 is not loaded");
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(QmxGatewayFallback, GatewayHoldingTheFragmentCreatesTheKey) {
  gw_->Route("POST", "/api/item/key", fake::Reply::Json(201, "{}"));
  auto r = Run({"create-qmx-key", "-n", "/k", "-a", "AES256GCM", "-f", "cf-1", "-t", "a", "-t", "b", "-e", "2",
                "--auto-rotate", "true", "--rotation-interval", "10", "--delete-protection", "false"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer t");
  const auto& q = reqs[0].query;
  EXPECT_EQ(q.at("item_name")[0], "/k");
  EXPECT_EQ(q.at("item_type")[0], "AES256GCM");
  EXPECT_EQ(q.at("customer_fragment_id")[0], "cf-1");
  EXPECT_EQ(q.at("split_level")[0], "3");
  EXPECT_EQ(q.at("tags")[0], "a,b");
  EXPECT_EQ(q.at("delete_protection")[0], "false");
  EXPECT_EQ(q.at("self_signed_enabled")[0], "false");
  EXPECT_EQ(q.at("cert_ttl")[0], "0");
  EXPECT_EQ(q.at("item_metadata")[0], "");
  EXPECT_EQ(reqs[0].body, R"({"expiration_events":[{"seconds_before":172800}],"rotation_interval":10,"auto_rotate":true})");
}

TEST_F(QmxGatewayFallback, NoGatewayAndRelayContext) {
  auto r = Run({"create-qmx-key", "-n", "/k", "-a", "AES256GCM", "-f", "cf-2"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "failed to create the requested QMX key: customer fragment cf-2 is required for this operation but not "
            "available: failed to find gateway of customer fragment 'cf-2'");
  EXPECT_EQ(r.out, "");

  types::CreateKeyInput in;
  in.Name = "/k";
  in.CustomerFragmentID = "cf-1";
  EXPECT_EQ(createQmxKeyImpl(platform.get(), true, in).error().Message(), "customer fragment cf-1 is not loaded");
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST(FragmentTimings, ElapsedSplitAcrossFragments) {
  EXPECT_EQ(fragmentTimings(10, 3), (std::vector<int64_t>{4, 5, 6}));
  EXPECT_EQ(fragmentTimings(0, 2), (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace morvelin::commands
