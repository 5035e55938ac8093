// The login result cache as a gateway runs it: the in-process layer of the
// gateway cache behind the front-end, the account service reported out of
// reach, relayed logins answered from what earlier logins left.
#include "client/commands/auth/auth_cache.h"
#include "gateway/runtime/admin_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "client/commands/common/auth_command.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "identity_checks/jwt_peer_testing.h"
#include "infra/cache/cache_test_support.h"
#include "infra/cache/foreign_records.h"
#include "infra/cache/trevanic_cache.h"
#include "infra/cache_frontend/cache.h"
#include "infra/cache_frontend/in_process_cache_testing.h"
#include "infra/crypto_ex/bcrypt.h"
#include "infra/types/certificates.h"
#include "sdk/testing/client_stub.h"
#include "core/testing/skip.h"

namespace morvelin::commands {
namespace {

// Exercises the login cache end to end: the key builders and hashes alone, then logins stored by
// setAuthCache and asked for again through handleGettingCredsFromCache. The offline tests share
// one order: install a cache, store while the login is right, cut connectivity, then ask with
// right and wrong secrets. Answers are told apart by the token inside the credentials, refusals by
// their full text after this prefix. The active cache and the admin client getter are process-wide
// state, so a test that sets them must put them back for the next one.
constexpr const char* k503 = "Status 503 Service Temporarily Unavailable unable, ";

using GatewayCache = cache::testing::InProcessGatewayCache;

// Access id and expiry are the same for each entry, so a test recognises which login was answered
// by the token alone.
config::Credentials Creds(const std::string& token) {
  config::Credentials c;
  c.Token = token;
  c.AccessId = "p-1";
  c.Expiry = 4102444800;
  return c;
}

// A success gives an empty text, so comparing with an expected refusal also fails when a login is
// answered that should have been refused.
std::string Message(const Result<config::Credentials>& r) { return r ? "" : r.error().Message(); }

TEST(AuthCache, KeysByAccessType) {
  EXPECT_EQ(getApiKeyAuthCacheKey("p-1").value(), "api-key-auth-p-1");
  EXPECT_EQ(getLdapAuthCacheKey("p-1", "ann", "http://proxy:9000").value(),
            "ldap-auth-p-1-ann-http://proxy:9000");
  // The raw digest bytes of the e-mail, whatever its length.
  for (const std::string& email : std::vector<std::string>{"a@b.c", std::string(300, 'x') + "@example.com"}) {
    auto key = getEmailPasswordAuthCacheKey(email);
    ASSERT_TRUE(key);
    // The prefix has 14 characters and the raw digest 32 bytes, so both the 5-character and the
    // 312-character address give a 46-byte key.
    EXPECT_EQ(key->size(), std::string("password-auth-").size() + 32);
    EXPECT_EQ(*key, "password-auth-" + hashPassword(email));
  }
  // The hex digest of the certificate's DER bytes.
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  std::string_view rest;
  auto block = types::DecodePem(pki->serverCertPem, &rest);
  ASSERT_TRUE(block);
  // The flag value is base64 over PEM text. The key hashes the bytes inside the PEM block, so the
  // expected value is built from the decoded block and not from the text passed in.
  EXPECT_EQ(getCertAuthCacheKey("p-1", urlx::Base64StdEncode(pki->serverCertPem)).value(),
            "cert-auth-p-1-" + types::Sha256Fingerprint(block->Bytes));

  struct Case {
    Result<std::string> key;
    std::string err;
  };
  // The rows also fix the order of the checks: an empty access id is reported although "x" is no
  // certificate either. A private key passes the base64 and PEM steps but is refused because its
  // block is not a certificate.
  const Case cases[] = {
      {getApiKeyAuthCacheKey(""), "missing access id for api key atuh cache key"},
      {getEmailPasswordAuthCacheKey(""), "missing email for email password auth cache key"},
      {getLdapAuthCacheKey("", "u", ""), "missing access id for ldap auth cache key"},
      {getCertAuthCacheKey("", "x"), "missing access id for cert auth cache key"},
      {getCertAuthCacheKey("p-1", "***"),
       "failed decoding base64 certificate with Error: illegal base64 data at input byte 0"},
      {getCertAuthCacheKey("p-1", urlx::Base64StdEncode(pki->serverKeyPem)),
       "failed to decode PEM block containing certificate"},
      {getJwtAuthCacheKey("", "a.b.c", {}), "missing access id for jwt auth cache key"},
      {getJwtAuthCacheKey("p-1", "", {}), "missing jwt for jwt auth cache key"},
  };
  for (const auto& c : cases) {
    // Must stay fatal, as the next line reads the error, which exists only on failure.
    ASSERT_FALSE(c.key) << c.err;
    EXPECT_EQ(c.key.error().Message(), c.err);
  }
}

TEST(AuthCache, RoleIdentifierIsOrderFree) {
  // SHA-256 over 3 and 7 as 8 little-endian bytes each.
  const std::string want = "761b59d486d929d4d242938b94eeae7ee280c78da753bba0c9af46ad5e4bef4b";
  EXPECT_EQ(generateHashedRoleIdentifier({3, 7}).value(), want);
  // Sorting comes before hashing: 7, 3 becomes 3, 7 and gives the same digest, so the order in
  // which roles are listed cannot split one user's entry in two.
  EXPECT_EQ(generateHashedRoleIdentifier({7, 3}).value(), want);
  // A negative id is hashed by its two's complement bytes, here eight times 0xFF.
  EXPECT_EQ(generateHashedRoleIdentifier({-1}).value(),
            "12a3ae445661ce5dee78d0650d33362dec29c4f82af05e7e57fb595bbbacf0ca");
  // No roles is an error and not the digest of nothing, which would put everyone without a role
  // under one identifier.
  auto none = generateHashedRoleIdentifier({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no role ids to generate hash");
}

TEST(AuthCache, SecretsAreKeptAsBcryptOfTheirDigest) {
  auto h = generateBcryptHashedPassword("my-access-key");
  ASSERT_TRUE(h);
  // The prefix names the bcrypt variant 2a and the cost 10.
  EXPECT_EQ(h->substr(0, 7), "$2a$10$");
  EXPECT_TRUE(crypto_ex::bcrypt::CompareHashAndPassword(*h, hashPassword("my-access-key")));
  EXPECT_FALSE(crypto_ex::bcrypt::CompareHashAndPassword(*h, hashPassword("my-access-kez")));
  // The plain secret does not match, because bcrypt was run over its digest. Whoever compares must
  // call hashPassword first. The digest is 32 bytes, so long secrets stay within the 72 bytes that
  // bcrypt reads.
  EXPECT_FALSE(crypto_ex::bcrypt::CompareHashAndPassword(*h, "my-access-key"));
}

TEST(AuthCache, OfflineAnswersFromEarlierLogins) {
  // Must come before the first setAuthCache: with the no-op cache in the front-end the logins
  // below would leave nothing.
  GatewayCache gw;
  Auth ak;
  // This spelling differs from the canonical type passed to setAuthCache. The key still starts
  // with "api-key-auth-", but the refusal below carries the login's own text as its tag,
  // [API_KEY-AUTH-CACHE].
  ak.AccessType = "api_key";
  ak.AccessID = "p-1";
  ak.AccessKey = "right-key-Tc4Yk9Wf2J";
  setAuthCache(ak, config::kAccessKey, Creds("t-ak"));

  Auth ldap;
  ldap.AccessType = "ldap";
  ldap.AccessID = "p-2";
  ldap.Username = "ann";
  ldap.Password = "ldap-pw";
  ldap.LdapProxyUrl = "http://ldap-proxy";
  setAuthCache(ldap, config::kLDAP, Creds("t-ldap"));

  // A password login has no access id here; its entry is found by the e-mail address.
  Auth pw;
  pw.AccessType = "password";
  pw.AdminEmail = "me@example.com";
  pw.AdminPassword = "pw";
  setAuthCache(pw, config::kPassword, Creds("t-pw"));

  // The entry never holds the secret.
  auto stored = cache::Get("api-key-auth-p-1");
  // Looking the entry up by its literal key also pins the key layout that stored entries depend
  // on.
  ASSERT_TRUE(stored);
  const auto* entry = stored->As<cache::AuthCredsWithPassword>();
  // Guards the dereference below if the entry is of another type.
  ASSERT_NE(entry, nullptr);
  std::string hash(entry->Password.begin(), entry->Password.end());
  EXPECT_EQ(hash.find("right-key-Tc4Yk9Wf2J"), std::string::npos);
  EXPECT_TRUE(hash.starts_with("$2a$10$"));

  gw.Offline();
  EXPECT_EQ(handleGettingCredsFromCache(ak, config::kAccessKey)->Token, "t-ak");
  EXPECT_EQ(handleGettingCredsFromCache(ldap, config::kLDAP)->Token, "t-ldap");
  EXPECT_EQ(handleGettingCredsFromCache(pw, config::kPassword)->Token, "t-pw");

  // Only the secrets change, so the keys still lead to the stored entries and it is the hash
  // comparison that refuses.
  ak.AccessKey = "wrong-key";
  ldap.Password = "wrong";
  pw.AdminPassword = "wrong";
  // Another user name gives another key, so nothing is found. The answer has the same text as for
  // a wrong password and does not reveal whether an entry exists.
  Auth unknown = ldap;
  unknown.Username = "bob";
  struct Case {
    Result<config::Credentials> got;
    std::string err;
  };
  // The last two rows fail before any lookup: an empty login at the key builder, whose text is
  // passed on, and a type without a login cache at the choice of type.
  const Case cases[] = {
      {handleGettingCredsFromCache(ak, config::kAccessKey),
       "[API_KEY-AUTH-CACHE] unable to get token from cache"},
      {handleGettingCredsFromCache(ldap, config::kLDAP), "[LDAP-AUTH-CACHE] unable to get token from cache"},
      {handleGettingCredsFromCache(pw, config::kPassword),
       "[PASSWORD-AUTH-CACHE] unable to get token from cache"},
      {handleGettingCredsFromCache(unknown, config::kLDAP),
       "[LDAP-AUTH-CACHE] unable to get token from cache"},
      {handleGettingCredsFromCache(Auth{}, config::kAccessKey),
       "missing access id for api key atuh cache key"},
      {handleGettingCredsFromCache(ak, config::kOCI), "unsupported type for caching auth token"},
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.got), k503 + c.err);
}

TEST(AuthCache, ASignedChallengeCertLoginIsNotKept) {
  GatewayCache gw;
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  Auth a;
  a.AccessType = "cert";
  a.AccessID = "p-cert";
  a.CertData = urlx::Base64StdEncode(pki->serverCertPem);
  a.SignedCertChallenge = "c2ln";
  a.CertChallenge = "Y2g=";
  setAuthCache(a, config::kCert, Creds("t-cert"));
  // setAuthCache returns nothing, so the empty key list is how a login that was not kept shows.
  EXPECT_TRUE(cache::Keys().value().empty());
  gw.Offline();
  EXPECT_EQ(Message(handleGettingCredsFromCache(a, config::kCert)),
            std::string(k503) + "[CERT-AUTH-CACHE] unable to get token from cache");

  // With key data the login is kept and answered.
  a.SignedCertChallenge.clear();
  // CertChallenge is still set here, so it does not by itself stop a login from being kept. The
  // store also works while the gateway is offline.
  a.KeyData = urlx::Base64StdEncode(pki->serverKeyPem);
  setAuthCache(a, config::kCert, Creds("t-cert"));
  EXPECT_EQ(handleGettingCredsFromCache(a, config::kCert)->Token, "t-cert");
}

// jwt logins: roles matched by the token's claims, and the user's own value
// of the unique-identifier claim.
class JwtCache : public ::testing::Test {
 protected:
  // One peer serves the whole suite, so the key published in the rules belongs to the same pair
  // that signs the tokens.
  static const authentication::testing::JwtPeer& Peer() {
    static authentication::testing::JwtPeer p;
    return p;
  }
  void SetUp() override {
    if (!authentication::testing::HavePyJwt()) MORVELIN_SKIP_UNLESS_CI("python3-jwt is needed");
    types::OAuth2AccessRules rules;
    // Only the "rsa" key is published. A token signed with "rsa2" therefore fails verification,
    // which the forged login below relies on.
    rules.JWKeySetJsonData = urlx::Base64StdEncode(nlohmann::json{{"keys", {Peer().Jwk("rsa")}}}.dump());
    rules.UniqueIdentifier = "sub";
    method_.AuthMethodAccessID = "p-jwt";
    method_.AccessInfo.OAuth2AccessRules = rules;
    // The ids are listed as 7, 3 on purpose of order: the key test expects the digest of 3, 7.
    // Both roles ask for team blue, so a blue token matches both and a red one neither.
    for (int64_t id : {7, 3}) {
      types::AuthMethodRoleAssociation assoc;
      assoc.RoleId = id;
      assoc.RoleName = "role-" + std::to_string(id);
      assoc.AuthMethodSubClaims = {{"team", {"blue"}}};
      method_.AuthMethodRolesAssoc.push_back(assoc);
    }
  }
  std::string Token(nlohmann::json claims) {
    const double now = static_cast<double>(std::time(nullptr));
    claims["exp"] = now + 3600;
    claims["iat"] = now;
    return Peer().Mint("rsa", "RS256", claims);
  }
  Auth Login(const std::string& jwt) {
    Auth a;
    a.AccessType = "jwt";
    a.AccessID = "p-jwt";
    a.JWT = jwt;
    return a;
  }
  types::AuthMethod method_;
};

TEST_F(JwtCache, UsersWithTheSameRolesGetTheirOwnEntries) {
  const std::string ann = Token({{"sub", "ann"}, {"team", "blue"}});
  const std::string bob = Token({{"sub", "bob"}, {"team", "blue"}});
  auto annKey = getJwtAuthCacheKey("p-jwt", ann, method_);
  auto bobKey = getJwtAuthCacheKey("p-jwt", bob, method_);
  ASSERT_TRUE(annKey && bobKey) << (annKey ? bobKey.error().Message() : annKey.error().Message());
  EXPECT_NE(*annKey, *bobKey);
  // The shared part of the key is the access id and the digest of roles 3 and 7; what follows it
  // comes from the sub claim and keeps Ann and Bob apart.
  EXPECT_TRUE(
      annKey->starts_with("jwt-auth-p-jwt-761b59d486d929d4d242938b94eeae7ee280c78da753bba0c9af46ad5e4bef4b-"))
      << *annKey;

  // A token without the identifying claim is not cached.
  auto anonymous = getJwtAuthCacheKey("p-jwt", Token({{"team", "blue"}}), method_);
  ASSERT_FALSE(anonymous);
  EXPECT_EQ(anonymous.error().Message(), "the token has no value for the unique identifier claim sub");
  // Nor one that matches no role.
  auto outsider = getJwtAuthCacheKey("p-jwt", Token({{"sub", "eve"}, {"team", "red"}}), method_);
  ASSERT_FALSE(outsider);
  EXPECT_EQ(outsider.error().Message(), "failed to generate unique identifier: no role ids to generate hash");
}

class MethodStub : public sdk::testing::ClientStub {
 public:
  explicit MethodStub(types::AuthMethod m) : m_(std::move(m)) {}
  // Records the access id asked for, so the test can tell that the rules were fetched for the
  // login's own method.
  Result<types::GetAuthMethodOutput> GetAuthMethod(const types::GetAuthMethodInput& in) override {
    asked = in.AccessId;
    return types::GetAuthMethodOutput{m_};
  }
  std::string asked;

 private:
  types::AuthMethod m_;
};

TEST_F(JwtCache, OfflineAnswersOnlyTheSameUser) {
  GatewayCache gw;
  auto stub = std::make_shared<MethodStub>(method_);
  gateway::SetAdminAccountClientGetter([stub]() -> Result<std::shared_ptr<sdk::AdminClient>> { return stub; });
  const std::string ann = Token({{"sub", "ann"}, {"team", "blue"}});
  setAuthCache(Login(ann), config::kJWT, Creds("t-ann"));
  // Removed before going offline, so the rules used for the answers below must come from the cache
  // and not from the stub.
  gateway::SetAdminAccountClientGetter(nullptr);
  EXPECT_EQ(stub->asked, "p-jwt");

  gw.Offline();
  EXPECT_EQ(handleGettingCredsFromCache(Login(ann), config::kJWT)->Token, "t-ann");

  // Bob matches the same roles with a valid token, but is not Ann.
  const std::string bob = Token({{"sub", "bob"}, {"team", "blue"}});
  // Bob's token passes the cached rules, but his sub claim leads to a key under which nothing was
  // stored.
  EXPECT_EQ(Message(handleGettingCredsFromCache(Login(bob), config::kJWT)),
            std::string(k503) + "[JWT-AUTH-CACHE] unable to get token from cache");

  // A token the cached rules do not accept.
  auto forged = handleGettingCredsFromCache(
      Login(Peer().Mint("rsa2", "RS256", {{"sub", "ann"}, {"team", "blue"}})), config::kJWT);
  // Only the start is compared, as the rest is the verifier's own reason.
  EXPECT_TRUE(Message(forged).starts_with(std::string(k503) + "unable to authenticate jwt: "))
      << Message(forged);

  // Ann's token is still valid, but the rules are kept per access id and none were stored for this
  // one, so the login ends before an entry is looked for.
  Auth other = Login(ann);
  other.AccessID = "p-unknown";
  EXPECT_EQ(Message(handleGettingCredsFromCache(other, config::kJWT)),
            std::string(k503) + "unable to get access rules from cache");
}

TEST_F(JwtCache, NothingIsKeptWithoutTheGatewaysClient) {
  GatewayCache gw;
  // Depends on no admin client getter being set, which is why the test above resets it. Without
  // the method's rules no key can be built, and the login is dropped without an error.
  setAuthCache(Login(Token({{"sub", "ann"}, {"team", "blue"}})), config::kJWT, Creds("t-ann"));
  EXPECT_TRUE(cache::Keys().value().empty());
}

}  // namespace
}  // namespace morvelin::commands

namespace morvelin::commands {
namespace {

// Two gateways of one cluster share the Redis layer: a login remembered by
// one is answered by the other while the platform is out of reach.
TEST(AuthCacheRedis, AnotherNodeAnswersFromTheSharedStore) {
  cache::TrevanicCacheSettings first;
  auto a = cache::testing::NewRedisCache(first);
  ASSERT_TRUE(a->IsRedisCacheEnabled());
  cache::SetActiveCache(a);
  Auth login;
  login.AccessType = "access_key";
  // The time in the id keeps a run from finding what an earlier run left in the shared store.
  login.AccessID = "p-redis-" + std::to_string(std::time(nullptr));
  login.AccessKey = "the-key";
  setAuthCache(login, config::kAccessKey, Creds("t-shared"));

  cache::TrevanicCacheSettings second;
  // Only the second node is cut off; the first one stored the login with its own settings.
  second.hasConnectivity = std::make_shared<std::atomic<bool>>(false);
  auto b = cache::testing::NewRedisCache(second);
  // The second cache has not seen the login in its own process, so an answer has to come through
  // Redis.
  cache::SetActiveCache(b);
  auto got = handleGettingCredsFromCache(login, config::kAccessKey);
  // Falls back to the error text, so a failed run shows the reason instead of reading a missing
  // value.
  EXPECT_EQ(got ? got->Token : got.error().Message(), "t-shared");
  login.AccessKey = "not-the-key";
  EXPECT_EQ(Message(handleGettingCredsFromCache(login, config::kAccessKey)),
            std::string(k503) + "[ACCESS_KEY-AUTH-CACHE] unable to get token from cache");
  // Taken out of the front-end before both are closed, so no later call reaches a closed cache.
  cache::SetActiveCache(nullptr);
  a->Close();
  b->Close();
  cache::testing::ClearRedisEnv();
}

}  // namespace
}  // namespace morvelin::commands
