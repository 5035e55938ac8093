// The MCP server commands as an independent MCP client sees them: it
// starts the built binary, lists the tools and calls one, against the fake
// gateway and the fake platform.
#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "e2e/mcp_road.h"
#include "mcp_peer/peer_install.h"

namespace morvelin::e2e {
namespace {

class McpPeer : public McpRoad {
 protected:
  void SetUp() override {
    if (auto why = mcp_peer::PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    McpRoad::SetUp();
  }

  // What the peer printed for one session of `args` (the server command).
  Any RunPeer(const std::vector<std::string>& args, const std::string& tool, const std::string& toolArgs) {
    std::vector<std::string> command{MorvelinBinary()};
    command.insert(command.end(), args.begin(), args.end());
    std::string list = "[";
    for (size_t i = 0; i < command.size(); ++i) list += (i ? "," : "") + json::QuoteString(command[i]);
    list += "]";
    ProcessOptions o = Options();
    o.timeoutSeconds = 120;
    auto r = RunProcess(MORVELIN_NODE, {std::string(MORVELIN_MCP_PEER_DIR) + "/peer.mjs", list, tool, toolArgs}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto v = json::ParseAny(r.out);
    EXPECT_TRUE(v.has_value()) << r.out << r.err;
    return v ? *v : Any();
  }
};

TEST_F(McpPeer, ListsTheToolsAndCallsOne) {
  gw_->SetV2Reply("ListGroups", fake::Reply::Json(200, R"({"groups":[{"group_name":"ops","group_id":"g-1"}]})"));
  std::vector<std::string> args{"mcp", "--gateway-url", gw_->V2BaseUrl()};
  for (const auto& a : AccessKeyLogin()) args.push_back(a);
  Any got = RunPeer(args, "list_groups", "{}");
  EXPECT_EQ(TextOf(Member(*Member(got, "server"), "name")), "Morvelin MCP Server");
  const auto* tools = Member(got, "tools") ? Member(got, "tools")->As<AnyList>() : nullptr;
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->size(), 17u);
  EXPECT_EQ(TextOf(&tools->front()), "create_secret");
  const Any* call = Member(got, "call");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(json::Marshal(*call).value_or(""),
            R"({"content":[{"text":"[{\"group_id\":\"g-1\",\"group_name\":\"ops\"}]","type":"text"}]})");
  EXPECT_EQ(gw_->V2Requests("ListGroups").size(), 1u);
}

}  // namespace
}  // namespace morvelin::e2e
