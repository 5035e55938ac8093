#include "platform/azure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/endpoints.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::azure {
namespace {

using testing::ScopedEnv;

TEST(AzureEnvironment, SecretOrFederatedTokenNeedTenantAndClient) {
  ScopedEnv tenant("AZURE_TENANT_ID", "tn");
  ScopedEnv client("AZURE_CLIENT_ID", "cl");
  ScopedEnv file("AZURE_FEDERATED_TOKEN_FILE", "/var/run/token");
  {
    ScopedEnv secret("AZURE_CLIENT_SECRET", "s");
    auto c = EnvironmentCredentialFromEnv();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->clientSecret, "s");
    EXPECT_EQ(c->federatedTokenFile, "") << "the secret wins";
  }
  ScopedEnv noSecret("AZURE_CLIENT_SECRET", nullptr);
  EXPECT_EQ(EnvironmentCredentialFromEnv()->federatedTokenFile, "/var/run/token");
  ScopedEnv noTenant("AZURE_TENANT_ID", nullptr);
  EXPECT_FALSE(EnvironmentCredentialFromEnv());
}

TEST(AzureEnvironment, ClientCredentialsTokenRequests) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  srv->Route("POST", "/tn/oauth2/v2.0/token", fake::Reply::Json(200, R"({"access_token":"az-at"})"));
  SetEndpoints(Endpoints{.azureAuthority = srv->BaseUrl()});
  auto token = EnvironmentToken({"tn", "cl", "se cret", ""}, "https://management.azure.com/.default");
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "az-at");
  EXPECT_EQ(srv->Requests()[0].body,
            "client_id=cl&client_secret=se+cret&grant_type=client_credentials&scope=https%3A%2F%2Fmanagement.azure.com%"
            "2F.default");

  const test_env::ScratchDir dir("azure-fed");
  const std::filesystem::path path = dir.File("token");
  std::ofstream(path) << "fed.jwt\n";
  ASSERT_TRUE(EnvironmentToken({"tn", "cl", "", path.string()}, "s"));
  auto form = urlx::ParseQuery(srv->Requests()[1].body).value();
  EXPECT_EQ(form["client_assertion"], std::vector<std::string>{"fed.jwt"});
  EXPECT_EQ(form["client_assertion_type"],
            std::vector<std::string>{"urn:ietf:params:oauth:client-assertion-type:jwt-bearer"});
  EXPECT_FALSE(form.contains("client_secret"));
  std::filesystem::remove(path);

  srv->Route("POST", "/tn/oauth2/v2.0/token",
             fake::Reply::Json(401, R"({"error":"invalid_client","error_description":"AADSTS7000215: bad secret"})"));
  EXPECT_EQ(EnvironmentToken({"tn", "cl", "x", ""}, "s").error().Message(),
            "the identity platform answered status 401 for client cl: AADSTS7000215: bad secret");
  SetEndpoints(std::nullopt);
}

}  // namespace
}  // namespace morvelin::platform::azure
