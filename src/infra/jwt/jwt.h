// JSON Web Tokens in the JWS compact form: base64url segments, the signing
// methods HS, RS, PS and ES with SHA-256/384/512, signing, parsing with a key
// function (verified) and without one (unverified), and the registered
// claims. The one token implementation of the program; every signature goes
// through OpenSSL's EVP interface.
//
//   jwt::Token t = jwt::NewWithClaims(jwt::GetSigningMethod("ES256"), claims);
//   MORVELIN_TRY(text, t.SignedString(key));
//   MORVELIN_TRY(parsed, jwt::ParseWithClaims(text, claims, keyFunc));
//
// Errors carry their kinds as a `ValidationError` payload and read like the
// first failure (the signature is never part of a message).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"

struct evp_pkey_st;

namespace morvelin::jwt {

// ---- error kinds ----------------------------------------------------------

inline constexpr uint32_t ValidationErrorMalformed = 1 << 0;
inline constexpr uint32_t ValidationErrorUnverifiable = 1 << 1;
inline constexpr uint32_t ValidationErrorSignatureInvalid = 1 << 2;
inline constexpr uint32_t ValidationErrorAudience = 1 << 3;
inline constexpr uint32_t ValidationErrorExpired = 1 << 4;
inline constexpr uint32_t ValidationErrorIssuedAt = 1 << 5;
inline constexpr uint32_t ValidationErrorIssuer = 1 << 6;
inline constexpr uint32_t ValidationErrorNotValidYet = 1 << 7;
inline constexpr uint32_t ValidationErrorId = 1 << 8;
inline constexpr uint32_t ValidationErrorClaimsInvalid = 1 << 9;

// The payload of every parse and claims error.
struct ValidationError {
  uint32_t Errors = 0;
};
// The kinds an error carries (0 for an error without them).
uint32_t ErrorKinds(const Error& err);
inline bool HasKind(const Error& err, uint32_t kind) { return (ErrorKinds(err) & kind) != 0; }
// An error with `kinds` attached and `message` as its text.
Error NewValidationError(std::string message, uint32_t kinds);

// Texts of the library's fixed failures.
inline constexpr std::string_view kErrInvalidKey = "key is invalid";
inline constexpr std::string_view kErrInvalidKeyType = "key is of invalid type";
inline constexpr std::string_view kErrSignatureInvalid = "signature is invalid";
inline constexpr std::string_view kErrECDSAVerification = "crypto/ecdsa: verification error";
inline constexpr std::string_view kErrRSAVerification = "crypto/rsa: verification error";

// ---- base64url ------------------------------------------------------------

// Base64url without padding.
std::string EncodeSegment(std::string_view data);
// Base64url with or without its "=" padding.
Result<std::string> DecodeSegment(std::string_view segment);

// The three segments of a compact token; "token contains an invalid number
// of segments" (malformed) otherwise.
struct Segments {
  std::string_view header, claims, signature;
};
Result<Segments> SplitToken(std::string_view text);
// The decoded claims segment, without looking at the header or signature.
Result<std::string> ClaimsSegment(std::string_view text);

// ---- keys -----------------------------------------------------------------

// A signing or verification key: a shared secret for HS methods, an OpenSSL
// key (RSA or EC, private or public) for the others.
class Key {
 public:
  enum class Kind { None, Secret, RsaPrivate, RsaPublic, EcPrivate, EcPublic, EdPrivate, EdPublic, Other };
  Key() = default;
  static Key Secret(std::string secret);
  // Shares `pkey`; `isPrivate` tells whether it may sign.
  static Key FromPkey(std::shared_ptr<evp_pkey_st> pkey, bool isPrivate);
  // Takes a reference on `pkey` (the caller keeps its own).
  static Key FromPkeyRef(evp_pkey_st* pkey, bool isPrivate);

  Kind kind() const { return kind_; }
  const std::string& secret() const { return secret_; }
  evp_pkey_st* pkey() const { return pkey_.get(); }
  // Bits of the EC key's curve (256, 384, 521), 0 for other keys.
  int curveBits() const { return curveBits_; }

 private:
  Kind kind_ = Kind::None;
  std::string secret_;
  std::shared_ptr<evp_pkey_st> pkey_;
  int curveBits_ = 0;
};

// PEM readers ("key is invalid"-style errors name no key material).
Result<Key> ParsePrivateKeyFromPEM(std::string_view pem);  // RSA or EC, PKCS#1, SEC 1 or PKCS#8
Result<Key> ParsePublicKeyFromPEM(std::string_view pem);   // SubjectPublicKeyInfo, PKCS#1 or a certificate
// The public half of a private key.
Key PublicOf(const Key& key);

// ---- signing methods ------------------------------------------------------

enum class Family { HMAC, RSA, RSAPSS, ECDSA, EdDSA, None };

class SigningMethod {
 public:
  virtual ~SigningMethod() = default;
  virtual std::string_view Alg() const = 0;
  virtual Family family() const = 0;
  // The raw signature (ES: r and s, fixed length, big-endian).
  virtual Result<std::string> Sign(std::string_view signingString, const Key& key) const = 0;
  // `signature` is raw (decoded) bytes.
  virtual Result<void> Verify(std::string_view signingString, std::string_view signature, const Key& key) const = 0;
};

// "HS256" ... "ES512", "EdDSA" (Ed25519) and "none" (registered so that it
// is recognised, but it never signs or verifies); nullptr for a name that is
// not registered.
const SigningMethod* GetSigningMethod(std::string_view alg);
// The registered names.
std::vector<std::string> GetAlgorithms();

// ---- claims ---------------------------------------------------------------

// The registered claims. `Valid` checks exp, iat and nbf against the clock
// without leeway (a zero claim passes); the message is that of the last
// failing check.
struct StandardClaims {
  std::string Audience;
  int64_t ExpiresAt = 0;
  std::string Id;
  int64_t IssuedAt = 0;
  std::string Issuer;
  int64_t NotBefore = 0;
  std::string Subject;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Audience", Audience, R"(json:"aud,omitempty")");
    f("ExpiresAt", ExpiresAt, R"(json:"exp,omitempty")");
    f("Id", Id, R"(json:"jti,omitempty")");
    f("IssuedAt", IssuedAt, R"(json:"iat,omitempty")");
    f("Issuer", Issuer, R"(json:"iss,omitempty")");
    f("NotBefore", NotBefore, R"(json:"nbf,omitempty")");
    f("Subject", Subject, R"(json:"sub,omitempty")");
  }
  Result<void> Valid(int64_t nowUnix) const;
  Result<void> Valid() const;
  bool VerifyAudience(std::string_view cmp, bool required) const;
  bool VerifyIssuer(std::string_view cmp, bool required) const;
  bool VerifyExpiresAt(int64_t now, bool required) const;
  bool VerifyIssuedAt(int64_t now, bool required) const;
  bool VerifyNotBefore(int64_t now, bool required) const;
};

// The registered-claims check over a claims object of any shape ("exp",
// "iat", "nbf" as numbers).
Result<void> ValidMapClaims(const AnyMap& claims, int64_t nowUnix);

// A claims record seen through reflection: the record, its type and its
// validity test. Either it refers to the caller's record or it owns one.
class ClaimsRef {
 public:
  ClaimsRef() = default;
  template <class C>
  static ClaimsRef Of(C& claims) {
    ClaimsRef r;
    r.p_ = &claims;
    r.t_ = reflect::TypeOf<C>();
    if constexpr (requires { claims.Valid(); }) {
      r.valid_ = [&claims]() -> Result<void> { return claims.Valid(); };
    }
    return r;
  }
  static ClaimsRef OfMap(AnyMap& claims);
  static ClaimsRef OwnedMap(AnyMap claims = {});

  template <class C>
  bool Is() const {
    return t_ == reflect::TypeOf<C>();
  }
  template <class C>
  C* As() const {
    return Is<C>() ? static_cast<C*>(p_) : nullptr;
  }
  bool empty() const { return p_ == nullptr; }
  void* ptr() const { return p_; }
  const reflect::TypeInfo* type() const { return t_; }
  Result<void> Valid() const { return valid_ ? valid_() : Result<void>{}; }
  // Replaces the validity test (a fixed clock, extra expectations).
  void SetValid(std::function<Result<void>()> valid) { valid_ = std::move(valid); }

 private:
  void* p_ = nullptr;
  const reflect::TypeInfo* t_ = nullptr;
  std::function<Result<void>()> valid_;
  std::shared_ptr<AnyMap> owned_;
};

// ---- tokens ---------------------------------------------------------------

struct Token {
  std::string Raw;                       // the token text, when parsed
  const SigningMethod* Method = nullptr;
  AnyMap Header;                         // "alg", "typ", and whatever else
  ClaimsRef Claims;
  std::string Signature;                 // the third segment as written
  bool Valid = false;

  // The header and claims as JSON, each base64url, joined with ".".
  Result<std::string> SigningString() const;
  // The signing string, ".", and the base64url signature.
  Result<std::string> SignedString(const Key& key) const;
};

// A token with the header {"alg": method, "typ": "JWT"}.
Token New(const SigningMethod* method);
Token NewWithClaims(const SigningMethod* method, ClaimsRef claims);
template <class C>
Token NewWithClaims(const SigningMethod* method, C& claims) {
  return NewWithClaims(method, ClaimsRef::Of(claims));
}

using Keyfunc = std::function<Result<Key>(const Token&)>;

struct Parser {
  std::vector<std::string> ValidMethods;  // empty: any registered method
  bool SkipClaimsValidation = false;

  // Splits and decodes the token, reads the claims into `claims`, checks the
  // method list, asks the key function, runs the claims' own test and
  // verifies the signature. The token is returned with the error too, so a
  // caller can still read what was parsed.
  Result<Token> ParseWithClaims(std::string_view text, ClaimsRef claims, const Keyfunc& keyFunc,
                                Token* partial = nullptr) const;
  // The token read without any check of its signature or claims.
  Result<Token> ParseUnverified(std::string_view text, ClaimsRef claims) const;
};

template <class C>
Result<Token> ParseWithClaims(std::string_view text, C& claims, const Keyfunc& keyFunc) {
  return Parser{}.ParseWithClaims(text, ClaimsRef::Of(claims), keyFunc);
}
// Claims into a free-form object owned by the token.
Result<Token> Parse(std::string_view text, const Keyfunc& keyFunc);
template <class C>
Result<Token> ParseUnverified(std::string_view text, C& claims) {
  return Parser{}.ParseUnverified(text, ClaimsRef::Of(claims));
}
// The claims object of a token, unverified.
Result<AnyMap> ParseUnverifiedMap(std::string_view text);

}  // namespace morvelin::jwt
