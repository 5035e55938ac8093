// The remote-access (TVX) flag blocks that items, targets, dynamic and
// rotated secrets and SSH certificate issuers embed. Variants differ only in
// help text, default or value type. Where a flag was renamed, the old name
// stays as a hidden flag and a getter prefers the new one.
//
// Generated from one table; keep the blocks in alphabetical order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/optional_values.h"
#include "core/reflect.h"
#include "infra/types/remote_access.h"

namespace morvelin::client {

struct TvxAccessTargetType {
  std::string SecureAccessTargetType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessTargetType", SecureAccessTargetType,
      R"x(cli:"secure-access-target-type" usage:"Specify target type. Options are ssh or rdp" json:"secure-access-target-type")x");
  }
};

struct TvxAddHost {
  std::vector<std::string> SecureAccessAddHost;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAddHost", SecureAccessAddHost,
      R"x(cli:"secure-access-add-host" usage:"List of the new hosts that will be attached to TVX servers host. To specify multiple tags use argument multiple times: --secure-access-add-host host1 --secure-access-add-host host2" json:"secure-access-add-host")x");
  }
};

struct TvxAllowProvidingExternalUser {
  bool SecureAccessAllowProvidingExternalUser = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAllowProvidingExternalUser", SecureAccessAllowProvidingExternalUser,
      R"x(cli:"secure-access-allow-external-user" usage:"Allow providing external user for a domain users" json:"secure-access-allow-external-user")x");
  }
};

struct TvxAllowProvidingExternalUserRelevant {
  bool SecureAccessAllowProvidingExternalUser = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAllowProvidingExternalUser", SecureAccessAllowProvidingExternalUser,
      R"x(cli:"secure-access-allow-external-user" usage:"Allow providing external user for a domain users (relevant only for rdp)" json:"secure-access-allow-external-user")x");
  }
};

struct TvxAllowProvidingExternalUserUpdate {
  std::string SecureAccessAllowProvidingExternalUser;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAllowProvidingExternalUser", SecureAccessAllowProvidingExternalUser,
      R"x(cli:"secure-access-allow-external-user" usage:"Allow providing external user for a domain users [true/false]" json:"secure-access-allow-external-user")x");
  }
};

struct TvxAwsAccountId {
  std::string SecureAccessAccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAccountId", SecureAccessAccountId,
      R"x(cli:"secure-access-aws-account-id" usage:"The AWS account id" json:"secure-access-aws-account-id")x");
  }
};

struct TvxAwsAccountIdRelevant {
  std::string SecureAccessAccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAccountId", SecureAccessAccountId,
      R"x(cli:"secure-access-aws-account-id" usage:"The AWS account id (relevant only for aws)" json:"secure-access-aws-account-id")x");
  }
};

struct TvxAwsNativeCli {
  bool SecureAccessAwsNativeCli = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAwsNativeCli", SecureAccessAwsNativeCli,
      R"x(cli:"secure-access-aws-native-cli" usage:"The AWS native cli" json:"secure-access-aws-native-cli")x");
  }
};

struct TvxAwsRegion {
  std::string SecureAccessAwsRegion;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAwsRegion", SecureAccessAwsRegion,
      R"x(cli:"secure-access-aws-region" usage:"The AWS region (relevant only for aws)" json:"secure-access-aws-region")x");
  }
};

struct TvxAwsRegionGeneral {
  std::string AwsRegion = "us-east-2";
  void Reflect(reflect::DeferredFields auto& f) {
    f("AwsRegion", AwsRegion, R"x(cli:"aws-region" dft:"us-east-2" usage:"Aws Region" json:"aws-region")x");
  }
};

struct TvxAwsRegionRelevant {
  std::string AwsRegion = "us-east-2";
  void Reflect(reflect::DeferredFields auto& f) {
    f("AwsRegion", AwsRegion,
      R"x(cli:"aws-region" dft:"us-east-2" usage:"Aws Region (relevant only for aws)" json:"aws-region")x");
  }
};

struct TvxBastionAPI {
  std::string SecureAccessAPI;
  std::string SecureAccessBastionAPI;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAPI", SecureAccessAPI,
      R"x(cli:"secure-access-api" usage:"Trellant SSH control API endpoint. E.g. https://my.tvx.ssh:9900" json:"secure-access-api")x");
    f("SecureAccessBastionAPI", SecureAccessBastionAPI,
      R"x(cli:"secure-access-bastion-api" hidden:"true" usage:"Bastion's SSH control API endpoint. E.g. https://my.bastion:9900" json:"secure-access-bastion-api")x");
  }
  std::string GetTvxAPIEndpoint() const {
    return SecureAccessAPI.empty() ? SecureAccessBastionAPI : SecureAccessAPI;
  }
};

struct TvxBastionAPIRelevant {
  std::string SecureAccessAPI;
  std::string SecureAccessBastionAPI;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessAPI", SecureAccessAPI,
      R"x(cli:"secure-access-api" usage:"Trellant SSH control API endpoint. E.g. https://my.tvx.ssh:9900 (relevant only for ssh cert issuer)" json:"secure-access-api")x");
    f("SecureAccessBastionAPI", SecureAccessBastionAPI,
      R"x(cli:"secure-access-bastion-api" hidden:"true" usage:"Bastion's SSH control API endpoint. E.g. https://my.bastion:9900 (relevant only for ssh cert issuer)" json:"secure-access-bastion-api")x");
  }
  std::string GetTvxAPIEndpoint() const {
    return SecureAccessAPI.empty() ? SecureAccessBastionAPI : SecureAccessAPI;
  }
};

struct TvxBastionIssuer {
  std::string SecureAccessCertIssuer;
  std::string SecureAccessBastionIssuer;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessCertIssuer", SecureAccessCertIssuer,
      R"x(cli:"secure-access-certificate-issuer" usage:"Path to the SSH Certificate Issuer for your Morvelin Trellant" json:"secure-access-certificate-issuer")x");
    f("SecureAccessBastionIssuer", SecureAccessBastionIssuer,
      R"x(cli:"secure-access-bastion-issuer" hidden:"true" usage:"Path to the SSH Certificate Issuer for your Morvelin Bastion" json:"secure-access-bastion-issuer")x");
  }
  std::string GetTvxCertIss() const {
    return SecureAccessCertIssuer.empty() ? SecureAccessBastionIssuer : SecureAccessCertIssuer;
  }
};

struct TvxBastionSSH {
  std::string SecureAccessSSH;
  std::string SecureAccessBastionSSH;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSSH", SecureAccessSSH,
      R"x(cli:"secure-access-ssh" usage:"Trellant SSH server. E.g. my.tvx.ssh:22" json:"secure-access-ssh")x");
    f("SecureAccessBastionSSH", SecureAccessBastionSSH,
      R"x(cli:"secure-access-bastion-ssh" hidden:"true" usage:"Bastion's SSH server. E.g. my.bastion:22" json:"secure-access-bastion-ssh")x");
  }
  std::string GetTvxSSHAddress() const {
    return SecureAccessSSH.empty() ? SecureAccessBastionSSH : SecureAccessSSH;
  }
};

struct TvxBastionSSHRelevant {
  std::string SecureAccessSSH;
  std::string SecureAccessBastionSSH;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSSH", SecureAccessSSH,
      R"x(cli:"secure-access-ssh" usage:"Trellant SSH server. E.g. my.tvx.ssh:22 (relevant only for ssh cert issuer)" json:"secure-access-ssh")x");
    f("SecureAccessBastionSSH", SecureAccessBastionSSH,
      R"x(cli:"secure-access-bastion-ssh" hidden:"true" usage:"Bastion's SSH server. E.g. my.bastion:22 (relevant only for ssh cert issuer)" json:"secure-access-bastion-ssh")x");
  }
  std::string GetTvxSSHAddress() const {
    return SecureAccessSSH.empty() ? SecureAccessBastionSSH : SecureAccessSSH;
  }
};

struct TvxBoolParamsUpdate {
  OptionalBool SecureAccessIsolated;
  OptionalBool SecureAccessWebProxy;
  OptionalBool SecureAccessAwsNativeCli;
  OptionalBool SecureAccessK8SAllowPortForwarding;
  OptionalBool SecureAccessK8SAllowPortForwading;
  OptionalBool SecureAccessUseInternalSSHAccess;
  OptionalBool SecureAccessUseInternalBastion;
  OptionalBool EnforceHostsRestriction;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessIsolated", SecureAccessIsolated,
      R"x(cli:"secure-access-web-browsing" usage:"Secure browser via Morvelin's Trellant (TVX)" json:"secure-access-web-browsing")x");
    f("SecureAccessWebProxy", SecureAccessWebProxy,
      R"x(cli:"secure-access-web-proxy" usage:"Web-Proxy via Morvelin's Trellant (TVX)" json:"secure-access-web-proxy")x");
    f("SecureAccessAwsNativeCli", SecureAccessAwsNativeCli,
      R"x(cli:"secure-access-aws-native-cli" usage:"The AWS native cli (relevant only for aws)" json:"secure-access-aws-native-cli")x");
    f("SecureAccessK8SAllowPortForwarding", SecureAccessK8SAllowPortForwarding,
      R"x(cli:"secure-access-allow-port-forwarding" usage:"Enable Port forwarding while using CLI access (relevant only for EKS/GKE/K8s Dynamic-Secret)" json:"secure-access-allow-port-forwarding")x");
    f("SecureAccessK8SAllowPortForwading", SecureAccessK8SAllowPortForwading,
      R"x(cli:"secure-access-allow-port-forwading" hidden:"true" usage:"Enable Port forwarding while using CLI access (relevant only for EKS/GKE/K8s Dynamic-Secret)" json:"secure-access-allow-port-forwading")x");
    f("SecureAccessUseInternalSSHAccess", SecureAccessUseInternalSSHAccess,
      R"x(cli:"secure-access-use-internal-ssh-access" usage:"Use internal SSH access" json:"secure-access-use-internal-ssh-access")x");
    f("SecureAccessUseInternalBastion", SecureAccessUseInternalBastion,
      R"x(cli:"secure-access-use-internal-bastion" hidden:"true" usage:"Use internal SSH Bastion" json:"secure-access-use-internal-bastion")x");
    f("EnforceHostsRestriction", EnforceHostsRestriction,
      R"x(cli:"secure-access-enforce-hosts-restriction" usage:"Enforce connections only to allowed TVX hosts" json:"secure-access-enforce-hosts-restriction")x");
  }
  // The new flag whenever it is set, else its legacy twin.
  std::optional<bool> GetAllowPortForwarding() const {
    return SecureAccessK8SAllowPortForwarding.value ? SecureAccessK8SAllowPortForwarding.value
                                                    : SecureAccessK8SAllowPortForwading.value;
  }
};

struct TvxConcurrentConnections {
  bool BlockConcurrentConnections = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BlockConcurrentConnections", BlockConcurrentConnections,
      R"x(cli:"secure-access-disable-concurrent-connections" usage:"Enable this flag to prevent simultaneous use of the same secret" json:"secure-access-disable-concurrent-connections")x");
  }
};

struct TvxConnectionDelay {
  int ConnectionDelaySeconds = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ConnectionDelaySeconds", ConnectionDelaySeconds,
      R"x(cli:"secure-access-delay" usage:"The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds" json:"secure-access-delay")x");
  }
};

struct TvxDBName {
  std::string SecureAccessDBName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessDBName", SecureAccessDBName,
      R"x(cli:"secure-access-db-name" usage:"The DB name (relevant only for DB)" json:"secure-access-db-name")x");
  }
};

struct TvxDashboardURL {
  std::string SecureAccessDashboardURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessDashboardURL", SecureAccessDashboardURL,
      R"x(cli:"secure-access-dashboard-url" usage:"The K8s dashboard url" json:"secure-access-dashboard-url")x");
  }
};

struct TvxDashboardURLRelevant {
  std::string SecureAccessDashboardURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessDashboardURL", SecureAccessDashboardURL,
      R"x(cli:"secure-access-dashboard-url" usage:"The K8s dashboard url (relevant only for k8s)" json:"secure-access-dashboard-url")x");
  }
};

struct TvxDomain {
  std::string SecureAccessDomain;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessDomain", SecureAccessDomain,
      R"x(cli:"secure-access-rdp-domain" usage:"Required when the Dynamic Secret is used for a domain user" json:"secure-access-rdp-domain")x");
  }
};

struct TvxDomainRelevant {
  std::string SecureAccessDomain;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessDomain", SecureAccessDomain,
      R"x(cli:"secure-access-rdp-domain" usage:"Required when the Dynamic Secret is used for a domain user (relevant only for RDP Dynamic-Secret)" json:"secure-access-rdp-domain")x");
  }
};

struct TvxDomainRotator {
  std::string SecureAccessDomain;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessDomain", SecureAccessDomain,
      R"x(cli:"secure-access-rdp-domain" usage:"Default domain name server. i.e. microsoft.com" json:"secure-access-rdp-domain")x");
  }
};

struct TvxEnabled {
  std::string SecureAccessEnabled;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessEnabled", SecureAccessEnabled,
      R"x(cli:"secure-access-enable" usage:"Enable/Disable trellant, [true/false]" json:"secure-access-enable")x");
  }
};

struct TvxEnabledOracleBC {
  std::string SecureAccessEnabled = "false";
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessEnabled", SecureAccessEnabled,
      R"x(cli:"secure-access-enable" dft:"false" usage:"Enable/Disable trellant [true/false]" json:"secure-access-enable")x");
  }
};

struct TvxEndpoint {
  std::string SecureAccessEndpoint;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessEndpoint", SecureAccessEndpoint,
      R"x(cli:"secure-access-cluster-endpoint" usage:"The K8s cluster endpoint URL" json:"secure-access-cluster-endpoint")x");
  }
};

struct TvxEndpointRelevant {
  std::string SecureAccessEndpoint;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessEndpoint", SecureAccessEndpoint,
      R"x(cli:"secure-access-cluster-endpoint" usage:"The K8s cluster endpoint URL (relevant only for EKS/GKE/K8s Dynamic-Secret)" json:"secure-access-cluster-endpoint")x");
  }
};

struct TvxEnforceHostsRestriction {
  bool EnforceHostsRestriction = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EnforceHostsRestriction", EnforceHostsRestriction,
      R"x(cli:"secure-access-enforce-hosts-restriction" usage:"Enforce connections only to allowed TVX hosts" json:"secure-access-enforce-hosts-restriction")x");
  }
};

struct TvxHost {
  std::vector<std::string> SecureAccessHost;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessHost", SecureAccessHost,
      R"x(cli:"secure-access-host" usage:"Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)" json:"secure-access-host")x");
  }
};

struct TvxHostDb {
  std::vector<std::string> SecureAccessHost;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessHost", SecureAccessHost,
      R"x(cli:"secure-access-host" usage:"Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)" json:"secure-access-host")x");
  }
};

struct TvxIsolated {
  bool SecureAccessIsolated = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessIsolated", SecureAccessIsolated,
      R"x(cli:"secure-access-web-browsing" usage:"Secure browser via Morvelin's Trellant (TVX)" json:"secure-access-web-browsing")x");
  }
};

struct TvxIsolatedRelevant {
  bool SecureAccessIsolated = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessIsolated", SecureAccessIsolated,
      R"x(cli:"secure-access-web-browsing" usage:"Secure browser via Morvelin's Trellant (TVX) (relevant only for aws or azure)" json:"secure-access-web-browsing")x");
  }
};

struct TvxK8SAllowPortForwarding {
  bool SecureAccessK8SAllowPortForwarding = false;
  bool SecureAccessK8SAllowPortForwading = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessK8SAllowPortForwarding", SecureAccessK8SAllowPortForwarding,
      R"x(cli:"secure-access-allow-port-forwarding" usage:"Enable Port forwarding while using CLI access" json:"secure-access-allow-port-forwarding")x");
    f("SecureAccessK8SAllowPortForwading", SecureAccessK8SAllowPortForwading,
      R"x(cli:"secure-access-allow-port-forwading" hidden:"true" usage:"Enable Port forwarding while using CLI access" json:"secure-access-allow-port-forwading")x");
  }
  bool GetAllowPortForwarding() const {
    return SecureAccessK8SAllowPortForwarding || SecureAccessK8SAllowPortForwading;
  }
};

struct TvxLockDuringTvxSession {
  std::string LockDuringTvxSession;
  void Reflect(reflect::DeferredFields auto& f) {
    f("LockDuringTvxSession", LockDuringTvxSession,
      R"x(cli:"lock-during-tvx-session" usage:"Lock this secret for read/update while an TVX session is active" json:"lock-during-tvx-session")x");
  }
};

struct TvxOverrideUser {
  std::string SecureAccessOverrideUser;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessOverrideUser", SecureAccessOverrideUser,
      R"x(cli:"secure-access-rdp-user" usage:"Override the RDP Domain username" json:"secure-access-rdp-user")x");
  }
};

struct TvxOverrideUserRelevant {
  std::string SecureAccessOverrideUser;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessOverrideUser", SecureAccessOverrideUser,
      R"x(cli:"secure-access-rdp-user" usage:"Override the RDP Domain username (relevant only for rdp)" json:"secure-access-rdp-user")x");
  }
};

struct TvxRDGatewayServer {
  std::string SecureAccessRDGatewayServer;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessRDGatewayServer", SecureAccessRDGatewayServer,
      R"x(cli:"secure-access-rd-gateway-server" usage:"RD Gateway server" json:"secure-access-rd-gateway-server")x");
  }
};

struct TvxRDGatewayServerRelevant {
  std::string SecureAccessRDGatewayServer;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessRDGatewayServer", SecureAccessRDGatewayServer,
      R"x(cli:"secure-access-rd-gateway-server" usage:"RD Gateway server (relevant only for rdp)" json:"secure-access-rd-gateway-server")x");
  }
};

struct TvxRDPUser {
  std::string SecureAccessOverrideUser;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessOverrideUser", SecureAccessOverrideUser,
      R"x(cli:"secure-access-rdp-user" usage:"Remote Desktop Username" json:"secure-access-rdp-user")x");
  }
};

struct TvxRemoveHost {
  std::vector<std::string> SecureAccessRemoveHost;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessRemoveHost", SecureAccessRemoveHost,
      R"x(cli:"secure-access-rm-host" usage:"List of the existent hosts that will be removed from TVX servers host. To specify multiple tags use argument multiple times: --secure-access-rm-host host1 --secure-access-rm-host host2" json:"secure-access-rm-host")x");
  }
};

struct TvxRotateAfterDisconnect {
  StringOrBool RotateAfterDisconnect;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RotateAfterDisconnect", RotateAfterDisconnect,
      R"x(cli:"rotate-after-disconnect" usage:"Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]" json:"rotate-after-disconnect")x");
  }
};

struct TvxSSHCategory {
  std::string SecureAccessSSHCategory;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSSHCategory", SecureAccessSSHCategory,
      R"x(cli:"secure-access-ssh-creds" usage:"Static-Secret values contains SSH Credentials, either Private Key or Password [password/private-key]" json:"secure-access-ssh-creds")x");
  }
};

struct TvxSSHCategoryRelevant {
  std::string SecureAccessSSHCategory;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSSHCategory", SecureAccessSSHCategory,
      R"x(cli:"secure-access-ssh-creds" usage:"Secret values contains SSH Credentials, either Private Key or Password [password/private-key] (relevant only for Static-Secret or Rotated-secret)" json:"secure-access-ssh-creds")x");
  }
};

struct TvxSSHTargetUser {
  std::string SecureAccessSSHUser;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSSHUser", SecureAccessSSHUser,
      R"x(cli:"secure-access-ssh-creds-user" usage:"SSH username to connect to target server, must be in 'Allowed Users' list" json:"secure-access-ssh-creds-user")x");
  }
};

struct TvxSSHTargetUserRelevant {
  std::string SecureAccessSSHUser;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSSHUser", SecureAccessSSHUser,
      R"x(cli:"secure-access-ssh-creds-user" usage:"SSH username to connect to target server, must be in 'Allowed Users' list (relevant only for ssh cert issuer)" json:"secure-access-ssh-creds-user")x");
  }
};

struct TvxSSHUser {
  std::string SecureAccessSSHUser;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSSHUser", SecureAccessSSHUser,
      R"x(cli:"secure-access-ssh-user" usage:"Override the SSH username as indicated in SSH Certificate Issuer" json:"secure-access-ssh-user")x");
  }
};

struct TvxSchema {
  std::string SecureAccessSchema;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSchema", SecureAccessSchema,
      R"x(cli:"secure-access-db-schema" usage:"The DB schema" json:"secure-access-db-schema")x");
  }
};

struct TvxSchemaRelevant {
  std::string SecureAccessSchema;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSchema", SecureAccessSchema,
      R"x(cli:"secure-access-db-schema" usage:"The DB schema (relevant only for DB Dynamic-Secret)" json:"secure-access-db-schema")x");
  }
};

struct TvxSchemaRelevantSpecific {
  std::string SecureAccessSchema;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessSchema", SecureAccessSchema,
      R"x(cli:"secure-access-db-schema" usage:"The db schema (relevant only for mssql or postgresql)" json:"secure-access-db-schema")x");
  }
};

struct TvxTargetNames {
  std::vector<std::string> TargetNames;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TargetNames", TargetNames,
      R"x(cli:"target" nonBlank:"true" usage:"A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times" json:"target")x");
  }
};

struct TvxURL {
  std::string SecureAccessURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessURL", SecureAccessURL,
      R"x(cli:"secure-access-url" usage:"Destination URL to inject secrets." json:"secure-access-url")x");
  }
};

struct TvxUseInternalBastion {
  bool SecureAccessUseInternalSSHAccess = false;
  bool SecureAccessUseInternalBastion = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessUseInternalSSHAccess", SecureAccessUseInternalSSHAccess,
      R"x(cli:"secure-access-use-internal-ssh-access" usage:"Use internal SSH access" json:"secure-access-use-internal-ssh-access")x");
    f("SecureAccessUseInternalBastion", SecureAccessUseInternalBastion,
      R"x(cli:"secure-access-use-internal-bastion" hidden:"true" usage:"Use internal SSH Bastion" json:"secure-access-use-internal-bastion")x");
  }
  bool GetSecureAccessUseInternalSSHAccess() const {
    return SecureAccessUseInternalSSHAccess || SecureAccessUseInternalBastion;
  }
};

struct TvxWebCategory {
  bool SecureAccessWebCategory = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessWebCategory", SecureAccessWebCategory,
      R"x(cli:"secure-access-web" usage:"Enable Web Trellant" json:"secure-access-web")x");
  }
};

struct TvxWebCategoryAsDefault {
  bool SecureAccessWebCategory = true;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessWebCategory", SecureAccessWebCategory,
      R"x(cli:"secure-access-web" dft:"true" usage:"Enable Web Trellant" json:"secure-access-web")x");
  }
};

struct TvxWebProxy {
  bool SecureAccessWebProxy = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessWebProxy", SecureAccessWebProxy,
      R"x(cli:"secure-access-web-proxy" usage:"Web-Proxy via Morvelin's Trellant (TVX)" json:"secure-access-web-proxy")x");
  }
};

struct TvxWebProxyRelevant {
  bool SecureAccessWebProxy = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessWebProxy", SecureAccessWebProxy,
      R"x(cli:"secure-access-web-proxy" usage:"Web-Proxy via Morvelin's Trellant (TVX) (relevant only for aws or azure)" json:"secure-access-web-proxy")x");
  }
};

struct TvxGwUrl {
  std::string SecureAccessGwURL;
  std::string GatewayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecureAccessGwURL", SecureAccessGwURL,
      R"x(cli:"secure-access-gateway" hidden:"true" usage:"Defines which Gateway (Gateway URL) is related to a secret item. This is recommended when using Desktop Application" json:"secure-access-gateway")x");
    f("GatewayURL", GatewayURL,
      R"x(cli:"gateway-url" applyProfile:"false" usage:"Defines which Gateway (Gateway URL) is related to a secret item. This is recommended when using Desktop Application")x");
  }
  // The visible --gateway-url wins over the hidden flag.
  void ApplyGatewayURL() {
    if (!GatewayURL.empty()) SecureAccessGwURL = GatewayURL;
  }
};

struct TvxHostProvider {
  std::string HostProviderType;
  types::HostProviderType ProviderType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("HostProviderType", HostProviderType,
      R"x(cli:"host-provider" usage:"Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items" json:"host-provider")x");
  }
};

}  // namespace morvelin::client

// The type descriptions of these records are compiled once, in tvx_blocks_reflect.cpp;
// every other unit calls them.
#define MORVELIN_CLIENT_TVX_BLOCKS_RECORDS(X)                \
  X(morvelin::client::TvxAccessTargetType)                   \
  X(morvelin::client::TvxAddHost)                            \
  X(morvelin::client::TvxAllowProvidingExternalUser)         \
  X(morvelin::client::TvxAllowProvidingExternalUserRelevant) \
  X(morvelin::client::TvxAllowProvidingExternalUserUpdate)   \
  X(morvelin::client::TvxAwsAccountId)                       \
  X(morvelin::client::TvxAwsAccountIdRelevant)               \
  X(morvelin::client::TvxAwsNativeCli)                       \
  X(morvelin::client::TvxAwsRegion)                          \
  X(morvelin::client::TvxAwsRegionGeneral)                   \
  X(morvelin::client::TvxAwsRegionRelevant)                  \
  X(morvelin::client::TvxBastionAPI)                         \
  X(morvelin::client::TvxBastionAPIRelevant)                 \
  X(morvelin::client::TvxBastionIssuer)                      \
  X(morvelin::client::TvxBastionSSH)                         \
  X(morvelin::client::TvxBastionSSHRelevant)                 \
  X(morvelin::client::TvxBoolParamsUpdate)                   \
  X(morvelin::client::TvxConcurrentConnections)              \
  X(morvelin::client::TvxConnectionDelay)                    \
  X(morvelin::client::TvxDBName)                             \
  X(morvelin::client::TvxDashboardURL)                       \
  X(morvelin::client::TvxDashboardURLRelevant)               \
  X(morvelin::client::TvxDomain)                             \
  X(morvelin::client::TvxDomainRelevant)                     \
  X(morvelin::client::TvxDomainRotator)                      \
  X(morvelin::client::TvxEnabled)                            \
  X(morvelin::client::TvxEnabledOracleBC)                    \
  X(morvelin::client::TvxEndpoint)                           \
  X(morvelin::client::TvxEndpointRelevant)                   \
  X(morvelin::client::TvxEnforceHostsRestriction)            \
  X(morvelin::client::TvxHost)                               \
  X(morvelin::client::TvxHostDb)                             \
  X(morvelin::client::TvxIsolated)                           \
  X(morvelin::client::TvxIsolatedRelevant)                   \
  X(morvelin::client::TvxK8SAllowPortForwarding)             \
  X(morvelin::client::TvxLockDuringTvxSession)               \
  X(morvelin::client::TvxOverrideUser)                       \
  X(morvelin::client::TvxOverrideUserRelevant)               \
  X(morvelin::client::TvxRDGatewayServer)                    \
  X(morvelin::client::TvxRDGatewayServerRelevant)            \
  X(morvelin::client::TvxRDPUser)                            \
  X(morvelin::client::TvxRemoveHost)                         \
  X(morvelin::client::TvxRotateAfterDisconnect)              \
  X(morvelin::client::TvxSSHCategory)                        \
  X(morvelin::client::TvxSSHCategoryRelevant)                \
  X(morvelin::client::TvxSSHTargetUser)                      \
  X(morvelin::client::TvxSSHTargetUserRelevant)              \
  X(morvelin::client::TvxSSHUser)                            \
  X(morvelin::client::TvxSchema)                             \
  X(morvelin::client::TvxSchemaRelevant)                     \
  X(morvelin::client::TvxSchemaRelevantSpecific)             \
  X(morvelin::client::TvxTargetNames)                        \
  X(morvelin::client::TvxURL)                                \
  X(morvelin::client::TvxUseInternalBastion)                 \
  X(morvelin::client::TvxWebCategory)                        \
  X(morvelin::client::TvxWebCategoryAsDefault)               \
  X(morvelin::client::TvxWebProxy)                           \
  X(morvelin::client::TvxWebProxyRelevant)                   \
  X(morvelin::client::TvxGwUrl)                              \
  X(morvelin::client::TvxHostProvider)
MORVELIN_CLIENT_TVX_BLOCKS_RECORDS(MORVELIN_REFLECT_EXTERN)
