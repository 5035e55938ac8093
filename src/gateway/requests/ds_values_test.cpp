#include "gateway/requests/ds_values.h"

#include <gtest/gtest.h>

#include "gateway/requests/cache_access.h"
#include "gateway/requests/producer_test_doubles.h"
#include "gateway/requests/runtime_hooks.h"
#include "gateway/requests/test_support.h"
#include "infra/utils/utils.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::gateway::requests {
namespace {

// Records the failure-message updates; refuses them with a text of its own.
class Items : public testing::Targets {
 public:
  std::vector<std::string> messages;
  std::string refuse;
  Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput& in) override {
    messages.push_back(in.Body->DynamicSecretProducerInfo.FailureMessage.value_or("<unset>"));
    if (!refuse.empty()) return Fail(Error(refuse));
    return types::UpdateItemOutput{};
  }
};

struct Reports {
  std::mutex mu;
  std::vector<types::DynamicSecretReportReqParams> sent;
  Reports() {
    UpdateHooks([this](RuntimeHooks& h) {
      h.ReportGetDynamicSecretValue = [this](const types::DynamicSecretReportReqParams& r) -> Result<void> {
        std::lock_guard lk(mu);
        sent.push_back(r);
        return {};
      };
    });
  }
  ~Reports() {
    UpdateHooks([](RuntimeHooks& h) {
      h.ReportGetDynamicSecretValue = nullptr;
      h.AdminAccountClient = nullptr;
    });
  }
};

duz::PrepareDynamicSecretValueReplyObj Prepared(std::string lastFailure) {
  duz::PrepareDynamicSecretValueReplyObj p;
  p.ItemId = 9;
  p.ItemName = "/ds/one";
  p.PreparationData = R"({"identifier":"tvx-7"})";
  p.ClientInfo = types::DynamicSecretClientInfo{};
  p.ClientInfo->UniqueIdentifier = "u-7";
  p.ClientInfo->Host = "db.local";
  p.ProducerLastFailureMessage = std::move(lastFailure);
  return p;
}

TEST(DynamicSecretValues, ValuesReportsAndTheRecordedFailure) {
  SetGatewayCache(nullptr);
  Reports reports;
  testing::Fixture f("mock");
  auto items = std::make_shared<Items>();

  auto ok = ResolveDynamicSecretWithProducer(items.get(), *f.base, Prepared("Revocation failing: x"));
  EXPECT_EQ(ok.Value, f.producer->secret);
  EXPECT_TRUE(items->messages.empty());  // a revocation failure is kept
  ResolveDynamicSecretWithProducer(items.get(), *f.base, Prepared("old failure"));
  EXPECT_EQ(items->messages, std::vector<std::string>{""});  // cleared

  // A failing producer: the reply carries the masked error, the failure is
  // recorded with the gateway's decoration, and reported with status 500.
  f.def->type = "nope";
  auto failed = ResolveDynamicSecretWithProducer(items.get(), *f.base, Prepared("Gateway ID: g-1, ERROR: invalid dynamic secret type [nope]"));
  EXPECT_EQ(failed.Error, "invalid dynamic secret type [nope]");
  ASSERT_EQ(items->messages.size(), 2u);
  EXPECT_TRUE(items->messages[1].starts_with("Gateway ID: ")) << items->messages[1];
  EXPECT_TRUE(items->messages[1].ends_with(", ERROR: invalid dynamic secret type [nope]"));

  WaitDynamicSecretReports();
  ASSERT_EQ(reports.sent.size(), 3u);
  // Sent in the background: in any order.
  std::sort(reports.sent.begin(), reports.sent.end(),
            [](const auto& a, const auto& b) { return a.StatusCode < b.StatusCode; });
  EXPECT_EQ(reports.sent[0].StatusCode, 200);
  EXPECT_EQ(reports.sent[0].TempUserName, "user-1");
  EXPECT_EQ(reports.sent[0].TvxUniqueIdentifier, "tvx-7");
  EXPECT_EQ(reports.sent[0].DsUniqueIdentifier, "u-7");
  EXPECT_EQ(reports.sent[2].StatusCode, 500);
}

TEST(DynamicSecretValues, RefusedUpdateIsRetriedAsTheAdministrator) {
  Reports reports;
  auto caller = std::make_shared<Items>();
  caller->refuse = "Status 401 Unauthorized";
  auto admin = std::make_shared<Items>();
  UpdateHooks([admin](RuntimeHooks& h) {
    h.AdminAccountClient = [admin]() -> Result<std::shared_ptr<sdk::AdminClient>> { return admin; };
  });
  UpdateDynamicSecretLastError(*caller, 9, "");
  EXPECT_EQ(caller->messages.size(), 1u);
  EXPECT_EQ(admin->messages.size(), 1u);
}

// The dynamic secret's failure message as the account service receives it;
// credentials the platform no longer takes leave the update to the
// gateway administrator.
TEST(DynamicSecretValues, FailureMessagesReachThePlatform) {
  sdk::internal::platformtest::PlatformClient p(R"([{"kind": "item", "name": "/ds/one", "item_type": "DYNAMIC_SECRET"}])");
  ASSERT_TRUE(p.client);
  auto described = p.client->DescribeItem({.Name = "/ds/one"});
  ASSERT_TRUE(described && described->Item) << described.error().Message();
  const int64_t id = described->Item->ItemID;
  std::vector<std::string> failures;
  UpdateHooks([&failures](RuntimeHooks& h) {
    h.ExternalInfoLog = [&failures](const std::string& m) { failures.push_back(m); };
  });

  UpdateDynamicSecretLastError(*p.client, id, "db down");
  EXPECT_TRUE(failures.empty()) << failures.front();
  auto sent = p.Received("PUT", "/item");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find(R"("item_id":)" + std::to_string(id) + ","), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("UpdateOnlyDetails":true)"), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("failure_message":"Gateway ID: )" + utils::GetUUID() + R"(, ERROR: db down")"),
            std::string::npos)
      << sent[0].body;

  p.platform->RevokeCredentials();
  auto adminCreds = std::make_shared<sdk::internal::platformtest::SwitchingCreds>();
  adminCreds->logins.push_back(p.Login(p.platform->Access().accessId, p.platform->Access().accessKey));
  auto admin = std::make_shared<sdk::internal::ClientImpl>(
      auth::NewAPI(p.platform->AuthUrl()), kfm::NewAPI(),
      duz::NewAPI(p.platform->AccountUrl(), {duz::WithMaxAttempts(1)}), adminCreds,
      sdk::NewConfig(p.platform->AccountUrl()));
  UpdateHooks([admin](RuntimeHooks& h) {
    h.AdminAccountClient = [admin]() -> Result<std::shared_ptr<sdk::AdminClient>> { return admin; };
  });
  UpdateDynamicSecretLastError(*p.client, id, "");
  sent = p.Received("PUT", "/item");
  ASSERT_EQ(sent.size(), 3u);  // refused, then as the administrator
  EXPECT_EQ(sent[1].body, sent[2].body);
  EXPECT_NE(sent[2].body.find(R"("failure_message":"")"), std::string::npos) << sent[2].body;
  EXPECT_TRUE(failures.empty()) << failures.front();

  // Refused for both: one line for the customer, without the credentials.
  p.platform->RevokeCredentials(true);
  UpdateDynamicSecretLastError(*p.client, id, "db down");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("[UpdateDynamicSecretLastError] update failed  Gateway ID: ")) << failures[0];
  EXPECT_EQ(failures[0].find(adminCreds->logins[0].DUZAccessCredentials), std::string::npos);
  p.platform->RevokeCredentials(false);
  UpdateHooks([](RuntimeHooks& h) {
    h.AdminAccountClient = nullptr;
    h.ExternalInfoLog = nullptr;
  });
}

TEST(DynamicSecretValues, TemporaryUserNames) {
  struct Case {
    std::string id, want;
  } cases[] = {
      {"plain-user", "plain-user"},
      {R"({"user_name":"u1","secret_name":"s1"})", "u1"},
      {R"({"secret_name":"s1"})", "s1"},
      {R"({"user_id":"x"})", R"({"user_id":"x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(extractTmpUserId(c.id), c.want) << c.id;
}

TEST(DynamicSecretValues, ProducerRegistry) {
  testing::Fixture f("mock");
  std::shared_ptr<BaseProducer> shared(std::move(f.base));
  RegisterProducer(5, shared, false);
  EXPECT_EQ(GetProducerByDsId(5).err->Message(), "is not active 5");
  RegisterProducer(5, shared, true);
  RegisterProducerError(5, Error("bad root creds"));
  EXPECT_EQ(GetProducerByDsId(5).err->Message(),
            "producer is not active on this Gateway instance, Error: bad root creds");
  RegisterProducerError(5, std::nullopt);
  auto found = GetProducerByDsId(5);
  EXPECT_TRUE(found.usable && found.found && !found.err);
  RegisterProducer(5, nullptr, false);
}

}  // namespace
}  // namespace morvelin::gateway::requests
