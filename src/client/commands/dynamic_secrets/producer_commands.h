// The `dynamic-secret` command group and the one shape of every producer
// command: `dynamic-secret create|update <kind>` and the hidden, deprecated
// `gateway-create-producer-<word>` / `gateway-update-producer-<word>`. A kind
// supplies its traits (its argument type with the flags, defaults, check
// and builder); the template below does PreRun, Run and the outputs, with
// the texts and switches of the kind's row in producer_kinds.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/agentic_rules.h"
#include "client/commands/common/util.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/strconv.h"

namespace morvelin::commands {

// The results: the sent definition under "dynamic_secret_details" (group
// commands) or "producer_details" (flat commands).
struct dynamicSecretCreateOutput {
  std::shared_ptr<DSProducerDetails> Details;
  void Reflect(reflect::DeferredFields auto& f) { f("Details", Details, R"(json:"dynamic_secret_details")"); }
};
struct dynamicSecretUpdateOutput {
  std::shared_ptr<DSProducerDetails> Details;
  void Reflect(reflect::DeferredFields auto& f) { f("Details", Details, R"(json:"dynamic_secret_details")"); }
};
struct producerOutput {
  std::shared_ptr<DSProducerDetails> Details;
  void Reflect(reflect::DeferredFields auto& f) { f("Details", Details, R"(json:"producer_details")"); }
};

// The yellow warning, the success line with the name in bold, and for a
// create the id line.
Result<void> dsCommonOutput(const std::string& name, const DSProducerDetails* out, bool showWarning,
                            bool cliContext, cli::Context& fctx, std::string_view subject, bool created,
                            std::string_view idLabel);

// The marker of the commands a public gateway refuses.
struct dsImpl : client::BlockOnPublicGatewayInterface {
  void BlockOnPublicGatewayImpl() override {}
};
struct dsHidden : client::Hidden {
  void Hide() override {}
};
struct dsShown {};
struct dsNoFlags {
  void Reflect(reflect::Fields&) {}
};

// One producer command of kind K: create or update, group or flat.
template <class K, bool Update, bool Flat>
struct dsProducerCmd : client::Command<dsProducerCmd<K, Update, Flat>>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Outputter,
                       dsImpl,
                       std::conditional_t<Flat, dsHidden, dsShown>,
                       client::Profile,
                       client::Cmd {
  std::conditional_t<Update, client::ResourceDSUpdate, dsNoFlags> ResourceDSUpdate;
  typename K::Args Args;
  std::conditional_t<Flat, dsNoFlags, client::DescriptionWrapper> DescriptionWrapper;
  client::ObjectProtected ObjectProtected;
  bool showWarning = false;
  bool cliContext = true;
  std::shared_ptr<DSProducerDetails> out;

  static constexpr const ProducerKind& row() { return producerKind(K::kKind); }

  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (Update) f.Embed("ResourceDSUpdate", ResourceDSUpdate);
    f.Embed("Args", Args);
    if constexpr (!Flat) f.Embed("DescriptionWrapper", DescriptionWrapper);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override {
    if constexpr (Flat) return Endpoint();
    return std::string(row().word);
  }
  std::string Endpoint() const {
    if constexpr (Flat) {
      return std::string(Update ? "gateway-update-producer-" : "gateway-create-producer-") +
             std::string(row().flatWord);
    }
    return std::string(Update ? "dynamic-secret-update-" : "dynamic-secret-create-") + std::string(row().word);
  }
  std::string Desc() const override {
    if constexpr (Flat) return std::string(Update ? row().flatUpdateDesc : row().flatCreateDesc);
    return std::string(Update ? row().updateDesc : row().createDesc);
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    // A protection word that is not a boolean is refused, not sent as false.
    MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", ObjectProtected.GetObjectProtected()));
    Args.fillDefaults();
    return Args.verify(showWarning, fctx, curl);
  }

  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    auto built = Args.build(curl, client);
    std::shared_ptr<DSProducerDetails> d;
    if constexpr (requires { built.has_value(); }) {
      // A builder that can fail ends the command before anything is sent.
      if (!built) return built.error();
      d = std::make_shared<DSProducerDetails>(std::move(*built));
    } else {
      d = std::make_shared<DSProducerDetails>(std::move(built));
    }
    auto& ds = d->DSProducer;
    if constexpr (Update) {
      if (!ResourceDSUpdate.DsNewName.empty()) ds.DynamicSecretName = ResourceDSUpdate.DsNewName;
    }
    auto protection = strconv::ParseBool(ObjectProtected.GetObjectProtected());
    if (protection) {
      ds.ItemProtected = *protection;
    } else if (!Update) {
      ds.ItemProtected = false;
    }
    if constexpr (!Flat) ds.Metadata = DescriptionWrapper.Description;
    if constexpr (row().passwordSettings) {
      d->PreserveExistingPasswordSettings = true;
      ds.PasswordAndUsernamePolicy_.PasswordPolicyInfo = Args.DSPasswordPolicyArgs.passwordPolicyInfo;
    }
    // The flat commands apply the rules they are given as the group ones do.
    if (auto r = applyAgenticRulesFromDS(ds.AgenticRules, Args.ResourceDS); !r) return r.error();
    const auto& fields = Args.ItemCustomFieldsParams.ItemCustomFields;
    Result<void> sent;
    if constexpr (requires { Args.sendDefinition(client, Update, Flat, *d); }) {
      // A kind with requests of its own.
      sent = Args.sendDefinition(client, Update, Flat, *d);
    } else {
      sent = Update ? updateProducer(client, Args.GatewayURL.GatewayUrl, Args.ResourceDS.DSName, *d, fields,
                                     Args.ResourceDS)
                    : createProducer(client, Args.GatewayURL.GatewayUrl, *d, fields, Args.ResourceDS);
    }
    if (!sent) return sent.error();
    out = d;
    if constexpr (Flat) return client::RunResult::Of(producerOutput{out});
    if constexpr (Update) return client::RunResult::Of(dynamicSecretUpdateOutput{out});
    return client::RunResult::Of(dynamicSecretCreateOutput{out});
  }

  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    const bool warn = Flat ? row().flatWarning : row().groupWarning;
    return dsCommonOutput(Args.ResourceDS.DSName, out.get(), warn && showWarning, cliContext, fctx,
                          Flat ? "Producer" : "Dynamic secret", !Update,
                          Flat ? "Producer ID:" : "Dynamic secret ID:");
  }
};

// ---- group nodes ------------------------------------------------------------------

struct dsGroupNode : client::RunnerCommand {
  cli::Helper helper;
  std::string Text() const override { return ""; }
};
struct dynamicSecretCommand : client::Command<dynamicSecretCommand>, dsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "dynamic-secret"; }
  std::string Desc() const override { return "Commands to interact with a Dynamic Secret"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct dynamicSecretCreateCommand : client::Command<dynamicSecretCreateCommand>, dsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Commands to create a Dynamic Secret"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct dynamicSecretUpdateCommand : client::Command<dynamicSecretUpdateCommand>, dsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Commands to update a Dynamic Secret"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

}  // namespace morvelin::commands
