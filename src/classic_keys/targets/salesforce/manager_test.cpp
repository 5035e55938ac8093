/*
 * Runs the Salesforce manager and connector against a fake org on the harness's server, checking
 * the recorded requests as well as the results. The fixture gives the org and the target matching
 * credentials and keys, so calls succeed unless a test changes a detail or prepares a failing
 * reply. A successful operation leaves two requests, the token request at index 0 and the call
 * itself at index 1. The harness also records the waits between attempts, which lets a test
 * compare them exactly.
 */
#include "classic_keys/targets/salesforce/manager.h"

#include <gtest/gtest.h>

#include "classic_keys/targets/salesforce/connector.h"
#include "classic_keys/targets/stores_testing.h"
#include "core/urlx.h"
#include "fake/salesforce_org.h"
#include "infra/log/testing.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/jwt/jwt.h"

namespace morvelin::kms::salesforce {
namespace {

using kms::testing::Json;

const std::string kMaterial = "0123456789abcdef0123456789ABCDEF";  // 32 bytes

// A Salesforce org's REST API: tokens, tenant secrets and their statuses.
class SalesforceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The org expects the password and security token already joined. It gets the private half of
    // the certificate key, to unwrap secrets, but only the public half of the app key, to verify
    // signatures.
    org = std::make_unique<fake::SalesforceOrg>(
        *h.srv, fake::SalesforceOrgOptions{.clientId = "client-1",
                                           .clientSecret = "client-secret-value",
                                           .username = "admin@org",
                                           .password = "pass-valuesectoken-value",
                                           .appPublicKeyPem = appKey().PublicPem(),
                                           .certKeyPem = certKey().PrivatePem()});
  }
  // Made once: a 4096-bit key takes a while.
  static const pki_testing::TestKey& certKey() {
    static const auto key = pki_testing::NewRsaKey(4096);
    return key;
  }
  static const pki_testing::TestKey& appKey() {
    static const auto key = pki_testing::NewRsaKey(2048);
    return key;
  }
  static const pki_testing::TestCert& cert() {
    // Issued over certKey, so what the connector wraps to this certificate is what the org can
    // unwrap.
    static const auto c = pki_testing::MakeCert(certKey(), {.commonName = "tenant-secrets"});
    return c;
  }
  // Returns a fresh copy with the username-password flow, which a test can alter without affecting
  // others.
  types::GetTargetDetailsOutput target() const {
    types::SalesforceTargetDetails d;
    d.AuthFlow = "USER-PASSWORD";
    d.TenantUrl = "http://" + h.srv->HostPort() + "/some/path";  // only the host counts
    d.ClientId = "client-1";
    d.Username = "admin@org";
    d.ClientSecret = "client-secret-value";
    d.Password = "pass-value";
    d.SecurityToken = "sectoken-value";
    const std::string pem = cert().Pem();
    d.CACertData.assign(pem.begin(), pem.end());
    d.CACertName = "cert1";
    types::GetTargetDetailsOutput t;
    t.Value.emplace();
    t.Value->SalesforceTargetDetails = d;
    t.Target.emplace();
    t.Target->TargetName = "sf";
    t.Target->TargetType = types::TargetType("salesforce");
    return t;
  }
  // The type is fixed to Data, which is why the tests below expect that value in requests.
  std::unique_ptr<TargetKMSI> manager(const types::GetTargetDetailsOutput& t) {
    return NewSalesForceTargetKMS(t, "helper", {{"salesforce-tenant-secret-type", {"Data"}}}).value();
  }
  static types::Item item() {
    types::Item i;
    i.ItemName = "/k";
    i.ItemMetadata = "m";
    i.LastVersion = 3;
    return i;
  }

  // Declared before org because the org is built on its server; members are destroyed in reverse
  // order, so the org goes first.
  kms::testing::StoreHarness h;
  std::unique_ptr<fake::SalesforceOrg> org;
};

TEST_F(SalesforceTest, TenantSecretTypeIsRequiredAndExact) {
  // The cases are no attribute, an attribute without values, an empty value, wrong case and a
  // trailing space. The last message has two spaces in a row because the value is quoted
  // untrimmed.
  struct Case {
    KeyAttributes attrs;
    const char* error;
  } cases[] = {
      {{}, "cannot create salesforce kms, missing key type"},
      {{{"salesforce-tenant-secret-type", {}}}, "cannot create salesforce kms, missing key type"},
      {{{"salesforce-tenant-secret-type", {""}}}, "cannot create salesforce kms, missing key type"},
      {{{"salesforce-tenant-secret-type", {"data"}}}, "data is not a valid salesforce key type"},
      {{{"salesforce-tenant-secret-type", {"Data "}}}, "Data  is not a valid salesforce key type"},
  };
  for (const auto& c : cases) {
    auto m = NewSalesForceTargetKMS(target(), "h", c.attrs);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Message(), c.error);
  }
  // The complete list of accepted types, so dropping or renaming one in the connector fails here.
  for (const char* t : {"Data", "SearchIndex", "Analytics", "DeterministicData", "EventBus"}) {
    EXPECT_TRUE(NewSalesForceTargetKMS(target(), "h", {{"salesforce-tenant-secret-type", {t}}})) << t;
  }
}

TEST_F(SalesforceTest, CreateKeySendsTheSecretWrappedToTheOrgCertificate) {
  auto m = manager(target());
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(kMaterial));
  ASSERT_TRUE(id) << id.error().Message();
  ASSERT_TRUE(id->has_value());
  // The id comes from the org's reply, not from anything the caller passed in.
  EXPECT_EQ((*id)->KeyId, "sec-1");

  auto reqs = h.srv->Requests();
  // Exactly one token request and one creation: a retry or an additional lookup would change the
  // count.
  ASSERT_EQ(reqs.size(), 2u);
  // The username-password flow: the password and the security token joined.
  EXPECT_EQ(reqs[0].path, "/services/oauth2/token");
  // Compared as one string: the fields come out sorted by name, whatever order the code lists them
  // in, and "@" is escaped as %40.
  EXPECT_EQ(reqs[0].body,
            "client_id=client-1&client_secret=client-secret-value&grant_type=password&password=pass-"
            "valuesectoken-value&username=admin%40org");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");

  const auto& create = reqs[1];
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.path, "/services/data/v54.0/sobjects/TenantSecret");
  EXPECT_EQ(create.Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(create.Header("Content-Type"), "application/json");
  auto body = Json(create.body);
  ASSERT_TRUE(body.is_object()) << create.body;
  // The three parts of item() in the layout of itemDescription: metadata, name, version.
  EXPECT_EQ(body["Description"], "m\nname: /k\nversion: 3");
  EXPECT_EQ(body["Type"], "Data");
  EXPECT_EQ(body["KeyDerivationMode"], "PBKDF2");
  EXPECT_EQ(body["SecretValueCertificate"], "cert1");
  // Computed from the plain material, which shows that the hash is not taken over the wrapped
  // text.
  EXPECT_EQ(body["SecretValueHash"],
            crypto_ex::Base64Encode(crypto_ex::HashData(crypto_ex::Hash::SHA256, crypto_ex::AsBytes(kMaterial))));
  // 512 bytes wrapped under the 4096-bit key: 684 base64 characters in ten
  // lines of 64 and one of 44.
  const std::string lines = body["SecretValue"];
  std::vector<size_t> lengths;
  // Collects the length of each line. When no newline is left, find returns npos, min turns that
  // into the text's size, and the next pos lies past the end and stops the loop. A trailing
  // newline would add a length of 0 and fail the comparison.
  for (size_t pos = 0, nl = 0; pos <= lines.size(); pos = nl + 1) {
    nl = std::min(lines.find('\n', pos), lines.size());
    lengths.push_back(nl - pos);
  }
  // The wrapped 512 bytes make 171 groups of four characters, the last one padded: 684 = 10 * 64 +
  // 44.
  std::vector<size_t> want(10, 64);
  want.push_back(44);
  EXPECT_EQ(lengths, want);
  // The org unwrapped it with the certificate's key and found the hash right.
  EXPECT_EQ(org->Secrets(), std::vector<std::string>{kMaterial});
}

TEST_F(SalesforceTest, OnlyWholeSecretsOf256Bits) {
  auto m = manager(target());
  // 31 and 33 sit right beside the accepted 32; 16 and 48 show that other multiples of 16 are
  // refused too.
  for (size_t n : {16, 31, 33, 48}) {
    auto id = m->CreateKey(item(), crypto_ex::AsBytes(std::string(n, 'k')));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().Message(), "only 256 bit secrets are supported");
  }
  // Not even a token was requested, since the size is checked before the login.
  EXPECT_EQ(h.srv->RequestCount(), 0u);
  // A default item has no metadata or name, yet the labels and line breaks remain.
  EXPECT_EQ(itemDescription(types::Item{}), "\nname: \nversion: 0");
}

// Removing the key destroys its own tenant secret only, also for the key
// as a whole: the org's other archived secrets of the type may still
// decrypt other keys' data.
TEST_F(SalesforceTest, DeleteDestroysOnlyTheRecordedSecret) {
  auto m = manager(target());
  // The flag for the whole key must make no difference, so both values expect the same requests.
  for (bool whole : {true, false}) {
    // Each round starts from an empty record, so index 1 is that round's PATCH.
    h.srv->ClearRequests();
    ASSERT_TRUE(m->DeleteKey("sec-9", "Data", whole));
    auto reqs = h.srv->Requests();
    // Two requests leave no room for a search for other secrets of the type.
    ASSERT_EQ(reqs.size(), 2u) << whole;
    EXPECT_EQ(reqs[1].method, "PATCH");
    EXPECT_EQ(reqs[1].path, "/services/data/v54.0/sobjects/TenantSecret/sec-9");
    // The whole body is compared, so a status change cannot quietly carry other members along.
    EXPECT_EQ(reqs[1].body, R"({"Status":"Destroyed"})");
  }
  // A stored id that is not one path segment is refused before any request.
  h.srv->ClearRequests();
  // A climb to the parent path, a second segment and a query string: each would send the PATCH to
  // another resource.
  for (const char* id : {"../query", "a/b", "x?q=1"}) {
    auto bad = m->DeleteKey(id, "Data", true);
    ASSERT_FALSE(bad) << id;
  }
  // The id is checked before the login, so the token request is missing as well.
  EXPECT_EQ(h.srv->RequestCount(), 0u);
  // Only the PATCH is made to fail; the token request still succeeds, so the error below comes
  // from the status change.
  h.srv->Route("PATCH", "/services/data/v54.0/sobjects/TenantSecret/*",
               fake::Reply::Json(404, R"([{"errorCode":"NOT_FOUND"}])"));
  auto r = m->DeleteKey("sec-9", "Data", true);
  ASSERT_FALSE(r);
  // A 404 is tried three times like any other failure.
  EXPECT_NE(r.error().Message().find("send request failed after 3 attempts."), std::string::npos)
      << r.error().Message();
}

TEST_F(SalesforceTest, NoStateChangeRollbackOrTags) {
  auto m = manager(target());
  auto s = m->ChangeKeyState("sec-1", "Data", false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "changing key state is not supported in Salesforce");
  // No ids are given because the refusal does not depend on them.
  auto r = m->RollbackRotation(item(), crypto_ex::AsBytes(kMaterial), std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rotation rollback is not supported in Salesforce");
  // Succeeds although nothing is sent, unlike the two calls above, which fail. The zero count at
  // the end covers all of them.
  EXPECT_TRUE(m->UpdateKey("sec-1", "Data", {{"a"}, {"b"}, "meta"}));
  EXPECT_FALSE(m->RollbackSupported());
  EXPECT_EQ(h.srv->RequestCount(), 0u);
}

TEST_F(SalesforceTest, RequestsAreTriedThreeTimesTwoThenFourSecondsApart) {
  // The logger is shared by the whole process, so the earlier one is kept and put back on the last
  // line.
  auto previous = log::GetLogger();
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  // Two failures use up the first two attempts, and the third gets the token.
  org->FailNext(2);
  auto token = targets::salesforce::getAuthToken(target().Value->SalesforceTargetDetails.value());
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "at-1");
  // Compared as a whole list, which also shows that no wait follows the last attempt.
  EXPECT_EQ(h.Sleeps(), (std::vector<Duration>{Seconds(2), Seconds(4)}));
  auto lines = logger->Lines();
  // One warning for each failed attempt; the successful third one logs none.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("WARN: failed to send request to /services/oauth2/token, Attempt: 1, Error: "))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("WARN: failed to send request to /services/oauth2/token, Attempt: 2, Error: "))
      << lines[1];

  // One refusal for each of the three attempts, so none is left to succeed.
  for (int i = 0; i < 3; ++i) h.srv->Enqueue(fake::Reply::Json(400, R"([{"message":"invalid_grant"}])"));
  token = targets::salesforce::getAuthToken(target().Value->SalesforceTargetDetails.value());
  ASSERT_FALSE(token);
  const std::string msg = token.error().Message();
  EXPECT_TRUE(msg.starts_with("salesforce failed to get token: send request failed after 3 attempts. ")) << msg;
  // The token form carries all three values in its body, so neither the error nor any warning may
  // repeat the request. The logged lines checked include those of the first half.
  for (const char* secret : {"pass-value", "sectoken-value", "client-secret-value"}) {
    EXPECT_EQ(msg.find(secret), std::string::npos) << msg;
    for (const auto& line : logger->Lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  log::SetLogger(previous);
}

TEST_F(SalesforceTest, JwtBearerFlowSignsWithTheAppKey) {
  auto t = target();
  auto& d = *t.Value->SalesforceTargetDetails;
  d.AuthFlow = "JWT";
  // The target gets the private half of the key whose public half the org was given in SetUp.
  const std::string pem = appKey().PrivatePem();
  d.AppPrivateKey.assign(pem.begin(), pem.end());
  auto token = targets::salesforce::getAuthToken(d);
  ASSERT_TRUE(token) << token.error().Message() << " " << org->LastRefusal();
  EXPECT_EQ(*token, fake::SalesforceOrg::kToken);
  // Parsing undoes the form escaping, which gives back the grant type's colons and the assertion
  // as it was signed.
  auto form = urlx::ParseQuery(h.srv->Requests().at(0).body).value();
  EXPECT_EQ(form["grant_type"], std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer"});
  jwt::StandardClaims claims;
  // Verifies the signature with the app's public key and fills claims from the token, so the
  // checks below read what was really signed.
  auto parsed = jwt::ParseWithClaims(form["assertion"].at(0), claims, [&](const jwt::Token&) {
    return jwt::ParsePublicKeyFromPEM(appKey().PublicPem());
  });
  ASSERT_TRUE(parsed) << parsed.error().Message();
  EXPECT_EQ(claims.Issuer, "client-1");
  EXPECT_EQ(claims.Subject, "admin@org");
  // The fixed login address, although the target points to the fake org's host.
  EXPECT_EQ(claims.Audience, "https://login.salesforce.com");
  // Only differences between the times are compared, so the result does not depend on when the
  // test runs.
  EXPECT_EQ(claims.ExpiresAt - claims.IssuedAt, 120);
  EXPECT_EQ(claims.NotBefore, claims.IssuedAt);

  // A single letter is not PEM, so the flow stops at reading the key, before anything is signed or
  // sent.
  d.AppPrivateKey = {'x'};
  token = targets::salesforce::getAuthToken(d);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().Message().starts_with("couldn't parse App private key: ")) << token.error().Message();
  // The flow is chosen before the key is looked at, so the broken key left from above does not
  // affect this message.
  d.AuthFlow = "OAUTH";
  EXPECT_EQ(targets::salesforce::getAuthToken(d).error().Message(), "unknown auth flow OAUTH");
}

TEST_F(SalesforceTest, SearchAsksForTypeAndStatus) {
  // Calls the connector directly, as the manager offers no search.
  auto keys = targets::salesforce::SearchKeys("Archived", "Data", target().Value->SalesforceTargetDetails.value());
  ASSERT_TRUE(keys) << keys.error().Message();
  ASSERT_EQ(keys->size(), 2u);
  // The second record's id shows that the whole array is read, in the order of the reply.
  EXPECT_EQ((*keys)[1].Id, "old-2");
  auto req = h.srv->Requests().at(1);
  // The type and status land in their own conditions, although SearchKeys takes the status first.
  EXPECT_EQ(req.query["q"],
            std::vector<std::string>{"SELECT ID,TYPE,STATUS,LastModifiedDate FROM TenantSecret WHERE Type='Data' AND "
                                     "Status='Archived'"});
  EXPECT_EQ(req.Header("Authorization"), "Bearer at-1");
}

}  // namespace
}  // namespace morvelin::kms::salesforce
