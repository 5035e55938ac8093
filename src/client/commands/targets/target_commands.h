// The `target` command group: the group nodes, the create and update
// templates every kind goes through, their common outputs, and the two-step
// update of a target (UpdateTarget, then UpdateTargetDetails under the new
// name) that every update command shares. A kind is a parameter type of
// target_params.h with its row in target_kinds.h; the command types are one
// line each (end of this file).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/context.h"
#include "cli/argv.h"
#include "client/cmd.h"
#include "client/commands/common/util.h"
#include "client/commands/targets/target_kinds.h"
#include "client/commands/targets/target_params.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/targets.h"

namespace morvelin::commands {

// ---- results and outputs -------------------------------------------------------

struct targetCreateOutput {
  int64_t TargetID = 0;
  void Reflect(reflect::DeferredFields auto& f) { f("TargetID", TargetID, R"(json:"target_id,omitempty")"); }
};
struct targetUpdateOutput {
  int64_t TargetID = 0;
  void Reflect(reflect::DeferredFields auto& f) { f("TargetID", TargetID, R"(json:"target_id,omitempty")"); }
};

// The optional credentials warning, then the success line; "custom output is
// not supported" outside the command line's own context.
Result<void> targetCreateCommonOutput(const std::string& name, bool showWarning, bool cliContext,
                                      cli::Context& fctx);
Result<void> targetUpdateCommonOutput(const std::string& name, bool showWarning, bool cliContext,
                                      cli::Context& fctx);
// The same with the success line's format ("{}" the name in bold).
inline constexpr std::string_view kTargetUpdatedLine = "Target {} was successfully updated\n";
Result<void> targetCommonOutput(std::string_view format, const std::string& name, bool showWarning, bool cliContext,
                                cli::Context& fctx);

// The help text of --key in the kind's wording.
std::string_view targetKeyTag(keyHelp h);

// ---- the update of a target ------------------------------------------------------

struct targetUpdateSteps {
  std::string name;     // the current name, as given
  std::string newName;  // "" keeps the name; trimmed around its path segments
  // The new description; nullopt keeps the target's current one, read first.
  std::optional<std::string> description;
  std::optional<types::TargetGeneralAttribute> general;
  std::optional<bool> deleteProtection;
  std::string protectionKey;
  std::optional<bool> keepPrevVersion;
  types::TargetTypeDetailsInput details;
  std::string subType;
  std::string parentTargetName;
  // The type named in the general update ("" for none).
  std::string targetType;
  // Whether a given new name is trimmed around its path segments.
  bool trimNewName = true;
  // The prefix of a failed UpdateTargetDetails.
  std::string_view detailsError = kDetailsUpdateFailed;
  // Run when a request of the sequence fails, to undo what the caller did
  // before it; its own failure is added to the request's error in brackets.
  std::function<Result<void>()> undo;
};

// UpdateTarget, then UpdateTargetDetails under the new name. A failure of the
// second call leaves the first in force.
Result<void> updateTargetInTwoSteps(sdk::Client& client, const targetUpdateSteps& steps, bool curl);

// ---- command templates --------------------------------------------------------

template <class P>
concept readsStoredTarget = requires(P p, sdk::Client& c) { p.resolveStored(c, std::string(), true); };

// A kind whose update places a switch of its own apart from its parameters
// (block 'I' of the kind's update orders).
template <class P>
concept hasSwitchBlock = requires(P p, reflect::Fields& f) { p.reflectSwitch(f); };

// A kind whose target is tested live before the platform call (atlassian).
template <class P>
concept checksLiveConnection = requires(P p, sdk::Client& c, const std::string& n, types::TargetTypeDetailsInput& d) {
  p.validateConnection(c, n, true, d);
};

template <class P>
concept namesParentTarget = requires(const P p) { p.parentTargetName(); };

// A kind whose parameters carry the --name flag themselves (k8s).
template <class P>
concept carriesTargetName = requires(P p) { p.Resource.TargetName; };

template <class P>
struct targetCreateCmd : client::Command<targetCreateCmd<P>>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         client::Profile,
                         client::Cmd {
  std::string TargetName;
  P Params;
  std::string ProtectionKey;
  client::DescriptionWrapper Description;
  client::TargetGeneralDetails General;
  client::ObjectProtected Protected;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<targetCreateOutput> out;

  static constexpr const targetKindRow& row() { return targetKindOf(P::kKind); }
  std::string& targetName() {
    if constexpr (carriesTargetName<P>) return Params.Resource.TargetName;
    else return TargetName;
  }
  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (!carriesTargetName<P>) f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Target name" json:"name")");
    f.Embed("Params", Params);
    f("ProtectionKey", ProtectionKey, targetKeyTag(groupCreateKeyOf(row())));
    f.Embed("DescriptionWrapper", Description);
    f.Embed("TargetGeneralDetails", General);
    f.Embed("ObjectProtected", Protected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return std::string(row().word); }
  std::string Endpoint() const { return "target-create-" + std::string(row().word); }
  std::string Desc() const override { return std::string(row().createDesc); }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
    // A mistyped protection request must not leave the target unprotected.
    MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
    return Params.preRun(showWarning, curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    if constexpr (readsStoredTarget<P>) {
      if (auto r = Params.resolveStored(*client, targetName(), true); !r) return r.error();
    }
    types::TargetTypeDetailsInput details;
    if (auto r = Params.buildTargetDetails(details); !r) return r.error();
    if constexpr (checksLiveConnection<P>) {
      if (auto r = Params.validateConnection(*client, targetName(), true, details); !r) return r.error();
    }
    auto in = buildCreateTargetInput(client, std::string(row().type), "", targetName(), General.GetTargetGeneralAttr(),
                                     details, Description.GetDescription(), ProtectionKey, curl);
    in.DeleteProtection = Protected.GetObjectProtectedPtr();
    if constexpr (namesParentTarget<P>) in.ParentTargetName = Params.parentTargetName();
    auto created = client->CreateTarget(in);
    if (!created) return Wrapf(created.error(), "failed to create target: {}");
    out = targetCreateOutput{created->TargetID};
    return client::RunResult::Of(*out);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return targetCreateCommonOutput(targetName(), showWarning, cliContext, fctx);
  }
};

template <class P>
struct targetUpdateCmd : client::Command<targetUpdateCmd<P>>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         client::Profile,
                         client::Cmd {
  std::string TargetName;
  std::string NewTargetName;
  P Params;
  std::string ProtectionKey;
  client::KeepVersion Keep;
  client::DescriptionWrapper Description;
  // The description flags of a NewDescription kind (--new-comment too).
  client::TargetNewDescription NewDescription;
  client::TargetGeneralDetails General;
  client::ObjectProtected Protected;
  bool showWarning = false;
  bool cliContext = true;
  bool descriptionGiven = false;
  std::optional<targetUpdateOutput> out;

  static constexpr const targetKindRow& row() { return targetKindOf(P::kKind); }
  std::string& targetName() {
    if constexpr (carriesTargetName<P>) return Params.Resource.TargetName;
    else return TargetName;
  }
  void Reflect(reflect::DeferredFields auto& f) {
    for (char block : row().updateOrder) {
      switch (block) {
        case 'N':
          if constexpr (!carriesTargetName<P>) f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Target name" json:"name")");
          break;
        case 'W':
          f("NewTargetName", NewTargetName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New target name" json:"new-name")");
          break;
        case 'P':
          f.Embed("Params", Params);
          break;
        case 'C':
          // The update's key flag reads the same on every kind, whatever the
          // kind's create says.
          f("ProtectionKey", ProtectionKey, targetKeyTag(keyHelp::Standard));
          f.Embed("KeepVersion", Keep);
          break;
        case 'D':
          if (row().updateDescription == descStyle::NewDescription) {
            f.Embed("TargetNewDescription", NewDescription);
          } else {
            f.Embed("DescriptionWrapper", Description);
          }
          break;
        case 'G':
          f.Embed("TargetGeneralDetails", General);
          break;
        case 'O':
          f.Embed("ObjectProtected", Protected);
          break;
        case 'I':
          if constexpr (hasSwitchBlock<P>) Params.reflectSwitch(f);
          break;
      }
    }
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return std::string(row().word); }
  std::string Endpoint() const { return "target-update-" + std::string(row().word); }
  std::string Desc() const override { return std::string(row().updateDesc); }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    descriptionGiven = fctx.IsSet({"--description"});
    MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
    MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
    MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
    return Params.preRun(showWarning, curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    if constexpr (readsStoredTarget<P>) {
      if (auto r = Params.resolveStored(*client, targetName(), false); !r) return r.error();
    }
    targetUpdateSteps steps = updateSteps();
    if (auto r = Params.buildTargetDetails(steps.details); !r) return r.error();
    if constexpr (checksLiveConnection<P>) {
      if (auto r = Params.validateConnection(*client, targetName(), false, steps.details); !r) return r.error();
    }
    return finishUpdate(*client, steps, curl);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return targetUpdateCommonOutput(targetName(), showWarning, cliContext, fctx);
  }

 protected:
  // The sequence's inputs taken from the flags; the details are the caller's.
  targetUpdateSteps updateSteps() {
    targetUpdateSteps steps;
    steps.name = targetName();
    steps.newName = NewTargetName;
    if (row().updateDescription == descStyle::NewDescription) {
      // --description, else --new-comment; with neither the stored one stays.
      if (std::string d = NewDescription.GetDescription(); d != client::kDefaultComment) steps.description = d;
    } else if (descriptionGiven) {
      steps.description = Description.GetDescription();
    }
    steps.general = General.GetTargetGeneralAttr();
    steps.deleteProtection = Protected.GetObjectProtectedPtr();
    steps.protectionKey = ProtectionKey;
    if (!Keep.KeepPrevVersion.empty()) steps.keepPrevVersion = client::ParseStrictBool(Keep.KeepPrevVersion);
    if constexpr (namesParentTarget<P>) steps.parentTargetName = Params.parentTargetName();
    steps.detailsError = row().detailsUpdateError;
    return steps;
  }
  client::RunResult finishUpdate(sdk::Client& client, const targetUpdateSteps& steps, bool curl) {
    if (auto r = updateTargetInTwoSteps(client, steps, curl); !r) return r.error();
    out = targetUpdateOutput{};
    return client::RunResult::Of(*out);
  }
};

// ---- the flat family: create-<word>-target and update-<word>-target -----------
//
// Hidden and deprecated, over the same parameter types as the group: the name
// flags take the profile's location prefix, --comment stands beside
// --description, the update keeps --update-version, there is no
// delete-protection flag, and an update sends the description it was given
// (empty when neither flag was), never the stored one.

std::string flatTargetCommandName(std::string_view verb, const targetKindRow& row);

// The flat commands' description flags in the kind's style.
inline void reflectFlatDescription(reflect::Fields& f, descStyle style, client::TargetDescription& d) {
  if (style == descStyle::Wrapper) {
    f("Description", d.Description, R"(cli:"description" usage:"Description of the object" json:"description")");
    return;
  }
  f.Embed("TargetDescription", d);
}

template <class P>
struct flatTargetCreateCmd : client::Command<flatTargetCreateCmd<P>>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Hidden,
                             client::Profile,
                             client::Cmd {
  client::ResourceTarget Resource;
  P Params;
  std::string ProtectionKey;
  client::TargetDescription Description;
  client::TargetGeneralDetails General;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<targetCreateOutput> out;

  static constexpr const targetKindRow& row() { return targetKindOf(P::kKind); }
  std::string& targetName() {
    if constexpr (carriesTargetName<P>) return Params.Resource.TargetName;
    else return Resource.TargetName;
  }
  void Reflect(reflect::DeferredFields auto& f) {
    for (char block : row().flatCreateOrder) {
      switch (block) {
        case 'N':
          if (row().flatCreatePrefixed) {
            f.Embed("ResourceTarget", Resource);
          } else {
            f("TargetName", Resource.TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Target name" json:"name")");
          }
          break;
        case 'P':
          f.Embed("Params", Params);
          break;
        case 'C':
          f("ProtectionKey", ProtectionKey, targetKeyTag(flatCreateKeyOf(row())));
          break;
        case 'D':
          reflectFlatDescription(f, row().flatCreateDescription, Description);
          break;
        case 'G':
          f.Embed("TargetGeneralDetails", General);
          break;
      }
    }
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return flatTargetCommandName("create", row()); }
  std::string Endpoint() const { return Name(); }
  std::string Desc() const override { return std::string(row().flatCreateDesc); }
  std::string Text() const override { return ""; }
  void Hide() override {}

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
    return Params.preRun(showWarning, curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    if constexpr (readsStoredTarget<P>) {
      if (auto r = Params.resolveStored(*client, targetName(), true); !r) return r.error();
    }
    types::TargetTypeDetailsInput details;
    if (auto r = Params.buildTargetDetails(details); !r) return r.error();
    auto in = buildCreateTargetInput(client, std::string(row().type), "", targetName(),
                                     General.GetTargetGeneralAttr(), details, Description.GetDescription(),
                                     ProtectionKey, curl);
    if constexpr (namesParentTarget<P>) in.ParentTargetName = Params.parentTargetName();
    auto created = client->CreateTarget(in);
    if (!created) return Wrapf(created.error(), "failed to create target: {}");
    out = targetCreateOutput{created->TargetID};
    return client::RunResult::Of(*out);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return targetCreateCommonOutput(targetName(), showWarning, cliContext, fctx);
  }
};

template <class P>
struct flatTargetUpdateCmd : client::Command<flatTargetUpdateCmd<P>>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Hidden,
                             client::Profile,
                             client::Cmd {
  client::ResourceTargetUpdate Resource;
  P Params;
  std::string ProtectionKey;
  bool CreateNewVersion = false;
  client::KeepVersion Keep;
  client::TargetDescription Description;
  client::TargetGeneralDetails General;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<targetUpdateOutput> out;

  static constexpr const targetKindRow& row() { return targetKindOf(P::kKind); }
  std::string& targetName() {
    if constexpr (carriesTargetName<P>) return Params.Resource.TargetName;
    else return Resource.ResourceTarget.TargetName;
  }
  void Reflect(reflect::DeferredFields auto& f) {
    for (char block : row().flatUpdateOrder) {
      switch (block) {
        case 'N':
          f.Embed("ResourceTarget", Resource.ResourceTarget);
          break;
        case 'W':
          f("NewTargetName", Resource.NewTargetName,
            R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New target name" json:"new-name")");
          break;
        case 'P':
          f.Embed("Params", Params);
          break;
        case 'C':
          f("ProtectionKey", ProtectionKey, targetKeyTag(row().key));
          f("CreateNewVersion", CreateNewVersion,
            R"(cli:"update-version" usage:"[Deprecated: Use keep-prev-version instead] Whether to create a new version" json:"update-version")");
          f.Embed("KeepVersion", Keep);
          break;
        case 'D':
          reflectFlatDescription(f, row().flatUpdateDescription, Description);
          break;
        case 'G':
          f.Embed("TargetGeneralDetails", General);
          break;
        case 'I':
          if constexpr (hasSwitchBlock<P>) Params.reflectSwitch(f);
          break;
      }
    }
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return flatTargetCommandName("update", row()); }
  std::string Endpoint() const { return Name(); }
  std::string Desc() const override { return std::string(row().flatUpdateDesc); }
  std::string Text() const override { return ""; }
  void Hide() override {}

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
    MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
    return Params.preRun(showWarning, curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    const std::string& name = targetName();
    if constexpr (readsStoredTarget<P>) {
      if (auto r = Params.resolveStored(*client, name, false); !r) return r.error();
    }
    targetUpdateSteps steps;
    if (auto r = Params.buildTargetDetails(steps.details); !r) return r.error();
    steps.name = name;
    steps.newName = Resource.NewTargetName;
    steps.description = Description.GetDescription();
    steps.general = General.GetTargetGeneralAttr();
    steps.protectionKey = ProtectionKey;
    steps.keepPrevVersion = processKeepPrevVersionCommandParam(Keep.KeepPrevVersion, CreateNewVersion);
    steps.detailsError = row().detailsUpdateError;
    if (auto r = updateTargetInTwoSteps(*client, steps, curl); !r) return r.error();
    out = targetUpdateOutput{};
    return client::RunResult::Of(*out);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return targetCommonOutput(row().flatUpdatedLine.empty() ? kTargetUpdatedLine : row().flatUpdatedLine,
                              targetName(), showWarning, cliContext, fctx);
  }
};

// ---- the group nodes: help only; their own run does nothing --------------------

struct targetGroupNode : client::RunnerCommand {
  cli::Helper helper;
  std::string Text() const override { return ""; }
};
struct targetCommand : client::Command<targetCommand>, targetGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "target"; }
  std::string Desc() const override { return "Commands to interact with a Target"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct targetCreateCommand : client::Command<targetCreateCommand>, targetGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Commands to create a Target"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct targetUpdateCommand : client::Command<targetUpdateCommand>, targetGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Commands to update a Target"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// ---- the kinds' command types ---------------------------------------------------

struct targetCreateAws : targetCreateCmd<AwsTargetParams> {};
struct targetUpdateAws : targetUpdateCmd<AwsTargetParams> {};
struct targetCreateDockerhub : targetCreateCmd<DockerhubTargetParams> {};
struct targetUpdateDockerhub : targetUpdateCmd<DockerhubTargetParams> {};
struct targetCreateGcp : targetCreateCmd<GcpTargetParams> {};
struct targetUpdateGcp : targetUpdateCmd<GcpTargetParams> {};
struct targetCreateSplunk : targetCreateCmd<SplunkTargetParams> {};
struct targetCreateAzure : targetCreateCmd<AzureTargetParams> {};
struct targetUpdateAzure : targetUpdateCmd<AzureTargetParams> {};
struct targetCreateEks : targetCreateCmd<EKSTargetParams> {};
struct targetUpdateEks : targetUpdateCmd<EKSTargetParams> {};
struct targetCreateGke : targetCreateCmd<GkeCreateParams> {};
struct targetUpdateGke : targetUpdateCmd<GkeUpdateParams> {};
struct targetCreateAliCloud : targetCreateCmd<AliCloudTargetParams> {};
struct targetUpdateAliCloud : targetUpdateCmd<AliCloudTargetParams> {};

// The flat pairs, named for their commands.
struct createAwsTarget : flatTargetCreateCmd<AwsTargetParams> {};
struct updateAwsTarget : flatTargetUpdateCmd<AwsTargetParams> {};
struct createGcpTarget : flatTargetCreateCmd<GcpTargetParams> {};
struct updateGcpTarget : flatTargetUpdateCmd<GcpTargetParams> {};
struct createWebTarget : flatTargetCreateCmd<WebTargetParams> {};
struct updateWebTarget : flatTargetUpdateCmd<WebTargetUpdateParams> {};
struct createWindowsTarget : flatTargetCreateCmd<WindowsTargetParams> {};
struct updateWindowsTarget : flatTargetUpdateCmd<WindowsTargetParams> {};
struct createLdapTarget : flatTargetCreateCmd<LdapCreateParams> {};
struct updateLdapTarget : flatTargetUpdateCmd<LdapUpdateParams> {};
struct createSSHTarget : flatTargetCreateCmd<SshTargetParams> {};
struct updateSSHTarget : flatTargetUpdateCmd<SshTargetParams> {};
struct createHashiVaultTarget : flatTargetCreateCmd<HashiVaultTargetArgs> {};
struct updateHashiVaultTarget : flatTargetUpdateCmd<HashiVaultTargetArgs> {};
struct createNativeK8STarget : flatTargetCreateCmd<NativeK8STargetParams> {};
struct updateNativeK8STarget : flatTargetUpdateCmd<NativeK8STargetParams> {};
struct createAzureTarget : flatTargetCreateCmd<AzureTargetParams> {};
struct updateAzureTarget : flatTargetUpdateCmd<AzureTargetParams> {};
struct createEKSTarget : flatTargetCreateCmd<EKSTargetParams> {};
struct updateEKSTarget : flatTargetUpdateCmd<EKSFlatUpdateParams> {};
struct createGKETarget : flatTargetCreateCmd<GkeCreateParams> {};
struct updateGKETarget : flatTargetUpdateCmd<GkeUpdateParams> {};

}  // namespace morvelin::commands
