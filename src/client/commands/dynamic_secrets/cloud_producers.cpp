/*
 * Holds the flag tables, defaults, checks and builders of the AWS, Azure AD, GCP, AliCloud and
 * Google Workspace producers. Arguments are filled, then verified, then built, and the order
 * matters: some verify steps rewrite fields, such as normalized role names, a policy read from a
 * file or an extracted key, and build copies what they left. A named target replaces inline
 * credentials throughout. The curl flag marks a relay context, where key files are refused and
 * policy files are not read. Builders mostly copy fields, relying on verify to have refused
 * combinations that do not fit together.
 */
#include "client/commands/dynamic_secrets/cloud_producers.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/json.h"
#include "gateway/requests/username_template.h"
#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace textops = types::textops;

namespace {

// Shared by the GCP and Google Workspace checks. The GCP test compares the message with this exact
// text, so the two must change together.
constexpr const char* kKeyFileInRelay = "Files are not availiable in curl context";

}  // namespace

// ---- AWS ---------------------------------------------------------------------------

void AwsProducerArgs::Reflect(reflect::Fields& f) {
  // Embedded blocks bring their own flags; the calls to f add the ones that belong to this kind
  // alone.
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("AccessId", AccessId, R"x(cli:"i,aws-access-key-id" hidden:"true" usage:"Access Key ID" json:"aws-access-key-id")x");
  f("AccessKey", AccessKey,
    R"x(cli:"s,aws-access-secret-key" hidden:"true" usage:"Secret Access Key" json:"aws-access-secret-key")x");
  // The flag carries an aws- prefix that the JSON field lacks, as does the region below. Both
  // spellings are input names that callers depend on.
  f("AccessMode", AccessMode,
    R"x(cli:"aws-access-mode" usage:"The types of credentials to retrieve from AWS. Options:[iam_user,assume_role]" json:"access-mode")x");
  f("Region", Region, R"x(cli:"aws-region" hidden:"true" dft:"us-east-2" usage:"Region" json:"region")x");
  f("UserPolicies", UserPolicies,
    R"x(cli:"aws-user-policies" usage:"Policy ARN(s). Multiple values should be separated by comma" json:"aws-user-policies")x");
  f("UserGroups", UserGroups,
    R"x(cli:"aws-user-groups" usage:"UserGroup name(s). Multiple values should be separated by comma" json:"aws-user-groups")x");
  f("RoleARNs", RoleARNs,
    R"x(cli:"aws-role-arns" usage:"AWS Role ARNs to be used in the Assume Role operation. Multiple values should be separated by comma" json:"aws-role-arns")x");
  f("ExternalID", ExternalID,
    R"x(cli:"aws-external-id" usage:"The external ID of the role trust policy" json:"aws-external-id")x");
  f("UserConsoleAccess", UserConsoleAccess,
    R"x(cli:"aws-user-console-access" dft:"false" usage:"AWS User console access" json:"aws-user-console-access")x");
  f("UserProgrammaticAccess", UserProgrammaticAccess,
    R"x(cli:"aws-user-programmatic-access" dft:"true" usage:"Enable AWS User programmatic access" json:"aws-user-programmatic-access")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  f("SessionTags", SessionTags,
    R"x(cli:"session-tags" usage:"String of Key value session tags comma separated, relevant only for Assumed Role" json:"session-tags")x");
  f("TransitiveTagKeys", TransitiveTagKeys,
    R"x(cli:"transitive-tag-keys" usage:"String of transitive tag keys space separated, relevant only for Assumed Role" json:"transitive-tag-keys")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxAwsAccountId);
  MV_EMBED(TvxAwsNativeCli);
  MV_EMBED(TvxIsolated);
  MV_EMBED(TvxWebProxy);
  MV_EMBED(TvxBastionIssuer);
  MV_EMBED(TvxWebCategoryAsDefault);
  MV_EMBED(TvxConnectionDelay);
}

// AccessMode must not stay empty: verify has a branch for each of the two modes and refuses
// whatever fits neither.
void AwsProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
  if (Region.empty()) Region = "us-east-2";
  if (AccessMode.empty()) AccessMode = "iam_user";
}

// Asks for inline credentials only when no target is named. The access id comes first, and a
// failure there ends the check before the secret is asked for.
Result<void> AwsProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  MORVELIN_TRY_VOID(askOrFail(AccessId, "Access Key ID:", false, curl, "Missing required parameter - AWS access id"));
  // Looks at the key before askOrFail can fill it, so the warning is raised for a key passed as an
  // argument and not for one typed at the prompt. The third argument of askOrFail is true for
  // secrets and false for identifiers throughout these checks.
  if (!AccessKey.empty()) showWarning = true;
  return askOrFail(AccessKey, "Access Secret Key:", true, curl, "Missing required parameter - access key");
}

// Checks that need nothing but the flags come first, so a wrong access mode is reported before
// anyone is asked for a key.
Result<void> AwsProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkBrowsingSwitches(TvxIsolated.SecureAccessIsolated, TvxWebProxy.SecureAccessWebProxy));
  // Only the exact text "true" turns remote access on, so an account id is not demanded when the
  // switch is empty or "false".
  if (TvxEnabled.SecureAccessEnabled == "true" && TvxAwsAccountId.SecureAccessAccountId.empty()) {
    return Fail("missing required parameter - secure-access-aws-account-id");
  }
  if (gateway::requests::IsAssumeRole(AccessMode)) {
    if (RoleARNs.empty()) {
      return Fail("required parameter --aws-role-arns missing. in case of assume_role, at least one role ARN is required");
    }
  } else if (!gateway::requests::IsIAMUser(AccessMode)) {
    return Fail("access mode is invalid. enable access modes - [{}/{}]", "iam_user", "assume_role");
  } else {
    // These three flags have a meaning only for assumed roles, and iam_user refuses them instead
    // of dropping them silently. The first one set, in this order, is named in the error: with
    // both role ARNs and session tags given, the message speaks of --aws-role-arns. Pointers are
    // used so that the strings are not copied into the list.
    for (const auto& [value, flag] : {std::pair{&RoleARNs, "--aws-role-arns"}, std::pair{&SessionTags, "--session-tags"},
                                      std::pair{&TransitiveTagKeys, "--transitive-tag-keys"}}) {
      if (!value->empty()) {
        return Fail("incompatible parameters selected: {} can be only used with --aws-access-mode=assume_role", flag);
      }
    }
  }
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  if (ResourceDS.DSName.empty()) return Fail("required parameter --name missing");
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, true);
}

// Copies the flags of both access modes, whichever is chosen; verify has already refused role
// ARNs, session tags and transitive tag keys for iam_user, so those three are empty there. The
// client serves only to settle the protection key name.
DSProducerDetails AwsProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "aws", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  auto& aws = d.AWSProducerDetails;
  aws.AWSAccessMode = AccessMode;
  aws.AWSTargetDetails.AWSAccessKeyID = AccessId;
  aws.AWSTargetDetails.AWSSecretAccessKey = AccessKey;
  aws.AWSTargetDetails.AWSRegion = Region;
  aws.AWSUserPolicies = UserPolicies;
  aws.AWSUserGroups = UserGroups;
  aws.AWSRoleARNs = RoleARNs;
  aws.AWSExternalID = ExternalID;
  aws.AWSUserConsoleAccess = UserConsoleAccess;
  aws.AWSUserProgAccess = UserProgrammaticAccess;
  aws.AWSSessionTags = SessionTags;
  aws.AWSTransitiveTagKeys = TransitiveTagKeys;
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  ds.UserTtl = UserTtl;
  ds.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  ds.PasswordLength = PasswordLength.passwordLength;
  // The switch has three outcomes. Empty leaves TrellantInfo unset, "true" sends a filled block,
  // and another text such as "false" sends a block with its default fields. Merging the first and
  // the last would lose the difference between saying nothing and sending a block.
  if (!TvxEnabled.SecureAccessEnabled.empty()) {
    types::Trellant block;
    if (TvxEnabled.SecureAccessEnabled == "true") {
      block.Enable = true;
      block.AwsAccountId = TvxAwsAccountId.SecureAccessAccountId;
      block.AwsRegion = Region;
      block.AwsNativeCli = TvxAwsNativeCli.SecureAccessAwsNativeCli;
      block.Isolated = TvxIsolated.SecureAccessIsolated;
      block.WebProxy = TvxWebProxy.SecureAccessWebProxy;
      block.BastionIssuer = bastionIssuer(TvxBastionIssuer);
      // Derived, not a flag of its own: command line access is marked as available exactly when a
      // bastion issuer was found.
      block.AccessCliCategory = !block.BastionIssuer.empty();
      block.AccessWebCategory = TvxWebCategoryAsDefault.SecureAccessWebCategory;
      block.ConnectionDelaySeconds = TvxConnectionDelay.ConnectionDelaySeconds;
    }
    // Sits outside the inner condition so that the block is also stored when the switch is not
    // "true".
    ds.TrellantInfo = block;
  }
  return d;
}

// ---- Azure AD ----------------------------------------------------------------------

void AzureProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("TenantId", TenantId, R"x(cli:"t,azure-tenant-id" hidden:"true" usage:"Azure Tenant ID" json:"azure-tenant-id")x");
  // The x delimiter is needed because "(Application ID)" is followed directly by a quote, which
  // would close a plain raw string.
  f("ClientId", ClientId,
    R"x(cli:"i,azure-client-id" hidden:"true" usage:"Azure Client ID (Application ID)" json:"azure-client-id")x");
  f("ClientSecret", ClientSecret,
    R"x(cli:"s,azure-client-secret" hidden:"true" usage:"Azure AD Client Secret" json:"azure-client-secret")x");
  // The flag and JSON names differ by the azure- prefix here and in several fields below; error
  // messages use the flag form.
  f("UserPortaAccess", UserPortaAccess,
    R"x(cli:"azure-user-portal-access" dft:"false" usage:"Enable Azure AD user portal access" json:"user-portal-access")x");
  f("UserProgrammaticAccess", UserProgrammaticAccess,
    R"x(cli:"azure-user-programmatic-access" dft:"false" usage:"Enable Azure AD user programmatic access" json:"user-programmatic-access")x");
  f("AppObjId", AppObjId,
    R"x(cli:"azure-app-obj-id" usage:"Azure App Object Id (required if selected programmatic access)" json:"app-obj-id")x");
  f("UserPrincipalName", UserPrincipalName,
    R"x(cli:"azure-user-principal-name" usage:"User Principal Name (required if selected Portal access)" json:"user-principal-name")x");
  f("UserGroupObjId", UserGroupObjId,
    R"x(cli:"azure-user-group-obj-id" usage:"User Group Object Id" json:"user-group-obj-id")x");
  f("AzureAdministrativeUnit", AzureAdministrativeUnit,
    R"x(cli:"azure-administrative-unit" usage:"Azure Administrative Unit (relevant only with portal access)" json:"azure-administrative-unit")x");
  f("UserRoleTemplateId", UserRoleTemplateId,
    R"x(cli:"azure-user-role-template-id" usage:"User Role Template Id" json:"user-role-template-id")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("FixedUserOnly", FixedUserOnly,
    R"x(cli:"fixed-user-only" dft:"false" usage:"Fixed user" json:"fixed-user-only")x");
  f("FixedUserClaimKeyname", FixedUserClaimKeyname,
    R"x(cli:"fixed-user-claim-keyname" usage:"FixedUserClaimKeyname" json:"fixed-user-claim-keyname")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxURL);
  MV_EMBED(TvxIsolated);
  MV_EMBED(TvxWebProxy);
  MV_EMBED(TvxWebCategoryAsDefault);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
}

void AzureProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

// Checks how the flags fit together, without touching credentials or changing a field. Portal and
// programmatic access exclude each other and one of them is required, so the later rules can treat
// "not portal" as "programmatic". For example, programmatic access passes only with an application
// object id and without an administrative unit.
Result<void> AzureProducerArgs::validateDynamicSecretProperties() const {
  if (!UserPortaAccess && !UserProgrammaticAccess) {
    return Fail("missing azure-user-portal-access or azure-user-programmatic-access");
  }
  if (UserPortaAccess && UserProgrammaticAccess) {
    return Fail("when setting azure-user-portal-access, must not azure-user-programmatic-access");
  }
  // A fixed user is an existing one found through a claim, so the claim's key name is required,
  // and a template for generated user names would contradict it.
  if (FixedUserOnly) {
    if (!UserPortaAccess) return Fail("fixed-user-only is possible only with azure-user-portal-access");
    if (FixedUserClaimKeyname.empty()) return Fail("Must provide fixed-user-claim-keyname");
    if (!UsernameTemplate.CustomUsernameTemplate.empty()) {
      return Fail("fixed-user-only is not compatible with custom-username-template");
    }
  }
  MORVELIN_TRY_VOID(checkBrowsingSwitches(TvxIsolated.SecureAccessIsolated, TvxWebProxy.SecureAccessWebProxy));
  // The object id is needed for programmatic access only; with portal access it may be empty and
  // is sent that way.
  if (UserProgrammaticAccess && AppObjId.empty()) return Fail("Missing required parameter - application object id");
  if (!AzureAdministrativeUnit.empty() && !UserPortaAccess) {
    return Fail("administrative unit is possible only with azure-user-portal-access");
  }
  return {};
}

// Tenant id, client id and secret are settled in this order, and the first one that cannot be
// obtained ends the check with its own message. A named target skips all three.
Result<void> AzureProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  MORVELIN_TRY_VOID(askOrFail(TenantId, "Azure Tenant ID:", false, curl, "Missing required parameter - tenant id"));
  MORVELIN_TRY_VOID(
      askOrFail(ClientId, "Client ID (Application ID):", false, curl, "Missing required parameter - client id"));
  // Must stay ahead of askOrFail, or a secret typed at the prompt would raise the warning meant
  // for one passed as an argument.
  if (!ClientSecret.empty()) showWarning = true;
  return askOrFail(ClientSecret, "Azure AD Client Secret:", true, curl, "Missing required parameter - client secret");
}

Result<void> AzureProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  // Runs before the credentials so that contradicting flags are reported without a prompt.
  MORVELIN_TRY_VOID(validateDynamicSecretProperties());
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

// Copies both the portal and the programmatic fields. verify guarantees that just one of the two
// access switches is set, so the definition is not ambiguous.
DSProducerDetails AzureProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "azuread", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  auto& az = d.AzureAdProducerDetails;
  az.AzureTargetDetails.AzureClientID = ClientId;
  az.AzureTargetDetails.AzureTenantID = TenantId;
  az.AzureTargetDetails.AzureClientSecret = ClientSecret;
  az.AzureUserConsoleAccess = UserPortaAccess;
  az.AzureUserProgAccess = UserProgrammaticAccess;
  az.AzureAppObjectID = AppObjId;
  az.AzurePrincipalName = UserPrincipalName;
  az.AzureUserGroupsObjID = UserGroupObjId;
  az.AzureAdministrativeUnit = AzureAdministrativeUnit;
  az.AzureUserRolesTemplateID = UserRoleTemplateId;
  az.AzureFixedUserOnly = FixedUserOnly;
  az.AzureFixedUserNameSubClaimKey = FixedUserClaimKeyname;
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  ds.UserTtl = UserTtl;
  ds.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  ds.PasswordLength = PasswordLength.passwordLength;
  // The switch is handed over as text, not as a bool, so the helper can still tell an empty value
  // from "false". Designated initializers must follow the order in which the fields are declared.
  // The connection delay is left at its default, because this kind has no flag for it.
  ds.TrellantInfo = webRemoteAccessBlock({.enabled = TvxEnabled.SecureAccessEnabled,
                                          .url = TvxURL.SecureAccessURL,
                                          .isolated = TvxIsolated.SecureAccessIsolated,
                                          .webProxy = TvxWebProxy.SecureAccessWebProxy,
                                          .webCategory = TvxWebCategoryAsDefault.SecureAccessWebCategory});
  return d;
}

// ---- GCP ---------------------------------------------------------------------------

void GcpProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("CredentialsType", CredentialsType,
    R"x(cli:"t,gcp-cred-type" dft:"token" usage:"Credentials type, options are [token, key]" json:"gcp-cred-type")x");
  // This value picks the set of rules that applies: external takes role names and a claim key, sa
  // takes scopes and a service account.
  f("AccessType", AccessType,
    R"x(cli:"access-type" dft:"sa" usage:"Access type, options are [sa, external]" json:"access-type")x");
  MV_EMBED(GcpServiceAccountKeyHidden);
  f("TokenScopes", TokenScopes,
    R"x(cli:"gcp-token-scopes" usage:"Access token scopes list, e.g. scope1,scope2" json:"gcp-token-scopes")x");
  f("KeyAlgorithm", KeyAlgorithm,
    R"x(cli:"gcp-key-algo" usage:"Service account key algorithm, e.g. KEY_ALG_RSA_1024" json:"gcp-key-algo")x");
  f("UserTtl", UserTtl,
    R"x(cli:"user-ttl" dft:"60m" usage:"User TTL (<=60m for access token)" json:"user-ttl")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("ServiceAccountType", ServiceAccountType,
    R"x(cli:"s,service-account-type" dft:"fixed" usage:"The type of the gcp dynamic secret, options are [fixed, dynamic]" json:"service-account-type")x");
  f("ServiceAccountEmail", ServiceAccountEmail,
    R"x(cli:"e,gcp-sa-email" usage:"The email of the fixed service account to generate keys or tokens for" json:"gcp-sa-email")x");
  f("RoleBindingJson", RoleBindingJson,
    R"x(cli:"role-binding" usage:"Role binding definitions in json format" json:"role-binding")x");
  f("RoleNames", RoleNames,
    R"x(cli:"role-names" usage:"Comma-separated list of GCP roles to assign to the user" json:"role-names")x");
  f("FixedUserClaimKeyName", FixedUserClaimKeyName,
    R"x(cli:"fixed-user-claim-keyname" dft:"ext_email" usage:"For externally provided users, denotes the key-name of IdP claim to extract the username from" json:"fixed-user-claim-keyname")x");
  f("GcpProjectId", GcpProjectId,
    R"x(cli:"gcp-project-id" usage:"GCP Project ID override for dynamic secret operations" json:"gcp-project-id")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxURL);
  MV_EMBED(TvxIsolated);
  MV_EMBED(TvxWebProxy);
  MV_EMBED(TvxConnectionDelay);
}

// The defaults combine into a token for a fixed service account. That is not yet a complete
// request: verify still wants token scopes and the account's email.
void GcpProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
  if (CredentialsType.empty()) CredentialsType = "token";
  if (AccessType.empty()) AccessType = "sa";
  if (ServiceAccountType.empty()) ServiceAccountType = "fixed";
  if (FixedUserClaimKeyName.empty()) FixedUserClaimKeyName = "ext_email";
}

namespace {

// Expects a JSON object whose values are lists of texts: {"a":["r1","r2"]} gives one entry, "a",
// holding two strings. A value of another shape returns the parser's error. Both the check and the
// builder go through here, so they accept the same input.
Result<std::map<std::string, std::vector<std::string>>> parseRoleBindings(const std::string& text) {
  std::map<std::string, std::vector<std::string>> out;
  MORVELIN_TRY_VOID(json::Unmarshal(text, out));
  return out;
}

}  // namespace

// Not const, because it stores the normalized role names back for build to copy. External access
// is checked on its role names and claim key and skips the service account rules altogether.
Result<void> GcpProducerArgs::validateDynamicSecretProperties() {
  if (AccessType == "external") {
    // A throwaway definition, made only because the normalizing method belongs to that type. It
    // carries the names in and the cleaned names out.
    DSProducerDetails names;
    names.GCPProducerDetails.GCPRoleNames = RoleNames;
    MORVELIN_TRY_VOID(names.ValidateAndNormalizeGcpRoleNames());
    RoleNames = names.GCPProducerDetails.GCPRoleNames;
    if (FixedUserClaimKeyName.empty()) return Fail("fixed-user-claim-keyname is required for access-type=external");
  } else if (AccessType != "sa" && !AccessType.empty()) {
    return Fail("invalid access-type: {}", AccessType);
  } else {
    // Since "token" is the default, a run without credential flags fails here until scopes are
    // given. With "key" the scopes may stay empty.
    if (CredentialsType == "token" && TokenScopes.empty()) return Fail("validation error, empty token scopes");
    // Lowercased for the comparison only, so "Dynamic" is accepted while the field keeps the
    // spelling it was given. build has to lowercase it again for the same reason.
    const std::string type = textops::ToLower(ServiceAccountType);
    // The two types mirror each other: a fixed account needs an email and refuses a user name
    // template, while a dynamic one refuses an email and may have a template.
    if (type == "fixed") {
      if (ServiceAccountEmail.empty()) return Fail("gcp-sa-email is required for fixed service accounts");
      if (!UsernameTemplate.CustomUsernameTemplate.empty()) {
        return Fail("custom-username-template cannot be provided with fixed service account type");
      }
    } else if (type == "dynamic") {
      if (!ServiceAccountEmail.empty()) return Fail("gcp-sa-email cannot be provided with dynamic service account type");
    } else {
      return Fail("invalid service-account-type {}", ServiceAccountType);
    }
  }
  if (!RoleBindingJson.empty()) {
    // The parsed map is dropped; this run only turns bad JSON into an error early. build parses
    // the text again to get the value.
    if (auto parsed = parseRoleBindings(RoleBindingJson); !parsed) {
      return Fail("error parsing role binding: {}", parsed.error().Message());
    }
  }
  return gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate);
}

Result<void> GcpProducerArgs::verify(bool&, const cli::Context&, bool curl) {
  // Comes first and applies even when a target is named, so a key file path is not silently
  // ignored in relay context.
  if (!GcpServiceAccountKeyHidden.ServiceAccountKeyFilePath.empty() && curl) return Fail(kKeyFileInRelay);
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  // Has to happen before build, which sends ServiceAccountKey and not the file path. With a target
  // no key is needed and the step is skipped.
  if (TargetName.empty()) MORVELIN_TRY_VOID(GcpServiceAccountKeyHidden.ExtractNonRotatorGcpServiceAccountKey(curl));
  MORVELIN_TRY_VOID(validateDynamicSecretProperties());
  // Only the text "true" is refused for other access types, so an explicit "false" is fine with
  // each of them.
  if (TvxEnabled.SecureAccessEnabled == "true" && AccessType != "external") {
    return Fail("secure-access-enable is allowed only when access-type=external");
  }
  return {};
}

// Returns a Result, unlike the other builders here, because it still has two ways to fail: an
// unknown service account type and role bindings that do not parse.
Result<DSProducerDetails> GcpProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "gcp", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  auto& gcp = d.GCPProducerDetails;
  gcp.GcpTargetDetails.GCPServiceAccountKey = GcpServiceAccountKeyHidden.ServiceAccountKey;
  gcp.GCPCredentialsType = CredentialsType;
  gcp.GCPTokenScopes = TokenScopes;
  gcp.GCPKeyAlgorithm = KeyAlgorithm;
  gcp.GCPProjectId = GcpProjectId;
  gcp.GCPAccessType = AccessType;
  gcp.GCPRoleNames = RoleNames;
  gcp.GCPFixedUserClaimKeyName = FixedUserClaimKeyName;
  ds.UserTtl = UserTtl;
  ds.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  // The short flag values are translated to the longer names used in the definition: "Fixed"
  // becomes "gcp_fixed_service_account". The email is copied for fixed accounts only.
  const std::string type = textops::ToLower(ServiceAccountType);
  if (type == "fixed") {
    gcp.GCPServiceAccountType = "gcp_fixed_service_account";
    gcp.GCPServiceAccountEmail = ServiceAccountEmail;
  } else if (type == "dynamic") {
    gcp.GCPServiceAccountType = "gcp_dynamic_service_account";
  } else {
    // Can still be reached after verify: external access skips the type check there, so an unknown
    // type given along with it is caught at this point.
    return Fail("invalid service-account-type {}", ServiceAccountType);
  }
  // Empty text leaves the bindings as they are in a new definition; passing it to the parser would
  // be an error, since an empty text is not JSON.
  if (!RoleBindingJson.empty()) {
    MORVELIN_TRY(bindings, parseRoleBindings(RoleBindingJson));
    gcp.GCPRoleBindings = std::move(bindings);
  }
  // The web category is a constant here, as this kind has no flag for it. The delay is passed on,
  // unlike in the Azure kind.
  ds.TrellantInfo = webRemoteAccessBlock({.enabled = TvxEnabled.SecureAccessEnabled,
                                          .url = TvxURL.SecureAccessURL,
                                          .isolated = TvxIsolated.SecureAccessIsolated,
                                          .webProxy = TvxWebProxy.SecureAccessWebProxy,
                                          .webCategory = true,
                                          .connectionDelay = TvxConnectionDelay.ConnectionDelaySeconds});
  return d;
}

// ---- AliCloud ----------------------------------------------------------------------

void AliCloudProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("AccessKeyID", AccessKeyID,
    R"x(cli:"i,alicloud-access-key-id" hidden:"true" usage:"RAM Access Key ID" json:"alicloud-access-key-id")x");
  f("AccessKey", AccessKey,
    R"x(cli:"s,alicloud-access-secret-key" hidden:"true" usage:"RAM Access Key Secret" json:"alicloud-access-secret-key")x");
  f("Region", Region,
    R"x(cli:"alicloud-region" hidden:"true" usage:"Region of the STS endpoint (empty: the global endpoint)" json:"alicloud-region")x");
  f("AccessMode", AccessMode,
    R"x(cli:"alicloud-access-mode" usage:"The types of credentials to retrieve from AliCloud. Options:[ram_user,assume_role]" json:"alicloud-access-mode")x");
  f("UserPolicies", UserPolicies,
    R"x(cli:"alicloud-user-policies" usage:"Policy references (System:Name or Custom:Name), comma separated" json:"alicloud-user-policies")x");
  // Takes the policy itself or @ and a path. Whichever is given, the field holds the policy text
  // after a verify outside relay context.
  f("UserInlinePolicy", UserInlinePolicy,
    R"x(cli:"alicloud-user-inline-policy" usage:"RAM policy document created for each RAM user (JSON text, or @ and a file path)" json:"alicloud-user-inline-policy")x");
  f("UserGroups", UserGroups,
    R"x(cli:"alicloud-user-groups" usage:"RAM group name(s), comma separated" json:"alicloud-user-groups")x");
  f("UserProgrammaticAccess", UserProgrammaticAccess,
    R"x(cli:"alicloud-user-programmatic-access" dft:"true" usage:"Create an access key for the RAM user" json:"alicloud-user-programmatic-access")x");
  f("UserConsoleAccess", UserConsoleAccess,
    R"x(cli:"alicloud-user-console-access" dft:"false" usage:"Create a console login for the RAM user" json:"alicloud-user-console-access")x");
  f("RoleARNs", RoleARNs,
    R"x(cli:"alicloud-role-arns" usage:"RAM role ARNs for assume_role, comma separated" json:"alicloud-role-arns")x");
  f("ExternalID", ExternalID,
    R"x(cli:"alicloud-external-id" usage:"The external ID of the roles' trust policy" json:"alicloud-external-id")x");
  // Takes JSON text only; this value does not go through readPolicyArg, so an @ in front has no
  // special meaning in this code.
  f("SessionPolicy", SessionPolicy,
    R"x(cli:"alicloud-session-policy" usage:"Session policy document (JSON text) that limits an assume_role session" json:"alicloud-session-policy")x");
  f("SetSourceIdentity", SetSourceIdentity,
    R"x(cli:"alicloud-set-source-identity" dft:"false" usage:"Send the requester's identity as the session's source identity" json:"alicloud-set-source-identity")x");
  f("Site", Site,
    R"x(cli:"alicloud-site" dft:"international" usage:"Site of the account: international or china" json:"alicloud-site")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
}

// The site is trimmed and lowercased before the test for empty, so " China " becomes "china", and
// a value of blanks alone falls back to "international". verify compares the site exactly and
// depends on this.
void AliCloudProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
  if (AccessMode.empty()) AccessMode = "ram_user";
  Site = textops::ToLower(textops::TrimSpace(Site));
  if (Site.empty()) Site = "international";
}

// Returns the text unchanged unless it starts with @ and the call is outside relay context. An
// empty value therefore passes as it is, and in relay context even "@~/p.json" is kept as literal
// text, so no file of the gateway is read on a caller's behalf.
Result<std::string> readPolicyArg(const std::string& value, bool curl) {
  if (!value.starts_with("@") || curl) return value;
  std::string path = value.substr(1);
  // Only a leading "~/" is expanded, since no shell does it behind the @. Cutting one character
  // keeps the slash: with HOME at /home/u, "~/p.json" becomes "/home/u" plus "/p.json". An unset
  // or empty HOME is an error, as the path would otherwise start at the root.
  if (path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return Fail("$HOME is not defined");
    path = std::string(home) + path.substr(1);
  }
  MORVELIN_TRY(content, readSecretValueFromFile(path, "policy"));
  std::string text(textops::TrimSpace(content));
  // A file of blanks alone is refused, because an empty result would look the same as a policy
  // that was never given.
  if (text.empty()) return Fail("file {} is empty", path);
  return text;
}

// Works like the AWS check: a target ends it at once, otherwise the id is settled first and the
// secret second.
Result<void> AliCloudProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  MORVELIN_TRY_VOID(
      askOrFail(AccessKeyID, "Access Key ID:", false, curl, "Missing required parameter - AliCloud access key id"));
  if (!AccessKey.empty()) showWarning = true;
  return askOrFail(AccessKey, "Access Key Secret:", true, curl,
                   "Missing required parameter - AliCloud access key secret");
}

// Goes from flag conflicts to the policy file, then to credentials and the remaining checks. A run
// with contradicting flags thus ends before a file is opened or a prompt appears.
Result<void> AliCloudProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (gateway::requests::IsRAMUser(AccessMode)) {
    // All the role flags are refused together with one message, so the error does not tell which
    // of them was set.
    if (!RoleARNs.empty() || !ExternalID.empty() || !SessionPolicy.empty() || SetSourceIdentity) {
      return Fail(
          "incompatible parameters selected: --alicloud-role-arns, --alicloud-external-id, --alicloud-session-policy "
          "and --alicloud-set-source-identity can be only used with --alicloud-access-mode=assume_role");
    }
    // A RAM user with neither an access key nor a console login would have no way to sign in.
    if (!UserProgrammaticAccess && !UserConsoleAccess) {
      return Fail("at least one of --alicloud-user-programmatic-access or --alicloud-user-console-access must be enabled");
    }
  } else if (gateway::requests::IsAssumeRole(AccessMode)) {
    if (RoleARNs.empty()) {
      return Fail(
          "required parameter --alicloud-role-arns missing. in case of assume_role, at least one role ARN is required");
    }
    // Programmatic access is absent from this list because its flag defaults to true; testing it
    // here would refuse every plain assume_role run.
    if (!UserPolicies.empty() || !UserInlinePolicy.empty() || !UserGroups.empty() || UserConsoleAccess) {
      return Fail(
          "incompatible parameters selected: --alicloud-user-policies, --alicloud-user-inline-policy, "
          "--alicloud-user-groups and --alicloud-user-console-access can be only used with "
          "--alicloud-access-mode=ram_user. Use --alicloud-session-policy to limit an assume_role session");
    }
  } else {
    return Fail("access mode is invalid. enable access modes - [{}/{}]", "ram_user", "assume_role");
  }
  // An exact comparison, which works for "China" only because fillDefaults has lowercased the
  // site.
  if (Site != "international" && Site != "china") {
    return Fail("invalid --alicloud-site [{}], expected {} or {}", Site, "international", "china");
  }
  // The field is overwritten with the content, so build needs no file access. The error is wrapped
  // to name the flag, since the reader knows only the path.
  auto policy = readPolicyArg(UserInlinePolicy, curl);
  if (!policy) return Fail(Wrapf(policy.error(), "failed to read --alicloud-user-inline-policy: {}"));
  UserInlinePolicy = std::move(*policy);
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  if (ResourceDS.DSName.empty()) return Fail("required parameter --name missing");
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, true);
}

// Sends the fields of both access modes. After verify those of the other mode are empty or off,
// except programmatic access, which stays at its default of true for assume_role as well.
DSProducerDetails AliCloudProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "alicloud", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  auto& a = d.AliCloudProducerDetails;
  a.AliCloudAccessKeyID = AccessKeyID;
  a.AliCloudAccessKey = AccessKey;
  a.AliCloudRegion = Region;
  a.AliCloudAccessMode = AccessMode;
  a.AliCloudUserPolicies = UserPolicies;
  // Holds the file's content by now, or the literal text in relay context, where an @ in front is
  // passed on as given.
  a.AliCloudUserInlinePolicy = UserInlinePolicy;
  a.AliCloudUserGroups = UserGroups;
  a.AliCloudUserProgrammaticAccess = UserProgrammaticAccess;
  a.AliCloudUserConsoleAccess = UserConsoleAccess;
  a.AliCloudRoleARNs = RoleARNs;
  a.AliCloudExternalID = ExternalID;
  a.AliCloudSessionPolicy = SessionPolicy;
  a.AliCloudSetSourceIdentity = SetSourceIdentity;
  a.AliCloudSite = Site;
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  ds.UserTtl = UserTtl;
  ds.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  ds.PasswordLength = PasswordLength.passwordLength;
  return d;
}

// ---- Google Workspace --------------------------------------------------------------

void GoogleWorkspaceProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  // The leading * appears only on this flag and admin-email in this table. verify tests both
  // values again by itself.
  f("AccessMode", AccessMode, R"x(cli:"*a,access-mode" usage:"Access mode, options are [group, role]" json:"access-mode")x");
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("AdminName", AdminName, R"x(cli:"*d,admin-email" usage:"Admin user email" json:"admin-email")x");
  f("GroupName", GroupName, R"x(cli:"group-email" usage:"A group email, relevant only for group access-mode" json:"group-email")x");
  f("GroupRoleType", GroupRoleType,
    R"x(cli:"group-role" usage:"Group role, options are [OWNER, MANAGER, MEMBER], relevant only for group access-mode" json:"group-role")x");
  f("RoleName", RoleName, R"x(cli:"role-name" usage:"Name of the admin role to assign to the user, relevant only for role access-mode" json:"role-name")x");
  f("RoleScope", RoleScope,
    R"x(cli:"role-scope" dft:"CUSTOMER" usage:"The scope of the admin role, options are [CUSTOMER, ORG_UNIT], relevant only for role access-mode" json:"role-scope")x");
  f("FixedUserClaimKeyname", FixedUserClaimKeyname,
    R"x(cli:"fixed-user-claim-keyname" dft:"ext_email" usage:"For externally provided users, denotes the key-name of IdP claim to extract the username from" json:"fixed-user-claim-keyname")x");
  MV_EMBED(GatewayURL);
  MV_EMBED(GcpServiceAccountKeyHidden);
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxURL);
  MV_EMBED(TvxIsolated);
  MV_EMBED(TvxWebProxy);
  MV_EMBED(TvxWebCategoryAsDefault);
  MV_EMBED(TvxConnectionDelay);
}

// Unlike the Azure and AliCloud checks, this one asks for nothing: a missing value is an error at
// once. The group and role modes each have their own pair of required fields, and the pair of the
// other mode is not looked at.
Result<void> GoogleWorkspaceProducerArgs::verify(bool&, const cli::Context&, bool curl) {
  if (!GcpServiceAccountKeyHidden.ServiceAccountKeyFilePath.empty() && curl) return Fail(kKeyFileInRelay);
  // Fills the service account key that build sends; a named target makes it unnecessary.
  if (TargetName.empty()) MORVELIN_TRY_VOID(GcpServiceAccountKeyHidden.ExtractNonRotatorGcpServiceAccountKey(curl));
  // Must precede the next check, so that an omitted TTL is tested as "60m" and not as an empty
  // text.
  if (UserTtl.empty()) UserTtl = "60m";
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  if (AdminName.empty()) return Fail("must specify the admin name");
  // Once this has passed, a mode that is not group can only be role, which is what the else branch
  // below relies on.
  if (!gateway::requests::IsGWSAccessModeValid(AccessMode)) return Fail("access-mode-type should be group/role");
  if (gateway::requests::IsGWSAccessModeGroup(AccessMode)) {
    if (!gateway::requests::IsGWSGroupRoleTypeValid(GroupRoleType)) {
      return Fail("group-role-type should be OWNER/MANAGER/MEMBER");
    }
    if (GroupName.empty()) return Fail("must specify the group name");
  } else {
    // The comparison is exact, so "customer" in lower case is refused.
    if (RoleScope != "CUSTOMER" && RoleScope != "ORG_UNIT") return Fail("role-scope should be CUSTOMER/ORG_UNIT");
    if (RoleName.empty()) return Fail("must specify the role name");
  }
  return {};
}

// The result is spread over two parts of the definition, the key in the GCP details and the rest
// in the Workspace details. Group and role fields are both copied, and AccessMode says which pair
// counts.
DSProducerDetails GoogleWorkspaceProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "google_workspace", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  // The key has the same form as in the GCP kind and goes in the same place, although the
  // definition's type is "google_workspace".
  d.GCPProducerDetails.GcpTargetDetails.GCPServiceAccountKey = GcpServiceAccountKeyHidden.ServiceAccountKey;
  auto& g = d.GWSProducerDetails;
  g.GWSAdminName = AdminName;
  g.GWSGroupName = GroupName;
  g.GroupRoleType = GroupRoleType;
  g.AccessMode = AccessMode;
  g.RoleName = RoleName;
  g.RoleScope = RoleScope;
  g.GWSFixedUserNameSubClaimKey = FixedUserClaimKeyname;
  ds.UserTtl = UserTtl;
  // The create and the update both name the protection key.
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  // Both the web category and the delay come from flags here, so this call passes the full set of
  // fields used in this file.
  ds.TrellantInfo = webRemoteAccessBlock({.enabled = TvxEnabled.SecureAccessEnabled,
                                          .url = TvxURL.SecureAccessURL,
                                          .isolated = TvxIsolated.SecureAccessIsolated,
                                          .webProxy = TvxWebProxy.SecureAccessWebProxy,
                                          .webCategory = TvxWebCategoryAsDefault.SecureAccessWebCategory,
                                          .connectionDelay = TvxConnectionDelay.ConnectionDelaySeconds});
  return d;
}

}  // namespace morvelin::commands
