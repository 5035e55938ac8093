// Errors of the SAML provider, compared by identity.
#pragma once

#include "core/error.h"

namespace morvelin::authentication::saml {

// "idp metadata fetch redirect not allowed": a redirect met while fetching
// an identity provider's metadata document is refused.
const Error& ErrRedirectNotAllowed();

}  // namespace morvelin::authentication::saml
