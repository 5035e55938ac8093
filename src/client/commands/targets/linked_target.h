// Linked targets: a set of servers, each host with a free-text description,
// that holds no credentials of its own and may inherit those of a parent
// target. The parameter type, the host-list reading, the host type and
// parent checks, the merge of added and removed hosts, and the hidden flat
// pair create-linked-target and update-linked-target, and the group's
// `target create linked`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/targets/target_commands.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"
#include "sdk/client.h"

namespace morvelin::commands {

using LinkedHosts = std::map<std::string, std::string>;

// "host;description,host,...": entries at commas, each split at its first
// semicolon. Host names are trimmed and empty ones dropped (descriptions
// stay as given); a repeated host keeps its last description.
LinkedHosts ConvertHostsToMap(std::string_view text);

// Passes with a parent or without a host type; else the host type must be
// one a linked target may hold (types::TargetType::IsLinkedAbleTargetType).
Result<void> validateHostType(const std::string& parentTargetName, const std::string& hostType);

// The parent, when named, must exist and be of a linked kind; an ldap parent
// needs hosts of type ssh or windows.
Result<void> validateParentTarget(sdk::Client& client, const std::string& parentTargetName,
                                  const std::string& hostType);

// The parameter type of the linked kind.
struct LinkedTargetDetails {
  std::string Hosts;
  std::string ParentTargetName;
  std::string HostType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Hosts", Hosts,
      R"x(cli:"s,hosts" usage:"A comma seperated list of server hosts and server descriptions joined by semicolon ';' (i.e. 'server-dev.com;My Dev server,server-prod.com;My Prod server description')" json:"hosts")x");
    f("ParentTargetName", ParentTargetName,
      R"(cli:"p,parent-target-name" nonBlank:"true" usage:"The parent Target name" json:"parent-target-name")");
    f("HostType", HostType,
      R"(cli:"type" usage:"Specifies the hosts type, relevant only when working without parent target" json:"type")");
  }
  // The check of a create: hosts given, at most 1000 of them, the host type.
  Result<void> validateLinkedTargetParam() const;
  // The host map an update sends: --hosts replaces the stored hosts; else
  // the added hosts join them (none may exist yet) and the removed ones
  // leave (at least one must exist).
  Result<LinkedHosts> getLinkedTargetHosts(sdk::Client& client, const std::string& name, const std::string& addHosts,
                                           const std::string& removeHosts) const;
};

struct createLinkedTargetOutput {
  int64_t TargetID = 0;
  void Reflect(reflect::DeferredFields auto& f) { f("TargetID", TargetID, R"(json:"target_id,omitempty")"); }
};
struct updateLinkedTargetOutput {
  void Reflect(reflect::Fields&) {}
};

struct createLinkedTarget : client::Command<createLinkedTarget>,
                            client::RunnerCommand,
                            client::PreRunner,
                            client::Outputter,
                            client::Hidden,
                            client::Profile,
                            client::Cmd {
  std::string TargetName;
  LinkedTargetDetails Params;
  std::string Description;
  bool cliContext = true;
  std::optional<createLinkedTargetOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-linked-target"; }
  std::string Endpoint() const { return Name(); }
  std::string Desc() const override {
    return "Creates a new Linked Target which can inherit credentials from existing Targets. [Deprecated: Use target "
           "command]";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct updateLinkedTarget : client::Command<updateLinkedTarget>,
                            client::RunnerCommand,
                            client::PreRunner,
                            client::Outputter,
                            client::Hidden,
                            client::Profile,
                            client::Cmd {
  std::string TargetName;
  std::string NewTargetName;
  LinkedTargetDetails Params;
  std::string AddHosts;
  std::string RemoveHosts;
  std::string Description;
  client::KeepVersion Keep;
  bool cliContext = true;
  std::optional<updateLinkedTargetOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-linked-target"; }
  std::string Endpoint() const { return Name(); }
  std::string Desc() const override { return "Updates an existing Linked Target. [Deprecated: Use target command]"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// `target create linked`: the create template without a protection key
// (a linked target holds no secret), the host type sent as the sub-type.
struct targetCreateLinked : client::Command<targetCreateLinked>,
                            client::RunnerCommand,
                            client::PreRunner,
                            client::Outputter,
                            client::Profile,
                            client::Cmd {
  std::string TargetName;
  LinkedTargetDetails Params;
  client::DescriptionWrapper Description;
  client::TargetGeneralDetails General;
  client::ObjectProtected Protected;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<targetCreateOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "linked"; }
  std::string Endpoint() const { return "target-create-linked"; }
  std::string Desc() const override {
    return "Creates a new Linked Target which can inherit credentials from existing Targets";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// `target update linked`: the shared update sequence without a protection
// key (no gateway default key is asked for either), the host map read under
// the current name and written under the new one, which is not trimmed.
struct targetUpdateLinked : client::Command<targetUpdateLinked>,
                            client::RunnerCommand,
                            client::PreRunner,
                            client::Outputter,
                            client::Profile,
                            client::Cmd {
  std::string TargetName;
  std::string NewTargetName;
  LinkedTargetDetails Params;
  std::string AddHosts;
  std::string RemoveHosts;
  client::DescriptionWrapper Description;
  client::TargetGeneralDetails General;
  client::ObjectProtected Protected;
  client::KeepVersion Keep;
  bool showWarning = false;
  bool cliContext = true;
  bool descriptionGiven = false;
  std::optional<targetUpdateOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "linked"; }
  std::string Endpoint() const { return "target-update-linked"; }
  std::string Desc() const override { return "Updates an existing Linked Target"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
