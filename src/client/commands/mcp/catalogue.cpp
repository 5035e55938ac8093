#include "client/commands/mcp/catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>

#include "core/json.h"
#include "core/whole_tree.h"

namespace morvelin::commands::mcptools {
namespace {

// An argument that names what the tool acts on (ToolArg::names).
constexpr bool kNames = true;

std::string JsonList(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += json::QuoteString(values[i]);
  }
  return out + "]";
}

// The keys of every object in ascending order.
std::string Property(const ToolArg& a) {
  std::string out = "{";
  if (!a.dft.empty()) out += R"("default":)" + a.dft + ",";
  out += R"("description":)" + json::QuoteString(a.description);
  if (a.type == "array") {
    out += R"(,"items":{)";
    if (!a.values.empty()) out += R"("enum":)" + JsonList(a.values) + ",";
    out += R"("type":"string"})";
  } else {
    if (!a.values.empty()) out += R"(,"enum":)" + JsonList(a.values);
    if (!a.items.empty()) out += R"(,"items":)" + a.items;
  }
  out += R"(,"type":)" + json::QuoteString(a.type);
  return out + "}";
}

const std::vector<std::string> kAccessibility = {"regular", "personal"};

const std::vector<std::string> kItemFields = {
    "NumberOfItems", "AccessDate", "CreationDate", "DeletionDate", "ModificationDate", "ExpirationDate",
    "AccessRequestDetails", "AutoRotate", "LastRotationDate", "NextRotationDate", "RotationInterval",
    "BastionDetails", "CertIssuerSignerKeyName", "CertificateIssueDetails", "CertificatesDetails",
    "ClassicKeyDetails", "DynamicSecretDetails", "TokenizerDetails", "RotatedSecretDetails", "OidcClientInfo",
    "PasswordPolicy", "StaticSecretDetails", "TrellantDetails", "ClientPermissions", "CustomerFragmentDetails",
    "DeleteProtection", "GatewayDetails", "ItemId", "DisplayId", "ItemMetadata", "ItemAccessibility", "IsEnabled",
    "ItemName", "ItemSize", "ItemState", "ItemSubType", "ItemType", "ItemTags", "ItemTargetsAssoc",
    "TargetVersions", "ItemVersions", "LastVersion", "LinkedDetails", "ProtectionKeyDetails", "PublicValue"};

// The closing part of a long description: one line per output field, with
// what the field holds.
struct FieldLine {
  std::string_view field;
  std::string_view meaning;
};
std::string OutputFieldsText(std::initializer_list<FieldLine> fields) {
  std::string out = "\nOutput fields include:\n";
  for (const FieldLine& f : fields) out.append("- ").append(f.field).append(": ").append(f.meaning).append("\n");
  return out;
}

std::vector<ToolDef> Definitions() {
  std::vector<ToolDef> d;
  d.push_back({"list_items", "",
               "Retrieves a list of items in Morvelin (secrets, keys, certificates and other objects) with their "
               "metadata, permissions, associated targets and configuration. Items are the core resources that hold "
               "sensitive data. Use this to discover and audit items and to understand their structure.",
               {
                   {"accessibility", "string", false, R"("regular")", kAccessibility,
                    "list personal secrets options: [regular, personal]"},
                   {"advanced-filter", "string", false, "", {}, "Filter by item name/username/website or part of it"},
                   {"filter", "string", false, "", {}, "Filter by item name or part of it"},
                   {"modified-after", "number", false, "", {},
                    "List only secrets modified after specified date (in unix time)"},
                   {"path", "string", false, "", {}, "Path to folder"},
                   {"tvx-only", "string", false, "", {},
                    "Filter by items with TVX functionality enabled. Expected values: 'true' or 'false'."},
                   {"sub_types", "array", false, "", {"generic", "password"},
                    "Filter by item sub-types. For multiple, use a comma-separated string only for static secrets. "
                    "options: [generic, password]"},
                   {"tag", "string", false, "", {}, "Filter by item tag"},
                   {"type", "array", false, "",
                    {"key", "static-secret", "dynamic-secret", "rotated-secret", "ssh-cert-issuer", "pki-cert-issuer",
                     "classic-key", "oidc-app", "certificate"},
                    "The item types list. For multiple, use a comma-separated string. options: [key, static-secret, "
                    "dynamic-secret, rotated-secret, ssh-cert-issuer, pki-cert-issuer, classic-key, oidc-app, "
                    "certificate]"},
                   {"output_fields", "array", true, "", kItemFields,
                    "required. Return a subset of the item fields to reduce the output size. Use 'ExpirationDate' for "
                    "certificate expiration dates, 'CertificatesDetails' for full certificate chain info."},
               }});
  d.push_back({"describe_item", "",
               "\nRetrieves comprehensive details about a specific item in Morvelin, including its metadata, "
               "permissions, associated targets, versions and configuration. Use this tool when you need the "
               "full picture of one item: to audit its settings, to check who may use it and how, or to "
               "understand how it relates to its targets, gateways and keys." +
                   OutputFieldsText({
                       {"AccessDate", "when the item was last accessed"},
                       {"AccessRequestStatus", "the status of an access request for the item"},
                       {"AutoRotate", "whether the item is rotated automatically"},
                       {"BastionDetails", "the remote-access bastion settings of the item"},
                       {"CertIssuerSignerKeyName", "the key that signs the certificates of an issuer"},
                       {"CertificateIssueDetails", "the settings of the certificates an issuer issues"},
                       {"Certificates", "the certificates the item holds"},
                       {"ClientPermissions", "what the caller may do with the item"},
                       {"CreationDate", "when the item was created"},
                       {"CustomerFragmentId", "the customer fragment that protects the item"},
                       {"DeleteProtection", "whether the item is protected from deletion"},
                       {"DeletionDate", "when the item is scheduled for deletion"},
                       {"DisplayId", "the item's display id"},
                       {"GatewayDetails", "the gateways the item is served through"},
                       {"IsEnabled", "whether the item is enabled"},
                       {"ItemAccessibility", "regular (shared) or personal"},
                       {"ItemId", "the item's numeric id, unique in the account"},
                       {"ItemMetadata", "free-text metadata of the item"},
                       {"ItemName", "the item's full name (path)"},
                       {"ItemSize", "the size of the item's value in bytes"},
                       {"ItemState", "the item's state, such as Enabled or Disabled"},
                       {"ItemSubType", "the sub-type, such as generic or password"},
                       {"ItemTags", "the tags attached to the item"},
                       {"ItemTargetsAssoc", "the targets associated with the item"},
                       {"ItemType", "the item's type, such as STATIC_SECRET"},
                       {"ItemVersions", "the item's versions and their states"},
                       {"LastRotationDate", "when the item was last rotated"},
                       {"LastVersion", "the number of the latest version"},
                       {"LinkedDetails", "the item this item is linked to"},
                       {"ModificationDate", "when the item was last changed"},
                       {"NextRotationDate", "when the next rotation is due"},
                       {"ProtectionKeyName", "the key that encrypts the item"},
                       {"ProtectionKeyType", "the type of that encryption key"},
                       {"PublicValue", "the public part of a key or certificate"},
                       {"RotationInterval", "the number of days between rotations"},
                       {"TargetVersions", "the versions of the associated targets"},
                       {"WithCustomerFragment", "whether a customer fragment is used"},
                   }),
               {
                   {"name", "string", false, "", {}, "Name of the item to describe.", "", kNames, "item-id names the item"},
                   {"item-id", "number", false, "", {}, "The item's id. If not provided, 'name' is used."},
                   {"show-versions", "boolean", false, "false", {}, "Show all item versions options: [true, false]"},
                   {"accessibility", "string", false, R"("regular")", kAccessibility,
                    "list personal secrets options: [regular, personal]"},
                   {"bastion-details", "boolean", false, "", {},
                    "Indicate if the item should return with ztb cluster details (url, etc)"},
                   {"der-certificate-format", "boolean", false, "", {}, "The certificate will be displayed in DER format"},
                   {"display-id", "string", false, "", {}, "The display id of the item", "", kNames, "no display id is sent"},
                   {"gateway-details", "boolean", false, "", {},
                    "Indicate if the item should return with clusters details (url, etc)"},
                   {"services-details", "boolean", false, "", {}, "Include all associated services details"},
               }});
  d.push_back({"list_auth_methods", "",
               "Lists all authentication methods with their type, configuration, associated roles, permissions and "
               "status. Use this to discover and audit how users and systems authenticate to Morvelin.",
               {
                   {"filter", "string", false, "", {}, "Filter by auth method name or part of it"},
                   {"type", "array", false, "",
                    {"api_key", "azure_ad", "oauth2/jwt", "saml2", "ldap", "aws_iam", "oidc", "universal_identity", "gcp",
                     "k8s", "cert"},
                    "The Auth method types list of the requested method. In case it is empty, all types of auth methods "
                    "will be returned. options: [api_key, azure_ad, oauth2/jwt, saml2, ldap, aws_iam, oidc, "
                    "universal_identity, gcp, k8s, cert]"},
                   {"output_fields", "array", true, "",
                    {"NumberOfAuthMethods", "AccessDate", "AccessInfo", "AccountId", "AssociatedGwIds",
                     "AuthMethodAccessId", "AuthMethodAdditionalData", "AuthMethodName", "AuthMethodRolesAssoc",
                     "CreationDate", "DeleteProtection", "Description", "IsApproved", "ModificationDate"},
                    "Return a subset of the auth method fields to reduce the output size"},
               }});
  d.push_back({"list_roles", "",
               "Lists all roles with their permissions, associated auth methods, rules and access policies. Roles "
               "define what users and systems may access and do. Use this to review and audit access control.",
               {
                   {"filter", "string", false, "", {}, "Filter by role name or part of it"},
                   {"output_fields", "array", true, "",
                    {"NumberOfRoles", "AccessDate", "ClientPermissions", "Comment", "CreationDate", "DeleteProtection",
                     "ModificationDate", "RoleAuthMethodsAssoc", "RoleName", "Rules"},
                    "Return a subset of the role fields to reduce the output size"},
               }});
  d.push_back({"list_gateways", "",
               "Lists all gateways of the environment with their names, URLs, status and configuration. Gateways are "
               "the entry points for zudazo rivadi to the Morvelin services. Use this to discover and check gateways.",
               {}});
  d.push_back({"list_targets", "",
               "Lists all targets with their type, configuration, associated items and connection status. Targets are "
               "the outside systems (databases, cloud services, APIs) that Morvelin connects to for dynamic secrets, "
               "rotation or zudazo rivadi. Use this to discover and audit targets.",
               {
                   {"token", "string", false, "", {}, "Authentication token (see /auth and /configure)"},
                   {"filter", "string", false, "", {}, "Filter by target name or part of it"},
                   {"type", "array", false, "",
                    {"hanadb", "cassandra", "aws", "ssh", "gke", "eks", "mysql", "mongodb", "snowflake", "mssql",
                     "redshift", "artifactory", "azure", "rabbitmq", "k8s", "venafi", "gcp", "oracle", "dockerhub", "ldap",
                     "github", "chef", "web", "salesforce", "postgres"},
                    "The target types list . In case it is empty, all types of targets will be returned. options: "
                    "[hanadb cassandra aws ssh gke eks mysql mongodb snowflake mssql redshift artifactory azure rabbitmq "
                    "k8s venafi gcp oracle dockerhub ldap github chef web salesforce postgres]"},
                   {"output_fields", "array", true, "",
                    {"NumberOfTargets", "AccessDate", "AccessRequest", "Comment", "CreationDate", "ModificationDate",
                     "TargetName", "TargetType", "TargetSubType", "TargetId", "TargetVersions", "WithCustomerFragment",
                     "ProtectionKeyName", "Attributes", "ClientPermissions", "LastVersion"},
                    "Return a subset of the target fields to reduce the output size"},
               }});
  d.push_back({"qjn_list", "",
               "\nLists the secrets available through a Pellowin connector (QJN): the names and metadata of "
               "the secrets kept in outside secret stores such as AWS Secrets Manager, Azure Key Vault and "
               "HashiCorp Vault. Use this tool to discover which outside secrets a connector can reach "
               "before you read or sync them." +
                   OutputFieldsText({
                       {"Created", "when the secret was created in its store"},
                       {"Description", "the secret's description"},
                       {"Expiration", "when the secret expires, if ever"},
                       {"LastRetrieved", "when the secret was last read"},
                       {"Location", "where the secret is kept in its store"},
                       {"Name", "the secret's name"},
                       {"SecretId", "the store's id of the secret"},
                       {"Status", "the secret's status in its store"},
                       {"Tags", "the secret's tags"},
                       {"Type", "the kind of the secret"},
                       {"Version", "the secret's current version"},
                   }),
               {{"qjn-name", "string", true, "", {}, "Name of the Pellowin", "", kNames}}});
  d.push_back({"target_get", "",
               "\nRetrieves the details of one target in Morvelin: its configuration, connection settings, "
               "associated items and the properties of its type. Targets are the outside systems (databases, "
               "cloud accounts, hosts and services) that Morvelin connects to for dynamic secrets, rotation "
               "and secure remote access. Use this tool when you need to know how a specific target is set "
               "up, which items use it, or which versions of its settings exist (ask for them with "
               "show-versions).",
               {
                   {"name", "string", true, "", {}, "The exact name of the target to retrieve details for", "",
                    kNames},
                   {"show-versions", "boolean", false, "", {}, "Include all target versions in reply"},
               }});
  d.push_back({"get_tags", "", "Get tags for an item in Morvelin",
               {{"name", "string", true, "", {},
                 "The item name to get tags for (e.g., '/my-app/db-password' or 'api-keys/service-token')", "",
                 kNames}}});
  d.push_back({"get_role", "",
               "\nRetrieves the details of one role in Morvelin: its name, description, permissions, access "
               "policies and dates. Use this tool when you need to know what a role grants, which auth "
               "methods it is associated with, or to audit its rules; read the rules together with the "
               "sub-claims of the associations, since both decide who gets the access." +
                   OutputFieldsText({
                       {"AccessDate", "when the role was last used"},
                       {"ClientPermissions", "what the caller may do with the role"},
                       {"Comment", "the role's description"},
                       {"CreationDate", "when the role was created"},
                       {"DeleteProtection", "whether the role is protected from deletion"},
                       {"ModificationDate", "when the role was last changed"},
                       {"RoleAuthMethodsAssoc", "the auth methods associated with the role, each with the sub-claims of its association, "
                                                "which narrow the identities the role applies to"},
                       {"Rules", "the core of the role-based access control: each rule grants capabilities over objects and "
                                 "paths of the Morvelin virtual filesystem; a rule of type search-rule means permission to get "
                                 "logs"},
                   }),
               {{"name", "string", true, "", {}, "The exact name of the role to retrieve details for", "",
                 kNames}}});
  d.push_back({"get_auth_method", "Get Auth Method",
               "\nRetrieves the details of one authentication method in Morvelin: its configuration, "
               "associated roles, permissions, creation date and settings. Use this tool when you need to "
               "know how an identity logs in and what roles it receives; always consider the sub-claims for "
               "role and auth method association." +
                   OutputFieldsText({
                       {"AccessDate", "when the auth method was last used"},
                       {"AccessInfo", "the access settings: allowed addresses, expiry and the type's own rules"},
                       {"AccountId", "the account the auth method belongs to"},
                       {"AssociatedGwIds", "the gateways the auth method is associated with"},
                       {"AuthMethodAccessId", "the access id used to log in with it"},
                       {"AuthMethodAdditionalData", "additional data of the auth method"},
                       {"AuthMethodName", "the auth method's full name"},
                       {"AuthMethodRolesAssoc", "the roles associated with it and their sub-claims"},
                       {"ClientPermissions", "what the caller may do with it"},
                       {"CreationDate", "when it was created"},
                       {"DeleteProtection", "whether it is protected from deletion"},
                       {"Description", "its description"},
                       {"IsApproved", "whether it is approved for use"},
                       {"ModificationDate", "when it was last changed"},
                   }),
               {{"name", "string", true, "", {},
                 "The exact name of the authentication method to retrieve details for", "", kNames}}});
  d.push_back({"get_analytics_data", "",
               "\nRetrieves analytics and usage data of the Morvelin account: access patterns, usage "
               "statistics, performance metrics, operational insights and the expiry data of certificates. "
               "Use this tool to report on how Morvelin is used, to spot unusual activity or unused items, "
               "to follow the load on the account over time, or to find the certificates that expire soon "
               "and need renewal. The data covers the whole account, not one item.",
               {}});
  d.push_back({"list_groups", "",
               "Lists all groups with their members, permissions, associated roles and hierarchy. Groups organise users "
               "and systems for access management and policy enforcement. Use this to review group membership.",
               {{"filter", "string", false, "", {}, "Filter by group name or part of it"}}});
  d.push_back({"create_secret", "",
               "Creates a new static secret in Morvelin. This tool allows you to store sensitive data like passwords "
               "or secrets securely in Morvelin. Use this when you need to store new secret values that can be "
               "retrieved later by applications or users with appropriate permissions.",
               {
                   {"name", "string", true, "", {},
                    "The name/path of the secret to create in Morvelin (e.g., '/my-app/db-password' or "
                    "'api-keys/service-token')", "", kNames},
                   {"value", "string", true, "", {},
                    "The secret value to store (e.g., password, API key, certificate content)"},
                   {"description", "string", false, "", {},
                    "Optional description for the secret to help identify its purpose"},
                   {"tags", "array", false, "", {},
                    "Optional tags to categorize and organize the secret (e.g., ['production', 'database', "
                    "'critical'])"},
                   {"protection_key", "string", false, "", {},
                    "Optional protection key name for additional encryption layer"},
                   {"multiline", "boolean", false, "", {},
                    "Set to true if the secret value contains multiple lines (default: false)"},
                   {"secret_type", "string", false, R"("generic")", {},
                    "The secret sub type (default: 'generic'). Options: generic, password"},
                   {"format", "string", false, R"("text")", {},
                    "Secret format (default: 'text'). Options: text, json, key-value (relevant only for type "
                    "'generic')"},
                   {"max_versions", "string", false, "", {},
                    "Set the maximum number of versions, limited by the account settings defaults"},
                   {"delete_protection", "boolean", false, "false", {},
                    "Protection from accidental deletion of this object"},
               }});
  d.push_back({"update_item", "",
               "Updates an existing item's properties in Morvelin: description, tags, protection settings, name and "
               "more. Use this to change an item; the value of a static secret is updated through the new_value "
               "argument.",
               {
                   {"name", "string", true, "", {},
                    "The current name/path of the item to update in Morvelin (e.g., '/my-app/db-password' or "
                    "'api-keys/service-token')", "", kNames},
                   {"new_value", "string", false, "", {},
                    "The new secret value to store (for STATIC SECRET items only)"},
                   {"keep_prev_version", "boolean", false, "false", {},
                    "Whether to keep the previous version when updating the value (default: false)"},
                   {"description", "string", false, "", {}, "New description for the item"},
                   {"new_name", "string", false, "", {}, "New name/path for the item (if renaming)", "", kNames,
                    "the item keeps its name"},
                   {"add_tags", "array", false, "", {}, "List of new tags to add to this item"},
                   {"remove_tags", "array", false, "", {}, "List of existing tags to remove from this item"},
                   {"max_versions", "string", false, "", {}, "Set the maximum number of versions to keep"},
                   {"delete_protection", "boolean", false, "", {},
                    "Enable or disable protection from accidental deletion"},
               }});
  d.push_back({"delete_item", "",
               "Deletes an existing item from Morvelin. This tool permanently removes items such as secrets, keys, "
               "certificates, and other Morvelin objects. Use with caution as this operation is irreversible unless "
               "the item has delete protection enabled. Supports deleting multiple versions or all versions of an "
               "item.",
               {
                   {"name", "string", true, "", {},
                    "The name/path of the item to delete from Morvelin (e.g., '/my-app/db-password' or "
                    "'api-keys/service-token')", "", kNames},
                   {"delete_immediately", "boolean", false, "false", {},
                    "Delete the item immediately, bypassing delete protection if enabled (default: false)"},
                   {"delete_in_days", "number", false, "", {},
                    "Schedule the item for deletion after a specified number of days (provide the number of days)"},
                   {"version", "string", false, "", {},
                    "Specific version of the item to delete (if not provided, deletes all versions)"},
                   {"force", "boolean", false, "false", {},
                    "Force deletion even if delete protection is enabled (default: false)"},
               }});
  d.push_back({"move_objects", "",
               "Moves objects from one path to another in Morvelin. This tool can move multiple items, Auth Methods, "
               "or Roles from a specific folder to a different one or similarly rename a folder.",
               {
                   {"source_path", "string", true, "", {},
                    "The current path of the object to move (e.g., '/old-location/secret')"},
                   {"target_path", "string", true, "", {},
                    "The destination path where the object should be moved (e.g., '/new-location/secret')"},
                   {"objects_type", "string", false, R"("item")", {},
                    "The type of objects to move (e.g., 'item', 'auth_method', 'role')",
                    R"({"enum":["item","auth_method","role"],"type":"string"})"},
               }});
  d.push_back({"auth", "",
               "Authenticates to Morvelin by one of many methods (API keys, cloud IAM, LDAP, SAML, OIDC and others) "
               "and returns the access token needed by all other calls. Use this as the first step.",
               {
                   {"access-type", "string", true, "",
                    {"api_key", "aws_iam", "azure_ad", "gcp", "k8s", "saml", "ldap", "oidc", "password", "jwt",
                     "universal_identity"},
                    "The type of authentication method."},
                   {"access-id", "string", false, "", {},
                    "Access ID for API Key, Azure AD, GCP, OIDC, Universal Identity."},
                   {"access-key", "string", false, "", {}, "Access Key for API Key."},
                   {"jwt", "string", false, "", {}, "JWT for JWT/OIDC authentication."},
                   {"uid-token", "string", false, "", {}, "UID-Token for Universal Identity authentication."},
                   {"email", "string", false, "", {}, "Email for password-based authentication."},
                   {"password", "string", false, "", {}, "Password for password-based authentication."},
                   {"ldap-username", "string", false, "", {}, "LDAP username for LDAP authentication."},
                   {"ldap-password", "string", false, "", {}, "LDAP password for LDAP authentication."},
                   {"k8s-service-account-token", "string", false, "", {},
                    "Kubernetes service account token for K8s authentication."},
               }});
  d.push_back({"get_secret_value", "",
               "Retrieves the actual value of a secret from Morvelin. Note: this tool is restricted for security "
               "reasons and may not return actual secret values depending on your security policies.",
               {{"secret_path", "string", true, "", {}, "The path to the secret or the full name of the secret in Morvelin ", "",
                 kNames}}});
  return d;
}

// The refusal of the first argument of `naming` that is a string of nothing
// but blanks, or a list with such an element; none when each names
// something (an absent argument or one of another kind is the handler's to
// judge). An argument of `emptyMeans` takes "" as a value of its meaning.
std::optional<mcp::CallToolResult> RefuseArgumentsNamingNothing(const Any& args,
                                                                 const std::vector<std::string>& naming,
                                                                 const std::set<std::string>& emptyMeans) {
  const AnyMap* members = args.As<AnyMap>();
  if (members == nullptr) return std::nullopt;
  for (const std::string& name : naming) {
    auto it = members->find(name);
    if (it == members->end()) continue;
    bool blank = false;
    if (const std::string* text = it->second.As<std::string>()) {
      blank = whole_tree::IsBlank(*text) && !(text->empty() && emptyMeans.contains(name));
    } else if (const AnyList* list = it->second.As<AnyList>()) {
      for (const Any& element : *list) {
        const std::string* text = element.As<std::string>();
        if (text != nullptr && whole_tree::IsBlank(*text)) blank = true;
      }
    }
    if (!blank) continue;
    return mcp::ErrorResult(name + " is empty or blank: it names nothing; nothing was done");
  }
  return std::nullopt;
}

}  // namespace

mcp::Tool ToolDef::Tool() const {
  mcp::Tool t;
  t.name = name;
  t.description = description;
  std::vector<const ToolArg*> sorted;
  for (const auto& a : args) sorted.push_back(&a);
  std::sort(sorted.begin(), sorted.end(), [](const ToolArg* x, const ToolArg* y) { return x->name < y->name; });
  std::string props = "{";
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) props += ',';
    props += json::QuoteString(sorted[i]->name) + ":" + Property(*sorted[i]);
  }
  props += "}";
  std::vector<std::string> required;
  for (const auto& a : args) {
    if (a.required) required.push_back(a.name);  // in the order of definition
  }
  t.inputSchema = R"({"type":"object","properties":)" + props;
  if (!required.empty()) t.inputSchema += R"(,"required":)" + JsonList(required);
  t.inputSchema += "}";
  t.annotations = "{";
  if (!title.empty()) t.annotations += R"("title":)" + json::QuoteString(title) + ",";
  t.annotations += R"("readOnlyHint":false,"destructiveHint":true,"idempotentHint":false,"openWorldHint":true})";
  return t;
}

const std::map<std::string, ToolDef>& ToolDefinitions() {
  static const std::map<std::string, ToolDef> defs = [] {
    std::map<std::string, ToolDef> m;
    for (auto& d : Definitions()) m.emplace(d.name, std::move(d));
    return m;
  }();
  return defs;
}

const std::vector<std::string>& RegisteredToolNames() {
  static const std::vector<std::string> names = {
      "list_items", "describe_item", "list_auth_methods", "list_roles", "list_gateways", "list_targets",
      "qjn_list", "target_get", "get_tags", "get_role", "get_auth_method", "get_analytics_data",
      "list_groups", "create_secret", "update_item", "delete_item", "move_objects"};
  return names;
}

void AddTools(mcp::Server& server, const ToolHandlers& handlers) {
  for (const std::string& name : RegisteredToolNames()) {
    mcp::ToolHandler h;
    if (auto it = handlers.find(name); it != handlers.end() && it->second) {
      h = it->second;
    } else {
      h = [name](const mcp::Context&, const mcp::CallToolRequest&) -> Result<mcp::CallToolResult> {
        return Fail("tool {} has no handler", name);
      };
    }
    const ToolDef& def = ToolDefinitions().at(name);
    std::vector<std::string> naming;
    std::set<std::string> emptyMeans;
    for (const ToolArg& a : def.args) {
      if (a.names) naming.push_back(a.name);
      if (a.names && !a.emptyMeans.empty()) emptyMeans.insert(a.name);
    }
    if (!naming.empty()) {
      h = [naming, emptyMeans, inner = std::move(h)](const mcp::Context& ctx,
                                                     const mcp::CallToolRequest& call) -> Result<mcp::CallToolResult> {
        if (auto refused = RefuseArgumentsNamingNothing(call.arguments, naming, emptyMeans))
          return std::move(*refused);
        return inner(ctx, call);
      };
    }
    server.AddTool(def.Tool(), std::move(h));
  }
}

}  // namespace morvelin::commands::mcptools
