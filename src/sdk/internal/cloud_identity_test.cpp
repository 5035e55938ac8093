// Cloud identity proofs: regions, credentials, the signed STS requests, the
// Azure managed-identity token and the GCP and Huawei Cloud token sources,
// against fake metadata services on 127.0.0.1.
#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/endpoints.h"
#include "platform/platform_testing.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::sdk {
namespace {

using fake::FakeServer;
using fake::Reply;

using Env = platform::testing::ScopedEnv;

// Only a value that names a full China region survives: " CN-North-1 " comes back trimmed and
// lower-cased as "cn-north-1". Everything else in the table ends at us-east-1: another region such
// as eu-west-1, the bare prefix "cn", and the null case.
TEST(CloudIdentity, AwsStsRegionHonoursOnlyChinaRegions) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {" CN-North-1 ", "cn-north-1"}, {"eu-west-1", "us-east-1"}, {"cn", "us-east-1"}, {nullptr, "us-east-1"}};
  for (const auto& [value, want] : cases) {
    // The guard is declared inside the loop, so each case gets its own and it ends before the next
    // value is set.
    Env e("AWS_DEFAULT_REGION", value);
    EXPECT_EQ(resolveAwsIamStsRegion(), want) << (value ? value : "unset");
  }
}

// The five variables form an order of preference. The first is blank and the second unset, so both
// are passed over; ALICLOUD_REGION then wins with its spaces trimmed, and cn-beijing in the
// variable after it is not looked at.
TEST(CloudIdentity, AliCloudRegionIsTheFirstNonBlankVariable) {
  Env a("ALIBABA_CLOUD_REGION", "   ");
  Env b("ALIBABA_CLOUD_REGION_ID", nullptr);
  Env c("ALICLOUD_REGION", " cn-hangzhou ");
  Env d("ALICLOUD_REGION_ID", "cn-beijing");
  Env e("ALIBABA_CLOUD_DEFAULT_REGION", nullptr);
  EXPECT_EQ(resolveAliCloudStsRegion(), "cn-hangzhou");
}

TEST(CloudIdentity, AliCloudCredentialNeedsIdAndSecret) {
  // The missing file and the cleared ECS variable keep a profile or instance role of the machine
  // running the test from supplying a credential, so only the access-key variables below count.
  Env file("ALIBABA_CLOUD_CREDENTIALS_FILE", "/nonexistent/credentials");
  Env ecs("ALIBABA_CLOUD_ECS_METADATA", nullptr);
  Env id("ALIBABA_CLOUD_ACCESS_KEY_ID", "LTAIid");
  {
    // This guard lives in an inner block so that it is gone before the same variable gets a real
    // value further down.
    Env secret("ALIBABA_CLOUD_ACCESS_KEY_SECRET", "");
    EXPECT_EQ(loadAliCloudCredential().error().Message(), "AliCloud credentials not found");
  }
  Env secret("ALIBABA_CLOUD_ACCESS_KEY_SECRET", "s3cr3t");
  Env token("ALIBABA_CLOUD_SECURITY_TOKEN", "");
  auto c = loadAliCloudCredential();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->AccessKeyId, "LTAIid");
  EXPECT_EQ(c->SecurityToken, "") << "an access-key credential";
}

// The proof's JSON: four members, three (four with a body) base64 texts.
std::map<std::string, std::string> DecodeProof(const std::string& proof) {
  std::map<std::string, std::string> out;
  auto j = nlohmann::json::parse(proof);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and so compile only in
  // void functions. After a wrong count the function carries on and still returns what it found.
  EXPECT_EQ(j.size(), 4u);
  // Only the JSON layer is taken off here; the base64 members stay encoded and the tests decode
  // those they check. get<std::string>() throws on a member that is not text, which also fails the
  // test.
  for (auto& [k, v] : j.items()) out[k] = v.get<std::string>();
  return out;
}

// The fetch functions return a description of a signed request, so the test needs no fake STS
// server: it takes the proof apart and checks the method, URL, body and headers that a verifier
// would replay.
TEST(CloudIdentity, AwsAndAliCloudProofsAreSignedRequestsThatAreNotSent) {
  Env id("AWS_ACCESS_KEY_ID", "AKIDEXAMPLE");
  Env secret("AWS_SECRET_ACCESS_KEY", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
  Env token("AWS_SESSION_TOKEN", "sess");
  Env region("AWS_DEFAULT_REGION", nullptr);
  // The first call builds the fetch function and the second runs it; the error, if there is one,
  // comes from the second.
  auto aws = GetDefAwsIamAccessTokenFetchFn()();
  ASSERT_TRUE(aws) << aws.error().Message();
  // Sorted order puts the body first, as "body" sorts before "headers", "method" and "url".
  EXPECT_TRUE(aws->starts_with(R"({"sts_request_body":")")) << "keys in sorted order";
  auto p = DecodeProof(*aws);
  EXPECT_EQ(p["sts_request_method"], "POST");
  // The region variable is unset, so the host carries the us-east-1 fallback.
  EXPECT_EQ(urlx::Base64StdDecode(p["sts_request_url"]).value(), "https://sts.us-east-1.amazonaws.com/");
  EXPECT_EQ(urlx::Base64StdDecode(p["sts_request_body"]).value(), "Action=GetCallerIdentity&Version=2011-06-15");
  auto headers = nlohmann::json::parse(urlx::Base64StdDecode(p["sts_request_headers"]).value());
  // Each header name maps to a list of values, hence the [0]. The comparison stops after the key
  // id because the credential scope that follows contains the signing date and differs from day to
  // day.
  EXPECT_TRUE(headers["Authorization"][0].get<std::string>().starts_with(
      "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/"));
  EXPECT_EQ(headers["X-Amz-Security-Token"][0], "sess");

  Env file("ALIBABA_CLOUD_CREDENTIALS_FILE", "/nonexistent/credentials");
  Env aid("ALIBABA_CLOUD_ACCESS_KEY_ID", "LTAIid");
  Env asecret("ALIBABA_CLOUD_ACCESS_KEY_SECRET", "s3cr3t");
  Env atoken("ALIBABA_CLOUD_SECURITY_TOKEN", nullptr);
  auto ali = GetDefAliCloudAccessTokenFetchFn()();
  ASSERT_TRUE(ali) << ali.error().Message();
  auto q = DecodeProof(*ali);
  EXPECT_EQ(q["sts_request_body"], "");
  EXPECT_EQ(q["sts_request_method"], "POST");
  std::string url = urlx::Base64StdDecode(q["sts_request_url"]).value();
  EXPECT_TRUE(url.starts_with("https://sts.aliyuncs.com/?")) << url;
  // For AliCloud the action and the signature travel in the query string. Only the presence of the
  // signature is checked, not its value.
  EXPECT_NE(url.find("Action=GetCallerIdentity"), std::string::npos);
  EXPECT_NE(url.find("&Signature="), std::string::npos);
}

TEST(CloudIdentity, AzureResourceManagerEndpoints) {
  // With AZURE_CLOUD unset, the argument alone picks the cloud in the checks that follow.
  Env cloud("AZURE_CLOUD", nullptr);
  EXPECT_EQ(getAzureARMResourceForCloud("").value(), "https://management.azure.com/");
  EXPECT_EQ(getAzureARMResourceForCloud(" AzureChinaCloud ").value(), "https://management.chinacloudapi.cn/");
  EXPECT_EQ(getAzureARMResourceForCloud("AzureUSGovernment").value(), "https://management.usgovcloudapi.net/");
  // Matching ignores surrounding spaces but not case, so "azurecloud" is refused. The message
  // quotes the input untrimmed, which is why two spaces follow the colon.
  EXPECT_EQ(getAzureARMResourceForCloud(" azurecloud").error().Message(), "unsupported azure cloud value:  azurecloud");
  // The pair holds the resource first and the scope second; the scope is the resource URL with
  // ".default" appended.
  EXPECT_EQ(getAzureARMResourceAndScope("AzureCloud").value().second, "https://management.azure.com/.default");

  // The environment variable beats the argument: the call asks for AzureCloud and gets the US
  // government endpoint.
  Env gov("AZURE_CLOUD", "AzureUSGovernment");
  EXPECT_EQ(getAzureARMResourceAndScope("AzureCloud").value().first, "https://management.usgovcloudapi.net/");
  Env bad("AZURE_CLOUD", "Mars");
  // Building the fetch function succeeds even with an unknown cloud; the error appears when the
  // function is called.
  auto fetch = GetDefAzureADAccessTokenFetchFn("obj-1", "AzureCloud");
  EXPECT_EQ(fetch().error().Message(), "unsupported azure cloud value: Mars");
  EXPECT_EQ(GetDefAzureADAccessTokenFetchFn("", "")().error().Message(), "unsupported azure cloud value: Mars");
}

// Fixture that puts a local server in place of the Azure metadata service and swaps the wait
// between retries for a hook that records the attempt number. Tests therefore run without delays
// and can check how often, and after which attempts, the client would have slept.
class AzureImds : public ::testing::Test {
 protected:
  void SetUp() override {
    imds = FakeServer::Start();
    // A fatal failure here makes gtest skip the test body, so no test runs against a null server.
    ASSERT_TRUE(imds);
    platform::SetEndpoints(platform::Endpoints{.azureImds = imds->BaseUrl()});
    SetAzureRetrySleepForTesting([this](int attempt) {
      std::lock_guard lock(mu);
      sleeps.push_back(attempt);
    });
  }
  // The hook captures this fixture and the endpoints point at its server, so both must be reset
  // before the fixture is destroyed; otherwise a later test could call into a dead object.
  void TearDown() override {
    SetAzureRetrySleepForTesting(nullptr);
    platform::SetEndpoints(std::nullopt);
  }
  std::unique_ptr<FakeServer> imds;
  std::mutex mu;
  std::vector<int> sleeps;
  Env cloud{"AZURE_CLOUD", nullptr};
};

TEST_F(AzureImds, TokenRequestCarriesSortedQueryAndMetadataHeaders) {
  imds->Route("GET", "/metadata/identity/oauth2/token", Reply::Json(200, R"({"access_token":"az-token"})"));
  auto token = GetDefAzureADAccessTokenFetchFn("obj 1", "AzureChinaCloud")();
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "az-token");
  auto reqs = imds->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The raw query is compared, not the parsed one, to pin the key order and the encoding: the
  // space in "obj 1" becomes "+", and the resource URL is percent-encoded.
  EXPECT_EQ(reqs[0].rawQuery,
            "api-version=2018-02-01&object_id=obj+1&resource=https%3A%2F%2Fmanagement.chinacloudapi.cn%2F");
  EXPECT_EQ(reqs[0].Header("Metadata"), "true");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "MORVELIN");
  // A first attempt that succeeds must not sleep.
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(AzureImds, RetriesOnlyNotFoundThrottledAndServerErrors) {
  // Each queued answer has its own body, so the "missing 5" in the error shows that the last
  // response is the one reported.
  for (int i = 1; i <= 5; i++) imds->Enqueue(Reply::Json(404, "missing " + std::to_string(i)));
  auto r = GetAzureADAccessTokenFetchFn("2018-02-01", "https://management.azure.com/", "")();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "failed to read azure-ad identity metadata response. Error: invalid status code - 404 body: missing 5");
  EXPECT_EQ(imds->RequestCount(), 5u);
  // Five requests are the limit, and the hook runs after each failed attempt, the fifth included.
  EXPECT_EQ(sleeps, (std::vector<int>{1, 2, 3, 4, 5}));

  // Both records are emptied so that the counts below belong to the next step alone.
  imds->ClearRequests();
  sleeps.clear();
  // A 400 is final: one request, no sleep.
  imds->Enqueue(Reply::Json(400, "bad"));
  EXPECT_EQ(GetAzureADAccessTokenFetchFn("v", "", "")().error().Message(),
            "failed to read azure-ad identity metadata response. Error: invalid status code - 400 body: bad");
  EXPECT_EQ(imds->RequestCount(), 1u);
  EXPECT_TRUE(sleeps.empty());

  imds->ClearRequests();
  // A 503 is retried. The second answer succeeds, so one sleep is recorded, for attempt 1.
  imds->Enqueue(Reply::Json(503, "busy"));
  imds->Enqueue(Reply::Json(200, R"({"access_token":"t2"})"));
  EXPECT_EQ(GetAzureADAccessTokenFetchFn("v", "", "")().value(), "t2");
  EXPECT_EQ(sleeps, std::vector<int>{1});

  imds->Enqueue(Reply::Json(200, "{"));
  // rfind with position 0 can match only at the start, so 0 means the message begins with this
  // prefix. The rest is the JSON parser's own wording and is left open.
  EXPECT_EQ(GetAzureADAccessTokenFetchFn("v", "", "")().error().Message().rfind(
                "failed to unmarshal azure-ad identity metadata response. Error: ", 0),
            0u);
}

TEST_F(AzureImds, WithoutObjectIdTheEnvironmentsServicePrincipalComesFirst) {
  imds->Route("GET", "/metadata/identity/oauth2/token", Reply::Json(200, R"({"access_token":"mi-token"})"));
  // Without a tenant and client in the environment there is no service principal to try, so the
  // token comes from the metadata service, and the query has no object_id.
  Env tenant("AZURE_TENANT_ID", nullptr);
  Env client("AZURE_CLIENT_ID", nullptr);
  EXPECT_EQ(GetDefAzureADAccessTokenFetchFn("", "")().value(), "mi-token");
  EXPECT_EQ(imds->Requests()[0].rawQuery, "api-version=2018-02-01&resource=https%3A%2F%2Fmanagement.azure.com%2F");

  auto login = FakeServer::Start();
  ASSERT_TRUE(login);
  login->Route("POST", "/tn/oauth2/v2.0/token", Reply::Json(400, R"({"error":"invalid_request"})"));
  // A new Endpoints value starts from its defaults, so azureImds has to be given again next to the
  // login server's address.
  platform::SetEndpoints(platform::Endpoints{.azureImds = imds->BaseUrl(), .azureAuthority = login->BaseUrl()});
  Env t("AZURE_TENANT_ID", "tn");
  Env c("AZURE_CLIENT_ID", "cl");
  Env s("AZURE_CLIENT_SECRET", "sec");
  // The refused login is reported as it is, with no fallback to the managed identity, although the
  // metadata route would still answer with a token.
  EXPECT_EQ(GetDefAzureADAccessTokenFetchFn("", "AzureUSGovernment")().error().Message(),
            "failed to get Azure token, Error: the identity platform answered status 400 for client cl: "
            "invalid_request");
  // The scope follows the cloud passed as the argument, here the US government one.
  EXPECT_EQ(urlx::ParseQuery(login->Requests()[0].body).value()["scope"],
            std::vector<std::string>{"https://management.usgovcloudapi.net/.default"});
  // The single request is the one from the first half of the test; the service principal path
  // added none.
  EXPECT_EQ(imds->RequestCount(), 1u);
}

// Builds a token of three dot-separated parts in which only the expiry in the payload varies. The
// last part is fixed text, not a computed signature, so equal expiry times give equal tokens.
std::string Jwt(int64_t exp) {
  return "eyJhbGciOiJSUzI1NiJ9." + urlx::Base64RawURLEncode(R"({"exp":)" + std::to_string(exp) + "}") + ".c2ln";
}

TEST(CloudIdentity, GcpTokenFromTheMetadataServerForTheAudience) {
  // Hides a credentials file or gcloud login of the machine running the test, leaving the metadata
  // server as the source.
  Env noFile("GOOGLE_APPLICATION_CREDENTIALS", nullptr);
  Env noGcloud("CLOUDSDK_CONFIG", "/nonexistent");
  auto md = FakeServer::Start();
  ASSERT_TRUE(md);
  Reply hello = Reply::Json(200, "");
  // Google's client libraries recognise a metadata server by this header, so the root path has to
  // answer with it.
  hello.headers = {{"Metadata-Flavor", "Google"}};
  md->Route("GET", "/computeMetadata/v1/", hello);
  // The time is read once, so the token served and the token expected are built from the same
  // number and match exactly.
  const int64_t now = std::time(nullptr);
  md->Route("GET", "/computeMetadata/v1/instance/service-accounts/default/identity", Reply::Json(200, Jwt(now + 600)));
  platform::SetEndpoints(platform::Endpoints{.gcpMetadata = md->BaseUrl()});
  auto token = GetDefGCPAccessTokenFetchFn("")();
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, Jwt(now + 600));
  // The identity request is the last one made; a probe of the root path may come before it, hence
  // back().
  EXPECT_EQ(md->Requests().back().query["audience"], std::vector<std::string>{"morvelin.io"});

  // The same path now serves a token that expired a minute ago. It arrives with status 200 but is
  // refused for its expiry.
  md->Route("GET", "/computeMetadata/v1/instance/service-accounts/default/identity", Reply::Json(200, Jwt(now - 60)));
  EXPECT_EQ(gcpAccessTokenFetchFn("aud").error().Message(), "signed JWT is invalid");
  // A plain TEST has no TearDown, so the process-wide endpoint override is undone here.
  platform::SetEndpoints(std::nullopt);
}

TEST(CloudIdentity, HuaweiGivenTokenIsReturnedAsItIs) {
  // A given token needs no Huawei settings; OS_AUTH_URL is cleared only afterwards, to show that
  // the other path asks for it.
  EXPECT_EQ(GetDefHuaweiAccessTokenFetchFn("hw-token")().value(), "hw-token");
  Env url("OS_AUTH_URL", nullptr);
  EXPECT_EQ(GetDefHuaweiAccessTokenFetchFn("")().error().Message(), "missing environment variable [OS_AUTH_URL]");
}

TEST(CloudIdentity, ConstructorsSetTokenAccessAndTheirMethodLast) {
  auto fetch = []() -> Result<std::string> { return std::string("proof"); };
  // The option carries a rival access id and the API-key method. The checks below find "token",
  // "gcp" and "p-gcp", so the constructor's own values are applied after the options.
  auto cfg = NewConfigForGCPAccess("https://duz.test", "p-gcp", fetch, {WithAPIKey("p-other", "k")});
  EXPECT_EQ(cfg->AccessType, "token");
  EXPECT_EQ(cfg->AuthMethodType, "gcp");
  EXPECT_EQ(cfg->AccessID, "p-gcp");
  EXPECT_EQ(cfg->AccessTokenFetchFn().value(), "proof");
}

}  // namespace
}  // namespace morvelin::sdk
