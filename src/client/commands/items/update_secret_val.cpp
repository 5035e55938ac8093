#include "client/commands/items/update_secret_val.h"

#include <fmt/format.h>

#include "cli/context.h"
#include "client/cache/item_metadata.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/registry.h"

namespace morvelin::commands {

Result<void> updateSecretVal::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", keepVersion.KeepPrevVersion));
  if (isPasswordKind()) return common.validatePasswordFields();
  MORVELIN_TRY_VOID(common.validateNonPasswordFields(curl));
  return common.validateFormat();
}

client::RunResult updateSecretVal::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  if (MultilineValue) common.Value = expandMultiline(common.Value);
  std::string value = common.Value;
  if (isPasswordKind()) {
    MORVELIN_TRY(built, buildPasswordValue(common.passwordParams));
    value = built.first;
    displayMetadata = built.second;
  }

  types::UpdateSecretValueInput in;
  in.SecretName = SecretName;
  in.NewSecretValue = value;
  in.Format = types::StaticSecretFormat(common.Format);
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, ProtectionKey, curl);
  in.CreateNewVersion = processKeepPrevVersionCommandParam(keepVersion.KeepPrevVersion, NewVersion);
  in.PasswordUsername = common.passwordParams.Username;
  in.Websites = common.passwordParams.Websites;
  in.ItemAccessibility = itemAccessibility.GetItemAccessibility();
  in.DisplayMetadata = displayMetadata;
  in.LastVersionNumber = LastVersion;
  if (auto r = client->UpdateSecretValue(in); !r) return Wrapf(r.error(), "failed to update secret value: {}");
  client::cache::InvalidateItemMetadata({SecretName});

  out = UpdateSecretValOutput{SecretName};
  return client::RunResult::Of(*out);
}

Result<void> updateSecretVal::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("The value of secret {} was successfully updated\n", fctx.Color().Bold(out->Name)));
  return {};
}

void RegisterUpdateSecretVal(client::Registry& r) {
  r.Register("update-secret-val", [] { return std::make_unique<updateSecretVal>(); });
}

}  // namespace morvelin::commands
