// The producer kinds of directory and desktop users: LDAP users under a base
// DN, and users of a Remote Desktop host. Both carry the desktop
// remote-access settings with their host provider.
#pragma once

#include <cstdint>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/common/secure_access.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "client/tvx_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

using gateway::requests::DSProducerDetails;

struct LdapProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string LdapURL;
  std::string UserDN;
  std::string GroupDN;
  std::string UserAttribute;
  std::string LdapCACert;
  std::string BindDN;
  std::string BindDNPassword;
  std::string ExternalUsername = "false";
  std::string FixedUserClaimKeyname = "ext_username";
  std::string TokenExpiration;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::TagNoShortcut Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  client::TvxEnabled TvxEnabled;
  client::TvxDomain TvxDomain;
  commands::TvxTargetProviderParams TvxTargetProviderParams;
  client::TvxHost TvxHost;
  client::TvxRDGatewayServer TvxRDGatewayServer;
  client::TvxConnectionDelay TvxConnectionDelay;
  client::TvxBastionIssuer TvxBastionIssuer;
  // The decoded --ldap-ca-cert; the flag itself stays as given, so that a
  // relayed command carries it to the gateway.
  std::string ldapCaCertDecoded;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct RdpProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string UserGroups;
  std::string HostName;
  std::string AdminName;
  std::string AdminPwd;
  std::string HostPort = "22";
  std::string FixedUserOnly = "false";
  std::string BlockParentTargetAccess;
  std::string FixedUserClaimKeyname = "ext_username";
  std::string ProducerEncryptionKey;
  int64_t WarnUserBeforeExpiration = 0;
  int64_t AllowUserExtendSession = 0;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  client::TvxEnabled TvxEnabled;
  client::TvxDomain TvxDomain;
  client::TvxOverrideUser TvxOverrideUser;
  commands::TvxTargetProviderParams TvxTargetProviderParams;
  client::TvxHost TvxHost;
  client::TvxRDGatewayServer TvxRDGatewayServer;
  client::TvxAllowProvidingExternalUser TvxAllowProvidingExternalUser;
  client::TvxConnectionDelay TvxConnectionDelay;
  client::TvxBastionIssuer TvxBastionIssuer;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct ldapKind {
  static constexpr dsKind kKind = dsKind::Ldap;
  using Args = LdapProducerArgs;
};
struct rdpKind {
  static constexpr dsKind kKind = dsKind::Rdp;
  using Args = RdpProducerArgs;
};

}  // namespace morvelin::commands
