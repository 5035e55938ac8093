// The GCP, GKE, EKS and native Kubernetes connectors and their live checks,
// against the Google token endpoint, STS and a cluster on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/scoped_env.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/cloud/aws_sts.h"
#include "fake/cloud/google_oauth.h"
#include "fake/cloud/kube_api.h"
#include "identity_checks/kube_auth/k8s_auth.h"
#include "platform/aws_config.h"
#include "platform/platform_testing.h"
#include "targets/gcp.h"
#include "targets/kubernetes.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using testing::ScopedEnv;

// Tests the Google, EKS and native Kubernetes connectors against local servers that examine what
// they are sent, such as the claims of a signed assertion, a client certificate or a presigned
// URL. One RSA key pair is shared between the tests and the Google fake, so what a connector signs
// can be verified. Fixtures build records that point to the fake cluster and carry its CA, and a
// test changes such a record or the fake before running a check. The limit on cluster calls and
// the in-cluster file paths are settings of the whole process, so a test that changes them affects
// whatever runs after it until they are put back.
std::string errorOf(const auto& r) { return r ? "" : r.error().Message(); }
std::string liveErrorOf(std::string_view type, Details& d) { return errorOf(validateTargetByType(type, &d, false)); }

// Two expected values come from this address: the project "proj-7" and the account's short name
// "deployer", which ends up in the derived cluster name.
const std::string kEmail = "deployer@proj-7.iam.gserviceaccount.com";

// Made on first use and then kept, as generating an RSA key is slow. Every caller must get the
// same pair: the tests sign with the private half and the fake holds the public one.
const platform::testing::RsaKeyPair& Key() {
  static const auto k = platform::testing::NewRsaKeyPair();
  return k;
}

// Has the shape of a service account key file. The JSON library escapes the line breaks of the
// PEM, which pasting the key into a string by hand would not do.
std::string KeyJson() {
  return nlohmann::json{{"type", "service_account"}, {"project_id", "proj-7"}, {"private_key_id", "kid-1"},
                        {"private_key", Key().privatePem}, {"client_email", kEmail}}
      .dump();
}

class GoogleTest : public ::testing::Test {
 protected:
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  fake::FakeGoogleToken google{Key().publicPem, kEmail};
};

// The key is accepted as raw JSON or as Base64 of the same JSON, and both must give the same
// credentials.
TEST_F(GoogleTest, KeyAsJsonOrBase64) {
  types::GcpTargetDetails plain{.GCPServiceAccountKey = KeyJson()};
  types::GcpTargetDetails b64{.GCPServiceAccountKey = urlx::Base64StdEncode(KeyJson())};
  auto a = gcp::GcpGetCreds(plain), b = gcp::GcpGetCreds(b64);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->clientEmail, kEmail);
  EXPECT_EQ(a->clientEmail, b->clientEmail);
  EXPECT_EQ(a->privateKey, b->privateKey);
  Details d;
  d.GcpTargetDetails = b64;
  EXPECT_EQ(liveErrorOf("gcp", d), "");

  // The spaces rule out Base64 as well as JSON, and the error reported is that of the JSON parser.
  // Only the start is compared, because the rest is the parser's own wording.
  types::GcpTargetDetails junk{.GCPServiceAccountKey = "not json at all"};
  EXPECT_TRUE(errorOf(gcp::GcpGetCreds(junk)).starts_with(
      "invalid Service Account credentials data supplied, error: failed to parse service account JSON: "));
  // Zero requests, even after the live check above: for this type it examines the key without
  // asking for a token.
  EXPECT_EQ(google.server->RequestCount(), 0u);
}

TEST_F(GoogleTest, TokenRequestRetriesAndErrors) {
  // Two busy answers, then the token on the third attempt.
  google.server->Enqueue({.status = 503});
  google.server->Enqueue({.status = 503});
  auto token = gcp::GCPOauth2AccessToken(kEmail, Key().privatePem);
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "ya29.gke-token");
  // Three requests but one set of claims: the two queued 503 answers left none behind.
  EXPECT_EQ(google.server->RequestCount(), 3u);
  auto claims = google.Claims();
  ASSERT_EQ(claims.size(), 1u);
  // The assertion is valid for one hour, counted from its own issue time. It has no "sub", so the
  // account acts for itself and not on behalf of a user.
  EXPECT_EQ(claims[0]["exp"].get<int64_t>(), claims[0]["iat"].get<int64_t>() + 3600);
  EXPECT_FALSE(claims[0].contains("sub"));

  // Exactly as many busy answers as there are attempts. One too many would stay queued and answer
  // the first case of the table below.
  for (int i = 0; i < 3; ++i) google.server->Enqueue({.status = 503});
  const std::string busy = errorOf(gcp::GCPOauth2AccessToken(kEmail, Key().privatePem));
  EXPECT_TRUE(busy.starts_with("request to get access token to GKE failed, error: ")) << busy;
  // The form that was sent contains the signed assertion, which is a credential until it expires,
  // so the error must not quote the request.
  EXPECT_EQ(busy.find("assertion"), std::string::npos) << busy;

  struct Case {
    const char* name;
    fake::Reply reply;
    std::string want;
  } cases[] = {
      {"error body", fake::Reply::Json(400, R"({"error":"invalid_grant","error_description":"Invalid JWT"})"),
       "error when trying to get access token, error: Error Code: invalid_grant, Error Description: Invalid JWT"},
      {"no token", fake::Reply::Json(200, R"({"token_type":"Bearer"})"),
       "response body contains empty access token. Are you sure you have the correct permissions configured for "
       "the service account"},
      {"not JSON", fake::Reply::Json(200, "<html>"), "failed to unmarshal json body, error: the body is not a JSON object"},
  };
  for (auto& c : cases) {
    // One reply per row, so these answers must not be retried: a second attempt would get the
    // fake's normal token and the expected error would not appear.
    google.server->Enqueue(c.reply);
    EXPECT_EQ(errorOf(gcp::GCPOauth2AccessToken(kEmail, Key().privatePem)), c.want) << c.name;
  }
  // The key cannot be parsed, so signing fails.
  EXPECT_TRUE(errorOf(gcp::GCPOauth2AccessToken(kEmail, "-----BEGIN NOTHING-----"))
                  .starts_with("failed to get signed JWT, error: failed to parse RSA private key, error: "));
}

// The project is the first label after the at sign, and only for the service account domain. An
// address with two at signs, another domain or no at sign gives an empty string rather than a
// guess.
TEST(GcpProjectId, FromServiceAccountEmail) {
  struct Case {
    std::string email, project;
  } cases[] = {
      {"sa@proj-7.iam.gserviceaccount.com", "proj-7"},
      {"sa@x@proj-7.iam.gserviceaccount.com", ""},
      {"sa@proj-7.example.com", ""},
      {"no-at-sign", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gcp::projectIdFromServiceAccountEmail(c.email), c.project) << c.email;
}

TEST_F(GoogleTest, GkeTokenFromTheKeyOrTheDefaultCredentialsFile) {
  // The required-parameter check wants a certificate that decodes from Base64; no connection is
  // made to the cluster here, so its content does not matter.
  const std::string ca = urlx::Base64StdEncode("PEM");
  Details d;
  d.GKETargetDetails = types::GKETargetDetails{.GKEClusterEndpoint = "https://10.0.0.1:443",
                                               .GKEClusterCACertificate = ca,
                                               .GKEServiceAccountName = kEmail,
                                               .GKEServiceAccountKey = Key().privatePem};
  EXPECT_EQ(liveErrorOf("gke", d), "");
  EXPECT_EQ(d.GKETargetDetails->GKEClusterName, "gke-cluster-deployer");

  const test_env::ScratchDir adcDir("gke-adc");
  const std::filesystem::path file = adcDir.File("adc.json");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // variable below leads anyone to it.
  std::ofstream(file) << KeyJson();
  ScopedEnv adc("GOOGLE_APPLICATION_CREDENTIALS", file.c_str());
  types::GKETargetDetails gw{.GKEClusterEndpoint = "https://10.0.0.1:443", .GKEClusterCACertificate = ca,
                             .GKEUseDefaultIdentity = true};
  auto token = GKEOauth2AccessToken(gw);
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "ya29.gke-token");
  // One assertion from the live check with the key in the record, one from the credentials file.
  EXPECT_EQ(google.Claims().size(), 2u);

  // Opening the file again truncates it. The new content has no client_email, and the error shows
  // that the file is read afresh on each call rather than remembered.
  std::ofstream(file) << R"({"type":"service_account","private_key":"x"})";
  EXPECT_EQ(errorOf(GKEOauth2AccessToken(gw)), "client_email missing from credentials file");
  std::filesystem::remove(file);
}

// ---- native clusters ----

class NativeClusterTest : public ::testing::Test {
 protected:
  // A record that points to the fake and trusts its CA. The certificate is Base64 of the PEM, as
  // the record's field requires.
  types::NativeK8sTargetDetails Bearer(const std::string& token) const {
    return {.K8sClusterEndpoint = api.server->BaseUrl(),
            .K8sClusterCACertificate = urlx::Base64StdEncode(api.pki.caCertPem),
            .K8sBearerToken = token};
  }
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  fake::FakeKubeApi api;
};

TEST_F(NativeClusterTest, HealthzAnswers) {
  // Maps a token to the status its health request gets. 403 and 404 still pass, since the cluster
  // has recognised the caller by then; "revoked" is not in the map and is answered as
  // unauthorized. The empty token is refused by the validation of the fields.
  api.health = {{"ok", 200}, {"forbidden", 403}, {"missing", 404}};
  struct Case {
    std::string token, want;
  } cases[] = {
      {"ok", ""},
      {"forbidden", ""},
      {"missing", ""},
      {"revoked", "can't authenticate to K8S cluster server: can't authenticate to K8S cluster server: failed to "
                  "authenticate to K8s cluster, error: Unauthorized"},
      {"", "can't authenticate to K8S cluster server: failed to validate K8S target: K8S bearer token cannot be empty"},
  };
  for (const auto& c : cases) {
    Details d;
    d.NativeK8sTargetDetails = Bearer(c.token);
    EXPECT_EQ(liveErrorOf("k8s", d), c.want) << c.token;
  }
  auto reqs = api.server->Requests();
  ASSERT_FALSE(reqs.empty());
  // The first request belongs to the "ok" row, as the rows run in order.
  EXPECT_EQ(reqs[0].path, "/healthz");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer ok");

  // A server that is not there, or one whose certificate the record's CA did not sign.
  auto gone = Bearer("ok");
  // Port 1 is normally closed, so the connection is refused at once. What follows the prefix
  // depends on the system and is not compared.
  gone.K8sClusterEndpoint = "https://127.0.0.1:1";
  EXPECT_TRUE(errorOf(nativeValidation(gone)).starts_with(
      "can't authenticate to K8S cluster server: can't authenticate to K8S cluster server: failed to authenticate "
      "to K8s cluster, error: "));
  auto other = Bearer("ok");
  // A newly made CA that did not sign the fake's certificate, so the TLS handshake has to fail
  // even though the token is good.
  other.K8sClusterCACertificate = urlx::Base64StdEncode(fake::TestPki::Create()->caCertPem);
  EXPECT_FALSE(nativeValidation(other));
}

// A cluster that takes the request and does not answer (it holds the
// answer until the client leaves): the live check ends at the cluster-call
// limit and says so.
TEST_F(NativeClusterTest, AHealthCheckTheClusterDoesNotAnswerEndsAtTheLimit) {
  api.server->Route("GET", "/healthz", fake::Reply{.status = 200, .body = "ok", .contentType = "text/plain",
                                                   .delay = std::chrono::minutes(5)});
  // Shortened so that the test ends in a fraction of a second; the text expected below quotes this
  // value as "300ms".
  authentication::k8s_auth::SetClusterCallLimitForTesting(Milliseconds(300));
  Details d;
  d.NativeK8sTargetDetails = Bearer("ok");
  const std::string err = liveErrorOf("k8s", d);
  // Put back before the result is compared. The limit is shared by the process, and later tests
  // would otherwise run with 300 milliseconds.
  authentication::k8s_auth::SetClusterCallLimitForTesting(Seconds(15));
  EXPECT_EQ(err, "can't authenticate to K8S cluster server: can't authenticate to K8S cluster server: failed to "
                 "authenticate to K8s cluster, error: kubernetes health check timed out after 300ms");
}

TEST(NativeCluster, ClientCertificate) {
  // Built here instead of taken from the fixture, whose fake does not ask for a client
  // certificate.
  fake::FakeKubeApi api(/*requireClientCert=*/true);
  api.health["<client-cert>"] = 200;
  types::NativeK8sTargetDetails d{.K8sClusterEndpoint = api.server->BaseUrl(),
                                  .K8sClusterCACertificate = urlx::Base64StdEncode(api.pki.caCertPem),
                                  .K8sAuthType = types::NativeK8sAuthType("client_cert"),
                                  .K8sClientCertData = urlx::Base64StdEncode(api.pki.clientCertPem),
                                  .K8sClientKeyData = urlx::Base64StdEncode(api.pki.clientKeyPem)};
  EXPECT_EQ(errorOf(nativeValidation(d)), "");
  // The certificate alone identifies the client, so no Authorization header may be sent.
  EXPECT_EQ(api.server->Requests().at(0).Header("Authorization"), "");
}

TEST_F(NativeClusterTest, TheGatewaysOwnServiceAccount) {
  api.health["pod-token"] = 200;
  auto dir = std::filesystem::path(test_env::MakeScratchFolder("k8s-pod"));
  std::filesystem::create_directories(dir);
  // The file ends in a newline while the token expected below does not: it has to be trimmed, as a
  // line break cannot be part of a header value.
  std::ofstream(dir / "token") << "pod-token\n";
  std::ofstream(dir / "ca.crt") << api.pki.caCertPem;
  // Stands in for the files that Kubernetes mounts into a pod. Together with the host and port
  // variables below they give the client its whole configuration.
  platform::k8s::SetInClusterPathsForTesting((dir / "token").string(), (dir / "ca.crt").string());
  ScopedEnv host("KUBERNETES_SERVICE_HOST", "127.0.0.1");
  ScopedEnv port("KUBERNETES_SERVICE_PORT", std::to_string(api.server->Port()).c_str());
  auto clients = CreateK8sClientFromTarget({.K8sUseDefaultIdentity = true});
  ASSERT_TRUE(clients) << clients.error().Message();
  // Effective is the record after the pod's values were put in: the token from the file, the
  // bearer type, and an https endpoint joined from host and port.
  EXPECT_EQ(clients->Effective.K8sBearerToken, "pod-token");
  EXPECT_EQ(clients->Effective.K8sAuthType, "bearer_token");
  EXPECT_EQ(clients->Effective.K8sClusterEndpoint, api.server->BaseUrl());
  platform::k8s::SetInClusterPathsForTesting("", "");
  std::filesystem::remove_all(dir);
}

// ---- EKS ----

class EksTest : public ::testing::Test {
 protected:
  // Uses the key pair the fake STS knows as the gateway's, and the address and CA of the fake
  // cluster.
  types::EKSTargetDetails Record() const {
    return {.EKSAccessID = sts.gateway.AccessKeyID, .EKSSecretAccessKey = sts.gateway.SecretAccessKey,
            .EKSRegion = "us-east-1", .EKSClusterName = "prod",
            .EKSClusterEndpoint = api.server->BaseUrl(),
            .EKSClusterCACertificate = urlx::Base64StdEncode(api.pki.caCertPem)};
  }
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  fake::aws::FakeAwsSts sts;
  // Follows the fake above because it takes its address from there.
  ScopedEnv custom{"AWS_CUSTOM_ENDPOINT", sts.server->BaseUrl().c_str()};
  fake::FakeKubeApi api;
};

TEST_F(EksTest, TheRowChecksFieldsAndKeysOnly) {
  Details d;
  d.EKSTargetDetails = Record();
  EXPECT_EQ(liveErrorOf("eks", d), "");
  // No token review was sent, so for this type the live check does not try to log in to the
  // cluster.
  EXPECT_TRUE(api.Reviews().empty());
  d.EKSTargetDetails->EKSClusterEndpoint = "10.0.0.1:443";
  EXPECT_EQ(liveErrorOf("eks", d), "Cluster Endpoint must be a valid URL");
  // The endpoint is still the bad one from above, yet the missing secret is reported, so the keys
  // are checked before the URL.
  d.EKSTargetDetails->EKSSecretAccessKey.clear();
  EXPECT_EQ(liveErrorOf("eks", d), "missing EKS Secret Access Key");
}

// Follows the whole login: the role is assumed, an STS URL is presigned with the role's
// credentials, and the URL travels to the cluster as a bearer token.
TEST_F(EksTest, TokenReviewWithTheRolesTokenAndTheServersVersion) {
  api.authVersion = "v1beta1";
  ASSERT_EQ(errorOf(eksValidation(Record(), "arn:aws:iam::111122223333:role/eks-admin")), "");
  auto forms = sts.Forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]["Action"], std::vector<std::string>{"AssumeRole"});
  EXPECT_EQ(forms[0]["RoleArn"], std::vector<std::string>{"arn:aws:iam::111122223333:role/eks-admin"});
  auto reviews = api.Reviews();
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0]["kind"], "ExecCredential");
  // Follows the version the fake was told to offer; a fixed "v1" would not match here.
  EXPECT_EQ(reviews[0]["apiVersion"], "client.authentication.k8s.io/v1beta1");
  const std::string token = reviews[0]["spec"]["token"];
  ASSERT_TRUE(token.starts_with("k8s-aws-v1."));
  // The prefix "k8s-aws-v1." is 11 characters long. What remains is the presigned URL in the
  // unpadded, URL-safe form of Base64.
  auto url = urlx::Base64RawURLDecode(token.substr(11));
  ASSERT_TRUE(url);
  // The cluster name is a signed header that is not part of the URL itself, so it must be supplied
  // again to verify the signature. The role's keys are used: a URL signed with the gateway's pair
  // would fail.
  EXPECT_TRUE(fake::aws::VerifyPresigned(*url, {{"X-K8s-Aws-Id", {"prod"}}}, sts.role, "sts")) << *url;

  // STS refusing the role: the API error's message alone.
  sts.refusal = {{"AccessDenied", "not authorized to assume"}};
  // A named copy, because the function takes a pointer and Record() returns a temporary.
  const auto record = Record();
  EXPECT_EQ(errorOf(EKSGenerateAccessToken(&record, "arn:aws:iam::1:role/r")),
            "Failed to generate EKS access token. Error: not authorized to assume");
}

// The API discovery before the review has all the time it needs; the
// review's limit is set as the discovery is answered, and the review is
// held until the client leaves.
TEST_F(EksTest, ATokenReviewTheClusterDoesNotAnswerEndsAtTheLimit) {
  api.server->Route("POST", "/apis/authentication.k8s.io/v1/tokenreviews",
                    fake::Reply{.status = 201, .body = "{}", .contentType = "application/json",
                                .delay = std::chrono::minutes(5)});
  // Long enough that a slow discovery cannot run into the limit before the callback below shortens
  // it.
  authentication::k8s_auth::SetClusterCallLimitForTesting(Seconds(60));
  api.onDiscovery = [] { authentication::k8s_auth::SetClusterCallLimitForTesting(Milliseconds(300)); };
  const std::string err = errorOf(eksValidation(Record(), "arn:aws:iam::111122223333:role/eks-admin"));
  authentication::k8s_auth::SetClusterCallLimitForTesting(Seconds(15));
  // The "300ms" in the text shows that the limit was read after discovery; a value taken at the
  // start would still be the 60 seconds.
  EXPECT_EQ(err,
            "Failed to authenticate to EKS server with provided user. Error: failed to authenticate K8s cluster with "
            "TokenReview, error: kubernetes token review timed out after 300ms");
}

}  // namespace
}  // namespace morvelin::targets
