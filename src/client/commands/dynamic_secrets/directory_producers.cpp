#include "client/commands/dynamic_secrets/directory_producers.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "core/strconv.h"
#include "gateway/requests/username_template.h"
#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace {

// The switches that the stored definition reads without regard to letter
// case are checked the same way.
bool isTrueText(const std::string& v) { return types::textops::EqualFold(v, "true"); }

// Where the sessions' hosts come from, into the remote-access block.
void setHostSource(types::Trellant& block, const TvxTargetProviderParams& provider, const client::TvxHost& hosts) {
  block.HostProviderType = provider.ProviderType();
  block.Host = hosts.SecureAccessHost;
  block.EnforceHostsRestriction = provider.EnforceHostsRestriction.EnforceHostsRestriction;
  block.Targets = provider.Targets();
}

}  // namespace

// ---- LDAP --------------------------------------------------------------------------

void LdapProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("LdapURL", LdapURL, R"x(cli:"ldap-url" hidden:"true" usage:"LDAP Server URL" json:"ldap-url")x");
  f("UserDN", UserDN, R"x(cli:"user-dn" usage:"User Base DN" json:"user-dn")x");
  f("GroupDN", GroupDN, R"x(cli:"group-dn" usage:"Group DN which the temporary user should be added" json:"group-dn")x");
  f("UserAttribute", UserAttribute, R"x(cli:"user-attribute" usage:"LDAP User Attribute" json:"user-attribute")x");
  f("LdapCACert", LdapCACert,
    R"x(cli:"t,ldap-ca-cert" hidden:"true" usage:"CA Certificate File Content (base64 encoded)" json:"ldap-ca-cert")x");
  f("BindDN", BindDN, R"x(cli:"bind-dn" hidden:"true" usage:"Bind DN" json:"bind-dn")x");
  f("BindDNPassword", BindDNPassword,
    R"x(cli:"bind-dn-password" hidden:"true" usage:"Bind DN Password" json:"bind-dn-password")x");
  f("ExternalUsername", ExternalUsername,
    R"x(cli:"external-username" dft:"false" usage:"Externally provided username [true/false]" json:"external-username")x");
  f("FixedUserClaimKeyname", FixedUserClaimKeyname,
    R"x(cli:"fixed-user-claim-keyname" dft:"ext_username" usage:"For externally provided users, denotes the key-name of IdP claim to extract the username from (relevant only for external-username=true)" json:"fixed-user-claim-keyname")x");
  f("TokenExpiration", TokenExpiration,
    R"x(cli:"token-expiration" usage:"Token expiration in seconds" json:"token-expiration")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxDomain);
  MV_EMBED(TvxTargetProviderParams);
  MV_EMBED(TvxHost);
  MV_EMBED(TvxRDGatewayServer);
  MV_EMBED(TvxConnectionDelay);
  MV_EMBED(TvxBastionIssuer);
}

void LdapProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> LdapProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (LdapURL.empty()) return Fail("Missing required parameter - ldap url");
  if (BindDN.empty()) return Fail("Missing required parameter - ldap bind DN");
  if (!LdapCACert.empty()) {
    auto decoded = Base64StdDecodeSkippingLineBreaks(LdapCACert);
    if (!decoded) return Fail("failed to decode ldap CA certificate, {}", decoded.error().Message());
    ldapCaCertDecoded = std::move(*decoded);
  }
  if (!TokenExpiration.empty()) {
    auto parsed = strconv::ParseInt(TokenExpiration, 0, 64);
    if (!parsed) return Fail("failed to parse token expiration. Error: {}", parsed.error().Message());
    if (*parsed < 0) return Fail("Negative values aren't allowed.");
  } else {
    TokenExpiration = "60";
  }
  if (!BindDNPassword.empty()) showWarning = true;
  return askOrFail(BindDNPassword, "password for bind DN:", true, curl,
                   "Missing required parameter - password for bind DN");
}

Result<void> LdapProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (TvxEnabled.SecureAccessEnabled == "true") {
    MORVELIN_TRY_VOID(TvxTargetProviderParams.validateWithHosts(TvxHost.SecureAccessHost));
  }
  if (UserDN.empty()) return Fail("Missing required parameter - ldap User DN");
  if (TargetName.empty()) MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  if (isTrueText(ExternalUsername) && !UsernameTemplate.CustomUsernameTemplate.empty()) {
    return Fail("Custom username template cannot be used with externally provided username");
  }
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

DSProducerDetails LdapProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "ldap", TargetName, Tag.Tags);
  auto& l = d.LdapProducerDetails;
  l.LdapTargetDetails.Url = LdapURL;
  l.LdapTargetDetails.BindDn = BindDN;
  l.LdapTargetDetails.BindPass = BindDNPassword;
  l.UserDn = UserDN;
  l.GroupDn = GroupDN;
  l.UserAttr = UserAttribute;
  l.LdapTargetDetails.TokenExpirationInSec = TokenExpiration;
  l.LdapTargetDetails.Certificate = TargetName.empty() ? ldapCaCertDecoded : "";
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  l.IsFixedUser = ExternalUsername;
  l.LdapFixedUserType = "extract";
  l.LdapFixedUserNameSubClaimKey = FixedUserClaimKeyname;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;

  // The desktop remote-access block is always attached.
  types::Trellant block;
  block.RDPDomain = TvxDomain.SecureAccessDomain;
  block.RDGatewayServer = TvxRDGatewayServer.SecureAccessRDGatewayServer;
  block.AccessCategory = types::TrellantCategory("rdp");
  block.AccessWebCategory = true;
  block.ConnectionDelaySeconds = TvxConnectionDelay.ConnectionDelaySeconds;
  block.BastionIssuer = bastionIssuer(TvxBastionIssuer);
  block.AccessDesktopAppCategory = !block.BastionIssuer.empty();
  block.Enable = TvxEnabled.SecureAccessEnabled == "true";
  setHostSource(block, TvxTargetProviderParams, TvxHost);
  d.DSProducer.TrellantInfo = block;
  return d;
}

// ---- RDP ---------------------------------------------------------------------------

void RdpProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("UserGroups", UserGroups,
    R"x(cli:"g,rdp-user-groups" usage:"RDP UserGroup name(s). Multiple values should be separated by comma" json:"rdp-user-groups")x");
  f("HostName", HostName, R"x(cli:"r,rdp-host-name" hidden:"true" usage:"Hostname" json:"rdp-host-name")x");
  f("AdminName", AdminName, R"x(cli:"rdp-admin-name" hidden:"true" usage:"RDP Admin Name" json:"rdp-admin-name")x");
  f("AdminPwd", AdminPwd, R"x(cli:"rdp-admin-pwd" hidden:"true" usage:"RDP Admin Password" json:"rdp-admin-pwd")x");
  f("HostPort", HostPort, R"x(cli:"rdp-host-port" hidden:"true" dft:"22" usage:"Port" json:"rdp-host-port")x");
  f("FixedUserOnly", FixedUserOnly,
    R"x(cli:"fixed-user-only" dft:"false" usage:"Allow access using externally (IdP) provided username [true/false]" json:"fixed-user-only")x");
  f("BlockParentTargetAccess", BlockParentTargetAccess,
    R"x(cli:"block-parent-target-access" usage:"Require a linked target host to retrieve the dynamic secret [true/false]" json:"block-parent-target-access")x");
  f("FixedUserClaimKeyname", FixedUserClaimKeyname,
    R"x(cli:"fixed-user-claim-keyname" dft:"ext_username" usage:"For externally provided users, denotes the key-name of IdP claim to extract the username from (relevant only for fixed-user-only=true)" json:"fixed-user-claim-keyname")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("WarnUserBeforeExpiration", WarnUserBeforeExpiration,
    R"x(cli:"warn-user-before-expiration" usage:"Minutes before the user expires at which the user is warned" json:"warn-user-before-expiration")x");
  f("AllowUserExtendSession", AllowUserExtendSession,
    R"x(cli:"allow-user-extend-session" usage:"Interval in minutes at which the user may extend the session" json:"allow-user-extend-session")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxDomain);
  MV_EMBED(TvxOverrideUser);
  MV_EMBED(TvxTargetProviderParams);
  MV_EMBED(TvxHost);
  MV_EMBED(TvxRDGatewayServer);
  MV_EMBED(TvxAllowProvidingExternalUser);
  MV_EMBED(TvxConnectionDelay);
  MV_EMBED(TvxBastionIssuer);
}

void RdpProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
  if (HostPort.empty()) HostPort = "22";
}

Result<void> RdpProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (HostName.empty()) return Fail("Missing required parameter -hostname");
  MORVELIN_TRY_VOID(askOrFail(AdminName, "RDP Admin name:", false, curl, "Missing required parameter -admin name"));
  if (!AdminPwd.empty()) showWarning = true;
  return askOrFail(AdminPwd, "RDP Admin password:", true, curl, "Missing required parameter -admin password");
}

Result<void> RdpProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  const bool remoteAccess = TvxEnabled.SecureAccessEnabled == "true";
  if (remoteAccess && (!TvxOverrideUser.SecureAccessOverrideUser.empty() || !TvxDomain.SecureAccessDomain.empty())) {
    MORVELIN_TRY_VOID(TvxTargetProviderParams.validateWithHosts(TvxHost.SecureAccessHost));
  }
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  if (ResourceDS.DSName.empty()) return Fail("required parameter --name missing");
  if (UserGroups.empty()) return Fail("Missing required parameter -user groups");
  if (!BlockParentTargetAccess.empty() && !isTrueText(BlockParentTargetAccess) &&
      !types::textops::EqualFold(BlockParentTargetAccess, "false")) {
    return Fail("block-parent-target-access must be true, false, or empty");
  }
  if (TargetName.empty()) MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  const bool fixedUser = isTrueText(FixedUserOnly);
  if (fixedUser && remoteAccess && TvxDomain.SecureAccessDomain.empty()) {
    return Fail("Missing required parameter - Trellant Domain");
  }
  if (TargetName.empty() && remoteAccess && TvxTargetProviderParams.ProviderType().IsExplicit() &&
      TvxHost.SecureAccessHost.empty()) {
    return Fail("Missing required parameter - Trellant Host");
  }
  if (fixedUser && !UsernameTemplate.CustomUsernameTemplate.empty()) {
    return Fail("custom-username-template cannot be used with fixed-user-only=true");
  }
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

DSProducerDetails RdpProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "rdp", TargetName, Tag.Tags);
  auto& r = d.RDPProducerDetails;
  r.AdminName = AdminName;
  r.AdminPwd = AdminPwd;
  r.HostName = HostName;
  r.HostPort = HostPort;
  r.Groups = UserGroups;
  auto& ds = d.DSProducer;
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  ds.WarnBeforeUserExpirationInMin = WarnUserBeforeExpiration;
  ds.SessionExtensionWarnIntervalInMin = AllowUserExtendSession;
  ds.UserTtl = UserTtl;
  ds.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  r.FixedUserOnly = FixedUserOnly;
  if (!BlockParentTargetAccess.empty()) r.BlockParentTargetAccess = isTrueText(BlockParentTargetAccess);
  r.RDPFixedUserNameSubClaimKey = FixedUserClaimKeyname;
  ds.PasswordLength = PasswordLength.passwordLength;
  if (!TvxEnabled.SecureAccessEnabled.empty()) {
    types::Trellant block;
    if (TvxEnabled.SecureAccessEnabled == "true") {
      block.Enable = true;
      block.RDPDomain = TvxDomain.SecureAccessDomain;
      block.RDPUser = TvxOverrideUser.SecureAccessOverrideUser;
      block.AccessWebCategory = true;
      block.RDGatewayServer = TvxRDGatewayServer.SecureAccessRDGatewayServer;
      block.AllowProvidingExternalUser = TvxAllowProvidingExternalUser.SecureAccessAllowProvidingExternalUser;
      block.ConnectionDelaySeconds = TvxConnectionDelay.ConnectionDelaySeconds;
      block.BastionIssuer = bastionIssuer(TvxBastionIssuer);
    }
    block.AccessDesktopAppCategory = !bastionIssuer(TvxBastionIssuer).empty();
    setHostSource(block, TvxTargetProviderParams, TvxHost);
    ds.TrellantInfo = block;
  }
  return d;
}

}  // namespace morvelin::commands
