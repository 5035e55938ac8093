// The LDAP target's directory settings and its live check (a bind).
#pragma once

#include "core/error.h"
#include "infra/types/target_details.h"
#include "remote/ldap/client.h"

namespace morvelin::targets {

// Enabled; URL, bind DN, password and CA from the target; user attribute
// "cn"; the posix, groupOfNames and groupOfUniqueNames membership filter; no
// anonymous search; tokens of 60 seconds unless the target names its own
// (read with base prefixes), for the target's audience.
Result<remote::ldap::Config> LdapConfigFromTarget(const types::LdapTargetDetails& d);
// Dials the URL and binds with the bind DN and password.
Result<void> VerifyLdapTarget(const types::LdapTargetDetails& d);
// The ldap row's live check: an implementation type other than
// "ActiveDirectory" is set to "OpenLDAP" first.
Result<void> ldapValidation(types::LdapTargetDetails& d);

}  // namespace morvelin::targets
