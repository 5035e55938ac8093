#include "client/commands/targets/target_commands.h"

#include "infra/utils/utils.h"

namespace morvelin::commands {

Result<void> targetCommonOutput(std::string_view format, const std::string& name, bool showWarning, bool cliContext,
                                cli::Context& fctx) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  if (showWarning) {
    fctx.Printf("{}", fctx.Color().Yellow("[Warning] Using credentials on the command line interface can be insecure\n"));
  }
  fctx.String(fmt::format(fmt::runtime(format), fctx.Color().Bold(name)));
  return {};
}

Result<void> targetCreateCommonOutput(const std::string& name, bool showWarning, bool cliContext,
                                      cli::Context& fctx) {
  return targetCommonOutput("A new target named {} was successfully created\n", name, showWarning, cliContext, fctx);
}

Result<void> targetUpdateCommonOutput(const std::string& name, bool showWarning, bool cliContext,
                                      cli::Context& fctx) {
  return targetCommonOutput(kTargetUpdatedLine, name, showWarning, cliContext, fctx);
}

std::string_view targetKeyTag(keyHelp h) {
  switch (h) {
    case keyHelp::Standard:
      return R"(cli:"k,key" usage:"Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used" json:"key")";
    case keyHelp::StandardDot:
      return R"(cli:"k,key" usage:"Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used." json:"key")";
    case keyHelp::Artifactory:
      return R"x(cli:"k,key" usage:"The name of a key used to encrypt the target secret value (if empty, the account default protectionKey key will be used)" json:"key")x";
    case keyHelp::Azure:
      return R"(cli:"k,key" usage:"Key name. The key is used to encrypt the target secret value. If the key name is not specified, the account default protection key is used" json:"key")";
    case keyHelp::Same:
      break;
  }
  return {};
}

std::string flatTargetCommandName(std::string_view verb, const targetKindRow& row) {
  return std::string(verb) + "-" + std::string(row.word) + "-target";
}

Result<void> updateTargetInTwoSteps(sdk::Client& client, const targetUpdateSteps& steps, bool curl) {
  // A failed request, with the caller's undo run and its failure told beside.
  auto failed = [&steps](Error e) -> Error {
    if (!steps.undo) return e;
    auto undone = steps.undo();
    if (undone) return e;
    return Error(e.Message() + " (" + undone.error().Message() + ")", undone.error());
  };
  std::string newName = steps.newName;
  if (newName.empty()) {
    newName = steps.name;
  } else if (steps.trimNewName) {
    utils::TrimSpacesInObjectName(newName);
  }
  // An update that does not name a description keeps the stored one.
  std::string comment;
  if (steps.description) {
    comment = *steps.description;
  } else {
    auto current = client.GetTarget({.Name = steps.name});
    if (!current) return Fail(failed(Wrapf(current.error(), "failed to obtain the target: {}")));
    if (current->Target) comment = current->Target->Comment;
  }
  types::UpdateTargetInput in;
  in.Name = steps.name;
  in.NewName = newName;
  in.NewComment = comment;
  in.TargetType = types::TargetType(steps.targetType);
  in.General = steps.general;
  in.DeleteProtection = steps.deleteProtection;
  if (auto r = client.UpdateTarget(in); !r) return Fail(failed(Wrapf(r.error(), "failed to update target: {}")));

  auto details = buildUpdateTargetInput(&client, newName, steps.protectionKey, steps.keepPrevVersion, curl,
                                        steps.details, steps.subType);
  details.ParentTargetName = steps.parentTargetName;
  if (auto r = client.UpdateTargetDetails(details); !r) {
    return Fail(failed(Error(std::string(steps.detailsError) + r.error().Message(), r.error())));
  }
  return {};
}

}  // namespace morvelin::commands
