// Errors of the OIDC user-info look-up, compared by identity.
#pragma once

#include "core/error.h"

namespace morvelin::authentication::userinfo {

// "failed to get user email from Github".
const Error& ErrFailedToGetUserEmail();

}  // namespace morvelin::authentication::userinfo
