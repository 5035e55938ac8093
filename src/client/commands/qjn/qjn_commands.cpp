#include "client/commands/qjn/qjn_commands.h"

#include <optional>
#include <utility>

#include "client/commands/common/external_secrets.h"
#include "client/commands/common/families.h"
#include "client/commands/common/gateway_rest.h"
#include "client/registry.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/types/item_lookup.h"
#include "infra/types/items.h"

namespace morvelin::commands {
namespace {

// ---- the table ----------------------------------------------------------------------

struct qjnRow {
  const char* word;        // the member word under qjn
  const char* endpoint;    // the relay endpoint and flat alias
  const char* desc;        // the help line
  const char* method;
  const char* path;
  int status;
  const char* action;      // the operation the status error names
  const char* failure;     // wraps the request's error
  const char* decodeFailure;
};

enum : int { kCreate, kUpdate, kList, kGet, kDelete };

const qjnRow kRows[] = {
    {"create", "qjn-create", "Create a new secret within the Pellowin ", "POST", "/api/item/external-secrets/secret",
     201, "create pellowin secrets", "failed to create pellowin secrets: {}",
     "failed to unmarshal create pellowin secrets response: {}"},
    {"update", "qjn-update", "Update an existing secret within the Pellowin ", "PUT",
     "/api/item/external-secrets/secret", 200, "update pellowin secrets", "failed to update pellowin secrets: {}",
     "failed to unmarshal update pellowin secrets response: {}"},
    {"list", "qjn-list", "Lists the secrets within the Pellowin ", "GET", "/api/item/external-secrets/secret/list",
     200, "list pellowin secrets", "failed to list pellowin secrets: {}",
     "failed to unmarshal list pellowin secrets response: {}"},
    {"get", "qjn-get", "Gets the value and internal details of a secret from a Pellowin ", "GET",
     "/api/item/external-secrets/secret", 200, "get pellowin secrets", "failed to get pellowin secrets: {}",
     "failed to unmarshal get pellowin secrets response: {}"},
    {"delete", "qjn-delete", "Delete a secret from a Pellowin ", "DELETE", "/api/item/external-secrets/secret", 200,
     "delete pellowin secrets", "failed to delete pellowin secrets: {}",
     "failed to unmarshal delete pellowin secrets response: {}"},
};

// The gateway URL settled; for create, list and get the GCP scope checked
// before (checkScope).
Result<std::string> firstSteps(std::string gatewayUrl) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  return gatewayUrl;
}

Result<ReqHeaders> authHeader(sdk::Client* client) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return auth;
}

template <class Reply>
Result<Reply> receive(int row, const std::string& url, const ReqHeaders& auth, const urlx::Values* query,
                      ReqBody body) {
  const auto& r = kRows[row];
  auto reply = doMorvelinReq(r.method, url, r.path, r.action, query, body, &auth, {r.status});
  if (reply.Err) return Fail(Wrapf(*reply.Err, fmt::runtime(r.failure)));
  Reply out;
  if (auto d = json::Unmarshal(reply.Body, out); !d) return Fail(Wrapf(d.error(), fmt::runtime(r.decodeFailure)));
  return out;
}

template <class Reply>
client::RunResult send(int row, sdk::Client*, const std::string& url, const ReqHeaders& auth,
                       const urlx::Values* query, ReqBody body) {
  auto out = receive<Reply>(row, url, auth, query, std::move(body));
  if (!out) return out.error();
  return client::RunResult::Of(std::move(*out));
}

std::string objectTypeOrDefault(const std::string& t) { return t.empty() ? "secret" : t; }

struct remoteDates {
  std::optional<Time> expires, notBefore;
};

// The two remote dates, each RFC 3339 when given; the activation no later
// than the expiry.
Result<remoteDates> parseRemoteDates(const std::string& expires, const std::string& activation) {
  remoteDates out;
  if (!expires.empty()) {
    auto t = ParseRFC3339(expires);
    if (!t)
      return Fail(Wrapf(t.error(), "invalid --remote-secret-expires format, expected YYYY-MM-DDTHH:MM:SSZ: {}"));
    out.expires = *t;
  }
  if (!activation.empty()) {
    auto t = ParseRFC3339(activation);
    if (!t)
      return Fail(
          Wrapf(t.error(), "invalid --remote-secret-activation-date format, expected YYYY-MM-DDTHH:MM:SSZ: {}"));
    out.notBefore = *t;
  }
  if (out.expires && out.notBefore && out.notBefore->After(*out.expires))
    return Fail("--remote-secret-activation-date must be earlier than or equal to --remote-secret-expires");
  return out;
}

void addIfGiven(urlx::Values& q, const char* key, const std::string& value) {
  if (!value.empty()) q[key] = {value};
}

}  // namespace

Result<void> validateGcpProjectForQJNScope(sdk::Client* client, const std::string& qjnName,
                                           const std::string& projectId) {
  if (!projectId.empty()) return {};
  types::DescribeItemInput in;
  in.Name = qjnName;
  auto described = client->DescribeItem(in);
  if (!described) return Fail(Wrapf(described.error(), "failed to describe QJN item \"{}\": {}", qjnName));
  if (!described->Item) return {};
  for (const auto& assoc : described->Item->ItemTargetsAssoc) {
    if (!assoc || assoc->TargetType != "gcp") continue;
    auto it = assoc->Attributes.find("gcp_scope");
    const std::string scope = it == assoc->Attributes.end() ? "" : it->second;
    if (scope == "folder" || scope == "organization")
      return Fail("--gcp-project-id is required when the QJN gcp-scope is {}", scope);
    return {};
  }
  return {};
}

// ---- the shared flags ---------------------------------------------------------------

void QjnBaseCommand::Reflect(reflect::Fields& f) {
  f("QjnName", QjnName, R"x(cli:"*n,qjn-name" nonBlank:"true" prefixed:"true" usage:"Name of the Pellowin item" json:"qjn-name")x");
  f("GatewayUrl", GatewayUrl,
    R"x(cli:"u,gateway-url" usage:"API Gateway URL (Configuration Management port)" json:"-")x");
}

void ObjectTypeStruct::Reflect(reflect::Fields& f) {
  f("ObjectType", ObjectType,
    R"x(cli:"object-type" dft:"secret" usage:"Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)" json:"object-type")x");
}

void QjnCmdParams::Reflect(reflect::Fields& f) {
  f("Value", Value,
    R"x(cli:"*v,value" usage:"Value of the pellowin secrets item, either text or base64 encoded binary" json:"value")x");
  f("BinaryValue", BinaryValue,
    R"x(cli:"b,binary-value" dft:"false" usage:"Use this option if the pellowin secrets value is a base64 encoded binary" json:"binary-value")x");
  f("Namespace", Namespace, R"x(cli:"namespace" usage:"The namespace (relevant for Hashi vault target)" json:"namespace")x");
  f("Description", Description, R"x(cli:"description" usage:"Description of the pellowin secrets" json:"description")x");
  f("Tags", Tags,
    R"x(cli:"tags" usage:"Tags for the pellowin secrets. Should be provided as --tags tag1=value1 --tags tag2=value2" json:"tags")x");
  f("PfxPassword", PfxPassword,
    R"x(cli:"pfx-password" usage:"Optional, the passphrase that protects the private key within the pfx certificate (Relevant only for Azure KV certificates)" json:"pfx-password")x");
  f("EncryptionKey", EncryptionKey,
    R"x(cli:"qjn-encryption-key" usage:"Optional, The name of the remote key that used to encrypt the secret value (if empty, the default key will be used). Relevant only for AWS and GCP" json:"qjn-encryption-key")x");
}

void qjnSecretPlace::Reflect(reflect::Fields& f) {
  f("AwsAccountId", AwsAccountId,
    R"x(cli:"aws-account-id" usage:"The AWS account ID that contains the secret. Required when the connector spans multiple account IDs" json:"aws-account-id")x");
  f("Region", Region,
    R"x(cli:"region" usage:"The AWS region that contains the secret (AWS only). If empty, uses the target region" json:"region")x");
}

void qjnRemoteDates::Reflect(reflect::Fields& f) {
  f("RemoteSecretExpires", RemoteSecretExpires,
    R"x(cli:"remote-secret-expires" usage:"Expiration time for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ" json:"remote-secret-expires")x");
  f("RemoteSecretActivationDate", RemoteSecretActivationDate,
    R"x(cli:"remote-secret-activation-date" usage:"Activation date for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ" json:"remote-secret-activation-date")x");
}

std::string qjnSubCommand::Name() const { return kRows[row_].word; }
std::string qjnSubCommand::Desc() const { return kRows[row_].desc; }
std::string qjnSubCommand::Endpoint() const { return kRows[row_].endpoint; }

void qjnSubCommand::reflectHead(reflect::Fields& f) { f.Embed("QjnBaseCommand", static_cast<QjnBaseCommand&>(*this)); }

void qjnSubCommand::reflectTail(reflect::Fields& f) {
  f.Embed("ObjectTypeStruct", static_cast<ObjectTypeStruct&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// ---- create -------------------------------------------------------------------------

qjnCreate::qjnCreate() : qjnSubCommand(kCreate) {}

void qjnCreate::Reflect(reflect::Fields& f) {
  reflectHead(f);
  f("SecretName", SecretName,
    R"x(cli:"*s,secret-name" nonBlank:"true" prefixed:"true" usage:"Name for the new pellowin secrets" json:"secret-name")x");
  f.Embed("QjnCmdParams", static_cast<QjnCmdParams&>(*this));
  f("Region", Region,
    R"x(cli:"region" usage:"The AWS region for Organization scope or GCP regional secret location. GCP creates a global secret when empty" json:"region")x");
  f("GcpProjectId", GcpProjectId,
    R"x(cli:"gcp-project-id" usage:"The GCP project to create the secret in (GCP only). Required when the connector spans multiple projects or uses folder/organization scope" json:"gcp-project-id")x");
  f("AwsAccountId", AwsAccountId,
    R"x(cli:"aws-account-id" usage:"The AWS account ID to create the secret in. Required when the connector spans multiple account IDs" json:"aws-account-id")x");
  f.Embed("qjnRemoteDates", static_cast<qjnRemoteDates&>(*this));
  f("SelectedRepositories", SelectedRepositories,
    R"x(cli:"selected-repositories" usage:"GitHub selected repositories. Comma-separated repository names (e.g., 'repo1,repo2'). Required for GitHub QJN when repository-access is 'selected' or for repository scope" json:"selected-repositories")x");
  reflectTail(f);
}

client::RunResult qjnCreate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, firstSteps(GatewayUrl));
  MORVELIN_TRY_VOID(validateGcpProjectForQJNScope(client, QjnName, GcpProjectId));
  MORVELIN_TRY(auth, authHeader(client));
  MORVELIN_TRY(dates, parseRemoteDates(RemoteSecretExpires, RemoteSecretActivationDate));
  esm::CreateSecretInSMSRequest body;
  body.ItemName = QjnName;
  body.SecretName = SecretName;
  body.Value = Value;
  body.BinaryValue = BinaryValue;
  body.Region = Region;
  body.Project = GcpProjectId;
  body.Account = AwsAccountId;
  body.Description = Description;
  body.Tags = Tags;
  body.Expiration = dates.expires;
  body.ActivationDate = dates.notBefore;
  body.Namespace = Namespace;
  body.ObjectType = objectTypeOrDefault(ObjectType);
  body.Password = PfxPassword;
  body.EncryptionKey = EncryptionKey;
  body.SelectedRepositories = SelectedRepositories;
  auto reply = receive<esm::CreateSecretOutput>(kCreate, url, auth, nullptr, ReqBody::Of(body));
  if (!reply) return reply.error();
  return createSecretOutcome(std::move(*reply), SecretName);
}

// ---- update -------------------------------------------------------------------------

qjnUpdate::qjnUpdate() : qjnSubCommand(kUpdate) {}

void qjnUpdate::Reflect(reflect::Fields& f) {
  reflectHead(f);
  f("SecretId", SecretId,
    R"x(cli:"*s,secret-id" nonBlank:"true" usage:"The pellowin secrets id (or name, for AWS, Azure, K8s or Hashi vault targets) to update" json:"secret-id")x");
  f.Embed("QjnCmdParams", static_cast<QjnCmdParams&>(*this));
  f.Embed("qjnSecretPlace", static_cast<qjnSecretPlace&>(*this));
  f.Embed("qjnRemoteDates", static_cast<qjnRemoteDates&>(*this));
  f("SelectedRepositories", SelectedRepositories,
    R"x(cli:"selected-repositories" usage:"GitHub selected repositories. Comma-separated repository names (e.g., 'repo1,repo2'). Required for GitHub QJN when repository-access is 'selected' or for repository scope" json:"selected-repositories")x");
  reflectTail(f);
}

client::RunResult qjnUpdate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, firstSteps(GatewayUrl));
  MORVELIN_TRY(auth, authHeader(client));
  MORVELIN_TRY(dates, parseRemoteDates(RemoteSecretExpires, RemoteSecretActivationDate));
  esm::UpdateSecretInSMSRequest body;
  body.ItemName = QjnName;
  body.SecretId = SecretId;
  body.Region = Region;
  body.Account = AwsAccountId;
  body.Value = Value;
  body.BinaryValue = BinaryValue;
  body.Description = Description;
  body.Tags = Tags;
  body.Expiration = dates.expires;
  body.ActivationDate = dates.notBefore;
  body.Namespace = Namespace;
  body.Password = PfxPassword;
  body.EncryptionKey = EncryptionKey;  // passed on, as create does
  body.ObjectType = objectTypeOrDefault(ObjectType);
  body.SelectedRepositories = SelectedRepositories;
  return send<esm::UpdateSecretOutput>(kUpdate, client, url, auth, nullptr, ReqBody::Of(body));
}

// ---- list ---------------------------------------------------------------------------

qjnList::qjnList() : qjnSubCommand(kList) {}

void qjnList::Reflect(reflect::Fields& f) {
  reflectHead(f);
  f("GcpProjectId", GcpProjectId,
    R"x(cli:"gcp-project-id" usage:"The GCP project to list secrets from (GCP only). Required when the connector spans multiple projects or uses folder/organization scope" json:"gcp-project-id")x");
  f("AwsAccountId", AwsAccountId,
    R"x(cli:"aws-account-id" usage:"The AWS account ID to list secrets from. Required when the connector spans multiple account IDs" json:"aws-account-id")x");
  f("Region", Region,
    R"x(cli:"region" usage:"The AWS region to list secrets from (AWS only). If empty, the target's region is used" json:"region")x");
  f("Search", Search, R"x(cli:"s,search" usage:"Search query used to match secret names and paths" json:"search")x");
  f("PageSize", PageSize,
    R"x(cli:"page-size" usage:"Optional: number of items requested per response. When set, response may include next_token" json:"page-size")x");
  f("PageToken", PageToken,
    R"x(cli:"page-token" usage:"Optional: continuation token returned by a previous qjn list --page-size call" json:"page-token")x");
  reflectTail(f);
}

client::RunResult qjnList::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, firstSteps(GatewayUrl));
  MORVELIN_TRY_VOID(validateGcpProjectForQJNScope(client, QjnName, GcpProjectId));
  MORVELIN_TRY(auth, authHeader(client));
  urlx::Values q;
  q["item_name"] = {QjnName};
  q["object_type"] = {objectTypeOrDefault(ObjectType)};
  addIfGiven(q, "search", Search);
  addIfGiven(q, "project_id", GcpProjectId);
  addIfGiven(q, "account_id", AwsAccountId);
  addIfGiven(q, "region", Region);
  if (PageSize > 0) {
    q["page_size"] = {std::to_string(PageSize)};
    addIfGiven(q, "page_token", PageToken);
  }
  return send<esm::ListSecretsOutput>(kList, client, url, auth, &q, ReqBody{});
}

// ---- get ----------------------------------------------------------------------------

qjnGet::qjnGet() : qjnSubCommand(kGet) {}

void qjnGet::Reflect(reflect::Fields& f) {
  reflectHead(f);
  f("SecretId", SecretId,
    R"x(cli:"*s,secret-id" nonBlank:"true" usage:"The secret id (or name, for AWS, Azure, K8s or Hashi vault targets) to get from the Pellowin" json:"secret-id")x");
  f("VersionId", VersionId,
    R"x(cli:"version-id" usage:"The version id (if not specified, will retrieve the last version)" json:"version-id")x");
  f("Namespace", Namespace, R"x(cli:"namespace" usage:"The namespace (relevant for Hashi vault target)" json:"namespace")x");
  f("GcpProjectId", GcpProjectId,
    R"x(cli:"gcp-project-id" usage:"The GCP project the secret resides in (GCP only). Used when getting a secret by name in a connector that spans multiple projects or uses folder/organization scope" json:"gcp-project-id")x");
  f.Embed("qjnSecretPlace", static_cast<qjnSecretPlace&>(*this));
  f("SelectedRepositories", SelectedRepositories,
    R"x(cli:"selected-repositories" usage:"GitHub selected repositories. For repository scope: repo name. For repository-environment scope: repo/env (format: repo-name/env-name). Required when multiple repos/envs configured" json:"selected-repositories")x");
  reflectTail(f);
}

client::RunResult qjnGet::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, firstSteps(GatewayUrl));
  if (!SecretId.starts_with("projects/"))
    MORVELIN_TRY_VOID(validateGcpProjectForQJNScope(client, QjnName, GcpProjectId));
  MORVELIN_TRY(auth, authHeader(client));
  urlx::Values q;
  q["item_name"] = {QjnName};
  q["version_id"] = {VersionId};
  q["namespace"] = {Namespace};
  q["object_type"] = {objectTypeOrDefault(ObjectType)};
  if (!GcpProjectId.empty()) {
    q["secret_name"] = {SecretId};
    q["project_id"] = {GcpProjectId};
  } else {
    q["secret_id"] = {SecretId};
  }
  addIfGiven(q, "account_id", AwsAccountId);
  addIfGiven(q, "region", Region);
  addIfGiven(q, "selected_repositories", SelectedRepositories);
  return send<esm::GetSecretOutput>(kGet, client, url, auth, &q, ReqBody{});
}

// ---- delete -------------------------------------------------------------------------

qjnDelete::qjnDelete() : qjnSubCommand(kDelete) {}

void qjnDelete::Reflect(reflect::Fields& f) {
  reflectHead(f);
  f("SecretId", SecretId,
    R"x(cli:"*s,secret-id" nonBlank:"true" usage:"The pellowin secrets id (or name, for AWS, Azure, K8s or Hashi vault targets) to delete" json:"secret-id")x");
  f.Embed("qjnSecretPlace", static_cast<qjnSecretPlace&>(*this));
  f("Namespace", Namespace, R"x(cli:"namespace" usage:"The namespace (relevant for Hashi vault target)" json:"namespace")x");
  f("SelectedRepositories", SelectedRepositories,
    R"x(cli:"selected-repositories" usage:"GitHub selected repositories. For repository scope: repo name. For repository-environment scope: repo/env (format: repo-name/env-name). Required when multiple repos/envs configured" json:"selected-repositories")x");
  f("ForceDelete", ForceDelete,
    R"x(cli:"force-delete" dft:"false" usage:"Force delete objects that are soft deleted by default (relavent only for Azure target)" json:"force-delete")x");
  reflectTail(f);
}

client::RunResult qjnDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, firstSteps(GatewayUrl));
  MORVELIN_TRY(auth, authHeader(client));
  esm::DeleteSecretInSMSRequest body;
  body.ItemName = QjnName;
  body.SecretId = SecretId;
  body.Region = Region;
  body.Account = AwsAccountId;
  body.Namespace = Namespace;
  body.ForceDelete = ForceDelete;
  body.ObjectType = objectTypeOrDefault(ObjectType);
  body.SelectedRepositories = SelectedRepositories;
  return send<esm::DeleteSecretOutput>(kDelete, client, url, auth, nullptr, ReqBody::Of(body));
}

// ---- registration -------------------------------------------------------------------

void RegisterQjnCommands(client::Registry& r) {
  r.Register("qjn", [] { return std::make_unique<qjnCommand>(); });
  r.RegisterMember({"qjn", "create"}, [] { return std::make_unique<qjnCreate>(); }, {"qjn-create"});
  r.RegisterMember({"qjn", "update"}, [] { return std::make_unique<qjnUpdate>(); }, {"qjn-update"});
  r.RegisterMember({"qjn", "list"}, [] { return std::make_unique<qjnList>(); }, {"qjn-list"});
  r.RegisterMember({"qjn", "get"}, [] { return std::make_unique<qjnGet>(); }, {"qjn-get"});
  r.RegisterMember({"qjn", "delete"}, [] { return std::make_unique<qjnDelete>(); }, {"qjn-delete"});
}

}  // namespace morvelin::commands
