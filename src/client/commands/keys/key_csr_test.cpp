// generate-csr creating its classic key through a gateway first.
#include "client/commands/keys/key_csr.h"

#include <gtest/gtest.h>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

class CsrPlatform : public client::testing::FakeClient {
 public:
  // A request block as the platform returns it: its BEGIN line, a line of
  // its body and its END line.
  static constexpr const char* kCsr =
      "-----BEGIN CERTIFICATE REQUEST-----\nQ3NyLUJvZHktUnE3TGs0\n-----END CERTIFICATE REQUEST-----\n";
  CsrPlatform() {
    account.emplace();
    account->GeneralSettings.emplace();
    creds.creds.DUZAccessCredentials = "duz-creds";
  }
  Result<std::optional<types::ListAccountCustomFieldOutput>> ListAccountCustomFields(const std::string&,
                                                                                    const std::string&) override {
    return std::optional<types::ListAccountCustomFieldOutput>(types::ListAccountCustomFieldOutput{});
  }
  Result<std::string> CreateCsr(const types::CreateCsrInfo& in) override {
    csrs.push_back(in);
    return std::string(kCsr);
  }
  std::vector<types::CreateCsrInfo> csrs;
};

class GenerateCsrTest : public testing::ItemCommandTest<CsrPlatform, RegisterKeyCommands> {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
  }
  client::testing::RunOutcome Generate() {
    return Run({"generate-csr", "-n", "/ck", "-g", "-k", "Classic-Key", "-a", "EC384", "-c", "cn", "-u",
                gw_->BaseUrl(), "--hash-algorithm", "SHA512"});
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(GenerateCsrTest, ClassicKeyIsCreatedWithDefaultsThenSigns) {
  gw_->Route("POST", "/config/classic_key", fake::Reply::Json(201, R"({"item_id":5,"display_id":"ck-5"})"));
  auto r = Generate();
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, CsrPlatform::kCsr);
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find(R"("name":"/ck")"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[0].body.find(R"("key_type":"EC384")"), std::string::npos) << reqs[0].body;
  EXPECT_EQ(reqs[0].body.find("value_base64"), std::string::npos) << reqs[0].body;
  ASSERT_EQ(platform->csrs.size(), 1u);
  EXPECT_FALSE(platform->csrs[0].IsQmxKey);
  EXPECT_EQ(platform->csrs[0].KeyType.str(), "EC384");
  EXPECT_EQ(platform->csrs[0].HashAlgorithm, "sha512");
  EXPECT_EQ(platform->csrs[0].KeyName, "/ck");
}

TEST_F(GenerateCsrTest, AnExistingKeyIsUsedOtherCreationErrorsEndTheCommand) {
  gw_->Route("POST", "/config/classic_key",
             fake::Reply::Json(409, R"({"error":"AlreadyExists","message":"item already exists"})"));
  auto existing = Generate();
  ASSERT_FALSE(existing.err) << existing.err->Message();
  EXPECT_EQ(platform->csrs.size(), 1u);

  gw_->Route("POST", "/config/classic_key", fake::Reply::Json(500, R"({"error":"Internal","message":"boom"})"));
  auto failed = Generate();
  ASSERT_TRUE(failed.err);
  EXPECT_TRUE(failed.err->Message().starts_with("failed to generate classic key: failed to create classic key: "))
      << failed.err->Message();
  EXPECT_EQ(platform->csrs.size(), 1u);
}

}  // namespace
}  // namespace morvelin::commands
