/*
 * Signs tokens with generated keys, parses them back, and checks both the good path and the exact
 * failure texts and kinds. sign() turns a Claims record into token text with signingKey(), and
 * keyFor() supplies the matching verification key to the parser. Both draw on one shared set of
 * keys held as PEM text, so the PEM readers are exercised along the way. Time limits are tested
 * with fixed clock values where possible and with generous margins where the real clock is used.
 * The last tests exchange tokens with PyJWT in both directions, through a small script written to
 * a scratch folder.
 */
#include "infra/jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "core/gotime.h"
#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"

namespace morvelin::jwt {
namespace {

struct Claims {
  std::string Name;
  StandardClaims Std;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"name")");
    f.Embed("StandardClaims", Std);
  }
  // ClaimsRef::Of detects this member at compile time and installs it as the validity test.
  // Without it the parser would have no time checks to run for this record, and the expired,
  // issued-later and not-yet-valid cases would parse successfully.
  Result<void> Valid() const { return Std.Valid(); }
};

// Writes a key as unencrypted PEM through a memory BIO. The caller keeps ownership of `k`.
std::string pem(EVP_PKEY* k, bool priv) {
  BIO* b = BIO_new(BIO_s_mem());
  if (priv) {
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  } else {
    PEM_write_bio_PUBKEY(b, k);
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // BIO_get_mem_data hands out a pointer into the buffer owned by the BIO, so the bytes are copied
  // before BIO_free releases them.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(b);
  return out;
}

// One key pair per family and curve, made once.
struct Keys {
  std::string secret = "a shared secret of 32 bytes!!!!!";
  std::string rsaPriv, rsaPub;
  std::map<int, std::pair<std::string, std::string>> ec;  // curve bits -> (priv, pub)
  Keys() {
    // EVP_PKEY_Q_keygen is variadic and reads the RSA size as a size_t. A plain int literal would
    // not be converted, hence the explicit type.
    EVP_PKEY* r = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    rsaPriv = pem(r, true);
    rsaPub = pem(r, false);
    EVP_PKEY_free(r);
    // The map key is the curve size in bits, which is 521 and not 512 for the curve that ES512
    // uses.
    for (auto [bits, name] : {std::pair{256, "P-256"}, {384, "P-384"}, {521, "P-521"}}) {
      EVP_PKEY* e = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name);
      ec[bits] = {pem(e, true), pem(e, false)};
      EVP_PKEY_free(e);
    }
  }
};
// The keys are generated on the first call and reused until the process ends, which keeps the slow
// RSA generation to one run. Signing and verifying must go through the same instance, or the key
// halves would not match.
const Keys& keys() {
  static const Keys k;
  return k;
}

// Maps an ES name to its curve: "ES384" gives 384, and whatever is neither ES256 nor ES384 falls
// through to 521. Callers test for a leading 'E' first.
int curveOf(std::string_view alg) { return alg == "ES256" ? 256 : alg == "ES384" ? 384 : 521; }

// Chooses by the first letter of the name, which must not be empty: 'H' is the shared secret, 'E'
// an EC key, and the rest RSA. RS and PS methods therefore share one key pair.
Key signingKey(std::string_view alg) {
  if (alg[0] == 'H') return Key::Secret(keys().secret);
  if (alg[0] == 'E') return *ParsePrivateKeyFromPEM(keys().ec.at(curveOf(alg)).first);
  return *ParsePrivateKeyFromPEM(keys().rsaPriv);
}
Key verifyKey(std::string_view alg) {
  if (alg[0] == 'H') return Key::Secret(keys().secret);
  if (alg[0] == 'E') return *ParsePublicKeyFromPEM(keys().ec.at(curveOf(alg)).second);
  return *ParsePublicKeyFromPEM(keys().rsaPub);
}

// The order matters, because the first test compares this list, with "EdDSA" and "none" appended,
// to the result of GetAlgorithms(). Those two stay out of the list itself: no Ed25519 key is
// generated here, and "none" does not sign.
const std::vector<std::string> kAlgs = {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512",
                                        "PS256", "PS384", "PS512", "ES256", "ES384", "ES512"};

// The token refers to `c` by pointer, so the by-value parameter has to stay alive until
// SignedString has serialised it. A signing failure is recorded against the running test and
// yields an empty string.
std::string sign(std::string_view alg, Claims c) {
  Token t = NewWithClaims(GetSigningMethod(alg), c);
  auto s = t.SignedString(signingKey(alg));
  EXPECT_TRUE(s) << alg << ": " << (s ? "" : s.error().Message());
  return s ? *s : "";
}

// Parses the PEM once and captures the key by value, so the returned function stays usable after
// this call. It ignores the token's header, which lets tests pair a token with a key of another
// method.
Keyfunc keyFor(std::string_view alg) {
  Key k = verifyKey(alg);
  return [k](const Token&) -> Result<Key> { return k; };
}

TEST(Jwt, SignsAndVerifiesEveryMethod) {
  auto all = kAlgs;
  all.insert(all.end(), {"EdDSA", "none"});
  ASSERT_EQ(GetAlgorithms(), all);
  for (const std::string& alg : kAlgs) {
    Claims in{.Name = "alice", .Std = {.ExpiresAt = Time::Now().UnixSeconds() + 60, .Subject = "s"}};
    std::string text = sign(alg, in);
    Claims out;
    auto t = ParseWithClaims(text, out, keyFor(alg));
    ASSERT_TRUE(t) << alg << ": " << t.error().Message();
    EXPECT_TRUE(t->Valid);
    EXPECT_EQ(t->Method->Alg(), alg);
    EXPECT_EQ(t->Raw, text);
    EXPECT_EQ(out.Name, "alice");
    EXPECT_EQ(out.Std.Subject, "s");
    // The header is exactly {"alg":...,"typ":"JWT"}.
    EXPECT_EQ(*DecodeSegment(text.substr(0, text.find('.'))), R"({"alg":")" + alg + R"(","typ":"JWT"})");
  }
}

TEST(Jwt, EcdsaSignaturesHaveFixedLengthRAndS) {
  // The sizes are twice the byte length of the curve order: 2*32, 2*48 and 2*66, since 521 bits
  // round up to 66 bytes. On P-521 the top byte holds a single bit and is zero about half the
  // time, so a missing left pad would show up quickly.
  for (auto [alg, size] : {std::pair{"ES256", 64u}, {"ES384", 96u}, {"ES512", 132u}}) {
    // Enough signatures that some r or s has leading zero bytes.
    for (int i = 0; i < 64; i++) {
      Claims c{.Name = std::to_string(i)};
      std::string text = sign(alg, c);
      auto sig = DecodeSegment(text.substr(text.rfind('.') + 1));
      ASSERT_TRUE(sig);
      ASSERT_EQ(sig->size(), size) << alg;
    }
  }
}

TEST(Jwt, KeyOfWrongCurveOrFamilyIsInvalid) {
  Claims c;
  Key p384 = *ParsePrivateKeyFromPEM(keys().ec.at(384).first);
  // A 384-bit key is of the right family but the wrong curve for ES256. It must be refused when
  // signing, as a key of another family is.
  auto r = NewWithClaims(GetSigningMethod("ES256"), c).SignedString(p384);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "key is invalid");
  r = NewWithClaims(GetSigningMethod("ES256"), c).SignedString(signingKey("RS256"));
  EXPECT_EQ(r.error().Message(), "key is invalid");
  r = NewWithClaims(GetSigningMethod("RS256"), c).SignedString(signingKey("ES256"));
  EXPECT_EQ(r.error().Message(), "key is invalid");
  r = NewWithClaims(GetSigningMethod("HS256"), c).SignedString(signingKey("ES256"));
  // HMAC methods report a non-secret key with the "invalid type" text, while the RSA and EC
  // signers above say "key is invalid".
  EXPECT_EQ(r.error().Message(), "key is of invalid type");
  // Verifying with a key of another family.
  std::string text = sign("ES256", c);
  Claims out;
  // The method comes from the token's header and the key from the key function, so ES256
  // verification is handed an RSA public key here. The mismatch counts as a signature failure.
  auto v = ParseWithClaims(text, out, keyFor("RS256"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "key is of invalid type");
  EXPECT_TRUE(HasKind(v.error(), ValidationErrorSignatureInvalid));
}

// Parse failures: the text and the kinds of each.
TEST(Jwt, ParseFailuresCarryKindAndText) {
  // Taken before any case is built, so by the time of parsing the token with exp = now - 60 is at
  // least a full minute old.
  int64_t now = Time::Now().UnixSeconds();
  std::string good = sign("HS256", Claims{.Name = "x"});
  std::string h = good.substr(0, good.find('.'));
  std::string body = EncodeSegment(R"({"name":"x"})");
  auto hdr = [](std::string_view json) { return EncodeSegment(json); };
  // 32 bytes is the length of an HMAC-SHA256 tag, so this signature decodes and has the right
  // size, and is refused for its content.
  std::string wrongSig = good.substr(0, good.rfind('.') + 1) + EncodeSegment(std::string(32, 'x'));
  // An empty `message` means that the text is not compared. `kinds` is compared in full, and an
  // empty `methods` accepts any registered method.
  struct Case {
    std::string name, token;
    std::string message;
    uint32_t kinds;
    std::vector<std::string> methods = {};
  };
  std::vector<Case> cases = {
      {"two segments", h + "." + body, "token contains an invalid number of segments", ValidationErrorMalformed},
      {"four segments", good + ".x", "token contains an invalid number of segments", ValidationErrorMalformed},
      {"empty", "", "token contains an invalid number of segments", ValidationErrorMalformed},
      {"bearer prefix", "Bearer " + good, "tokenstring should not contain 'bearer '", ValidationErrorMalformed},
      {"header not base64", "%%%." + body + ".x", "", ValidationErrorMalformed},
      {"header not an object", hdr("[1]") + "." + body + ".x", "", ValidationErrorMalformed},
      {"claims not JSON", h + "." + EncodeSegment("{") + ".x", "", ValidationErrorMalformed},
      {"claims of the wrong shape", h + "." + EncodeSegment(R"({"name":5})") + ".x", "", ValidationErrorMalformed},
      {"no alg", hdr(R"({"typ":"JWT"})") + "." + body + ".x", "signing method (alg) is unspecified.",
       ValidationErrorUnverifiable},
      {"alg none", hdr(R"({"alg":"none"})") + "." + body + ".", "'none' signature type is not allowed",
       ValidationErrorSignatureInvalid},
      {"alg EdDSA with a secret", hdr(R"({"alg":"EdDSA"})") + "." + body + ".eHh4", "key is of invalid type",
       ValidationErrorSignatureInvalid},
      {"alg unknown", hdr(R"({"alg":"XS256"})") + "." + body + ".x", "signing method (alg) is unavailable.",
       ValidationErrorUnverifiable},
      {"method not in list", good, "signing method HS256 is invalid", ValidationErrorSignatureInvalid, {"ES256"}},
      {"wrong signature", wrongSig, "signature is invalid", ValidationErrorSignatureInvalid},
      {"signature not base64", good.substr(0, good.rfind('.') + 1) + "!!", "", ValidationErrorSignatureInvalid},
      {"expired", sign("HS256", Claims{.Std = {.ExpiresAt = now - 60}}), "token is expired by 1m",
       ValidationErrorExpired},
      {"issued later", sign("HS256", Claims{.Std = {.IssuedAt = now + 60}}), "Token used before issued",
       ValidationErrorIssuedAt},
      {"not yet valid", sign("HS256", Claims{.Std = {.NotBefore = now + 60}}), "token is not valid yet",
       ValidationErrorNotValidYet},
  };
  for (const Case& c : cases) {
    Claims out;
    Parser p{.ValidMethods = c.methods};
    // The HS256 secret is offered in each case, whatever the header names. That is why the EdDSA
    // case ends with a key type failure.
    auto r = p.ParseWithClaims(c.token, ClaimsRef::Of(out), keyFor("HS256"));
    ASSERT_FALSE(r) << c.name;
    if (c.name == "expired") {
      // Seconds may pass under load: "1m0s" or "1m1s".
      EXPECT_TRUE(r.error().Message().starts_with(c.message)) << r.error().Message();
    } else if (!c.message.empty()) {
      EXPECT_EQ(r.error().Message(), c.message) << c.name;
    }
    // Equality, not HasKind: an extra kind would fail the case too.
    EXPECT_EQ(ErrorKinds(r.error()), c.kinds) << c.name;
  }
}

TEST(Jwt, ExpiredAndBadlySignedReportsTheSignatureWithBothKinds) {
  std::string t = sign("HS256", Claims{.Std = {.ExpiresAt = Time::Now().UnixSeconds() - 5}});
  Claims out;
  // The token is expired and the key is wrong, so two steps fail. The signature failure sets the
  // text, while the kinds of both are combined: 16 | 4 = 20.
  auto r = ParseWithClaims(t, out, [](const Token&) -> Result<Key> { return Key::Secret("other"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "signature is invalid");
  EXPECT_EQ(ErrorKinds(r.error()), ValidationErrorExpired | ValidationErrorSignatureInvalid);
  // The key function's own failure comes first and is unverifiable.
  r = ParseWithClaims(t, out, [](const Token&) -> Result<Key> { return Fail("no such key"); });
  EXPECT_EQ(r.error().Message(), "no such key");
  // Without a key, neither the claims nor the signature is judged, so the expired token does not
  // carry the Expired kind here.
  EXPECT_EQ(ErrorKinds(r.error()), ValidationErrorUnverifiable);
}

TEST(Jwt, TimeChecksHaveNoLeeway) {
  StandardClaims c{.ExpiresAt = 100, .IssuedAt = 50, .NotBefore = 50};
  // The limits are inclusive: a token is still valid at the very second of exp, and already valid
  // at the second of iat and nbf.
  EXPECT_TRUE(c.Valid(100));
  EXPECT_TRUE(c.Valid(50));
  EXPECT_EQ(c.Valid(101).error().Message(), "token is expired by 1s");
  // At 49 both iat and nbf fail. The text comes from nbf, the last failing check, and the next
  // line shows that the iat kind is kept as well.
  EXPECT_EQ(c.Valid(49).error().Message(), "token is not valid yet");
  EXPECT_EQ(ErrorKinds(c.Valid(49).error()), ValidationErrorIssuedAt | ValidationErrorNotValidYet);
  EXPECT_TRUE(StandardClaims{}.Valid(1));  // absent claims pass
  AnyMap m;
  m["exp"] = Any::Of(100.0);
  EXPECT_TRUE(ValidMapClaims(m, 100));
  EXPECT_EQ(ValidMapClaims(m, 160).error().Message(), "token is expired by 1m0s");
  m["exp"] = Any::Of(std::string("soon"));  // not a number: not checked
  EXPECT_TRUE(ValidMapClaims(m, 160));
}

// A time claim past what whole seconds hold reads as the nearest they do,
// and an expiry too far back for a duration reports the longest one.
TEST(Jwt, TimeClaimsPastWhatSecondsHold) {
  // The largest count of nanoseconds in an int64, about 9223372036.85 seconds, written as a
  // duration.
  const std::string longest = "token is expired by 2562047h47m16.854775807s";
  // The clock is 160 throughout. An exp of 160 - 9223372036 lies 9223372036 seconds back, which
  // still fits a duration and prints exactly; one second more does not fit and reports the
  // longest. Infinity counts as the far future, while NaN fails whichever of the three checks it
  // is given to.
  const struct {
    const char* claim;
    double value;
    std::string err;  // empty: valid
  } cases[] = {
      {"exp", 4.1e30, ""},
      {"exp", -4.1e30, longest},
      {"exp", -9223372036854775808.0, longest},
      {"exp", -1e12, longest},
      {"exp", 160 - 9223372037.0, longest},
      {"exp", 160 - 9223372036.0, "token is expired by 2562047h47m16s"},
      {"exp", std::numeric_limits<double>::infinity(), ""},
      {"exp", std::nan(""), longest},
      {"nbf", 4.1e30, "token is not valid yet"},
      {"nbf", -4.1e30, ""},
      {"nbf", std::nan(""), "token is not valid yet"},
      {"iat", 4.1e30, "Token used before issued"},
      {"iat", std::nan(""), "Token used before issued"},
  };
  for (const auto& c : cases) {
    // A fresh map for each case, so that one claim alone decides the outcome.
    AnyMap m;
    m[c.claim] = Any::Of(c.value);
    auto r = ValidMapClaims(m, 160);
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.claim << " " << c.value << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.claim << " " << c.value;
      EXPECT_EQ(r.error().Message(), c.err) << c.claim << " " << c.value;
    }
  }
  // Subtracting this expiry from 160 directly would overflow an int64, so the age has to be
  // limited and not computed blindly.
  EXPECT_EQ(StandardClaims{.ExpiresAt = std::numeric_limits<int64_t>::min()}.Valid(160).error().Message(), longest);
}

TEST(Jwt, UnverifiedParseReturnsClaimsOfExpiredOrWronglySignedTokens) {
  std::string expired = sign("ES256", Claims{.Name = "old", .Std = {.ExpiresAt = 1000}});
  // Keeps header and claims up to the last dot and swaps the signature, so the claims still read
  // the same.
  std::string forged = expired.substr(0, expired.rfind('.') + 1) + EncodeSegment("junk");
  for (const std::string& t : {expired, forged}) {
    Claims out;
    auto r = ParseUnverified(t, out);
    ASSERT_TRUE(r) << r.error().Message();
    // A successful unverified parse says nothing about trust, and the flag has to stay false for
    // callers that look at it.
    EXPECT_FALSE(r->Valid);
    EXPECT_EQ(out.Name, "old");
    EXPECT_EQ(out.Std.ExpiresAt, 1000);
    auto m = ParseUnverifiedMap(t);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m->at("name").As<std::string>(), "old");
  }
}

TEST(Jwt, FreeFormClaimsRoundTrip) {
  Token t = New(GetSigningMethod("HS512"));
  t.Header["kid"] = Any::Of(std::string("k1"));
  // New() attaches an empty claims map owned by the token. As<AnyMap>() would return null for any
  // other record type.
  t.Claims.As<AnyMap>()->emplace("sub", Any::Of(std::string("me")));
  auto text = t.SignedString(Key::Secret("s"));
  ASSERT_TRUE(text);
  auto p = Parse(*text, [](const Token& tok) -> Result<Key> {
    // The key function sees the decoded header before the signature is checked, which is what
    // allows a key to be chosen by "kid".
    EXPECT_EQ(*tok.Header.at("kid").As<std::string>(), "k1");
    return Key::Secret("s");
  });
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(*p->Claims.As<AnyMap>()->at("sub").As<std::string>(), "me");
}

TEST(Jwt, HostileInputNeverCrashesAndNeverEchoesTheSignature) {
  std::string good = sign("ES256", Claims{});
  std::string sigSeg = good.substr(good.rfind('.') + 1);
  // Shifts the signature by one character and fills the end with 'A', which stands for six zero
  // bits. The segment keeps its length and still decodes to 64 bytes, so it gets as far as the
  // ECDSA check.
  std::string tampered = good.substr(0, good.rfind('.') + 1) + sigSeg.substr(1) + "A";
  // Besides the shifted signature: a header of 1 MiB of open braces, which would exhaust the stack
  // of a parser with unbounded recursion; claims of the wrong types; null claims under another
  // token's signature; three empty segments; and a signature far too long.
  std::vector<std::string> inputs = {
      tampered,
      EncodeSegment(std::string(1 << 20, '{')) + ".e30.x",
      EncodeSegment(R"({"alg":"ES256"})") + "." + EncodeSegment(R"({"exp":"x","name":[[[[]]]]})") + ".",
      EncodeSegment(R"({"alg":"ES256"})") + "." + EncodeSegment("null") + "." + sigSeg,
      "..",
      good.substr(0, good.rfind('.')) + "." + std::string(100000, 'A'),
  };
  for (const std::string& in : inputs) {
    Claims out;
    auto r = ParseWithClaims(in, out, keyFor("ES256"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message().find(sigSeg.substr(0, 20)), std::string::npos);
  }
}

// ---- cross-checks with an independent implementation ----

const char* kPython = "/usr/bin/python3";

// Runs a shell command and returns its output without trailing line ends. The exit status is
// dropped and a failed start gives an empty string, so callers judge by the output alone.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A missing interpreter and a missing module both print nothing on standard output, so either one
// gives false.
bool havePyJwt() { return run(std::string(kPython) + " -c 'import jwt; print(1)' 2>/dev/null") == "1"; }

// Lays out the shared keys and the script in a scratch folder, which the destructor removes even
// when an ASSERT leaves the test early.
struct PyFixture {
  std::filesystem::path dir;
  PyFixture() {
    dir = test_env::NewScratchFolder("jwt-py");
    write("secret", keys().secret);
    write("rsa.pem", keys().rsaPriv);
    write("rsa.pub", keys().rsaPub);
    for (auto& [bits, kp] : keys().ec) {
      write("ec" + std::to_string(bits) + ".pem", kp.first);
      write("ec" + std::to_string(bits) + ".pub", kp.second);
    }
    // The script takes mode, algorithm, key file and argument. "sign" treats the argument as a
    // name and prints a token; any other mode treats it as a token and prints its name, or "ERR"
    // and the exception's class.
    write("x.py", R"(import sys, jwt
mode, alg, keyfile, arg = sys.argv[1:5]
key = open(keyfile, 'rb').read()
if mode == 'sign':
    print(jwt.encode({'name': arg, 'sub': 's'}, key, algorithm=alg))
else:
    try:
        print(jwt.decode(arg, key, algorithms=[alg])['name'])
    except Exception as e:
        print('ERR', type(e).__name__)
)");
  }
  ~PyFixture() { std::filesystem::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // Python opens it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  // For example, "ES512" with `priv` false gives ec521.pub. HS methods use the one secret file for
  // both directions.
  std::string keyFile(std::string_view alg, bool priv) const {
    if (alg[0] == 'H') return dir / "secret";
    if (alg[0] == 'E') return dir / ("ec" + std::to_string(curveOf(alg)) + (priv ? ".pem" : ".pub"));
    return dir / (priv ? "rsa.pem" : "rsa.pub");
  }
  // `arg` goes between single quotes and must not contain one; names used here and base64url
  // tokens do not. Standard error is merged into the result, so a Python traceback appears in the
  // test's failure message.
  std::string py(const std::string& mode, std::string_view alg, bool priv, const std::string& arg) const {
    return run(std::string(kPython) + " " + (dir / "x.py").string() + " " + mode + " " + std::string(alg) + " " +
               keyFile(alg, priv) + " '" + arg + "' 2>&1");
  }
};

TEST(JwtCrossCheck, TokensFromPyJwtVerifyHere) {
  if (!havePyJwt()) MORVELIN_SKIP_UNLESS_CI("python3-jwt is not installed");
  PyFixture f;
  for (const std::string& alg : kAlgs) {
    std::string token = f.py("sign", alg, true, "bob");
    Claims out;
    auto r = ParseWithClaims(token, out, keyFor(alg));
    ASSERT_TRUE(r) << alg << ": " << r.error().Message() << " token=" << token;
    EXPECT_EQ(out.Name, "bob");
    // A token of PyJWT with one changed signature byte fails here.
    std::string bad = token;
    // The third character from the end carries six real signature bits. The very last one can hold
    // unused bits, and changing those might leave the decoded bytes the same. Choosing between 'A'
    // and 'B' guarantees a change.
    bad[bad.size() - 3] = bad[bad.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ParseWithClaims(bad, out, keyFor(alg))) << alg;
  }
}

TEST(JwtCrossCheck, TokensFromHereVerifyWithPyJwt) {
  if (!havePyJwt()) MORVELIN_SKIP_UNLESS_CI("python3-jwt is not installed");
  PyFixture f;
  for (const std::string& alg : kAlgs) {
    std::string token = sign(alg, Claims{.Name = "carol"});
    EXPECT_EQ(f.py("verify", alg, false, token), "carol") << alg;
    // The replacement is well-formed base64url, so PyJWT reaches the signature check and raises
    // InvalidSignatureError, not a decoding error.
    std::string bad = token.substr(0, token.rfind('.') + 1) + EncodeSegment("nope");
    EXPECT_EQ(f.py("verify", alg, false, bad), "ERR InvalidSignatureError") << alg;
  }
}

}  // namespace
}  // namespace morvelin::jwt
