#include "client/commands/folders/esm_commands.h"

#include <utility>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/commands/folders/create_qjn.h"
#include "client/commands/folders/printable.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/types/item_operations.h"
#include "infra/types/secret_sync.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {


namespace {

// ---- the request table ----------------------------------------------------------------

struct esmRequest {
  const char* method;
  const char* path;
  const char* description;
  int status;
  const char* failure;          // the request's failure, wrapping the error
  const char* decodeFailure;    // the reply's failure, wrapping the error
};

const esmRequest kCreateESM{"POST", "/api/item/external-secrets", "create External Secrets Manager", 201,
                            "failed to create External Secrets Manager: {}", "failed to unmarshal the response: {}"};
const esmRequest kEsmCreate{"POST", "/api/item/external-secrets/secret", "create external secret", 201,
                            "failed to create external secret: {}",
                            "failed to unmarshal create external secret response: {}"};
const esmRequest kEsmUpdate{"PUT", "/api/item/external-secrets/secret", "update external secret", 200,
                            "failed to update external secret: {}",
                            "failed to unmarshal update external secret response: {}"};
const esmRequest kEsmList{"GET", "/api/item/external-secrets/secret/list", "list external secrets", 200,
                          "failed to list external secrets: {}",
                          "failed to unmarshal list external secrets response: {}"};
const esmRequest kEsmGet{"GET", "/api/item/external-secrets/secret", "get external secret", 200,
                         "failed to get external secret: {}", "failed to unmarshal get external secret response: {}"};
const esmRequest kEsmDelete{"DELETE", "/api/item/external-secrets/secret", "delete external secret", 200,
                            "failed to delete external secret: {}",
                            "failed to unmarshal delete external secret response: {}"};

// One row sent to the gateway with the caller's credentials; the reply read
// as `Reply`.
template <class Reply>
Result<Reply> sendEsm(const esmRequest& row, sdk::Client* client, std::string gatewayUrl, const urlx::Values* query,
                      ReqBody body) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  auto reply = doMorvelinReq(row.method, gatewayUrl, row.path, row.description, query, body, &*auth, {row.status});
  if (reply.Err) return Fail(Wrapf(*reply.Err, fmt::runtime(row.failure)));
  Reply out;
  if (auto r = json::Unmarshal(reply.Body, out); !r) return Fail(Wrapf(r.error(), fmt::runtime(row.decodeFailure)));
  return out;
}

template <class Reply>
client::RunResult asResult(Result<Reply> r) {
  if (!r) return r.error();
  return client::RunResult::Of(std::move(*r));
}

}  // namespace

// ---- create-esm -----------------------------------------------------------------------

void CreateESM::Reflect(reflect::Fields& f) {
  f("ESMName", ESMName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"External Secrets Manager name" json:"name")x");
  f("GatewayURL", GatewayURL,
    R"x(cli:"u,gateway-url" usage:"Gateway URL (Configuration Management port)" dft:"http://localhost:8000" ignoreDft:"true")x");
  f("Description", Description, R"x(cli:"description" usage:"Description of the object" json:"description")x");
  f("Tags", Tags,
    R"x(cli:"t,tag" usage:"Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2" json:"tags")x");
  f("TargetToAssociate", TargetToAssociate,
    R"x(cli:"*a,target-to-associate" nonBlank:"true" usage:"Target External Secrets Manager to connect" json:"target-to-associate")x");
  f("AzureVault", AzureVault,
    R"x(cli:"v,azure-kv-name" usage:"Azure Key Vault name (Relevant only for Azure targets)" json:"azure-kv-name")x");
  f("K8sNamespace", K8sNamespace,
    R"x(cli:"s,k8s-namespace" usage:"K8s namespace (Relevant to Kubernetes targets)" json:"k8s-namespace")x");
  f("GcpProjectId", GcpProjectId,
    R"x(cli:"gcp-project-id" usage:"GCP Project ID (Relevant only for GCP targets)" json:"gcp-project-id")x");
  f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> CreateESM::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(refuseConnectorTags(Tags, "create-esm"));
  return validateInputIsBool("delete-protection", GetObjectProtected());
}

client::RunResult CreateESM::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(refuseConnectorTags(Tags, "create-esm"));
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", GetObjectProtected()));
  types::CreateExternalSecretItemInput body;
  body.Name = ESMName;
  utils::TrimSpacesInObjectName(body.Name);
  body.Metadata = Description;
  body.TargetToAssociate = TargetToAssociate;
  body.AzureVault = AzureVault;
  body.K8sNamespace = K8sNamespace;
  body.ItemProtected = GetObjectProtectedPtr();
  body.GcpParams.GcpProjectId = GcpProjectId;
  MORVELIN_TRY(created, sendEsm<types::CreateItemOutput>(kCreateESM, client, GatewayURL, nullptr, ReqBody::Of(body)));
  out = CreateESMOutput{body.Name, created.ItemId};
  return client::RunResult::Of(*out);
}

Result<void> CreateESM::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("External Secrets Manager {} successfully created\n", fctx.Color().Bold(ESMName));
  return {};
}

// ---- the esm group --------------------------------------------------------------------

void EsmBaseCommand::reflectBase(reflect::Fields& f) {
  f("ExternalSecretManagerName", ExternalSecretManagerName,
    R"x(cli:"*n,esm-name" nonBlank:"true" prefixed:"true" usage:"Name of the External Secrets Manager item" json:"esm-name")x");
  f("GatewayUrl", GatewayUrl,
    R"x(cli:"u,gateway-url" usage:"Gateway URL (Configuration Management port)" dft:"http://localhost:8000" ignoreDft:"true")x");
}

void EsmBaseCommand::reflectTail(reflect::Fields& f) {
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

void esmValueFlags::Reflect(reflect::Fields& f) {
  f("Value", Value, R"x(cli:"*v,value" usage:"Value of the external secret item, either text or base64 encoded binary" json:"value")x");
  f("BinaryValue", BinaryValue,
    R"x(cli:"b,binary-value" dft:"false" usage:"Use this option if the external secret value is a base64 encoded binary" json:"binary-value")x");
  f("Description", Description,
    R"x(cli:"description" usage:"Description of the external secret item" json:"description")x");
  f("Tags", Tags,
    R"x(cli:"tags" usage:"A comma-separated list of tags attached to this secret. To specify multiple tags use argument multiple times: --tags tag1=value1 --tags tag2=value2" json:"tags")x");
}

void esmCreate::Reflect(reflect::Fields& f) {
  reflectBase(f);
  f("SecretName", SecretName, R"x(cli:"*s,secret-name" nonBlank:"true" usage:"Name for the new external secret" json:"secret-name")x");
  f.Embed("esmValueFlags", static_cast<esmValueFlags&>(*this));
  reflectTail(f);
}

client::RunResult esmCreate::Run(const client::RunContext&, sdk::Client* client, bool) {
  esm::CreateSecretInSMSRequest body;
  body.ItemName = ExternalSecretManagerName;
  body.SecretName = SecretName;
  body.Value = Value;
  body.BinaryValue = BinaryValue;
  body.Description = Description;
  body.Tags = Tags;
  auto reply = sendEsm<esm::CreateSecretOutput>(kEsmCreate, client, GatewayUrl, nullptr, ReqBody::Of(body));
  if (!reply) return reply.error();
  return createSecretOutcome(std::move(*reply), SecretName);
}

void esmUpdate::Reflect(reflect::Fields& f) {
  reflectBase(f);
  f("SecretId", SecretId,
    R"x(cli:"*s,secret-id" nonBlank:"true" usage:"The secret id (or name, for AWS, Azure or K8s targets) to update" json:"secret-id")x");
  f.Embed("esmValueFlags", static_cast<esmValueFlags&>(*this));
  reflectTail(f);
}

client::RunResult esmUpdate::Run(const client::RunContext&, sdk::Client* client, bool) {
  esm::UpdateSecretInSMSRequest body;
  body.ItemName = ExternalSecretManagerName;
  body.SecretId = SecretId;
  body.Value = Value;
  body.BinaryValue = BinaryValue;
  body.Description = Description;
  body.Tags = Tags;
  return asResult(sendEsm<esm::UpdateSecretOutput>(kEsmUpdate, client, GatewayUrl, nullptr, ReqBody::Of(body)));
}

void esmList::Reflect(reflect::Fields& f) {
  reflectBase(f);
  reflectTail(f);
}

// One page: the gateway's next token is shown, never followed.
client::RunResult esmList::Run(const client::RunContext&, sdk::Client* client, bool) {
  urlx::Values query;
  query["item_name"] = {ExternalSecretManagerName};
  return asResult(sendEsm<esm::ListSecretsOutput>(kEsmList, client, GatewayUrl, &query, ReqBody{}));
}

void esmGet::Reflect(reflect::Fields& f) {
  reflectBase(f);
  f("SecretId", SecretId,
    R"x(cli:"*s,secret-id" nonBlank:"true" usage:"The secret id (or name, for AWS, Azure or K8s targets) to get from the External Secrets Manager" json:"secret-id")x");
  reflectTail(f);
}

client::RunResult esmGet::Run(const client::RunContext&, sdk::Client* client, bool) {
  urlx::Values query;
  query["item_name"] = {ExternalSecretManagerName};
  query["secret_id"] = {SecretId};
  return asResult(sendEsm<esm::GetSecretOutput>(kEsmGet, client, GatewayUrl, &query, ReqBody{}));
}

void esmDelete::Reflect(reflect::Fields& f) {
  reflectBase(f);
  f("SecretId", SecretId,
    R"x(cli:"*s,secret-id" nonBlank:"true" usage:"The secret id (or name, for AWS, Azure or K8s targets) to delete" json:"secret-id")x");
  reflectTail(f);
}

client::RunResult esmDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  esm::DeleteSecretInSMSRequest body;
  body.ItemName = ExternalSecretManagerName;
  body.SecretId = SecretId;
  return asResult(sendEsm<esm::DeleteSecretOutput>(kEsmDelete, client, GatewayUrl, nullptr, ReqBody::Of(body)));
}

}  // namespace morvelin::commands
