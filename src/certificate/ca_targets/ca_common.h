// What the certificate-authority targets share: the record through which a
// CA client would hand an issued certificate back to the platform, the
// bounds of a target's validation wait and the checks of its IMAP mailbox.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::sdk {
class AdminClient;
}

namespace morvelin::certificate::ca_targets {

// The clients only hold it; callers that only validate pass an empty one.
struct CertValueReceiver {
  std::shared_ptr<sdk::AdminClient> PrivilegedClient;
  std::string CertIssuer;
  std::string Token;
  std::string DisplayID;
  int64_t ItemID = 0;       // "item_id"
  int32_t ItemVersion = 0;  // "item_version"
  std::string ExternalCaId;
  std::string SerialNumber;
};

// A CA's service address from the environment variable `name` (blanks and
// trailing "/" dropped), else `fallback`.
std::string endpointSetting(const char* name, std::string_view fallback);

// One second to one hour, both included: "requested timeout is too long
// (%v), must be within 1 hour" otherwise (below one second too).
Result<void> validateCATimeout(Duration t);

// User, password, address and port of the mailbox, in that order.
Result<void> checkEmailValidation(const types::EmailValidationDetails& e);

}  // namespace morvelin::certificate::ca_targets
