// `morvelin mcp-kovantis` as an agent runs it: the engine's tools with and
// without a fixed secret, the target queries relayed to the gateway with
// this server's id, the browser sign-in round trip, and the failures that
// stay tool answers.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "mcp_road.h"

namespace morvelin::e2e {
namespace {

using Play = fake::FakeGateway::EnginePlay;

// The tests reach the gateway only through the server: they set how the fake one plays, call a
// tool, then compare the tool's answer with the query bodies the gateway recorded.
class McpKovantis : public McpRoad {
 protected:
  // The session comes back before its handshake, so a test calls Initialize first and can look at
  // the reply. The extra flags go after the login ones.
  McpSession ServeEngine(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"mcp-kovantis", "--gateway-url", gw_->BaseUrl()};
    for (const auto& a : AccessKeyLogin()) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    return McpSession(args, Options());
  }
  // A null pointer or a value that is not a list gives an empty vector, so callers check for empty
  // before they take back().
  static std::vector<std::string> Names(const Any* list) {
    std::vector<std::string> out;
    if (const auto* l = list ? list->As<AnyList>() : nullptr)
      for (const Any& e : *l) out.push_back(TextOf(&e));
    return out;
  }
  // Bodies that do not parse to a JSON object are left out, so an expected count also shows that
  // that many queries were well formed. The maps are copies, built anew from the recorded requests
  // on each call.
  std::vector<AnyMap> QueryBodies() {
    std::vector<AnyMap> out;
    for (const auto& r : gw_->Requests("POST", "/config/target_query")) {
      auto v = json::ParseAny(r.body);
      if (v && v->As<AnyMap>()) out.push_back(*v->As<AnyMap>());
    }
    return out;
  }
};

// The closing brace has to stay the last character: tests add arguments by inserting text at
// size() - 1.
constexpr const char* kQuery =
    R"({"secret-name":"/db/mysql","payload":"SELECT 1","agent-id":"a-1","original-user":"alice","original-prompt":"show me"})";

// Without a fixed secret the secret tools require "secret-name"; with --secret-name the argument
// leaves the schemas, "list-secrets" is not offered and the server fills the name in itself.
TEST_F(McpKovantis, ToolsWithAndWithoutAFixedSecret) {
  {
    auto s = ServeEngine();
    Any init = s.Initialize();
    EXPECT_EQ(TextOf(Member(*Member(init, "serverInfo"), "name")), "Morvelin MCP Kovantis Server");
    Any list = s.Request("tools/list");
    const AnyList* tools = Member(list, "tools")->As<AnyList>();
    std::vector<std::string> names;
    for (const Any& t : *tools) {
      names.push_back(TextOf(Member(t, "name")));
      // This tool is skipped because the checks below are about tools that work on one secret.
      if (names.back() == "list-secrets") continue;
      auto required = Names(Member(*Member(t, "inputSchema"), "required"));
      ASSERT_FALSE(required.empty());
      EXPECT_EQ(required.back(), "secret-name") << names.back();
      // The description carries the IMPORTANT passage for the tools that run something on the
      // target, and not for "list-sub-tools".
      const bool asks = TextOf(Member(t, "description")).find(" IMPORTANT: ") != std::string::npos;
      EXPECT_EQ(asks, names.back() != "list-sub-tools") << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"list-secrets", "list-sub-tools", "query-db", "service-execute"}));
    auto end = s.Proc().Wait();
    EXPECT_EQ(end.exitCode, 0) << end.err;
  }
  auto s = ServeEngine({"--secret-name", "/db/fixed"});
  s.Initialize();
  Any list = s.Request("tools/list");
  std::vector<std::string> names;
  for (const Any& t : *Member(list, "tools")->As<AnyList>()) {
    names.push_back(TextOf(Member(t, "name")));
    EXPECT_EQ(Member(*Member(*Member(t, "inputSchema"), "properties"), "secret-name"), nullptr) << names.back();
    EXPECT_EQ(TextOf(Member(t, "description")).find("IMPORTANT"), std::string::npos) << names.back();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"list-sub-tools", "query-db", "service-execute"}));
  // The call names no secret, so the name found in the gateway's body can only come from the
  // command line flag.
  auto called = s.CallText("query-db", R"({"payload":"SELECT 1","agent-id":"a-1"})");
  EXPECT_FALSE(called.isError) << called.text;
  ASSERT_FALSE(QueryBodies().empty());
  // The pointer leads into a temporary vector that lives until the end of this statement, so it
  // must not be stored for later use.
  EXPECT_EQ(TextOf(&QueryBodies().back()["secret_name"]), "/db/fixed");
}

// Makes three calls in one session: a plain query, one answered with a sign-in request, and its
// repeat with the code and state. Each must reach the gateway, and the bodies are compared at the
// end.
TEST_F(McpKovantis, QueriesCarryOneInstanceIdAndTheSignInRoundTrip) {
  auto s = ServeEngine();
  s.Initialize();
  auto rows = s.CallText("query-db", kQuery);
  EXPECT_EQ(rows.text, R"({"target_type":"mysql","results":[{"id":1,"name":"alice"}]})");

  gw_->SetEnginePlay(Play::SignIn);
  auto asked = s.CallText("service-execute", kQuery);
  // A needed sign-in is an ordinary answer, not an error: its text tells the agent what to do
  // next.
  EXPECT_FALSE(asked.isError);
  EXPECT_EQ(asked.text,
            "This secret requires OAuth authorization. Open the following URL in your browser to authorize. When the "
            "browser shows 'Authorization complete', call this tool again with the same arguments. When the browser "
            "shows 'Authorization failed', call this tool again without auth-code and state to start a new sign-in. "
            "If the browser shows any other page, copy the code and state values from its address bar, then call "
            "this tool with the auth-code and state parameters.\n\nAuthorization URL: "
            "https://sign-in.example/authorize?state=st-1\nState: st-1");
  std::string args = std::string(kQuery);
  // The text goes in before the closing brace and starts with a comma: {"a":1} with ,"b":2
  // inserted becomes {"a":1,"b":2}. The play is still SignIn, so it is the code and state that
  // bring the rows.
  args.insert(args.size() - 1, R"(,"auth-code":"code-9","state":"st-1")");
  auto done = s.CallText("service-execute", args);
  EXPECT_EQ(done.text, R"({"target_type":"mysql","results":[{"id":1,"name":"alice"}]})");

  auto bodies = QueryBodies();
  // Stops the test on any other count, since bodies[0] and bodies[2] are read below.
  ASSERT_EQ(bodies.size(), 3u);
  std::set<std::string> ids;
  // Equal ids collapse to one entry in the set. An id missing from every body would do so too,
  // which the length check below rules out.
  for (auto& b : bodies) ids.insert(TextOf(&b["mcp_id"]));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.begin()->size(), 36u);
  // Uses count() because operator[] would add the missing key to the map.
  EXPECT_EQ(bodies[0].count("auth_code"), 0u);
  EXPECT_EQ(TextOf(&bodies[2]["auth_code"]), "code-9");
  EXPECT_EQ(TextOf(&bodies[2]["state"]), "st-1");
  EXPECT_EQ(TextOf(&bodies[0]["original_user"]), "alice");
}

// One session serves every case, so each failure must also leave the server able to answer the
// next call. The error is flagged in the tool's result while the protocol's error code stays 0.
TEST_F(McpKovantis, FailuresAreToolAnswers) {
  auto s = ServeEngine();
  s.Initialize();
  struct Case {
    const char* name;
    // What the gateway would answer. The first two cases use Rows, so their errors come from the
    // server's own check of the arguments.
    Play play;
    std::string extraArgs;
    std::string text;
    bool isError;
  } cases[] = {
      {"auth-code without state", Play::Rows, R"(,"auth-code":"c")",
       "OAuth callback parameters must be provided together: \"state\" is missing", true},
      {"auth-code of another kind", Play::Rows, R"(,"auth-code":5,"state":"s")",
       "OAuth callback parameter \"auth-code\" must be a string, got float64", true},
      {"a sign-in without state", Play::SignInWithoutState, "",
       "OAuth authorization is required but the server did not return both an authorization URL and a state "
       "parameter; cannot complete the OAuth flow",
       true},
      {"a refused credential", Play::CredentialRefused, "",
       "target query failed: Failed to target query. Status 401: invalid or expired credentials", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gw_->SetEnginePlay(c.play);
    std::string args = std::string(kQuery);
    // With empty extraArgs this changes nothing and kQuery is sent as it stands.
    args.insert(args.size() - 1, c.extraArgs);
    auto got = s.CallText("query-db", args);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.isError, c.isError);
    EXPECT_EQ(got.code, 0);
  }
  // The gateway still plays CredentialRefused from the last case, yet the answer names the missing
  // argument: that check comes first.
  auto missing = s.CallText("query-db", R"({"payload":"x","agent-id":"a"})");
  EXPECT_EQ(missing.text, "required argument \"secret-name\" not found");
  EXPECT_TRUE(missing.isError);
}

TEST_F(McpKovantis, EveryCallReadsTheTokenFileAgain) {
  const std::string file = home_.path() + "/uid-token";
  const auto root = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
  // The stream is a temporary, closed at the end of the statement, so the token is on disk before
  // the server starts.
  std::ofstream(file) << fake::FakeUidTokens::ForgedToken(root.accessId) << "\n";
  McpSession s({"mcp-kovantis", "--gateway-url", gw_->BaseUrl(), "--access-type", "universal_identity", "-i", file},
               Options());
  // The handshake succeeds although the file holds a token the platform never issued: the bad
  // login shows only at the first call.
  s.Initialize();
  auto refused = s.CallText("query-db", kQuery);
  EXPECT_TRUE(refused.isError);
  EXPECT_EQ(refused.text.rfind("failed to refresh auth: ", 0), 0u) << refused.text;
  // The login failed before anything was relayed, so the gateway saw no query.
  EXPECT_TRUE(QueryBodies().empty());

  // The rotation writes the current token: the next call logs in with it.
  std::ofstream(file, std::ios::trunc) << root.token << "\n";
  // Same process, no restart: rows can come back only if the call read the file again.
  auto rows = s.CallText("query-db", kQuery);
  EXPECT_FALSE(rows.isError) << rows.text;
  EXPECT_EQ(rows.text, R"({"target_type":"mysql","results":[{"id":1,"name":"alice"}]})");
}

// A token file whose rotation ended before its end (the file's token one
// the platform never issued, the valid one kept beside it) is settled
// before a login reads it, by both servers, at start-up and at a call: the
// login takes the token the platform takes, the file holds it again and
// the kept one is gone.
TEST_F(McpKovantis, ALoginFromATokenFileSettlesThePairARotationLeft) {
  const auto root = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
  // The kept token lies beside the token file, under a name built from the file's own: "uid-token"
  // gives ".uid-token.morvelin-kept-token". Renaming one here means renaming both.
  const std::string kept = home_.path() + "/.uid-token.morvelin-kept-token";
  const std::string file = home_.path() + "/uid-token";
  // Puts back the interrupted state, forged token in the file and valid one in the kept file. It
  // truncates both, so each case starts alike whatever the one before left.
  const auto plant = [&] {
    std::ofstream(file, std::ios::trunc) << fake::FakeUidTokens::ForgedToken(root.accessId) << "\n";
    std::ofstream(kept, std::ios::trunc) << root.token << "\n";
    ::chmod(file.c_str(), 0600);
    ::chmod(kept.c_str(), 0600);
  };
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool atACall;  // planted once the server runs, else before it starts
  };
  const std::vector<Case> cases = {
      {"mcp at start-up", {"mcp", "--gateway-url", gw_->V2BaseUrl()}, false},
      {"mcp-kovantis at start-up", {"mcp-kovantis", "--gateway-url", gw_->BaseUrl()}, false},
      {"mcp-kovantis at a call", {"mcp-kovantis", "--gateway-url", gw_->BaseUrl()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Here the server starts with a valid token and no kept file, so start-up has nothing to
    // settle and the work is left to the call.
    if (c.atACall) {
      std::ofstream(file, std::ios::trunc) << root.token << "\n";
      ::chmod(file.c_str(), 0600);
    } else {
      plant();
    }
    auto args = c.args;
    for (const char* a : {"--access-type", "universal_identity", "-i"}) args.push_back(a);
    // The path goes last because it is the value of the "-i" flag just added.
    args.push_back(file);
    McpSession s(args, Options());
    s.Initialize();
    // Planted only after the handshake, so the pair cannot have been settled at start-up.
    if (c.atACall) plant();
    // For "mcp" no tool is called: the state of the two files after exit is the whole check.
    if (c.args[0] == "mcp-kovantis") {
      auto rows = s.CallText("query-db", kQuery);
      EXPECT_FALSE(rows.isError) << rows.text;
      EXPECT_EQ(rows.text, R"({"target_type":"mysql","results":[{"id":1,"name":"alice"}]})");
    }
    // The files are read only once the process has ended, so it cannot still be changing them.
    auto end = s.Proc().Wait();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    // The test writes its tokens with a newline after them; a match without one shows that the
    // server wrote the file anew.
    EXPECT_EQ(ReadAll(file), root.token);
    EXPECT_FALSE(std::filesystem::exists(kept));
  }
}

}  // namespace
}  // namespace morvelin::e2e
