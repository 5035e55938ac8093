/*
 * Creates an external-secrets item by sending one authenticated POST to a gateway. Reflect ties
 * the command's fields to their flags and JSON names; PreRun then checks them and stores derived
 * values back in the command: a parsed bool, a region list and GitHub defaults. Run repeats the
 * tag and delete-protection checks, copies the fields into a request body, sends it and keeps the
 * new item's id in out. Output looks at whether out is set before it prints the success line. The
 * free functions hold the rules for single options, and the first one to fail ends the step that
 * called it.
 */
#include "client/commands/folders/create_qjn.h"

#include <algorithm>
#include <utility>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/commands/folders/printable.h"
#include "client/optional_values.h"
#include "core/json.h"
#include "infra/types/item_operations.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

// The raw strings need the x delimiter: usage texts such as "(Configuration Management port)" end
// in a parenthesis followed by a quote, which would close a plain R"( literal early.
void createQJN::Reflect(reflect::Fields& f) {
  f("ESMName", ESMName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Pellowin name" json:"name")x");
  f("GatewayURL", GatewayURL,
    R"x(cli:"u,gateway-url" usage:"Gateway URL (Configuration Management port)" dft:"http://localhost:8000" ignoreDft:"true")x");
  f("Description", Description, R"x(cli:"description" usage:"Description of the object" json:"description")x");
  // Any value given here is refused by refuseConnectorTags, in PreRun and again in Run. The tags
  // that do go into the request are those of QJNTags.
  f("Tags", Tags,
    R"x(cli:"t,tag" usage:"Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2" json:"tags")x");
  f("QJNTags", QJNTags,
    R"x(cli:"qjn-tags" usage:"Comma-separated tags applied to every secret the Pellowin creates in the remote store" json:"qjn-tags")x");
  f("UseTagsAsFilter", UseTagsAsFilter,
    R"x(cli:"use-tags-as-filter" dft:"false" usage:"Filter the Pellowin's list of remote secrets by the values of --qjn-tags" json:"use-tags-as-filter")x");
  f("TargetToAssociate", TargetToAssociate,
    R"x(cli:"*a,target-to-associate" nonBlank:"true" usage:"Target Pellowin to connect" json:"target-to-associate")x");
  f("AzureVault", AzureVault,
    R"x(cli:"v,azure-kv-name" usage:"Azure Key Vault name (Relevant only for Azure targets)" json:"azure-kv-name")x");
  f("K8sNamespace", K8sNamespace,
    R"x(cli:"s,k8s-namespace" usage:"K8s namespace (Relevant to Kubernetes targets)" json:"k8s-namespace")x");
  f("QJNPrefix", QJNPrefix,
    R"x(cli:"qjn-prefix" usage:"Prefix of every secret created in AWS Secrets Manager" json:"qjn-prefix")x");
  // Held as text, so that an option not given (empty) can be told from one that does not parse.
  // PreRun turns it into UsePrefixAsFilter, the bool that Run sends.
  f("UsePrefixAsFilterStr", UsePrefixAsFilterStr,
    R"x(cli:"use-prefix-as-filter" usage:"Whether to filter the remote secret list by the prefix [true/false]" json:"use-prefix-as-filter")x");
  f("GcpProjectId", GcpProjectId,
    R"x(cli:"gcp-project-id" usage:"GCP project whose secrets are managed (project scope); the target's project when empty" json:"gcp-project-id")x");
  f("GcpScope", GcpScope,
    R"x(cli:"gcp-scope" usage:"GCP scope: project, folder or organization; project when empty" json:"gcp-scope")x");
  f("GcpFolderId", GcpFolderId, R"x(cli:"gcp-folder-id" usage:"GCP folder id (folder scope)" json:"gcp-folder-id")x");
  f("GcpOrganizationId", GcpOrganizationId,
    R"x(cli:"gcp-organization-id" usage:"GCP organization id (folder or organization scope)" json:"gcp-organization-id")x");
  f("GcpSmRegions", GcpSmRegions,
    R"x(cli:"gcp-sm-regions" usage:"Comma-separated GCP Secret Manager regions queried for regional secrets, at most 12" json:"gcp-sm-regions")x");
  f("AwsOrganizationId", AwsOrganizationId,
    R"x(cli:"aws-organization-id" usage:"AWS Organization id of a multi-account Pellowin" json:"aws-organization-id")x");
  // The casts give references to the command's own base parts, not copies, so what is set through
  // them lands in the members that PreRun and Run read.
  f.Embed("GithubParams", static_cast<GithubParams&>(*this));
  f.Embed("ItemCustomFieldsParams", static_cast<ItemCustomFieldsParams&>(*this));
  f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Empty text means the option was not given and yields false without reaching the parser. On a
// parse failure the parser's own error is replaced by one that names the flag.
Result<bool> validatePrefixAsFilter(const std::string& usePrefixAsFilter) {
  if (usePrefixAsFilter.empty()) return false;
  auto parsed = client::ParseStrictBool(usePrefixAsFilter);
  if (!parsed) return Fail(Error("failed to parse --use-prefix-as-filter"));
  return *parsed;
}

Result<void> validateTagsAsFilter(const std::string& qjnTags, bool useTagsAsFilter) {
  if (!qjnTags.empty() && useTagsAsFilter && parseCommaSeparatedList(qjnTags).empty())
    return Fail(Error("qjn-tags is required when use-tags-as-filter is true"));
  return {};
}

// Checks the GitHub options as a group and fills in defaults through p, so the caller's object
// changes. With all five empty the item is not a GitHub one: nothing is checked and the scope
// stays empty. A single one set makes the organization name mandatory, whatever the scope.
Result<void> validateGithubQJNParams(GithubParams& p) {
  if (p.GithubScope.empty() && p.GithubRepositoriesNames.empty() && p.GithubOrganizationName.empty() &&
      p.GithubRepositoryAccess.empty() && p.GithubEnvironmentsNames.empty())
    return {};
  if (!p.GithubScope.empty() && p.GithubScope != "repository" && p.GithubScope != "organization" &&
      p.GithubScope != "repository-environment")
    return Fail("invalid github-scope value '{}', must be one of: repository, organization, repository-environment",
                p.GithubScope);
  if (p.GithubOrganizationName.empty()) return Fail(Error("--organization-name is required for all GitHub scopes"));
  // The default has to be set before the branches below. With only an organization and the
  // repository "api" given, the scope becomes "repository" and the repository rules apply; left
  // empty, it would fall through to the environment branch.
  if (p.GithubScope.empty()) p.GithubScope = "repository";
  if (p.GithubScope == "repository") {
    if (p.GithubRepositoriesNames.empty())
      return Fail(Error("--repository-names is required when --github-scope=repository"));
    // The owner comes from --organization-name, so "api" passes and "org/api" is refused.
    for (const auto& name : parseCommaSeparatedList(p.GithubRepositoriesNames)) {
      if (name.find('/') != std::string::npos)
        return Fail(
            "invalid repository name format '{}': repository names should not include owner prefix (use "
            "--organization-name instead)",
            name);
    }
  } else if (p.GithubScope == "organization") {
    // Only the organization scope gets a default access; in the other scopes the value stays as
    // given.
    if (p.GithubRepositoryAccess.empty()) p.GithubRepositoryAccess = "public";
    if (p.GithubRepositoryAccess != "public" && p.GithubRepositoryAccess != "private" &&
        p.GithubRepositoryAccess != "selected")
      return Fail("invalid repository-access value '{}', must be one of: public, private, selected",
                  p.GithubRepositoryAccess);
  } else {
    // Only "repository-environment" can get here, because unknown scopes were refused above. A
    // scope added to that check needs a branch of its own.
    if (p.GithubEnvironmentsNames.empty())
      return Fail(Error("--environment-names is required when --github-scope=repository-environment"));
    for (const auto& entry : parseCommaSeparatedList(p.GithubEnvironmentsNames)) {
      // Exactly one slash is accepted: "api/prod" passes, while "api" (none) and "org/api/prod"
      // (two) fail.
      if (std::count(entry.begin(), entry.end(), '/') != 1)
        return Fail("invalid environment name format '{}': must be in repo-name/environment-name format", entry);
    }
  }
  return {};
}

// The request body built in Run has no field filled from Tags, so a given tag ends in an error
// with a hint instead of being dropped silently.
Result<void> refuseConnectorTags(const std::vector<std::string>& tags, const std::string& command) {
  if (tags.empty()) return {};
  return Fail("{} does not send --tag; tag the item after it is created with update-item --add-tag", command);
}

Result<void> createQJN::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY(prefix, validatePrefixAsFilter(UsePrefixAsFilterStr));
  UsePrefixAsFilter = prefix;
  MORVELIN_TRY_VOID(validateTagsAsFilter(QJNTags, UseTagsAsFilter));
  if (!GcpSmRegions.empty()) {
    MORVELIN_TRY(regions, parseGcpSmRegions(GcpSmRegions));
    gcpSmRegionsList = std::move(regions);
  }
  MORVELIN_TRY_VOID(types::ValidateGcpScopeParams(GcpScope, GcpFolderId, GcpOrganizationId, GcpProjectId));
  // Passes the command itself as its GithubParams base, so the default scope and access are
  // written into the fields that Run sends.
  MORVELIN_TRY_VOID(validateGithubQJNParams(*this));
  MORVELIN_TRY_VOID(refuseConnectorTags(Tags, "create-qjn"));
  return validateInputIsBool("delete-protection", GetObjectProtected());
}

client::RunResult createQJN::Run(const client::RunContext&, sdk::Client* client, bool) {
  // A relayed command arrives without PreRun's derived values.
  MORVELIN_TRY_VOID(refuseConnectorTags(Tags, "create-qjn"));
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", GetObjectProtected()));
  MORVELIN_TRY(fields, ValidateAndCollectItemCustomFieldsInput(client, "ESM", ItemCustomFields, {}));
  MORVELIN_TRY_VOID(validateGatewayUrl(&GatewayURL));

  types::CreateExternalSecretItemInput body;
  body.Name = ESMName;
  // Trims the copy in the body; ESMName keeps the text as it was given. The result stored in out
  // carries the trimmed name.
  utils::TrimSpacesInObjectName(body.Name);
  body.Metadata = Description;
  body.QJNTags = parseCommaSeparatedList(QJNTags);
  body.UseTagsAsFilter = UseTagsAsFilter;
  body.TargetToAssociate = TargetToAssociate;
  body.ItemProtected = GetObjectProtectedPtr();
  body.AzureVault = AzureVault;
  body.K8sNamespace = K8sNamespace;
  body.QJNPrefix = QJNPrefix;
  body.UsePrefixAsFilter = UsePrefixAsFilter;
  body.GcpParams.GcpProjectId = GcpProjectId;
  body.GcpParams.GcpScope = GcpScope;
  body.GcpParams.GcpFolderId = GcpFolderId;
  body.GcpParams.GcpOrganizationId = GcpOrganizationId;
  body.GcpSmRegions = gcpSmRegionsList;
  body.AwsParams.AwsOrganizationId = AwsOrganizationId;
  body.ItemCustomFieldsDetails = std::move(fields);
  body.GithubParams.GithubScope = types::GithubScope(GithubScope);
  // Split here from the option text, as is the environment list below: the checks in PreRun split
  // the same strings but keep no list.
  body.GithubParams.GithubRepositoriesNames = parseCommaSeparatedList(GithubRepositoriesNames);
  body.GithubParams.GithubOrganizationName = GithubOrganizationName;
  body.GithubParams.GithubRepositoryAccess = GithubRepositoryAccess;
  body.GithubParams.GithubEnvironmentsNames = parseCommaSeparatedList(GithubEnvironmentsNames);

  auto auth = createAuthHeader(client);
  if (!auth) return Error(Wrapf(auth.error(), "failed to authenticate: {}"));
  auto reply = doMorvelinReq("POST", GatewayURL, "/api/item/external-secrets", "create Pellowin", nullptr,
                             ReqBody::Of(body), &*auth, {201});
  // The error is looked at before the body is parsed, so a failed request is reported as such and
  // not as an unreadable response.
  if (reply.Err) return Error(Wrapf(*reply.Err, "failed to create Pellowin: {}"));
  types::CreateItemOutput created;
  if (auto r = json::Unmarshal(reply.Body, created); !r)
    return Error(Wrapf(r.error(), "failed to unmarshal the response: {}"));
  // Set only once the reply has been parsed; each earlier return leaves out as it was, and Output
  // relies on that.
  out = CreateQJNOutput{body.Name, created.ItemId};
  return client::RunResult::Of(*out);
}

Result<void> createQJN::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("Pellowin {} successfully created\n", fctx.Color().Bold(ESMName));
  return {};
}

}  // namespace morvelin::commands
