// `morvelin mcp` over its pipes: request ids come back exactly as they were
// sent, the tools' platform client follows a gateway's redirects (ten at
// most, the token only to the gateway's own origin), and the long tool
// descriptions carry one line per output field with its meaning.
#include <functional>
#include <string>
#include <vector>

#include "fake/gateway/v2_store.h"
#include "mcp_road.h"

namespace morvelin::e2e {
namespace {

using McpWire = McpRoad;

// The "id" member of an answer line, as written.
std::string IdWritten(const std::string& line) {
  const std::string key = R"("id":)";
  auto at = line.find(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  auto end = line.find(line[at] == '"' ? "\"," : ",", at + 1);
  if (end == std::string::npos) return "<none>";
  return line.substr(at, end - at + (line[at] == '"' ? 1 : 0));
}

TEST_F(McpWire, RequestIdsAreEchoedExactly) {
  auto s = Serve();
  s.Initialize();
  struct Case {
    std::string sent;  // the id as the request writes it
    std::string echoed;
  } cases[] = {
      {"9007199254740993", "9007199254740993"},        // above 2^53: a double would round it
      {"9223372036854775807", "9223372036854775807"},  // the largest 64-bit integer
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551617", "18446744073709551617"},  // beyond 64 bits: as written
      {"0", "0"},
      {R"("req-1")", R"("req-1")"},
      {R"("9007199254740993")", R"("9007199254740993")"},  // a string stays a string
      {R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // An unknown method and a known one both answer to the id.
    for (const char* method : {"no/such-method", "tools/list"}) {
      s.Proc().WriteLine(R"({"jsonrpc":"2.0","id":)" + c.sent + R"(,"method":")" + method + R"(","params":{}})");
      s.NextAnswer();
      ASSERT_FALSE(s.Lines().empty());
      EXPECT_EQ(IdWritten(s.Lines().back()), c.echoed) << s.Lines().back().substr(0, 120);
    }
  }
}

class McpRedirects : public McpRoad {
 protected:
  void SetUp() override {
    McpRoad::SetUp();
    gw_->V2().AddItem(R"({"item_name":"/app/a","item_type":"STATIC_SECRET","item_tags":["x"],"item_id":1})");
  }
  // Every POST below `prefix` is answered with a redirect to the location
  // `to` gives for its path.
  void RedirectBelow(const std::string& prefix, int status, std::function<std::string(const std::string&)> to) {
    gw_->Server().Route("POST", prefix + "/*", [status, to](const fake::RecordedRequest& r) {
      fake::Reply reply;
      reply.status = status;
      reply.headers = {{"Location", to(r.path)}};
      return reply;
    });
  }
  McpSession ServeAt(const std::string& v2Url) {
    std::vector<std::string> args{"mcp", "--gateway-url", v2Url};
    for (const auto& a : AccessKeyLogin()) args.push_back(a);
    return McpSession(args, Options());
  }
};

TEST_F(McpRedirects, AGatewaysRedirectIsFollowedWithTheCallsBody) {
  RedirectBelow("/moved", 307, [](const std::string& path) { return path.substr(std::string("/moved").size()); });
  auto s = ServeAt(gw_->BaseUrl() + "/moved" + fake::FakeGateway::kV2Base);
  s.Initialize();
  auto got = s.CallText("get_tags", R"({"name":"/app/a"})");
  EXPECT_FALSE(got.isError);
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.text, R"(["x"])");
  auto sent = gw_->V2Requests("GetTags");
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::ParseAny(sent[0].body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(TextOf(Member(*body, "name")), "/app/a");
  EXPECT_FALSE(TextOf(Member(*body, "token")).empty()) << sent[0].body;  // the caller's token came along
}

TEST_F(McpRedirects, TheTokenIsNotCarriedToAnotherOrigin) {
  auto other = fake::FakeGateway::Start();
  ASSERT_NE(other, nullptr);
  const std::string elsewhere = other->BaseUrl();
  RedirectBelow("/away", 307,
                [elsewhere](const std::string& path) { return elsewhere + path.substr(std::string("/away").size()); });
  auto s = ServeAt(gw_->BaseUrl() + "/away" + fake::FakeGateway::kV2Base);
  s.Initialize();
  auto got = s.CallText("get_tags", R"({"name":"/app/a"})");
  EXPECT_EQ(got.text, "error getting tags: 307 Temporary Redirect");
  EXPECT_EQ(got.code, -32603);
  EXPECT_TRUE(other->Requests().empty()) << other->Requests().front().body;
}

TEST_F(McpRedirects, TenRedirectsAtMost) {
  RedirectBelow("/loop", 307, [](const std::string& path) { return path; });
  auto s = ServeAt(gw_->BaseUrl() + "/loop" + fake::FakeGateway::kV2Base);
  s.Initialize();
  auto got = s.CallText("get_tags", R"({"name":"/app/a"})");
  EXPECT_EQ(got.text, "error getting tags: Post \"/loop/api/v2/get-tags\": stopped after 10 redirects");
  EXPECT_EQ(gw_->Requests("POST", "/loop/api/v2/get-tags").size(), 11u);
}

// The description as the assistant reads it in the tool list.
std::string DescriptionOf(McpSession& s, const std::string& tool) {
  Any listed = s.Request("tools/list");
  const Any* tools = Member(listed, "tools");
  const auto* list = tools == nullptr ? nullptr : tools->As<AnyList>();
  if (list == nullptr) return "";
  for (const Any& t : *list) {
    if (TextOf(Member(t, "name")) == tool) return TextOf(Member(t, "description"));
  }
  return "";
}

TEST_F(McpWire, DescribeItemsDescriptionGivesEachOutputFieldWithItsMeaning) {
  auto s = Serve();
  s.Initialize();
  const std::string d = DescriptionOf(s, "describe_item");
  ASSERT_EQ(d.rfind("\n", 0), 0u) << d;
  auto fields = d.find("\nOutput fields include:\n");
  ASSERT_NE(fields, std::string::npos) << d;
  for (const char* f : {"AccessDate", "ItemName", "ItemTargetsAssoc", "WithCustomerFragment"}) {
    const std::string line = std::string("\n- ") + f + ": ";
    auto at = d.find(line, fields);
    ASSERT_NE(at, std::string::npos) << f << "\n" << d;
    auto end = d.find('\n', at + line.size());
    EXPECT_GT(end - (at + line.size()), 10u) << f;  // a meaning, not a bare name
  }
}

}  // namespace
}  // namespace morvelin::e2e
