#include "client/commands/mcp/catalogue.h"

#include <algorithm>

#include "core/json.h"

namespace morvelin::commands::mcptools {
namespace {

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

std::string OutputFieldsText(const std::vector<std::string>& fields) {
  std::string out = "\nOutput fields include:\n";
  for (const auto& f : fields) out += "- " + f + "\n";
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
               "\nRetrieves comprehensive details about one item in Morvelin: its metadata, permissions, associated "
               "targets, versions and configuration. Use this when you need everything known about a specific item." +
                   OutputFieldsText({"AccessDate", "AccessRequestStatus", "AutoRotate", "BastionDetails",
                                     "CertIssuerSignerKeyName", "CertificateIssueDetails", "Certificates",
                                     "ClientPermissions", "CreationDate", "CustomerFragmentId", "DeleteProtection",
                                     "DeletionDate", "DisplayId", "GatewayDetails", "IsEnabled", "ItemAccessibility",
                                     "ItemId", "ItemMetadata", "ItemName", "ItemSize", "ItemState", "ItemSubType",
                                     "ItemTags", "ItemTargetsAssoc", "ItemType", "ItemVersions", "LastRotationDate",
                                     "LastVersion", "LinkedDetails", "ModificationDate", "NextRotationDate",
                                     "ProtectionKeyName", "ProtectionKeyType", "PublicValue", "RotationInterval",
                                     "TargetVersions", "WithCustomerFragment"}),
               {
                   {"name", "string", false, "", {}, "Name of the item to describe."},
                   {"item-id", "number", false, "", {}, "The item's id. If not provided, 'name' is used."},
                   {"show-versions", "boolean", false, "false", {}, "Show all item versions options: [true, false]"},
                   {"accessibility", "string", false, R"("regular")", kAccessibility,
                    "list personal secrets options: [regular, personal]"},
                   {"bastion-details", "boolean", false, "", {},
                    "Indicate if the item should return with ztb cluster details (url, etc)"},
                   {"der-certificate-format", "boolean", false, "", {}, "The certificate will be displayed in DER format"},
                   {"display-id", "string", false, "", {}, "The display id of the item"},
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
               "\nLists the secrets available through a Pellowin connector (QJN): the names and metadata of secrets "
               "kept in outside secret stores of cloud providers and vaults. Use this to "
               "discover what a connector offers." +
                   OutputFieldsText({"Created", "Description", "Expiration", "LastRetrieved", "Location", "Name",
                                     "SecretId", "Status", "Tags", "Type", "Version"}),
               {{"qjn-name", "string", true, "", {}, "Name of the Pellowin"}}});
  d.push_back({"target_get", "",
               "\nRetrieves one target's configuration, connection settings, associated items and type-specific "
               "properties. Targets are the outside systems Morvelin connects to. Use this when you need the details "
               "of a specific target.",
               {
                   {"name", "string", true, "", {}, "The exact name of the target to retrieve details for"},
                   {"show-versions", "boolean", false, "", {}, "Include all target versions in reply"},
               }});
  d.push_back({"get_tags", "", "Get tags for an item in Morvelin",
               {{"name", "string", true, "", {},
                 "The item name to get tags for (e.g., '/my-app/db-password' or 'api-keys/service-token')"}}});
  d.push_back({"get_role", "",
               "\nRetrieves one role's name, description, permissions, policies and dates. Use this when you need the "
               "access rules a specific role grants." +
                   OutputFieldsText({"AccessDate", "ClientPermissions", "Comment", "CreationDate", "DeleteProtection",
                                     "ModificationDate",
                                     "RoleAuthMethodsAssoc: the auth methods associated with the role, with the "
                                     "sub-claims of each association",
                                     "Rules: the core of the role-based access control over the objects and paths of "
                                     "the Morvelin virtual filesystem; a rule of type search-rule means permission to "
                                     "get logs"}),
               {{"name", "string", true, "", {}, "The exact name of the role to retrieve details for"}}});
  d.push_back({"get_auth_method", "Get Auth Method",
               "\nRetrieves one authentication method's configuration, associated roles, permissions, creation date and "
               "settings. Use this when you need the details of a specific auth method; always consider the "
               "sub-claims for role and auth method association." +
                   OutputFieldsText({"AccessDate", "AccessInfo", "AccountId", "AssociatedGwIds", "AuthMethodAccessId",
                                     "AuthMethodAdditionalData", "AuthMethodName", "AuthMethodRolesAssoc",
                                     "ClientPermissions", "CreationDate", "DeleteProtection", "Description",
                                     "IsApproved", "ModificationDate"}),
               {{"name", "string", true, "", {}, "The exact name of the authentication method to retrieve details for"}}});
  d.push_back({"get_analytics_data", "",
               "\nRetrieves analytics and usage data of the account: access patterns, usage statistics, performance "
               "metrics, operational insights and certificate expiry data. Use this for reports and for an overview "
               "of how Morvelin is used.",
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
                    "'api-keys/service-token')"},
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
                    "'api-keys/service-token')"},
                   {"new_value", "string", false, "", {},
                    "The new secret value to store (for STATIC SECRET items only)"},
                   {"keep_prev_version", "boolean", false, "false", {},
                    "Whether to keep the previous version when updating the value (default: false)"},
                   {"description", "string", false, "", {}, "New description for the item"},
                   {"new_name", "string", false, "", {}, "New name/path for the item (if renaming)"},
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
                    "'api-keys/service-token')"},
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
               {{"secret_path", "string", true, "", {}, "The path to the secret or the full name of the secret in Morvelin "}}});
  return d;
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
    server.AddTool(ToolDefinitions().at(name).Tool(), std::move(h));
  }
}

}  // namespace morvelin::commands::mcptools
