// The certificate-path suggester against the fake model providers.
#include "importers/active_directory/cert_path_suggester.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/testing/skip.h"
#include "importers/testing/runner_testing.h"
#include "infra/log/testing.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::importer::active_directory {
namespace {

namespace tp = llm::testing;
using fake::RecordedRequest;
using fake::Reply;

constexpr const char* kCompletions = "/openai/v1/chat/completions";

// The text of the last message of a chat request.
std::string userPrompt(const RecordedRequest& r) {
  auto body = json::ParseAny(r.body);
  if (!body) return "";
  const auto* m = body->As<AnyMap>();
  if (!m || !m->contains("messages")) return "";
  const auto* list = m->at("messages").As<AnyList>();
  if (!list || list->empty()) return "";
  const auto* last = list->back().As<AnyMap>();
  if (!last || !last->contains("content")) return "";
  const auto* text = last->at("content").As<std::string>();
  return text ? *text : "";
}

class Suggester : public ::testing::Test {
 protected:
  void SetUp() override {
    fp = tp::FakeProviders::Start();
    if (!fp) MORVELIN_SKIP_UNLESS_CI("the fake providers could not start");
    log::SetLogger(logs);
    SetCertSuggesterTimingForTesting({.sleep = [](const http_ex::CancelContext&, Duration) {}});
    fp->srv->Route("POST", kCompletions, [this](const RecordedRequest& r) { return answer(userPrompt(r)); });
  }
  void TearDown() override {
    SetCertSuggesterTimingForTesting({});
    log::SetLogger(nullptr);
  }
  // The reply for the first service of `answers` the prompt names.
  Reply answer(const std::string& prompt) {
    std::lock_guard lock(mu);
    for (const auto& [service, reply] : answers) {
      if (prompt.find("running the service: " + service) != std::string::npos) return reply;
    }
    return tp::OpenAIText(R"({"paths": []})");
  }
  std::shared_ptr<CertPathSuggester> make(const std::string& type = "openai", const std::string& model = "") {
    auto s = NewCertificatePathSuggesterWithAuth(bg, type, model, "corp.com", "", "sk-cert-0123456789",
                                                 nullptr, nullptr);
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : nullptr;
  }
  size_t asked() const { return fp->srv->Requests().size(); }
  std::vector<std::string> infos() const {
    std::vector<std::string> out;
    for (const auto& l : logs->Lines()) {
      if (l.starts_with("INFO: AI suggestion failed")) out.push_back(l.substr(6));
    }
    return out;
  }

  std::unique_ptr<tp::FakeProviders> fp;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
  std::mutex mu;
  std::map<std::string, Reply> answers;
  const http_ex::CancelContext bg = http_ex::CancelContext::Background();
};

TEST_F(Suggester, EachDirectoryOnceAndEveryAnswerKept) {
  answers = {{"apache", tp::OpenAIText(R"({"paths": ["/opt/app", "/etc/apache2"]})")},
             {"nginx", tp::OpenAIText(R"({"paths": ["/etc/nginx", "/opt/app", "/etc/nginx"]})")},
             {"cron", tp::OpenAIText(R"({"paths": []})")},
             {"redis", tp::OpenAIText(R"({"other": 1})")}};
  auto s = make();
  ASSERT_TRUE(s);
  const std::map<std::string, std::string> services = {
      {"apache", ""}, {"cron", ""}, {"nginx", "/usr/sbin/nginx"}, {"redis", "/usr/bin/redis-server"}};
  auto dirs = s->GetPathsForServices(bg, services, "Ubuntu 22.04");
  ASSERT_TRUE(dirs);
  EXPECT_EQ(*dirs, (std::vector<std::string>{"/opt/app", "/etc/apache2", "/etc/nginx"}));
  ASSERT_EQ(asked(), 4u);

  // What one question carries.
  const auto reqs = fp->srv->Requests();
  const RecordedRequest* nginx = nullptr;
  for (const auto& r : reqs) {
    if (userPrompt(r).find("nginx (binary path") != std::string::npos) nginx = &r;
  }
  ASSERT_NE(nginx, nullptr);
  EXPECT_TRUE(
      userPrompt(*nginx).starts_with("You are analyzing a Ubuntu 22.04 system running the service: nginx "
                                     "(binary path: /usr/sbin/nginx)\n\n"))
      << userPrompt(*nginx);
  EXPECT_NE(userPrompt(*nginx).find("- Return at most 5 paths\n"), std::string::npos);
  EXPECT_EQ(nginx->Header("Authorization"), "Bearer sk-cert-0123456789");
  auto body = json::ParseAny(nginx->body);
  ASSERT_TRUE(body);
  const auto& m = *body->As<AnyMap>();
  EXPECT_EQ(*m.at("model").As<std::string>(), "gpt-4o-mini");
  EXPECT_NE(nginx->body.find("\"temperature\":0.3"), std::string::npos) << nginx->body;
  EXPECT_NE(nginx->body.find("\"required\":[\"paths\"]"), std::string::npos) << nginx->body;
  EXPECT_NE(
      nginx->body.find("suggest likely file paths where certificates might be stored for various services."),
      std::string::npos);
  EXPECT_EQ(nginx->body.find("\"tools\""), std::string::npos) << "the question offers no functions";

  // The same services on a second host with the same os: all from the
  // answers kept, the empty ones included; another os asks again.
  auto again = s->GetPathsForServices(bg, services, "Ubuntu 22.04");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *dirs);
  EXPECT_EQ(asked(), 4u);
  auto other = s->GetPathsForServices(bg, {{"nginx", "/usr/sbin/nginx"}}, "Debian 12");
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, (std::vector<std::string>{"/etc/nginx", "/opt/app"}));
  EXPECT_EQ(asked(), 5u);
  EXPECT_TRUE(s->GetPathsForServices(bg, {{"nginx", "/opt/nginx/sbin/nginx"}}, "Debian 12"));
  EXPECT_EQ(asked(), 6u) << "another program path is another question";
  EXPECT_TRUE(s->GetPathsForServices(bg, {}, "Debian 12")->empty());
  EXPECT_EQ(asked(), 6u);
}

TEST_F(Suggester, AnswersThatAreNotJsonAreLoggedAndAskedAgain) {
  struct Case {
    std::string answer;
    std::string logged;
  };
  for (const Case& c : std::vector<Case>{
           {"Sure! The paths are {\"paths\": [\"/etc/web\"]}",
            "AI suggestion failed for service web on Linux: failed to parse AI response as JSON: "},
           {"```json\n{\"paths\": [\"/etc/web\"]}\n```",
            "AI suggestion failed for service web on Linux: failed to parse AI response as JSON: "},
       }) {
    logs->Clear();
    fp->srv->ClearRequests();
    answers = {{"web", tp::OpenAIText(c.answer)}};
    auto s = make();
    ASSERT_TRUE(s);
    auto dirs = s->GetPathsForServices(bg, {{"web", ""}, {"db", ""}}, "Linux");
    ASSERT_TRUE(dirs) << "a failed service is no failure of the call";
    EXPECT_TRUE(dirs->empty());
    auto lines = infos();
    ASSERT_EQ(lines.size(), 1u) << c.answer;
    EXPECT_TRUE(lines[0].starts_with(c.logged)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(", response: " + c.answer)) << lines[0];
    EXPECT_TRUE(s->GetPathsForServices(bg, {{"web", ""}, {"db", ""}}, "Linux"));
    EXPECT_EQ(asked(), 3u) << "nothing was kept for web, db was answered";
  }
}

TEST_F(Suggester, AStalledModelEndsAtTheAttemptDeadline) {
  Reply stalled = tp::OpenAIText(R"({"paths": ["/never"]})");
  stalled.delay = std::chrono::milliseconds(3000);
  answers = {{"slow", stalled}, {"fast", tp::OpenAIText(R"({"paths": ["/srv/fast"]})")}};
  SetCertSuggesterTimingForTesting(
      {.attemptTimeout = Milliseconds(150), .sleep = [](const http_ex::CancelContext&, Duration) {}});
  auto s = make();
  ASSERT_TRUE(s);
  auto dirs = s->GetPathsForServices(bg, {{"fast", ""}, {"slow", ""}}, "Linux");
  ASSERT_TRUE(dirs);
  EXPECT_EQ(*dirs, std::vector<std::string>{"/srv/fast"}) << "the other service still counts";
  auto lines = infos();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].starts_with("AI suggestion failed for service slow on Linux: AI agent query failed: LLM "
                           "request timed out: attempt deadline exceeded"))
      << lines[0];
  EXPECT_EQ(asked(), 4u) << "one question for fast, three attempts for slow";
  EXPECT_FALSE(logs->Has("sk-cert-0123456789")) << "the key never reaches the log";
}

TEST_F(Suggester, TheModelOfEveryProvider) {
  struct Case {
    std::string type, model, want;
  };
  for (const Case& c : std::vector<Case>{{"grok", "", "grok-4-latest"},
                                         {"openai", "", "gpt-4o-mini"},
                                         {"bedrock", "", "us.anthropic.claude-3-7-sonnet-20250219-v1:0"},
                                         {"anthropic", "", "claude-sonnet-4-6"},
                                         {"gemini", "", "gemini-3.5-flash"},
                                         {"mistral", "", "gemini-3.5-flash"},
                                         {"openai", "gpt-5", "gpt-5"},
                                         {"custom-llm", "local-model", "local-model"}}) {
    auto s = make(c.type, c.model);
    ASSERT_TRUE(s) << c.type;
    auto* impl = dynamic_cast<certificatePathSuggester*>(s.get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->req.ModelName, c.want) << c.type;
    EXPECT_EQ(impl->req.OrgID, "corp.com");
    EXPECT_TRUE(impl->req.DisableMemory);
    EXPECT_EQ(impl->client.MaxAttempts, 3);
    EXPECT_EQ(impl->client.LogPrefix, "AD cert-path suggester");
  }
  auto none = NewCertificatePathSuggesterWithAuth(bg, "custom-llm", "", "corp.com", "http://127.0.0.1:1/v1",
                                                  "k", nullptr, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "no model configured for llm type \"custom-llm\" and no provider default");

  // Outside tests every attempt has its deadline.
  SetCertSuggesterTimingForTesting({});
  auto plain = make();
  ASSERT_TRUE(plain);
  EXPECT_EQ(dynamic_cast<certificatePathSuggester*>(plain.get())->client.AttemptTimeout.ns,
            kCertSuggesterAttemptTimeout.ns);
  EXPECT_GT(kCertSuggesterAttemptTimeout.ns, 0);
}

types::GetTargetDetailsOutput aiTarget(const std::string& name, const std::string& type,
                                       types::TargetTypeDetailsInput value) {
  types::GetTargetDetailsOutput d;
  d.Target.emplace();
  d.Target->TargetName = name;
  d.Target->TargetType = type;
  d.Value = std::move(value);
  return d;
}

TEST(SuggesterCredentials, FromTheMigrationsAITarget) {
  importer::testing::RecordingLog log;
  EXPECT_FALSE(resolveCertAICredsAuth(std::nullopt, nullptr, &log).Usable());
  EXPECT_TRUE(log.Lines().empty()) << "no target: nothing to say";

  auto ssh = resolveCertAICredsAuth(aiTarget("box", "ssh", {}), nullptr, &log);
  EXPECT_TRUE(ssh.LLMType.empty());
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"INFO AI target type ssh is not supported for certificate path "
                                     "suggestions. Using default paths only."});

  types::TargetTypeDetailsInput openai;
  openai.OpenAITargetDetails =
      types::OpenAITargetDetails{.BaseURL = "https://llm.corp.example/v1", .ApiKey = "sk-1"};
  auto plain = resolveCertAICredsAuth(aiTarget("ai", "openai", openai), nullptr, &log);
  EXPECT_EQ(plain.LLMType, "openai");
  EXPECT_EQ(plain.APIKey, "sk-1");
  EXPECT_EQ(plain.BaseURL, "https://llm.corp.example/v1");
  EXPECT_TRUE(plain.Usable());

  types::TargetTypeDetailsInput chatgpt;
  chatgpt.OpenAITargetDetails = types::OpenAITargetDetails{.ApiKey = "sk-unused",
                                                           .AuthMode = "chatgpt_oauth",
                                                           .OAuthAccessToken = "at",
                                                           .OAuthRefreshToken = "rt"};
  auto oauth = resolveCertAICredsAuth(aiTarget("chat", "openai", chatgpt), nullptr, &log);
  EXPECT_EQ(oauth.LLMType, "openai");
  EXPECT_TRUE(oauth.APIKey.empty());
  EXPECT_TRUE(oauth.BaseURL.empty());
  ASSERT_TRUE(oauth.ChatGPTOAuth);
  EXPECT_EQ(oauth.ChatGPTOAuth->AccessToken, "at");
  ASSERT_TRUE(oauth.Usable()) << "a suggester without key";
  auto s = NewCertificatePathSuggesterWithAuth(http_ex::CancelContext::Background(), oauth.LLMType, "",
                                               "corp.com", oauth.BaseURL, oauth.APIKey, oauth.ChatGPTOAuth,
                                               oauth.AnthropicWIF);
  ASSERT_TRUE(s);
  auto* impl = dynamic_cast<certificatePathSuggester*>(s->get());
  EXPECT_TRUE(impl->req.APIKey.empty());
  EXPECT_EQ(impl->req.ChatGPTOAuth, oauth.ChatGPTOAuth);

  types::TargetTypeDetailsInput wif;
  wif.AnthropicTargetDetails = types::AnthropicTargetDetails{.UseGatewayCloudIdentity = true};
  auto broken = resolveCertAICredsAuth(aiTarget("claude", "anthropic", wif), nullptr, &log);
  EXPECT_EQ(broken.LLMType, "anthropic");
  EXPECT_FALSE(broken.Usable()) << "no suggester";
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[1].starts_with("INFO AI target claude uses Gateway Cloud Identity but is misconfigured: "))
      << lines[1];
  EXPECT_TRUE(lines[1].ends_with(". Using default paths only.")) << lines[1];
}

}  // namespace
}  // namespace morvelin::importer::active_directory
