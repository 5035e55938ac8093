/*
 * Checks the grant end to end: tokens are signed with a generated RSA key, decoded and compared
 * with the exact expected JSON, then verified with the public half of that key. The other tests
 * cover the JSON wrapped around the token, the error for a foreign record and the audience rules.
 */
#include "infra/mqueue/rabbitmq/oauth/oauth.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::mqueue::rabbitmq::oauth {
namespace {

jwt::Key testKey() {
  // Generating an RSA key is slow, so a function-local static makes it once. Signing and verifying
  // also need the same key, which a new one per call would break.
  static const jwt::Key key = [] {
    std::shared_ptr<EVP_PKEY> pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
    return jwt::Key::FromPkey(pkey, true);
  }();
  return key;
}

int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The three segments of a token, header and claims decoded.
struct Decoded {
  std::string header, claims;
};
Decoded decode(const std::string& token) {
  // EXPECT and not ASSERT, since a fatal gtest assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(jwt::SplitToken(token));
  Decoded d;
  d.header = *jwt::DecodeSegment(token.substr(0, token.find('.')));
  d.claims = *jwt::ClaimsSegment(token);
  return d;
}

TEST(RabbitOAuth, TokenCarriesScopesInOrderAndTheFixedClaims) {
  std::vector<Permissions> perms = {{"gw", "read", "q1"}, {"gw2", "write", "x.*"}};
  int64_t before = nowUnix();
  auto token = CreateAndSignToken("kid-1", testKey(), "rabbitmq", perms, 1900000000);
  ASSERT_TRUE(token) << token.error().Message();
  auto d = decode(*token);
  EXPECT_EQ(d.header, R"({"alg":"RS256","kid":"kid-1","typ":"JWT"})");
  JwtClaims parsed;
  ASSERT_TRUE(json::Unmarshal(d.claims, parsed));
  // The issue time is not known ahead, so it gets a lower bound here and is then inserted into the
  // exact comparison below.
  EXPECT_GE(parsed.Standard.IssuedAt, before);
  EXPECT_EQ(d.claims, R"({"scope":["rabbitmq.read:gw/q1","rabbitmq.write:gw2/x.*"],"client_id":"rabbit_oauth_client",)"
                      R"("aud":"rabbitmq","exp":1900000000,"iat":)" +
                          std::to_string(parsed.Standard.IssuedAt) + R"(,"sub":"rabbit_oauth_client"})");

  // The signature verifies with the public half.
  JwtClaims verified;
  auto t = jwt::ParseWithClaims(*token, verified, [](const jwt::Token&) -> Result<jwt::Key> {
    return jwt::PublicOf(testKey());
  });
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_TRUE(verified.Valid());
}

TEST(RabbitOAuth, NoPermissionsGiveNoScopeAndAnInvalidToken) {
  // No permissions and an expiration of 0 leave out both "scope" and "exp". Signing still
  // succeeds; the empty scope is reported later by Valid().
  auto token = CreateAndSignToken("k", testKey(), "rabbitmq", {}, 0);
  ASSERT_TRUE(token);
  auto d = decode(*token);
  EXPECT_EQ(d.claims.find("\"scope\""), std::string::npos) << d.claims;
  EXPECT_EQ(d.claims.find("\"exp\""), std::string::npos) << d.claims;
  JwtClaims claims;
  ASSERT_TRUE(json::Unmarshal(d.claims, claims));
  auto valid = claims.Valid();
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().Message(), "scope is empty");
  // With a scope filled in, the next check in order becomes visible.
  claims.Scope = {"s"};
  claims.ClientID.clear();
  EXPECT_EQ(claims.Valid().error().Message(), "clientID is empty");
}

TEST(RabbitOAuth, GrantIsBase64OfTheTokenWithItsExpiration) {
  struct Case {
    int64_t exp;
    const char* expJson;
  };
  // An expiration of 0 is written as a plain 0 in the grant, although the token itself has no
  // "exp" then.
  for (const auto& c : std::vector<Case>{{0, R"("exp_date":0,)"}, {1900000000, R"("exp_date":1900000000,)"}}) {
    JwtToken req{"kid", testKey(), "rabbitmq", {{"gw", "read", "q"}}, c.exp};
    auto grant = GetReceiveMessageAccess(QueueRecord(req));
    ASSERT_TRUE(grant) << grant.error().Message();
    ReceiveMessageAccess access;
    ASSERT_TRUE(json::Unmarshal(*grant, access));
    EXPECT_EQ(access.MQType, "RABBITMQ");
    EXPECT_EQ(access.Expiration, c.exp);
    EXPECT_NE(grant->find(c.expJson), std::string::npos) << *grant;
    auto token = urlx::Base64StdDecode(access.SignRequest);
    ASSERT_TRUE(token);
    auto parts = jwt::SplitToken(*token);
    ASSERT_TRUE(parts);
    size_t dots = 0;
    // The segments are base64url without padding, so '=', '+' and '/' must not appear, and two
    // dots separate three segments.
    for (char ch : *token) {
      if (ch == '.') ++dots;
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.') << ch;
    }
    EXPECT_EQ(dots, 2u);
  }
}

TEST(RabbitOAuth, AnotherRecordKindIsACastingError) {
  auto grant = GetReceiveMessageAccess(QueueRecord(std::string("not a token")));
  ASSERT_FALSE(grant);
  EXPECT_EQ(grant.error().Message(), "Casting Error: expected JwtToken struct");
  EXPECT_TRUE(utils::IsFatalError(grant.error()));
}

TEST(RabbitOAuth, AudienceChecks) {
  JwtClaims claims;
  claims.Standard.Audience = "rabbitmq";
  EXPECT_TRUE(claims.VerifyAudience("rabbitmq", true));
  EXPECT_FALSE(claims.VerifyAudience("rabbitmqx", true));
  // `required` decides about an absent audience, not a wrong one: "rabbit" fails even with false,
  // while the empty claims below pass with false.
  EXPECT_FALSE(claims.VerifyAudience("rabbit", false));
  JwtClaims none;
  EXPECT_TRUE(none.VerifyAudience("rabbitmq", false));
  EXPECT_FALSE(none.VerifyAudience("rabbitmq", true));
}

}  // namespace
}  // namespace morvelin::mqueue::rabbitmq::oauth
