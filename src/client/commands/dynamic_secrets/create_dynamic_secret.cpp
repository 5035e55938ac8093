#include "client/commands/dynamic_secrets/create_dynamic_secret.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/strconv.h"
#include "infra/types/dynamic_secret_ops.h"

namespace morvelin::commands {

namespace {
constexpr const char* kProducerDocsLink = "https://docs.morvelin.io/docs/dynamic-secrets-through-the-gateway";
}  // namespace

Result<void> createDynamicSecret::PreRun(const client::RunContext&, cli::Context&, bool) {
  // A protection word that is not a boolean is refused, not dropped.
  return validateInputIsBool("delete-protection", ObjectProtected.GetObjectProtected());
}

client::RunResult createDynamicSecret::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  types::CreateDynamicSecretInput in;
  in.Name = DynamicSecretName;
  in.Metadata = Description.GetDescription();
  in.Tags = Tag.Tags;
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, ProtectionKey, curl);
  if (auto p = strconv::ParseBool(ObjectProtected.GetObjectProtected())) in.ItemProtected = *p;
  if (auto r = client->CreateDynamicSecret(in); !r) {
    return Error(Wrapf(r.error(), "failed to create dynamic secret: {}"));
  }
  out = createDynamicSecretOutput{};
  return client::RunResult::Of(*out);
}

Result<void> createDynamicSecret::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("A new dynamic secret was successfully created\n");
  fctx.Printf("{}\n", fctx.Color().Bold(std::string("You need to create a dynamic-secret-producer: ") +
                                        kProducerDocsLink));
  return {};
}

}  // namespace morvelin::commands
