#include "platform/oci.h"

#include "core/testing/scratch_dir.h"
#include "platform/endpoints.h"
#include "platform/ociauth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/jwt/jwt.h"
#include "platform/common.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::oci {
namespace {

using testing::ScopedEnv;

// The signature of an Authorization value, checked against the listed headers.
void ExpectValidSignature(const std::string& publicPem, const std::string& authorization,
                          const std::map<std::string, std::string>& values, const std::string& wantNames) {
  auto field = [&](const std::string& name) {
    auto b = authorization.find(name + "=\"") + name.size() + 2;
    return authorization.substr(b, authorization.find('"', b) - b);
  };
  EXPECT_EQ(field("headers"), wantNames);
  std::string text, names = wantNames + " ";
  for (size_t b = 0, e; (e = names.find(' ', b)) != std::string::npos; b = e + 1) {
    std::string n = names.substr(b, e - b);
    if (!text.empty()) text += '\n';
    text += n + ": " + values.at(n);
  }
  EXPECT_TRUE(testing::VerifyRsaSha256(publicPem, text, urlx::Base64StdDecode(field("signature")).value()))
      << text;
}

class OciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key = testing::NewRsaKeyPair();
    dir = std::filesystem::path(test_env::MakeScratchFolder("oci"));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "key.pem") << key.privatePem;
    std::ofstream(dir / "config") << "[DEFAULT]\nuser=ocid1.user.oc1..u\nfingerprint=aa:bb\n"
                                     "tenancy=ocid1.tenancy.oc1..t\nregion=us-ashburn-1\nkey_file="
                                  << (dir / "key.pem").string() << "\n";
    cfg = ApiKeyConfig{"ocid1.tenancy.oc1..t", "ocid1.user.oc1..u", "aa:bb", "us-ashburn-1", key.privatePem, ""};
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  testing::RsaKeyPair key;
  std::filesystem::path dir;
  ApiKeyConfig cfg;
};

TEST_F(OciTest, ConfigFileProfile) {
  ScopedEnv file("OCI_CLI_CONFIG_FILE", (dir / "config").c_str());
  ScopedEnv profile("OCI_CLI_PROFILE", nullptr);
  ScopedEnv region("OCI_CLI_REGION", nullptr);
  auto c = LoadApiKeyConfig();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->KeyId(), "ocid1.tenancy.oc1..t/ocid1.user.oc1..u/aa:bb");
  EXPECT_EQ(c->region, "us-ashburn-1");
  EXPECT_EQ(c->keyPem, key.privatePem);
  ScopedEnv other("OCI_CLI_PROFILE", "OTHER");
  EXPECT_EQ(LoadApiKeyConfig().error().Message(), "profile OTHER not found in " + (dir / "config").string());
}

TEST_F(OciTest, SignedPostCoversTheBodyHeaders) {
  Request r{"POST", "https://auth.us-ashburn-1.oraclecloud.com/v1/filterGroupMembership?x=1", {}, R"({"a":1})"};
  ASSERT_TRUE(Sign(r, cfg, 1700000000));
  EXPECT_EQ(r.headers["Date"][0], "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(r.headers["Content-Length"][0], "7");
  EXPECT_EQ(r.headers["X-Content-Sha256"][0], urlx::Base64StdEncode(Sha256(R"({"a":1})")));
  const std::string& auth = r.headers["Authorization"][0];
  EXPECT_TRUE(auth.starts_with(R"(Signature version="1",keyId="ocid1.tenancy.oc1..t/ocid1.user.oc1..u/aa:bb",)"
                               R"(algorithm="rsa-sha256",headers=")"))
      << auth;
  ExpectValidSignature(key.publicPem, auth,
                       {{"date", "Tue, 14 Nov 2023 22:13:20 GMT"},
                        {"(request-target)", "post /v1/filterGroupMembership?x=1"},
                        {"host", "auth.us-ashburn-1.oraclecloud.com"},
                        {"content-length", "7"},
                        {"content-type", "application/json"},
                        {"x-content-sha256", r.headers["X-Content-Sha256"][0]}},
                       "date (request-target) host content-length content-type x-content-sha256");

  ociauth::SetClockForTesting([] { return int64_t{1700000000}; });
  auto client = ociauth::NewOciClientWithConfigurationProvider(cfg);
  ASSERT_TRUE(client) << client.error().Message();
  auto login = SignedLoginHeaders(*client);
  ociauth::SetClockForTesting(std::nullopt);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ((*login)["Host"], std::vector<std::string>{"localhost"});
  EXPECT_EQ((*login)["(request-target)"], std::vector<std::string>{"get /auth"});
  EXPECT_FALSE(login->contains("Content-Length"));
  ExpectValidSignature(key.publicPem, (*login)["Authorization"][0],
                       {{"date", "Tue, 14 Nov 2023 22:13:20 GMT"}, {"(request-target)", "get /auth"},
                        {"host", "localhost"}},
                       "date (request-target) host");
}

TEST_F(OciTest, CloudIdIsTheSignedGroupRequestForTheAuthenticatedPrincipal) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  srv->Route("POST", "/v1/authentication/authenticateClient",
             fake::Reply::Json(200, R"({"success":true,"principal":{"tenantId":"t","subjectId":"s","claims":[]}})"));
  ScopedEnv file("OCI_CLI_CONFIG_FILE", (dir / "config").c_str());
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", srv->BaseUrl().c_str());
  auto proof = GetCloudId("apikey", {"g1", "g2"});
  ASSERT_TRUE(proof) << proof.error().Message();
  EXPECT_TRUE(proof->starts_with(R"({"Url":")" + srv->BaseUrl() + R"(/v1/filterGroupMembership","Headers":{)"))
      << *proof;
  auto j = nlohmann::json::parse(*proof);
  EXPECT_EQ(urlx::Base64StdDecode(j["Body"].get<std::string>()).value(),
            R"({"principal":{"tenantId":"t","subjectId":"s","claims":[]},"groupIds":["g1","g2"]})");
  EXPECT_EQ(j["Headers"]["User-Agent"][0], "morvelin");

  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u) << "only authenticateClient is sent";
  auto sent = nlohmann::json::parse(reqs[0].body);
  EXPECT_EQ(sent["requestHeaders"]["(request-target)"][0], "get /auth");
  EXPECT_TRUE(reqs[0].Header("Authorization").starts_with("Signature version=\"1\""));
  EXPECT_EQ(reqs[0].Header("opc-retry-token").size(), 32u);
  EXPECT_EQ(j["Headers"].count("opc-retry-token"), 0u) << "the proof carries none";

  srv->Route("POST", "/v1/authentication/authenticateClient",
             fake::Reply::Json(200, R"({"success":false,"errorMessage":"unknown key"})"));
  EXPECT_EQ(GetCloudId("apikey", {}).error().Message(), "failed to authenticate: unknown key");
  {
    // The instance principal needs the metadata service; none answers here.
    auto closed = fake::FakeServer::Start();
    Endpoints where;
    where.ociMetadata = closed->BaseUrl();
    closed.reset();
    SetEndpoints(where);
    auto instance = GetCloudId("instance", {});
    SetEndpoints(std::nullopt);
    ASSERT_FALSE(instance);
    EXPECT_TRUE(instance.error().Message().starts_with("failed to load oci credentails: failed to read "
                                                       "instance/regionInfo/regionIdentifier"))
        << instance.error().Message();
  }
  EXPECT_EQ(GetCloudId("APIKEY", {}).error().Message(), "failed to load oci credentails: unknown OCI auth type APIKEY");
}

TEST_F(OciTest, ResourcePrincipalSignsWithItsSessionToken) {
  AnyMap claims{{"res_tenant", Any::Of(std::string("ocid1.tenancy.oc1..rp"))}};
  const std::string rpst =
      *jwt::NewWithClaims(jwt::GetSigningMethod("HS256"), jwt::ClaimsRef::OfMap(claims)).SignedString(jwt::Key::Secret("k"));
  auto srv = fake::FakeServer::Start();
  srv->Route("POST", "/v1/authentication/authenticateClient",
             fake::Reply::Json(200, R"({"success":true,"principal":{"tenantId":"t","subjectId":"s"}})"));
  ScopedEnv version("OCI_RESOURCE_PRINCIPAL_VERSION", "2.2");
  ScopedEnv token("OCI_RESOURCE_PRINCIPAL_RPST", rpst.c_str());
  ScopedEnv pem("OCI_RESOURCE_PRINCIPAL_PRIVATE_PEM", (dir / "key.pem").c_str());  // a path: the file is read
  ScopedEnv region("OCI_RESOURCE_PRINCIPAL_REGION", "us-phoenix-1");
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", srv->BaseUrl().c_str());

  auto cfg = LoadConfig("resource");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->tenancy, "ocid1.tenancy.oc1..rp");
  EXPECT_EQ(cfg->region, "us-phoenix-1");
  EXPECT_EQ(cfg->KeyId(), "ST$" + rpst);
  ASSERT_TRUE(GetCloudId("resource", {"g1"})) << GetCloudId("resource", {"g1"}).error().Message();
  auto reqs = srv->Requests();
  ASSERT_FALSE(reqs.empty());
  const std::string auth = reqs[0].Header("Authorization");
  EXPECT_NE(auth.find("keyId=\"ST$" + rpst + "\""), std::string::npos) << auth;
  ExpectValidSignature(key.publicPem, auth,
                       {{"date", reqs[0].Header("Date")},
                        {"(request-target)", "post /v1/authentication/authenticateClient"},
                        {"host", srv->HostPort()},
                        {"content-length", reqs[0].Header("Content-Length")},
                        {"content-type", reqs[0].Header("Content-Type")},
                        {"x-content-sha256", reqs[0].Header("X-Content-Sha256")}},
                       "date (request-target) host content-length content-type x-content-sha256");

  ScopedEnv noToken("OCI_RESOURCE_PRINCIPAL_RPST", nullptr);
  EXPECT_EQ(LoadConfig("resource").error().Message(),
            "failed to load oci credentails: can not create resource principal, environment variable: "
            "OCI_RESOURCE_PRINCIPAL_RPST, not present");
  ScopedEnv oldVersion("OCI_RESOURCE_PRINCIPAL_VERSION", "1.1");
  EXPECT_EQ(LoadConfig("resource").error().Message(),
            "failed to load oci credentails: can not create resource principal, environment variable: "
            "OCI_RESOURCE_PRINCIPAL_VERSION, unsupported value: 1.1");
}

}  // namespace
}  // namespace morvelin::platform::oci
