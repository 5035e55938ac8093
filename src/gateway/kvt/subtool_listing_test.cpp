#include "gateway/kvt/subtool_listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/json.h"
#include "gateway/kvt/errors.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/gateway_config.h"
#include "microservices/common/dberr/dberr.h"

namespace morvelin::kvt {
namespace {

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

// An MCP server with a fixed tool list that notes its closing.
class ListedServer final : public MCPServerConn {
 public:
  explicit ListedServer(std::vector<MCPTool> tools, std::atomic<int>* closed) : tools_(std::move(tools)), closed_(closed) {}
  Result<std::vector<MCPTool>> ListTools(const http_ex::CancelContext&) override { return tools_; }
  Result<MCPCallResult> CallTool(const http_ex::CancelContext&, const std::string&, const std::string&) override {
    return Fail("not called");
  }
  Result<void> Close() override {
    ++*closed_;
    return {};
  }

 private:
  std::vector<MCPTool> tools_;
  std::atomic<int>* closed_;
};

struct Listing : ::testing::Test {
  void SetUp() override {
    gateway::SetAdminAccountId("acc-1");
    gateway::AiSubToolsStore().InvalidateAll();
    gateway::AiDynamicSecretStore().InvalidateAll();
    subToolSources s = DefaultSubToolSources();
    s.spawnStatic = [this](const http_ex::CancelContext&, const StaticMCPConfig& cfg,
                           const RefreshTokenPersister&) -> Result<std::unique_ptr<MCPServerConn>> {
      ++staticStarts;
      lastTenant = cfg.TenantScope;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return std::unique_ptr<MCPServerConn>(std::make_unique<ListedServer>(tools, &closed));
    };
    s.spawnService = [this](const http_ex::CancelContext&, std::string_view type, const types::TargetTypeDetailsInput*,
                            std::string_view creds) -> Result<ServiceMCPServer> {
      serviceCreds.emplace_back(creds);
      if (refuseFirstStart && serviceCreds.size() == 1) return Fail("security token included in the request is invalid");
      auto conn = std::make_shared<ListedServer>(tools, &closed);
      return ServiceMCPServer{conn, [conn] { (void)conn->Close(); }};
    };
    s.fixed = [](const std::string& type) -> std::optional<std::vector<ListSubToolsTool>> {
      if (type == "k8s") return std::vector<ListSubToolsTool>{{"kubectl", "Runs kubectl", Any()}};
      return std::nullopt;
    };
    before = SetSubToolSourcesForTests(s);
  }
  void TearDown() override {
    SetSubToolSourcesForTests(before);
    gateway::AiSubToolsStore().InvalidateAll();
    gateway::AiDynamicSecretStore().InvalidateAll();
    gateway::SetAdminAccountId("");
  }

  // A caller with or without the right; the items by name.
  kvtPlatform platform() {
    kvtPlatform p;
    p.describePermissions = [this](const std::string&) -> Result<types::DescribePermissionsOutput> {
      return types::DescribePermissionsOutput{allowed ? types::ClientPermissions{"kvt_allow_access"}
                                                      : types::ClientPermissions{"read"}};
    };
    p.callerIds = []() -> Result<sdk::SubClaimsAndIds> { return sdk::SubClaimsAndIds{{}, "p-caller", "u-1"}; };
    p.describeItem = [this](const std::string& name) -> Result<types::DescribeItemOutput> {
      auto it = items.find(name);
      if (it == items.end()) return Fail(dberr::NewModelsError(dberr::kNotFound, "item not found"));
      return types::DescribeItemOutput{it->second};
    };
    p.getSecretValue = [](const std::string& name) -> Result<types::GetSecretValueOutput> {
      return types::GetSecretValueOutput{.Value = R"({"mcp_url":"https://crm.example/mcp"})"};
    };
    p.getTargetDetails = [](const std::string& name) -> Result<types::GetTargetDetailsOutput> {
      types::GetTargetDetailsOutput d;
      d.Target.emplace();
      d.Target->TargetName = name;
      d.Target->TargetType = types::TargetType(name == "pg" ? "postgres" : "aws");
      d.Value.emplace();
      return d;
    };
    p.dynamicSecretValue = [this](const std::string&, const std::string&,
                                  const std::string&) -> Result<types::GetDynamicSecretValueOutput> {
      return types::GetDynamicSecretValueOutput{.Value = "value-" + std::to_string(++fetches)};
    };
    return p;
  }
  static types::Item item(const std::string& type, const std::string& targetName = "", const std::string& targetType = "") {
    types::Item i;
    i.ItemType = types::ItemType(type);
    i.ItemID = 5;
    if (!targetName.empty()) {
      types::ItemTargetAssociation a;
      a.TargetName = targetName;
      a.TargetType = targetType;
      i.ItemTargetsAssoc.push_back(a);
    }
    return i;
  }
  Result<ListSubToolsResponse> list(const std::string& name, const std::string& agent = "agent-a") {
    return listSubTools(bg, platform(), {.SecretName = name, .McpId = "mcp-1", .AgentId = agent});
  }

  subToolSources before;
  bool allowed = true;
  bool refuseFirstStart = false;
  std::map<std::string, types::Item> items;
  std::vector<MCPTool> tools = {{"search", "Finds records", Any()}, {"", "nameless", Any()}, {"create", "", Any()}};
  std::atomic<int> staticStarts = 0, closed = 0, fetches = 0;
  std::vector<std::string> serviceCreds;
  std::string lastTenant;
};

TEST_F(Listing, AMissingRightAndAMissingSecretLookTheSame) {
  items["/mcp/crm"] = item("STATIC_SECRET");
  allowed = false;
  auto noRight = list("/mcp/crm");
  allowed = true;
  auto noSecret = list("/mcp/none");
  ASSERT_FALSE(noRight);
  ASSERT_FALSE(noSecret);
  EXPECT_EQ(noRight.error().Message(), "target query client input: access denied or secret not found");
  EXPECT_EQ(noSecret.error().Message(), noRight.error().Message());
  EXPECT_TRUE(Is(noSecret.error(), ErrTargetQueryClientInput()));
}

TEST_F(Listing, StaticSecretsOfOneMCPURLShareOneList) {
  items["/mcp/a"] = item("STATIC_SECRET");
  items["/mcp/b"] = item("STATIC_SECRET");
  std::vector<std::jthread> callers;
  std::vector<Result<ListSubToolsResponse>> replies(4, Fail("not run"));
  for (int i = 0; i < 4; ++i) callers.emplace_back([&, i] { replies[i] = list(i % 2 ? "/mcp/a" : "/mcp/b"); });
  callers.clear();
  for (const auto& r : replies) {
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->TargetType, "custom-mcp");
    EXPECT_EQ(json::Marshal(r->Tools).value(),
              R"([{"name":"search","description":"Finds records"},{"name":"create"}])")
        << "a tool without a name is left out";
  }
  EXPECT_EQ(staticStarts.load(), 1);
  EXPECT_EQ(closed.load(), 1) << "the server is stopped after its listing";
  EXPECT_EQ(lastTenant, "acc-1|5");
}

TEST_F(Listing, ServiceSecretsStartTheirServerAndRetryOnceOnACredentialError) {
  items["/cloud/aws"] = item("DYNAMIC_SECRET", "aws-target", "aws");
  refuseFirstStart = true;
  auto r = list("/cloud/aws");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->TargetType, "aws");
  EXPECT_EQ(serviceCreds, (std::vector<std::string>{"value-1", "value-2"}))
      << "the stale cached value was dropped and a fresh one fetched";
  EXPECT_EQ(closed.load(), 1);
  // The list and the value are cached: a second listing starts nothing.
  ASSERT_TRUE(list("/cloud/aws"));
  EXPECT_EQ(serviceCreds.size(), 2u);
}

TEST_F(Listing, FixedListsAndRefusals) {
  items["/k8s"] = item("DYNAMIC_SECRET", "cluster", "k8s");
  auto fixed = list("/k8s");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(json::Marshal(fixed->Tools).value(), R"([{"name":"kubectl","description":"Runs kubectl"}])");
  EXPECT_TRUE(serviceCreds.empty()) << "no server started";

  items["/pg"] = item("ROTATED_SECRET", "pg", "postgres");
  items["/bare"] = item("DYNAMIC_SECRET");
  items["/key"] = item("CLASSIC_KEY");
  const struct {
    std::string name, error;
  } cases[] = {
      {"/pg",
       "target query client input: target type postgres does not expose an MCP server; list-sub-tools is only valid "
       "for service secrets"},
      {"/bare", "target query client input: secret has no associated target"},
      {"/key", "target query client input: unsupported secret type: CLASSIC_KEY"},
  };
  for (const auto& c : cases) {
    auto r = list(c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace morvelin::kvt
