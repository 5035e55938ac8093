#include "infra/types/jwt_claims.h"

#include "core/duration.h"
#include "core/gotime.h"

namespace morvelin::types {

Result<void> StandardClaims::Valid(int64_t nowUnix) const {
  // Every failing check is recorded; the message is that of the last one.
  std::optional<std::string> msg;
  if (ExpiresAt != 0 && nowUnix > ExpiresAt) {
    msg = "token is expired by " + Seconds(nowUnix - ExpiresAt).String();
  }
  if (IssuedAt != 0 && nowUnix < IssuedAt) msg = "Token used before issued";
  if (NotBefore != 0 && nowUnix < NotBefore) msg = "token is not valid yet";
  if (msg) return Fail(Error(*msg));
  return {};
}

Result<void> StandardClaims::Valid() const { return Valid(Time::Now().UnixSeconds()); }

}  // namespace morvelin::types
