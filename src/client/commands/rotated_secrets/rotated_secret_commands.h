// The `rotated-secret` command group and the one shape of its kind commands:
// `rotated-secret create <kind>` (target check, record, agentic rules,
// createRotator) and `rotated-secret update <kind>` (the stored item, its
// settings merged into what was not given, record, updateRotator). A kind
// supplies its traits (its rotator flag set, the value it builds and its
// remote-access set); the texts and the target type are its row of
// rotator_kinds.h.
#pragma once

#include <fmt/format.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/lock_on_read.h"
#include "client/commands/common/util.h"
#include "client/commands/rotated_secrets/rotator_kinds.h"
#include "client/commands/rotated_secrets/rotator_params.h"
#include "client/commands/rotated_secrets/rotator_requests.h"
#include "client/commands/rotated_secrets/tvx_params.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/strconv.h"

namespace morvelin::commands {

struct rotatedSecretCreateOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};
struct rotatedSecretUpdateOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

// The marker of every create and update kind: a public gateway refuses them
// in relay context.
struct rsImpl : client::BlockOnPublicGatewayInterface {
  void BlockOnPublicGatewayImpl() override {}
};

// The update's own texts: the description (its default keeps the stored
// one), the tag lists and the new-version switch.
struct rsUpdateFlags {
  std::string Description = client::kDefaultMetadata;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  client::KeepVersion KeepVersion;
};

// What a kind adds to the shared details, given its rotator flags (those of
// create or update): its own fields (SSH, Windows), or Snowflake's statement.
template <class P>
Result<void> rsKindDetails(const P& p, types::SetRotatedSecretDetailsInfo& d, std::string_view rotatorType,
                           bool create) {
  if constexpr (requires { p.addKindDetails(d, rotatorType, create); }) {
    return p.addKindDetails(d, rotatorType, create);
  } else if constexpr (requires { p.RotationStatement; }) {
    d.RotationStatement = p.RotationStatement;
  } else if constexpr (requires { p.Params.RotationStatement; }) {
    d.RotationStatement = p.Params.RotationStatement;
  }
  return {};
}

// What a kind adds to the remote-access record it built: the parts that
// need the rotator type (SSH) and Azure's concurrent-connection switch.
template <class P, class Tvx>
Result<void> rsKindTrellant(const P& p, const Tvx& tvx, std::string_view rotatorType,
                            std::optional<types::Trellant>& t) {
  if (!t) return {};
  if constexpr (requires { p.DisableConcurrentConnections; }) {
    t->BlockConcurrentConns = p.DisableConcurrentConnections;
  } else if constexpr (requires { p.Params.DisableConcurrentConnections; }) {
    t->BlockConcurrentConns = p.Params.DisableConcurrentConnections;
  } else if constexpr (requires { p.Rotator.DisableConcurrentConnections; }) {
    t->BlockConcurrentConns = p.Rotator.DisableConcurrentConnections;
  }
  if constexpr (requires { tvx.completeRecord(*t, rotatorType); }) return tvx.completeRecord(*t, rotatorType);
  return {};
}

// The kinds with grace rotation carry a Grace set (on create in their
// rotator flags, on update in their update flags): checked in PreRun, its
// four fields sent in the details.
template <class P>
Result<void> rsPrepareGrace(P& p) {
  if constexpr (requires { p.Grace.prepareGraceRotationParams(); }) return p.Grace.prepareGraceRotationParams();
  return {};
}
template <class P>
void rsGraceDetails(const P& p, types::SetRotatedSecretDetailsInfo& d) {
  if constexpr (requires { p.Grace.graceRotationBool; }) {
    d.GraceRotation = p.Grace.graceRotationBool;
    d.GraceRotationInterval = p.Grace.graceRotationInterval;
    d.GraceRotationTiming = p.Grace.graceRotationTiming;
    d.GraceRotationHour = p.Grace.GraceRotationHour;
  }
}

// A kind whose records carry no password policy (its stored one is not sent
// back either) and whose update refuses an item of another sub-type.
template <class K>
concept rsWithoutPasswordPolicy = requires { requires K::kNoPasswordPolicy; };
template <class K>
concept rsChecksSubType = requires { requires K::kChecksSubType; };
// A kind whose password policy is the one of its flags alone: the stored
// policy of an updated item is not merged into it.
template <class K>
concept rsFlagsPolicyOnly = requires { requires K::kFlagsPolicyOnly; };
template <class K>
Result<void> rsApplyFlagsPolicy(const RotatorSharedArgs& shared, std::optional<types::PasswordPolicyInfo>& policy) {
  if constexpr (rsFlagsPolicyOnly<K>) {
    MORVELIN_TRY(p, GeneratePasswordPolicyInfo(shared.Policy, shared.PasswordLength));
    policy = std::move(p);
  }
  return {};
}
// A kind whose create checks its rotator type before its credentials type.
template <class K>
concept rsRotatorTypeFirst = requires { requires K::kRotatorTypeFirst; };

// The credentials and shared flags of a kind's update: RotatorCommonArgs,
// unless the kind names its own set (UpdateCommon).
template <class K>
struct rsUpdateCommonOf {
  using type = RotatorCommonArgs;
};
template <class K>
  requires requires { typename K::UpdateCommon; }
struct rsUpdateCommonOf<K> {
  using type = typename K::UpdateCommon;
};

// The first checks of every kind: a protection word that is not a boolean
// is refused (not dropped), then the remote-access flags.
template <class Tvx>
Result<void> rsCheckProtectionAndTvx(const client::ObjectProtected& protection, Tvx& tvx) {
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", protection.GetObjectProtected()));
  MORVELIN_TRY_VOID(tvx.validateTvxParams());
  return tvx.validateIssuer();
}

// What a create and an update record take alike: the protection key (in
// relay context the gateway's default when none is given), the remote-access
// record, the protection, the password policy and the lock settings.
template <class In, class Tvx>
Result<void> rsFillShared(In& in, sdk::Client* client, bool curl, const RotatorSharedArgs& shared,
                          const Tvx& tvx, const client::ObjectProtected& protection) {
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, shared.Key, curl);
  in.TrellantInfo = tvx.build();
  if (auto p = strconv::ParseBool(protection.GetObjectProtected())) in.ItemProtected = *p;
  in.PasswordPolicy = shared.policyToSend();
  const auto &lock = shared.LockOnRead.LockOnRead, &unlock = shared.RotateOnUnlock.RotateOnUnlock,
             &ttl = shared.LockTTL.LockTTL;
  if constexpr (std::is_same_v<In, types::CreateRotatedSecretInput>) {
    return applyLockOnReadToCreateInput(&in, lock, unlock, ttl);
  } else {
    return applyLockOnReadToUpdateInput(&in, lock, unlock, ttl);
  }
}

// The blocks of a kind command whose place differs between kinds. A kind
// that lists its own order (kCreateOrder, kUpdateOrder) gets its flags, and so
// its help, in that order; the others take the template's.
enum class rsBlock { Description, Rotator, RotatorCommon, RotatorTail, Grace, Timeout, Tvx, Tags };

inline constexpr std::array kRsCreateOrder{rsBlock::Description, rsBlock::Rotator, rsBlock::Tvx};
inline constexpr std::array kRsUpdateOrder{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::Tvx, rsBlock::Tags};

template <class K>
constexpr auto rsCreateOrder() {
  if constexpr (requires { K::kCreateOrder; }) {
    return K::kCreateOrder;
  } else {
    return kRsCreateOrder;
  }
}
template <class K>
constexpr auto rsUpdateOrder() {
  if constexpr (requires { K::kUpdateOrder; }) {
    return K::kUpdateOrder;
  } else {
    return kRsUpdateOrder;
  }
}

// One create command of kind K.
template <class K>
struct rsCreateCmd : client::Command<rsCreateCmd<K>>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     rsImpl,
                     client::Profile,
                     client::Cmd {
  client::ResourceRotated ResourceRotated;
  std::string TargetName;
  client::DescriptionWrapper DescriptionWrapper;
  typename K::CreateRotator Rotator;
  typename K::Tvx Tvx;
  client::Tag Tag;
  client::ObjectProtected ObjectProtected;
  bool cliContext = true;
  std::optional<rotatedSecretCreateOutput> out;

  static constexpr const RotatorKind& row() { return rotatorKind(K::kKind); }
  RotatorSharedArgs& shared() { return Rotator.Common.Shared; }

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceRotated", ResourceRotated);
    f("TargetName", TargetName,
      R"(cli:"*r,target-name" nonBlank:"true" usage:"The target name to associate" json:"target-name")");
    for (rsBlock b : rsCreateOrder<K>()) {
      switch (b) {
        case rsBlock::Description:
          f.Embed("DescriptionWrapper", DescriptionWrapper);
          break;
        case rsBlock::Rotator:
          f.Embed("Rotator", Rotator);
          break;
        case rsBlock::RotatorCommon:
          if constexpr (requires { Rotator.reflectCommon(f); }) Rotator.reflectCommon(f);
          break;
        case rsBlock::Grace:
          if constexpr (requires { Rotator.reflectGrace(f); }) Rotator.reflectGrace(f);
          break;
        case rsBlock::Tvx:
          f.Embed("Tvx", Tvx);
          break;
        default:
          break;
      }
    }
    f.Embed("Tag", Tag);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return std::string(row().word); }
  std::string Endpoint() const { return "rotated-secret-create-" + std::string(row().word); }
  std::string Desc() const override { return std::string(row().createDesc); }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    MORVELIN_TRY_VOID(rsCheckProtectionAndTvx(ObjectProtected, Tvx));
    // A kind with its own order of checks (Okta, Docker Hub) makes them all.
    if constexpr (requires { Rotator.prepareCreate(curl); }) {
      return Rotator.prepareCreate(curl);
    } else {
      if constexpr (rsRotatorTypeFirst<K>) {
        MORVELIN_TRY_VOID(adjustType());
        MORVELIN_TRY_VOID(Rotator.Common.adjustCreateRotatedSecretParams());
      } else {
        MORVELIN_TRY_VOID(Rotator.Common.adjustCreateRotatedSecretParams());
        MORVELIN_TRY_VOID(adjustType());
      }
      MORVELIN_TRY_VOID(Rotator.prepareRotatorParams(curl));
      return rsPrepareGrace(Rotator);
    }
  }

  // --rotator-type in its long form.
  Result<void> adjustType() {
    MORVELIN_TRY(type, row().vocabulary == rsVocabulary::AliCloud ? adjustAliCloudRotatorType(Rotator.RotatorType)
                                                                   : adjustRotatorType(Rotator.RotatorType));
    Rotator.RotatorType = std::move(type);
    return {};
  }

  Result<types::CreateRotatedSecretInput> buildRotatorDetails(sdk::Client* client, bool curl) {
    const std::string type = Rotator.RotatorType, creds = Rotator.Common.credsType();
    MORVELIN_TRY(value, Rotator.Params.initRotatedSecretValueByType(type, creds));
    MORVELIN_TRY(details, shared().buildRotatedSecretDetailsInfo(client, type, row().targetType, creds));
    MORVELIN_TRY_VOID(rsKindDetails(Rotator, details, type, true));
    rsGraceDetails(Rotator, details);
    types::CreateRotatedSecretInput in;
    in.Name = ResourceRotated.SecretName;
    in.Value = std::move(value);
    in.Metadata = DescriptionWrapper.Description;
    in.Tags = Tag.Tags;
    in.ItemCustomFieldsDetails = details.ItemCustomFieldsDetails;
    in.RotatedSecretDetails = std::move(details);
    in.TargetName = TargetName;
    MORVELIN_TRY_VOID(rsFillShared(in, client, curl, shared(), Tvx, ObjectProtected));
    MORVELIN_TRY_VOID(rsApplyFlagsPolicy<K>(shared(), in.PasswordPolicy));
    MORVELIN_TRY_VOID(rsKindTrellant(Rotator, Tvx, type, in.TrellantInfo));
    if constexpr (rsWithoutPasswordPolicy<K>) in.PasswordPolicy.reset();
    return in;
  }

  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    if (auto r = validateTarget(TargetName, row().targetType, client); !r) return r.error();
    auto in = buildRotatorDetails(client, curl);
    if (!in) return Wrapf(in.error(), "failed to build rotated secret details: {}");
    auto rules = shared().AgenticRules.ParseAgenticRules();
    if (!rules) return rules.error();
    in->AgenticRules = std::move(*rules);
    if (auto r = createRotator(client, shared().GatewayURL.GatewayUrl, std::move(*in)); !r) return r.error();
    out = rotatedSecretCreateOutput{ResourceRotated.SecretName};
    return client::RunResult::Of(*out);
  }

  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return rsCreateCommonOutput(out ? out->Name : "", out.has_value(), cliContext, fctx);
  }
};

// One update command of kind K.
template <class K>
struct rsUpdateCmd : client::Command<rsUpdateCmd<K>>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     rsImpl,
                     client::Profile,
                     client::Cmd {
  client::ResourceRotatedUpdate ResourceRotatedUpdate;
  rsUpdateFlags Update;
  typename K::UpdateRotator Params;
  typename rsUpdateCommonOf<K>::type Common;
  typename K::Tvx Tvx;
  client::ObjectProtected ObjectProtected;
  bool cliContext = true;
  std::optional<rotatedSecretUpdateOutput> out;

  static constexpr const RotatorKind& row() { return rotatorKind(K::kKind); }
  const std::string& secretName() const { return ResourceRotatedUpdate.ResourceRotated.SecretName; }

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceRotatedUpdate", ResourceRotatedUpdate);
    f("Description", Update.Description,
      R"(cli:"description" dft:"default_metadata" usage:"Description of the object" json:"description")");
    for (rsBlock b : rsUpdateOrder<K>()) {
      switch (b) {
        case rsBlock::Rotator:
          if constexpr (requires { Params.Rotator; Params.Grace; }) {
            f.Embed("Params", Params.Rotator);
          } else if constexpr (requires { Params.reflectHead(f); }) {
            Params.reflectHead(f);
          } else {
            f.Embed("Params", Params);
          }
          break;
        case rsBlock::RotatorCommon:
          f.Embed("RotatorCommonArgs", Common);
          break;
        case rsBlock::RotatorTail:
          if constexpr (requires { Params.reflectTail(f); }) Params.reflectTail(f);
          break;
        case rsBlock::Grace:
          if constexpr (requires { Params.Grace; }) f.Embed("GraceRotationParams", Params.Grace);
          break;
        case rsBlock::Timeout:
          if constexpr (requires { Params.reflectTimeout(f); }) Params.reflectTimeout(f);
          break;
        case rsBlock::Tvx:
          f.Embed("Tvx", Tvx);
          break;
        case rsBlock::Tags:
          f("AddTags", Update.AddTags,
            R"x(cli:"add-tag" usage:"List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2" json:"add-tag")x");
          f("RemoveTags", Update.RemoveTags,
            R"x(cli:"rm-tag" usage:"List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2" json:"rm-tag")x");
          break;
        default:
          break;
      }
    }
    f.Embed("KeepVersion", Update.KeepVersion);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return std::string(row().word); }
  std::string Endpoint() const { return "rotated-secret-update-" + std::string(row().word); }
  std::string Desc() const override { return std::string(row().updateDesc); }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    MORVELIN_TRY_VOID(rsCheckProtectionAndTvx(ObjectProtected, Tvx));
    const bool credsGiven = fctx.IsSet("--authentication-credentials");
    if constexpr (requires { Common.adjustUpdateRotatedSecretParams(credsGiven, Params); }) {
      MORVELIN_TRY_VOID(Common.adjustUpdateRotatedSecretParams(credsGiven, Params));
    } else {
      MORVELIN_TRY_VOID(Common.adjustUpdateRotatedSecretParams(credsGiven));
    }
    if constexpr (rsWithoutPasswordPolicy<K>) MORVELIN_TRY_VOID(Common.Shared.rejectAliCloudPasswordPolicy());
    MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Update.KeepVersion.KeepPrevVersion));
    MORVELIN_TRY_VOID(rsPrepareGrace(Params));
    // A key named by a file is read here, as on create: the build reads no
    // file.
    if constexpr (requires { Params.readPrivateKey(curl); }) MORVELIN_TRY_VOID(Params.readPrivateKey(curl));
    // A kind's own update checks (SSH key material, same password, the GCP
    // key).
    if constexpr (requires { Params.prepareUpdateParams(curl); })
      MORVELIN_TRY_VOID(Params.prepareUpdateParams(curl));
    return {};
  }

  Result<types::UpdateRotatedSecretValueInput> buildRotatorDetails(sdk::Client* client, bool curl,
                                                                   const std::string& type,
                                                                   const std::string& creds) {
    auto& shared = Common.Shared;
    MORVELIN_TRY(value, Params.initRotatedSecretValueByType(type, creds));
    MORVELIN_TRY(details, shared.buildRotatedSecretDetailsInfo(client, type, row().targetType, creds));
    MORVELIN_TRY_VOID(rsKindDetails(Params, details, type, false));
    rsGraceDetails(Params, details);
    types::UpdateRotatedSecretValueInput in;
    in.SecretName = secretName();
    in.NewSecretName = ResourceRotatedUpdate.NewName;
    in.NewSecretValue = std::move(value);
    in.Metadata = Update.Description;
    if (!Update.KeepVersion.KeepPrevVersion.empty()) {
      in.CreateNewVersion = strconv::ParseBool(Update.KeepVersion.KeepPrevVersion).value_or(false);
    }
    in.Body = std::move(details);
    in.AddTags = Update.AddTags;
    in.RemoveTags = Update.RemoveTags;
    MORVELIN_TRY_VOID(rsFillShared(in, client, curl, shared, Tvx, ObjectProtected));
    MORVELIN_TRY_VOID(rsApplyFlagsPolicy<K>(shared, in.PasswordPolicy));
    MORVELIN_TRY_VOID(rsKindTrellant(Params, Tvx, type, in.TrellantInfo));
    if constexpr (rsWithoutPasswordPolicy<K>) in.PasswordPolicy.reset();
    return in;
  }

  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    auto described = client->DescribeItem(sdk::DescribeItemInput{.Name = secretName()});
    if (!described) return Wrapf(described.error(), "failed to obtain the item: {}");
    if (!described->Item) return Error("failed to obtain the item: " + secretName());
    const types::Item& item = *described->Item;
    const auto& stored = *item.ItemGeneralInfo->RotatedSecretDetailsInfo;
    if constexpr (rsChecksSubType<K>) {
      if (item.ItemSubType != row().word) {
        return Error(fmt::format("item {} is not an {} rotated secret", secretName(), row().word));
      }
    }
    // Without --authentication-credentials the item keeps its stored type.
    std::string creds = Common.credsType();
    if constexpr (requires { requires std::remove_cvref_t<decltype(Common)>::kStoredCredsType; }) creds.clear();
    if (creds.empty())
      creds =
          stored.RotatorCredsType.empty() ? std::string(kUseUserCreds) : std::string(stored.RotatorCredsType);
    // The checks a kind makes against the stored rotator type.
    if constexpr (requires { Params.checkStoredType(stored.RotatorType, creds); }) {
      if (auto r = Params.checkStoredType(stored.RotatorType, creds); !r) return r.error();
    }
    // A kind's own use of the stored settings (the custom payload and
    // time-out).
    if constexpr (requires { Params.applyStored(stored, creds, Common.Shared); }) {
      if (auto r = Params.applyStored(stored, creds, Common.Shared); !r) return r.error();
    }
    if (ResourceRotatedUpdate.NewName.empty()) ResourceRotatedUpdate.NewName = secretName();
    if (Update.Description == client::kDefaultMetadata) Update.Description = item.ItemMetadata;
    Common.Shared.fillRotatorCommonArgs(item.ItemGeneralInfo->PasswordPolicy.ToOptional(), stored);
    if constexpr (requires { Params.Rotator.validateAliCloudUpdateParams(stored.RotatorType); }) {
      if (auto r = Params.Rotator.validateAliCloudUpdateParams(stored.RotatorType); !r) return r.error();
    }
    auto in = buildRotatorDetails(client, curl, stored.RotatorType, creds);
    if (!in) return Wrapf(in.error(), "failed to build rotated secret details: {}");
    auto rules = Common.Shared.AgenticRules.ParseAgenticRules();
    if (!rules) return rules.error();
    in->AgenticRules = std::move(*rules);
    if (auto r = updateRotator(client, Common.Shared.GatewayURL.GatewayUrl, std::move(*in)); !r)
      return r.error();
    out = rotatedSecretUpdateOutput{secretName()};
    return client::RunResult::Of(*out);
  }

  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return rsUpdateCommonOutput(out ? out->Name : "", out.has_value(), cliContext, fctx);
  }
};

// ---- group nodes ------------------------------------------------------------------

struct rsGroupNode : client::RunnerCommand {
  cli::Helper helper;
  std::string Text() const override { return ""; }
};
struct rotatedSecretCommand : client::Command<rotatedSecretCommand>, rsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "rotated-secret"; }
  std::string Desc() const override { return "Commands to interact with a Rotated Secret"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct rotatedSecretCreateCommand : client::Command<rotatedSecretCreateCommand>, rsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Commands to create a Rotated Secret"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct rotatedSecretUpdateCommand : client::Command<rotatedSecretUpdateCommand>, rsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Commands to update a Rotated Secret"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

}  // namespace morvelin::commands
