// The checks of the ACME certificate-authority targets (DigiCert, Google
// Trust, Let's Encrypt) before such a target is stored. Each fills its
// kind's defaults into the record it is given (they stay there also when a
// later check fails) and returns the first failure, unwrapped.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::ca_targets {

namespace digicert {
// Defaults "us-production", "dns" and 5 minutes; the directory type is
// checked first; a CertCentral API key needs a production endpoint and the
// dns challenge; the account pair and its binding values agree.
Result<void> ValidateParams(types::DigiCertTargetDetails* d);
// "us-production" -> "digicert-us" ...; any other: "invalid DigiCert ACME
// endpoint: %s. Valid options: [us-production, eu-production, us-demo,
// eu-demo]".
Result<std::string> directoryTypeToProvider(const std::string& directoryType);
}  // namespace digicert

namespace googletrust {
// Defaults "production" and "dns" (5 minutes later); the e-mail and the
// account before the environment.
Result<void> ValidateParams(types::GoogleTrustTargetDetails* d);
}  // namespace googletrust

namespace letsencrypt {
// Only the time-out has a default (5 minutes); no account field is read.
Result<void> ValidateParams(types::LetsEncryptTargetDetails* d);
}  // namespace letsencrypt

}  // namespace morvelin::certificate::ca_targets
