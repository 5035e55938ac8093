// The language-model target kinds, created and updated through the program
// against the fake platform.
#include "target_road.h"

namespace morvelin::e2e {
namespace {

class LlmTargets : public TargetCommands {
 protected:
  AnyMap Member(const std::string& name, const std::string& key) {
    auto d = StoredDetails(name);
    return d.contains(key) && d.at(key).As<AnyMap>() ? *d.at(key).As<AnyMap>() : AnyMap{};
  }
  AnyMap Target(const std::string& name) {
    auto r = Run({"target", "get", "--name", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto v = Parsed(r.out);
    return v.As<AnyMap>() ? *v.As<AnyMap>() : AnyMap{};
  }
};

constexpr const char* kOrg = "0b6e6c1e-8d0f-4a57-9a55-2a3f3c6a1b2d";

TEST_F(LlmTargets, AuthenticationChecksRefuseBeforeAnythingIsSent) {
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"openai", "--codex-oauth-mode", "chatgpt_oauth", "--codex-oauth-refresh-token", "r"},
       "codex-oauth-account-id must not be empty when codex-oauth-mode=chatgpt_oauth\n"},
      {{"openai", "--codex-oauth-mode", "chatgpt_oauth", "--codex-oauth-account-id", "a", "--no-creds-cleanup"},
       "codex-oauth-refresh-token must not be empty when codex-oauth-mode=chatgpt_oauth\n"},
      // Another letter case is the API-key mode.
      {{"openai", "--codex-oauth-mode", "CHATGPT_OAUTH", "--codex-oauth-refresh-token", "r",
        "--codex-oauth-account-id", "a", "--no-creds-cleanup"},
       "api-key must not be empty\n"},
      {{"gemini", "--no-creds-cleanup"}, "api-key must not be empty\n"},
      {{"anthropic", "-i", "--api-key", "S3cr3t-Wq4Zn8Lx2V"}, "api-key cannot be used with use-gw-cloud-identity\n"},
      {{"anthropic", "--wif-workspace-id", "w", "--api-key", "S3cr3t-Wq4Zn8Lx2V"}, "wif-* flags require use-gw-cloud-identity\n"},
      {{"anthropic", "-i", "--wif-organization-id", "o", "--wif-service-account-id", "s"},
       "wif-federation-rule-id must not be empty when use-gw-cloud-identity is set\n"},
      {{"claude", "-i", "--wif-organization-id", "O", "--wif-service-account-id", "svac_1", "--wif-federation-rule-id",
        "fdrl_1"},
       "wif_organization_id must be a lowercase UUID\n"},
      {{"anthropic", "-i", "--wif-organization-id", kOrg, "--wif-service-account-id", "svac_1",
        "--wif-federation-rule-id", "fdrl_1", "--anthropic-url", "https://proxy.example"},
       "anthropic_url host must be api.anthropic.com when use_gw_cloud_identity is true\n"},
      {{"anthropic", "-i", "--wif-organization-id", kOrg, "--wif-service-account-id", "svac_1",
        "--wif-federation-rule-id", "fdrl_1", "--wif-identity-token-source", "azure", "--wif-azure-audience",
        std::string("API://") + kOrg},
       "wif_azure_audience must be api://<app-id>\n"},
      {{"custom-llm", "--custom-llm-url", "https://u:S3cr3t-Wq4Zn8Lx2V@llm.example.com:port/v1", "--api-key", "K"},
       "Custom LLM URL \"xxxxx@llm.example.com:port/v1\" is not a valid URL: invalid port \":port\" after host\n"},
      {{"custom-llm"}, "missing url\n"},
      {{"custom-llm", "--custom-llm-url", "https://llm.example.com/v1?x=1", "--api-key", "S3cr3t-Wq4Zn8Lx2V"},
       "Custom LLM URL \"https://llm.example.com/v1?x=1\" must be a base URL, without a query string or a fragment\n"},
      {{"custom-llm", "--custom-llm-url", "http://127.0.0.1:8000/v1", "--api-key", "S3cr3t-Wq4Zn8Lx2V"},
       "Custom LLM URL \"http://127.0.0.1:8000/v1\" points at a loopback, link-local, multicast, metadata-service or "
       "unspecified address, which is not reachable as a provider\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"target", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--name", "t"});
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << r.out;
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.err.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos);
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(LlmTargets, CreatesStoreTheirRecords) {
  auto o = Run({"target", "create", "openai", "--name", "o", "--api-key", "S3cr3t-Wq4Zn8Lx2V", "--model", "m1"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, std::string(kWarning) + "A new target named o was successfully created\n");
  auto od = Member("o", "openai_target_details");
  EXPECT_EQ(Text(od, "openai_url"), "https://api.openai.com/v1");
  EXPECT_EQ(od.size(), 2u);  // no model travels

  auto session = Run({"target", "create", "openai", "--name", "o3", "--codex-oauth-mode", "chatgpt_oauth",
                      "--codex-oauth-refresh-token", "r", "--codex-oauth-account-id", "acc"});
  ASSERT_EQ(session.exitCode, 0) << session.err;
  EXPECT_EQ(Text(Member("o3", "openai_target_details"), "auth_mode"), "chatgpt_oauth");

  // claude is the anthropic create: its type and its identity record.
  auto c = Run({"target", "create", "claude", "--name", "c", "-i", "--wif-organization-id", kOrg,
                "--wif-service-account-id", "svac_01", "--wif-federation-rule-id", "fdrl_01"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "A new target named c was successfully created\n");
  EXPECT_EQ(Text(Target("c"), "target_type"), "anthropic");
  auto cd = Member("c", "anthropic_target_details");
  EXPECT_EQ(Text(cd, "wif_identity_token_source"), "file");
  EXPECT_FALSE(cd.contains("api_key"));

  auto help = Run({"target", "create", "claude", "--help"});
  EXPECT_NE(help.out.find("--wif-federation-rule-id"), std::string::npos) << help.out;

  auto l = Run({"target", "create", "custom-llm", "--name", "l", "--custom-llm-url", "https://llm.example.com/v1",
                "--api-key", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_EQ(Text(Member("l", "custom_llm_target_details"), "custom_llm_url"), "https://llm.example.com/v1");
}

TEST_F(LlmTargets, KeysMissingFromTheCommandLineAreAskedWithoutEcho) {
  auto [screen, code] = RunOnTerminal({"target", "create", "grok", "--name", "g"}, Options(),
                                      {{"xAI (Grok) API Key:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_EQ(Text(Member("g", "grok_target_details"), "api_key"), "Typed-S3cret-Hk7Rb3Yp9M");
}

TEST_F(LlmTargets, UpdatesKeepTheStoredDescriptionUnlessOneIsGiven) {
  ASSERT_EQ(Run({"target", "create", "grok", "--name", "g", "--api-key", "K", "--description", "kept"}).exitCode, 0);
  auto u = Run({"target", "update", "grok", "--name", "g", "--api-key", "K2", "--grok-url", "https://x.example/v1"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, std::string(kWarning) + "Target g was successfully updated\n");
  EXPECT_EQ(Text(Target("g"), "comment"), "kept");
  EXPECT_EQ(Text(Member("g", "grok_target_details"), "grok_url"), "https://x.example/v1");

  ASSERT_EQ(Run({"target", "update", "grok", "--name", "g", "--api-key", "K2", "--new-comment", "legacy"}).exitCode, 0);
  EXPECT_EQ(Text(Target("g"), "comment"), "legacy");
  ASSERT_EQ(Run({"target", "update", "grok", "--name", "g", "--api-key", "K2", "--new-comment", "x", "--description",
                 "wins"})
                .exitCode,
            0);
  EXPECT_EQ(Text(Target("g"), "comment"), "wins");
  // A URL flag left out sends its default.
  EXPECT_EQ(Text(Member("g", "grok_target_details"), "grok_url"), "https://api.x.ai/v1");

  ASSERT_EQ(Run({"target", "create", "gemini", "--name", "ge", "--api-key", "K"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto relayed = Run({"target", "update", "gemini", "--name", "ge", "--no-creds-cleanup"});
  EXPECT_EQ(relayed.exitCode, 1);
  EXPECT_EQ(relayed.err, "api-key must not be empty\n");
  auto custom = Run({"target", "update", "custom-llm", "--name", "ge"});
  EXPECT_EQ(custom.err, "missing url\n");
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

}  // namespace
}  // namespace morvelin::e2e
