// The platform's browser-login pages, served by the authentication service
// for the SAML, OIDC and certificate logins of the command line in their
// PKCE form (a pushed authorisation request; the code comes back by a form
// post):
//
//   POST /auth/par            {code_challenge, code_challenge_method "S256",
//                              state (URL-safe base64),
//                              redirect_uri (http://127.0.0.1:<port>/), access_id}
//                             -> 201 {"request_uri", "expires_in"}
//   GET  /saml-login, /oidc-login, /auth-cert
//        ?access_id=..&request_uri=..&response_mode=form_post
//                             -> the login page: a form with auth_code and state that
//                                its script posts at once to the pushed redirect address
//   POST /exchange-auth-code  {auth_code, code_verifier, redirect_uri}
//                             -> 200 {"token", "expires_at"}; once per code, and only
//                                with the verifier whose SHA-256 is the pushed challenge
//   GET  /get-tmp-creds       header morvelinaccesstoken: a token from the exchange
//                             -> the access's system credentials (a login)
//
// No identity provider is played: the page signs in the access that the
// pushed request names. Refusals are 400 or 401 with a JSON error record.
#pragma once

#include "fake/auth/fake_auth.h"

namespace morvelin::fake {

void AddBrowserLoginPages(FakeAuthService& auth);

}  // namespace morvelin::fake
