// Registration of the auth-method commands: the group, its members with
// their flat aliases, and the older flat commands.
#include "client/commands/auth_methods/auth_method_cert_gcp.h"
#include "client/commands/auth_methods/auth_method_commands.h"
#include "client/commands/auth_methods/auth_method_federated.h"
#include "client/commands/auth_methods/auth_method_kerberos.h"
#include "client/commands/auth_methods/auth_method_key_pair.h"
#include "client/commands/auth_methods/auth_method_read.h"
#include "client/commands/auth_methods/auth_method_scim.h"
#include "client/commands/common/command_factory.h"
#include "client/commands/common/families.h"
#include "client/registry.h"

namespace morvelin::commands {

namespace {

// The command's factory, compiled with the command (command_factory.h).
template <class T>
client::RunnerFactory make() {
  // Only the call is here; the factory itself comes from a MORVELIN_COMMAND_FACTORY line beside
  // the command's code, as auth_method_scim.cpp has for getScimStatus. A new command registered
  // through make needs such a line too.
  return commandFactory<T>();
}

// One kind's group members, under the kind word of its table row.
template <class Create, class Update>
void registerKind(client::Registry& r, amKind kind) {
  // The table's word goes into both the member path and the flat alias. If a row's word were
  // "ldap", the members would be "auth-method create ldap" and "auth-method update ldap", with the
  // aliases auth-method-create-ldap and auth-method-update-ldap. Changing a word in the table
  // therefore renames four entries at once.
  const std::string word(kindRow(kind).word);
  // make returns the same type for either class, so the compiler does not notice Create and Update
  // given in the wrong order; the template arguments must keep create first.
  r.RegisterMember({"auth-method", "create", word}, make<Create>(), {"auth-method-create-" + word});
  r.RegisterMember({"auth-method", "update", word}, make<Update>(), {"auth-method-update-" + word});
}

}  // namespace

// Fills the registry in three steps: the group with its general members, one create and update
// pair for each kind, then the flat commands that stand outside the group. The tests pass this
// function to their fixture, so they run commands by the same names that are registered here.
void RegisterAuthMethodCommands(client::Registry& r) {
  r.Register("auth-method", make<authMethodCommand>());
  // "create" and "update" are commands of their own and also the middle word of the kind members
  // below, such as "auth-method create" followed by a kind's word.
  r.RegisterMember({"auth-method", "create"}, make<authMethodCreateCommand>(), {"auth-method-create"});
  r.RegisterMember({"auth-method", "update"}, make<authMethodUpdateCommand>(), {"auth-method-update"});
  r.RegisterMember({"auth-method", "list"}, make<authMethodList>(), {"auth-method-list"});
  r.RegisterMember({"auth-method", "get"}, make<authMethodGet>(), {"auth-method-get"});
  r.RegisterMember({"auth-method", "delete"}, make<authMethodDelete>(), {"auth-method-delete"});
  // Kinds in the order of the kind table.
  registerKind<authMethodCreateApiKey, authMethodUpdateApiKey>(r, amKind::ApiKey);
  // The classes and the enumerator are matched by hand. A class pair given with another kind's
  // enumerator would still compile, and would put those commands under the wrong word.
  registerKind<authMethodCreateAwsIam, authMethodUpdateAwsIam>(r, amKind::AwsIam);
  registerKind<authMethodCreateAliCloud, authMethodUpdateAliCloud>(r, amKind::AliCloud);
  registerKind<authMethodCreateAzureAD, authMethodUpdateAzureAD>(r, amKind::AzureAD);
  registerKind<authMethodCreateCert, authMethodUpdateCert>(r, amKind::Cert);
  registerKind<authMethodCreateEmail, authMethodUpdateEmail>(r, amKind::Email);
  registerKind<authMethodCreateGcp, authMethodUpdateGcp>(r, amKind::Gcp);
  registerKind<authMethodCreateOCI, authMethodUpdateOCI>(r, amKind::OCI);
  registerKind<authMethodCreateK8s, authMethodUpdateK8s>(r, amKind::K8s);
  registerKind<authMethodCreateLdap, authMethodUpdateLdap>(r, amKind::Ldap);
  registerKind<authMethodCreateOauth2, authMethodUpdateOauth2>(r, amKind::Oauth2);
  registerKind<authMethodCreateOIDC, authMethodUpdateOIDC>(r, amKind::OIDC);
  registerKind<authMethodCreateSAML, authMethodUpdateSAML>(r, amKind::SAML);
  registerKind<authMethodCreateUniversalIdentity, authMethodUpdateUniversalIdentity>(
      r, amKind::UniversalIdentity);
  registerKind<authMethodCreateKerberos, authMethodUpdateKerberos>(r, amKind::Kerberos);

  // The flat commands take their whole name from the row's flatCreate and flatUpdate instead of
  // building it from the word. They are registered from classes other than the group members':
  // createAuthMethod here, authMethodCreateApiKey in the group. AliCloud and Kerberos get no flat
  // command in this list, so they are reached through the group or its aliases.
  r.Register(std::string(kindRow(amKind::ApiKey).flatCreate), make<createAuthMethod>());
  r.Register(std::string(kindRow(amKind::ApiKey).flatUpdate), make<updateAuthMethod>());
  r.Register(std::string(kindRow(amKind::AwsIam).flatCreate), make<createAuthMethodAwsIam>());
  r.Register(std::string(kindRow(amKind::AwsIam).flatUpdate), make<updateAuthMethodAwsIam>());
  r.Register(std::string(kindRow(amKind::AzureAD).flatCreate), make<createAuthMethodAzureAD>());
  r.Register(std::string(kindRow(amKind::AzureAD).flatUpdate), make<updateAuthMethodAzureAD>());
  // Email gets a flat create only; its update is registered as a group member above.
  r.Register(std::string(kindRow(amKind::Email).flatCreate), make<createAuthMethodEmail>());
  r.Register(std::string(kindRow(amKind::OCI).flatCreate), make<createAuthMethodOCI>());
  r.Register(std::string(kindRow(amKind::OCI).flatUpdate), make<updateAuthMethodOCI>());
  r.Register(std::string(kindRow(amKind::UniversalIdentity).flatCreate),
             make<createAuthMethodUniversalIdentity>());
  r.Register(std::string(kindRow(amKind::UniversalIdentity).flatUpdate),
             make<updateAuthMethodUniversalIdentity>());
  r.Register(std::string(kindRow(amKind::Cert).flatCreate), make<createAuthMethodCert>());
  r.Register(std::string(kindRow(amKind::Cert).flatUpdate), make<updateAuthMethodCert>());
  r.Register(std::string(kindRow(amKind::Gcp).flatCreate), make<createAuthMethodGCP>());
  r.Register(std::string(kindRow(amKind::Gcp).flatUpdate), make<updateAuthMethodGCP>());
  r.Register(std::string(kindRow(amKind::K8s).flatCreate), make<createAuthMethodK8S>());
  r.Register(std::string(kindRow(amKind::K8s).flatUpdate), make<updateAuthMethodK8S>());
  r.Register(std::string(kindRow(amKind::Ldap).flatCreate), make<createAuthMethodLDAP>());
  r.Register(std::string(kindRow(amKind::Ldap).flatUpdate), make<updateAuthMethodLDAP>());
  r.Register(std::string(kindRow(amKind::Oauth2).flatCreate), make<createAuthMethodOAuth2>());
  r.Register(std::string(kindRow(amKind::Oauth2).flatUpdate), make<updateAuthMethodOAuth2>());
  r.Register(std::string(kindRow(amKind::OIDC).flatCreate), make<createAuthMethodOIDC>());
  r.Register(std::string(kindRow(amKind::OIDC).flatUpdate), make<updateAuthMethodOIDC>());
  r.Register(std::string(kindRow(amKind::SAML).flatCreate), make<createAuthMethodSAML>());
  r.Register(std::string(kindRow(amKind::SAML).flatUpdate), make<updateAuthMethodSAML>());
  // These last names are written out because they belong to no single kind. This one must stay
  // equal to what getScimStatus::Name() returns.
  r.Register("get-scim-status", make<getScimStatus>());
  // The older list, get and delete names differ from the aliases above, for example
  // list-auth-methods against auth-method-list, so both are registered side by side.
  r.Register("list-auth-methods", make<listAuthMethods>());
  r.Register("get-auth-method", make<getAuthMethod>());
  r.Register("delete-auth-method", make<deleteAuthMethod>());
  // The plural form is a separate command and has no counterpart among the group members.
  r.Register("delete-auth-methods", make<deleteAuthMethods>());
}

}  // namespace morvelin::commands
