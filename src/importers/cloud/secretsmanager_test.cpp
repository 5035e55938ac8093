#include "importers/cloud/secretsmanager.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "core/json.h"
#include "core/scoped_env.h"
#include "fake/cloud/secrets_manager.h"
#include "importers/testing/runner_testing.h"

namespace morvelin::importer::cloud {
namespace {

using testing::Drained;
using testing::RecordingLog;
using testing::RunAndDrain;

class SecretsManagerImport : public ::testing::Test {
 protected:
  SecretsManagerImport() {
    if (!sm_.server && std::getenv("CI")) ADD_FAILURE() << "the fake store did not start";
    sm_.entries = {{"db", "pw-db"}, {"gone", "pw-gone"}, {"api", R"({"k":"v"})"}};
    sm_.failing = {"gone"};
  }
  Drained run(const std::string& extra, http_ex::CancelContext ctx = http_ex::CancelContext::Background()) {
    awsSMFetcher f;
    auto ok = json::Unmarshal(R"({"key":"AKIDTESTKEY","secret":"test-secret-access-key","region":"us-east-1")" + extra +
                                  "}",
                              f);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    return RunAndDrain(f, NewFetcherInput(ctx, &log_, nullptr, 1));
  }
  std::string endpoint() { return R"(,"endpoint":")" + sm_.server->BaseUrl() + "\""; }

  fake::aws::FakeSecretsManager sm_;
  RecordingLog log_;
};

TEST_F(SecretsManagerImport, ReadsEveryPageAndSkipsAnUnreadableValue) {
  ASSERT_TRUE(sm_.server);
  ::morvelin::testing::ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", sm_.pki.caCertPem.c_str());
  auto d = run(endpoint());
  ASSERT_TRUE(d.result) << d.result.error().Message();
  ASSERT_EQ(d.secrets.size(), 2u);
  EXPECT_EQ(d.secrets[0].Name, "db");
  EXPECT_EQ(d.secrets[0].Metadata, fake::aws::FakeSecretsManager::arn(0));
  ASSERT_EQ(d.secrets[0].Versions.size(), 1u);
  EXPECT_EQ(d.secrets[0].Versions[0].Value, "pw-db");
  EXPECT_EQ(d.secrets[0].Versions[0].Version, "1");
  EXPECT_EQ(d.secrets[1].Name, "api");
  EXPECT_EQ(d.secrets[1].Versions[0].Value, R"({"k":"v"})");
  // Page one, its two values, page two by its token alone, its value.
  auto bodies = sm_.Bodies();
  ASSERT_EQ(bodies.size(), 5u);
  EXPECT_EQ(bodies[0], "{}");
  EXPECT_EQ(bodies[1], R"({"SecretId":")" + fake::aws::FakeSecretsManager::arn(0) + "\"}");
  EXPECT_EQ(bodies[3], R"({"NextToken":"2"})");
  EXPECT_EQ(log_.Lines(),
            std::vector<std::string>{"ERROR operation error Secrets Manager: GetSecretValue, https response error "
                                     "StatusCode: 400, RequestID: , ResourceNotFoundException: Secrets Manager can't "
                                     "find the specified secret."});
  EXPECT_EQ(log_.Joined().find("test-secret-access-key"), std::string::npos);
}

TEST_F(SecretsManagerImport, CertificateChecksAndFailures) {
  ASSERT_TRUE(sm_.server);
  // Without trust in the test CA the listing fails, unless checks are off.
  auto d = run(endpoint());
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.result.error().Message().starts_with(
      "can't list secrets: operation error Secrets Manager: ListSecrets, https response error: "))
      << d.result.error().Message();
  d = run(endpoint() + R"(,"disable_ssl":true)");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(d.secrets.size(), 2u);

  sm_.creds.SecretAccessKey = "another";
  d = run(endpoint() + R"(,"disable_ssl":true)");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(),
            "can't list secrets: operation error Secrets Manager: ListSecrets, https response error StatusCode: 400, "
            "RequestID: , UnrecognizedClientException: The security token included in the request is invalid.");
  EXPECT_TRUE(d.secrets.empty());
}

// A next token handed back a second time would have the import list the
// same pages for ever: it ends with an error.
TEST_F(SecretsManagerImport, ATokenHandedBackAgainEndsTheListing) {
  ASSERT_TRUE(sm_.server);
  sm_.server->Route("POST", "/", fake::Reply::Json(200, R"({"SecretList":[],"NextToken":"2"})"));
  auto d = run(endpoint() + R"(,"disable_ssl":true)");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "can't list secrets: list secrets: the server handed back a page token it already gave");
}

TEST_F(SecretsManagerImport, ACancelledRunStops) {
  ASSERT_TRUE(sm_.server);
  std::stop_source stop;
  stop.request_stop();
  auto d = run(endpoint() + R"(,"disable_ssl":true)", http_ex::CancelContext::Background().WithStop(stop.get_token()));
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.secrets.empty());
}

TEST(SecretsManagerRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("secretsmanager");
  ASSERT_TRUE(f);
  EXPECT_NE(dynamic_cast<awsSMFetcher*>(f->get()), nullptr);
  EXPECT_EQ((*f)->GetFetcherType(), "AWS Secrets Manager");
}

}  // namespace
}  // namespace morvelin::importer::cloud
