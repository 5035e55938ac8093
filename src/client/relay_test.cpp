#include "client/relay.h"

#include <gtest/gtest.h>

#include "client/cmd.h"
#include "client/optional_values.h"
#include "client/profile.h"
#include "client/test_support.h"
#include "core/json.h"
#include "fake/fake_server.h"

namespace morvelin::client {
namespace {

using testing::RunLine;

struct relayArgs : Command<relayArgs>, RunnerCommand, Cmd, Profile {
  std::string Name_;
  bool Flag = false;
  bool Off = false;
  int64_t Count = 0;
  double Ratio = 0;
  std::map<std::string, std::string> Labels;
  std::vector<std::string> Tags;
  std::string Given;
  std::string Empty;
  OptionalBool Opt;
  bool Keep = true;
  bool Kept = false;
  OptionalString Owner;
  std::string NotRelayed;
  std::string NoFlag;
  int ranLocally = 0;

  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f.Embed("Profile", static_cast<Profile&>(*this));
    f("Name", Name_, R"(cli:"*n,name" usage:"Name" json:"name")");
    f("Flag", Flag, R"(cli:"flag" usage:"A switch" json:"flag")");
    f("Off", Off, R"(cli:"off" usage:"Another switch" json:"off")");
    f("Count", Count, R"(cli:"count" usage:"A count" json:"count")");
    f("Ratio", Ratio, R"(cli:"ratio" usage:"A ratio" json:"ratio")");
    f("Labels", Labels, R"(cli:"label" usage:"Labels" json:"labels")");
    f("Tags", Tags, R"(cli:"t,tag" usage:"Tags" json:"tags")");
    f("Given", Given, R"(cli:"given" usage:"Given empty" json:"given")");
    f("Empty", Empty, R"(cli:"empty" usage:"Never given" json:"empty")");
    f("Opt", Opt, R"(cli:"opt" usage:"Optional bool" json:"opt")");
    f("Keep", Keep, R"(cli:"keep" dft:"true" relay:"optional" usage:"Kept unless given" json:"keep")");
    f("Kept", Kept, R"(cli:"k,kept" relay:"optional" usage:"Kept unless given" json:"kept")");
    f("Owner", Owner, R"(cli:"owner" usage:"Optional text" json:"owner,omitempty")");
    f("NotRelayed", NotRelayed, R"(cli:"not-relayed" usage:"Not relayed" json:"-")");
    f("NoFlag", NoFlag, R"(cli:"-" json:"no-flag")");
  }
  std::string Name() const override { return "relay-me"; }
  std::string Desc() const override { return "A relayed command"; }
  std::string Text() const override { return ""; }
  RunResult Run(const RunContext&, sdk::Client*, bool) override {
    ranLocally++;
    return Errorf("ran locally");
  }
};

struct longArgs : relayArgs, LongRunningCurlInterface {
  void LongRunningCurlImpl() override {}
  std::string Name() const override { return "long-one"; }
};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fake::FakeServer::Start();
    ASSERT_NE(server_, nullptr);
    url_ = server_->BaseUrl() + "/api/v1";
    RunnerHooks h;
    h.gatewayURL = [this] { return url_; };
    h.isCurlContext = [] { return false; };
    h.applyTrustedTLSCertificateFile = [](const std::string&) {};
    SetRunnerHooks(h);
    reg_.Register("relay-me", [] { return std::make_unique<relayArgs>(); });
    reg_.Register("long-one", [] { return std::make_unique<longArgs>(); });
  }
  void TearDown() override { ResetRunnerHooks(); }

  void Reply(const std::string& body) { server_->Route("POST", "/api/v1", fake::Reply::Json(200, body)); }
  AnyMap SentBody() {
    auto reqs = server_->Requests();
    EXPECT_EQ(reqs.size(), 1u);
    if (reqs.empty()) return {};
    auto any = json::ParseAny(reqs.back().body);
    EXPECT_TRUE(any.has_value());
    const auto* m = any->As<AnyMap>();
    return m == nullptr ? AnyMap{} : *m;
  }
  static std::string Text(const AnyMap& m, const std::string& k) {
    auto it = m.find(k);
    if (it == m.end()) return "<absent>";
    const auto* s = it->second.As<std::string>();
    return s == nullptr ? "<not text>" : *s;
  }

  std::unique_ptr<fake::FakeServer> server_;
  std::string url_;
  Registry reg_;
};

TEST_F(RelayTest, BodyCarriesFlagsByLongNameAndLeavesOutWhatWasNotGiven) {
  Reply(R"({"status":"success","response":{"ok":true}})");
  auto r = RunLine(reg_, {"relay-me", "-n",      "x",     "--flag",        "--count", "3",         "--ratio",
                          "2.7",      "--label", "a=1",   "--label",       "b=2",     "-t",        "t1",
                          "--given=", "--opt",   "false", "--not-relayed", "v",       "--profile", "t-abc"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto body = SentBody();
  EXPECT_EQ(Text(body, "cmd"), "relay-me");
  EXPECT_EQ(Text(body, "name"), "x");
  EXPECT_EQ(Text(body, "flag"), "true");
  EXPECT_EQ(Text(body, "off"), "<absent>");  // a false boolean is never sent
  EXPECT_EQ(Text(body, "count"), "3");       // numbers travel as decimal text
  EXPECT_EQ(Text(body, "ratio"), "2");       // ... without their fraction
  EXPECT_EQ(Text(body, "given"), "");        // empty, but given
  EXPECT_EQ(Text(body, "empty"), "<absent>");
  EXPECT_EQ(Text(body, "opt"), "false");  // an encoder travels as its text
  EXPECT_EQ(Text(body, "owner"), "<absent>");
  EXPECT_EQ(Text(body, "not-relayed"), "<absent>");
  EXPECT_EQ(Text(body, "json"), "<absent>");
  EXPECT_EQ(Text(body, "proxy"), "1");
  EXPECT_EQ(Text(body, "token"), "t-abc");
  EXPECT_EQ(body.count("uid-token"), 0u);
  ASSERT_TRUE(body.count("labels") == 0 && body.count("label") == 1);
  const auto* labels = body["label"].As<AnyList>();
  ASSERT_NE(labels, nullptr);
  ASSERT_EQ(labels->size(), 2u);
  EXPECT_EQ(*(*labels)[0].As<std::string>(), "a=1");
  EXPECT_EQ(*(*labels)[1].As<std::string>(), "b=2");
  const auto* tags = body["tag"].As<AnyList>();
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->size(), 1u);

  auto req = server_->Requests().back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/v1");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Morvelinclienttype"), "cli");
  EXPECT_TRUE(req.HasHeader("X-Forwarded-For"));
}

// A switch whose run depends on whether it was given travels as "true" or
// "false" when given and not at all when not (its default stays home); a
// plain switch given as false still sends nothing.
TEST_F(RelayTest, OptionalSwitchesTravelWhenGivenAndOnlyThen) {
  struct Case {
    std::vector<std::string> flags;
    std::string keep, kept, off;
  } cases[] = {
      {{}, "<absent>", "<absent>", "<absent>"},
      {{"--keep=false"}, "false", "<absent>", "<absent>"},
      {{"--keep"}, "true", "<absent>", "<absent>"},
      {{"--kept"}, "<absent>", "true", "<absent>"},
      {{"--kept=false", "--off=false"}, "<absent>", "false", "<absent>"},
      {{"--keep=true", "--kept=false", "--off"}, "true", "false", "true"},
  };
  for (const auto& c : cases) {
    server_->ClearRequests();
    Reply(R"({"status":"success","response":{"ok":true}})");
    std::vector<std::string> line = {"relay-me", "-n", "x", "--profile", "t-abc"};
    line.insert(line.end(), c.flags.begin(), c.flags.end());
    auto r = RunLine(reg_, line);
    ASSERT_FALSE(r.err) << r.err->Message();
    auto body = SentBody();
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(Text(body, "keep"), c.keep);
    EXPECT_EQ(Text(body, "kept"), c.kept);
    EXPECT_EQ(Text(body, "off"), c.off);
  }
}

TEST_F(RelayTest, UIDTokenSuppressesTheTokenLookup) {
  Reply(R"({"status":"success","response":{}})");
  auto r = RunLine(reg_, {"relay-me", "-n", "x", "--profile", "some-profile", "--uid-token", "u-123"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto body = SentBody();
  EXPECT_EQ(Text(body, "uid-token"), "u-123");
  EXPECT_EQ(Text(body, "token"), "some-profile");  // relayed as given; no lookup replaced it
}

TEST_F(RelayTest, ReplyPrinting) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> extra;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"object", R"({"status":"success","response":{"a":"<b>"}})", {}, "{\n  \"a\": \"<b>\"\n}\n\n"},
      {"list of texts", R"({"status":"success","response":["l1","l2"]})", {}, "l1\nl2\n"},
      {"list of objects",
       R"({"status":"success","response":[{"a":1}]})",
       {},
       "[\n  {\n    \"a\": 1\n  }\n]\n\n"},
      {"empty list", R"({"status":"success","response":[]})", {}, "\n"},
      {"null", R"({"status":"success","response":null})", {}, "null\n"},
      {"json flag", R"({"status":"success","response":{"a":1}})", {"--json"}, "{\n  \"a\": 1\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->ClearRequests();
    Reply(c.reply);
    std::vector<std::string> args = {"relay-me", "-n", "x", "--profile", "t-abc"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = RunLine(reg_, args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(RelayTest, FailurePaths) {
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string out;
    std::string err;  // prefix
  };
  fake::Reply html = fake::Reply::Json(502, "<html>bad gateway</html>");
  html.contentType = "text/html";
  const std::vector<Case> cases = {
      {"failed status with lines",
       fake::Reply::Json(200, R"({"status":"failed","response":["no access","denied"]})"), "",
       "no access\ndenied"},
      {"failed status with object", fake::Reply::Json(200, R"({"status":"failed","response":{"error":"x"}})"),
       "{\n  \"error\": \"x\"\n}\n\n", "the command failed on the gateway, status: \"failed\""},
      {"unexpected shape", fake::Reply::Json(200, R"({"status":"success","response":"text"})"), "",
       "error: unexpected output format.\n output:\n \"text\"\n"},
      {"html page", html, "", "invalid character '<' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Route("POST", "/api/v1", c.reply);
    auto r = RunLine(reg_, {"relay-me", "-n", "x", "--profile", "t-abc"});
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->Message().substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(RelayTest, UnreachableGateway) {
  server_->Stop();
  auto r = RunLine(reg_, {"relay-me", "-n", "x", "--profile", "t-abc"});
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(r.err->Message().rfind("failed to send a request to the gateway. error: ", 0), 0u)
      << r.err->Message();
}

TEST_F(RelayTest, ProfileNameNeedsALoginThroughTheGateway) {
  auto r = RunLine(reg_, {"relay-me", "-n", "x", "--profile", "my-profile"});
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(r.err->Message().rfind("Failed to get token from Gateway at " + url_ + ", Received error: ", 0),
            0u)
      << r.err->Message();
  EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(RelayTest, LongRunningMarkerSelectsTheLongClient) {
  longArgs longCmd;
  relayArgs plain;
  EXPECT_EQ(relayHTTPClientFor(longCmd)->Options().timeout, Seconds(600));
  EXPECT_EQ(relayHTTPClientFor(plain)->Options().timeout, Seconds(55));
  Reply(R"({"status":"success","response":{}})");
  auto r = RunLine(reg_, {"long-one", "-n", "x", "--profile", "t-abc"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(server_->RequestCount(), 1u);
}

TEST(RelayHelpers, FlagName) {
  EXPECT_EQ(flagName("*n,name"), "name");
  EXPECT_EQ(flagName("profile,token"), "token");
  EXPECT_EQ(flagName("json"), "json");
  EXPECT_EQ(flagName("u, gateway-url "), "gateway-url");
}

TEST(RelayHelpers, RelayNameKeepsTokenForTheCallersOwn) {
  EXPECT_EQ(relayName("*n,name", "name"), "name");
  EXPECT_EQ(relayName("profile,token", "token"), "token");
  EXPECT_EQ(relayName("t,uid-token,token", "uid-token"), "uid-token");
  EXPECT_EQ(relayName("t,token,uid-token", "uid-token"), "uid-token");
  EXPECT_EQ(relayName("uid-token-id,tid", "uid-token-id"), "tid");
  EXPECT_EQ(relayName("t,other,token", "elsewhere"), "token");
}

TEST(RelayHelpers, IsObject) {
  EXPECT_TRUE(isObject(" {\"a\":1}"));
  EXPECT_TRUE(isObject("[ {\"a\":1}]"));
  EXPECT_FALSE(isObject("[\"a\"]"));
  EXPECT_FALSE(isObject("\"x\""));
}

struct localCmd : Command<localCmd>, RunnerCommand {
  std::string n;
  std::string Name() const override { return n; }
  std::string Desc() const override { return ""; }
  std::string Text() const override { return ""; }
  void Reflect(reflect::Fields&) {}
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return {}; }
};

struct authCmd : localCmd, AuthCommand {
  bool interactive = false;
  bool IsInteractiveLogin() const override { return interactive; }
  std::string AccessIDValue() const override { return ""; }
  std::string AdminEmailValue() const override { return ""; }
  std::string OIDCServiceProviderValue() const override { return ""; }
};

TEST(RelayHelpers, LocalAndHybridCommands) {
  for (const char* name : {"mcp", "connect", "import-passwords", "get-cloud-identity", "mcp-kovantis"}) {
    localCmd c;
    c.n = name;
    EXPECT_TRUE(shouldRunLocally(c)) << name;
    EXPECT_FALSE(shouldRunHybrid(c)) << name;
  }
  for (const char* name : {"create", "update", "download"}) {
    localCmd c;
    c.n = name;
    EXPECT_TRUE(shouldRunHybrid(c)) << name;
    EXPECT_FALSE(shouldRunLocally(c)) << name;
  }
  localCmd other;
  other.n = "get-secret-value";
  EXPECT_FALSE(shouldRunLocally(other));
  EXPECT_FALSE(shouldRunHybrid(other));
  authCmd a;
  a.n = "auth";
  EXPECT_FALSE(shouldRunLocally(a));
  a.interactive = true;
  EXPECT_TRUE(shouldRunLocally(a));
}

}  // namespace
}  // namespace morvelin::client
