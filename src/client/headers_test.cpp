/*
 * Tests how headers and client options travel from the environment and the run context into the
 * sdk configuration. The first two tests change real process variables through a guard and rebuild
 * the configuration after each change, since getCLIConfig reads the environment on every call. The
 * other two work on values built in the test: one reads a run context back through its accessors
 * and turns it into options, the other applies options directly.
 */
#include "client/headers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/cmd.h"
#include "client/run_context.h"

namespace morvelin::client {
namespace {

// Unsets at scope end each variable the test set, so a failed ASSERT that returns early leaks
// nothing into the next test. It does not bring back a value the variable had before. A name set
// twice is listed twice, which is harmless because unsetting an absent variable does nothing.
struct envGuard {
  std::vector<std::string> names;
  ~envGuard() {
    for (const auto& n : names) ::unsetenv(n.c_str());
  }
  void set(const std::string& n, const std::string& v) {
    names.push_back(n);
    ::setenv(n.c_str(), v.c_str(), 1);
  }
};

// A command with just enough to be passed to customHeadersForCommand; the test uses its caller
// product and never calls Run.
struct productCmd : Command<productCmd>, Cmd {
  void Reflect(reflect::Fields& f) { f.Embed("Cmd", static_cast<Cmd&>(*this)); }
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return {}; }
};

TEST(CustomHeaders, FromTheEnvironment) {
  envGuard env;
  env.set("MORVELIN_CUSTOM_HEADERS", R"({"x-team":["a","b"],"gw-cluster-identity":["c1"]})");
  auto cfg = getCLIConfig();
  EXPECT_EQ(cfg.customHeaders["X-Team"], (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cfg.customHeaders["Gw-Cluster-Identity"], std::vector<std::string>{"c1"});

  // An empty value is still a set variable, and that is enough to replace the given "c1".
  env.set("MORVELIN_PUBLIC", "");
  cfg = getCLIConfig();
  EXPECT_EQ(cfg.customHeaders["Gw-Cluster-Identity"], std::vector<std::string>{"morvelin-public-gateway"});

  // Both spellings are distinct JSON keys but one canonical header, so the two lists of one value
  // join into a list of two.
  env.set("MORVELIN_CUSTOM_HEADERS", R"({"X-Case":["1"],"x-case":["2"]})");
  cfg = getCLIConfig();
  EXPECT_EQ(cfg.customHeaders["X-Case"].size(), 2u);

  // Broken JSON yields no headers at all rather than an error from getCLIConfig.
  env.set("MORVELIN_CUSTOM_HEADERS", "{broken");
  EXPECT_TRUE(getCLIConfig().customHeaders.empty());
}

TEST(CustomHeaders, CallerProduct) {
  envGuard env;
  // Two spaces trim to nothing, so not even an empty header is added.
  env.set("MORVELIN_CLI_CALLER_PRODUCT", "  ");
  EXPECT_TRUE(getCLIConfig().customHeaders.empty());
  env.set("MORVELIN_CLI_CALLER_PRODUCT", " terraform ");
  auto cfg = getCLIConfig();
  EXPECT_EQ(cfg.customHeaders["Morvelinclicallerproduct"], std::vector<std::string>{"terraform"});

  productCmd cmd;
  // A blank product on the command counts as not given and leaves the process-wide "terraform"
  // standing.
  cmd.CliCallerProduct = " ";
  EXPECT_EQ(customHeadersForCommand(cfg.customHeaders, cmd)["Morvelinclicallerproduct"],
            std::vector<std::string>{"terraform"});
  cmd.CliCallerProduct = "ide";
  EXPECT_EQ(customHeadersForCommand(cfg.customHeaders, cmd)["Morvelinclicallerproduct"],
            std::vector<std::string>{"ide"});
  // The command's "ide" went into a copy; the shared configuration must not change, as other
  // commands use it too.
  EXPECT_EQ(cfg.customHeaders["Morvelinclicallerproduct"], std::vector<std::string>{"terraform"});
}

TEST(RunContextValues, Readers) {
  RunContext ctx;
  // A context that never received headers reads as no value, unlike the empty map expected further
  // down for headers without a matching name.
  EXPECT_FALSE(TvxHeadersFromContext(ctx).has_value());
  EXPECT_EQ(SDKOptsFromContext(ctx).size(), 0u);

  ctx = ctx.WithValue(kExtraInfoKey, Any::Of(std::string("10.1.1.1")));
  EXPECT_EQ(SDKOptsFromContext(ctx).size(), 1u);
  // Another package's key with the same text does not match.
  EXPECT_FALSE(ctx.Text(CtxKey{CtxKeyKind::Client, "extra-info"}).has_value());

  sdk::Header h = {{"Other", {"x"}}};
  auto withHeaders = ContextWithCustomHeaders(ctx, h);
  auto tvx = TvxHeadersFromContext(withHeaders);
  ASSERT_TRUE(tvx.has_value());
  EXPECT_TRUE(tvx->empty());

  h["Morvelin-Tvx-Session-Id"] = {"s1"};
  h["Morvelinclienttype"] = {"gateway"};
  h["Kms-Signer-Transaction"] = {"yes"};
  h["Kms-Tde-Transaction"] = {"tde-7"};
  // The context is made again from ctx because h gained its entries after the first one was built.
  withHeaders = ContextWithCustomHeaders(ctx, h);
  EXPECT_EQ(TvxHeadersFromContext(withHeaders)->at("Morvelin-Tvx-Session-Id"), "s1");
  EXPECT_TRUE(IsCodeSigningRequestFromContext(withHeaders));
  EXPECT_EQ(TdeInstanceIDFromContext(withHeaders), "tde-7");
  EXPECT_EQ(*SetClientTypeInContext(withHeaders, h).Text(kClientTypeKey), "gateway");

  // The client IP came in through ctx and the rest through h; both must reach the configuration by
  // way of the options.
  sdk::Config cfg;
  sdk::ApplyOptions(cfg, SDKOptsFromContext(withHeaders));
  EXPECT_EQ(cfg.OriginalClientIP, "10.1.1.1");
  EXPECT_EQ(cfg.ClientType, "gateway");
  EXPECT_EQ(cfg.CustomHeaders["Morvelin-Tvx-Session-Id"], std::vector<std::string>{"s1"});

  // A flag never stored reads as false.
  EXPECT_FALSE(IsCurlFromContext(ctx));
  EXPECT_TRUE(IsCurlFromContext(ContextWithIsCURL(ctx, true)));
}

TEST(ClientOptions, Semantics) {
  sdk::Config cfg;
  // Options apply in order: the later client type "cli" wins over the empty one, while header
  // values for "A" add up to "1" then "2".
  sdk::ApplyOptions(cfg, {sdk::WithClientType(""), sdk::WithCustomHeaders({{"A", {"1"}}}),
                          sdk::WithCustomHeaders({{"A", {"2"}}, {"B", {"3"}}}), sdk::WithClientType("cli")});
  EXPECT_EQ(cfg.ClientType, "cli");
  EXPECT_EQ(cfg.CustomHeaders["A"], (std::vector<std::string>{"1", "2"}));
  // The client-type header is kept under its canonical name.
  EXPECT_EQ(cfg.CustomHeaders["Morvelinclienttype"], std::vector<std::string>{"cli"});
  // A second ApplyOptions on the same configuration builds on what the first one left.
  sdk::ApplyOptions(cfg,
                    {sdk::WithProxyCredsForwardingIP("jwt", "1.2.3.4"), sdk::WithRestrictClientAccount()});
  EXPECT_EQ(cfg.ProxyJWT, "jwt");
  EXPECT_EQ(cfg.OriginalClientIP, "1.2.3.4");
  EXPECT_TRUE(cfg.RestrictClient);
}

}  // namespace
}  // namespace morvelin::client
