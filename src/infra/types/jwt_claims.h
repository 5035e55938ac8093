// The registered claims of a JWT, as the data model's records embed them;
// the JWT library owns the record and its checks.
#pragma once

#include "infra/jwt/jwt.h"

namespace morvelin::types {

using StandardClaims = jwt::StandardClaims;

}  // namespace morvelin::types
