// The live checks of the identity services and Windows servers a gateway
// reaches: one Okta users request with the API token, one Keycloak
// client-credentials token request, PingFederate's administrative account
// of the privileged user, and the Windows
// server check of windows_connector.h.
//
// On a public gateway (MORVELIN_PUBLIC present) the Okta and Keycloak
// requests go only to public addresses, pinned to the ones checked, and no
// reply body is put into an error.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/target_details.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::targets {

namespace okta {
// The required check, then GET <url>/api/v1/users?limit=1 with "SSWS <token>".
Result<void> ValidateTargetConnection(const types::OktaTargetDetails* d);
}  // namespace okta

namespace keycloak {
// The required check, then a client-credentials token request to the realm.
Result<void> ValidateTargetConnection(const types::KeycloakTargetDetails* d);
}  // namespace keycloak

namespace ping {

struct PingFederateAdminAccount {
  std::string Username;
  std::string EncryptedPassword;
  std::string Description;
  bool Auditor = false;
  bool Active = false;
  std::vector<std::string> Roles;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Username, R"(json:"username")");
    MV_FIELD(EncryptedPassword, R"(json:"encryptedPassword")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(Auditor, R"(json:"auditor")");
    MV_FIELD(Active, R"(json:"active")");
    MV_FIELD(Roles, R"(json:"roles")");
  }
};

// The required check (which fills the default ports into `d`), then the
// privileged user's administrative account.
Result<PingFederateAdminAccount> GetPingFederateAdminAccountDetails(types::PingTargetDetails* d);
// The account request alone, for a record already checked.
Result<PingFederateAdminAccount> getAdminAccount(const types::PingTargetDetails& d);

}  // namespace ping

namespace windows {

// The remote part of the Windows live check, installed by the code that
// links the WinRM runner (windows_connector.h); the command-line program
// does not, so it never loads the WinRM transports.
using ConnectivityCheck = Result<void> (*)(const types::WindowsTargetDetails&);
void SetConnectivityCheck(ConnectivityCheck check);
// The required check, then the installed connectivity check unless the
// record goes through a parent target.
Result<void> ValidateTargetConnection(types::WindowsTargetDetails* d);

}  // namespace windows

}  // namespace morvelin::targets
