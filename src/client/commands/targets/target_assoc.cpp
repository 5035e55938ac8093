#include "client/commands/targets/target_assoc.h"

#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/classic_key_assoc.h"

namespace morvelin::commands {

void deleteTargetAssociation::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Item name" json:"name")");
  f("AssocID", AssocID,
    R"(cli:"id,assoc-id" nonBlank:"true" usage:"The association id to be deleted. Not required if target name specified" json:"assoc-id")");
  f("TargetName", TargetName,
    R"(cli:"t,target-name" nonBlank:"true" usage:"The target name with which association will be deleted" json:"target-name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> deleteTargetAssociation::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (AssocID.empty() && TargetName.empty()) return Fail("Missing: association id OR target-name and item-name ");
  return {};
}

client::RunResult deleteTargetAssociation::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (AssocID.empty()) {
    auto target = client->GetTarget({.Name = TargetName});
    if (!target) return Wrapf(target.error(), "failed to delete association : {}");
    const types::TargetItemAssociation* assoc = target->Target ? target->Target->FindTargetItemAssoc(ItemName) : nullptr;
    // Without an association there is nothing to delete, and an empty id
    // must never reach the deletion.
    if (assoc == nullptr || assoc->AssociationID.empty())
      return Error(fmt::format("association between target '{}' and item '{}' not found", TargetName, ItemName));
    AssocID = assoc->AssociationID;
  }
  auto item = client->DescribeItem({.Name = ItemName});
  if (!item) return item.error();
  Result<void> deleted;
  if (item->Item && item->Item->ItemType == "CLASSIC_KEY") {
    deleted = commands::RemoveClassicKeyTargetAssoc(*client, ItemName, AssocID, 0);
  } else if (auto r = client->DeleteTargetItemAssoc({.AssociationID = AssocID}); !r) {
    deleted = Fail(r.error());
  }
  if (!deleted) return Wrapf(deleted.error(), "failed to delete association '{}': {}", AssocID);
  out = types::DeleteTargetItemAssocOutput{};
  return client::RunResult::Of(*out);
}

Result<void> deleteTargetAssociation::Output(const client::RunContext&, cli::Context& fctx) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.String(fmt::format("Association {} was successfully deleted\n", fctx.Color().Bold(AssocID)));
  return {};
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::deleteTargetAssociation)
