/*
 * Checks identity tokens, default credentials and expiry reading against local fake servers and
 * freshly made RSA keys, without reaching Google. Key files are built in memory with a chosen
 * token URI, which steers the exchange to a fake; the metadata path is steered through
 * SetEndpoints instead. That override and the environment variables are process-wide, so the tests
 * put them back before they end. Fixed times make the signed claims predictable.
 */
#include "platform/gcp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/endpoints.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::gcp {
namespace {

using testing::ScopedEnv;

// Returns the n-th dot-separated part, counted from 0. For "aa.bb.cc" and n = 1, b is 3 and the
// next dot is at 5, giving "bb". In the last part find returns npos, and substr cuts the huge
// length down to the end of the string.
std::string Segment(const std::string& jwt, int n) {
  size_t b = 0;
  for (int i = 0; i < n; i++) b = jwt.find('.', b) + 1;
  return jwt.substr(b, jwt.find('.', b) - b);
}

std::string KeyFile(const testing::RsaKeyPair& key, const std::string& tokenURI) {
  nlohmann::json j{{"type", "service_account"},
                   {"client_email", "ci@proj.iam.gserviceaccount.com"},
                   {"private_key_id", "kid-1"},
                   {"private_key", key.privatePem}};
  // Left out when empty, so that the default token URI can be tested.
  if (!tokenURI.empty()) j["token_uri"] = tokenURI;
  return j.dump();
}

TEST(GcpIdToken, ServiceAccountAssertionIsSignedAndNamesTheAudience) {
  auto key = testing::NewRsaKeyPair();
  auto creds = CredentialsFromJSON(KeyFile(key, ""));
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->tokenURI, "https://oauth2.googleapis.com/token");
  auto jwt = IDTokenAssertion(*creds, "morvelin.io", 1700000000);
  ASSERT_TRUE(jwt) << jwt.error().Message();
  // Header and claims are compared as exact text, so this also pins the key order, the one-hour
  // lifetime and the absence of an empty "scope".
  EXPECT_EQ(urlx::Base64RawURLDecode(Segment(*jwt, 0)).value(), R"({"alg":"RS256","kid":"kid-1","typ":"JWT"})");
  EXPECT_EQ(urlx::Base64RawURLDecode(Segment(*jwt, 1)).value(),
            R"({"aud":"https://oauth2.googleapis.com/token","exp":1700003600,"iat":1700000000,)"
            R"("iss":"ci@proj.iam.gserviceaccount.com","sub":"ci@proj.iam.gserviceaccount.com",)"
            R"("target_audience":"morvelin.io"})");
  // The signature covers everything before the last dot, in its encoded form.
  std::string signingInput = jwt->substr(0, jwt->rfind('.'));
  EXPECT_TRUE(testing::VerifyRsaSha256(key.publicPem, signingInput,
                                       urlx::Base64RawURLDecode(Segment(*jwt, 2)).value()));
}

TEST(GcpIdToken, ServiceAccountExchangesTheAssertionAtItsTokenURI) {
  auto key = testing::NewRsaKeyPair();
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  srv->Route("POST", "/token", fake::Reply::Json(200, R"({"id_token":"id.token.value"})"));
  auto creds = CredentialsFromJSON(KeyFile(key, srv->BaseUrl() + "/token"));
  ASSERT_TRUE(creds);
  auto token = IDToken(*creds, "aud-1", 1700000000);
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "id.token.value");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto form = urlx::ParseQuery(reqs[0].body).value();
  EXPECT_EQ(form["grant_type"], std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer"});
  // RS256 signatures are deterministic, so signing again with the same key, audience and time must
  // give the very string that was sent.
  EXPECT_EQ(form["assertion"][0], IDTokenAssertion(*creds, "aud-1", 1700000000).value());

  // Routing the same path again swaps the reply, to show that status and body both reach the error
  // message.
  srv->Route("POST", "/token", fake::Reply::Json(400, R"({"error":"invalid_grant"})"));
  EXPECT_EQ(IDToken(*creds, "aud-1", 1700000000).error().Message(),
            "token exchange at " + creds->tokenURI + R"( failed with status 400: {"error":"invalid_grant"})");

  // An unsupported type is turned down before any key is read or request sent, so the other fields
  // can stay empty.
  Credentials user{.type = "authorized_user"};
  EXPECT_EQ(IDToken(user, "aud-1", 0).error().Message(),
            "identity tokens need a service account key or the instance's metadata server, found credentials "
            "of type \"authorized_user\"");
}

TEST(GcpIdToken, DefaultCredentialsFromFileOrMetadataServer) {
  auto dir = std::filesystem::path(test_env::MakeScratchFolder("gcp-adc"));
  std::filesystem::create_directories(dir);
  auto key = testing::NewRsaKeyPair();
  std::ofstream(dir / "key.json") << KeyFile(key, "");
  // Without this, a developer's own gcloud credentials would be found and the metadata server
  // never asked.
  ScopedEnv noWellKnown("CLOUDSDK_CONFIG", dir.c_str());  // holds no application_default_credentials.json
  {
    ScopedEnv file("GOOGLE_APPLICATION_CREDENTIALS", (dir / "key.json").c_str());
    auto c = FindDefaultCredentials();
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(c->type, "service_account");
    EXPECT_EQ(c->clientEmail, "ci@proj.iam.gserviceaccount.com");
  }
  ScopedEnv noFile("GOOGLE_APPLICATION_CREDENTIALS", nullptr);

  auto md = fake::FakeServer::Start();
  ASSERT_TRUE(md);
  fake::Reply hello = fake::Reply::Json(200, "");
  hello.headers = {{"Metadata-Flavor", "Google"}};
  md->Route("GET", "/computeMetadata/v1/", hello);
  md->Route("GET", "/computeMetadata/v1/instance/service-accounts/default/identity",
            fake::Reply::Json(200, "md.id.token\n"));
  SetEndpoints(Endpoints{.gcpMetadata = md->BaseUrl()});
  auto c = FindDefaultCredentials();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->type, "metadata");
  auto token = IDToken(*c, "https://a b", 0);
  // Restored before the assertion, because a failing ASSERT leaves the test at once and would keep
  // the override for later tests.
  SetEndpoints(std::nullopt);
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "md.id.token");
  auto reqs = md->Requests();
  // One request is the probe for an instance, the other fetches the token.
  ASSERT_EQ(reqs.size(), 2u);
  // The audience has a colon, slashes and a space to show the query escaping, where the space
  // becomes "+".
  EXPECT_EQ(reqs[1].rawQuery, "audience=https%3A%2F%2Fa+b&format=full");
  EXPECT_EQ(reqs[1].Header("Metadata-Flavor"), "Google");

  // No file, no metadata server.
  SetEndpoints(Endpoints{.gcpMetadata = "http://127.0.0.1:9"});
  // Nothing is expected to listen on that port, so the probe fails and the search runs out of
  // sources.
  EXPECT_EQ(FindDefaultCredentials().error().Message(), "google: could not find default credentials");
  SetEndpoints(std::nullopt);
  std::filesystem::remove_all(dir);
}

TEST(GcpIdToken, JwtExpiry) {
  auto jwt = [](const std::string& payload) { return "e30." + urlx::Base64RawURLEncode(payload) + ".sig"; };
  EXPECT_EQ(JwtExpiry(jwt(R"({"exp":1700000000})")), 1700000000);
  EXPECT_EQ(JwtExpiry(jwt(R"({"iat":1})")), 0);
  EXPECT_EQ(JwtExpiry("not-a-jwt"), 0);
  // Has the three parts of a JWT, but "%" is outside the base64url alphabet, so the payload cannot
  // be decoded.
  EXPECT_EQ(JwtExpiry("a.%%%.c"), 0);
}

}  // namespace
}  // namespace morvelin::platform::gcp
