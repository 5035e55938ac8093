// The release of a registered ACME account at a public certificate
// authority: one signed request that sets the account's status to
// "deactivated". Used when the certificate-authority target that holds the
// account is deleted.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::sdk::internal {

// Nothing to do (no error) unless both the account key and URL are stored.
Result<void> deactivateDigiCertACMEAccount(const types::DigiCertTargetDetails& d);
// The production or staging directory by the details' environment.
Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d);

// Deactivates the account at accountURL, signing with the account's private
// key (PEM; an EC P-256/P-384 or RSA key), with a nonce from the directory's
// "newNonce" resource.
Result<void> deactivateACMEAccount(http_ex::HttpClient& client, const std::string& directoryURL,
                                   const std::string& accountKeyPEM, const std::string& accountURL);

}  // namespace morvelin::sdk::internal
