/*
 * Tests the identity-token sources and the exchange against local fakes. The exchange tests share
 * a fixture with a fake token endpoint, the file tests point the path override at a scratch file,
 * and the cloud tests use either injected lambdas or fake metadata and STS servers. Overrides,
 * platform endpoints, the logger and environment variables are process-wide, so a test that
 * changes one has to put it back or later tests see it. Many error messages are compared whole, so
 * rewording one in the implementation means changing it here as well.
 */
#include "llm/wif_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/testing/loopback_listener.h"
#include "platform/endpoints.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/scoped_env.h"
#include "core/testing/scratch_dir.h"
#include "fake/cloud/aws_sts.h"
#include "fake/cloud/cloud_metadata.h"
#include "infra/log/testing.h"
#include "llm/testing/fake_providers.h"
#include "llm/testing/fake_wif.h"

namespace morvelin::llm {
namespace {

using fake::Reply;
using testing::FakeTokenEndpoint;
using testing::TokenReply;

// The values are positional and must follow the member order of AnthropicWIFParams: organization,
// service account, federation rule, workspace, then the source name. With the default empty
// workspace the request carries no workspace_id.
AnthropicWIFParams params(std::string workspace = "") {
  return {"org-1", "sa-1", "fr-1", std::move(workspace), "file", ""};
}

// Empty on success, so comparing with an expected message also fails when the call unexpectedly
// succeeds.
std::string messageOf(const auto& r) { return r ? std::string() : r.error().Message(); }

// Passes assertions straight to the exchange; no identity-token source takes part in these tests.
class WIFExchange : public ::testing::Test {
 protected:
  // The server has to start first: the endpoint registers its route on it, and the client reads
  // its TLS settings only afterwards.
  void SetUp() override {
    fp_ = testing::FakeProviders::Start();
    ASSERT_NE(fp_, nullptr) << "the fake provider server did not start";
    ep_ = std::make_unique<FakeTokenEndpoint>(*fp_->srv);
    client_ = std::make_unique<http_ex::HttpClient>(http_ex::ClientOptions{
        .timeout = Seconds(20), .followRedirects = false, .tls = LLMModelEndpoints().tls});
  }
  Result<AnthropicWIFToken> exchange(const std::string& assertion, const AnthropicWIFParams& p = params()) {
    return exchangeAnthropicWIFToken(http_ex::CancelContext::Background(), *client_, assertion, start_, p);
  }
  // Declared first and therefore destroyed last, after the client and the endpoint that use the
  // server.
  std::unique_ptr<testing::FakeProviders> fp_;
  std::unique_ptr<FakeTokenEndpoint> ep_;
  std::unique_ptr<http_ex::HttpClient> client_;
  // A fixed start makes the expected expiry exact, with no clock read in the test.
  WIFClock::time_point start_ = WIFClock::time_point(std::chrono::seconds(1'700'000'000));
};

TEST_F(WIFExchange, SendsTheJWTBearerGrantAndReadsTheToken) {
  ep_->Answer([](int) { return TokenReply("access-1", 600, "user:inference org:admin"); });
  auto t = exchange("id.token.x");
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->AccessToken, "access-1");
  EXPECT_EQ(t->ExpiresAt, start_ + std::chrono::seconds(600));
  EXPECT_EQ(t->Scope, "user:inference org:admin");

  // The second request differs in the assertion and the workspace, so the bodies below show
  // workspace_id both left out and appended at the end.
  ASSERT_TRUE(exchange("id.token.y", params("ws-9")));
  auto reqs = fp_->srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/oauth/token");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  // Compared as raw text, so the order of the members counts as well as their values.
  EXPECT_EQ(reqs[0].body,
            R"({"grant_type":"urn:ietf:params:oauth:grant-type:jwt-bearer","assertion":"id.token.x",)"
            R"("federation_rule_id":"fr-1","organization_id":"org-1","service_account_id":"sa-1"})");
  EXPECT_EQ(reqs[1].body,
            R"({"grant_type":"urn:ietf:params:oauth:grant-type:jwt-bearer","assertion":"id.token.y",)"
            R"("federation_rule_id":"fr-1","organization_id":"org-1","service_account_id":"sa-1","workspace_id":"ws-9"})");
}

TEST_F(WIFExchange, TokenURLOverrideIsUsed) {
  // Shares the first server's PKI, so that the client made in SetUp can accept this server's
  // certificate too.
  auto other = fake::FakeServer::Start({.tls = true, .pki = &fp_->pki});
  ASSERT_NE(other, nullptr);
  FakeTokenEndpoint ep(*other);
  SetAnthropicWIFOverrides({.tokenURL = other->BaseUrl() + "/v1/oauth/token"});
  auto t = exchange("a.b.c");
  // Reset before the assertion: a failing ASSERT leaves the test at once, and the override would
  // stay set for the tests after it.
  SetAnthropicWIFOverrides({});
  ASSERT_TRUE(t) << t.error().Message();
  // One exchange here and none at the default endpoint: the override replaces the default URL
  // rather than adding a second attempt.
  EXPECT_EQ(ep.exchanges.load(), 1);
  EXPECT_EQ(ep_->exchanges.load(), 0);
}

TEST_F(WIFExchange, RepliesThatAreNoToken) {
  const std::string shape = "anthropic wif token exchange: unexpected token response shape";
  // The 200 replies must all end in the same shape error, whichever check stops them: 0 and -5 are
  // whole numbers and fail only the positive-lifetime test, while the numeric access token fails
  // the type check. Other statuses report just their number.
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"expires_in 0", TokenReply("t", 0), shape},
      {"expires_in negative", TokenReply("t", -5), shape},
      {"no access token", Reply::Json(200, R"({"expires_in":60})"), shape},
      {"empty access token", TokenReply("", 60), shape},
      {"not JSON", Reply::Json(200, "<html>ok</html>"), shape},
      {"access token not a string", Reply::Json(200, R"({"access_token":7,"expires_in":60})"), shape},
      {"server error", Reply::Json(503, R"({"error":{"type":"overloaded","message":"later"}})"),
       "anthropic wif token exchange: http 503"},
      {"redirect", [] {
         // Built in a lambda called on the spot, because the Location header is set after Json has
         // made the reply.
         Reply r = Reply::Json(302, "");
         r.headers = {{"Location", "/elsewhere"}};
         return r;
       }(),
       "anthropic wif token exchange: http 302"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the count of one below belongs to this case alone.
    fp_->srv->ClearRequests();
    // Capturing `c` by reference works because the exchange ends within this iteration and the
    // next Answer replaces the lambda.
    ep_->Answer([&](int) { return c.reply; });
    auto t = exchange("secret.assertion.jwt");
    EXPECT_EQ(messageOf(t), c.want) << c.name;
    // A followed redirect would show up as a second request to the same server.
    EXPECT_EQ(fp_->srv->RequestCount(), 1u) << c.name << ": exactly one request, no redirect followed";
  }
}

TEST_F(WIFExchange, DenialIsTheSentinelWithoutTheBody) {
  // The body carries a type and a message so that the whole-message comparison below proves
  // neither reaches the error.
  ep_->Answer([](int) { return Reply::Json(401, R"({"error":{"type":"authentication_error","message":"no"}})"); });
  auto t = exchange("a.b.c");
  ASSERT_FALSE(t);
  EXPECT_TRUE(Is(t.error(), ErrAnthropicWIFExchangeDenied()));
  EXPECT_EQ(t.error().Message(),
            "anthropic wif token exchange: denied (http 401 Authentication failed); the deny reason is recorded in "
            "the Claude Console under Settings > Workload identity > Authentication history");
}

TEST_F(WIFExchange, InvalidRequestRedactsTheAssertionAndCutsTheDetail) {
  const std::string assertion = "eyJhbGciOi.secret-claims.sig";
  // The provider echoes the assertion back, the case that redaction exists for.
  ep_->Answer([&](int) {
    return Reply::Json(400, R"({"error":{"type":"invalid_grant","message":"assertion )" + assertion +
                                R"( is not trusted"}})");
  });
  auto t = exchange(assertion);
  ASSERT_FALSE(t);
  EXPECT_TRUE(Is(t.error(), ErrAnthropicWIFExchangeInvalidRequest()));
  EXPECT_EQ(t.error().Message(),
            "anthropic wif token exchange: invalid request: http 400 invalid_grant: assertion [redacted] is not trusted");

  // 600 bytes of two-byte characters after "t: ": the cut lands inside a
  // character and moves back to its start.
  std::string longMessage;
  // 300 characters of two bytes make 600 bytes, 603 with "t: ". Their lead bytes sit at odd
  // offsets from 3 on, so offset 512 is a continuation byte and the cut moves to 511.
  for (int i = 0; i < 300; ++i) longMessage += "\xc3\xa9";
  ep_->Answer([&](int) { return Reply::Json(400, R"({"error":{"type":"t","message":")" + longMessage + R"("}})"); });
  t = exchange(assertion);
  ASSERT_FALSE(t);
  // The prefix is stripped before measuring, since the 512-byte limit applies to the detail alone
  // and not to the whole message.
  const std::string prefix = "anthropic wif token exchange: invalid request: http 400 ";
  ASSERT_TRUE(t.error().Message().starts_with(prefix));
  const std::string detail = t.error().Message().substr(prefix.size());
  EXPECT_EQ(detail, "t: " + longMessage.substr(0, 508));  // 3 + 508 = 511 bytes, whole characters
  // Both sides of the limit: 512 bytes stay as they are, and 513 lose exactly one.
  EXPECT_EQ(cutAnthropicWIFText(std::string(512, 'a')), std::string(512, 'a'));
  EXPECT_EQ(cutAnthropicWIFText(std::string(513, 'a')), std::string(512, 'a'));

  // Without a JSON object both type and message stay empty, which leaves only the ": " that joins
  // them.
  ep_->Answer([](int) { return Reply::Json(400, "not json"); });
  EXPECT_EQ(messageOf(exchange(assertion)), "anthropic wif token exchange: invalid request: http 400 : ");
}

TEST(WIFRedaction, EverySecretInListOrder) {
  EXPECT_EQ(redactSecrets("a tok b tok c", {"tok"}), "a [redacted] b [redacted] c");
  // The empty secret is skipped and the next one still applies.
  EXPECT_EQ(redactSecrets("abc", {"", "b"}), "a[redacted]c");
  // List order decides, not length: once "secret" is replaced, "secret-long" no longer occurs and
  // "-long" stays.
  EXPECT_EQ(redactSecrets("secret-long", {"secret", "secret-long"}), "[redacted]-long");
  EXPECT_EQ(redactSecrets("nothing here", {}), "nothing here");
}

// ---- sources ---------------------------------------------------------------------------

class WIFFileSource : public ::testing::Test {
 protected:
  // Creates the folder but not the token file, which the missing-file test depends on.
  void SetUp() override {
    dir_ = std::filesystem::path(test_env::MakeScratchFolder("wif-file"));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "token").string();
    SetAnthropicWIFOverrides({.identityTokenFile = path_});
  }
  void TearDown() override {
    SetAnthropicWIFOverrides({});
    std::filesystem::remove_all(dir_);
  }
  // Truncation removes what a longer earlier content left behind, and the temporary stream closes
  // at the end of the statement, so the data is in the file before the source reads it.
  void write(const std::string& data) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << data; }
  std::filesystem::path dir_;
  std::string path_;
};

// The lengths surround the limit: 16384 is accepted, 16385 is the first refused, and 40000 gives
// the same message although only 16385 bytes of it are read. Content made of blanks alone is
// trimmed to nothing and reported like an empty file.
TEST_F(WIFFileSource, SizeAndBlanks) {
  struct Case {
    std::string content;
    std::string want;   // the token, or
    std::string error;  // the message
  } cases[] = {
      {std::string(16384, 'x'), std::string(16384, 'x'), ""},
      {std::string(16385, 'x'), "", "identity token file is larger than 16384 bytes"},
      {std::string(40000, 'x'), "", "identity token file is larger than 16384 bytes"},
      {" \n\t\r\n ", "", "identity token file is empty"},
      {"", "", "identity token file is empty"},
      {"\n  header.payload.sig \n", "header.payload.sig", ""},
  };
  // One object serves all the cases, so a result kept from an earlier call would show.
  fileIdentityTokenSource src;
  for (const auto& c : cases) {
    write(c.content);
    auto t = src.IdentityToken(http_ex::CancelContext::Background());
    if (c.error.empty()) {
      ASSERT_TRUE(t) << t.error().Message();
      EXPECT_EQ(*t, c.want);
    } else {
      // Prints the size instead of the content, which can be 40000 bytes long.
      EXPECT_EQ(messageOf(t), c.error) << c.content.size();
    }
  }
}

TEST_F(WIFFileSource, MissingFileAndRotation) {
  fileIdentityTokenSource src;
  auto t = src.IdentityToken(http_ex::CancelContext::Background());
  // The message is built in layers: the source's prefix, then the operation and path from osError,
  // then the system's text for the errno value.
  EXPECT_EQ(messageOf(t), "read identity token file: open " + path_ + ": No such file or directory");
  write("first");
  EXPECT_EQ(src.IdentityToken(http_ex::CancelContext::Background()).value(), "first");
  // The same source object must return the new content, so a rotated token is picked up without a
  // restart.
  write("second");
  EXPECT_EQ(src.IdentityToken(http_ex::CancelContext::Background()).value(), "second");
}

// The sources are only constructed, never asked for a token, so the cloud names need no fake
// server here.
TEST(WIFSources, SelectionByName) {
  AnthropicWIFParams p = params();
  for (const char* name : {"file", "gcp", "aws", "azure"}) {
    p.IdentityTokenSource = name;
    EXPECT_TRUE(newIdentityTokenSource(p)) << name;
  }
  p.IdentityTokenSource = "k8s";
  auto s = newIdentityTokenSource(p);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "wif_identity_token_source must be file, gcp, aws or azure");
  EXPECT_TRUE(Is(s.error(), ErrInvalidAnthropicWIFConfiguration()));
}

TEST(WIFSources, AzureScopeAndFixedRefusal) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  std::string scope;
  // The lambda copies the scope, because the view it receives need not outlive the call.
  azureIdentityTokenSource ok("api://anthropic-gw", [&](const http_ex::CancelContext&, std::string_view s) {
    scope = std::string(s);
    return Result<std::string>("entra-token");
  });
  EXPECT_EQ(ok.IdentityToken(http_ex::CancelContext::Background()).value(), "entra-token");
  EXPECT_EQ(scope, "api://anthropic-gw/.default");

  // The two checks after this belong together: the provider's text must be missing from the
  // returned error and present in the log.
  azureIdentityTokenSource refused("api://x", [](const http_ex::CancelContext&, std::string_view) {
    return Result<std::string>(Fail("AADSTS700016: application not found in tenant"));
  });
  auto t = refused.IdentityToken(http_ex::CancelContext::Background());
  EXPECT_EQ(messageOf(t), "azure identity token: entra refused the token request for the configured audience");
  EXPECT_TRUE(logger->Has("anthropic wif: azure identity token: AADSTS700016: application not found in tenant"));

  azureIdentityTokenSource empty("api://x", [](const http_ex::CancelContext&, std::string_view) {
    return Result<std::string>("");
  });
  EXPECT_EQ(messageOf(empty.IdentityToken(http_ex::CancelContext::Background())),
            "azure identity token: entra returned an empty token");
  // Takes the recorder out again, so that later tests do not log into it.
  log::SetLogger(nullptr);
}

// The injected fetchers fail directly, so the messages show just what each source adds: a prefix
// naming the cloud, or its own text for an empty AWS token.
TEST(WIFSources, CloudSourceFailuresAreWrapped) {
  awsIdentityTokenSource aws([](const http_ex::CancelContext&) { return Result<std::string>(Fail("no creds")); });
  EXPECT_EQ(messageOf(aws.IdentityToken(http_ex::CancelContext::Background())), "aws identity token: no creds");
  awsIdentityTokenSource awsEmpty([](const http_ex::CancelContext&) { return Result<std::string>(""); });
  EXPECT_EQ(messageOf(awsEmpty.IdentityToken(http_ex::CancelContext::Background())),
            "aws identity token: sts returned an empty token");
  std::string audience;
  gcpIdentityTokenSource gcp([&](const http_ex::CancelContext&, std::string_view a) {
    audience = std::string(a);
    return Result<std::string>(Fail("metadata: not on GCE"));
  });
  EXPECT_EQ(messageOf(gcp.IdentityToken(http_ex::CancelContext::Background())), "gcp identity token: metadata: not on GCE");
  // Equal only while the configured base has no trailing slash, since the source strips those
  // before it passes the audience on.
  EXPECT_EQ(audience, LLMProviderEndpoints().anthropicBaseURL);
}

TEST(WIFGCPSource, TheInstanceIdentityForTheAPIAudience) {
  auto md = fake::FakeCloudMetadata::Start();
  ASSERT_NE(md, nullptr) << "the fake metadata server did not start";
  // An empty gcloud folder, together with the unset key-file variable below, keeps credentials of
  // the developer's machine out of the search, which then reaches the fake metadata server.
  const test_env::ScratchDir gcloud("mv-gcloud-empty");
  const std::string& dir = gcloud.path();
  morvelin::testing::ScopedEnv noKeyFile("GOOGLE_APPLICATION_CREDENTIALS", nullptr);
  morvelin::testing::ScopedEnv noGcloud("CLOUDSDK_CONFIG", dir.c_str());
  // Served with a newline that the result must not have. The source does not trim, so
  // newGCPIdentityToken has to deliver the token already trimmed.
  md->GcpIdentity("gcp.identity.jwt\n");
  gcpIdentityTokenSource src(newGCPIdentityToken);
  auto t = src.IdentityToken(http_ex::CancelContext::Background());
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(*t, "gcp.identity.jwt");
  auto reqs = md->Server().Requests();
  // Only the last request is inspected, as finding the credentials may send requests of its own
  // before it.
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().query["audience"], std::vector<std::string>{LLMProviderEndpoints().anthropicBaseURL});
  EXPECT_EQ(reqs.back().Header("Metadata-Flavor"), "Google");
}

TEST(WIFAWSRegion, ConfiguredThenLookupThenDefaultWithWarning) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  int lookups = 0;
  // The comma operator counts the call and then yields the name, so `lookups` shows whether the
  // lookup ran at all.
  auto named = [&](const http_ex::CancelContext&) -> Result<std::string> { return ++lookups, "eu-central-1"; };
  EXPECT_EQ(anthropicWIFAWSRegion(http_ex::CancelContext::Background(), "ap-south-1", named), "ap-south-1");
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(anthropicWIFAWSRegion(http_ex::CancelContext::Background(), "", named), "eu-central-1");

  // A lookup that never answers ends with its context, which carries the
  // two-second limit.
  std::optional<http_ex::CancelContext::Clock::time_point> deadline;
  // Does not really wait: it records the deadline it was given and fails at once, so the test need
  // not spend two seconds.
  auto hangs = [&](const http_ex::CancelContext& ctx) -> Result<std::string> {
    deadline = ctx.Deadline();
    return Fail("context deadline exceeded");
  };
  // The limit is set at some moment between `before` and `after`, so the deadline must lie between
  // before + 2 s and after + 2 s, however slow the machine is.
  const auto before = http_ex::CancelContext::Clock::now();
  EXPECT_EQ(anthropicWIFAWSRegion(http_ex::CancelContext::Background(), "", hangs), "us-east-1");
  const auto after = http_ex::CancelContext::Clock::now();
  ASSERT_TRUE(deadline);
  EXPECT_GE(*deadline, before + std::chrono::seconds(2));
  EXPECT_LE(*deadline, after + std::chrono::seconds(2));
  EXPECT_GE(*deadline - before, std::chrono::seconds(2));
  EXPECT_TRUE(logger->Has(
      "anthropic wif: no aws region configured and instance metadata named none (context deadline exceeded); using "
      "us-east-1. Set AWS_REGION, or AWS_EC2_METADATA_DISABLED=true outside EC2"));
  // A lookup that succeeds with an empty name also falls back to the default, with "<nil>" as the
  // reason in the warning.
  auto blank = [](const http_ex::CancelContext&) -> Result<std::string> { return ""; };
  EXPECT_EQ(anthropicWIFAWSRegion(http_ex::CancelContext::Background(), "", blank), "us-east-1");
  EXPECT_TRUE(logger->Has("instance metadata named none (<nil>); using us-east-1"));
  log::SetLogger(nullptr);
}

TEST(WIFAWSSource, GetWebIdentityTokenSignedForTheRegion) {
  fake::aws::FakeAwsSts sts;
  sts.webIdentityToken = "aws-issued.jwt.sig";
  // The fake's own key pair, so the request is signed with credentials it knows.
  morvelin::testing::ScopedEnv key("AWS_ACCESS_KEY_ID", sts.gateway.AccessKeyID.c_str());
  morvelin::testing::ScopedEnv secret("AWS_SECRET_ACCESS_KEY", sts.gateway.SecretAccessKey.c_str());
  // A configured region skips the metadata lookup and is the one expected in the signature below.
  morvelin::testing::ScopedEnv region("AWS_REGION", "eu-west-1");
  auto t = fetchAWSWebIdentityToken(http_ex::CancelContext::Background());
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(*t, "aws-issued.jwt.sig");
  auto forms = sts.Forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]["Action"], std::vector<std::string>{"GetWebIdentityToken"});
  EXPECT_EQ(forms[0]["Audience.member.1"], std::vector<std::string>{LLMProviderEndpoints().anthropicBaseURL});
  EXPECT_EQ(forms[0]["SigningAlgorithm"], std::vector<std::string>{"RS256"});
  EXPECT_EQ(forms[0]["DurationSeconds"], std::vector<std::string>{"900"});
  EXPECT_EQ(sts.signedRegions, std::vector<std::string>{"eu-west-1"});

  // With no token in the reply the error comes from the fetcher itself; the source's "aws identity
  // token" prefix is absent because the fetcher is called directly.
  sts.webIdentityToken.clear();
  EXPECT_EQ(messageOf(fetchAWSWebIdentityToken(http_ex::CancelContext::Background())),
            "sts get-web-identity-token: no token in response");
}

// The cloud's token services take the connection and never answer: the
// fetch ends with its caller's context.
TEST(WIFSources, AFetchEndsWithItsCallersContext) {
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  const std::string peer = "http://127.0.0.1:" + std::to_string(silent.Port());
  platform::Endpoints e;
  // Both Azure endpoints point at the silent listener, so the fetch hangs whichever of them it
  // contacts first.
  e.azureImds = e.azureAuthority = peer;
  platform::SetEndpoints(e);
  struct Case {
    const char* name;
    std::function<Result<std::string>(const http_ex::CancelContext&)> fetch;
  } cases[] = {
      {"azure", [](const http_ex::CancelContext& c) { return fetchAzureIdentityToken(c, "api://x/.default"); }},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    // The deadline reaches the cloud client through the fetcher's ThreadCallScope; without that
    // the client would know nothing of the 300 ms.
    auto r = c.fetch(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)));
    EXPECT_FALSE(r) << c.name;
    // Five seconds leaves ample room for a slow machine and still fails if the fetch outlives its
    // caller's context by far.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
  platform::SetEndpoints(std::nullopt);
}

}  // namespace
}  // namespace morvelin::llm
