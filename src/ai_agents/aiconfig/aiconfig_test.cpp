#include "ai_agents/aiconfig/aiconfig.h"

#include <map>

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/log/testing.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::aiconfig {
namespace {

// The platform as the administrative client sees it: the account, the
// targets by id and name, the updates written.
class Platform : public sdk::testing::ClientStub {
 public:
  std::optional<types::GetAccountDetailsOutput> account;
  std::map<int64_t, types::GetTargetDetailsOutput> targets;
  std::vector<types::UpdateTargetDetailsInput> updates;
  int targetReads = 0;

  Result<sdk::GetAccountDetailsOutput> GetAccountDetails() override {
    if (!account) return Fail("account service down");
    return *account;
  }
  Result<types::GetTargetOutput> GetTarget(const types::GetTargetInput& in) override {
    ++targetReads;
    auto it = targets.find(in.Id);
    if (it == targets.end()) return Fail("target not found");
    return types::GetTargetOutput{.Target = it->second.Target};
  }
  Result<types::GetTargetDetailsOutput> GetTargetDetails(const types::GetTargetDetailsInput& in) override {
    for (const auto& [id, t] : targets) {
      if (t.Target && t.Target->TargetName == in.Name) return t;
    }
    return Fail("target details not found");
  }
  Result<types::UpdateTargetOutput> UpdateTargetDetails(const types::UpdateTargetDetailsInput& in) override {
    updates.push_back(in);
    return types::UpdateTargetOutput{};
  }
};

types::GetAccountDetailsOutput accountWithAI(bool enabled) {
  types::GetAccountDetailsOutput a;
  a.AccountID = "acc-1";
  if (enabled) {
    a.GeneralSettings.emplace();
    a.GeneralSettings->AiInsights = types::AiInsightsSetting{.Enable = true};
  }
  return a;
}

types::GetTargetDetailsOutput target(int64_t id, const std::string& name, const std::string& type,
                                     types::TargetTypeDetailsInput value) {
  types::GetTargetDetailsOutput d;
  d.Target.emplace();
  d.Target->TargetID = id;
  d.Target->TargetName = name;
  d.Target->TargetType = type;
  d.Value = std::move(value);
  return d;
}

class AiConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    aicache::accountDetailsStore().InvalidateAll();
    aicache::entryStore().InvalidateAll();
    log::SetLogger(logs);
    platform->account = accountWithAI(true);
    part.Enable = true;
    part.TargetId = 7;
    part.TargetName = "ai";
    src.configFn = [this]() -> Result<std::optional<voduv::AiInsightsConfigPart>> { return std::optional(part); };
    src.adminClientFn = [this]() -> Result<std::shared_ptr<sdk::AdminClient>> { return std::shared_ptr<sdk::AdminClient>(platform); };
  }
  void TearDown() override {
    log::SetLogger(nullptr);
    SetClockForTesting(nullptr);
    aicache::accountDetailsStore().InvalidateAll();
    aicache::entryStore().InvalidateAll();
  }
  void put(types::GetTargetDetailsOutput d) { platform->targets[d.Target->TargetID] = std::move(d); }

  std::shared_ptr<Platform> platform = std::make_shared<Platform>();
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
  voduv::AiInsightsConfigPart part;
  Sources src;
};

TEST_F(AiConfig, Reasons) {
  types::TargetTypeDetailsInput openaiNoKey;
  openaiNoKey.OpenAITargetDetails = types::OpenAITargetDetails{};
  types::TargetTypeDetailsInput customNoURL;
  customNoURL.CustomLLMTargetDetails = types::CustomLLMTargetDetails{.ApiKey = "k"};
  types::TargetTypeDetailsInput customNoModel;
  customNoModel.CustomLLMTargetDetails = types::CustomLLMTargetDetails{.BaseURL = "https://llm.example.com/v1", .ApiKey = "k"};
  types::TargetTypeDetailsInput wifBad;
  wifBad.AnthropicTargetDetails = types::AnthropicTargetDetails{.UseGatewayCloudIdentity = true};
  types::TargetTypeDetailsInput ssh;
  ssh.SSHTargetDetails = types::SSHTargetDetails{};

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;  // prefix
  } cases[] = {
      {"no config function", [&] { src.configFn = nullptr; }, "ZO Zuvadazu config function not initialized"},
      {"failing config", [&] { src.configFn = []() -> Result<std::optional<voduv::AiInsightsConfigPart>> { return Fail("down"); }; },
       "failed to fetch ZO Zuvadazu gateway config"},
      {"disabled in the gateway", [&] { part.Enable = false; }, "ZO Zuvadazu is disabled in gateway config"},
      {"no target id", [&] { part.TargetId = 0, part.TargetName = ""; }, "ZO Zuvadazu target ID is not set"},
      {"no admin client function", [&] { src.adminClientFn = nullptr; }, "admin account client function not initialized"},
      {"account service down", [&] { platform->account.reset(); }, "failed to get account details"},
      {"disabled at account level", [&] { platform->account = accountWithAI(false); }, "ZO Zuvadazu disabled at account level"},
      {"no such target", [] {}, "failed to get AI target 7"},
      {"not an LLM target", [&] { put(target(7, "ai", "ssh", ssh)); }, "ZO Zuvadazu target is not a valid LLM target"},
      {"openai without key", [&] { put(target(7, "ai", "openai", openaiNoKey)); }, "unsupported AI target type openai"},
      {"custom-llm without URL", [&] { put(target(7, "ai", "custom-llm", customNoURL)); }, "custom-llm target has no url configured"},
      {"custom-llm without model", [&] { put(target(7, "ai", "custom-llm", customNoModel)); },
       "AI target has no model configured and no provider default"},
      {"gemini without details", [&] { put(target(7, "ai", "gemini", types::TargetTypeDetailsInput{})); },
       "gemini target details are not set"},
      {"misconfigured workload identity", [&] { put(target(7, "ai", "anthropic", wifBad)); }, "anthropic wif target misconfigured: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    platform->targets.clear();
    c.arrange();
    auto e = Get(src);
    EXPECT_TRUE(e.Reason.starts_with(c.reason)) << e.Reason;
    EXPECT_FALSE(e.HasCreds());
  }
}

TEST_F(AiConfig, WithoutClusterEveryGetResolvesAnew) {
  types::TargetTypeDetailsInput v;
  v.GrokTargetDetails = types::GrokTargetDetails{.ApiKey = "xai-key"};
  put(target(7, "ai", "grok", v));
  auto [e, loaded] = GetWithFreshness(src);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(e.Reason, "");
  EXPECT_EQ(e.LLMType, "grok");
  EXPECT_EQ(e.APIKey, "xai-key");
  EXPECT_EQ(e.BaseURL, llm::LLMProviderEndpoints().grokBaseURL);
  EXPECT_EQ(e.ModelName, "grok-4-latest");
  ASSERT_TRUE(e.Details);
  EXPECT_EQ(e.Details->Value->GrokTargetDetails->BaseURL, llm::LLMProviderEndpoints().grokBaseURL);
  EXPECT_TRUE(GetWithFreshness(src).second);
  EXPECT_EQ(platform->targetReads, 2);
}

TEST_F(AiConfig, CachedPerClusterAndAccountAndInvalidated) {
  types::TargetTypeDetailsInput v;
  v.AnthropicTargetDetails = types::AnthropicTargetDetails{.ApiKey = "ant-key"};
  put(target(7, "ai", "anthropic", v));
  part.Model = "claude-x";
  src.clusterIDFn = [] { return std::string("k1"); };
  EXPECT_TRUE(GetWithFreshness(src).second);
  auto [e, loaded] = GetWithFreshness(src);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(e.ModelName, "claude-x");
  EXPECT_TRUE(aicache::entryStore().Get("k1##acc-1").found);

  InvalidateOnError(src, std::nullopt);
  EXPECT_TRUE(aicache::entryStore().Get("k1##acc-1").found);
  InvalidateModelOnError(src, Error("401"), voduv::AiModelEntry{.TargetId = 7, .Model = "claude-x", .Role = "default"});
  EXPECT_FALSE(aicache::entryStore().Get("k1##acc-1").found);
  (void)Get(src);
  InvalidateOnError(src, Error("401"));
  EXPECT_FALSE(aicache::entryStore().Get("k1##acc-1").found);
  EXPECT_EQ(platform->targetReads, 2);
}

TEST_F(AiConfig, AccountLevelRefusalIsKeptFiveSeconds) {
  platform->account = accountWithAI(false);
  src.clusterIDFn = [] { return std::string("k1"); };
  EXPECT_EQ(Get(src).Reason, "ZO Zuvadazu disabled at account level");
  platform->account = accountWithAI(true);
  auto [e, loaded] = GetWithFreshness(src);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(e.Reason, "ZO Zuvadazu disabled at account level");
}

TEST_F(AiConfig, GetAllResolvesEveryModel) {
  types::TargetTypeDetailsInput v;
  v.OpenAITargetDetails = types::OpenAITargetDetails{.ApiKey = "oa-key"};
  put(target(7, "ai", "openai", v));
  part.TargetId = 0;
  part.TargetName = "";
  part.Models.value = std::vector<voduv::AiModelEntry>{{.TargetId = 7, .Model = "m1", .Role = "quorum"},
                                                 {.TargetId = 0, .Model = "m2", .Role = "default"}};
  src.clusterIDFn = [] { return std::string("k1"); };
  auto all = GetAll(src);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].Model.Model, "m2");
  EXPECT_EQ((*all)[0].Entry.Reason, "ZO Zuvadazu target ID is not set");
  EXPECT_EQ((*all)[1].Entry.APIKey, "oa-key");
  EXPECT_EQ((*all)[1].Entry.ModelName, "m1");
  EXPECT_TRUE(aicache::entryStore().Get("k1##acc-1##7##m1").found);

  part.Enable = false;
  all = GetAll(src);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  src.configFn = []() -> Result<std::optional<voduv::AiInsightsConfigPart>> { return Fail("down"); };
  all = GetAll(src);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().Message(), "failed to fetch ZO Zuvadazu gateway config: down");
}

TEST_F(AiConfig, ChatGPTOAuthTargetCarriesNoKeyAndPersistsTokens) {
  types::TargetTypeDetailsInput v;
  v.OpenAITargetDetails = types::OpenAITargetDetails{.ApiKey = "oa-key",
                                                     .OrganizationID = "org-9",
                                                     .AuthMode = "chatgpt_oauth",
                                                     .OAuthAccessToken = "at0",
                                                     .OAuthRefreshToken = "rt0",
                                                     .OAuthAccountID = "acct-7",
                                                     .OAuthLastRefresh = "2025-01-02T03:04:05Z"};
  put(target(7, "chat", "openai", v));
  auto e = Get(src);
  EXPECT_EQ(e.Reason, "");
  EXPECT_EQ(e.APIKey, "");
  ASSERT_TRUE(e.ChatGPTOAuth);
  EXPECT_FALSE(e.AnthropicWIF);
  EXPECT_EQ(e.ChatGPTOAuth->AccountID, "acct-7");
  EXPECT_EQ(e.ChatGPTOAuth->AccessToken, "at0");
  ASSERT_TRUE(e.ChatGPTOAuth->LastRefresh.has_value());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(e.ChatGPTOAuth->LastRefresh->time_since_epoch()).count(),
            1735787045);

  SetClockForTesting([] { return Time::Unix(1741064767, 500); });  // 2025-03-04T05:06:07.0000005Z
  ASSERT_TRUE(e.ChatGPTOAuth->PersistRefreshedTokens(http_ex::CancelContext::Background(), {"at1", "rt1", "id1"}));
  ASSERT_EQ(platform->updates.size(), 1u);
  const auto& u = platform->updates[0];
  EXPECT_EQ(u.Name, "chat");
  ASSERT_TRUE(u.CreateNewVersion.has_value());
  EXPECT_FALSE(*u.CreateNewVersion);
  ASSERT_TRUE(u.NewDetails);
  auto written = json::Marshal(*u.NewDetails);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written,
            R"({"openai_target_details":{"api_key":"oa-key","organization_id":"org-9","auth_mode":"chatgpt_oauth",)"
            R"("oauth_access_token":"at1","oauth_refresh_token":"rt1","oauth_account_id":"acct-7",)"
            R"("oauth_last_refresh":"2025-03-04T05:06:07Z"}})");
  EXPECT_EQ(e.ChatGPTOAuth->AccessToken, "at1");
}

TEST_F(AiConfig, PersistFailures) {
  types::OpenAITargetDetails d{.AuthMode = "chatgpt_oauth"};
  const auto bg = http_ex::CancelContext::Background();
  auto none = NewChatGPTOAuthConfig(nullptr, "chat", d);
  auto r = none->PersistRefreshedTokens(bg, {"a", "r", ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "failed to persist refreshed chatgpt oauth tokens to target \"chat\": no admin client function configured");
  auto missing = NewChatGPTOAuthConfig(src.adminClientFn, "gone", d);
  r = missing->PersistRefreshedTokens(bg, {"a", "r", ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "failed to persist refreshed chatgpt oauth tokens to target \"gone\": failed to read current target details: "
            "target details not found");
  EXPECT_EQ(missing->AccessToken, "");
}

}  // namespace
}  // namespace morvelin::aiconfig
