// The cloud producer kinds: AWS, Azure AD, GCP, AliCloud and Google
// Workspace. Each is an argument type (the flags of its commands, its
// defaults, its check and the builder of the definition it sends) and the
// traits that tie it to its row of the kind table.
#pragma once

#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "client/tvx_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

using gateway::requests::DSProducerDetails;

struct AwsProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string AccessId;
  std::string AccessKey;
  std::string AccessMode;
  std::string Region = "us-east-2";
  std::string UserPolicies;
  std::string UserGroups;
  std::string RoleARNs;
  std::string ExternalID;
  bool UserConsoleAccess = false;
  bool UserProgrammaticAccess = true;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  std::string SessionTags;
  std::string TransitiveTagKeys;
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  client::TvxEnabled TvxEnabled;
  client::TvxAwsAccountId TvxAwsAccountId;
  client::TvxAwsNativeCli TvxAwsNativeCli;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxWebCategoryAsDefault TvxWebCategoryAsDefault;
  client::TvxConnectionDelay TvxConnectionDelay;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct AzureProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string TenantId;
  std::string ClientId;
  std::string ClientSecret;
  bool UserPortaAccess = false;
  bool UserProgrammaticAccess = false;
  std::string AppObjId;
  std::string UserPrincipalName;
  std::string UserGroupObjId;
  std::string AzureAdministrativeUnit;
  std::string UserRoleTemplateId;
  std::string ProducerEncryptionKey;
  bool FixedUserOnly = false;
  std::string FixedUserClaimKeyname;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::TagNoShortcut Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  client::TvxEnabled TvxEnabled;
  client::TvxURL TvxURL;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;
  client::TvxWebCategoryAsDefault TvxWebCategoryAsDefault;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateDynamicSecretProperties() const;
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct GcpProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string CredentialsType = "token";
  std::string AccessType = "sa";
  commands::GcpServiceAccountKeyHidden GcpServiceAccountKeyHidden;
  std::string TokenScopes;
  std::string KeyAlgorithm;
  std::string UserTtl = "60m";
  std::string ProducerEncryptionKey;
  std::string ServiceAccountType = "fixed";
  std::string ServiceAccountEmail;
  std::string RoleBindingJson;
  std::string RoleNames;
  std::string FixedUserClaimKeyName = "ext_email";
  std::string GcpProjectId;
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::TagNoShortcut Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  client::TvxEnabled TvxEnabled;
  client::TvxURL TvxURL;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;
  client::TvxConnectionDelay TvxConnectionDelay;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateDynamicSecretProperties();
  Result<DSProducerDetails> build(bool curl, sdk::Client* client) const;
};

struct AliCloudProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string AccessKeyID;
  std::string AccessKey;
  std::string Region;
  std::string AccessMode;
  std::string UserPolicies;
  std::string UserInlinePolicy;
  std::string UserGroups;
  bool UserProgrammaticAccess = true;
  bool UserConsoleAccess = false;
  std::string RoleARNs;
  std::string ExternalID;
  std::string SessionPolicy;
  bool SetSourceIdentity = false;
  std::string Site = "international";
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;

  void Reflect(reflect::Fields& f);
  void fillDefaults();  // setDefaultAliCloudProducerValues
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// A policy flag's text: "@path" names a file (read outside relay context,
// "~/" below the home folder); anything else is the text itself.
Result<std::string> readPolicyArg(const std::string& value, bool curl);

struct GoogleWorkspaceProducerArgs {
  client::ResourceDS ResourceDS;
  std::string AccessMode;
  std::string TargetName;
  std::string AdminName;
  std::string GroupName;
  std::string GroupRoleType;
  std::string RoleName;
  std::string RoleScope = "CUSTOMER";
  std::string FixedUserClaimKeyname = "ext_email";
  client::GatewayURL GatewayURL;
  commands::GcpServiceAccountKeyHidden GcpServiceAccountKeyHidden;
  std::string UserTtl = "60m";
  std::string ProducerEncryptionKey;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  client::TvxEnabled TvxEnabled;
  client::TvxURL TvxURL;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;
  client::TvxWebCategoryAsDefault TvxWebCategoryAsDefault;
  client::TvxConnectionDelay TvxConnectionDelay;

  void Reflect(reflect::Fields& f);
  void fillDefaults() {}
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);  // validateAndParseParams
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct awsKind {
  static constexpr dsKind kKind = dsKind::Aws;
  using Args = AwsProducerArgs;
};
struct azureKind {
  static constexpr dsKind kKind = dsKind::Azure;
  using Args = AzureProducerArgs;
};
struct gcpProducerKind {
  static constexpr dsKind kKind = dsKind::Gcp;
  using Args = GcpProducerArgs;
};
struct aliCloudKind {
  static constexpr dsKind kKind = dsKind::AliCloud;
  using Args = AliCloudProducerArgs;
};
struct googleWorkspaceKind {
  static constexpr dsKind kKind = dsKind::GoogleWorkspace;
  using Args = GoogleWorkspaceProducerArgs;
};

}  // namespace morvelin::commands
