// The ACME account operations of the DigiCert and Google Trust target
// commands: register a target's new account, change its contact, and
// deactivate a just-registered account whose storing failed.
#pragma once

#include <string>
#include <utility>

#include "certificate/acme/client.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::acme {

// "us-production" -> "digicert-us", "eu-production" -> "digicert-eu",
// "us-demo" -> "digicert-us-demo", "eu-demo" -> "digicert-eu-demo"; any other
// (exact, case-sensitive): "unsupported digicert directory type: %s".
Result<std::string> digiCertACMEProvider(const std::string& directoryType);
Result<Config> buildDigiCertACMEConfig(const types::DigiCertTargetDetails* d);
// "google-trust-staging" for "staging", "google-trust" for anything else.
Result<Config> buildGoogleTrustACMEConfig(const types::GoogleTrustTargetDetails* d);

// Registers a new account with the details' EAB credentials; returns the
// account key PEM and the account URL (each empty when absent).
Result<std::pair<std::string, std::string>> bootstrapDigiCertACMEAccount(const types::DigiCertTargetDetails* d);
Result<std::pair<std::string, std::string>> bootstrapGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d);

// Changes the stored account's contact; never sends the EAB credentials.
Result<void> updateDigiCertACMEContactEmail(const types::DigiCertTargetDetails* d, const std::string& email);
Result<void> updateGoogleTrustACMEContactEmail(const types::GoogleTrustTargetDetails* d, const std::string& email);

// The deactivation of a just-registered account whose storing failed: the
// stored key and URL are required ("acme account key is missing" ...).
Result<void> deactivateRegisteredDigiCertACMEAccount(const types::DigiCertTargetDetails* d);
Result<void> deactivateRegisteredGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d);

}  // namespace morvelin::certificate::acme
