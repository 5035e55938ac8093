#include "client/commands/dynamic_secrets/saas_producers.h"

#include <array>
#include <string_view>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "core/duration.h"
#include "core/json.h"
#include "gateway/requests/username_template.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

// Every comma splits; empty pieces are kept (an empty text is one piece).
std::vector<std::string> splitAtEveryComma(const std::string& text) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

// ---- GitHub ------------------------------------------------------------------------

Result<std::optional<std::map<std::string, std::string>>> processTokenPermissionsParam(
    const std::vector<std::string>& values) {
  if (values.empty()) return std::optional<std::map<std::string, std::string>>{};
  std::map<std::string, std::string> out;
  for (const auto& value : values) {
    std::map<std::string, std::string> object;
    if (json::Unmarshal(value, object)) {
      for (auto& [k, v] : object) out[k] = std::move(v);
      continue;
    }
    const auto eq = value.find('=');
    if (eq == std::string::npos) {
      return Fail("invalid input argument '{}': must be in `key=value` or json object format", value);
    }
    if (eq == 0 || eq + 1 == value.size()) {
      return Fail("invalid input argument '{}': key and value must not be empty", value);
    }
    out[utils::TrimSpace(std::string_view(value).substr(0, eq))] = utils::TrimSpace(std::string_view(value).substr(eq + 1));
  }
  MORVELIN_TRY_VOID(gateway::requests::VerifyAllowedTokenPermissions(out));
  return std::optional<std::map<std::string, std::string>>{std::move(out)};
}

void GithubProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("InstallationId", InstallationId,
    R"x(cli:"installation-id" usage:"GitHub application installation id" json:"installation-id")x");
  f("Organization", Organization,
    R"x(cli:"installation-organization" usage:"Optional, mutually exclusive with installation id, GitHub organization name" json:"installation-organization")x");
  f("Repository", Repository,
    R"x(cli:"installation-repository" usage:"Optional, mutually exclusive with installation id, GitHub repository '<owner>/<repo-name>'" json:"installation-repository")x");
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  MV_EMBED(GithubTargetArgsHidden);
  f("TokenPermissions", TokenPermissions,
    R"x(cli:"p,token-permissions" usage:"Optional - installation token's allowed permissions, as key=value pairs or a JSON object" json:"token-permissions")x");
  f("TokenRepositories", TokenRepositories,
    R"x(cli:"r,token-repositories" usage:"Optional - installation token's allowed repositories" json:"token-repositories")x");
  f("TokenTtl", TokenTtl, R"x(cli:"token-ttl" dft:"60m" usage:"Token TTL" json:"token-ttl")x");
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
}

Result<void> GithubProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (InstallationId == 0 && Repository.empty() && Organization.empty()) {
    return Fail(
        "Missing installation identity parameter. one of installation id, repository or organization must be set");
  }
  if (TokenTtl.empty()) TokenTtl = "60m";
  if (auto parsed = ParseDuration(TokenTtl); !parsed) {
    return Fail("invalid token ttl [{}]. error: {}", TokenTtl, parsed.error().Message());
  }
  if (!TargetName.empty()) return {};
  return GithubTargetArgsHidden.verify(showWarning, curl);
}

Result<DSProducerDetails> GithubProducerArgs::build(bool, sdk::Client*) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "github", TargetName, {});
  auto& gh = d.GithubProducerDetails;
  gh.GithubTargetDetails.GithubAppId = GithubTargetArgsHidden.AppId;
  gh.GithubTargetDetails.GithubAppPrivateKey = GithubTargetArgsHidden.AppPrivateKey;
  gh.GithubTargetDetails.GithubBaseURL = GithubTargetArgsHidden.BaseUrl;
  gh.GithubInstallationIdentity.GithubInstallationId = InstallationId;
  gh.GithubInstallationIdentity.GithubRepositoryPath = Repository;
  gh.GithubInstallationIdentity.GithubOrganizationName = Organization;
  gh.GithubTokenAllowedAccess.GithubTokenRepositories = TokenRepositories;
  auto permissions = processTokenPermissionsParam(TokenPermissions);
  if (!permissions) return Fail("token permission is invalid. {}", permissions.error().Message());
  if (*permissions) gh.GithubTokenAllowedAccess.GithubTokenPermissions = std::move(**permissions);
  d.DSProducer.UserTtl = TokenTtl;
  d.DSProducer.Tags = Tag.Tags;
  return d;
}

// ---- GitLab ------------------------------------------------------------------------

void GitlabProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  MV_EMBED(GatewayURL);
  f("AccessType", AccessType,
    R"x(cli:"gitlab-access-type" usage:"Gitlab access token type [project,group]" json:"gitlab-access-type")x");
  f("ProjectName", ProjectName,
    R"x(cli:"project-name" usage:"Gitlab project name, required for access-type=project" json:"installation-organization")x");
  f("GroupName", GroupName,
    R"x(cli:"group-name" usage:"Gitlab group name, required for access-type=group" json:"group-name")x");
  f("Role", Role, R"x(cli:"gitlab-role" dft:"GuestPermissions" usage:"Gitlab role" json:"gitlab-role")x");
  f("TokenAccessScope", TokenAccessScope,
    R"x(cli:"gitlab-token-scopes" usage:"Comma-separated list of access token scopes to grant" json:"gitlab-token-scopes")x");
  f("TTL", TTL, R"x(cli:"ttl" dft:"60m" usage:"Access Token TTL" json:"ttl")x");
  MV_EMBED(GitlabTargetArgsHidden);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
}

void GitlabProducerArgs::fillDefaults() {
  if (TTL.empty()) TTL = "60m";
}

DSProducerDetails GitlabProducerArgs::build(bool, sdk::Client*) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "gitlab", TargetName, {});
  auto& gl = d.GitlabProducerDetails;
  gl.GitlabAccessScope.GitlabAccessType = AccessType;
  // Nothing is trimmed: no value gives one empty scope.
  gl.GitlabAccessScope.GitlabTokenScope = splitAtEveryComma(TokenAccessScope);
  gl.GitlabTargetDetails.GitlabURL = GitlabTargetArgsHidden.GitlabUrl;
  gl.GitlabTargetDetails.GitlabAccessToken = GitlabTargetArgsHidden.GitlabAccessToken;
  gl.GitlabTargetDetails.GitlabCertificate = GitlabTargetArgsHidden.GitlabCertificate;
  gl.GitlabAccessScope.GitlabRole = Role;
  gl.GitlabAccessScope.GitlabGroupName = GroupName;
  gl.GitlabAccessScope.GitlabProjectName = ProjectName;
  d.DSProducer.UserTtl = TTL;
  d.DSProducer.Tags = Tag.Tags;
  return d;
}

// ---- OpenAI ------------------------------------------------------------------------

void OpenAIProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("OpenAIProjectID", OpenAIProjectID, R"x(cli:"project-id" usage:"OpenAI project ID" json:"project-id")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
}

void OpenAIProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> OpenAIProducerArgs::verify(bool&, const cli::Context&, bool) {
  if (TargetName.empty()) return Fail("target name must be provided for openai dynamic secret");
  return {};
}

DSProducerDetails OpenAIProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "openai", TargetName, Tag.Tags);
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTtl;
  d.OpenAIProducerDetails = {};
  d.OpenAIProducerDetails.ProjectId = OpenAIProjectID;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  return d;
}

// ---- RabbitMQ ----------------------------------------------------------------------

void RabbitMQProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("ServerURI", ServerURI,
    R"x(cli:"s,rabbitmq-server-uri" hidden:"true" usage:"Server URI" json:"rabbitmq-server-uri")x");
  f("UserConfPermission", UserConfPermission,
    R"x(cli:"c,rabbitmq-user-conf-permission" usage:"User configuration permission" json:"rabbitmq-user-conf-permission")x");
  f("UserWritePermission", UserWritePermission,
    R"x(cli:"w,rabbitmq-user-write-permission" usage:"User write permission" json:"rabbitmq-user-write-permission")x");
  f("UserReadPermission", UserReadPermission,
    R"x(cli:"r,rabbitmq-user-read-permission" usage:"User read permission" json:"rabbitmq-user-read-permission")x");
  f("AdminUser", AdminUser,
    R"x(cli:"a,rabbitmq-admin-user" hidden:"true" usage:"RabbitMQ Admin User" json:"rabbitmq-admin-user")x");
  f("AdminPwd", AdminPwd,
    R"x(cli:"p,rabbitmq-admin-pwd" hidden:"true" usage:"RabbitMQ Admin password" json:"rabbitmq-admin-pwd")x");
  f("UserVHost", UserVHost, R"x(cli:"rabbitmq-user-vhost" usage:"User Virtual Host" json:"rabbitmq-user-vhost")x");
  f("UserTags", UserTags,
    R"x(cli:"rabbitmq-user-tags" usage:"User Tags, comma-separated" json:"rabbitmq-user-tags")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxIsolated);
  MV_EMBED(TvxWebProxy);
  MV_EMBED(TvxURL);
  MV_EMBED(TvxWebCategoryAsDefault);
}

void RabbitMQProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> RabbitMQProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  if (ServerURI.empty()) return Fail("missing required parameter - server uri");
  MORVELIN_TRY_VOID(
      askOrFail(AdminUser, "RabbitMQ server user:", false, curl, "missing required parameter -admin username"));
  if (!AdminPwd.empty()) showWarning = true;
  return askOrFail(AdminPwd, "RabbitMQ server password:", true, curl, "Missing required parameter -admin password");
}

Result<void> RabbitMQProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkBrowsingSwitches(TvxIsolated.SecureAccessIsolated, TvxWebProxy.SecureAccessWebProxy));
  if (UserConfPermission.empty()) return Fail("missing required parameter - user conf permission");
  if (UserWritePermission.empty()) return Fail("missing required parameter - user write permission");
  if (UserReadPermission.empty()) return Fail("missing required parameter - user read permission");
  if (TvxEnabled.SecureAccessEnabled == "true" && TvxURL.SecureAccessURL.empty()) {
    return Fail("missing required parameter - Trellant host");
  }
  if (!TvxWebCategoryAsDefault.SecureAccessWebCategory) return Fail("support only access web category true");
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

DSProducerDetails RabbitMQProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "rabbitmq", TargetName, Tag.Tags);
  auto& r = d.RabbitMQProducerDetails;
  r.RabbitMQTargetDetails.RabbitmqServerUser = AdminUser;
  r.RabbitMQTargetDetails.RabbitmqServerPassword = AdminPwd;
  r.RabbitMQTargetDetails.RabbitmqServerURI = ServerURI;
  r.RabbitmqUserConfigPermission = UserConfPermission;
  r.RabbitmqUserReadPermission = UserReadPermission;
  r.RabbitmqUserWritePermission = UserWritePermission;
  r.RabbitmqUserVHost = UserVHost;
  r.RabbitmqUserTags = UserTags;
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;
  d.DSProducer.TrellantInfo = webRemoteAccessBlock({.enabled = TvxEnabled.SecureAccessEnabled,
                                                     .url = TvxURL.SecureAccessURL,
                                                     .isolated = TvxIsolated.SecureAccessIsolated,
                                                     .webProxy = TvxWebProxy.SecureAccessWebProxy,
                                                     .webCategory = TvxWebCategoryAsDefault.SecureAccessWebCategory});
  return d;
}

// ---- Artifactory -------------------------------------------------------------------

void ArtifactoryProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TokenScope", TokenScope,
    R"x(cli:"*s,artifactory-token-scope" usage:"Token scope provided as a space-separated list, for example: member-of-groups:readers" json:"artifactory-token-scope")x");
  f("TokenAudience", TokenAudience,
    R"x(cli:"*a,artifactory-token-audience" usage:"A space-separated list of the other instances or services that should accept this token." json:"artifactory-token-audience")x");
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("BaseUrl", BaseUrl,
    R"x(cli:"b,base-url" hidden:"true" usage:"Base URL of the Artifactory REST API; must end with /artifactory" json:"base-url")x");
  f("AdminName", AdminName,
    R"x(cli:"r,artifactory-admin-name" hidden:"true" usage:"Admin name" json:"artifactory-admin-name")x");
  f("AdminPwd", AdminPwd,
    R"x(cli:"p,artifactory-admin-pwd" hidden:"true" usage:"Admin API Key/Password" json:"artifactory-admin-pwd")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
}

void ArtifactoryProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> ArtifactoryProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  if (BaseUrl.empty()) return Fail("Missing required parameter -base curl");
  if (!AdminName.empty()) showWarning = true;
  MORVELIN_TRY_VOID(askOrFail(AdminName, "Admin name:", false, curl, "Missing required parameter -admin username"));
  if (!AdminPwd.empty()) showWarning = true;
  return askOrFail(AdminPwd, "Admin API Key/Password:", true, curl, "Missing required parameter - admin password");
}

Result<void> ArtifactoryProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  return gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate);
}

DSProducerDetails ArtifactoryProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "artifactory", TargetName, Tag.Tags);
  auto& a = d.ArtifactoryProducerDetails;
  a.ArtifactoryTargetDetails.ArtifactoryAdminUsername = AdminName;
  a.ArtifactoryTargetDetails.ArtifactoryAdminApiKey = AdminPwd;
  a.ArtifactoryTargetDetails.ArtifactoryBaseURL = BaseUrl;
  a.ArtifactoryTokenScope = TokenScope;
  a.ArtifactoryTokenAudience = TokenAudience;
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  return d;
}

// ---- Docker Hub --------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 4> kDockerhubScopes{"repo:admin", "repo:write", "repo:read",
                                                           "repo:public_read"};

// The comma-separated pieces, each trimmed, empty ones kept.
std::vector<std::string> dockerhubScopePieces(const std::string& text) {
  std::vector<std::string> out = splitAtEveryComma(text);
  for (auto& piece : out) piece = utils::TrimSpace(piece);
  return out;
}

}  // namespace

void DockerhubProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("DockerhubUsername", DockerhubUsername,
    R"x(cli:"dockerhub-username" hidden:"true" usage:"DockerhubUsername is the name of the user in dockerhub" json:"dockerhub-username")x");
  f("DockerhubPassword", DockerhubPassword,
    R"x(cli:"dockerhub-password" hidden:"true" usage:"DockerhubPassword is either the user's password access token to manage the repository" json:"dockerhub-password")x");
  f("TokenScopes", TokenScopes,
    R"x(cli:"dockerhub-token-scopes" usage:"Access token scopes list (comma-separated) to give the created dynamic secret. Valid options are in 'repo:admin', 'repo:write', 'repo:read', 'repo:public_read'" json:"dockerhub-token-scopes")x");
  f("UserTtl", UserTtl,
    R"x(cli:"user-ttl" dft:"60m" usage:"User TTL (<=60m for access token)" json:"user-ttl")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
}

void DockerhubProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> DockerhubProducerArgs::validateTargetProperties() const {
  if (!TargetName.empty()) return {};
  if (DockerhubUsername.empty()) return Fail("missing required parameter: dockerhub-username");
  if (DockerhubPassword.empty()) return Fail("missing required parameter: dockerhub-password");
  return {};
}

Result<void> DockerhubProducerArgs::verify(bool&, const cli::Context&, bool) {
  if (!TokenScopes.empty()) {
    for (const auto& scope : dockerhubScopePieces(TokenScopes)) {
      if (std::find(kDockerhubScopes.begin(), kDockerhubScopes.end(), scope) == kDockerhubScopes.end()) {
        return Fail("scope {} is not a valid dockerhub scope", scope);
      }
    }
  }
  MORVELIN_TRY_VOID(validateTargetProperties());
  return checkUserTtl(UserTtl);
}

DSProducerDetails DockerhubProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "dockerhub", TargetName, Tag.Tags);
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTtl;
  if (!TokenScopes.empty()) d.DockerhubProducerDetails.DockerhubScopes = dockerhubScopePieces(TokenScopes);
  if (!DockerhubUsername.empty() && !DockerhubPassword.empty()) {
    d.DockerhubProducerDetails.DockerhubTargetDetails.UserName = DockerhubUsername;
    d.DockerhubProducerDetails.DockerhubTargetDetails.Password = DockerhubPassword;
  }
  return d;
}

// ---- Chef --------------------------------------------------------------------------

void ChefProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("ServerUsername", ServerUsername,
    R"x(cli:"c,chef-server-username" usage:"Server username" json:"chef-server-username")x");
  f("ServerKey", ServerKey, R"x(cli:"y,chef-server-key" usage:"Server key" json:"chef-server-key")x");
  f("ServerURL", ServerURL, R"x(cli:"s,chef-server-url" usage:"Server URL" json:"chef-server-url")x");
  f("Organizations", Organizations, R"x(cli:"g,chef-orgs" usage:"Organizations" json:"chef-orgs")x");
  f("SkipSSL", SkipSSL, R"x(cli:"skip-ssl" dft:"false" usage:"Skip SSL" json:"skip-ssl")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
}

Result<void> ChefProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  if (ServerUsername.empty()) return Fail("Missing required parameter - server username");
  if (ServerURL.empty()) return Fail("Missing required parameter - server url");
  if (Organizations.empty()) return Fail("Missing required parameter - Chef organizations");
  if (!ServerKey.empty()) showWarning = true;
  // The key is a credential: it is asked for without echo.
  return askOrFail(ServerKey, "Chef server key:", true, curl, "Missing required parameter - server key");
}

Result<void> ChefProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (UserTtl.empty()) UserTtl = "60m";
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

DSProducerDetails ChefProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "chef", TargetName, Tag.Tags);
  auto& c = d.ChefProducerDetails.ChefTargetDetails;
  c.ChefServerUsername = ServerUsername;
  c.ChefServerKey = ServerKey;
  c.ChefServerURL = ServerURL;
  c.ChefSkipSSL = SkipSSL;
  d.ChefProducerDetails.ChefOrganizations = Organizations;
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;
  return d;
}

}  // namespace morvelin::commands
