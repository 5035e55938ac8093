/*
 * Holds the flag tables, defaults, checks and builders of the Cassandra and Redis producers. In
 * both, the arguments are filled and verified first, and build then copies them into a definition
 * without checking them again. A target name makes the inline connection flags optional; without
 * one, verify insists on them and may ask for the password. Redis relies on that order most,
 * because its verify also parses the ACL rules that build sends.
 */
#include "client/commands/dynamic_secrets/cassandra_redis_producers.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "core/json.h"
#include "core/strconv.h"
#include "gateway/requests/username_template.h"

namespace morvelin::commands {

// ---- Cassandra ----------------------------------------------------------------------

void CassandraProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName,
    R"(cli:"target-name" nonBlank:"true" usage:"Name of existing target to use in dynamic secret creation" json:"target-name")");
  f("Host", Host, R"(cli:"cassandra-hosts" hidden:"true" usage:"Cassandra hosts IP or addresses, comma separated" json:"cassandra-hosts")");
  f("UserName", UserName,
    R"(cli:"cassandra-username" hidden:"true" usage:"Cassandra superuser username" json:"cassandra-username")");
  f("Password", Password,
    R"(cli:"cassandra-password" hidden:"true" usage:"Cassandra superuser password" json:"cassandra-password")");
  f("Port", Port, R"(cli:"cassandra-port" hidden:"true" dft:"9042" usage:"Cassandra port" json:"cassandra-port")");
  // The flag and the JSON field have different names here. Callers use both, so a rename of one
  // must not be carried over to the other by habit.
  f("CreationStatements", CreationStatements,
    R"(cli:"cassandra-statements" usage:"Cassandra Creation statements" json:"cassandra-creation-statements")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")");
  MV_EMBED(SslHidden);
  // The x delimiter is needed: the usage text contains a closing parenthesis followed by a quote,
  // in "(CA)", which would end a plain raw string early.
  f("SSLConnectionCertificate", SSLConnectionCertificate,
    R"x(cli:"ssl-certificate" hidden:"true" usage:"SSL CA certificate in base64 encoding generated from a trusted Certificate Authority (CA)" json:"ssl-certificate")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
}

// Covers values that were set to an empty text. The port and the TTL also have defaults on the
// fields themselves, but the statements get theirs only here.
void CassandraProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
  if (CreationStatements.empty()) CreationStatements = kCassandraCreationStatements;
}

Result<void> CassandraProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  // Host, user name and password matter only when no target supplies the connection. Host and user
  // name are checked first, so nobody is asked for a password in a run that would fail on either
  // of them anyway.
  if (TargetName.empty()) {
    if (Host.empty()) return Fail("required parameter - cassandra host(s)");
    if (UserName.empty()) return Fail("required parameter - cassandra superuser username");
    // Has to come before askOrFail, which can fill Password; afterwards a typed password could not
    // be told from one passed as an argument, and only the latter sets the warning.
    if (!Password.empty()) showWarning = true;
    MORVELIN_TRY_VOID(askOrFail(Password, "Cassandra superuser password:", true, curl,
                                "required parameter - cassandra superuser password"));
  }
  MORVELIN_TRY_VOID(checkSslCertificate(SSLConnectionCertificate));
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

// The connection fields are copied whether or not a target is named. With a target and no
// connection flags, the host, user and password go out empty while the port still says "9042".
gateway::requests::DSProducerDetails CassandraProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDefinition(ResourceDS.DSName, "cassandra", TargetName, Tag.Tags);
  auto& db = d.DbProducerDetails.DbTargetDetails;
  // The hosts go as one text, commas included.
  db.DbHostName = Host;
  db.DbPort = Port;
  db.DbUserName = UserName;
  db.DbPwd = Password;
  db.SSLConnectionMode = SslHidden.SSLConnection;
  db.SSLConnectionCertificate = SSLConnectionCertificate;
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.CassandraProducerDetails.CassandraCreationStatements = CreationStatements;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;
  return d;
}

// ---- Redis --------------------------------------------------------------------------

void RedisProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName,
    R"(cli:"target-name" nonBlank:"true" usage:"Name of existing target to use in dynamic secret creation" json:"target-name")");
  MV_EMBED(GatewayURL);
  f("Username", Username, R"(cli:"username" hidden:"true" usage:"Redis Username" json:"username")");
  f("Password", Password, R"(cli:"password" hidden:"true" usage:"Redis Password" json:"password")");
  f("Host", Host, R"(cli:"host" hidden:"true" dft:"127.0.0.1" usage:"Redis Host" json:"host")");
  f("Port", Port, R"(cli:"port" hidden:"true" dft:"6379" usage:"Redis Port" json:"port")");
  // The backslashes stay in the string, because it is a raw literal; they escape the inner quotes
  // for whatever reads the tag's quoted value. The x delimiter is needed as well, since the text
  // contains a parenthesis followed by a quote.
  f("AclRules", AclRules,
    R"x(cli:"acl-rules" usage:"A JSON array list of redis ACL rules to attach to the created user. By default, user will have read-only access to all keys ('[\"~*\", \"+@read\"]')" json:"acl-rules")x");
  MV_EMBED(SslHidden);
  f("SSLConnectionCertificate", SSLConnectionCertificate,
    R"x(cli:"ssl-certificate" hidden:"true" usage:"SSL CA certificate in base64 encoding generated from a trusted Certificate Authority (CA)" json:"ssl-certificate")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
}

// Does the work of both filling defaults and checking, as fillDefaults is empty for this type. It
// changes the arguments, so build must see the same object after this call.
Result<void> RedisProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (AclRules.empty()) AclRules = kRedisAclRules;
  // Drops rules left by an earlier verify. The default text parses into two entries, "~*" and
  // "+@read"; a bare +@read without brackets and quotes is not JSON and fails here.
  aclRulesArr.clear();
  if (!json::Unmarshal(AclRules, aclRulesArr)) return Fail("failed to parse ACL rules");
  if (TargetName.empty()) {
    if (!Password.empty()) showWarning = true;
    // The password is settled before the user name is looked at, so when both are missing in a run
    // that cannot ask, the password error is the one returned.
    MORVELIN_TRY_VOID(askOrFail(Password, "Redis password:", true, curl, "missing required parameter - password"));
    if (Username.empty()) return Fail("missing required parameter - username");
    if (Host.empty()) Host = "127.0.0.1";
    // An empty port takes the default and needs no check; a given one must parse as a number, so
    // "redis" is refused.
    if (Port.empty()) {
      Port = "6379";
    } else if (!strconv::Atoi(Port)) {
      return Fail("port must be a valid number");
    }
    MORVELIN_TRY_VOID(checkSslCertificate(SSLConnectionCertificate));
  }
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  MORVELIN_TRY_VOID(checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false));
  if (UserTtl.empty()) UserTtl = "60m";
  return {};
}

gateway::requests::DSProducerDetails RedisProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDefinition(ResourceDS.DSName, "redis", TargetName, Tag.Tags);
  // Takes the list parsed by verify, not the AclRules text. Without a prior verify this would be
  // an empty list, even if the flag was set.
  d.RedisProducerDetails.AclRules = aclRulesArr;
  auto& db = d.DbProducerDetails.DbTargetDetails;
  db.DbHostName = Host;
  db.DbPort = Port;
  db.DbUserName = Username;
  db.DbPwd = Password;
  db.SSLConnectionMode = SslHidden.SSLConnection;
  db.SSLConnectionCertificate = SSLConnectionCertificate;
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  return d;
}

}  // namespace morvelin::commands
