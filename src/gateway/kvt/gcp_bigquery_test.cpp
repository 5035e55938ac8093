/*
 * Checks the choice of project without any network, then the permission check against a TLS fake
 * of Cloud Resource Manager. The fixture points the shared HTTP client and base URL at the fake
 * and records log lines, and its TearDown puts these settings back, since they belong to the whole
 * process. The decision table drives bigQueryToolAccess end to end and compares the decision, the
 * log and the request sent.
 */
#include "gateway/kvt/gcp_bigquery.h"

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/log/testing.h"

namespace morvelin::kvt {
namespace {

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

// Credentials JSON whose encoded_key is the base64 of a key JSON naming the project; gcpProjectID
// has to undo both layers.
std::string encodedKeyCreds(const std::string& project) {
  return R"({"encoded_key":")" + urlx::Base64StdEncode(R"({"type":"service_account","project_id":")" + project + R"("})") +
         R"(","id":"k1"})";
}

TEST(GCPProject, CandidatesInOrder) {
  types::GcpTargetDetails email;
  email.GCPServiceAccountEmail = "agent@email-project.iam.gserviceaccount.com";
  types::GcpTargetDetails keyed;
  // A key that decodes and parses but names an invalid id: the capitals rule it out, so the base64
  // key is reached before the e-mail.
  keyed.GCPServiceAccountKey = urlx::Base64StdEncode(R"({"project_id":"Upper-Case-1"})");
  keyed.GCPServiceAccountKeyBase64 = urlx::Base64StdEncode(R"({"project_id":"base64-project"})");
  keyed.GCPServiceAccountEmail = email.GCPServiceAccountEmail;
  types::GcpTargetDetails plainKey;
  // Not base64-encoded, unlike the key above, so both forms of this field are covered.
  plainKey.GCPServiceAccountKey = R"({"project_id":"plain-key-project"})";
  // In the length rows "abcde" has 5 characters and fails, the id of 30 passes and the one of 31
  // fails. An invalid id yields "" where details is null, for want of an e-mail to fall back on.
  struct Case {
    const char* name;
    std::string creds;
    const types::GcpTargetDetails* details;
    const char* want;
  } cases[] = {
      {"encoded key wins over the e-mail", encodedKeyCreds("key-project"), &email, "key-project"},
      {"capital letters skipped", encodedKeyCreds("Key-Project"), &email, "email-project"},
      {"five characters skipped", encodedKeyCreds("abcde"), &email, "email-project"},
      {"trailing hyphen skipped", encodedKeyCreds("abcdef-"), nullptr, ""},
      {"thirty characters kept", encodedKeyCreds("a23456789012345678901234567890"), nullptr, "a23456789012345678901234567890"},
      {"thirty-one skipped", encodedKeyCreds("a234567890123456789012345678901"), nullptr, ""},
      {"invalid key skipped, base64 key next", "", &keyed, "base64-project"},
      {"plain JSON key", "{}", &plainKey, "plain-key-project"},
      {"not JSON", "garbage", nullptr, ""},
      {"e-mail of no service account", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gcpProjectID(c.creds, c.details), c.want) << c.name;
  }
}

TEST(GCPProject, DefaultsAndPromptContext) {
  auto creds = encodedKeyCreds("my-project-1");
  auto defaults = bigQueryArgDefaults(creds, nullptr);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, (std::map<std::string, std::string>{{"projectId", "my-project-1"}}));
  EXPECT_EQ(ServicePromptContext("gcp", nullptr, creds),
            "Default GCP project: my-project-1. A request that names no project acts on my-project-1.");
  EXPECT_EQ(ServicePromptContext("aws", nullptr, creds), "");
  // "{}" parses but holds no encoded key, so there is no project and no default.
  EXPECT_FALSE(bigQueryArgDefaults("{}", nullptr));
  EXPECT_EQ(ServicePromptContext("gcp", nullptr, "{}"), "");
  // Without a project the tools are offered without asking anyone.
  auto d = bigQueryToolAccess(bg, "tok", "{}", nullptr);
  EXPECT_TRUE(d.offer);
  EXPECT_TRUE(d.hidden.empty());
}

class BigQueryAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pki = fake::TestPki::Create();
    if (!pki) MORVELIN_SKIP_UNLESS_CI("no test CA: " + pki.error().Message());
    pki_ = std::move(*pki);
    srv = fake::FakeServer::Start({.tls = true, .pki = &pki_});
    if (!srv) MORVELIN_SKIP_UNLESS_CI("the fake Cloud Resource Manager could not start");
    // The fake's certificate comes from the test CA, so the client needs that root before it can
    // connect.
    gcpCRMHTTPClient().SetTls({.rootsPem = pki_.caCertPem});
    SetCloudResourceManagerURLForTesting(srv->BaseUrl());
    log::SetLogger(logs);
  }
  void TearDown() override {
    log::SetLogger(nullptr);
    SetCloudResourceManagerURLForTesting("");
    gcpCRMHTTPClient().SetTls({});
  }
  // Declared before srv, which is started with a pointer to it: members are destroyed in reverse
  // order, so the server goes first.
  fake::TestPki pki_;
  std::unique_ptr<fake::FakeServer> srv;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
  const std::string path = "/v1/projects/my-project-1:testIamPermissions";
};

TEST_F(BigQueryAccess, DecisionTable) {
  auto granted = [](const std::string& list) { return fake::Reply::Json(200, R"({"permissions":[)" + list + "]}"); };
  fake::Reply slow = granted(R"("mcp.tools.call")");
  // Longer than the two-second limit of the check, so this reply comes too late.
  slow.delay = std::chrono::milliseconds(3000);
  struct Case {
    const char* name;
    fake::Reply reply;
    bool offer;
    std::vector<std::string> hidden;
    const char* warning;  // "" for none
  } cases[] = {
      {"all granted", granted(R"("mcp.tools.call","bigquery.tables.updateData","bigquery.jobs.create")"), true, {}, ""},
      {"no table writes", granted(R"("mcp.tools.call","bigquery.tables.getData")"), true, {"execute_sql"}, ""},
      {"no tool use", granted(R"("bigquery.tables.getData")"), false, {}, ""},
      {"nothing granted", fake::Reply::Json(200, "{}"), true, {}, ""},
      {"service disabled", fake::Reply::Json(403, R"({"error":{"code":403,"message":"x","status":"PERMISSION_DENIED","details":[{"reason":"SERVICE_DISABLED"}]}})"),
       true, {}, ""},
      {"access not configured", fake::Reply::Json(403, R"({"error":{"code":403,"errors":[{"reason":"accessNotConfigured"}]}})"),
       true, {}, ""},
      {"other refusal", fake::Reply::Json(403, R"({"error":{"code":403,"errors":[{"reason":"forbidden"}]}})"), true, {},
       "WARN: KVT: BigQuery permission check for project my-project-1 failed, offering all BigQuery tools: IAM permission check returned HTTP 403"},
      {"slow", slow, true, {},
       "WARN: KVT: BigQuery permission check for project my-project-1 failed, offering all BigQuery tools: IAM permission check did not finish within 2s"},
      {"garbage", fake::Reply::Json(200, "{\"permissions\":"), true, {},
       "WARN: KVT: BigQuery permission check for project my-project-1 failed, offering all BigQuery tools: IAM permission check failed: unexpected end of JSON input"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Log and request list are emptied in each round, so that the counts below concern this row
    // alone.
    logs->Clear();
    srv->ClearRequests();
    srv->Route("POST", path, c.reply);
    auto d = bigQueryToolAccess(bg, "ya29.secret-token", encodedKeyCreds("my-project-1"), nullptr);
    EXPECT_EQ(d.offer, c.offer);
    EXPECT_EQ(d.hidden, c.hidden);
    auto lines = logs->Lines();
    // An empty warning also covers rows that log through Debugf: such lines are expected not to be
    // recorded.
    if (*c.warning) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.warning);
    } else {
      // front() is evaluated only when the expectation fails, and then there is a line to show.
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
    for (const auto& l : lines) EXPECT_EQ(l.find("secret-token"), std::string::npos) << l;
    auto reqs = srv->Requests();
    // One request per decision, the slow and failing rows included, so nothing is retried. The
    // assertion also guards reqs[0] below.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer ya29.secret-token");
    EXPECT_EQ(reqs[0].body,
              R"({"permissions":["mcp.tools.call","bigquery.tables.updateData","bigquery.jobs.create","bigquery.tables.getData","bigquery.datasets.get"]})");
  }
}

TEST_F(BigQueryAccess, CallerContextEndedIsItsOwnError) {
  fake::Reply slow = fake::Reply::Json(200, "{}");
  slow.delay = std::chrono::milliseconds(1500);
  srv->Route("POST", path, slow);
  // The caller's 200 ms run out before the reply at 1500 ms and before the check's own two
  // seconds, so the error must be the context's own and not "did not finish within 2s".
  auto ctx = bg.WithTimeout(Milliseconds(200));
  auto r = checkBigQueryAccess(ctx, "tok", "my-project-1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context deadline exceeded");
}

}  // namespace
}  // namespace morvelin::kvt
