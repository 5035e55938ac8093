// The rules the database producer kinds share (MySQL first; PostgreSQL,
// Redshift, Microsoft SQL Server and SAP HANA name only their departures):
// the hidden --ssl switch, the remote-access flags with their checks and
// the remote-access block they attach, the connection rule with its
// prompts, the encryption-key fallback and the pool constants.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "client/tvx_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "gateway/requests/ds_producer_details.h"
#include "infra/types/remote_access.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct SslHidden {
  bool SSLConnection = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SSLConnection", SSLConnection,
      R"(cli:"ssl" hidden:"true" dft:"false" usage:"Enable/Disable SSL [true/false]" json:"ssl")");
  }
};

// The remote-access flags of the database kinds, in flag order.
struct dbRemoteAccessFlags {
  client::TvxEnabled TvxEnabled;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxHostDb TvxHostDb;
  client::TvxDBName TvxDBName;
  client::TvxWebCategory TvxWebCategory;
  client::TvxConnectionDelay TvxConnectionDelay;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(TvxEnabled);
    MV_EMBED(TvxBastionIssuer);
    MV_EMBED(TvxHostDb);
    MV_EMBED(TvxDBName);
    MV_EMBED(TvxWebCategory);
    MV_EMBED(TvxConnectionDelay);
  }
  // Exactly "true" (letter case counts) turns remote access on.
  bool Enabled() const { return TvxEnabled.SecureAccessEnabled == "true"; }
  std::string Issuer() const { return bastionIssuer(TvxBastionIssuer); }
};

// The remote-access flags of a kind that also names a schema (after the
// database name) and may lack the delay, in flag order.
void reflectDbRemoteAccess(reflect::Fields& f, dbRemoteAccessFlags& tvx, client::TvxSchema& schema, bool withDelay);

inline constexpr std::string_view kDbIssuerMissing =
    "missing required parameter for Trellant: secure-access-certificate-issuer or enable secure-access-web";

// Run only when remote access is on: hosts (unless a target), the database
// name (taken from the kind's database name when empty), an issuer unless
// the web category is on (issuerMissing is that failure's text).
Result<void> checkDbRemoteAccess(dbRemoteAccessFlags& tvx, const std::string& targetName, const std::string& dbName,
                                 std::string_view issuerMissing = kDbIssuerMissing);

// None for an empty --secure-access-enable; a disabled empty block for any
// other value but "true"; an enabled block carries the schema when given.
std::optional<types::Trellant> dbRemoteAccessBlock(const dbRemoteAccessFlags& tvx, const std::string& schema = "");

struct dbConnectionLabels {
  std::string_view user;      // "MySQL Server user:"
  std::string_view password;  // "MySQL Server password:"
};

// Without a target: the database name, then the user (asked outside relay
// context), then the password (asked without echo outside relay context; a
// password given as a flag sets showWarning).
Result<void> checkDbConnection(const std::string& targetName, const std::string& dbName, std::string& user,
                               std::string& password, bool& showWarning, bool curl, dbConnectionLabels labels);

// A non-empty --ssl-certificate must be standard base64.
Result<void> checkSslCertificate(const std::string& cert);

// "0", "-1", "-1".
void fillDbPoolConstants(gateway::requests::DbProducerDetails& db);

inline constexpr const char* kDbTargetNameTag =
    R"(cli:"target-name" nonBlank:"true" usage:"Name of existing target to use in dynamic secret creation" json:"target-name")";

// The flag records that close a database kind's flags, in flag order: the
// username template, the gateway, the tags, the item's custom fields, the
// password length and the password policy.
template <class A>
void reflectDbTail(reflect::Fields& f, A& a) {
  f.Embed("UsernameTemplate", a.UsernameTemplate);
  f.Embed("GatewayURL", a.GatewayURL);
  f.Embed("Tag", a.Tag);
  f.Embed("ItemCustomFieldsParams", a.ItemCustomFieldsParams);
  f.Embed("PasswordLength", a.PasswordLength);
  f.Embed("DSPasswordPolicyArgs", a.DSPasswordPolicyArgs);
}

// The part of a database kind's definition that every such kind fills the
// same way from its arguments: name, type, target, tags, the connection, the
// pool constants, the key name (with the gateway's default in relay
// context), the user TTL, the username template and the password length.
template <class A>
gateway::requests::DSProducerDetails newDbDefinition(const A& a, std::string_view type, bool curl,
                                                     sdk::Client* client) {
  gateway::requests::DSProducerDetails d = newDefinition(a.ResourceDS.DSName, type, a.TargetName, a.Tag.Tags);
  auto& db = d.DbProducerDetails.DbTargetDetails;
  db.DbName = a.DBName;
  db.DbPwd = a.DBPassword;
  db.DbHostName = a.DBHost;
  db.DbPort = a.DBPort;
  db.DbUserName = a.DBUsername;
  fillDbPoolConstants(d.DbProducerDetails);
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, a.ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = a.UserTtl;
  d.DSProducer.UsernameTemplate = a.UsernameTemplate.CustomUsernameTemplate;
  d.DSProducer.PasswordLength = a.PasswordLength.passwordLength;
  return d;
}

}  // namespace morvelin::commands
