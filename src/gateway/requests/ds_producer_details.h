// The dynamic-secret definition: the settings every producer kind shares and
// one embedded detail record per kind, written as one flat JSON object (the
// embedded records' keys stand side by side at the top level; a key that two
// records hold at the same depth is neither written nor read). The producer
// commands fill a fresh record from their flags and send it to a gateway;
// the gateway side keeps a loaded record behind its own read-write lock and
// reads it through DSProducerConfigI.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/account_details.h"
#include "infra/types/item_general_info.h"
#include "infra/types/items.h"
#include "infra/types/password_policy.h"
#include "infra/types/remote_access.h"
#include "infra/types/target_details.h"
#include "infra/types/target_details_ca.h"
#include "infra/types/target_details_clouds.h"
#include "infra/types/text_types.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

// ---- the small value types of the kinds ----------------------------------------

// Each predicate takes the value or a reference to it; an absent reference
// answers false.
inline bool IsIAMUser(std::string_view awsAccessMode) {
  // An empty mode counts as "iam_user", so a definition that does not name one is handled as an
  // IAM user.
  return awsAccessMode.empty() || awsAccessMode == "iam_user";
}
// Follows the same rule as the AWS check: "" and "ram_user" answer true, "assume_role" answers
// false.
inline bool IsRAMUser(std::string_view aliCloudAccessMode) {
  return aliCloudAccessMode.empty() || aliCloudAccessMode == "ram_user";
}
// The AWS and AliCloud access modes share the word.
inline bool IsAssumeRole(std::string_view accessMode) { return accessMode == "assume_role"; }
inline bool IsGWSAccessModeRole(std::string_view mode) { return mode == "role"; }
inline bool IsGWSAccessModeGroup(std::string_view mode) { return mode == "group"; }
// There is no default mode here: unlike the AWS and AliCloud checks, an empty text is not valid.
inline bool IsGWSAccessModeValid(std::string_view mode) {
  return IsGWSAccessModeRole(mode) || IsGWSAccessModeGroup(mode);
}
// Matches the upper-case words exactly; "owner" is refused.
inline bool IsGWSGroupRoleTypeValid(std::string_view type) {
  return type == "OWNER" || type == "MANAGER" || type == "MEMBER";
}
// Absent and empty differ: nullptr answers false, a pointer to "" answers true through the default
// mode.
inline bool IsIAMUser(const std::string* m) { return m != nullptr && IsIAMUser(std::string_view(*m)); }
inline bool IsRAMUser(const std::string* m) { return m != nullptr && IsRAMUser(std::string_view(*m)); }
inline bool IsAssumeRole(const std::string* m) { return m != nullptr && IsAssumeRole(std::string_view(*m)); }
inline bool IsGWSAccessModeRole(const std::string* m) {
  return m != nullptr && IsGWSAccessModeRole(std::string_view(*m));
}
inline bool IsGWSAccessModeGroup(const std::string* m) {
  return m != nullptr && IsGWSAccessModeGroup(std::string_view(*m));
}
inline bool IsGWSAccessModeValid(const std::string* m) {
  return m != nullptr && IsGWSAccessModeValid(std::string_view(*m));
}
inline bool IsGWSGroupRoleTypeValid(const std::string* t) {
  return t != nullptr && IsGWSGroupRoleTypeValid(std::string_view(*t));
}

// ---- common part -------------------------------------------------------------

struct PasswordAndUsernamePolicy {
  // Empty texts and a zero length are left out of the JSON for these policy fields, so a reader
  // cannot tell them from values that were not set.
  std::string UsernamePolicy;
  int64_t UsernameLen = 0;
  std::string PasswordPolicy;
  // Never carried by JSON: "password_length" belongs to the definition's
  // PasswordLength, which GetPolicy copies here.
  int64_t PasswordLen = 0;
  // Its key has no omitempty and is therefore written even when there is no value.
  std::optional<types::PasswordPolicyInfo> PasswordPolicyInfo;
  // A template over the visitor type, as in the other records here, so the body is instantiated
  // for each type that satisfies DeferredFields. The key in each tag is the stored format;
  // renaming a member is harmless to it, changing a key is not.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UsernamePolicy, R"(json:"username_policy,omitempty")");
    MV_FIELD(UsernameLen, R"(json:"username_length,omitempty")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    // The "-" tag keeps the member out in both directions, so after a read it has its previous or
    // default value until GetPolicy runs.
    MV_FIELD(PasswordLen, R"(json:"-")");
    MV_FIELD(PasswordPolicyInfo, R"(json:"password_policy_info")");
  }
};

// The part common to all kinds. Unmarshal merges it: a key missing from the data leaves the value
// already held. Several keys have no omitempty and are written even when zero or empty.
struct DSProducer {
  int64_t DynamicSecretId = 0;
  std::string DynamicSecretName;
  std::string DynamicSecretType;
  // Kept as duration text and parsed at each GetUserTTL call, so a malformed value is found there
  // and not when the definition is read.
  std::string UserTtl;
  std::string UsernameTemplate;
  int64_t WarnBeforeUserExpirationInMin = 0;
  int64_t SessionExtensionWarnIntervalInMin = 0;
  bool Active = false;
  std::string FailureMessage;
  // The JSON key is "dynamic_secret_key", which does not follow the member's name.
  std::string ProtectionKeyName;
  // The elements are shared pointers, so a copied record points at the same associations; changing
  // one through a copy changes it in the original too.
  std::vector<std::shared_ptr<types::ItemTargetAssociation>> ItemTargetsAssoc;
  // Marshal takes this and AgenticRules out for the time of the write, which is why both are
  // optional values that can be emptied and put back.
  std::optional<types::Trellant> TrellantInfo;
  std::optional<types::AgenticRules> AgenticRules;
  std::vector<std::string> Tags;
  // Three states: unset, false and true. The key is written in all of them, unlike SkipDryRun,
  // which is left out when unset.
  std::optional<bool> ItemProtected;
  // Part of the stored definition, in contrast to the record's skipDryRunOnBuild, which is not in
  // the JSON.
  std::optional<bool> SkipDryRun;
  std::string Metadata;
  // The trailing underscore keeps the member's name apart from its type, which is used unqualified
  // here.
  PasswordAndUsernamePolicy PasswordAndUsernamePolicy_;
  // This and AllowedNamespaces have k8s keys but belong to the common part. Reading a k8s
  // definition therefore merges them instead of resetting them with NativeK8sProducerDetails.
  bool DynamicMode = false;
  std::string AllowedNamespaces;
  // Holds the "password_length" key. GetPolicy passes it on only when it is above 0, so an unset
  // length and 0 have the same effect there.
  std::optional<int64_t> PasswordLength;
  // A text and not a bool, written even when empty.
  std::string ShouldStop;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DynamicSecretId, R"(json:"dynamic_secret_id")");
    MV_FIELD(DynamicSecretName, R"(json:"dynamic_secret_name")");
    MV_FIELD(DynamicSecretType, R"(json:"dynamic_secret_type")");
    MV_FIELD(UserTtl, R"(json:"user_ttl")");
    MV_FIELD(UsernameTemplate, R"(json:"username_template")");
    MV_FIELD(WarnBeforeUserExpirationInMin, R"(json:"warn_before_user_expiration_min")");
    MV_FIELD(SessionExtensionWarnIntervalInMin, R"(json:"session_extension_warn_interval_min")");
    MV_FIELD(Active, R"(json:"active")");
    MV_FIELD(FailureMessage, R"(json:"failure_message")");
    MV_FIELD(ProtectionKeyName, R"(json:"dynamic_secret_key")");
    MV_FIELD(ItemTargetsAssoc, R"(json:"item_targets_assoc")");
    MV_FIELD(TrellantInfo, R"(json:"trellant_details,omitempty")");
    MV_FIELD(AgenticRules, R"(json:"agentic_rules,omitempty")");
    MV_FIELD(Tags, R"(json:"tags")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata")");
    // Calls Embed directly to give the name without the member's underscore. The policy's keys
    // stand beside the others and not in an object of their own.
    f.Embed("PasswordAndUsernamePolicy", PasswordAndUsernamePolicy_);
    MV_FIELD(DynamicMode, R"(json:"k8s_dynamic_mode")");
    MV_FIELD(AllowedNamespaces, R"(json:"k8s_allowed_namespaces")");
    MV_FIELD(PasswordLength, R"(json:"password_length,omitempty")");
    MV_FIELD(ShouldStop, R"(json:"should_stop")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
  }
};

// No type has this record as its own, so Unmarshal merges it: when enable_admin_rotation is
// missing from the data, the flag already held stays.
struct AdminCredsRotation {
  bool EnableAdminRotation = false;
  int64_t RotationIntervalDays = 0;
  // Changed through SetLastAdminRotation under the exclusive lock and read back by
  // GetLastAdminRotation under the shared one.
  int64_t LastAdminRotation = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EnableAdminRotation, R"(json:"enable_admin_rotation,omitempty")");
    MV_FIELD(RotationIntervalDays, R"(json:"admin_rotation_interval_days,omitempty")");
    MV_FIELD(LastAdminRotation, R"(json:"last_admin_rotation,omitempty")");
  }
};

// ---- kind records, in the order the definition embeds them --------------------

struct CassandraProducerDetails {
  // Belongs to type "cassandra", so reading such a definition without this key empties the text
  // instead of keeping the old one.
  std::string CassandraCreationStatements;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CassandraCreationStatements, R"(json:"cassandra_creation_statements,omitempty")");
  }
};

// Holds only the statements; the connection of a database kind is in DbProducerDetails. Keeping
// them apart lets Unmarshal reset the statements while the connection merges.
struct MysqlProducerDetails {
  std::string MysqlCreationStatements;
  std::string MysqlRevocationStatements;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MysqlCreationStatements, R"(json:"mysql_creation_statements,omitempty")");
    MV_FIELD(MysqlRevocationStatements, R"(json:"mysql_revocation_statements,omitempty")");
  }
};

// The type string is "hana" although the keys begin with "hanadb_".
struct HanaDbProducerDetails {
  std::string HanaDbCreationStatements;
  std::string HanaDbRevocationStatements;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(HanaDbCreationStatements, R"(json:"hanadb_creation_statements,omitempty")");
    MV_FIELD(HanaDbRevocationStatements, R"(json:"hanadb_revocation_statements,omitempty")");
  }
};

// The database connection; the database kinds fill it beside their own record.
struct DbProducerDetails {
  // The embedded target's keys also end up at the top level. Since this record belongs to no
  // single type, missing connection keys keep their old values on a read.
  types::DbTargetDetails DbTargetDetails;
  std::string DbIsolationLevel;
  // The limits are texts, so "0" is a value that gets written, while "" means not set and is left
  // out.
  std::string DbMaxIdleConns;
  std::string DbMaxOpenConns;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(DbTargetDetails);
    MV_FIELD(DbIsolationLevel, R"(json:"db_isolation_level,omitempty")");
    MV_FIELD(DbMaxIdleConns, R"(json:"db_max_idle_conns,omitempty")");
    MV_FIELD(DbMaxOpenConns, R"(json:"db_max_open_conns,omitempty")");
  }
};

struct MSSQLProducerDetails {
  std::string MSSQLCreationStatements;
  std::string MSSQLRevocationStatements;
  // Optional, so a list that was not given can be told from one given as an empty text; the two
  // statement members cannot make that difference.
  std::optional<std::string> MSSQLAllowedDbNames;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MSSQLCreationStatements, R"(json:"mssql_creation_statements,omitempty")");
    MV_FIELD(MSSQLRevocationStatements, R"(json:"mssql_revocation_statements,omitempty")");
    MV_FIELD(MSSQLAllowedDbNames, R"(json:"mssql_allowed_db_names,omitempty")");
  }
};

// The keys carry mostly no kind prefix ("groups", "host_name", "admin_pwd"). A new record must not
// use one of them at the same depth, or the key would be lost for both.
struct RDPProducerDetails {
  std::string AdminName;
  std::string AdminPwd;
  std::string HostName;
  std::string HostPort;
  std::string Groups;
  // A text here, while AzureFixedUserOnly is a bool; the two cannot be handled by the same code
  // without a conversion.
  std::string FixedUserOnly;
  // Unset is distinct from an explicit false.
  std::optional<bool> BlockParentTargetAccess;
  std::string RDPFixedUserNameSubClaimKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AdminName, R"(json:"admin_name,omitempty")");
    MV_FIELD(AdminPwd, R"(json:"admin_pwd,omitempty")");
    MV_FIELD(HostName, R"(json:"host_name,omitempty")");
    MV_FIELD(HostPort, R"(json:"host_port,omitempty")");
    MV_FIELD(Groups, R"(json:"groups,omitempty")");
    MV_FIELD(FixedUserOnly, R"(json:"fixed_user_only,omitempty")");
    MV_FIELD(BlockParentTargetAccess, R"(json:"block_parent_target_access,omitempty")");
    MV_FIELD(RDPFixedUserNameSubClaimKey, R"(json:"rdp_fixed_user_name_sub_claim_key,omitempty")");
  }
};

// Connection settings come from the embedded target record, the members below describe the users.
// All keys share one level, including "is_fixed_user" and "externally_provided_user", which lack
// the ldap prefix of their neighbours.
struct LdapProducerDetails {
  types::LdapTargetDetails LdapTargetDetails;
  std::string UserDn;
  std::string GroupDn;
  std::string UserAttr;
  // A text flag, as is ExternallyProvidedUser: an empty text means that nothing was given, which a
  // plain bool could not express.
  std::string IsFixedUser;
  std::string ExternallyProvidedUser;
  std::string LdapFixedUserType;
  std::string LdapFixedUserNameSubClaimKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(LdapTargetDetails);
    MV_FIELD(UserDn, R"(json:"ldap_user_dn,omitempty")");
    MV_FIELD(GroupDn, R"(json:"ldap_group_dn,omitempty")");
    MV_FIELD(UserAttr, R"(json:"ldap_user_attr,omitempty")");
    MV_FIELD(IsFixedUser, R"(json:"is_fixed_user,omitempty")");
    MV_FIELD(ExternallyProvidedUser, R"(json:"externally_provided_user,omitempty")");
    MV_FIELD(LdapFixedUserType, R"(json:"ldap_fixed_user_type,omitempty")");
    MV_FIELD(LdapFixedUserNameSubClaimKey, R"(json:"ldap_fixed_user_name_sub_claim_key,omitempty")");
  }
};

// The organizations are one text and not a list, so splitting it is left to whoever reads the
// record.
struct ChefProducerDetails {
  types::ChefTargetDetails ChefTargetDetails;
  std::string ChefServerAccessMode;
  std::string ChefOrganizations;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(ChefTargetDetails);
    MV_FIELD(ChefServerAccessMode, R"(json:"chef_server_access_mode,omitempty")");
    MV_FIELD(ChefOrganizations, R"(json:"chef_organizations,omitempty")");
  }
};

struct AWSProducerDetails {
  types::AWSTargetDetails AWSTargetDetails;
  // IsIAMUser and IsAssumeRole interpret this text. Left empty it counts as "iam_user", and since
  // empty texts are omitted, the JSON then has no mode key at all.
  std::string AWSAccessMode;
  std::string AWSUserPolicies;
  std::string AWSUserGroups;
  // Policies, groups and role ARNs are each a single text, unlike the string lists that the GitLab
  // and Docker Hub records use for their scopes.
  std::string AWSRoleARNs;
  // A false flag is not written. That is safe to read back because this record is replaced whole:
  // a stored true followed by aws data without the key becomes false.
  bool AWSUserProgAccess = false;
  bool AWSUserConsoleAccess = false;
  std::string AWSSessionTags;
  std::string AWSTransitiveTagKeys;
  std::string AWSExternalID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(AWSTargetDetails);
    MV_FIELD(AWSAccessMode, R"(json:"aws_access_mode,omitempty")");
    MV_FIELD(AWSUserPolicies, R"(json:"aws_user_policies,omitempty")");
    MV_FIELD(AWSUserGroups, R"(json:"aws_user_groups,omitempty")");
    MV_FIELD(AWSRoleARNs, R"(json:"aws_role_arns,omitempty")");
    MV_FIELD(AWSUserProgAccess, R"(json:"aws_user_programmatic_access,omitempty")");
    MV_FIELD(AWSUserConsoleAccess, R"(json:"aws_user_console_access,omitempty")");
    MV_FIELD(AWSSessionTags, R"(json:"aws_session_tags,omitempty")");
    MV_FIELD(AWSTransitiveTagKeys, R"(json:"aws_transitive_tag_keys,omitempty")");
    MV_FIELD(AWSExternalID, R"(json:"aws_external_id,omitempty")");
  }
};

// Has no embedded target record and holds the access key itself. "access_key_id", "access_key" and
// "region" are plain keys at this depth, so another kind record with one of them as a direct field
// would make both unreadable.
struct AliCloudProducerDetails {
  std::string AliCloudAccessKeyID;
  std::string AliCloudAccessKey;
  std::string AliCloudRegion;
  // Read by IsRAMUser and IsAssumeRole; empty stands for "ram_user".
  std::string AliCloudAccessMode;
  std::string AliCloudUserPolicies;
  std::string AliCloudUserInlinePolicy;
  std::string AliCloudUserGroups;
  // As with the AWS flags, false and a missing key are the same in the JSON.
  bool AliCloudUserProgrammaticAccess = false;
  bool AliCloudUserConsoleAccess = false;
  std::string AliCloudRoleARNs;
  std::string AliCloudExternalID;
  std::string AliCloudSessionPolicy;
  bool AliCloudSetSourceIdentity = false;
  std::string AliCloudSite;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AliCloudAccessKeyID, R"(json:"access_key_id,omitempty")");
    MV_FIELD(AliCloudAccessKey, R"(json:"access_key,omitempty")");
    MV_FIELD(AliCloudRegion, R"(json:"region,omitempty")");
    MV_FIELD(AliCloudAccessMode, R"(json:"alicloud_access_mode,omitempty")");
    MV_FIELD(AliCloudUserPolicies, R"(json:"alicloud_user_policies,omitempty")");
    MV_FIELD(AliCloudUserInlinePolicy, R"(json:"alicloud_user_inline_policy,omitempty")");
    MV_FIELD(AliCloudUserGroups, R"(json:"alicloud_user_groups,omitempty")");
    MV_FIELD(AliCloudUserProgrammaticAccess, R"(json:"alicloud_user_programmatic_access,omitempty")");
    MV_FIELD(AliCloudUserConsoleAccess, R"(json:"alicloud_user_console_access,omitempty")");
    MV_FIELD(AliCloudRoleARNs, R"(json:"alicloud_role_arns,omitempty")");
    MV_FIELD(AliCloudExternalID, R"(json:"alicloud_external_id,omitempty")");
    MV_FIELD(AliCloudSessionPolicy, R"(json:"alicloud_session_policy,omitempty")");
    MV_FIELD(AliCloudSetSourceIdentity, R"(json:"alicloud_set_source_identity,omitempty")");
    MV_FIELD(AliCloudSite, R"(json:"alicloud_site,omitempty")");
  }
};

// The three permission texts are separate keys, and an empty one is omitted. After a read an empty
// permission and one that was not given therefore look alike.
struct RabbitMQProducerDetails {
  types::RabbitMQTargetDetails RabbitMQTargetDetails;
  std::string RabbitmqUserVHost;
  std::string RabbitmqUserConfigPermission;
  std::string RabbitmqUserWritePermission;
  std::string RabbitmqUserReadPermission;
  std::string RabbitmqUserTags;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(RabbitMQTargetDetails);
    MV_FIELD(RabbitmqUserVHost, R"(json:"rabbitmq_user_vhost,omitempty")");
    // The key is shortened to "conf", unlike the "write" and "read" keys below, which match their
    // members.
    MV_FIELD(RabbitmqUserConfigPermission, R"(json:"rabbitmq_user_conf_permission,omitempty")");
    MV_FIELD(RabbitmqUserWritePermission, R"(json:"rabbitmq_user_write_permission,omitempty")");
    MV_FIELD(RabbitmqUserReadPermission, R"(json:"rabbitmq_user_read_permission,omitempty")");
    MV_FIELD(RabbitmqUserTags, R"(json:"rabbitmq_user_tags,omitempty")");
  }
};

struct MongoDBProducerDetails {
  types::MongoDBTargetDetails MongoDBTargetDetails;
  std::string MongoDBRoles;
  std::string MongoDBCustomData;
  std::string MongoDBScopes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(MongoDBTargetDetails);
    // Without omitempty this key and "mongodb_custom_data" are written for every kind, because the
    // definition embeds all kind records. Their presence does not mean that the type is "mongodb".
    MV_FIELD(MongoDBRoles, R"(json:"mongodb_roles")");
    MV_FIELD(MongoDBCustomData, R"(json:"mongodb_custom_data")");
    MV_FIELD(MongoDBScopes, R"(json:"mongodb_scopes,omitempty")");
  }
};

struct AerospikeProducerDetails {
  types::AerospikeTargetDetails AerospikeTargetDetails;
  // Absent (null) on the other kinds; the Aerospike kind always sends its
  // list, empty as [].
  std::optional<std::vector<std::string>> AerospikeRoles;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(AerospikeTargetDetails);
    // omitempty must stay off here: with it an empty list would vanish from the JSON and could not
    // be told from an absent one.
    MV_FIELD(AerospikeRoles, R"(json:"aerospike_roles")");
  }
};

// Scope and audience describe the token, the embedded record the server. Both parts belong to type
// "artifactory" and are reset together when Unmarshal replaces the record.
struct ArtifactoryProducerDetails {
  types::ArtifactoryTargetDetails ArtifactoryTargetDetails;
  std::string ArtifactoryTokenScope;
  std::string ArtifactoryTokenAudience;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(ArtifactoryTargetDetails);
    MV_FIELD(ArtifactoryTokenScope, R"(json:"artifactory_token_scope,omitempty")");
    MV_FIELD(ArtifactoryTokenAudience, R"(json:"artifactory_token_audience,omitempty")");
  }
};

// The record of type "k8s". The names below refer to single objects by text, while the YAML
// definition carries whole objects that GetK8sTempObjects parses on demand.
struct NativeK8sProducerDetails {
  types::NativeK8sTargetDetails NativeK8sTargetDetails;
  std::string K8sServiceAccount;
  std::string K8sNamespace;
  std::string K8sRoleName;
  std::string K8sRoleType;
  // Raw bytes of the YAML text. An empty vector means no temporary objects, and
  // ValidateK8sMultiDocYamlTempDefinition accepts it.
  std::vector<uint8_t> K8sMultiDocYamlTempDefinition;  // base64 text in JSON
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(NativeK8sTargetDetails);
    MV_FIELD(K8sServiceAccount, R"(json:"k8s_service_account,omitempty")");
    MV_FIELD(K8sNamespace, R"(json:"k8s_namespace,omitempty")");
    MV_FIELD(K8sRoleName, R"(json:"k8s_role_name,omitempty")");
    MV_FIELD(K8sRoleType, R"(json:"k8s_role_type,omitempty")");
    MV_FIELD(K8sMultiDocYamlTempDefinition, R"(json:"k8s_multiple_doc_yaml_temp_definition,omitempty")");
  }
};

// Unlike the embedded records, this one is written as an object of its own under
// "venafi_pki_details", so its keys do not share the top level.
struct VenafiPKIDetails {
  std::string VenafiSignerKeyName;
  bool VenafiAllowSubdomains = false;
  std::vector<std::string> VenafiAllowedDomains;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(VenafiSignerKeyName, R"(json:"venafi_signer_key_name,omitempty")");
    MV_FIELD(VenafiAllowSubdomains, R"(json:"venafi_allow_subdomains,omitempty")");
    MV_FIELD(VenafiAllowedDomains, R"(json:"venafi_allowed_domains,omitempty")");
  }
};

struct VenafiProducerDetails {
  types::VenafiTargetDetails VenafiTargetDetails;
  std::string VenafiAutoGeneratedFolder;
  bool VenafiRootFirstInChain = false;
  bool VenafiSignUsingMorvelinPKI = false;
  bool VenafiStorePrivateKey = false;
  // The requests:: prefix is needed because the member has the same name as its type; the
  // unqualified name would change its meaning inside the struct. When unset, the whole object is
  // left out.
  std::optional<requests::VenafiPKIDetails> VenafiPKIDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(VenafiTargetDetails);
    MV_FIELD(VenafiAutoGeneratedFolder, R"(json:"venafi_auto_generated_folder,omitempty")");
    MV_FIELD(VenafiRootFirstInChain, R"(json:"venafi_root_first_in_chain,omitempty")");
    MV_FIELD(VenafiSignUsingMorvelinPKI, R"(json:"venafi_sign_using_morvelin_pki,omitempty")");
    MV_FIELD(VenafiStorePrivateKey, R"(json:"venafi_store_private_key,omitempty")");
    // MV_FIELD and not MV_EMBED: this is what nests the PKI settings. Switching to an embed would
    // move their keys to the top level and change the stored format.
    MV_FIELD(VenafiPKIDetails, R"(json:"venafi_pki_details,omitempty")");
  }
};

// Has no settings beyond its target, yet needs a record of its own so that type "gke" has
// something for the table to replace.
struct GKEProducerDetails {
  types::GKETargetDetails GKETargetDetails;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(GKETargetDetails); }
};

struct GCPProducerDetails {
  types::GcpTargetDetails GcpTargetDetails;
  // Written under "gcp_token_type", so a search for the member's name will not find the key.
  std::string GCPCredentialsType;
  // The key has no omitempty and therefore appears, possibly empty, in the definitions of the
  // other kinds too.
  std::string GCPServiceAccountType;
  std::string GCPServiceAccountEmail;
  std::string GCPTmpServiceAccountName;
  std::string GCPTokenScopes;
  std::string GCPTokenLifetime;
  std::string GCPKeyAlgorithm;
  // Maps a text to a list of texts; the ordered map keeps the written keys in sorted order, so
  // equal bindings give the same order of keys.
  std::map<std::string, std::vector<std::string>> GCPRoleBindings;
  std::string GCPProjectId;
  // With "external" the role names are required; ValidateAndNormalizeGcpRoleNames names that
  // access type in its error but does not test this member, so its caller decides when the check
  // applies.
  std::string GCPAccessType;
  // One comma-separated text, for example "roles/viewer,projects/p1/roles/custom". After the check
  // it holds no blanks around the names and no empty parts.
  std::string GCPRoleNames;
  std::string GCPFixedUserClaimKeyName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(GcpTargetDetails);
    MV_FIELD(GCPCredentialsType, R"(json:"gcp_token_type,omitempty")");
    MV_FIELD(GCPServiceAccountType, R"(json:"gcp_service_account_type")");
    MV_FIELD(GCPServiceAccountEmail, R"(json:"gcp_service_account_email,omitempty")");
    MV_FIELD(GCPTmpServiceAccountName, R"(json:"gcp_tmp_service_account_name,omitempty")");
    MV_FIELD(GCPTokenScopes, R"(json:"gcp_token_scope,omitempty")");
    MV_FIELD(GCPTokenLifetime, R"(json:"gcp_token_lifetime,omitempty")");
    MV_FIELD(GCPKeyAlgorithm, R"(json:"gcp_key_algo,omitempty")");
    MV_FIELD(GCPRoleBindings, R"(json:"gcp_role_bindings,omitempty")");
    MV_FIELD(GCPProjectId, R"(json:"gcp_project_id,omitempty")");
    MV_FIELD(GCPAccessType, R"(json:"gcp_access_type,omitempty")");
    MV_FIELD(GCPRoleNames, R"(json:"gcp_role_names,omitempty")");
    MV_FIELD(GCPFixedUserClaimKeyName, R"(json:"gcp_fixed_user_claim_keyname,omitempty")");
  }
};

// Most keys begin with "azure_", but the principal name is stored under "user_principal_name". The
// group and role ids are single texts.
struct AzureAdProducerDetails {
  types::AzureTargetDetails AzureTargetDetails;
  std::string AzurePrincipalName;
  std::string AzureUserGroupsObjID;
  std::string AzureUserRolesTemplateID;
  std::string AzureAppObjectID;
  bool AzureUserProgAccess = false;
  // Stored as "azure_user_portal_access"; the AWS and AliCloud records use "console" in the key
  // for the same member name.
  bool AzureUserConsoleAccess = false;
  bool AzureFixedUserOnly = false;
  std::string AzureFixedUserNameSubClaimKey;
  std::string AzureAdministrativeUnit;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(AzureTargetDetails);
    MV_FIELD(AzurePrincipalName, R"(json:"user_principal_name,omitempty")");
    MV_FIELD(AzureUserGroupsObjID, R"(json:"azure_user_groups_obj_id,omitempty")");
    MV_FIELD(AzureUserRolesTemplateID, R"(json:"azure_user_roles_template_id,omitempty")");
    MV_FIELD(AzureAppObjectID, R"(json:"azure_app_object_id,omitempty")");
    MV_FIELD(AzureUserProgAccess, R"(json:"azure_user_programmatic_access,omitempty")");
    MV_FIELD(AzureUserConsoleAccess, R"(json:"azure_user_portal_access,omitempty")");
    MV_FIELD(AzureFixedUserOnly, R"(json:"azure_fixed_user_only,omitempty")");
    MV_FIELD(AzureFixedUserNameSubClaimKey, R"(json:"azure_fixed_user_name_sub_claim_key,omitempty")");
    MV_FIELD(AzureAdministrativeUnit, R"(json:"azure_administrative_unit,omitempty")");
  }
};

// The role is a plain text, not an access mode, so IsAssumeRole does not apply to it: that
// predicate compares with the word "assume_role".
struct EKSProducerDetails {
  types::EKSTargetDetails EKSTargetDetails;
  std::string EKSAssumeRole;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(EKSTargetDetails);
    MV_FIELD(EKSAssumeRole, R"(json:"eks_assume_role,omitempty")");
  }
};

// Embedded separately from RedshiftDBProducerDetails, so definitions of type "postgres" and
// "redshift" do not share statements even when they share the connection record.
struct PostgresProducerDetails {
  std::string PostgresCreationStatements;
  std::string PostgresRevocationStatements;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PostgresCreationStatements, R"(json:"postgres_creation_statements,omitempty")");
    MV_FIELD(PostgresRevocationStatements, R"(json:"postgres_revocation_statements,omitempty")");
  }
};

// The record of type "custom"; no type string contains the word webhook. Keys such as "payload"
// and "timeout_seconds" have no prefix and are taken for the whole top level.
struct WebhookProducerDetails {
  std::string CreateSyncURL;
  std::string RevokeSyncURL;
  std::string RotateSyncURL;
  std::string Payload;
  // 0 is omitted from the JSON and so is the same as no timeout given; the default, if any, has to
  // be applied by the reader of the record.
  int64_t TimeoutSeconds = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CreateSyncURL, R"(json:"create_sync_url,omitempty")");
    MV_FIELD(RevokeSyncURL, R"(json:"revoke_sync_url,omitempty")");
    MV_FIELD(RotateSyncURL, R"(json:"rotate_sync_url,omitempty")");
    MV_FIELD(Payload, R"(json:"payload,omitempty")");
    MV_FIELD(TimeoutSeconds, R"(json:"timeout_seconds,omitempty")");
  }
};

// The keys use the short prefix "sf_", so neither the type string nor the member names lead to
// them.
struct SnowflakeProducerDetails {
  std::string SnowflakeUserRole;
  std::string SnowflakeWarehouseName;
  std::string SnowflakeAuthMode;
  std::string SnowflakeKeyAlgorithm;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SnowflakeUserRole, R"(json:"sf_user_role,omitempty")");
    MV_FIELD(SnowflakeWarehouseName, R"(json:"sf_warehouse_name,omitempty")");
    MV_FIELD(SnowflakeAuthMode, R"(json:"sf_auth_mode,omitempty")");
    MV_FIELD(SnowflakeKeyAlgorithm, R"(json:"sf_key_algo,omitempty")");
  }
};

// The table ties this to type "oracle", and the keys use that word without the "DB" of the
// members.
struct OracleDBProducerDetails {
  std::string OracleDBCreationStatements;
  std::string OracleDBRevocationStatements;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(OracleDBCreationStatements, R"(json:"oracle_creation_statements,omitempty")");
    MV_FIELD(OracleDBRevocationStatements, R"(json:"oracle_revocation_statements,omitempty")");
  }
};

// Has creation statements only. A revocation text in the data for a redshift definition would have
// no member here to go to.
struct RedshiftDBProducerDetails {
  std::string RedshiftCreationStatements;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RedshiftCreationStatements, R"(json:"redshift_creation_statements,omitempty")");
  }
};

// The installation can be described by its id, by a repository path or by an organization name.
// Nothing here forces exactly one, and an id of 0 is omitted as if it were not given.
struct GithubInstallationIdentity {
  int64_t GithubInstallationId = 0;
  std::string GithubRepositoryPath;
  std::string GithubOrganizationName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GithubInstallationId, R"(json:"github_installation_id,omitempty")");
    MV_FIELD(GithubRepositoryPath, R"(json:"github_repository_path,omitempty")");
    MV_FIELD(GithubOrganizationName, R"(json:"github_organization_name,omitempty")");
  }
};

// Repositories can be listed by name and by id in separate lists. Empty lists and an empty
// permission map are left out, so "no restriction given" and "empty restriction" read back the
// same.
struct GithubTokenAllowedAccess {
  std::vector<std::string> GithubTokenRepositories;
  std::map<std::string, std::string> GithubTokenPermissions;
  std::vector<int64_t> GithubTokenRepositoriesById;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GithubTokenRepositories, R"(json:"github_installation_token_repositories,omitempty")");
    MV_FIELD(GithubTokenPermissions, R"(json:"github_installation_token_permissions,omitempty")");
    MV_FIELD(GithubTokenRepositoriesById, R"(json:"github_installation_token_repositories_ids,omitempty")");
  }
};

// Three embedded records that together form one kind. They sit one level deeper than direct
// fields, but their keys still come out at the top level, and the table replaces all three at
// once.
struct GithubProducerDetails {
  types::GithubTargetDetails GithubTargetDetails;
  requests::GithubInstallationIdentity GithubInstallationIdentity;
  requests::GithubTokenAllowedAccess GithubTokenAllowedAccess;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(GithubTargetDetails);
    MV_EMBED(GithubInstallationIdentity);
    MV_EMBED(GithubTokenAllowedAccess);
  }
};

// The token scopes are a real JSON array, while project, group, access type and role are texts.
// Project and group may both be present as far as this record is concerned.
struct GitlabAccessScope {
  std::vector<std::string> GitlabTokenScope;
  std::string GitlabProjectName;
  std::string GitlabGroupName;
  std::string GitlabAccessType;
  std::string GitlabRole;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GitlabTokenScope, R"(json:"gitlab_token_scope,omitempty")");
    MV_FIELD(GitlabProjectName, R"(json:"gitlab_project_name,omitempty")");
    MV_FIELD(GitlabGroupName, R"(json:"gitlab_group_name,omitempty")");
    MV_FIELD(GitlabAccessType, R"(json:"gitlab_access_type,omitempty")");
    MV_FIELD(GitlabRole, R"(json:"gitlab_role,omitempty")");
  }
};

struct GitlabProducerDetails {
  types::GitlabTargetDetails GitlabTargetDetails;
  // Qualified with requests:: since the member takes the type's name, as with the GitHub members
  // above.
  requests::GitlabAccessScope GitlabAccessScope;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(GitlabTargetDetails);
    MV_EMBED(GitlabAccessScope);
  }
};

struct DockerhubProducerDetails {
  types::DockerhubTargetDetails DockerhubTargetDetails;
  std::vector<std::string> DockerhubScopes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(DockerhubTargetDetails);
    // The key is the bare word "scopes". It is used up at this depth, so a later kind record needs
    // a more specific key for its own scopes.
    MV_FIELD(DockerhubScopes, R"(json:"scopes,omitempty")");
  }
};

// Client settings for type "ping". Nearly all of its own keys are general words such as "issuer",
// "jwks" and "grant_types", so check this record first when adding keys to another kind.
struct PingProducerDetails {
  types::PingTargetDetails PingTargetDetails;
  std::string ClientAuthenticationType;
  bool EnforceReplayPrevention = false;
  // The key set can be given by URL or as text; both members exist side by side and the record
  // does not choose between them.
  std::string JWKsURL;
  std::string JWKs;
  std::string SigningAlgorithm;
  std::string Issuer;
  std::string SubjectDN;
  std::vector<std::string> GrantTypes;
  std::vector<std::string> RedirectUris;
  std::string AccessTokenManagerId;
  std::vector<std::string> RestrictedScopes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(PingTargetDetails);
    MV_FIELD(ClientAuthenticationType, R"(json:"client_authentication_type,omitempty")");
    MV_FIELD(EnforceReplayPrevention, R"(json:"enforce_replay_prevention,omitempty")");
    MV_FIELD(JWKsURL, R"(json:"jwks_url,omitempty")");
    MV_FIELD(JWKs, R"(json:"jwks,omitempty")");
    MV_FIELD(SigningAlgorithm, R"(json:"signing_algorithm,omitempty")");
    MV_FIELD(Issuer, R"(json:"issuer,omitempty")");
    MV_FIELD(SubjectDN, R"(json:"subject_dn,omitempty")");
    MV_FIELD(GrantTypes, R"(json:"grant_types,omitempty")");
    MV_FIELD(RedirectUris, R"(json:"redirect_uris,omitempty")");
    MV_FIELD(AccessTokenManagerId, R"(json:"access_token_manager_id,omitempty")");
    MV_FIELD(RestrictedScopes, R"(json:"restricted_scopes,omitempty")");
  }
};

struct RedisProducerDetails {
  // One text per rule, in the order given; nothing here trims them or removes repeats, as
  // NormalizeStringList would.
  std::vector<std::string> AclRules;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AclRules, R"(json:"acl_rules,omitempty")"); }
};

// All keys but the last lack omitempty, so definitions of the other kinds carry them as empty
// texts as well. Decide by the type string "google_workspace", not by whether these keys are
// there.
struct GWSProducerDetails {
  std::string GWSAdminName;
  std::string GWSGroupName;
  // Expected to be one of the upper-case words that IsGWSGroupRoleTypeValid accepts; the record
  // itself does not check.
  std::string GroupRoleType;
  // "role" or "group" according to IsGWSAccessModeValid. An empty text is kept as it is and fails
  // that check.
  std::string AccessMode;
  std::string RoleScope;
  std::string RoleName;
  std::string GWSFixedUserNameSubClaimKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GWSAdminName, R"(json:"google_workspace_admin_name")");
    MV_FIELD(GWSGroupName, R"(json:"google_workspace_group_name")");
    MV_FIELD(GroupRoleType, R"(json:"google_workspace_group_role")");
    MV_FIELD(AccessMode, R"(json:"google_workspace_access_mode")");
    MV_FIELD(RoleScope, R"(json:"google_workspace_role_scope")");
    MV_FIELD(RoleName, R"(json:"google_workspace_role_name")");
    MV_FIELD(GWSFixedUserNameSubClaimKey, R"(json:"google_workspace_fixed_user_name_sub_claim_key,omitempty")");
  }
};

// The project's key is plain "project_id"; the GCP record avoids a clash by writing
// "gcp_project_id".
struct OpenAIProducerDetails {
  types::OpenAITargetDetails OpenAITargetDetails;
  std::string ProjectId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(OpenAITargetDetails);
    MV_FIELD(ProjectId, R"(json:"project_id,omitempty")");
  }
};

// ---- the temporary Kubernetes objects of a definition ----------------------------

struct K8sObjectMeta {
  // This and the following K8s types have no Reflect: they are filled from YAML on each
  // GetK8sTempObjects call and are not part of the stored JSON.
  std::string Name;
  std::string Namespace;
  std::map<std::string, std::string> Labels;
  std::map<std::string, std::string> Annotations;
};
// Lists missing from the YAML stay empty, so an empty Verbs can mean a missing field as well as an
// empty list.
struct K8sPolicyRule {
  std::vector<std::string> Verbs;
  std::vector<std::string> APIGroups;
  std::vector<std::string> Resources;
  std::vector<std::string> ResourceNames;
  std::vector<std::string> NonResourceURLs;
};
// The kind and API group are taken over as text; whether the subject matches the ServiceAccount of
// the same definition is not recorded.
struct K8sSubject {
  std::string Kind;
  std::string APIGroup;
  std::string Name;
  std::string Namespace;
};
// Empty members mean that the binding had no roleRef or left the field out; neither makes the
// binding unreadable.
struct K8sRoleRef {
  std::string APIGroup;
  std::string Kind;
  std::string Name;
};
// A Role or a ClusterRole (rbac/v1).
struct K8sRole {
  K8sObjectMeta Metadata;
  // Keeps the order of the YAML. Empty when "rules" is missing, which still counts as a converted
  // role.
  std::vector<K8sPolicyRule> Rules;
};
// A RoleBinding or a ClusterRoleBinding (rbac/v1).
struct K8sRoleBinding {
  K8sObjectMeta Metadata;
  std::vector<K8sSubject> Subjects;
  // Held by value and not as an optional, so a missing reference shows only as three empty texts.
  K8sRoleRef RoleRef;
};
struct K8sServiceAccount {
  K8sObjectMeta Metadata;
  // Just the "name" of each secret entry; an entry without one is present as an empty text, so the
  // count matches the YAML.
  std::vector<std::string> ImagePullSecrets;
  // Unset means the YAML did not say, which must be kept apart from an explicit false.
  std::optional<bool> AutomountServiceAccountToken;
};
// Presence in a slot is what the validation compares. One slot per kind means that a definition
// can deliver at most one Role, one ClusterRole and one binding for each.
struct K8sRbacObjects {
  std::optional<K8sRole> Role;
  std::optional<K8sRoleBinding> RoleBinding;
  std::optional<K8sRole> ClusterRole;
  std::optional<K8sRoleBinding> ClusterRoleBinding;
};
// The account stands outside Rbac because it is optional to the validation, while the RBAC objects
// have to come in pairs.
struct K8sTempObjects {
  std::optional<K8sServiceAccount> ServiceAccount;
  K8sRbacObjects Rbac;
};

// Trims each text, drops empty and repeated ones; the first occurrence keeps
// its place.
std::vector<std::string> NormalizeStringList(const std::vector<std::string>& list);

// ---- the definition -------------------------------------------------------------

// The 31 type strings ("aerospike", "azuread", "postgres", "google_workspace", ...).
bool IsDynamicSecretType(std::string_view type);

// The producer's stored definition, as the producer reads it.
class DSProducerConfigI {
 public:
  // Virtual, so that a configuration can be deleted through a pointer to this interface.
  virtual ~DSProducerConfigI() = default;
  virtual int64_t AdminRotationIntervalDays() const = 0;
  // The remote-access settings (the historical spelling is kept).
  virtual std::optional<types::Trellant> GetDymanicSecretTvx() const = 0;
  virtual int64_t GetDynamicSecretItemID() const = 0;
  virtual std::string GetDynamicSecretType() const = 0;
  virtual std::string GetDynamicSecretName() const = 0;
  virtual int64_t GetLastAdminRotation() const = 0;
  virtual int64_t GetSessionExtensionWarnIntervalInMin() const = 0;
  // The getter that can fail, because the TTL is stored as free text; callers must handle the
  // error rather than assume a default.
  virtual Result<Duration> GetUserTTL() const = 0;
  virtual std::string GetUsernameTemplate() const = 0;
  virtual int64_t GetWarnBeforeUserExpirationInMin() const = 0;
  virtual bool IsAdminRotationEnabled() const = 0;
  // How often expired temporary users are looked for: one minute.
  virtual Duration RevocationInterval() const { return Minutes(1); }
  // Const callers can use the getters, but recording a rotation needs a mutable configuration.
  virtual void SetLastAdminRotation(int64_t at) = 0;
  // Replaces the definition from the platform unless the summary is the
  // stored one; true when it changed.
  virtual Result<bool> ReloadDynamicSecretDetails(sdk::AdminClient& client, const std::string& summary) = 0;
  // The GCP access type ("external", ...), nullopt when the definition has none.
  virtual std::optional<std::string> GetGCPAccessType() const { return std::nullopt; }
};

// The stored definition record itself (the only configuration that can be
// materialised). A new record has a lock of its own; copies share the lock
// of the record they were made from.
class DSProducerDetails : public DSProducerConfigI {
 public:
  // Held by pointer because a shared_mutex cannot be copied, while Unmarshal needs copies of the
  // record. It also lets const getters lock it. As copies share it, a thread that holds the lock
  // of one record must not call a locking method on its copy: it would wait for itself.
  std::shared_ptr<std::shared_mutex> RWLock = std::make_shared<std::shared_mutex>();
  // Not in Reflect, so it is missing from the JSON. Unmarshal works on a copy of the record, which
  // carries the old value over.
  std::string DetailsSummery;
  // The one direct field of the record that is stored in the JSON, and only when true.
  bool PreserveExistingPasswordSettings = false;
  // Concerns this object in memory; the stored counterpart is DSProducer.SkipDryRun, and setting
  // one does not change the other.
  bool skipDryRunOnBuild = false;
  // The members are named like their types, so the types need the requests:: prefix. All kind
  // records exist at the same time, and DSProducer.DynamicSecretType tells which of them counts.
  requests::DSProducer DSProducer;
  requests::AdminCredsRotation AdminCredsRotation;
  requests::CassandraProducerDetails CassandraProducerDetails;
  requests::MysqlProducerDetails MysqlProducerDetails;
  requests::HanaDbProducerDetails HanaDbProducerDetails;
  // Filled for several types beside their own record, hence merged and not reset when a definition
  // is read.
  requests::DbProducerDetails DbProducerDetails;
  requests::MSSQLProducerDetails MSSQLProducerDetails;
  requests::RDPProducerDetails RDPProducerDetails;
  requests::LdapProducerDetails LdapProducerDetails;
  requests::ChefProducerDetails ChefProducerDetails;
  requests::AWSProducerDetails AWSProducerDetails;
  requests::AliCloudProducerDetails AliCloudProducerDetails;
  requests::RabbitMQProducerDetails RabbitMQProducerDetails;
  requests::MongoDBProducerDetails MongoDBProducerDetails;
  requests::AerospikeProducerDetails AerospikeProducerDetails;
  requests::ArtifactoryProducerDetails ArtifactoryProducerDetails;
  requests::NativeK8sProducerDetails NativeK8sProducerDetails;
  requests::VenafiProducerDetails VenafiProducerDetails;
  requests::GKEProducerDetails GKEProducerDetails;
  requests::GCPProducerDetails GCPProducerDetails;
  requests::AzureAdProducerDetails AzureAdProducerDetails;
  requests::EKSProducerDetails EKSProducerDetails;
  requests::PostgresProducerDetails PostgresProducerDetails;
  // Used when the type is "custom".
  requests::WebhookProducerDetails WebhookProducerDetails;
  requests::SnowflakeProducerDetails SnowflakeProducerDetails;
  requests::OracleDBProducerDetails OracleDBProducerDetails;
  requests::RedshiftDBProducerDetails RedshiftDBProducerDetails;
  requests::GithubProducerDetails GithubProducerDetails;
  requests::GitlabProducerDetails GitlabProducerDetails;
  requests::DockerhubProducerDetails DockerhubProducerDetails;
  requests::PingProducerDetails PingProducerDetails;
  requests::RedisProducerDetails RedisProducerDetails;
  requests::GWSProducerDetails GWSProducerDetails;
  requests::OpenAIProducerDetails OpenAIProducerDetails;

  // Each record above has to be listed in it to take part in the JSON; a member added here alone
  // would be lost on a write.
  void Reflect(reflect::Fields& f);

  // DSProducerConfigI.
  int64_t AdminRotationIntervalDays() const override;
  std::optional<types::Trellant> GetDymanicSecretTvx() const override;
  int64_t GetDynamicSecretItemID() const override;
  std::string GetDynamicSecretType() const override;
  std::string GetDynamicSecretName() const override;
  int64_t GetLastAdminRotation() const override;
  int64_t GetSessionExtensionWarnIntervalInMin() const override;
  Result<Duration> GetUserTTL() const override;
  std::string GetUsernameTemplate() const override;
  int64_t GetWarnBeforeUserExpirationInMin() const override;
  bool IsAdminRotationEnabled() const override;
  void SetLastAdminRotation(int64_t at) override;
  // Takes no lock, unlike SetLastAdminRotation, so call it while no other thread uses the record.
  void SetSkipDryRunOnBuild(bool skip) { skipDryRunOnBuild = skip; }
  Result<bool> ReloadDynamicSecretDetails(sdk::AdminClient& client, const std::string& summary) override;

  // The JSON form without the remote-access settings and the rules (both
  // are put back afterwards). Takes no lock.
  Result<std::string> Marshal();
  // Reads the JSON form: the common part merges into the record, the kind
  // record of the definition's type is replaced whole. A read that fails
  // leaves the record as it was. Takes no lock.
  Result<void> Unmarshal(std::string_view data);

  // Appends an association that names only the target (exclusive lock).
  void AddTarget(const std::string& targetName);
  // Takes the exclusive lock, so it must not be called by a thread that already holds RWLock.
  void SetDynamicSecretItemID(int64_t id);
  // The password and user-name policy, with "password_length" copied into
  // PasswordLen when it is set and positive.
  requests::PasswordAndUsernamePolicy* GetPolicy();

  // ---- the gateway-side life cycle (exclusive lock for the whole run) ----
  // Reads the definition of the item; a cluster id other than 0 must be the
  // producer's. A failed load leaves the record as it was.
  Result<void> LoadDynamicSecretDetails(sdk::Client& client, int64_t itemId, int64_t clusterId);
  // Writes the definition (without the remote-access settings and the
  // rules) and keeps the platform's new summary stamp.
  Result<void> UpdateDynamicSecretDetails(sdk::Client& client, int64_t itemId, const std::string& newName);
  Result<void> UpdateDynamicSecretDetailsWithAgenticRules(sdk::Client& client, int64_t itemId,
                                                          const std::string& newName);
  // The TTL in whole minutes as decimal text, "0" when it does not parse.
  std::string GetUserTTLMin() const;
  // The kind's metadata JSON ("" for kinds without one). No lock.
  Result<std::string> GetProducerMetadata(sdk::Client& client);
  std::optional<std::string> GetGCPAccessType() const override;

  // The checks kinds share (no lock: the record belongs to one caller).
  // The GCP role names, trimmed, empty ones dropped, each checked, joined
  // again by "," into GCPRoleNames.
  Result<void> ValidateAndNormalizeGcpRoleNames();
  // The service account and the RBAC objects of the multi-document YAML
  // (nothing without one).
  Result<K8sTempObjects> GetK8sTempObjects() const;
  // A Role needs its RoleBinding, a ClusterRole its ClusterRoleBinding, and
  // at least one of them is there.
  Result<void> ValidateK8sMultiDocYamlTempDefinition() const;
};

// The reply form of reading one producer from a gateway: the definition's
// keys with "active_sessions" beside them. Marshal and Unmarshal act on the
// definition alone and leave the sessions as they are.
struct DSProducerDetailsWithSessions {
  // Must not be null, since both methods below use it unchecked. Copies of this struct share the
  // same definition, but each has its own list of sessions.
  std::shared_ptr<DSProducerDetails> Details = std::make_shared<DSProducerDetails>();
  std::vector<std::string> ActiveSessions;
  // Not const for the same reason as the method it calls: the definition is changed for the time
  // of the write. The locking duty also passes on to the caller.
  Result<std::string> Marshal() { return Details->Marshal(); }
  Result<void> Unmarshal(std::string_view data) { return Details->Unmarshal(data); }
};

}  // namespace morvelin::gateway::requests
