/*
 * Reads service addresses from the environment and checks a target's validation wait and mailbox,
 * reporting the first rule broken and keeping no state between calls.
 */
#include "certificate/ca_targets/ca_common.h"

#include "platform/common.h"

namespace morvelin::certificate::ca_targets {

std::string endpointSetting(const char* name, std::string_view fallback) {
  std::string value = platform::TrimSpace(platform::Getenv(name));
  while (value.ends_with('/')) value.pop_back();
  // A value of only blanks and slashes, such as " / ", is empty by now and gives the fallback.
  return value.empty() ? std::string(fallback) : value;
}

Result<void> validateCATimeout(Duration t) {
  if (t < Seconds(1) || t > Hours(1)) return Fail("requested timeout is too long ({}), must be within 1 hour", t.String());
  return {};
}

Result<void> checkEmailValidation(const types::EmailValidationDetails& e) {
  if (e.User.empty()) return Fail("missing IMAP username");
  if (e.Password.empty()) return Fail("missing IMAP password");
  if (e.FQDN.empty()) return Fail("missing IMAP address");
  if (e.Port.empty()) return Fail("missing IMAP port");
  return {};
}

}  // namespace morvelin::certificate::ca_targets
