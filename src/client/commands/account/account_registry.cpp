/*
 * Fills the client registry with the account commands, each as a pair of command name and factory.
 * The custom-field commands come first through their own registering function, the rest are listed
 * here.
 */
#include "client/commands/account/account_custom_fields.h"
#include "client/commands/account/account_misc.h"
#include "client/commands/account/certificate_discovery.h"
#include "client/commands/account/account_reads.h"
#include "client/commands/account/update_account_settings.h"
#include "client/commands/common/families.h"
#include "client/registry.h"

namespace morvelin::commands {

// Registering builds no command: each lambda runs when a command is asked for and returns a fresh
// object. That matters because commands keep state between their steps, as certificateDiscovery
// does with its parsed flags and its stored output.
void RegisterAccountCommands(client::Registry& r) {
  RegisterAccountCustomFieldCommands(r);
  r.Register("get-account-settings", [] { return std::make_unique<getAccountSettings>(); });
  r.Register("get-account-logo", [] { return std::make_unique<getAccountLogo>(); });
  r.Register("get-analytics-data", [] { return std::make_unique<getAnalyticsData>(); });
  r.Register("deactivate-acme-account", [] { return std::make_unique<deactivateAcmeAccount>(); });
  r.Register("generate-acme-eab", [] { return std::make_unique<generateAcmeEab>(); });
  r.Register("gen-customer-fragment", [] { return std::make_unique<genCustomerFragment>(); });
  r.Register("describe-permissions", [] { return std::make_unique<describePermissions>(); });
  r.Register("describe-sub-claims", [] { return std::make_unique<describeSubClaims>(); });
  r.Register("client-event", [] { return std::make_unique<clientEvent>(); });
  r.Register("certificate-discovery", [] { return std::make_unique<certificateDiscovery>(); });
  r.Register("update-account-settings", [] { return std::make_unique<updateAccountSettings>(); });
}

}  // namespace morvelin::commands
