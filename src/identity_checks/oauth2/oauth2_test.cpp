/*
 * Drives OAuth2Impl::Authenticate and the claim helpers with real signed tokens and compares whole
 * error messages. One shared key holder mints the tokens and hands out the matching public keys,
 * which reach the verifier inline in the rules or from a local TLS server. Verifiers run on a
 * fixed clock, so time claims are set relative to kNow. The server fixture changes key fetching
 * options for the whole process and clears them afterwards; the logging test likewise swaps the
 * global logger and puts it back.
 */
#include "identity_checks/oauth2/oauth2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "core/gofmt.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "identity_checks/jwt_peer_testing.h"

namespace morvelin::authentication::oauth2 {
namespace {


// Built on first use and shared by the tests in this file, so Jwk("rsa") and Mint("rsa", ...)
// refer to the same key pair in any test and in any run order.
const testing::JwtPeer& P() {
  static testing::JwtPeer p;
  return p;
}

// A double, so the time claims derived from it are JSON floating-point numbers. That is why
// expected messages show forms such as 1.70000013e+09, which is kNow + 130.
constexpr double kNow = 1700000000;

// Wraps the keys as {"keys": [...]} and encodes the text in standard base64, the form
// JWKeySetJsonData takes. TokenChecks covers both ways this can go wrong: text that is not base64,
// and base64 of text that is not JSON.
std::string Inline(const std::vector<nlohmann::json>& keys) {
  return urlx::Base64StdEncode(nlohmann::json{{"keys", keys}}.dump());
}

std::unique_ptr<OAuth2Impl> Verifier() {
  auto v = std::make_unique<OAuth2Impl>();
  // Results do not depend on the machine's clock. The fraction puts the default iat 0.75 s in the
  // past and the default exp 3599.25 s ahead.
  v->now = [] { return kNow + 0.75; };
  return v;
}

// Success becomes the empty string, so a single EXPECT_EQ covers accepted and refused cases, and a
// table row with an empty err means the token must pass.
std::string ErrorOf(const Result<types::OAuth2ResourceParams>& r) { return r ? "" : r.error().Message(); }

// Starts from claims that pass the default checks and overlays `extra`, so each case states only
// its difference: {"iss": ...} replaces the issuer, while a new name such as "team" is added.
nlohmann::json Claims(nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json c{{"iss", "https://idp.example"}, {"sub", "user-1"}, {"aud", "api"}, {"cid", "abc"},
                   {"exp", kNow + 3600},           {"iat", kNow}};
  for (auto& [k, v] : extra.items()) {
    // A null removes the claim instead of writing null, which is how the "no exp" case gets its
    // token. A claim whose value is null can therefore not be made through this helper.
    if (v.is_null()) c.erase(k);
    else c[k] = v;
  }
  return c;
}

TEST(OAuth2Verify, PeerAvailable) {
  // An ASSERT ends only the test it stands in, so the other tests still run when the module is
  // absent; this one then names the cause.
  ASSERT_TRUE(testing::HavePyJwt()) << "python3-jwt is needed";
  ASSERT_FALSE(P().Jwk("rsa").is_null());
}

// The rows lie on both sides of the clock tolerance: a token 100 s past its expiry is accepted and
// one 121 s past is refused, and iat and nbf may be 100 s ahead but not 130 s. A missing exp is
// reported as an expiry at 0, not as a missing claim.
TEST(OAuth2Verify, TimeChecks) {
  // "sub" is among the default claims, so the missing unique identifier warning that a later test
  // provokes does not arise here.
  const types::OAuth2AccessRules rules{.JWKeySetJsonData = Inline({P().Jwk("rsa")}), .UniqueIdentifier = "sub"};
  struct Case {
    const char* name;
    nlohmann::json claims;
    std::string err;
  } cases[] = {
      {"valid", Claims(), ""},
      {"expired 100 s ago", Claims({{"exp", kNow - 100}}), ""},
      {"expired 121 s ago", Claims({{"exp", kNow - 121}}),
       "the token is expired (Token Expired At: " + V(kNow - 121) + ")"},
      {"no exp", Claims({{"exp", nullptr}}), "the token is expired (Token Expired At: 0)"},
      {"issued 100 s ahead", Claims({{"iat", kNow + 100}}), ""},
      {"issued 130 s ahead", Claims({{"iat", kNow + 130}}),
       "the token was issued in the future (Token Issued At: 1.70000013e+09)"},
      {"not before 100 s ahead", Claims({{"nbf", kNow + 100}}), ""},
      {"not before 130 s ahead", Claims({{"nbf", kNow + 130}}),
       "the token is not valid yet (Token Not Before: 1.70000013e+09)"},
      {"exp as text", Claims({{"exp", "soon"}}),
       "failed to Verify oidcVerifier: oidc: failed to unmarshal claims: json: cannot unmarshal \"exp\" into Go value "
       "of type float64"},
  };
  auto v = Verifier();
  // One verifier serves every row, so a refusal must leave nothing behind that changes the next
  // result. The name is printed on a mismatch.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(v->Authenticate(P().Mint("rsa", "RS256", c.claims), &rules)), c.err) << c.name;
}

// Each row sets just the rules it is about. Among the behaviour pinned down: client ids and bound
// claim values match without regard to case, a bound claim with no values asks only that the claim
// be present, and a claim holding an empty list counts as missing.
TEST(OAuth2Verify, TokenChecks) {
  // Holds the "rsa" key alone, so a token minted with "rsa2" is well formed but no key here
  // verifies it.
  const std::string keys = Inline({P().Jwk("rsa")});
  struct Case {
    const char* name;
    types::OAuth2AccessRules rules;
    std::string token;
    std::string err;
  } cases[] = {
      {"no rules needed beyond keys", {.JWKeySetJsonData = keys}, P().Mint("rsa", "RS256", Claims()), ""},
      {"issuer and audience", {.Issuer = "https://idp.example", .JWKeySetJsonData = keys, .Audience = "api"},
       P().Mint("rsa", "RS256", Claims()), ""},
      {"another issuer", {.Issuer = "https://other.example", .JWKeySetJsonData = keys},
       P().Mint("rsa", "RS256", Claims()),
       "failed to Verify oidcVerifier: oidc: id token issued by a different provider, expected "
       "\"https://other.example\" got \"https://idp.example\""},
      {"Google without the scheme", {.Issuer = "https://accounts.google.com", .JWKeySetJsonData = keys},
       P().Mint("rsa", "RS256", Claims({{"iss", "accounts.google.com"}})), ""},
      {"audience list without ours", {.JWKeySetJsonData = keys, .Audience = "api"},
       P().Mint("rsa", "RS256", Claims({{"aud", {"web", "cli"}}})),
       "failed to Verify oidcVerifier: oidc: expected audience \"api\" got [\"web\" \"cli\"]"},
      {"audience in a list", {.JWKeySetJsonData = keys, .Audience = "api"},
       P().Mint("rsa", "RS256", Claims({{"aud", {"web", "api"}}})), ""},
      {"HS256", {.JWKeySetJsonData = keys},
       [] {
         // Put together by hand with a dummy third segment. The claims are good and the expected
         // error names the algorithm, not the signature, so the algorithm must be judged first.
         nlohmann::json h{{"alg", "HS256"}, {"typ", "JWT"}};
         // Token segments use the URL alphabet without padding, unlike the standard base64 of the
         // inline key set.
         return urlx::Base64RawURLEncode(h.dump()) + "." + urlx::Base64RawURLEncode(Claims().dump()) + ".c2ln";
       }(),
       "failed to Verify oidcVerifier: oidc: id token signed with unsupported algorithm, expected "
       "[\"RS256\" \"ES256\" \"ES384\" \"ES512\"] got \"HS256\""},
      {"signed by another key", {.JWKeySetJsonData = keys}, P().Mint("rsa2", "RS256", Claims()),
       "failed to Verify oidcVerifier: failed to verify signature: failed to verify id token signature"},
      {"two segments", {.JWKeySetJsonData = keys}, "a.b",
       "failed to Verify oidcVerifier: oidc: malformed jwt: token contains an invalid number of segments"},
      {"client id in another case", {.JWKeySetJsonData = keys, .BoundClientsIDs = {"x", "ABC"}},
       P().Mint("rsa", "RS256", Claims()), ""},
      {"client id not bound", {.JWKeySetJsonData = keys, .BoundClientsIDs = {"x"}},
       P().Mint("rsa", "RS256", Claims()), "client id not authorized: [abc]"},
      {"bound claim, any value of a list", {.JWKeySetJsonData = keys, .BoundCustomClaims = {{"groups", {"dev"}}}},
       P().Mint("rsa", "RS256", Claims({{"groups", {"Dev", "ops"}}})), ""},
      {"bound claim, string", {.JWKeySetJsonData = keys, .BoundCustomClaims = {{"team", {"a", "b"}}}},
       P().Mint("rsa", "RS256", Claims({{"team", "B"}})), ""},
      {"bound claim refused", {.JWKeySetJsonData = keys, .BoundCustomClaims = {{"groups", {"dev"}}}},
       P().Mint("rsa", "RS256", Claims({{"groups", {"qa", "ops"}}})), "groups not authorized: [qa ops]"},
      {"bound claim with no values, present", {.JWKeySetJsonData = keys, .BoundCustomClaims = {{"groups", {}}}},
       P().Mint("rsa", "RS256", Claims({{"groups", "x"}})), ""},
      {"bound claim absent", {.JWKeySetJsonData = keys, .BoundCustomClaims = {{"groups", {}}}},
       P().Mint("rsa", "RS256", Claims()), "bound custom claims groups is missing"},
      {"bound claim empty list", {.JWKeySetJsonData = keys, .BoundCustomClaims = {{"groups", {"dev"}}}},
       P().Mint("rsa", "RS256", Claims({{"groups", nlohmann::json::array()}})), "bound custom claims groups is missing"},
      {"no key configuration", {}, P().Mint("rsa", "RS256", Claims()),
       "missing JWKS configuration: provide jwks_uri or jwks_json_data"},
      {"inline keys not base64", {.JWKeySetJsonData = "%%"}, P().Mint("rsa", "RS256", Claims()),
       "failed to decode JWKeySetJsonData: illegal base64 data at input byte 0"},
      {"inline keys not JSON", {.JWKeySetJsonData = urlx::Base64StdEncode("{")}, P().Mint("rsa", "RS256", Claims()),
       "failed to Unmarshal rawJWKeySet: unexpected end of JSON input"},
  };
  auto v = Verifier();
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(v->Authenticate(c.token, &c.rules)), c.err) << c.name;
  // Null rules have to come back as an error, not be dereferenced. The token itself is valid, so
  // nothing else can cause the refusal.
  EXPECT_EQ(ErrorOf(v->Authenticate(P().Mint("rsa", "RS256", Claims()), nullptr)), "access rules must be provided");
}

// About one P-256 key in 256 has an x that starts with a zero byte. With 4096 tries, the chance of
// finding none is about one in ten million, (255/256)^4096.
TEST(OAuth2Verify, EcKeyWithShortCoordinates) {
  // An EC key whose x starts with a zero byte, written without it.
  for (int i = 0; i < 4096; ++i) {
    EVP_PKEY* k = EVP_EC_gen("P-256");
    // Must be null on entry: OpenSSL then allocates the number, and the caller has to free it.
    BIGNUM* x = nullptr;
    EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_EC_PUB_X, &x);
    // A P-256 coordinate fills 32 bytes, and BN_num_bytes leaves leading zeros out of its count,
    // so 31 or less marks the key wanted.
    const bool short_ = BN_num_bytes(x) < 32;
    BN_free(x);
    // A rejected key is freed here. The accepted one passes to the shared_ptr below, which frees
    // it, so it must not be freed a second time.
    if (!short_) {
      EVP_PKEY_free(k);
      continue;
    }
    jwt::Key key = jwt::Key::FromPkey(std::shared_ptr<EVP_PKEY>(k, &EVP_PKEY_free), true);
    // The public point as a JWK, each coordinate in its minimal length.
    BIGNUM *bx = nullptr, *by = nullptr;
    EVP_PKEY_get_bn_param(key.pkey(), OSSL_PKEY_PARAM_EC_PUB_X, &bx);
    EVP_PKEY_get_bn_param(key.pkey(), OSSL_PKEY_PARAM_EC_PUB_Y, &by);
    auto b64 = [](const BIGNUM* b) {
      // Sized to the number itself, since BN_bn2bin writes exactly BN_num_bytes bytes and no
      // padding. A 31-byte x becomes 42 base64 characters where the full 32 bytes would give 43,
      // and the verifier has to accept the shorter form.
      std::string s(static_cast<size_t>(BN_num_bytes(b)), '\0');
      BN_bn2bin(b, reinterpret_cast<unsigned char*>(s.data()));
      return urlx::Base64RawURLEncode(s);
    };
    nlohmann::json jwk{{"kty", "EC"}, {"crv", "P-256"}, {"x", b64(bx)}, {"y", b64(by)}};
    BN_free(bx);
    BN_free(by);
    // No issuer or audience is needed, because the rules below ask for neither.
    AnyMap claims{{"exp", Any::Of(kNow + 60)}, {"iat", Any::Of(kNow)}};
    auto token = jwt::NewWithClaims(jwt::GetSigningMethod("ES256"), jwt::ClaimsRef::OfMap(claims)).SignedString(key);
    types::OAuth2AccessRules rules{.JWKeySetJsonData = Inline({jwk})};
    EXPECT_EQ(ErrorOf(Verifier()->Authenticate(*token, &rules)), "");
    // One suitable key is enough, so the search ends with the first.
    return;
  }
  // Key generation is random, so a run without a short coordinate proves nothing either way and is
  // skipped, not failed.
  GTEST_SKIP() << "no key with a short coordinate came up";
}

// Without a key id the verifier may try the keys in turn; with one, only the key of that id
// counts. So an RSA token labelled "k-ec" is refused although the right RSA key is in the set, and
// the unknown id "k-9" is refused as well.
TEST(OAuth2Verify, KeyIds) {
  // An EC key first, then the RSA key; tokens without and with key ids.
  const std::string both = Inline({P().Jwk("ec", "k-ec"), P().Jwk("rsa", "k-rsa")});
  auto v = Verifier();
  struct Case {
    const char* name;
    std::string keys, token, err;
  } cases[] = {
      {"RS256, no key id: each key tried", both, P().Mint("rsa", "RS256", Claims()), ""},
      {"ES256, no key id", both, P().Mint("ec", "ES256", Claims()), ""},
      {"matching key id", both, P().Mint("rsa", "RS256", Claims(), "k-rsa"), ""},
      {"key id of the other key", both, P().Mint("rsa", "RS256", Claims(), "k-ec"),
       "failed to Verify oidcVerifier: failed to verify signature: failed to verify id token signature"},
      {"unknown key id", both, P().Mint("ec", "ES256", Claims(), "k-9"),
       "failed to Verify oidcVerifier: failed to verify signature: failed to verify id token signature"},
  };
  for (const auto& c : cases) {
    types::OAuth2AccessRules rules{.JWKeySetJsonData = c.keys};
    EXPECT_EQ(ErrorOf(v->Authenticate(c.token, &rules)), c.err) << c.name;
  }
}

// A JWKS server on 127.0.0.1 over TLS.
class JwksServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate is issued for the host name that Uri() uses, and the server is given a
    // pointer to the PKI, so the PKI comes first.
    pki = fake::TestPki::Create({"idp.example"}).value();
    server = fake::FakeServer::Start({.tls = true, .pki = &pki});
    http_ex::ClientOptions o;
    // Trust is limited to the test CA, and proxies from the environment are ignored, so settings
    // of the machine cannot change the outcome.
    o.tls.rootsPem = pki.caCertPem;
    o.tls.systemRoots = false;
    o.proxyFromEnvironment = false;
    // Maps the host name and the port chosen at run time to the loopback address. The URL keeps
    // the real name, which the TLS certificate has to match.
    o.resolve = {"idp.example:" + std::to_string(server->Port()) + ":127.0.0.1"};
    SetKeySetClientOptionsForTesting(o);
    server->Route("GET", "/keys", fake::Reply::Json(200, nlohmann::json{{"keys", {P().Jwk("rsa", "k1")}}}.dump()));
  }
  // The options apply to the whole process, so without this reset later tests would fetch keys
  // with this fixture's CA and name mapping.
  void TearDown() override { SetKeySetClientOptionsForTesting(std::nullopt); }
  std::string Uri() const { return "https://idp.example:" + std::to_string(server->Port()) + "/keys"; }
  // Declared before the server so that it is destroyed after it; the server was started with a
  // pointer to this object.
  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> server;
};

TEST_F(JwksServer, RemoteKeysFetchedOnceAndInlineRule) {
  auto v = Verifier();
  const std::string token = P().Mint("rsa", "RS256", Claims(), "k1");
  // The two sources hold different keys, "rsa" behind the URI and "rsa2" inline, so which token
  // passes shows which source was used.
  types::OAuth2AccessRules rules{.JWKeySetURL = Uri(), .JWKeySetJsonData = Inline({P().Jwk("rsa2")})};
  // A URI and inline keys without a gateway cluster: the URI.
  EXPECT_EQ(ErrorOf(v->Authenticate(token, &rules)), "");
  // The second call is answered from the key set the verifier already holds, so the count below
  // stays at 1.
  EXPECT_EQ(ErrorOf(v->Authenticate(token, &rules)), "");
  EXPECT_EQ(server->RequestCount(), 1u);

  // With a gateway cluster: the inline keys, the URI not contacted.
  rules.AuthorizedGwClusterName = "gw-1";
  EXPECT_EQ(ErrorOf(v->Authenticate(P().Mint("rsa2", "RS256", Claims()), &rules)), "");
  // The token that passed a moment ago now fails: with the cluster name set, the keys already
  // fetched from the URI are not consulted either.
  EXPECT_EQ(ErrorOf(v->Authenticate(token, &rules)),
            "failed to Verify oidcVerifier: failed to verify signature: failed to verify id token signature");
  EXPECT_EQ(server->RequestCount(), 1u);

  // A key the held set lacks: fetched again, once per attempt.
  rules.AuthorizedGwClusterName.clear();
  // Replaces the earlier reply. The verifier still holds the set with only "k1", so the id "k2"
  // forces the second request.
  server->Route("GET", "/keys",
                fake::Reply::Json(200, nlohmann::json{{"keys", {P().Jwk("rsa", "k1"), P().Jwk("ec", "k2")}}}.dump()));
  EXPECT_EQ(ErrorOf(v->Authenticate(P().Mint("ec", "ES256", Claims(), "k2"), &rules)), "");
  EXPECT_EQ(server->RequestCount(), 2u);
}

// The reply body is appended to each fetch error, so the expected texts end with exactly what the
// server sent.
TEST_F(JwksServer, FetchFailures) {
  const std::string token = P().Mint("rsa", "RS256", Claims(), "k1");
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string err;
  } cases[] = {
      {"refused", fake::Reply::Json(503, "down"),
       "failed to Verify oidcVerifier: failed to verify signature: fetching keys oidc: get keys failed: 503 Service "
       "Unavailable down"},
      {"not a key set", fake::Reply::Json(200, "[1]"),
       "failed to Verify oidcVerifier: failed to verify signature: fetching keys oidc: failed to decode keys: json: "
       "cannot unmarshal array into Go value of type jose.JSONWebKeySet [1]"},
      {"unknown key type", fake::Reply::Json(200, R"({"keys":[{"kty":"oct","k":"c2VjcmV0"}]})"),
       "failed to Verify oidcVerifier: failed to verify signature: fetching keys oidc: failed to decode keys: unknown "
       "json web key type 'oct' {\"keys\":[{\"kty\":\"oct\",\"k\":\"c2VjcmV0\"}]}"},
  };
  for (const auto& c : cases) {
    // A new verifier for each row, so no key set or failure from an earlier reply can affect the
    // next one.
    auto v = Verifier();
    server->Route("GET", "/keys", c.reply);
    types::OAuth2AccessRules rules{.JWKeySetURL = Uri()};
    EXPECT_EQ(ErrorOf(v->Authenticate(token, &rules)), c.err) << c.name;
  }
}

TEST(OAuth2Verify, ResultAndUniqueIdentifierWarning) {
  auto previous = log::GetLogger();
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  auto v = Verifier();
  // The claims have no "email". That must only log a warning: the call still succeeds.
  types::OAuth2AccessRules rules{.JWKeySetJsonData = Inline({P().Jwk("rsa")}), .UniqueIdentifier = "email"};
  auto r = v->Authenticate(P().Mint("rsa", "RS256", Claims({{"team", {{"name", "blue"}}}})), &rules);
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // recorder installed for the tests that follow.
  log::SetLogger(previous);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->ClientID, "abc");
  EXPECT_EQ(r->SubjectID, "user-1");
  std::map<std::string, std::vector<std::string>> flat;
  // Nested claims arrive under dotted names, so {"team": {"name": "blue"}} is looked up as
  // "team.name".
  for (const auto& c : r->CustomClaims) flat[c.Name] = c.Values;
  EXPECT_EQ(flat["team.name"], std::vector<std::string>{"blue"});
  // The flattened value has plain digits, while the log line below shows the same number as
  // 1.7000036e+09.
  EXPECT_EQ(flat["exp"], std::vector<std::string>{"1700003600"});
  // An ASSERT, because the checks after it index the first line.
  ASSERT_EQ(logger->Lines().size(), 1u);
  // The claims are printed in name order, which fixes this prefix. The rest of the map is left
  // unchecked.
  EXPECT_TRUE(logger->Lines()[0].starts_with("WARN: subclaims map[aud:api cid:abc exp:1.7000036e+09 "))
      << logger->Lines()[0];
  EXPECT_TRUE(logger->Lines()[0].ends_with(" do not contain unique identifier email as required"));
}

// Objects are flattened to dotted names, and strings that hold JSON are read as JSON first, so
// "1.50" becomes 1.5 and an object inside a string yields names of its own. A path of six names is
// kept and one of seven is dropped. Nulls, empty lists and empty objects produce no entry.
TEST(OAuth2Claims, Flattening) {
  struct Case {
    nlohmann::json claims;
    // Numbers are written differently by position: 1700000000 keeps its digits as a claim of its
    // own but becomes 1.7e+09 inside a list.
    SubClaims want;
  } cases[] = {
      {{{"a", {{"b", {{"c", 1}}}}}}, {{"a.b.c", {"1"}}}},
      {{{"t", "1.50"}}, {{"t", {"1.5"}}}},
      {{{"g", R"({"x":true})"}}, {{"g.x", {"true"}}}},
      {{{"n", "null"}}, {}},
      {{{"a", {{"b", {{"c", {{"d", {{"e", {{"f", 7}}}}}}}}}}}}, {{"a.b.c.d.e.f", {"7"}}}},
      {{{"a", {{"b", {{"c", {{"d", {{"e", {{"f", {{"g", 1}}}}}}}}}}}}}}, {}},
      {{{"x", 0.001}, {"y", 1.5}, {"z", 1700000000}, {"b", false}}, {{"x", {"0.001"}}, {"y", {"1.5"}}, {"z", {"1700000000"}}, {"b", {"false"}}}},
      {{{"l", {"a", true, 1700000000, 0.00001, 2.5}}}, {{"l", {"a", "true", "1.7e+09", "1e-05", "2.5"}}}},
      {{{"s", R"(["a","b"])"}}, {{"s", {"\"a\"", "\"b\""}}}},
      {{{"s", "\"quoted\""}}, {{"s", {"quoted"}}}},
      {{{"s", "42"}, {"e", "1e5"}, {"big", "99999999999999999999"}}, {{"s", {"42"}}, {"e", {"0"}}, {"big", {"0"}}}},
      {{{"s", "plain text"}}, {{"s", {"plain text"}}}},
      {{{"o", R"({"n":5,"f":2.50,"in":{"s":"x"}})"}}, {{"o.n", {"5"}}, {"o.f", {"2.5"}}, {"o.in.s", {"x"}}}},
      {{{"e", nlohmann::json::array()}, {"nul", nullptr}, {"eo", nlohmann::json::object()}}, {}},
      {{{"a", {{"x", 1}}}, {"b", {{"y", 2}}}}, {{"a.x", {"1"}}, {"b.y", {"2"}}}},
  };
  for (const auto& c : cases) {
    auto token = P().Mint("rsa", "RS256", c.claims);
    // Takes only the token, with no rules or keys, so nothing here tests a signature.
    auto got = BuildMapSubClaimsFromJwt(token);
    ASSERT_TRUE(got) << c.claims.dump();
    EXPECT_EQ(*got, c.want) << c.claims.dump();
  }
  EXPECT_EQ(BuildMapSubClaimsFromJwt("abc").error().Message(),
            "failed to parse JWT from cache: failed to parse JWT: token contains an invalid number of segments");
}

TEST(OAuth2Claims, MatchingRoleIdsInListOrder) {
  // "dev,ops" is a single value. With "," as delimiter it also matches "ops", giving role 30;
  // without delimiters it does not, and only role 20 is left.
  const SubClaims claims{{"groups", {"dev,ops"}}, {"env", {"prod"}}};
  std::vector<types::AuthMethodRoleAssociation> assocs(4);
  assocs[0].RoleId = 30;
  assocs[0].AuthMethodSubClaims = {{"groups", {"ops"}}};
  assocs[1].RoleId = 10;
  assocs[1].AuthMethodSubClaims = {{"env", {"dev"}}};
  assocs[2].RoleId = 20;
  assocs[2].AuthMethodSubClaims = {{"env", {"PROD"}}};
  assocs[3].RoleId = 30;
  assocs[3].AuthMethodSubClaims = {{"env", {"PROD"}}};
  assocs[3].IsSubClaimsCaseSensitive = true;
  // The second association wants env "dev" and fails. The third matches "prod" with "PROD" because
  // case is ignored by default, and the fourth asks the same with case respected and fails.
  EXPECT_EQ(AccumulateMatchingRoleIds(assocs, claims, {","}, "p-1"), (std::vector<int64_t>{30, 20}));
  EXPECT_EQ(AccumulateMatchingRoleIds(assocs, claims, {}, "p-1"), (std::vector<int64_t>{20}));
  assocs[3].IsSubClaimsCaseSensitive = false;
  // With case ignored the fourth association matches too. Role 30 then appears twice: results
  // follow the list order and duplicates stay.
  EXPECT_EQ(AccumulateMatchingRoleIds(assocs, claims, {","}, "p-1"), (std::vector<int64_t>{30, 20, 30}));
}

}  // namespace
}  // namespace morvelin::authentication::oauth2
