// Sectigo targets: the check of the stored details and the client of the
// Certificate Manager REST API, tried by listing the account's certificates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "certificate/ca_targets/ca_common.h"
#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::ca_targets::sectigo {

// User name, password, customer URI, organisation, profile, requester, wait.
Result<void> ValidateParams(const types::SectigoTargetDetails* d);

}  // namespace morvelin::certificate::ca_targets::sectigo
