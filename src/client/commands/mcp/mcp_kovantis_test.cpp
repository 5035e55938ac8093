#include "client/commands/mcp/mcp_kovantis.h"

#include <gtest/gtest.h>

#include <random>

#include "client/commands/mcp/tool_common.h"
#include "core/json.h"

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
