// create-ssh-cert-issuer and update-ssh-cert-issuer: an SSH certificate
// issuer's allowed users, lifetime, principals and extensions, with the
// remote-access settings the bastion reads; create associates targets and
// removes the issuer again when an association fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "client/tvx_blocks.h"
#include "infra/types/cert_issuer_ops.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct SSHCertIssuerParams {
  std::string SignerKeyName;
  std::string AllowedUsers;
  std::string FixedUserOnly = "false";
  std::string FixedUserClaimKeyname = "ext_username";
  int64_t TTL = 0;
  std::string Principals;
  std::map<std::string, std::string> Extensions;
  client::TvxHostProvider HostProvider;
  client::TvxEnabled Enabled;
  client::TvxBastionAPI BastionAPI;
  client::TvxBastionSSH BastionSSH;
  client::TvxSSHTargetUser SSHTargetUser;
  client::TvxHost Host;
  client::TvxUseInternalBastion UseInternalBastion;
  client::TvxEnforceHostsRestriction EnforceHostsRestriction;
  client::TvxGwUrl GwUrl;
  client::Description Description;
  ItemCustomFieldsParams CustomFields;
  client::ObjectProtected Protection;
  bool fixedUserOnly = false;

  void Reflect(reflect::Fields& f);

  // The checks of PreRun; targets are those of create (none on update).
  Result<void> preRun(bool create, const std::vector<std::string>& targets);
  Result<void> validateSshIssuerAllowedUsers();
  // The issuer settings and the remote-access record (none unless
  // --secure-access-enable is given).
  types::CertificateIssueInfo issueInfo() const;
  Result<std::optional<types::SetItemRequestBodyParams>> remoteAccessBody(sdk::Client* client, bool create) const;
};

// Associates the item with each target in order; the first failure stops.
Result<void> CreateTargetsAssociations(sdk::Client* client, const std::string& itemName,
                                       const std::vector<std::string>& targetNames);

struct createSSHCertIssuerOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};
struct updateSSHCertIssuerOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

struct createSSHCertIssuer : client::Command<createSSHCertIssuer>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Profile,
                             client::Cmd {
  std::string IssuerName;
  SSHCertIssuerParams Params;
  std::vector<std::string> Tags;
  client::TvxTargetNames Targets;
  std::optional<createSSHCertIssuerOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("IssuerName", IssuerName, R"x(cli:"*n,name" nonBlank:"true" usage:"SSH certificate issuer name" json:"name")x");
    f.Embed("SSHCertIssuerParams", Params);
    f("Tags", Tags,
      R"x(cli:"tag" usage:"List of the tags attached to this key. To specify multiple tags use argument multiple times: --tag Tag1 --tag Tag2" json:"tag")x");
    f.Embed("TvxTargetNames", Targets);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "create-ssh-cert-issuer"; }
  std::string Endpoint() const { return "create-ssh-cert-issuer"; }
  std::string Desc() const override { return "Creates a new SSH certificate issuer"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct updateSSHCertIssuer : client::Command<updateSSHCertIssuer>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Profile,
                             client::Cmd {
  std::string IssuerName;
  std::string NewName;
  SSHCertIssuerParams Params;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<updateSSHCertIssuerOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("IssuerName", IssuerName, R"x(cli:"*n,name" nonBlank:"true" usage:"SSH certificate issuer name" json:"name")x");
    f("NewName", NewName, R"x(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New item name" json:"new-name")x");
    f.Embed("SSHCertIssuerParams", Params);
    f("AddTags", AddTags,
      R"x(cli:"add-tag" usage:"List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2" json:"add-tag")x");
    f("RemoveTags", RemoveTags,
      R"x(cli:"rm-tag" usage:"List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2" json:"rm-tag")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "update-ssh-cert-issuer"; }
  std::string Endpoint() const { return "update-ssh-cert-issuer"; }
  std::string Desc() const override { return "Updates a new SSH certificate issuer"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

void RegisterSSHCertIssuerCommands(client::Registry& r);

}  // namespace morvelin::commands
