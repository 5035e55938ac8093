// The release of a registered ACME account at a public certificate
// authority: one signed request that sets the account's status to
// "deactivated". Used when the certificate-authority target that holds the
// account is deleted.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::sdk::internal {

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
