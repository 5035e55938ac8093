// The release of a registered ACME account at a public certificate
// authority: one signed request that sets the account's status to
// "deactivated". Used when the certificate-authority target that holds the
// account is deleted.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_ca.h"

struct evp_pkey_st;

namespace morvelin::sdk::internal {

// An account key in the first form that reads it: PKCS#8 (RSA, ECDSA or
// Ed25519; another kind ends the search with "unsupported key type from
// PKCS8: %T"), SEC 1, PKCS#1, OpenSSH. "failed to decode PEM block";
// "failed to parse private key: unsupported format or algorithm (tried
// PKCS#8, SEC1, PKCS#1, OpenSSH)".
Result<std::shared_ptr<evp_pkey_st>> parsePrivateKeyPEM(std::string_view pemText);

// The ACME directory of a DigiCert ONE directory type ("eu-demo",
// "us-demo", "eu-production", "us-production"); any other: "unsupported
// digicert directory type: %s".
Result<std::string> digiCertDirectoryURL(const std::string& directoryType);

// Nothing to do (no error) unless both the account key and URL are stored.
Result<void> deactivateDigiCertACMEAccount(const types::DigiCertTargetDetails& d);
// The production or staging directory by the details' environment.
Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d);

// Deactivates the account at accountURL, signing with the account's private
// key (RSA: RS256; EC: ES256, ES384 or ES512 by the curve; Ed25519: EdDSA),
// with a nonce from the directory's "newNonce" resource. Nothing is done
// without a key or an account URL. "failed to parse ACME account key: %w",
// "failed to create ACME client: %w" (directory unreadable), "failed to
// deactivate ACME account: %w".
Result<void> deactivateACMEAccount(http_ex::HttpClient& client, const std::string& directoryURL,
                                   const std::string& accountKeyPEM, const std::string& accountURL);

}  // namespace morvelin::sdk::internal
