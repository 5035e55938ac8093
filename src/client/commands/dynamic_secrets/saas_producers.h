// The producer kinds of hosted services: GitHub, GitLab and OpenAI tokens,
// RabbitMQ users, Artifactory and Docker Hub tokens and Chef users. Each is
// an argument type (the flags of its commands, its defaults, its check and
// the builder of the definition it sends) and the traits that tie it to its
// row of the kind table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/code_host_target_args.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "client/tvx_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

using gateway::requests::DSProducerDetails;

// Permission values, each a key=value pair or a JSON object of strings, into
// one map (a later value wins); nullopt for no values. Every name must be a
// known installation permission (compared in lower case).
Result<std::optional<std::map<std::string, std::string>>> processTokenPermissionsParam(
    const std::vector<std::string>& values);

// Members such as GatewayURL carry the same name as their type, so the type is written with its
// namespace. Inside the struct the bare name means the member. Keep the qualifier when adding
// another such field.
struct GithubProducerArgs {
  client::ResourceDS ResourceDS;
  int64_t InstallationId = 0;
  std::string Organization;
  std::string Repository;
  std::string TargetName;
  commands::GithubTargetArgsHidden GithubTargetArgsHidden;
  std::vector<std::string> TokenPermissions;
  std::vector<std::string> TokenRepositories;
  std::string TokenTtl = "60m";
  client::GatewayURL GatewayURL;
  client::TagNoShortcut Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  // Nothing is refilled here, so the member initialisers are the only defaults this type sets
  // itself, such as 60m for TokenTtl.
  void fillDefaults() {}
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  // The only build in this header that returns a Result. It can fail while the definition is being
  // made, so code written over all the Args types has to accept both a plain definition and a
  // Result.
  Result<DSProducerDetails> build(bool curl, sdk::Client* client) const;
};

// The lifetime member is called TTL here, TokenTtl for GitHub and UserTtl in the other types, so
// shared code cannot reach it by one name.
struct GitlabProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  client::GatewayURL GatewayURL;
  std::string AccessType;
  std::string ProjectName;
  std::string GroupName;
  std::string Role = "GuestPermissions";
  std::string TokenAccessScope;
  std::string TTL = "60m";
  commands::GitlabTargetArgsHidden GitlabTargetArgsHidden;
  client::TagNoShortcut Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  // Accepts whatever the flags hold and leaves showWarning as the caller set it. A rule on Role or
  // AccessType would need a real body here.
  Result<void> verify(bool&, const cli::Context&, bool) { return {}; }
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// Has no validateTargetProperties, unlike the four types below, so a connection rule for this kind
// has to start from verify.
struct OpenAIProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string OpenAIProjectID;
  std::string UserTtl = "60m";
  std::string ProducerEncryptionKey;
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  // build is const, as in the other types, so it cannot complete a member. Whatever it sends has
  // to be settled by the initialisers, fillDefaults or verify beforehand.
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// The one type here with remote access fields (the Tvx members). It also holds password length and
// policy, which only ChefProducerArgs shares, and it has no UsernameTemplate.
struct RabbitMQProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string ServerURI;
  std::string UserConfPermission;
  std::string UserWritePermission;
  std::string UserReadPermission;
  std::string AdminUser;
  std::string AdminPwd;
  std::string UserVHost;
  std::string UserTags;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  client::TvxEnabled TvxEnabled;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;
  client::TvxURL TvxURL;
  client::TvxWebCategoryAsDefault TvxWebCategoryAsDefault;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  // Not const, so it may store a value in the arguments as well as check them. The curl flag is
  // handed down from verify, because a relayed run must not stop at a prompt.
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// Takes a UsernameTemplate but no password length or policy, so there are no password rules for
// its verify to apply.
struct ArtifactoryProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TokenScope;
  std::string TokenAudience;
  std::string TargetName;
  std::string BaseUrl;
  std::string AdminName;
  std::string AdminPwd;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct DockerhubProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DockerhubUsername;
  std::string DockerhubPassword;
  std::string TokenScopes;
  std::string UserTtl = "60m";
  std::string ProducerEncryptionKey;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  // Const and without parameters, unlike its namesakes: it can neither fill in a missing password
  // nor raise showWarning or learn of a relayed run. It can only accept the values or refuse them.
  Result<void> validateTargetProperties() const;
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// Combines a username template with password length and policy, a pairing no other type here has.
// A change to either shared block therefore reaches this kind too.
struct ChefProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string ServerUsername;
  std::string ServerKey;
  std::string ServerURL;
  std::string Organizations;
  // Starts as false, so leaving the flag out keeps the option off.
  bool SkipSSL = false;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;

  void Reflect(reflect::Fields& f);
  // Empty although UserTtl has a default: the 60m initialiser covers a flag that was never given,
  // but a value set to empty text is not refilled at this step.
  void fillDefaults() {}
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// Both members belong to the type, so generic code can read the kind and name the argument type at
// compile time without making an object. The traits below have the same two names, and a new kind
// must keep them. A wrong pairing of kKind and Args would still compile.
struct githubKind {
  static constexpr dsKind kKind = dsKind::Github;
  using Args = GithubProducerArgs;
};
struct gitlabKind {
  static constexpr dsKind kKind = dsKind::Gitlab;
  using Args = GitlabProducerArgs;
};
struct openAIKind {
  static constexpr dsKind kKind = dsKind::OpenAI;
  using Args = OpenAIProducerArgs;
};
struct rabbitMQKind {
  static constexpr dsKind kKind = dsKind::RabbitMQ;
  using Args = RabbitMQProducerArgs;
};
struct artifactoryKind {
  static constexpr dsKind kKind = dsKind::Artifactory;
  using Args = ArtifactoryProducerArgs;
};
struct dockerhubKind {
  static constexpr dsKind kKind = dsKind::Dockerhub;
  using Args = DockerhubProducerArgs;
};
struct chefKind {
  static constexpr dsKind kKind = dsKind::Chef;
  using Args = ChefProducerArgs;
};

}  // namespace morvelin::commands
