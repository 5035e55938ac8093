#include "infra/morvelin_api/auth/creds.h"

#include <openssl/crypto.h>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::auth {

bool SystemAccessCredentialsReplyObj::IsOfflinePlaceholder() const {
  return DUZAccessCredentials.empty() && !UniqueId.empty() && !AccessId.empty();
}

std::string SystemAccessCredentialsReplyObj::ResolveAccessId() const {
  if (DUZAccessCredentials.empty()) {
    return !UniqueId.empty() && !AccessId.empty() ? AccessId : std::string();
  }
  auto claims = ParseUnvalidatedClaimsFromJWT(DUZAccessCredentials);
  return claims ? claims->AccessId : std::string();
}

std::string ResolveAccessId(const SystemAccessCredentialsReplyObj* creds) {
  return creds == nullptr ? std::string() : creds->ResolveAccessId();
}

Duration SystemAccessCredentialsReplyObj::GetCredDuration() const {
  return Time::Unix(Expiry).Sub(Time::Now());
}

Result<std::string> SystemAccessCredentialsReplyObj::MarshalBinary() const { return json::Marshal(*this); }

namespace {

bool IsHexNonce(std::string_view nonce) {
  if (nonce.size() != 16) return false;
  for (char c : nonce) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Result<void> Claims::Valid(int64_t nowUnix) const {
  MORVELIN_TRY_VOID(StandardClaims.Valid(nowUnix));
  if (Type == kTokenTypeMorvelinAuth) {
    if (!IsHexNonce(Nonce)) return Fail("Invalid nonce: {}", Nonce);
    return {};
  }
  return Fail("Unsupported token type: {}", Type);
}

Result<void> Claims::Valid() const { return Valid(Time::Now().UnixSeconds()); }

bool Claims::VerifyAudience(std::string_view cmp, bool required) const {
  if (StandardClaims.Audience.empty()) return !required;
  return ConstantTimeEqual(StandardClaims.Audience, cmp);
}

bool Claims::VerifyIssuer(std::string_view cmp, bool required) const {
  if (StandardClaims.Issuer.empty()) return !required;
  return ConstantTimeEqual(StandardClaims.Issuer, cmp);
}

bool Claims::VerifyExpiresAt(int64_t cmp, bool required) const {
  if (StandardClaims.ExpiresAt == 0) return !required;
  return cmp <= StandardClaims.ExpiresAt;
}

bool Claims::VerifyIssuedAt(int64_t cmp, bool required) const {
  if (StandardClaims.IssuedAt == 0) return !required;
  return cmp >= StandardClaims.IssuedAt;
}

bool Claims::VerifyNotBefore(int64_t cmp, bool required) const {
  if (StandardClaims.NotBefore == 0) return !required;
  return cmp >= StandardClaims.NotBefore;
}

Result<Claims> ParseUnvalidatedClaimsFromJWT(std::string_view token) {
  auto payload = jwt::ClaimsSegment(token);
  if (!payload) {
    if (jwt::HasKind(payload.error(), jwt::ValidationErrorMalformed) && !payload.error().Cause()) {
      return Fail(payload.error());  // the segment count
    }
    return Fail("failed to decode segment. {}", payload.error().Message());
  }
  Claims claims;
  if (auto ok = json::Unmarshal(*payload, claims); !ok) {
    return Fail("failed to parse JWT. {}", ok.error().Message());
  }
  return claims;
}

Result<SystemAccessCredentialsReplyObj> ParseCredsQueryParamToSystemAccessCreds(std::string_view text) {
  if (text.empty()) return Fail("missing credentials");
  std::map<std::string, RawMessage> object;
  if (auto ok = json::Unmarshal(text, object); !ok) return Fail(Wrapf(ok.error(), "invalid credentials: {}"));
  if (object.contains("expires_at")) {
    GetTempTokenOutput tmp;
    if (json::Unmarshal(text, tmp) && !tmp.Token.empty() && tmp.ExpiresAt != 0) {
      SystemAccessCredentialsReplyObj out;
      out.Token = tmp.Token;
      out.Expiry = tmp.ExpiresAt;
      return out;
    }
  } else {
    SystemAccessCredentialsReplyObj creds;
    if (json::Unmarshal(text, creds) && !creds.Token.empty() && creds.Expiry != 0) return creds;
  }
  return Fail("invalid credentials");
}

}  // namespace morvelin::auth

MORVELIN_AUTH_CREDS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
