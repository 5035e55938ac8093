// Every login flow against the fake authentication service, which checks
// signatures, passwords, tokens and certificate challenges for real.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/auth/api_impl.h"
#include "infra/morvelin_api/auth/test_keys.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::auth {
namespace {

using fake::RecordedRequest;

// The query names of a request, without their values. The expected lists in the tests are in
// alphabetical order, so they rely on the recorded query iterating in that order. Comparing the
// full list also catches a parameter that should not be there.
std::vector<std::string> Keys(const RecordedRequest& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.query) out.push_back(k);
  return out;
}

// GoogleTest builds a new fixture for each test, so each starts with its own service, no
// registered accesses and an empty request log. The client is declared after the service and is
// therefore destroyed before it.
class Logins : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = fake::FakeAuthService::Start();
    // A fatal assertion leaves SetUp here, before the null service would be dereferenced for its
    // URL.
    ASSERT_TRUE(svc);
    api = NewAPI(svc->BaseUrl());
  }
  // Leaves out the time queries, so that index 0 is the first login whatever was asked before it.
  // Tests that need to prove whether a time query happened read the server's full log instead.
  std::vector<RecordedRequest> LoginRequests() {
    std::vector<RecordedRequest> out;
    for (auto& r : svc->Server().Requests()) {
      if (r.path != "/time") out.push_back(r);
    }
    return out;
  }
  std::unique_ptr<fake::FakeAuthService> svc;
  std::shared_ptr<API> api;
};

// Pins the text byte for byte, since the service verifies signatures over the same string.
TEST(ApiKeySignedText, IsTheDocumentedConcatenation) {
  EXPECT_EQ(ApiKeySignedText("p-123", "0a4ae15e6f029f45", 1700000000),
            "signatureForTemporaryCredential;access_id=p-123;nonce=0a4ae15e6f029f45;time=1700000000");
}

// Runs both API-key logins once with an RSA key and once with an elliptic-curve key, and checks
// the exact requests each produces.
TEST_F(Logins, ApiKeyRsaAndEcdsaBothVariants) {
  for (auto* gen : {&testkeys::NewRsa, &testkeys::NewEc}) {
    // The service lives through both rounds. Without this the second round would find eight
    // requests, not four, and the indexes below would point at the first round.
    svc->Server().ClearRequests();
    auto kp = (*gen)();
    // Both rounds use the same access id, so the second depends on its key taking the place of the
    // first.
    svc->AddApiKeyAccess("p-key", kp.publicPem);
    auto key = *PrivateKey::Parse(kp.privatePem);
    auto sys = api->AuthenticateDuzAPIKeyAccess("p-key", key, 3600, true, std::nullopt);
    ASSERT_TRUE(sys) << sys.error().Message();
    EXPECT_EQ(sys->ResolveAccessId(), "p-key");
    EXPECT_FALSE(sys->Token.empty());
    auto svcCreds = api->AuthenticateAPIKeyAccess("p-key", key, 60, false, std::nullopt);
    ASSERT_TRUE(svcCreds) << svcCreds.error().Message();
    EXPECT_FALSE(svcCreds->Credentials.empty());

    auto reqs = svc->Server().Requests();
    // Two logins, each with its own time query: "/time", "/auth-duz", "/time", "/auth". The
    // service's time is not kept between logins.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].path, "/time");
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].path, "/auth-duz");
    EXPECT_EQ(Keys(reqs[1]), (std::vector<std::string>{"access_id", "creds_expiry", "nonce", "signature",
                                                       "timestamp", "with_creds_token"}));
    EXPECT_EQ(reqs[1].query.at("creds_expiry")[0], "3600");
    EXPECT_EQ(reqs[1].query.at("with_creds_token")[0], "true");
    EXPECT_EQ(reqs[1].body, "");
    EXPECT_EQ(reqs[3].path, "/auth");
    // The second login asked for no token, so with_creds_token is missing from the list, not
    // present as "false".
    EXPECT_EQ(Keys(reqs[3]),
              (std::vector<std::string>{"access_id", "creds_expiry", "nonce", "signature", "timestamp"}));
  }
}

TEST_F(Logins, WrongKeyAndExpiredSignatureAreRefused) {
  auto registered = testkeys::NewEc();
  svc->AddApiKeyAccess("p-key", registered.publicPem);
  // Another elliptic-curve key, so it passes the client's check of the key kind and the refusal
  // has to come from the service.
  auto other = *PrivateKey::Parse(testkeys::NewEc().privatePem);
  auto r = api->AuthenticateDuzAPIKeyAccess("p-key", other, 0, true, std::nullopt);
  ASSERT_FALSE(r);
  // The whole message is compared, which also fixes the description text that the login passes to
  // Request.
  EXPECT_EQ(r.error().Message(),
            "Desc: Failed to authenticate API key access. Status 401 Unauthorized, Error: InvalidSignature. "
            "Message: "
            "signature verification failed");
  EXPECT_EQ(As<common::ApiError>(r.error())->ErrorCode, common::ErrCodeUnauthorized);

  // The service's clock is the only one used: a signature made for a time
  // the service considers past is refused.
  svc->SetMaxSignatureAge(std::chrono::seconds(10));
  // The registered key this time, so the signature itself is right and only its time can be the
  // reason for refusal.
  auto good = *PrivateKey::Parse(registered.privatePem);
  // The client now receives 1000 as the time and signs it. The service still checks against its
  // real clock, where 1000 is far older than the ten seconds allowed.
  svc->Server().Route("GET", "/time", fake::Reply::Json(200, R"({"time":1000})"));
  auto expired = api->AuthenticateDuzAPIKeyAccess("p-key", good, 0, true, std::nullopt);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Message(),
            "Desc: Failed to authenticate API key access. Status 401 Unauthorized, Error: SignatureExpired. "
            "Message: "
            "signature timestamp out of range");
}

// An Ed25519 key parses well but is neither RSA nor ECDSA. The single recorded request shows that
// the client itself refused the key, after asking for the time and before contacting the login
// path.
TEST_F(Logins, ApiKeyOfAnotherKindStopsAfterTheTimeQuery) {
  auto ed = *PrivateKey::Parse(testkeys::NewEd25519().privatePem);
  auto r = api->AuthenticateDuzAPIKeyAccess("p-key", ed, 0, true, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Invalid api key");
  auto reqs = svc->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/time");
}

TEST_F(Logins, EmailPassword) {
  svc->AddEmailPass("a@b.io", "secret");
  auto sys = api->AuthenticateDuzEmailPassAccess("a@b.io", "", "secret", 100, false, std::nullopt);
  ASSERT_TRUE(sys) << sys.error().Message();
  // Differs from the first login in path, account id, token flag and proxy data, so the two
  // recorded requests show what each of these adds.
  auto svcCreds = api->AuthenticateEmailPassAccess("a@b.io", "acc-1", "secret", 100, true,
                                                   ExtraProxyData{"1.2.3.4", "jwt", "cb", "gw", ""});
  ASSERT_TRUE(svcCreds) << svcCreds.error().Message();
  auto reqs = LoginRequests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(Keys(reqs[0]),
            (std::vector<std::string>{"access_id", "access_type", "creds_expiry", "timestamp"}));
  EXPECT_EQ(reqs[0].query.at("access_type")[0], "email_pass");
  EXPECT_EQ(reqs[0].Header("morvelinclientcredential"), "secret");
  // No proxy data was passed, so no proxy header may appear.
  EXPECT_FALSE(reqs[0].HasHeader("morvelinproxyjwt"));
  EXPECT_EQ(reqs[1].path, "/auth");
  EXPECT_EQ(Keys(reqs[1]), (std::vector<std::string>{"access_id", "access_type", "account_id", "creds_expiry",
                                                     "timestamp", "with_creds_token"}));
  EXPECT_EQ(reqs[1].Header("morvelinoriginalclientip"), "1.2.3.4");
  EXPECT_EQ(reqs[1].Header("morvelinproxyjwt"), "jwt");
  EXPECT_EQ(reqs[1].Header("morvelin-callback-url"), "cb");
  EXPECT_EQ(reqs[1].Header("morvelinclienttype"), "gw");
  // The last proxy field was empty, and an empty field produces no header.
  EXPECT_FALSE(reqs[1].HasHeader("morvelin-postmessage-relay-url"));

  auto wrong = api->AuthenticateDuzEmailPassAccess("a@b.io", "", "nope", 0, false, std::nullopt);
  EXPECT_EQ(As<common::ApiError>(wrong.error())->ErrorCode, common::ErrCodeUnauthorized);

  // Registered with the right password but marked as attached to several accounts. The service
  // accepts the login, and the error comes from the client's reading of the reply.
  svc->AddEmailPass("multi@b.io", "pw", "", true);
  auto multi = api->AuthenticateDuzEmailPassAccess("multi@b.io", "", "pw", 0, false, std::nullopt);
  EXPECT_EQ(multi.error().Message(), "email is attached to more than one account. please specify account-id");
}

// Covers the second-factor login without and with a passcode, the body handed back on an expired
// password, and the request that has a passcode mailed.
TEST_F(Logins, EmailPasswordWithSecondFactorAndMailedPasscode) {
  svc->AddEmailPass("m@b.io", "pw", "123456");
  // A second client is needed because the second-factor login takes its proxy data from the
  // client's options, not from an argument.
  auto api2 = NewAPI(svc->BaseUrl(), {WithProxyCredsForwardingIP("gwjwt", "9.9.9.9"), WithClientType("cli")});
  // The account requires a passcode and none is given, so the service refuses with 401 although
  // the password is right.
  auto noOtp = api2->AuthenticateDuzEmailPassAccessForMFA("m@b.io", "", "pw", "", "", true);
  ASSERT_TRUE(noOtp.Err);
  EXPECT_EQ(As<common::ApiError>(*noOtp.Err)->ErrorCode, common::ErrCodeUnauthorized);
  auto ok = api2->AuthenticateDuzEmailPassAccessForMFA("m@b.io", "acc", "pw", "123456", "https://r", true);
  ASSERT_FALSE(ok.Err) << ok.Err->Message();
  EXPECT_FALSE(ok.Creds.AuthAccessCredentials.empty());
  auto reqs = LoginRequests();
  ASSERT_EQ(reqs.size(), 2u);
  // redirect_url is listed although it was empty, while the empty account id is not.
  EXPECT_EQ(Keys(reqs[0]), (std::vector<std::string>{"access_id", "access_type", "redirect_url", "timestamp",
                                                     "with_creds_token"}));
  EXPECT_FALSE(reqs[0].HasHeader("morvelinclientotp"));
  EXPECT_EQ(reqs[1].Header("morvelinclientotp"), "123456");
  EXPECT_EQ(reqs[1].Header("morvelinproxyjwt"), "gwjwt");
  EXPECT_EQ(reqs[1].Header("morvelinoriginalclientip"), "9.9.9.9");
  EXPECT_EQ(reqs[1].Header("morvelinclienttype"), "cli");

  // A refused login whose error names an expired password hands its body back.
  const std::string expiredBody = R"({"error":"PasswordExpired","message":"PasswordExpired: change it"})";
  // From here on the route answers every login with this body, even one with the right passcode.
  // The mailed-passcode request below uses another path and is not affected.
  svc->Server().Route("POST", "/auth-duz", fake::Reply::Json(401, expiredBody));
  auto expired = api2->AuthenticateDuzEmailPassAccessForMFA("m@b.io", "", "pw", "123456", "", false);
  ASSERT_TRUE(expired.Err);
  // Compared as a whole string: the body must come back unchanged, not parsed and written again.
  EXPECT_EQ(expired.Body, expiredBody);

  svc->Server().ClearRequests();
  ASSERT_TRUE(api->AuthenticateDuzEmailOTP("m@b.io", "", "pw"));
  reqs = LoginRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/auth-email-otp");
  EXPECT_EQ(Keys(reqs[0]), (std::vector<std::string>{"access_id", "access_type", "timestamp"}));
}

// The three token logins differ only in method and path. The full request log is used, because
// part of the point is that no time query is made.
TEST_F(Logins, TokenLogins) {
  svc->AddToken("p-tok", "the-token");
  ASSERT_TRUE(api->AuthenticateDuzTokenBasedAccessPost("p-tok", "the-token", 10, false, std::nullopt));
  ASSERT_TRUE(api->AuthenticateDuzTokenBasedAccess("p-tok", "the-token", 10, true, std::nullopt));
  ASSERT_TRUE(api->AuthenticateTokenBasedAccess("p-tok", "the-token", 10, false, std::nullopt));
  auto reqs = svc->Server().Requests();
  ASSERT_EQ(reqs.size(), 3u);  // no time query
  EXPECT_EQ(reqs[0].method + " " + reqs[0].path, "POST /auth-duz");
  EXPECT_EQ(reqs[1].method + " " + reqs[1].path, "GET /auth-duz");
  EXPECT_EQ(reqs[2].method + " " + reqs[2].path, "GET /auth");
  EXPECT_EQ(Keys(reqs[0]), (std::vector<std::string>{"access_id", "creds_expiry"}));
  // Only the second call asked for a token, so only its request carries the extra key.
  EXPECT_EQ(Keys(reqs[1]), (std::vector<std::string>{"access_id", "creds_expiry", "with_creds_token"}));
  for (const auto& r : reqs) EXPECT_EQ(r.Header("morvelinclientcredential"), "the-token");
  auto bad = api->AuthenticateTokenBasedAccess("p-tok", "other", 10, false, std::nullopt);
  EXPECT_EQ(As<common::ApiError>(bad.error())->ErrorCode, common::ErrCodeUnauthorized);
}

// Walks through the certificate login in its two steps, challenge and signature, after checking
// that missing arguments are refused.
TEST_F(Logins, CertificateChallengeAndLogin) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  svc->AddCertAccess("p-cert", pki->serverCertPem);
  EXPECT_EQ(api->GetCertChallenge("", "c").error().Message(), "missing access id");
  EXPECT_EQ(api->GetCertChallenge("p-cert", "").error().Message(), "missing certificate data");
  // Nothing reached the service, so both refusals above were made by the client.
  EXPECT_EQ(svc->Server().RequestCount(), 0u);

  auto challenge = api->GetCertChallenge("p-cert", pki->serverCertPem);
  ASSERT_TRUE(challenge) << challenge.error().Message();
  auto sys = api->AuthenticateCertAccess("p-cert", *challenge, pki->serverKeyPem, true, std::nullopt);
  ASSERT_TRUE(sys) << sys.error().Message();
  auto reqs = svc->Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The whole body is pinned: the certificate's PEM text is base64-encoded once more as bytes, and
  // the access id comes first.
  EXPECT_EQ(reqs[0].body,
            R"({"access_id":"p-cert","cert_data":")" + urlx::Base64StdEncode(pki->serverCertPem) + R"("})");
  EXPECT_EQ(reqs[1].path, "/auth-duz");
  EXPECT_EQ(Keys(reqs[1]), (std::vector<std::string>{"with_creds_token"}));
  // The challenge bytes must return as the nonce exactly as they were received, apart from the
  // base64 encoding.
  EXPECT_NE(reqs[1].body.find(R"("nonce":")" + urlx::Base64StdEncode(*challenge) + "\""), std::string::npos);

  // A signature by another key is refused by the service.
  auto other = testkeys::NewEc();
  auto refused = api->AuthenticateCertAccess("p-cert", *challenge, other.privatePem, false, std::nullopt);
  EXPECT_EQ(As<common::ApiError>(refused.error())->ErrorCode, common::ErrCodeUnauthorized);
}

// Builds a client for each kind of access and obtains credentials through its manager, with no
// login method called directly.
TEST_F(Logins, ManagersRepeatEachLoginKind) {
  auto kp = testkeys::NewRsa();
  svc->AddApiKeyAccess("p-a", kp.publicPem);
  svc->AddEmailPass("e@b.io", "pw");
  svc->AddToken("p-t", "tok");
  auto pki = fake::TestPki::Create();
  svc->AddCertAccess("p-c", pki->serverCertPem);
  // The same renewal option goes to every configuration. The count checked below expects exactly
  // one login from each manager.
  const std::vector<CredsRenewalOption> lazy{CredsRenewalWithMode("LAZY")};
  // API key, e-mail, token with the "ldap" method type, token with no method type, and
  // certificate. The token is supplied by a function, so the manager can ask for it when it logs
  // in.
  std::vector<std::vector<Option>> configs{
      {WithApiKeyAccess("p-a", *PrivateKey::Parse(kp.privatePem), lazy)},
      {WithEmailPassAccess("e@b.io", "pw", "", lazy)},
      {WithTokenBasedAccess(
           "p-t", [] { return Result<std::string>("tok"); }, lazy),
       WithAuthMethodType("ldap")},
      {WithTokenBasedAccess(
          "p-t", [] { return Result<std::string>("tok"); }, lazy)},
      {WithCertBasedAccess("p-c", pki->serverCertPem, pki->serverKeyPem, "", "", lazy)},
  };
  for (size_t i = 0; i < configs.size(); ++i) {
    auto client = NewAPI(svc->BaseUrl(), configs[i]);
    auto duz = client->GetCredsManager()->GetDUZCreds();
    ASSERT_TRUE(duz) << i << ": " << duz.error().Message();
  }
  // One login for each of the five configurations; the challenge request of the certificate login
  // does not count as one.
  EXPECT_EQ(svc->LoginCount(), 5);
  // The token login of an OAuth2 method runs the pre-check first.
  auto checked = NewAPI(
      svc->BaseUrl(), {WithTokenBasedAccess(
                           "p-t", [] { return Result<std::string>("tok"); }, lazy),
                       WithAuthMethodType("oauth2"), WithPreAuthFn([](const std::string& t) -> Result<void> {
                         return Fail("token {} refused", t);
                       })});
  // The pre-check received the token "tok" and its own error reaches the caller, so a refusal
  // there stops the login.
  EXPECT_EQ(checked->GetCredsManager()->GetDUZCreds().error().Message(), "token tok refused");
  // Without an access option there is nothing to log in with, and the manager is null: callers
  // must check before using it.
  EXPECT_EQ(NewAPI(svc->BaseUrl())->GetCredsManager(), nullptr);
}

}  // namespace
}  // namespace morvelin::auth
