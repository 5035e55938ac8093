// The registered claims of a JWT, as classic-key JWT operations carry them.
// The JWT library of the access-rule engine owns the full token handling.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct StandardClaims {
  std::string Audience;
  int64_t ExpiresAt = 0;
  std::string Id;
  int64_t IssuedAt = 0;
  std::string Issuer;
  int64_t NotBefore = 0;
  std::string Subject;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Audience, R"(json:"aud,omitempty")");
    MV_FIELD(ExpiresAt, R"(json:"exp,omitempty")");
    MV_FIELD(Id, R"(json:"jti,omitempty")");
    MV_FIELD(IssuedAt, R"(json:"iat,omitempty")");
    MV_FIELD(Issuer, R"(json:"iss,omitempty")");
    MV_FIELD(NotBefore, R"(json:"nbf,omitempty")");
    MV_FIELD(Subject, R"(json:"sub,omitempty")");
  }
  // Checks exp, iat and nbf against `nowUnix`; every failure is gathered into
  // one message. Zero values are not checked.
  Result<void> Valid(int64_t nowUnix) const;
  Result<void> Valid() const;
};

}  // namespace morvelin::types
