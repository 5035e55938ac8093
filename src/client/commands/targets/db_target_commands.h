// The database target commands: `target create|update db` and the hidden
// create-db-target and update-db-target. Their parameter type carries the
// name, the description and the general attributes, and the type sent is
// its --db-type (with the MongoDB sub-type), so they frame it themselves;
// the texts come from the db row of target_kinds.h.
#pragma once

#include <type_traits>

#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_params_db.h"

namespace morvelin::commands {

struct notHidden {};

// The create of both roads; Flat adds the hidden mark and the flat texts.
template <bool Flat>
struct dbTargetCreateCmd : client::Command<dbTargetCreateCmd<Flat>>,
                           client::RunnerCommand,
                           std::conditional_t<Flat, client::Hidden, notHidden>,
                           client::PreRunner,
                           client::Outputter,
                           client::Profile,
                           client::Cmd {
  DBTargetArgs Args;
  std::string ProtectionKey;
  client::ObjectProtected Protected;
  bool cliContext = true;
  std::optional<targetCreateOutput> out;

  static constexpr const targetKindRow& row() { return targetKindOf(targetKind::Db); }
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("DBTargetArgs", Args);
    f("ProtectionKey", ProtectionKey, targetKeyTag(row().key));
    if constexpr (!Flat) f.Embed("ObjectProtected", Protected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override {
    return Flat ? flatTargetCommandName("create", row()) : std::string(row().word);
  }
  std::string Endpoint() const { return Flat ? Name() : "target-create-db"; }
  std::string Desc() const override { return std::string(Flat ? row().flatCreateDesc : row().createDesc); }
  std::string Text() const override { return ""; }
  void Hide() {}

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    MORVELIN_TRY_VOID(Args.General.ValidateTargetGeneralParams());
    if constexpr (!Flat) MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
    return Args.preRun(curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    types::TargetTypeDetailsInput details;
    if (auto r = Args.buildTargetDetails(details); !r) return r.error();
    // The group sends --description alone; the flat command falls back to --comment.
    const std::string description = Flat ? Args.Description.GetDescription() : Args.Description.Description;
    auto in = buildCreateTargetInput(client, Args.DbType, Args.subType(details), Args.Resource.TargetName,
                                     Args.General.GetTargetGeneralAttr(), details, description, ProtectionKey, curl);
    in.ParentTargetName = Args.ParentTargetName;
    if constexpr (!Flat) in.DeleteProtection = Protected.GetObjectProtectedPtr();
    auto created = client->CreateTarget(in);
    if (!created) return Wrapf(created.error(), "failed to create target: {}");
    out = targetCreateOutput{created->TargetID};
    return client::RunResult::Of(*out);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return targetCreateCommonOutput(Args.Resource.TargetName, Args.showWarning, cliContext, fctx);
  }
};

template <bool Flat>
struct dbTargetUpdateCmd : client::Command<dbTargetUpdateCmd<Flat>>,
                           client::RunnerCommand,
                           std::conditional_t<Flat, client::Hidden, notHidden>,
                           client::PreRunner,
                           client::Outputter,
                           client::Profile,
                           client::Cmd {
  std::string NewTargetName;
  DBTargetArgs Args;
  std::string ProtectionKey;
  bool CreateNewVersion = false;
  client::KeepVersion Keep;
  client::ObjectProtected Protected;
  bool cliContext = true;
  bool descriptionGiven = false;
  std::optional<targetUpdateOutput> out;

  static constexpr const targetKindRow& row() { return targetKindOf(targetKind::Db); }
  void reflectNewName(reflect::Fields& f) {
    if constexpr (Flat) {
      f("NewTargetName", NewTargetName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New target name" json:"new-name")");
    } else {
      f("NewTargetName", NewTargetName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New target name" json:"new-name")");
    }
  }
  void Reflect(reflect::DeferredFields auto& f) {
    for (char block : Flat ? row().flatUpdateOrder : row().updateOrder) {
      switch (block) {
        case 'W':
          reflectNewName(f);
          break;
        case 'P':
          f.Embed("DBTargetArgs", Args);
          break;
        case 'C':
          f("ProtectionKey", ProtectionKey, targetKeyTag(row().key));
          if constexpr (Flat) {
            f("CreateNewVersion", CreateNewVersion,
              R"(cli:"update-version" usage:"[Deprecated: Use keep-prev-version instead] Whether to create a new version" json:"update-version")");
          }
          f.Embed("KeepVersion", Keep);
          break;
        case 'O':
          if constexpr (!Flat) f.Embed("ObjectProtected", Protected);
          break;
      }
    }
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override {
    return Flat ? flatTargetCommandName("update", row()) : std::string(row().word);
  }
  std::string Endpoint() const { return Flat ? Name() : "target-update-db"; }
  std::string Desc() const override { return std::string(Flat ? row().flatUpdateDesc : row().updateDesc); }
  std::string Text() const override { return ""; }
  void Hide() {}

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    descriptionGiven = fctx.IsSet({"--description"}) || fctx.IsSet({"--comment"});
    MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
    MORVELIN_TRY_VOID(Args.General.ValidateTargetGeneralParams());
    if constexpr (!Flat) MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
    return Args.preRun(curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    targetUpdateSteps steps;
    if (auto r = Args.buildTargetDetails(steps.details); !r) return r.error();
    steps.name = Args.Resource.TargetName;
    steps.newName = NewTargetName;
    // The flat command always sends what it was given; the group keeps the
    // current description when neither flag was given.
    if (Flat || descriptionGiven) steps.description = Args.Description.GetDescription();
    steps.general = Args.General.GetTargetGeneralAttr();
    if constexpr (!Flat) steps.deleteProtection = Protected.GetObjectProtectedPtr();
    steps.protectionKey = ProtectionKey;
    if constexpr (Flat) {
      steps.keepPrevVersion = processKeepPrevVersionCommandParam(Keep.KeepPrevVersion, CreateNewVersion);
    } else if (!Keep.KeepPrevVersion.empty()) {
      steps.keepPrevVersion = client::ParseStrictBool(Keep.KeepPrevVersion);
    }
    steps.subType = Args.subType(steps.details);
    if constexpr (!Flat) steps.parentTargetName = Args.ParentTargetName;
    steps.detailsError = row().detailsUpdateError;
    if (auto r = updateTargetInTwoSteps(*client, steps, curl); !r) return r.error();
    out = targetUpdateOutput{};
    return client::RunResult::Of(*out);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return targetUpdateCommonOutput(Args.Resource.TargetName, Args.showWarning, cliContext, fctx);
  }
};

struct targetCreateDB : dbTargetCreateCmd<false> {};
struct targetUpdateDB : dbTargetUpdateCmd<false> {};
struct createDBTarget : dbTargetCreateCmd<true> {};
struct updateDBTarget : dbTargetUpdateCmd<true> {};

}  // namespace morvelin::commands
