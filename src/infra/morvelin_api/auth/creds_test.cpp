#include "infra/morvelin_api/auth/creds.h"

#include <gtest/gtest.h>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::auth {
namespace {

std::string Jwt(const std::string& payload) {
  return urlx::Base64RawURLEncode(R"({"alg":"RS256"})") + "." + urlx::Base64RawURLEncode(payload) + ".c2ln";
}

TEST(SystemAccessCredentials, RecordJsonRoundTrips) {
  const std::string full =
      R"({"auth_creds":"a","duz_creds":"d","kfm_creds":"k","expiry":1700000000,"token":"t","required_mfa":"google",)"
      R"("need_mfa_app_first_config":true,"access_id":"p-1","csrf_token":"c","recovery_key_id":"r","unique_id":"u",)"
      R"("sub_claims":{"groups":["x","y"]}})";
  SystemAccessCredentialsReplyObj creds;
  ASSERT_TRUE(json::Unmarshal(full, creds));
  EXPECT_EQ(creds.SubClaims["groups"], (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(*json::Marshal(creds), full);
  // The token is written even when empty; the optional keys are left out.
  SystemAccessCredentialsReplyObj bare;
  EXPECT_EQ(*json::Marshal(bare), R"({"auth_creds":"","duz_creds":"","kfm_creds":"","expiry":0,"token":""})");
  EXPECT_EQ(*bare.MarshalBinary(), *json::Marshal(bare));
  CredentialsReplyObj svc{"c", 5, ""};
  EXPECT_EQ(*json::Marshal(svc), R"({"credential":"c","expiry":5})");
}

TEST(GetTempTokenRequest, WritesCredentialKeysAtTopLevel) {
  GetTempTokenRequest req;
  req.Creds.AuthAccessCredentials = "a";
  req.Creds.Expiry = 9;
  req.PublicJWK = RawMessage(R"({"kty":"EC"})");
  EXPECT_EQ(
      *json::Marshal(req),
      R"({"auth_creds":"a","duz_creds":"","kfm_creds":"","expiry":9,"token":"","public_jwk":{"kty":"EC"}})");
}

TEST(ParseUnvalidatedClaimsFromJWT, ReadsClaimsWithoutChecking) {
  auto claims =
      ParseUnvalidatedClaimsFromJWT(Jwt(R"({"access_id":"p-9","typ":"morvelin-auth","exp":5,"x":1})"));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->AccessId, "p-9");
  EXPECT_EQ(claims->StandardClaims.ExpiresAt, 5);

  struct Case {
    std::string token, error;
  };
  for (const auto& c : std::vector<Case>{
           {"a.b", "token contains an invalid number of segments"},
           {"a.b.c.d", "token contains an invalid number of segments"},
           {"a.!!!.c", "failed to decode segment. illegal base64 data at input byte 0"},
           {"a." + urlx::Base64RawURLEncode("[1]") + ".c",
            "failed to parse JWT. json: cannot unmarshal array into Go value of type Claims"},
       }) {
    auto r = ParseUnvalidatedClaimsFromJWT(c.token);
    ASSERT_FALSE(r) << c.token;
    EXPECT_EQ(r.error().Message(), c.error) << c.token;
  }
}

TEST(Claims, ValidChecksExpiryThenType) {
  const int64_t now = 1700000000;
  struct Case {
    std::string type, nonce;
    int64_t exp;
    std::string error;  // "" = valid
  };
  for (const auto& c : std::vector<Case>{
           {"morvelin-auth", "0A1B2C3D4E5F6A7B", 0, ""},
           {"morvelin-auth", "0a1b2c3d4e5f6a7", 0, "Invalid nonce: 0a1b2c3d4e5f6a7"},
           {"morvelin-auth", "0a1b2c3d4e5f6a7g", 0, "Invalid nonce: 0a1b2c3d4e5f6a7g"},
           {"other", "0a1b2c3d4e5f6a7b", 0, "Unsupported token type: other"},
           {"other", "", now - 90, "token is expired by 1m30s"},
       }) {
    Claims claims;
    claims.Type = c.type;
    claims.Nonce = c.nonce;
    claims.StandardClaims.ExpiresAt = c.exp;
    auto r = claims.Valid(now);
    EXPECT_EQ(r ? std::string() : r.error().Message(), c.error) << c.type << " " << c.nonce;
  }
  Claims claims;
  claims.StandardClaims.Audience = "aud";
  EXPECT_TRUE(claims.VerifyAudience("aud", true));
  EXPECT_FALSE(claims.VerifyAudience("other", false));
  EXPECT_TRUE(claims.VerifyIssuer("x", false));
  EXPECT_FALSE(claims.VerifyIssuer("x", true));
}

TEST(SystemAccessCredentials, ResolveAccessId) {
  SystemAccessCredentialsReplyObj c;
  c.UniqueId = "u";
  EXPECT_EQ(c.ResolveAccessId(), "");
  c.AccessId = "p-1";
  EXPECT_TRUE(c.IsOfflinePlaceholder());
  EXPECT_EQ(c.ResolveAccessId(), "p-1");
  c.DUZAccessCredentials = Jwt(R"({"access_id":"p-2"})");
  EXPECT_FALSE(c.IsOfflinePlaceholder());
  EXPECT_EQ(c.ResolveAccessId(), "p-2");
  c.DUZAccessCredentials = "garbage";
  EXPECT_EQ(c.ResolveAccessId(), "");
  EXPECT_EQ(ResolveAccessId(nullptr), "");
}

TEST(ParseCredsQueryParam, AcceptsTokenRepliesAndWholeRecords) {
  auto tmp = ParseCredsQueryParamToSystemAccessCreds(R"({"token":"t","expires_at":10})");
  ASSERT_TRUE(tmp);
  EXPECT_EQ(tmp->Token, "t");
  EXPECT_EQ(tmp->Expiry, 10);
  EXPECT_TRUE(tmp->AuthAccessCredentials.empty());
  auto whole = ParseCredsQueryParamToSystemAccessCreds(R"({"auth_creds":"a","token":"t","expiry":3})");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->AuthAccessCredentials, "a");

  struct Case {
    std::string text, error;
  };
  for (const auto& c : std::vector<Case>{
           {"", "missing credentials"},
           {"{", "invalid credentials: unexpected end of JSON input"},
           // expires_at decides the form even when the record would pass.
           {R"({"expires_at":10,"token":"","auth_creds":"a","expiry":3})", "invalid credentials"},
           {R"({"token":"t","expiry":0})", "invalid credentials"},
       }) {
    auto r = ParseCredsQueryParamToSystemAccessCreds(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace morvelin::auth
