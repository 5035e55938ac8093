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

std::vector<std::string> names(const ListSubToolsResponse& r) {
  std::vector<std::string> out;
  for (const auto& t : r.Tools) out.push_back(t.Name);
  return out;
}

// The property names of a tool's input schema, in order.
std::vector<std::string> properties(const ListSubToolsTool& t) {
  std::vector<std::string> out;
  const auto* schema = t.InputSchema.As<AnyMap>();
  auto it = schema == nullptr ? AnyMap::const_iterator() : schema->find("properties");
  const auto* props = schema == nullptr || it == schema->end() ? nullptr : it->second.As<AnyMap>();
  if (props != nullptr)
    for (const auto& [name, _] : *props) out.push_back(name);
  return out;
}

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
      d.Target->TargetType = types::TargetType(name == "pg" ? "postgres" : name == "box" ? "ssh" : "custom-mcp");
      d.Value.emplace();
      return d;
    };
    // The linked target "link" has the parent "box".
    p.getTarget = [](const std::string& name) -> Result<types::GetTargetOutput> {
      if (name != "link") return Fail("target {} not found", name);
      types::Target t;
      t.TargetName = name;
      types::TargetItemAssociation parent;
      parent.ItemName = "box";
      parent.ItemType = "target";
      parent.ItemRelationship = "parent";
      t.TargetItemsAssoc.push_back(parent);
      return types::GetTargetOutput{t};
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
  items["/cloud/aws"] = item("DYNAMIC_SECRET", "svc", "custom-mcp");
  refuseFirstStart = true;
  auto r = list("/cloud/aws");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->TargetType, "custom-mcp");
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
  EXPECT_EQ(fixed->TargetType, "k8s");
  EXPECT_EQ(names(*fixed).front(), "api_resources_list");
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

// The answer by item and target, none of them starting a server.
TEST_F(Listing, CatalogueAndRemoteSubTools) {
  items["/aws"] = item("DYNAMIC_SECRET", "acct", "aws");
  items["/eks"] = item("DYNAMIC_SECRET", "c1", "eks");
  items["/gke"] = item("ROTATED_SECRET", "c2", "gke");
  items["/box"] = item("ROTATED_SECRET", "box", "ssh");
  items["/win"] = item("DYNAMIC_SECRET", "w", "windows");
  items["/rdp"] = item("DYNAMIC_SECRET", "box", "ssh");
  items["/rdp"].ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType = "rdp";
  items["/linked"] = item("ROTATED_SECRET", "link", "linked");
  items["/issuer"] = item("SSH_CERT_ISSUER");
  const std::vector<std::string> remote = {"run", "upload", "download"};
  const struct {
    std::string secret, targetType;
    std::vector<std::string> tools;
    std::vector<std::string> runProperties;  // empty: not checked
  } cases[] = {
      {"/aws", "aws", {"call_aws", "suggest_aws_commands"}, {}},
      {"/box", "ssh", remote, {"command", "cwd", "host", "host_key_fingerprint"}},
      {"/win", "windows", remote, {"command", "cwd", "host", "shell"}},
      {"/rdp", "ssh", remote, {"command", "host", "host_key_fingerprint"}},
      {"/linked", "ssh", remote, {"command", "cwd", "host", "host_key_fingerprint"}},
      {"/issuer", "ssh", remote, {"command", "cwd", "host", "host_key_fingerprint", "remote_user"}},
  };
  for (const auto& c : cases) {
    auto r = list(c.secret);
    ASSERT_TRUE(r) << c.secret << ": " << r.error().Message();
    EXPECT_EQ(r->TargetType, c.targetType) << c.secret;
    EXPECT_EQ(names(*r), c.tools) << c.secret;
    if (!c.runProperties.empty()) { EXPECT_EQ(properties(r->Tools.front()), c.runProperties) << c.secret; }
  }
  // An issuer's user may be asked on every sub-tool.
  auto issuer = list("/issuer");
  ASSERT_TRUE(issuer);
  for (const auto& t : issuer->Tools) {
    auto props = properties(t);
    EXPECT_NE(std::find(props.begin(), props.end(), "remote_user"), props.end()) << t.Name;
  }
  // The three cluster kinds share one list.
  auto k8s = list("/eks"), gke = list("/gke");
  ASSERT_TRUE(k8s && gke);
  EXPECT_EQ(k8s->TargetType, "eks");
  EXPECT_EQ(gke->TargetType, "gke");
  EXPECT_EQ(json::Marshal(k8s->Tools).value(), json::Marshal(gke->Tools).value());
  EXPECT_EQ(names(*k8s).front(), "api_resources_list");
  EXPECT_TRUE(serviceCreds.empty() && staticStarts == 0) << "no server started";
  EXPECT_EQ(fetches.load(), 0) << "no secret value fetched";
}

}  // namespace
}  // namespace morvelin::kvt
