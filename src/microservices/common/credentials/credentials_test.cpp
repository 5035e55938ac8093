/*
 * Runs the validation on tokens signed on the spot, with a fake authentication service that serves
 * the public keys. The fixture resets the process-wide caches and block list before each test and
 * serves the key its default claims name. Tests then vary the claims, the signing key or the block
 * list and compare the outcome as text. The fake's request count tells whether a key came from the
 * cache.
 */
#include "microservices/common/credentials/credentials.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <map>
#include <thread>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "infra/morvelin_api/auth/api.h"

namespace morvelin::credentials {
namespace {

struct KeyPair {
  jwt::Key priv;
  // Base64 of the DER public key, the form in which ObtainPubSigningKeyFromAuth expects it in the
  // reply.
  std::string spkiB64;
};

KeyPair NewKey(const char* curve = "P-256") {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
  unsigned char* der = nullptr;
  // With a null der, OpenSSL allocates the buffer itself, so it must be released with
  // OPENSSL_free. The private key in kp is used after k is freed below, which relies on the Key
  // holding a reference of its own.
  int len = i2d_PUBKEY(k, &der);
  KeyPair kp{jwt::Key::FromPkeyRef(k, true), urlx::Base64StdEncode(std::string(reinterpret_cast<char*>(der), len))};
  OPENSSL_free(der);
  EVP_PKEY_free(k);
  return kp;
}

class MapBlockList : public BlockList {
 public:
  // Left public because tests also add entries after handing the list over. Nothing guards the
  // map, so it suits a single thread only.
  std::map<std::string, Any> entries;
  std::optional<Any> Get(const std::string& key) const override {
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
};

class Creds : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys and tokens cached by an earlier test would otherwise hide fetches that this one counts.
    ResetCachesForTesting();
    SetBlockList(nullptr);
    svc = fake::FakeAuthService::Start();
    key = NewKey();
    ServeKey("kid-1", key);
    auth::SystemAccessCredentialsReplyObj creds;
    creds.AuthAccessCredentials = "gw";
    creds.Expiry = Time::Now().UnixSeconds() + 3600;
    api = auth::NewAPI(svc->BaseUrl(), {auth::WithStaticCredsAccess(creds)});
    lookup = ObtainPubSigningKeyFn(api);
  }
  void TearDown() override { SetBlockList(nullptr); }

  void ServeKey(const std::string& kid, const KeyPair& kp) {
    svc->Server().Route("GET", "/public-signing-key/" + kid,
                        fake::Reply::Json(200, R"({"expires":0,"pub_key_val":")" + kp.spkiB64 + R"("})"));
  }

  // An iat of zero stands for ten seconds ago. Together with an expiry ten minutes ahead, this
  // makes the unaltered claims valid now.
  auth::Claims Claims(std::string accessId = "p-abc", int64_t iat = 0) {
    auth::Claims c;
    c.AccessId = std::move(accessId);
    c.AccessRulesType = types::AccessRulesType("api_key");
    c.SigningKeyId = "kid-1";
    c.Nonce = "0123456789abcdef";
    c.Type = std::string(auth::kTokenTypeMorvelinAuth);
    c.StandardClaims.Audience = "Morvelin_DUZ";
    c.StandardClaims.IssuedAt = iat != 0 ? iat : Time::Now().UnixSeconds() - 10;
    c.StandardClaims.ExpiresAt = Time::Now().UnixSeconds() + 600;
    return c;
  }
  // The claims name kid-1 whichever key signs, so a test can sign with a key other than the one
  // the service hands out.
  std::string Sign(auth::Claims c, const char* alg = "ES256", const jwt::Key* k = nullptr) {
    return jwt::NewWithClaims(jwt::GetSigningMethod(alg), c).SignedString(k ? *k : key.priv).value();
  }
  std::string Validate(const std::string& token, std::string_view service = "Morvelin_DUZ") {
    auto r = ValidateAuthCreds(token, service, lookup);
    return r ? "<ok>" : r.error().Message();
  }

  std::unique_ptr<fake::FakeAuthService> svc;
  std::shared_ptr<auth::API> api;
  KeyPair key;
  KeyLookup lookup;
};

TEST_F(Creds, ValidTokenIsVerifiedOnceThenServedFromTheCache) {
  std::string t = Sign(Claims());
  EXPECT_EQ(Validate(t), "<ok>");
  // Counted after the first validation, so the fetch of kid-1 is already included.
  size_t asked = svc->Server().RequestCount();
  auto r = ValidateAuthCreds(t, "Morvelin_DUZ", [](const std::string&) -> Result<jwt::Key> { return Fail("unused"); });
  ASSERT_TRUE(r);  // no key needed on a hit
  EXPECT_EQ(r->Claims.AccessId, "p-abc");
  EXPECT_TRUE(r->Valid);
  EXPECT_EQ(r->Raw, t);
  EXPECT_EQ(svc->Server().RequestCount(), asked);
}

TEST_F(Creds, MalformedAndForeignTokens) {
  EXPECT_EQ(Validate("a.b"), "invalid jwt");
  jwt::Key secret = jwt::Key::Secret("s");
  EXPECT_EQ(Validate(Sign(Claims(), "HS256", &secret)),
            "failed to parse and validate JWT: unexpected signing method: HS256");
  KeyPair p384 = NewKey("P-384");
  EXPECT_EQ(Validate(Sign(Claims(), "ES384", &p384.priv)),
            "failed to parse and validate JWT: unexpected signing method: ES384");
  // Right algorithm and key id but another private key: this token passes the algorithm check and
  // fails only against the served public key.
  KeyPair other = NewKey();
  EXPECT_EQ(Validate(Sign(Claims(), "ES256", &other.priv)),
            "failed to parse and validate JWT: crypto/ecdsa: verification error");
}

TEST_F(Creds, AudienceOnFirstUseAndOnCacheHits) {
  std::string t = Sign(Claims());
  // The refusal comes before the token is stored, so the next call still verifies it in full and
  // fills the cache. The third call then meets the cached token and must refuse the wrong service
  // again.
  EXPECT_EQ(Validate(t, "Other"), "invalid service. expect Other, got Morvelin_DUZ");
  EXPECT_EQ(Validate(t), "<ok>");
  EXPECT_EQ(Validate(t, "Other"), "invalid service. expect Other, got Morvelin_DUZ");
}

// Repeats the hashing because the helper in the code under test has internal linkage; the digits
// must be lower case here too, or the entries would not be found.
std::string Sha(std::string_view s) {
  unsigned char d[32];
  unsigned n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; i++) hex += fmt::format("{:02x}", d[i]);
  return hex;
}

TEST_F(Creds, RevocationByAccessIdAroundItsTime) {
  auto list = std::make_shared<MapBlockList>();
  const int64_t T = Time::Now().UnixSeconds() - 100;
  list->entries[Sha("abc-raw")] = Any::Of(int64_t{T});
  list->entries["p-plain"] = Any::Of(int64_t{T});
  SetBlockList(list);
  // One second before the revocation and the very second of it are refused; one second after is
  // accepted.
  EXPECT_EQ(Validate(Sign(Claims("abc-raw", T - 1))), "this token was revoked. access-id abc-raw");
  EXPECT_EQ(Validate(Sign(Claims("abc-raw", T))), "this token was revoked. access-id abc-raw");
  EXPECT_EQ(Validate(Sign(Claims("abc-raw", T + 1))), "<ok>");
  EXPECT_EQ(Validate(Sign(Claims("p-plain", T))), "this token was revoked. access-id p-plain");
  EXPECT_TRUE(IsBlocked("p-plain", "", "", T));
  // A hash has no p- prefix, as p is not a hex digit, so it is hashed once more and misses the
  // entry for p-plain.
  EXPECT_FALSE(IsBlocked(Sha("p-plain"), "", "", T));
  // A value that is no time blocks.
  list->entries["p-odd"] = Any::Of(std::string("soon"));
  EXPECT_TRUE(IsBlocked("p-odd", "", "", T));
}

TEST_F(Creds, RevocationByUserAndNonce) {
  auto list = std::make_shared<MapBlockList>();
  // Claims dates its tokens ten seconds back, so entries stamped with the present cover them.
  const int64_t T = Time::Now().UnixSeconds();
  // For email_pass the access id doubles as the user id, hence p-mail on both sides of the key.
  list->entries["p-mail_" + Sha("p-mail")] = Any::Of(int64_t{T});
  // Listed in lower case while the token carries mixed case, so only the second, normalised lookup
  // can find it.
  list->entries["p-sso_" + Sha("alice@example.com")] = Any::Of(int64_t{T});
  // The last part must equal the nonce that Claims sets.
  list->entries["p-n_" + Sha("u1") + "_0123456789abcdef"] = Any::Of(int64_t{T});
  SetBlockList(list);
  auto mail = Claims("p-mail");
  mail.AccessRulesType = types::AccessRulesType("email_pass");
  EXPECT_EQ(Validate(Sign(mail)), "this token was revoked. access-id p-mail");
  auto sso = Claims("p-sso");
  sso.AccessRulesType = types::AccessRulesType("oidc");
  sso.SubjectParams = R"({"client_unique_id":"Alice@Example.COM"})";
  EXPECT_EQ(Validate(Sign(sso)), "this token was revoked. access-id p-sso");
  sso.AccessRulesType = types::AccessRulesType("api_key");  // no normalised second lookup
  EXPECT_EQ(Validate(Sign(sso)), "<ok>");
  auto nonce = Claims("p-n");
  nonce.SubjectParams = R"({"client_unique_id":"u1"})";
  EXPECT_EQ(Validate(Sign(nonce)), "this token was revoked. access-id p-n");
}

TEST_F(Creds, ExpiredCachedTokenIsParsedAgain) {
  auto c = Claims();
  c.StandardClaims.ExpiresAt = Time::Now().UnixSeconds() + 1;
  std::string t = Sign(c);
  EXPECT_EQ(Validate(t), "<ok>");
  // Outlasts the one second of life with room for clocks that count whole seconds. The expected
  // prefix is added by the parse, which shows that the cached copy was not used.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  std::string got = Validate(t);
  EXPECT_TRUE(got.starts_with("failed to parse and validate JWT: token is expired by ")) << got;
}

TEST_F(Creds, SigningKeysAreCachedLeastRecentlyUsedFirstOut) {
  std::vector<KeyPair> keys;
  // Makes 21 keys, one more than the key cache holds.
  for (int i = 0; i < 21; i++) {
    keys.push_back(NewKey());
    ServeKey("k" + std::to_string(i), keys.back());
  }
  auto fetches = [&] { return svc->Server().RequestCount(); };
  for (int i = 0; i < 20; i++) ASSERT_TRUE(ObtainPubSigningKeyFromAuth(*api, "k" + std::to_string(i)));
  size_t n = fetches();
  ASSERT_TRUE(ObtainPubSigningKeyFromAuth(*api, "k0"));  // k0 is now the most recent
  EXPECT_EQ(fetches(), n);
  ASSERT_TRUE(ObtainPubSigningKeyFromAuth(*api, "k20"));  // evicts k1
  EXPECT_EQ(fetches(), n + 1);
  // Still cached only because the read above counted as a use; in plain order of insertion k0
  // would have been dropped instead of k1.
  ASSERT_TRUE(ObtainPubSigningKeyFromAuth(*api, "k0"));
  EXPECT_EQ(fetches(), n + 1);
  ASSERT_TRUE(ObtainPubSigningKeyFromAuth(*api, "k1"));
  EXPECT_EQ(fetches(), n + 2);
  // A reply that is no key.
  svc->Server().Route("GET", "/public-signing-key/bad", fake::Reply::Json(200, R"({"pub_key_val":"AAAA"})"));
  // The value passes the Base64 step, so the error comes from the key parse.
  EXPECT_EQ(ObtainPubSigningKeyFromAuth(*api, "bad").error().Message(),
            "Unable to parse ECDSA Public Key. x509: malformed public key");
}

}  // namespace
}  // namespace morvelin::credentials
