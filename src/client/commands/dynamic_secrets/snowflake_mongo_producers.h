// The Snowflake and MongoDB producers: argument types, defaults, checks and
// builders. Snowflake signs in with the account user's password or its RSA
// private key and has no remote access; MongoDB reaches a deployment (by URI
// or by user, password and host) or an Atlas project (project id and API key
// pair), and passes its roles, custom data and scopes on as JSON texts.
#pragma once

#include <string>
#include <string_view>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/database_kinds.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

struct SnowflakeProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string Account;
  std::string DBUsername;
  std::string DBPassword;
  std::string DBName;
  std::string Role;
  std::string Warehouse;
  std::string PrivateKey;
  std::string privateKeyPem;  // filled by the check
  std::string PrivateKeyFile;
  std::string PrivateKeyPassphrase;
  std::string Mode = "password";
  std::string Alg = "RSA2048";
  std::string UserTtl = "24h";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;

  void Reflect(reflect::Fields& f);
  void fillDefaults() {}
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;

 private:
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
};

// The connection flags of MongoDB: four of the native form, the
// authentication database and URI options (in neither group), three of the
// Atlas form.
struct MongoTargetHidden {
  std::string MongoServerURI;
  std::string MongoUsername;
  std::string MongoPassword;
  std::string MongoHostAndPort;
  std::string MongoDefaultAuthDB;
  std::string MongoURIOptions;
  std::string MongoProjectID;
  std::string MongoAPIPublicKey;
  std::string MongoAPIPrivateKey;
  void Reflect(reflect::Fields& f);
  bool anyNative() const;
  bool anyAtlas() const;
  bool allAtlas() const;
};

struct MongoProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DBName;
  std::string Roles = "[]";
  std::string CustomData;
  std::string MongoScopes;
  commands::MongoTargetHidden MongoTargetHidden;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  dbRemoteAccessFlags remoteAccess;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
  // Whether the Atlas form is used; the form's error otherwise.
  Result<bool> validateMongoDBParams() const;

 private:
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
};

struct snowflakeKind {
  static constexpr dsKind kKind = dsKind::Snowflake;
  using Args = SnowflakeProducerArgs;
};
struct mongoKind {
  static constexpr dsKind kKind = dsKind::MongoDb;
  using Args = MongoProducerArgs;
};

}  // namespace morvelin::commands
