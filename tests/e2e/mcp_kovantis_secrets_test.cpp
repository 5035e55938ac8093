// The "list-secrets" tool of `morvelin mcp-kovantis` in a process that does
// not relay its commands: it lists the account's items itself and keeps
// those an agent may use; a listing the platform refuses falls back to the
// gateway's engine.
#include <fstream>

#include "mcp_road.h"

namespace morvelin::e2e {
namespace {

using Play = fake::FakeGateway::EnginePlay;

// The account's items: of each kind the engine can reach one an agent may
// use, one it may not (no "kvt_allow_access"), one of a target kind the
// engine does not reach, and an item of another type.
constexpr const char* kSeed = R"([
  {"kind": "item", "name": "/kvt/a-orders", "item_type": "DYNAMIC_SECRET", "item_metadata": "orders db",
   "client_permissions": ["read", "kvt_allow_access"],
   "item_general_info": {"dynamic_secret_producer_details": {"producer_type": "mysql"}}},
  {"kind": "item", "name": "/kvt/b-portal", "item_type": "DYNAMIC_SECRET",
   "client_permissions": ["kvt_allow_access"],
   "item_general_info": {"dynamic_secret_producer_details": {"producer_type": "web"}}},
  {"kind": "item", "name": "/kvt/c-hidden", "item_type": "DYNAMIC_SECRET",
   "client_permissions": ["read", "KVT_ALLOW_ACCESS"],
   "item_general_info": {"dynamic_secret_producer_details": {"producer_type": "mysql"}}},
  {"kind": "item", "name": "/kvt/d-box", "item_type": "ROTATED_SECRET", "client_permissions": ["kvt_allow_access"]},
  {"kind": "item", "name": "/kvt/e-issuer", "item_type": "SSH_CERT_ISSUER", "item_metadata": "bastion hosts",
   "client_permissions": ["kvt_allow_access"]},
  {"kind": "item", "name": "/kvt/f-linear", "item_type": "STATIC_SECRET", "client_permissions": ["kvt_allow_access"]},
  {"kind": "item", "name": "/kvt/g-key", "item_type": "CLASSIC_KEY", "client_permissions": ["kvt_allow_access"]}
])";

// What the gateway's engine answers (the fake's listing).
constexpr const char* kGatewayListing = R"([{"name":"/db/mysql","secret_type":"dynamic","target_type":"mysql"}])";

class McpKovantisSecrets : public McpRoad {
 protected:
  void SetUp() override { SetUpWith(1000); }
  // `pageSize`: the most items one page of the platform's listing holds;
  // `paging`: how its pages name the next.
  void SetUpWith(int64_t pageSize,
                 fake::PlatformOptions::ItemsPaging paging = fake::PlatformOptions::ItemsPaging::Offsets) {
    const std::string seed = home_.path() + "/seed.json";
    std::ofstream(seed) << kSeed;
    Start({.kfmCount = 3, .seedFile = seed, .itemsPageSize = pageSize, .itemsPaging = paging});
    gw_ = fake::FakeGateway::Start();
  }

  // `morvelin mcp-kovantis` logged in with the access key.
  McpSession ServeEngine() {
    std::vector<std::string> args{"mcp-kovantis", "--gateway-url", gw_->BaseUrl()};
    for (const auto& a : AccessKeyLogin()) args.push_back(a);
    McpSession s(args, Options());
    s.Initialize();
    return s;
  }
  std::vector<fake::RecordedRequest> ItemListings() {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform_->Account().Server().Requests())
      if (r.method == "GET" && r.path == "/items") out.push_back(std::move(r));
    return out;
  }
  std::vector<fake::RecordedRequest> GatewayListings() { return gw_->Requests("POST", "/config/list_kvt_secrets"); }
};

TEST_F(McpKovantisSecrets, ALocalProcessListsTheItemsAnAgentMayUse) {
  auto s = ServeEngine();
  auto listed = s.CallText("list-secrets");
  EXPECT_FALSE(listed.isError) << listed.text;
  EXPECT_EQ(listed.text,
            R"([{"name":"/kvt/a-orders","secret_type":"dynamic-secret","target_type":"mysql","description":"orders db"},)"
            R"({"name":"/kvt/d-box","secret_type":"rotated-secret"},)"
            R"({"name":"/kvt/e-issuer","secret_type":"ssh-cert-issuer","target_type":"ssh","description":"bastion hosts"},)"
            R"({"name":"/kvt/f-linear","secret_type":"static-secret","target_type":"custom-mcp"}])");
  EXPECT_TRUE(GatewayListings().empty());
  auto asked = ItemListings();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query["item_types"],
            std::vector<std::string>{"DYNAMIC_SECRET,ROTATED_SECRET,STATIC_SECRET,SSH_CERT_ISSUER"});
  EXPECT_EQ(asked[0].query["kvt_only"], std::vector<std::string>{"true"});
  EXPECT_EQ(asked[0].Header("Morvelin-Product"), "kvt");
}

// Two items a page: the listing reads every page, so the secrets past the
// first page reach the agent too.
class McpKovantisSecretsInPages : public McpKovantisSecrets {
 protected:
  void SetUp() override { SetUpWith(2); }
};

TEST_F(McpKovantisSecretsInPages, EveryPageOfTheListingIsRead) {
  auto s = ServeEngine();
  auto listed = s.CallText("list-secrets");
  EXPECT_FALSE(listed.isError) << listed.text;
  EXPECT_EQ(listed.text,
            R"([{"name":"/kvt/a-orders","secret_type":"dynamic-secret","target_type":"mysql","description":"orders db"},)"
            R"({"name":"/kvt/d-box","secret_type":"rotated-secret"},)"
            R"({"name":"/kvt/e-issuer","secret_type":"ssh-cert-issuer","target_type":"ssh","description":"bastion hosts"},)"
            R"({"name":"/kvt/f-linear","secret_type":"static-secret","target_type":"custom-mcp"}])");
  EXPECT_EQ(ItemListings().size(), 3u);
}

// Every page names a new next page: the listing stops at its bound instead
// of keeping the agent waiting for good, and the gateway's engine answers.
class McpKovantisSecretsWithoutEnd : public McpKovantisSecrets {
 protected:
  void SetUp() override { SetUpWith(2, fake::PlatformOptions::ItemsPaging::EndlessTokens); }
};

TEST_F(McpKovantisSecretsWithoutEnd, AListingThatNeverEndsStopsAtTheBound) {
  auto s = ServeEngine();
  // Ten thousand pages from the fake platform take a while on a busy machine.
  s.WaitForAnswersUpTo(std::chrono::minutes(4));
  auto listed = s.CallText("list-secrets");
  EXPECT_FALSE(listed.isError) << listed.text;
  EXPECT_EQ(listed.text, kGatewayListing);
  EXPECT_EQ(ItemListings().size(), 10000u);
  EXPECT_EQ(GatewayListings().size(), 1u);
}

TEST_F(McpKovantisSecrets, AListingThePlatformRefusesFallsBackToTheGateway) {
  ASSERT_TRUE(platform_->FailOperation("ListItems", 500));
  auto s = ServeEngine();
  auto listed = s.CallText("list-secrets");
  EXPECT_FALSE(listed.isError) << listed.text;
  EXPECT_EQ(listed.text, kGatewayListing);
  EXPECT_EQ(ItemListings().size(), 1u);
  EXPECT_EQ(GatewayListings().size(), 1u);

  // Both refuse: the gateway's failure is the answer.
  gw_->SetEnginePlay(Play::ServerError);
  auto failed = s.CallText("list-secrets");
  EXPECT_TRUE(failed.isError);
  EXPECT_TRUE(failed.text.starts_with("failed to list secrets: list kvt secrets failed: ")) << failed.text;
}

}  // namespace
}  // namespace morvelin::e2e
