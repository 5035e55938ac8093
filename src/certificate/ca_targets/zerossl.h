// ZeroSSL targets: the check of the stored details and the client that
// proves the API key with a CSR validation and opens the IMAP mailbox.
#pragma once

#include <memory>
#include <string>

#include "certificate/ca_targets/ca_common.h"
#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::ca_targets::zerossl {

// The API key, the mailbox, the wait.
Result<void> ValidateParams(const types::ZeroSSLTargetDetails* d);

}  // namespace morvelin::certificate::ca_targets::zerossl
