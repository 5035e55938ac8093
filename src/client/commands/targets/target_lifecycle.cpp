#include "client/commands/targets/target_lifecycle.h"

#include <fmt/format.h>

#include <set>

#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/util.h"
#include "client/optional_values.h"
#include "core/page_tokens.h"
#include "core/urlx.h"
#include "infra/morvelin_api/duz/records.h"
#include "client/commands/common/classic_key_assoc.h"

namespace morvelin::commands {

namespace {

constexpr const char* kAccountDefaultKeyMark = "__account-def-secrets-key__";

Result<void> outputLine(bool cliContext, cli::Context& fctx, std::string_view format, const std::string& value) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.String(fmt::format(fmt::runtime(format), fctx.Color().Bold(value)));
  return {};
}

// The certificate password of a provisioning association travels to the
// gateway as an attribute; a printed target never shows it.
void maskAssociationSecrets(types::Target& t) {
  for (auto& assoc : t.TargetItemsAssoc) {
    if (auto it = assoc.Attributes.find("pfx_password"); it != assoc.Attributes.end() && !it->second.empty())
      it->second = "*** MASKED ***";
  }
}

}  // namespace

Result<std::vector<types::TargetType>> targetTypesOf(const std::vector<std::string>& given) {
  const auto& known = types::AllTargetTypes();
  std::vector<types::TargetType> out;
  for (const auto& t : given) {
    auto it = known.find(t);
    if (it == known.end()) {
      std::vector<std::string> names;
      for (const auto& [name, type] : known) names.push_back(name);
      return Fail("invalid requested type '{}'; valid options are: [{}]", t, fmt::join(names, " "));
    }
    out.push_back(it->second);
  }
  return out;
}

Result<void> DeleteTargetClassicKeysAssociations(const std::string& name, sdk::Client& client) {
  MORVELIN_TRY(got, client.GetTarget({.Name = name}));
  if (!got.Target) return {};
  return commands::RemoveClassicKeysTargetAssociation(client, got.Target->TargetItemsAssoc);
}

void adjustTargetOutputBase64(types::TargetTypeDetailsInput* details) {
  if (details == nullptr) return;
  if (details->DbTargetDetails && !details->DbTargetDetails->DbPrivateKey.empty()) {
    details->DbTargetDetails->DbPrivateKey = urlx::Base64StdEncode(details->DbTargetDetails->DbPrivateKey);
  }
  if (details->GcpTargetDetails && !details->GcpTargetDetails->GCPServiceAccountKey.empty()) {
    auto [raw, b64] = GetRawAndBase64(details->GcpTargetDetails->GCPServiceAccountKey);
    details->GcpTargetDetails->GCPServiceAccountKey = raw;
    details->GcpTargetDetails->GCPServiceAccountKeyBase64 = b64;
  }
}

// ---- list, get, get-details, delete ---------------------------------------------

template <bool Flat>
void targetListCmd<Flat>::Reflect(reflect::Fields& f) {
  f("Filter", Filter, R"(cli:"filter" usage:"Filter by target name or part of it " json:"filter")");
  if constexpr (Flat) {
    f("Types", Types,
      R"(cli:"t,type" usage:"The target types list of the requested targets. In case it is empty, all types of targets will be returned. Options: [hanadb cassandra aws alicloud ssh gke eks mysql mongodb snowflake mssql redshift artifactory azure rabbitmq k8s venafi gcp oracle dockerhub cloudflare ldap github chef web salesforce postgres]" json:"type")");
  } else {
    f("Types", Types,
      R"(cli:"t,type" usage:"The target types list of the requested targets. In case it is empty, all types of targets will be returned. Options: [hanadb cassandra aws alicloud ssh gke eks mysql mongodb aerospike snowflake mssql redshift artifactory azure rabbitmq k8s venafi gcp oracle dockerhub cloudflare ldap github chef web salesforce postgres]" json:"type")");
  }
  f("PaginationToken", PaginationToken,
    R"(cli:"pagination-token" usage:"Next page reference" json:"pagination-token")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

template <bool Flat>
Result<void> targetListCmd<Flat>::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY(types, targetTypesOf(Types));
  TargetTypes = std::move(types);
  return {};
}

template <bool Flat>
client::RunResult targetListCmd<Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::ListTargetsInput in;
  in.PaginationToken = PaginationToken;
  in.Filter = Filter;
  in.TargetTypes = TargetTypes;
  auto listed = client->ListTargets(in);
  if (!listed) return Wrapf(listed.error(), "failed to list targets: {}");
  types::ListTargetsOutput out = listed->value_or(types::ListTargetsOutput{});
  for (auto& t : out.Targets) {
    t.ObjStatInfo.AccessDateToAccessDateDisplay();
    maskAssociationSecrets(t);
  }
  return client::RunResult::Of(std::move(out));
}

template <bool Flat>
void targetGetCmd<Flat>::Reflect(reflect::Fields& f) {
  f.Embed("ResourceTarget", name);
  f("ShowVersions", ShowVersions,
    R"(cli:"show-versions" usage:"Include all target versions in reply" json:"show-versions")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

template <bool Flat>
client::RunResult targetGetCmd<Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto got = client->GetTarget({.Name = name.TargetName, .AllVersions = ShowVersions});
  if (!got) return Wrapf(got.error(), "failed to obtain the target: {}");
  types::Target t = got->Target.value_or(types::Target{});
  t.ObjStatInfo.AccessDateToAccessDateDisplay();
  maskAssociationSecrets(t);
  return client::RunResult::Of(std::move(t));
}

template <bool Flat>
void targetGetDetailsCmd<Flat>::Reflect(reflect::Fields& f) {
  f.Embed("ResourceTarget", name);
  f("TargetVersion", TargetVersion, R"(cli:"v,target-version" usage:"Target version" json:"target-version")");
  f("ShowVersions", ShowVersions,
    R"(cli:"show-versions" usage:"Include all target versions in reply" json:"show-versions")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

template <bool Flat>
client::RunResult targetGetDetailsCmd<Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto got = client->GetTargetDetails({.Name = name.TargetName, .Version = TargetVersion, .AllVersions = ShowVersions});
  if (!got) return Wrapf(got.error(), "failed to obtain the target: {}");
  types::GetTargetDetailsOutput out = std::move(*got);
  if (out.Target && out.Target->ProtectionKeyName.find(kAccountDefaultKeyMark) != std::string::npos) {
    out.Target->ProtectionKeyName.clear();
  }
  if (out.Target) maskAssociationSecrets(*out.Target);
  adjustTargetOutputBase64(out.Value ? &*out.Value : nullptr);
  return client::RunResult::Of(std::move(out));
}

template <bool Flat>
void targetDeleteCmd<Flat>::Reflect(reflect::Fields& f) {
  f.Embed("ResourceTarget", name);
  f("TargetVersion", TargetVersion, R"(cli:"v,target-version" usage:"Target version" json:"target-version")");
  f("ForceDeletion", ForceDeletion,
    R"(cli:"force-deletion" usage:"Delete target even if it has associated items" json:"force-deletion")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

template <bool Flat>
client::RunResult targetDeleteCmd<Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  const std::string& target = name.TargetName;
  if (ForceDeletion) {
    if (auto r = DeleteTargetClassicKeysAssociations(target, *client); !r) {
      return Wrapf(r.error(), "failed to delete target '{}' associations to classic keys: {}", target);
    }
  }
  auto deleted =
      client->DeleteTarget({.Name = target, .TargetVersion = TargetVersion, .EnforceDeletion = ForceDeletion});
  if (!deleted) return Wrapf(deleted.error(), "failed to delete target '{}': {}", target);
  return client::RunResult::Of(targetDeleteOutput{});
}

template <bool Flat>
Result<void> targetDeleteCmd<Flat>::Output(const client::RunContext&, cli::Context& fctx) {
  return outputLine(cliContext, fctx, "Target {} was successfully deleted\n", name.TargetName);
}

template struct targetListCmd<false>;
template struct targetListCmd<true>;
template struct targetGetCmd<false>;
template struct targetGetCmd<true>;
template struct targetGetDetailsCmd<false>;
template struct targetGetDetailsCmd<true>;
template struct targetDeleteCmd<false>;
template struct targetDeleteCmd<true>;

// ---- delete-targets ---------------------------------------------------------------

void deleteTargets::Reflect(reflect::Fields& f) {
  f("Path", Path, R"(cli:"*p,path" usage:"Path to delete the targets from" json:"path")");
  f("ForceDeletion", ForceDeletion,
    R"(cli:"force-deletion" usage:"Delete target even if it has associated items" json:"force-deletion")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult deleteTargets::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (ForceDeletion) {
    // Every page of the path, so that no target beyond the first page keeps
    // its classic-key associations once the path is deleted.
    std::vector<std::string> names;
    PageTokens seen;
    std::string token;
    do {
      auto page = client->ListTargetsInPath({.Path = Path, .PaginationToken = token});
      if (!page) return Wrapf(page.error(), "failed to list targets from path '{}': {}", Path);
      token.clear();
      if (*page) {
        for (const auto& t : (*page)->Targets) names.push_back(t.TargetName);
        token = (*page)->NextPage;
      }
      if (!token.empty()) {
        if (auto again = seen.Next(token, fmt::format("failed to list targets from path '{}'", Path)); !again) {
          return Fail(again.error());
        }
      }
    } while (!token.empty());
    for (const auto& target : names) {
      if (auto r = DeleteTargetClassicKeysAssociations(target, *client); !r) {
        return Wrapf(r.error(), "failed to delete target '{}' associations to classic keys: {}", target);
      }
    }
  }
  auto deleted = client->DeleteTargetsInPath({.Path = Path, .EnforceDeletion = ForceDeletion});
  if (!deleted) return Wrapf(deleted.error(), "failed to delete targets from path '{}': {}", Path);
  return client::RunResult::Of(targetDeleteOutput{});
}

Result<void> deleteTargets::Output(const client::RunContext&, cli::Context& fctx) {
  return outputLine(cliContext, fctx, "Target(s) deleted successfully from {}\n", Path);
}

// ---- lock-target, unlock-target ---------------------------------------------------

void lockTarget::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName,
    R"(cli:"*name" nonBlank:"true" blankSays:"target name must not be empty" prefixed:"true" usage:"Target name" json:"name")");
  f("LockTTL", LockTTL, R"(cli:"lock-ttl" usage:"Lock TTL in minutes" json:"lock-ttl")");
  f("Actions", Actions, R"(cli:"actions" dft:"update,read" usage:"Comma-separated blocked actions" json:"actions")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> lockTarget::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (Actions.empty()) Actions = "update,read";
  if (LockTTL != 0) MORVELIN_TRY_VOID(duz::ValidateLockTTLBounds(LockTTL));
  return duz::ValidateLockActions(Actions);
}

client::RunResult lockTarget::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::LockTargetInput in;
  in.LockInputBase.Name = TargetName;
  in.LockTTL = LockTTL;
  in.Actions = Actions;
  if (auto r = client->LockTarget(in); !r) return r.error();
  out = lockTargetOutput{};
  return client::RunResult::Of(*out);
}

Result<void> lockTarget::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  return outputLine(cliContext, fctx, "Target {} was successfully locked\n", TargetName);
}

void unlockTarget::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName,
    R"(cli:"*name" nonBlank:"true" blankSays:"target name must not be empty" prefixed:"true" usage:"Target name" json:"name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> unlockTarget::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  return {};
}

client::RunResult unlockTarget::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::UnlockTargetInput in;
  in.LockInputBase.Name = TargetName;
  if (auto r = client->UnlockTarget(in); !r) return r.error();
  out = lockTargetOutput{};
  return client::RunResult::Of(*out);
}

Result<void> unlockTarget::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  return outputLine(cliContext, fctx, "Target {} was successfully unlocked\n", TargetName);
}

// ---- update-target ------------------------------------------------------------------

void updateTarget::Reflect(reflect::Fields& f) {
  f.Embed("ResourceTargetUpdate", Names);
  f.Embed("TargetNewDescription", Description);
  f.Embed("TargetGeneralDetails", General);
  f.Embed("ObjectProtected", Protected);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> updateTarget::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  return validateInputIsBool("delete-protection", Protected.GetObjectProtected());
}

client::RunResult updateTarget::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  const std::string& name = Names.ResourceTarget.TargetName;
  auto got = client->GetTarget({.Name = name});
  if (!got) return Wrapf(got.error(), "failed to obtain the target: {}");
  const types::Target current = got->Target.value_or(types::Target{});
  std::string description = Description.GetDescription();
  if (description == client::kDefaultComment) description = current.Comment;
  const std::string newName = Names.NewTargetName.empty() ? name : Names.NewTargetName;
  const auto general = General.GetTargetGeneralAttr();
  const bool sameName = newName == name || newName == current.TargetName;
  if (description == current.Comment && sameName && Protected.GetObjectProtected().empty() && !general) {
    out = updateTargetOutput{false};
    return client::RunResult::Of(*out);
  }
  types::UpdateTargetInput in;
  in.Name = name;
  in.NewName = newName;
  in.NewComment = description;
  in.General = general;
  in.DeleteProtection = Protected.GetObjectProtectedPtr();
  if (auto r = client->UpdateTarget(in); !r) return Wrapf(r.error(), "failed to update target: {}");
  out = updateTargetOutput{true};
  return client::RunResult::Of(*out);
}

Result<void> updateTarget::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.String(out->Updated ? "The target was successfully updated\n" : "Nothing to update\n");
  return {};
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetList)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetGet)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetGetDetails)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetDelete)
MORVELIN_COMMAND_FACTORY(morvelin::commands::listTargets)
MORVELIN_COMMAND_FACTORY(morvelin::commands::getTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::getTargetDetails)
MORVELIN_COMMAND_FACTORY(morvelin::commands::deleteTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::deleteTargets)
MORVELIN_COMMAND_FACTORY(morvelin::commands::lockTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::unlockTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateTargetDetails)
