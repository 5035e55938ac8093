// Targets on the client: the checks of certificate-authority details, the
// attributes the client derives from a target's details, and the release of
// a certificate authority's ACME account when its target goes away.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/any.h"
#include "core/error.h"
#include "infra/types/target_details.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::sdk::internal {

// Each check takes details that may be absent and fails with one message at
// the first failed rule. The Google Trust and DigiCert checks write their
// defaults (endpoint, challenge type, timeout) into the record, also when a
// later rule fails.
// They live with the records, since the target-type table runs them too.
using types::validateDigiCertTargetDetails;
using types::validateGoogleTrustTargetDetails;
using types::validateLetsEncryptTargetDetails;

// The attributes stored with a target, derived from its details and parent
// target name; none when the details call for no map.
std::optional<std::map<std::string, Any>> targetAttributesFromDetails(const types::TargetTypeDetailsInput* d,
                                                                      const std::string& parentTargetName);

// Releases the ACME account of a certificate-authority target whose details
// hold an account key and URL ("digicert" or "google-trust" target type);
// does nothing for other details.
using AcmeAccountDeactivator =
    std::function<Result<void>(const std::string& targetType, const types::TargetTypeDetailsInput& details)>;
// Tests only: replaces the deactivation (null restores the real one).
void SetAcmeAccountDeactivatorForTesting(AcmeAccountDeactivator f);

}  // namespace morvelin::sdk::internal
