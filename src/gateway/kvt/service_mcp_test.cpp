#include "gateway/kvt/service_mcp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/scoped_env.h"
#include "core/gotime.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "gateway/kvt/errors.h"
#include "platform/platform_testing.h"

namespace morvelin::kvt {
namespace {

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

types::TargetTypeDetailsInput awsTarget(const std::string& region) {
  types::TargetTypeDetailsInput d;
  d.AWSTargetDetails.emplace();
  d.AWSTargetDetails->AWSRegion = region;
  d.AWSTargetDetails->AWSAccessKeyID = "target-key";
  return d;
}

const char* kAWSCreds = R"({"access_key_id":"AKIA1","secret_access_key":"sk-1","security_token":"st-1"})";

TEST(BuildEnvVars, AWS) {
  morvelin::testing::ScopedEnv noEndpoint("AWS_CUSTOM_ENDPOINT", nullptr);
  const std::vector<std::string> base = {"AWS_API_MCP_SUPPRESS_DEPRECATION_WARNING=1", "AWS_ACCESS_KEY_ID=AKIA1",
                                         "AWS_SECRET_ACCESS_KEY=sk-1", "AWS_SESSION_TOKEN=st-1"};
  auto blank = awsTarget("   ");
  auto env = BuildEnvVars(bg, "aws", &blank, kAWSCreds);
  ASSERT_TRUE(env) << env.error().Message();
  EXPECT_EQ(env->env, base);
  EXPECT_TRUE(env->tempFiles.empty());

  auto regional = awsTarget("  eu-west-1 ");
  env = BuildEnvVars(bg, "aws", &regional, kAWSCreds);
  ASSERT_TRUE(env);
  auto want = base;
  want.insert(want.end(), {"AWS_REGION=eu-west-1", "AWS_DEFAULT_REGION=eu-west-1"});
  EXPECT_EQ(env->env, want);

  morvelin::testing::ScopedEnv endpoint("AWS_CUSTOM_ENDPOINT", "http://127.0.0.1:4566");
  env = BuildEnvVars(bg, "aws", &blank, R"({"access_key_id":"AKIA1"})");
  ASSERT_TRUE(env);
  EXPECT_EQ(env->env, (std::vector<std::string>{"AWS_API_MCP_SUPPRESS_DEPRECATION_WARNING=1", "AWS_ACCESS_KEY_ID=AKIA1",
                                                "AWS_SECRET_ACCESS_KEY=", "AWS_SESSION_TOKEN=",
                                                "AWS_ENDPOINT_URL=http://127.0.0.1:4566"}));

  types::TargetTypeDetailsInput none;
  EXPECT_EQ(BuildEnvVars(bg, "aws", &none, kAWSCreds).error().Message(), "target does not contain AWS details");
  auto bad = BuildEnvVars(bg, "aws", &blank, "[");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(ErrTargetQueryClientInput()));
  EXPECT_EQ(bad.error().Message(),
            "target query client input: failed to parse AWS dynamic secret credentials: unexpected end of JSON input");
}

TEST(BuildEnvVars, Azure) {
  types::TargetTypeDetailsInput sub;
  sub.AzureTargetDetails.emplace();
  sub.AzureTargetDetails->AzureSubscriptionId = "sub-1";
  const char* creds = R"({"secret":{"appId":"app","tenantId":"ten","secretText":"s3cr3t"}})";
  auto env = BuildEnvVars(bg, "azure", &sub, creds);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->env, (std::vector<std::string>{"AZURE_CLIENT_ID=app", "AZURE_CLIENT_SECRET=s3cr3t", "AZURE_TENANT_ID=ten",
                                                "AZURE_SUBSCRIPTION_ID=sub-1"}));
  env = BuildEnvVars(bg, "azure", nullptr, creds);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->env.size(), 3u);

  struct Case {
    const char* creds;
    const char* error;
  } cases[] = {
      {"{}", "missing Azure credential: secret envelope is nil"},
      {R"({"secret":{"tenantId":"t","secretText":"s"}})", "missing Azure credential: AppId"},
      {R"({"secret":{"appId":"a","secretText":"s"}})", "missing Azure credential: TenantId"},
      {R"({"secret":{"appId":"a","tenantId":"t"}})", "missing Azure credential: SecretText"},
      {"7", "failed to parse Azure credentials: json: cannot unmarshal number into Go value of type azureDynamicSecretEnvelope"},
  };
  for (const auto& c : cases) {
    auto r = BuildEnvVars(bg, "azure", nullptr, c.creds);
    ASSERT_FALSE(r) << c.creds;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(BuildEnvVars, KubernetesWritesAnOwnerOnlyKubeconfig) {
  const std::string ca = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  struct Case {
    const char* type;
    const char* endpoint;
    const char* server;
  } cases[] = {
      {"k8s", "10.0.0.1:6443", "https://10.0.0.1:6443"},
      {"eks", "https://abc.eks.example:443", "https://abc.eks.example:443"},
      {"gke", "cluster.example", "https://cluster.example"},
  };
  for (const auto& c : cases) {
    std::string creds = std::string(R"({"clusterEndpoint":")") + c.endpoint + R"(","clusterCACertificate":")" +
                        urlx::Base64StdEncode(ca) + R"(","status":{"token":"kube-token"}})";
    auto env = BuildEnvVars(bg, c.type, nullptr, creds);
    ASSERT_TRUE(env) << env.error().Message();
    ASSERT_EQ(env->tempFiles.size(), 1u);
    const std::string path = env->tempFiles[0];
    EXPECT_EQ(env->env, std::vector<std::string>{"KUBECONFIG=" + path});
    EXPECT_TRUE(path.ends_with(".yaml"));
    EXPECT_NE(path.find("/kubeconfig-"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    YAML::Node doc = YAML::Load(readFile(path));
    EXPECT_EQ(doc["apiVersion"].as<std::string>(), "v1");
    EXPECT_EQ(doc["kind"].as<std::string>(), "Config");
    EXPECT_EQ(doc["current-context"].as<std::string>(), "target-context");
    EXPECT_EQ(doc["clusters"][0]["name"].as<std::string>(), "target-cluster");
    EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), c.server);
    EXPECT_EQ(urlx::Base64StdDecode(doc["clusters"][0]["cluster"]["certificate-authority-data"].as<std::string>()).value(), ca);
    EXPECT_EQ(doc["users"][0]["name"].as<std::string>(), "target-user");
    EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "kube-token");
    EXPECT_EQ(doc["contexts"][0]["context"]["cluster"].as<std::string>(), "target-cluster");
    EXPECT_EQ(doc["contexts"][0]["context"]["user"].as<std::string>(), "target-user");
    removeTempFiles(env->tempFiles);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
  }

  struct Bad {
    const char* creds;
    const char* error;
  } bad[] = {
      {R"({"clusterCACertificate":"eA==","status":{"token":"t"}})", "missing k8s credential: ClusterEndpoint"},
      {R"({"clusterEndpoint":"h:1","status":{"token":"t"}})", "missing k8s credential: ClusterCACertificate"},
      {R"({"clusterEndpoint":"h:1","clusterCACertificate":"eA=="})", "missing k8s credential: Status.Token"},
      {R"({"clusterEndpoint":"h:1","clusterCACertificate":"%%%","status":{"token":"t"}})",
       "failed to write kubeconfig: failed to decode cluster CA certificate: illegal base64 data at input byte 0"},
  };
  for (const auto& b : bad) {
    auto r = BuildEnvVars(bg, "k8s", nullptr, b.creds);
    ASSERT_FALSE(r) << b.creds;
    EXPECT_EQ(r.error().Message(), b.error);
  }
}

// A service-account key in the secret: a JWT signed with the key is
// exchanged for an access token at the key's own token endpoint.
TEST(BuildEnvVars, GCPEncodedKeyIsExchangedForAToken) {
  auto key = platform::testing::NewRsaKeyPair();
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  const std::string tokenURI = srv->BaseUrl() + "/token";
  nlohmann::json file{{"type", "service_account"},
                      {"project_id", "proj-1"},
                      {"private_key_id", "kid-9"},
                      {"private_key", key.privatePem},
                      {"client_email", "bot@proj-1.iam.gserviceaccount.com"},
                      {"auth_uri", "https://accounts.example/auth"},
                      {"token_uri", tokenURI},
                      {"auth_provider_x509_cert_url", "https://certs.example/v1"},
                      {"client_x509_cert_url", "https://certs.example/bot"}};
  const std::string creds = nlohmann::json{{"encoded_key", urlx::Base64StdEncode(file.dump())}}.dump();

  srv->Route("POST", "/token", fake::Reply::Json(200, R"({"access_token":"ya29.from-key","expires_in":3599,"token_type":"Bearer"})"));
  const int64_t before = Time::Now().UnixSeconds();
  auto env = BuildEnvVars(bg, "gcp", nullptr, creds);
  ASSERT_TRUE(env) << env.error().Message();
  EXPECT_EQ(env->env, std::vector<std::string>{"CLOUDSDK_AUTH_ACCESS_TOKEN=ya29.from-key"});
  EXPECT_TRUE(env->tempFiles.empty());

  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  auto form = urlx::ParseQuery(reqs[0].body).value();
  EXPECT_EQ(form["grant_type"], std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer"});
  const std::string jwt = form["assertion"].at(0);
  const size_t dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
  ASSERT_NE(dot1, dot2);
  EXPECT_EQ(urlx::Base64RawURLDecode(jwt.substr(0, dot1)).value(), R"({"alg":"RS256","kid":"kid-9","typ":"JWT"})");
  auto claims = nlohmann::json::parse(urlx::Base64RawURLDecode(jwt.substr(dot1 + 1, dot2 - dot1 - 1)).value());
  EXPECT_EQ(claims["iss"], "bot@proj-1.iam.gserviceaccount.com");
  EXPECT_EQ(claims["aud"], tokenURI);
  EXPECT_EQ(claims["scope"], "https://www.googleapis.com/auth/cloud-platform");
  const int64_t iat = claims["iat"];
  EXPECT_GE(iat, before);
  EXPECT_LE(iat, Time::Now().UnixSeconds());
  EXPECT_EQ(claims["exp"].get<int64_t>(), iat + 3600);
  EXPECT_TRUE(platform::testing::VerifyRsaSha256(key.publicPem, jwt.substr(0, dot2),
                                                 urlx::Base64RawURLDecode(jwt.substr(dot2 + 1)).value()));
  // Signed with this key and no other.
  EXPECT_FALSE(platform::testing::VerifyRsaSha256(platform::testing::NewRsaKeyPair().publicPem, jwt.substr(0, dot2),
                                                  urlx::Base64RawURLDecode(jwt.substr(dot2 + 1)).value()));

  struct Case {
    const char* name;
    fake::Reply reply;
    std::string want;
  } failures[] = {
      {"refused", fake::Reply::Json(400, R"({"error":"invalid_grant"})"),
       "failed to obtain GCP access token: token exchange at " + tokenURI + R"( failed with status 400: {"error":"invalid_grant"})"},
      {"no token", fake::Reply::Json(200, R"({"token_type":"Bearer"})"),
       "failed to obtain GCP access token: token exchange at " + tokenURI + " returned no access_token"},
  };
  for (auto& c : failures) {
    SCOPED_TRACE(c.name);
    srv->Route("POST", "/token", c.reply);
    auto failed = BuildEnvVars(bg, "gcp", nullptr, creds);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), c.want);
  }
}

TEST(BuildEnvVars, GCPTokenAndOtherTypes) {
  auto env = BuildEnvVars(bg, "gcp", nullptr, R"({"token":"ya29.tok","expire_time":"x"})");
  ASSERT_TRUE(env);
  EXPECT_EQ(env->env, std::vector<std::string>{"CLOUDSDK_AUTH_ACCESS_TOKEN=ya29.tok"});
  EXPECT_EQ(BuildEnvVars(bg, "gcp", nullptr, "{}").error().Message(), "GCP encoded_key is empty in dynamic secret value");
  EXPECT_TRUE(BuildEnvVars(bg, "gcp", nullptr, R"({"encoded_key":"%%"})")
                  .error()
                  .Message()
                  .starts_with("failed to decode GCP service account key: "));
  EXPECT_TRUE(BuildEnvVars(bg, "gcp", nullptr, R"({"encoded_key":"WzFd"})")
                  .error()
                  .Message()
                  .starts_with("invalid GCP service account key: "));
  EXPECT_EQ(BuildEnvVars(bg, "github", nullptr, "{}").error().Message(), "unsupported service target type: github");
}

TEST(ServiceTokens, GitHub) {
  EXPECT_EQ(parseGithubTokenFromDSValue(bg, R"({"token":"ghs_1"})").value_or(""), "ghs_1");
  EXPECT_EQ(parseGithubTokenFromDSValue(bg, R"({"token":""})").error().Message(),
            "GitHub token is empty in dynamic secret value");
  EXPECT_TRUE(parseGithubTokenFromDSValue(bg, "x").error().Message().starts_with("failed to parse GitHub credentials: "));
}

TEST(ServicePrograms, Table) {
  struct Case {
    const char* type;
    const char* command;
    std::vector<std::string> args;
  } cases[] = {
      {"aws", "awslabs.aws-api-mcp-server", {}}, {"k8s", "kubernetes-mcp-server", {}},
      {"eks", "kubernetes-mcp-server", {}},      {"gke", "kubernetes-mcp-server", {}},
      {"azure", "azmcp", {"server", "start"}},   {"gcp", "gcloud-mcp", {}},
  };
  for (const auto& c : cases) {
    const auto* p = serviceMCPProgram(c.type);
    ASSERT_NE(p, nullptr) << c.type;
    EXPECT_EQ(p->Command, c.command);
    EXPECT_EQ(p->Args, c.args);
  }
  EXPECT_EQ(serviceMCPProgram("github"), nullptr);
  EXPECT_EQ(serviceMCPProgram("custom-mcp"), nullptr);
}

}  // namespace
}  // namespace morvelin::kvt
