// create-qjn: a secret-sync connector item, created through a gateway after
// the checks of its remote-store settings (prefix and tag filters, GCP
// regions and scope, GitHub scope).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/secret_sync.h"

namespace morvelin::commands {

struct GithubParams {
  std::string GithubScope;
  std::string GithubRepositoriesNames;
  std::string GithubOrganizationName;
  std::string GithubRepositoryAccess;
  std::string GithubEnvironmentsNames;
  void Reflect(reflect::DeferredFields auto& f) {
    f("GithubScope", GithubScope,
      R"x(cli:"github-scope" dft:"repository" ignoreDft:"true" usage:"GitHub scope where secrets are created: repository, organization or repository-environment (relevant only for GitHub targets)" json:"github-scope")x");
    f("GithubRepositoriesNames", GithubRepositoriesNames,
      R"x(cli:"repository-names" usage:"Comma-separated repository names (repository scope)" json:"repository-names")x");
    f("GithubOrganizationName", GithubOrganizationName,
      R"x(cli:"organization-name" usage:"GitHub organization name in which secrets are created" json:"organization-name")x");
    f("GithubRepositoryAccess", GithubRepositoryAccess,
      R"x(cli:"repository-access" dft:"public" ignoreDft:"true" usage:"Repositories allowed to read organization secrets: public, private or selected (organization scope)" json:"repository-access")x");
    f("GithubEnvironmentsNames", GithubEnvironmentsNames,
      R"x(cli:"environment-names" usage:"Comma-separated environments, each written repo-name/environment-name (repository-environment scope)" json:"environment-names")x");
  }
};

struct CreateQJNOutput {
  std::string ESMName;
  int64_t ESMId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ESMName", ESMName, R"x(json:"pellowin_name")x");
    f("ESMId", ESMId, R"x(json:"pellowin_id")x");
  }
};

struct createQJN : client::Command<createQJN>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   client::BlockOnPublicGatewayInterface,
                   ItemCustomFieldsParams,
                   client::ObjectProtected,
                   GithubParams,
                   client::Profile,
                   client::Cmd {
  std::string ESMName;
  std::string GatewayURL;
  std::string Description;
  std::vector<std::string> Tags;
  std::string QJNTags;
  bool UseTagsAsFilter = false;
  std::string TargetToAssociate;
  std::string AzureVault;
  std::string K8sNamespace;
  std::string QJNPrefix;
  std::string UsePrefixAsFilterStr;
  std::string GcpProjectId;
  std::string GcpScope;
  std::string GcpFolderId;
  std::string GcpOrganizationId;
  std::string GcpSmRegions;
  std::string AwsOrganizationId;

  bool UsePrefixAsFilter = false;
  std::vector<std::string> gcpSmRegionsList;
  std::optional<CreateQJNOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-qjn"; }
  std::string Endpoint() const { return "create-qjn"; }
  std::string Desc() const override { return "Creates a new Pellowin"; }
  std::string Text() const override { return ""; }
  void BlockOnPublicGatewayImpl() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The checks of PreRun, each on its own.
Result<bool> validatePrefixAsFilter(const std::string& usePrefixAsFilter);
Result<void> validateTagsAsFilter(const std::string& qjnTags, bool useTagsAsFilter);
// Fills in the default scope and repository access it settles on.
Result<void> validateGithubQJNParams(GithubParams& p);

// The tags flag of the connector commands is refused: the request has no
// form for them (tag the item afterwards with update-item --add-tag).
Result<void> refuseConnectorTags(const std::vector<std::string>& tags, const std::string& command);

}  // namespace morvelin::commands
