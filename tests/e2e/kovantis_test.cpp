// `kovantis` as a script runs it: its checks before any request, the body
// it sends to the gateway's engine, the reply printed, and the failures.
#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

using Play = fake::FakeGateway::EnginePlay;

class KovantisCommand : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    gw_ = fake::FakeGateway::Start();
  }
  ProcessResult Kovantis(std::vector<std::string> extra) {
    std::vector<std::string> args{"kovantis", "--gateway-url", gw_->BaseUrl()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  std::vector<fake::RecordedRequest> Queries() { return gw_->Requests("POST", "/config/target_query"); }
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(KovantisCommand, EmptyFlagsAreRefusedInOrderBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--name", "", "--payload", "", "--agent-id", ""}, "name is required"},
      {{"--name", "/db", "--payload", "", "--agent-id", ""}, "payload is required"},
      {{"--name", "/db", "--payload", "SELECT 1", "--agent-id", ""}, "agent-id is required"},
  };
  for (const Case& c : cases) {
    auto r = Kovantis(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Queries().empty());
}

TEST_F(KovantisCommand, SendsTheQueryAndPrintsTheReply) {
  auto r = Kovantis({"--name", "/db", "--payload", "SELECT 1", "--agent-id", "a-1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto printed = json::ParseAny(r.out);
  ASSERT_TRUE(printed.has_value()) << r.out;
  EXPECT_EQ(json::Marshal(*printed).value_or(""), R"({"results":[{"id":1,"name":"alice"}],"target_type":"mysql"})");
  ASSERT_EQ(Queries().size(), 1u);
  EXPECT_EQ(Queries()[0].body.substr(0, Queries()[0].body.find_last_not_of('\n') + 1),
            R"({"secret_name":"/db","payload":"SELECT 1","mcp_id":"","agent_id":"a-1"})");
  EXPECT_TRUE(Queries()[0].Header("Authorization").starts_with("Bearer "));

  auto jq = Kovantis({"--name", "/db", "--payload", "SELECT 1", "--agent-id", "a-1", "--original-user", "alice",
                      "--jq-expression", ".target_type"});
  ASSERT_EQ(jq.exitCode, 0) << jq.err;
  EXPECT_EQ(jq.out, "mysql\n");
  EXPECT_NE(Queries().back().body.find(R"("original_user":"alice")"), std::string::npos);

  gw_->SetEnginePlay(Play::NotJson);
  auto text = Kovantis({"--name", "/db", "--payload", "SELECT 1", "--agent-id", "a-1"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, "plain words, not JSON\n");
}

TEST_F(KovantisCommand, FailuresPrintNothingAndExitOne) {
  struct Case {
    Play play;
    std::string err;
  } cases[] = {
      {Play::SignIn, "OAuth authorization required: {\"authorization_url\":\"https://sign-in.example/authorize?state=st-1\",\"state\":\"st-1\"}"},
      {Play::CredentialRefused, "target query failed: "},
      {Play::ServerError, "target query failed: "},
  };
  for (const Case& c : cases) {
    gw_->SetEnginePlay(c.play);
    auto r = Kovantis({"--name", "/db", "--payload", "SELECT 1", "--agent-id", "a-1"});
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.play == Play::CredentialRefused) {
      EXPECT_EQ(r.err.find("OAuth"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("invalid or expired credentials"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
