#include "client/commands/mcp/mcp_kovantis.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "cli/ask.h"
#include "cli/context.h"
#include "client/commands/mcp/tool_common.h"
#include "client/test_support.h"
#include "core/json.h"
#include "core/scoped_env.h"
#include "core/testing/scratch_dir.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::commands {
namespace {

AnyMap Args(const std::string& json) {
  auto v = json::ParseAny(json);
  return v && v->As<AnyMap>() ? *v->As<AnyMap>() : AnyMap();
}

TEST(OAuthCallbackArgs, BothOrNeither) {
  struct Case {
    const char* args;
    std::string err;  // "" for success
    std::string code, state;
  } cases[] = {
      {"{}", "", "", ""},
      {R"({"auth-code":"c","state":"s"})", "", "c", "s"},
      {R"({"auth-code":"c"})", "OAuth callback parameters must be provided together: \"state\" is missing"},
      {R"({"state":"s"})", "OAuth callback parameters must be provided together: \"auth-code\" is missing"},
      {R"({"auth-code":5,"state":"s"})", "OAuth callback parameter \"auth-code\" must be a string, got float64"},
      {R"({"auth-code":"c","state":{"a":1}})",
       "OAuth callback parameter \"state\" must be a string, got map[string]interface {}"},
      {R"({"auth-code":null,"state":"s"})", "OAuth callback parameter \"auth-code\" must be a string, got <nil>"},
      {R"({"auth-code":"","state":"s"})", "OAuth callback parameters \"auth-code\" and \"state\" must both be non-empty"},
  };
  for (const Case& c : cases) {
    auto got = extractOAuthCallbackArgs(Args(c.args));
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << c.args << ": " << got.error().Message();
      EXPECT_EQ(got->first, c.code);
      EXPECT_EQ(got->second, c.state);
    } else {
      ASSERT_FALSE(got.has_value()) << c.args;
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
}

TEST(McpInstanceId, OneVersionFourUuidPerProcess) {
  const std::string& id = mcpInstanceID();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(&mcpInstanceID(), &id);
  EXPECT_EQ(mcpInstanceID(), id);
}

// Random JSON of every kind (deep nesting, long and invalid UTF-8 texts)
// through the argument readers and the callback check: each answers its
// default, its error text or a value, and never fails otherwise.
TEST(ToolArgumentsFuzz, AnyValueGetsADefaultOrAnError) {
  std::mt19937 rng(20261228);
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    switch (rng() % (depth > 6 ? 5 : 7)) {
      case 0: return "null";
      case 1: return rng() % 2 ? "true" : "false";
      case 2: return std::to_string(static_cast<int64_t>(rng()) - (1ll << 31)) + (rng() % 2 ? ".5" : "");
      case 3: return "1e400";
      case 4: {
        std::string s(rng() % 3 == 0 ? 5000 : 8, 'x');
        if (rng() % 2) s += "\\u00e9\\ud800";  // a lone surrogate
        return "\"" + s + "\"";
      }
      case 5: return "[" + value(depth + 1) + "," + value(depth + 1) + "]";
      default: return R"({"k":)" + value(depth + 1) + "}";
    }
  };
  for (int i = 0; i < 2000; ++i) {
    std::string json = R"({"name":)" + value(0) + R"(,"auth-code":)" + value(0) + R"(,"state":)" + value(0) + "}";
    auto parsed = json::ParseAny(json);
    if (!parsed) continue;
    const Any& a = *parsed;
    auto required = mcptools::RequiredString(a, "name");
    if (!required) {
      EXPECT_EQ(required.error().Message(), "argument \"name\" is not a string") << json;
    }
    (void)mcptools::String(a, "name", "dft");
    (void)mcptools::StringList(a, "name");
    (void)mcptools::WholeNumber(a, "name", 7);
    (void)mcptools::TruthValue(a, "name", true);
    auto oauth = extractOAuthCallbackArgs(*a.As<AnyMap>());
    if (!oauth) { EXPECT_NE(oauth.error().Message().find("OAuth callback parameter"), std::string::npos) << json; }
  }
}

}  // namespace
}  // namespace morvelin::commands

namespace morvelin::commands {
namespace {

// The answers of a server that read the given request lines and then the
// end of its input, one decoded answer per line.
std::vector<Any> ServedAnswers(mcp::Server& server, const std::vector<std::string>& requests) {
  std::string input;
  for (const auto& r : requests) input += r + "\n";
  const int in = ::memfd_create("requests", MFD_CLOEXEC), out = ::memfd_create("answers", MFD_CLOEXEC);
  EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::lseek(in, 0, SEEK_SET);
  std::stop_source stop;
  auto served = server.Serve(in, out, stop.get_token());
  EXPECT_TRUE(served.has_value()) << served.error().Message();
  std::string text(static_cast<size_t>(::lseek(out, 0, SEEK_END)), '\0');
  EXPECT_EQ(::pread(out, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  ::close(in);
  ::close(out);
  std::vector<Any> answers;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto v = json::ParseAny(line);
    EXPECT_TRUE(v.has_value()) << line;
    if (v) answers.push_back(*v);
  }
  return answers;
}

std::string ListSecretsCall(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"list-secrets","arguments":{}}})";
}

// The text of an answer's tool result and whether it is an error result.
struct Answered {
  std::string text;
  bool isError = false;
};
Answered ResultOf(const Any& answer) {
  const auto* m = answer.As<AnyMap>();
  const auto* r = m != nullptr && m->contains("result") ? m->at("result").As<AnyMap>() : nullptr;
  if (r == nullptr) return {"<no result: " + json::Marshal(answer).value_or("") + ">"};
  Answered out;
  if (auto e = r->find("isError"); e != r->end() && e->second.As<bool>()) out.isError = *e->second.As<bool>();
  const auto* content = r->contains("content") ? r->at("content").As<AnyList>() : nullptr;
  if (content == nullptr || content->size() != 1 || !content->front().As<AnyMap>()) return {"<content: " + json::Marshal(*r).value_or("") + ">"};
  const AnyMap& c = *content->front().As<AnyMap>();
  EXPECT_EQ(*c.at("type").As<std::string>(), "text");
  out.text = *c.at("text").As<std::string>();
  return out;
}

// A client of the tests that counts its own item listings.
class ListingClient : public client::testing::FakeClient {
 public:
  int listings = 0;
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput&) override {
    ++listings;
    return types::ListItemsOutput{};
  }
};

class ListSecretsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = fake::FakeGateway::Start();
    client->creds.creds.Token = "t-1";
  }
  McpAuthFunc Auth() {
    return [c = client]() -> Result<std::shared_ptr<sdk::Client>> { return std::shared_ptr<sdk::Client>(c); };
  }
  std::unique_ptr<fake::FakeGateway> gw;
  std::shared_ptr<ListingClient> client = std::make_shared<ListingClient>();
  mcp::Server server{"Morvelin MCP Kovantis Server", "1.0.0"};
};

// A process that relays its commands through a gateway asks the gateway's
// engine for the secrets and never lists items itself.
TEST_F(ListSecretsTool, ARelayingProcessAsksTheGateway) {
  testing::ScopedEnv relay("MORVELIN_GATEWAY_URL", gw->BaseUrl().c_str());
  addTools(server, Auth(), gw->BaseUrl(), "");
  auto answers = ServedAnswers(server, {ListSecretsCall(1)});
  ASSERT_EQ(answers.size(), 1u);
  Answered listed = ResultOf(answers[0]);
  EXPECT_EQ(listed.text, R"([{"name":"/db/mysql","secret_type":"dynamic","target_type":"mysql"}])");
  EXPECT_FALSE(listed.isError);
  auto asked = gw->Requests("POST", "/config/list_kvt_secrets");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Header("Authorization").starts_with("Bearer ")) << asked[0].Header("Authorization");
  EXPECT_EQ(client->listings, 0);

  gw->SetEnginePlay(fake::FakeGateway::EnginePlay::ServerError);
  answers = ServedAnswers(server, {ListSecretsCall(2)});
  ASSERT_EQ(answers.size(), 1u);
  Answered failed = ResultOf(answers[0]);
  EXPECT_TRUE(failed.text.starts_with("failed to list secrets: list kvt secrets failed: ")) << failed.text;
  EXPECT_NE(failed.text.find("Failed to list kvt secrets. Status 500"), std::string::npos) << failed.text;
  EXPECT_TRUE(failed.isError);
  EXPECT_EQ(client->listings, 0);
}

// A fault inside the handler answers that call with an error result; the
// server goes on answering.
TEST_F(ListSecretsTool, AFaultInsideTheHandlerIsAnErrorAnswer) {
  testing::ScopedEnv relay("MORVELIN_GATEWAY_URL", nullptr);
  // The server runs the two calls at once.
  std::atomic<int> calls = 0;
  addTools(server,
           [&calls, ok = Auth()]() -> Result<std::shared_ptr<sdk::Client>> {
             if (++calls == 1) throw std::runtime_error("token store unreadable");
             return ok();
           },
           gw->BaseUrl(), "");
  auto answers = ServedAnswers(server, {ListSecretsCall(1), ListSecretsCall(2)});
  ASSERT_EQ(answers.size(), 2u);
  // The call that reached the token store first (either of the two) met the
  // fault; the other was answered.
  std::map<std::string, Answered> byText;
  std::set<std::string> ids;
  for (const Any& a : answers) {
    ids.insert(json::Marshal(a.As<AnyMap>()->at("id")).value_or(""));
    Answered r = ResultOf(a);
    byText[r.text] = r;
  }
  EXPECT_EQ(ids, (std::set<std::string>{"1", "2"}));
  const std::string fault = "panic recovered in list-secrets tool handler: token store unreadable";
  ASSERT_TRUE(byText.contains(fault));
  EXPECT_TRUE(byText[fault].isError);
  // No item an agent may use: an empty list.
  ASSERT_TRUE(byText.contains("[]"));
  EXPECT_FALSE(byText["[]"].isError);
  EXPECT_EQ(client->listings, 1);
}

// Run on a gateway for a relayed call, the command leaves the process's
// product as it was; run locally, it is "kvt".
TEST(McpKovantisPreRun, ARelayedRunLeavesTheProductAlone) {
  // PreRun takes standard input for the protocol's, for the whole process:
  // the tests after this one may ask again.
  struct ConsoleAgain {
    ~ConsoleAgain() { cli::ResetStandardInputIsNoConsoleForTests(); }
  } consoleAgain;
  testing::ScopedEnv product("MORVELIN_PRODUCT", "cli");
  const test_env::ScratchDir dir("mv-kvt-token");
  const std::string file = dir.File("kvt-empty-token");
  std::ofstream(file) << "\n";
  mcpKovantisCommand cmd;
  cmd.TokenFilePath = file;
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  auto relayed = cmd.PreRun(client::RunContext(), fctx, true);
  ASSERT_FALSE(relayed.has_value());
  EXPECT_EQ(relayed.error().Message(), "token file \"" + file + "\" is empty");
  EXPECT_STREQ(std::getenv("MORVELIN_PRODUCT"), "cli");

  auto local = cmd.PreRun(client::RunContext(), fctx, false);
  ASSERT_FALSE(local.has_value());
  EXPECT_STREQ(std::getenv("MORVELIN_PRODUCT"), "kvt");
}

}  // namespace
}  // namespace morvelin::commands
