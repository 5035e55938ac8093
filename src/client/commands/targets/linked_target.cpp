#include "client/commands/targets/linked_target.h"

#include <vector>

#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/secure_access.h"
#include "client/commands/common/util.h"
#include "client/optional_values.h"
#include "core/strconv.h"
#include "infra/types/target_types.h"
#include "infra/utils/utils.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

namespace {

std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    out.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

std::string joinKeys(const LinkedHosts& hosts) {
  std::string out;
  for (const auto& [host, _] : hosts) out += (out.empty() ? "" : ",") + host;
  return out;
}

std::string joinList(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

Result<void> checkLinkedDetails(LinkedHosts hosts, types::TargetTypeDetailsInput& details) {
  details = types::TargetTypeDetailsInput{};
  details.LinkedTargetDetails.emplace().Hosts = std::move(hosts);
  return targets::ValidateTargetRequiredParams("linked", &details);
}

// The create request of a linked target, flat or group: built here rather
// than by the create template, since a linked target has no protection key
// (not even the gateway's default one in relay context).
types::CreateTargetInput linkedCreateInput(const std::string& name, const std::string& description,
                                           const LinkedTargetDetails& params, types::TargetTypeDetailsInput details) {
  types::CreateTargetInput in;
  in.Name = name;
  in.Comment = description;
  in.TargetType = types::TargetType("linked");
  in.TargetSubType = types::TargetSubType(params.HostType);
  in.TargetDetails = std::move(details);
  in.ParentTargetName = params.ParentTargetName;
  return in;
}

}  // namespace

LinkedHosts ConvertHostsToMap(std::string_view text) {
  LinkedHosts out;
  for (const auto& piece : splitAtCommas(text)) {
    size_t semi = piece.find(';');
    std::string host = utils::TrimSpace(piece.substr(0, semi));
    if (host.empty()) continue;
    out[host] = semi == std::string::npos ? "" : piece.substr(semi + 1);
  }
  return out;
}

Result<void> validateHostType(const std::string& parentTargetName, const std::string& hostType) {
  if (!parentTargetName.empty() || hostType.empty()) return {};
  if (!types::TargetType(hostType).IsLinkedAbleTargetType()) return Fail("invalid linked target type {}", hostType);
  return {};
}

Result<void> validateParentTarget(sdk::Client& client, const std::string& parentTargetName,
                                  const std::string& hostType) {
  if (parentTargetName.empty()) return {};
  auto parent = client.GetTarget({.Name = parentTargetName});
  if (!parent) {
    return Fail("failed to get the requested parent target: {}, Error: {}", parentTargetName, parent.error().Message());
  }
  const types::TargetType type = parent->Target ? parent->Target->TargetType : types::TargetType();
  if (!type.IsLinkedAbleTargetType()) {
    return Fail("associating a {} type Target as Parent to Linked Target is not permitted", type.str());
  }
  if (type.IsLdapTargetType() && hostType != "ssh" && hostType != "windows") {
    if (hostType.empty()) return Fail("linked target with LDAP parent requires --type to be 'ssh' or 'windows'");
    return Fail("linked target with LDAP parent requires --type to be 'ssh' or 'windows', got {}",
                strconv::Quote(hostType));
  }
  return {};
}

Result<void> LinkedTargetDetails::validateLinkedTargetParam() const {
  if (Hosts.empty()) return Fail("hosts must not be empty");
  if (ConvertHostsToMap(Hosts).size() > types::kMaxLinkedTargetHosts) {
    return Fail("linked target could contain up to {} hosts", types::kMaxLinkedTargetHosts);
  }
  return validateHostType(ParentTargetName, HostType);
}

Result<LinkedHosts> LinkedTargetDetails::getLinkedTargetHosts(sdk::Client& client, const std::string& name,
                                                              const std::string& addHosts,
                                                              const std::string& removeHosts) const {
  auto stored = client.GetTargetDetails({.Name = name});
  if (!stored) return Fail("failed to get target details, Error: {}", stored.error().Message());
  if (!stored->Value || !stored->Value->LinkedTargetDetails) return Fail("target does not contain Linked target data");
  LinkedHosts hosts = stored->Value->LinkedTargetDetails->Hosts.value_or(LinkedHosts{});
  if (!Hosts.empty()) return ConvertHostsToMap(Hosts);
  if (addHosts.empty() && removeHosts.empty()) return hosts;

  if (!addHosts.empty()) {
    const LinkedHosts added = ConvertHostsToMap(addHosts);
    std::vector<std::string> existing;
    for (const auto& [host, _] : added)
      if (hosts.contains(host)) existing.push_back(host);
    if (!existing.empty()) {
      return Fail("invalid parameter - AddHosts {}. The following host(s) already exist: {}", joinKeys(added),
                  joinList(existing));
    }
    for (const auto& [host, description] : added) hosts[host] = description;
  }
  if (!removeHosts.empty()) {
    std::vector<std::string> names;
    for (auto& n : unique(splitAtCommas(removeHosts)))
      if (!n.empty()) names.push_back(std::move(n));
    bool any = false;
    for (const auto& n : names) any = any || hosts.contains(n);
    if (!any) return Fail("invalid parameter - RemoveHosts {}. The following host(s) does not exist", joinList(names));
    for (const auto& n : names) hosts.erase(n);
  }
  return hosts;
}

// ---- create-linked-target ------------------------------------------------------

void createLinkedTarget::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Linked Target name" json:"name")");
  f.Embed("LinkedTargetDetails", Params);
  f("Description", Description, R"(cli:"description" usage:"Description of the object" json:"description")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> createLinkedTarget::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  return Params.validateLinkedTargetParam();
}

client::RunResult createLinkedTarget::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::TargetTypeDetailsInput details;
  if (auto r = checkLinkedDetails(ConvertHostsToMap(Params.Hosts), details); !r) return r.error();
  if (auto r = validateParentTarget(*client, Params.ParentTargetName, Params.HostType); !r) return r.error();
  auto in = linkedCreateInput(TargetName, Description, Params, std::move(details));
  auto created = client->CreateTarget(in);
  if (!created) return Wrapf(created.error(), "failed to create target: {}");
  out = createLinkedTargetOutput{created->TargetID};
  return client::RunResult::Of(*out);
}

Result<void> createLinkedTarget::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.String(fmt::format("A new target named {} was successfully created\n", fctx.Color().Bold(TargetName)));
  return {};
}

// ---- update-linked-target ------------------------------------------------------

void updateLinkedTarget::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Linked Target name" json:"name")");
  f("NewTargetName", NewTargetName,
    R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New Linked Target name" json:"new-name")");
  f.Embed("LinkedTargetDetails", Params);
  f("AddHosts", AddHosts,
    R"(cli:"add-hosts" usage:"A comma seperated list of new server hosts and server descriptions joined by semicolon ';' that will be added to the Linked Target hosts." json:"add-hosts")");
  f("RemoveHosts", RemoveHosts,
    R"(cli:"rm-hosts" usage:"Comma separated list of existing hosts that will be removed from Linked Target hosts." json:"rm-hosts")");
  f("Description", Description, R"(cli:"description" usage:"Description of the object" json:"description")");
  f.Embed("KeepVersion", Keep);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> updateLinkedTarget::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
  if (!Params.Hosts.empty() && (!AddHosts.empty() || !RemoveHosts.empty())) {
    return Fail("using Hosts param with conjunction of AddHosts and/or RemoveHosts param is not allowed");
  }
  return validateHostType(Params.ParentTargetName, Params.HostType);
}

client::RunResult updateLinkedTarget::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  const std::string newName = NewTargetName.empty() ? TargetName : NewTargetName;
  if (auto r = validateParentTarget(*client, Params.ParentTargetName, Params.HostType); !r) return r.error();
  auto hosts = Params.getLinkedTargetHosts(*client, TargetName, AddHosts, RemoveHosts);
  if (!hosts) return hosts.error();
  types::TargetTypeDetailsInput details;
  if (auto r = checkLinkedDetails(std::move(*hosts), details); !r) return r.error();

  types::UpdateTargetInput in;
  in.Name = TargetName;
  in.NewName = newName;
  in.NewComment = Description;
  in.TargetType = types::TargetType("linked");
  if (auto r = client->UpdateTarget(in); !r) return Wrapf(r.error(), "failed to update target: {}");

  types::UpdateTargetDetailsInput di;
  di.Name = newName;
  if (!Keep.KeepPrevVersion.empty()) di.CreateNewVersion = client::ParseStrictBool(Keep.KeepPrevVersion);
  di.NewDetails = std::move(details);
  di.ParentTargetName = Params.ParentTargetName;
  di.TargetSubType = types::TargetSubType(Params.HostType);
  if (auto r = client->UpdateTargetDetails(di); !r) return Wrapf(r.error(), "failed to update target details: {}");
  out = updateLinkedTargetOutput{};
  return client::RunResult::Of(*out);
}

Result<void> updateLinkedTarget::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.String(fmt::format("Target {} was successfully updated\n", fctx.Color().Bold(TargetName)));
  return {};
}

// ---- target create linked --------------------------------------------------------

void targetCreateLinked::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Linked Target name" json:"name")");
  f.Embed("LinkedTargetDetails", Params);
  f.Embed("DescriptionWrapper", Description);
  f.Embed("TargetGeneralDetails", General);
  f.Embed("ObjectProtected", Protected);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> targetCreateLinked::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
  return Params.validateLinkedTargetParam();
}

client::RunResult targetCreateLinked::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::TargetTypeDetailsInput details;
  if (auto r = checkLinkedDetails(ConvertHostsToMap(Params.Hosts), details); !r) return r.error();
  if (auto r = validateParentTarget(*client, Params.ParentTargetName, Params.HostType); !r) return r.error();
  auto in = linkedCreateInput(TargetName, Description.GetDescription(), Params, std::move(details));
  in.General = General.GetTargetGeneralAttr();
  in.DeleteProtection = Protected.GetObjectProtectedPtr();
  auto created = client->CreateTarget(in);
  if (!created) return Wrapf(created.error(), "failed to create target: {}");
  out = targetCreateOutput{created->TargetID};
  return client::RunResult::Of(*out);
}

Result<void> targetCreateLinked::Output(const client::RunContext&, cli::Context& fctx) {
  return targetCreateCommonOutput(TargetName, showWarning, cliContext, fctx);
}

// ---- target update linked --------------------------------------------------------

void targetUpdateLinked::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Linked Target name" json:"name")");
  f("NewTargetName", NewTargetName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New Linked Target name" json:"new-name")");
  f.Embed("LinkedTargetDetails", Params);
  f("AddHosts", AddHosts,
    R"(cli:"add-hosts" usage:"A comma seperated list of new server hosts and server descriptions joined by semicolon ';' that will be added to the Linked Target hosts." json:"add-hosts")");
  f("RemoveHosts", RemoveHosts,
    R"(cli:"rm-hosts" usage:"Comma separated list of existing hosts that will be removed from Linked Target hosts." json:"rm-hosts")");
  f.Embed("DescriptionWrapper", Description);
  f.Embed("TargetGeneralDetails", General);
  f.Embed("ObjectProtected", Protected);
  f.Embed("KeepVersion", Keep);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> targetUpdateLinked::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  descriptionGiven = fctx.IsSet({"--description"});
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
  if (!Params.Hosts.empty() && (!AddHosts.empty() || !RemoveHosts.empty())) {
    return Fail("using Hosts param with conjunction of AddHosts and/or RemoveHosts param is not allowed");
  }
  return validateHostType(Params.ParentTargetName, Params.HostType);
}

client::RunResult targetUpdateLinked::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = validateParentTarget(*client, Params.ParentTargetName, Params.HostType); !r) return r.error();
  auto hosts = Params.getLinkedTargetHosts(*client, TargetName, AddHosts, RemoveHosts);
  if (!hosts) return hosts.error();
  targetUpdateSteps steps;
  if (auto r = checkLinkedDetails(std::move(*hosts), steps.details); !r) return r.error();
  steps.name = TargetName;
  steps.newName = NewTargetName;
  steps.trimNewName = false;
  if (descriptionGiven) steps.description = Description.GetDescription();
  steps.general = General.GetTargetGeneralAttr();
  steps.deleteProtection = Protected.GetObjectProtectedPtr();
  steps.keepPrevVersion = processKeepPrevVersionCommandParam(Keep.KeepPrevVersion, false);
  steps.targetType = "linked";
  steps.subType = Params.HostType;
  steps.parentTargetName = Params.ParentTargetName;
  steps.detailsError = kDetailsUpdateFailed;
  // Not relayed for the sequence: a linked target has no key, and an empty
  // key must not be replaced by the gateway's default one.
  if (auto r = updateTargetInTwoSteps(*client, steps, false); !r) return r.error();
  out = targetUpdateOutput{};
  return client::RunResult::Of(*out);
}

Result<void> targetUpdateLinked::Output(const client::RunContext&, cli::Context& fctx) {
  return targetUpdateCommonOutput(TargetName, showWarning, cliContext, fctx);
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::createLinkedTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateLinkedTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateLinked)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateLinked)
