#include "targets/ldap_connector.h"

#include "core/strconv.h"
#include "remote/ldap/manager.h"

namespace morvelin::targets {

Result<remote::ldap::Config> LdapConfigFromTarget(const types::LdapTargetDetails& d) {
  remote::ldap::Config c;
  c.Enable = true;
  c.Url = d.Url;
  c.BindDn = d.BindDn;
  c.BindPass = d.BindPass;
  c.Certificate = d.Certificate;
  c.UserAttr = "cn";
  c.GroupFilter = "(|(memberUid={{.Username}})(member={{.UserDN}})(uniqueMember={{.UserDN}}))";
  c.AnonymousSearch = false;
  c.TokenToSign.TokenExpirationInSec = 60;
  c.TokenToSign.Audience = d.Audience;
  if (!d.TokenExpirationInSec.empty()) {
    auto n = strconv::ParseInt(d.TokenExpirationInSec, 0, 64);
    if (!n) return Fail("failed to parse token expiration. Error: {}", n.error().Message());
    c.TokenToSign.TokenExpirationInSec = *n;
  }
  return c;
}

Result<void> VerifyLdapTarget(const types::LdapTargetDetails& d) {
  MORVELIN_TRY(config, LdapConfigFromTarget(d));
  remote::ldap::Manager manager;
  return manager.CheckConnectivity(config);
}

Result<void> ldapValidation(types::LdapTargetDetails& d) {
  if (d.ImplementationType != "ActiveDirectory") d.ImplementationType = "OpenLDAP";
  return VerifyLdapTarget(d);
}

}  // namespace morvelin::targets
