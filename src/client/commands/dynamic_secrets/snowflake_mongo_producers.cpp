/*
 * Turns the Snowflake and MongoDB flags into the definition of a gateway request. In each argument
 * type Reflect binds members to flags, verify checks and completes them, and build copies them
 * out. verify has to run before build, because it stores secrets typed at a prompt and, for
 * Snowflake, the PEM key and the parsed password length. A named target skips the connection
 * checks in both kinds. MongoDB must also tell its native form from its Atlas form, which
 * validateMongoDBParams decides for the checks and build works out again from the same groups of
 * flags.
 */
#include "client/commands/dynamic_secrets/snowflake_mongo_producers.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "client/common/prompts.h"
#include "gateway/requests/username_template.h"

namespace morvelin::commands {

// ---- Snowflake ----------------------------------------------------------------------

void SnowflakeProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, kDbTargetNameTag);
  f("Account", Account, R"(cli:"a,account" hidden:"true" usage:"Account name" json:"account")");
  f("DBUsername", DBUsername,
    R"(cli:"account-username" hidden:"true" usage:"Account username" json:"account-username")");
  f("DBPassword", DBPassword,
    R"(cli:"account-password" hidden:"true" usage:"Account password" json:"account-password")");
  f("DBName", DBName, R"(cli:"d,db-name" hidden:"true" usage:"Database name" json:"db-name")");
  f("Role", Role, R"(cli:"role" usage:"User role" json:"role")");
  f("Warehouse", Warehouse, R"(cli:"warehouse" usage:"Warehouse name" json:"warehouse")");
  // The usage text ends in a round bracket followed by a quote, which would close a plain raw
  // string too early. The x delimiter prevents that, and other tags with such an ending need it as
  // well.
  f("PrivateKey", PrivateKey,
    R"x(cli:"private-key" hidden:"true" usage:"RSA Private key (base64 encoded)" json:"private-key")x");
  // The path itself is never copied by build. Only the PEM text that the check derives from
  // PrivateKey or this file goes into the definition.
  f("PrivateKeyFile", PrivateKeyFile,
    R"(cli:"private-key-file-name" hidden:"true" usage:"The path to the file containing the private key" json:"-")");
  f("PrivateKeyPassphrase", PrivateKeyPassphrase,
    R"(cli:"private-key-passphrase" hidden:"true" usage:"The Private key passphrase" json:"private-key-passphrase")");
  f("Mode", Mode,
    R"x(cli:"auth-mode" dft:"password" usage:"The authentication mode for the temporary user [password/key]" json:"auth-mode")x");
  f("Alg", Alg,
    R"x(cli:"key-algo" dft:"RSA2048" usage:"Key algorithm of the temporary user's key pair, for the key mode [RSA2048/RSA3072/RSA4096]" json:"key-algo")x");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"24h" usage:"User TTL" json:"user-ttl")");
  reflectDbTail(f, *this);
}

// Without a target, user, account and database are required, and then exactly one credential: a
// password or a private key. Besides checking, it fills privateKeyPem and perhaps DBPassword, both
// of which build reads later.
Result<void> SnowflakeProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  if (DBUsername.empty()) return Fail("missing required parameter - account username");
  if (Account.empty()) return Fail("missing required parameter - account name");
  if (DBName.empty()) return Fail("missing required parameter - db name");
  // A key file is not read for a relayed request.
  MORVELIN_TRY(pem, RetrievePrivateKeyInPemFormat(PrivateKey, PrivateKeyFile, curl));
  // The tests below look at the PEM and not at the two key flags, so one condition covers a key
  // given as text and one given as a file.
  privateKeyPem = std::move(pem);
  if (!DBPassword.empty() && !privateKeyPem.empty()) {
    return Fail("please select one of the following options: pwd or private-key");
  }
  // A passphrase has nothing to unlock without a key. Testing this before the prompt spares the
  // user from typing a password only to be refused.
  if (!PrivateKeyPassphrase.empty() && privateKeyPem.empty()) {
    return Fail("private key passphrase requires a private key");
  }
  // The warning is raised when the secret came in through the flags. A password typed at the
  // prompt below leaves showWarning untouched.
  if (!DBPassword.empty() || !privateKeyPem.empty()) {
    showWarning = true;
    return {};
  }
  // Neither: the password is asked for, never in a relayed run.
  auto asked = curl ? Result<std::string>(Fail(Error(""))) : clicommon::GetSecretFromUser("Snowflake account password:");
  // A relayed run arrives here with an empty error in place of a prompt failure, so both cases end
  // in the same message about the missing credential.
  if (!asked) {
    return Fail(Wrapf(asked.error(), "missing required parameter - snowflake account password or private key. {}"));
  }
  // Kept in the member that the flag would have filled, so build needs no second path for a typed
  // password.
  DBPassword = std::move(*asked);
  return {};
}

Result<void> SnowflakeProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  // fillDefaults is empty for this type, so a TTL set to empty text is refilled here. It has to
  // happen before checkUserTtl sees the value.
  if (UserTtl.empty()) UserTtl = "24h";
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  // In the error text doubled braces print as single ones, so an input of abc is reported as [{abc
  // <nil>}].
  auto length = ValidatePasswordLength(PasswordLength.PasswordLengthInput);
  if (!length) {
    // The flag record as a whole, with its length not parsed yet.
    return Fail("invalid password length [{{{} <nil>}}]. error: {}", PasswordLength.PasswordLengthInput,
                length.error().Message());
  }
  // build sends this parsed number, not the text of the flag. Without this line the definition
  // would not carry the requested length.
  PasswordLength.passwordLength = *length;
  MORVELIN_TRY_VOID(validateDSPasswordPolicyArgs(&DSPasswordPolicyArgs));
  if (Mode.empty()) Mode = "password";
  if (Mode != "password" && Mode != "key") return Fail("invalid mode [{}]. valid values are [password/key]", Mode);
  // The algorithm is tested in key mode only, and the comparison is exact: RSA3072 passes, rsa3072
  // is refused.
  if (Mode == "key") {
    if (Alg.empty()) Alg = "RSA2048";
    if (Alg != "RSA2048" && Alg != "RSA3072" && Alg != "RSA4096") {
      return Fail("invalid algorithm [{}]. valid values are [RSA2048/RSA3072/RSA4096]", Alg);
    }
  }
  return gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate);
}

// Neither parameter is named because nothing here depends on a relayed run or asks the gateway,
// unlike the MongoDB build, which needs both for its protection key.
gateway::requests::DSProducerDetails SnowflakeProducerArgs::build(bool, sdk::Client*) const {
  gateway::requests::DSProducerDetails d = newDefinition(ResourceDS.DSName, "snowflake", TargetName, Tag.Tags);
  auto& db = d.DbProducerDetails.DbTargetDetails;
  db.SnowflakeAccountName = Account;
  db.DbUserName = DBUsername;
  db.DbPwd = DBPassword;
  // Stays empty when a target is named, since validateTargetProperties then returns before reading
  // a key.
  db.DbPrivateKey = privateKeyPem;
  db.DbPrivateKeyPassphrase = PrivateKeyPassphrase;
  db.DbName = DBName;
  auto& sf = d.SnowflakeProducerDetails;
  sf.SnowflakeUserRole = Role;
  sf.SnowflakeWarehouseName = Warehouse;
  sf.SnowflakeAuthMode = Mode;
  sf.SnowflakeKeyAlgorithm = Alg;
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;
  return d;
}

// ---- MongoDB ------------------------------------------------------------------------

void MongoTargetHidden::Reflect(reflect::Fields& f) {
  f("MongoServerURI", MongoServerURI,
    R"(cli:"mongodb-server-uri" hidden:"true" usage:"MongoDB server URI" json:"mongodb-server-uri")");
  f("MongoUsername", MongoUsername,
    R"(cli:"mongodb-username" hidden:"true" usage:"MongoDB server username" json:"mongodb-username")");
  f("MongoPassword", MongoPassword,
    R"(cli:"mongodb-password" hidden:"true" usage:"MongoDB server password" json:"mongodb-password")");
  f("MongoHostAndPort", MongoHostAndPort,
    R"x(cli:"mongodb-host-port" hidden:"true" usage:"host:port (e.g. my.mongo.db:27017)" json:"mongodb-host-port")x");
  f("MongoDefaultAuthDB", MongoDefaultAuthDB,
    R"(cli:"mongodb-default-auth-db" hidden:"true" usage:"MongoDB server default authentication database" json:"mongodb-default-auth-db")");
  f("MongoURIOptions", MongoURIOptions,
    R"x(cli:"mongodb-uri-options" hidden:"true" usage:"MongoDB server URI options (e.g. replicaSet=mySet&authSource=authDB)" json:"mongodb-uri-options")x");
  f("MongoProjectID", MongoProjectID,
    R"(cli:"mongodb-atlas-project-id" hidden:"true" usage:"MongoDB Atlas project ID" json:"mongodb-atlas-project-id")");
  f("MongoAPIPublicKey", MongoAPIPublicKey,
    R"(cli:"mongodb-atlas-api-public-key" hidden:"true" usage:"MongoDB Atlas public API key" json:"mongodb-atlas-api-public-key")");
  f("MongoAPIPrivateKey", MongoAPIPrivateKey,
    R"(cli:"mongodb-atlas-api-private-key" hidden:"true" usage:"MongoDB Atlas private API key" json:"mongodb-atlas-api-private-key")");
}

// Tells whether the native form was started, even if incomplete. URI options or an authentication
// database alone do not count, so giving just those leads to the error that asks for one of the
// two forms.
bool MongoTargetHidden::anyNative() const {
  return !MongoServerURI.empty() || !MongoUsername.empty() || !MongoPassword.empty() || !MongoHostAndPort.empty();
}
// True for a single Atlas flag, so the check can notice a half-filled form and name the missing
// part. allAtlas is the stricter test that build relies on.
bool MongoTargetHidden::anyAtlas() const {
  return !MongoProjectID.empty() || !MongoAPIPublicKey.empty() || !MongoAPIPrivateKey.empty();
}
bool MongoTargetHidden::allAtlas() const {
  return !MongoProjectID.empty() && !MongoAPIPublicKey.empty() && !MongoAPIPrivateKey.empty();
}

void MongoProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, kDbTargetNameTag);
  f("DBName", DBName, R"(cli:"mongodb-name" usage:"MongoDB Name" json:"mongodb-name")");
  f("Roles", Roles,
    R"x(cli:"mongodb-roles" dft:"[]" usage:"MongoDB Roles (e.g. MongoDB:[{role:readWrite, db: sales}], MongoDB Atlas:[{roleName : readWrite, databaseName: sales}])" json:"mongodb-roles")x");
  f("CustomData", CustomData,
    R"x(cli:"mongodb-custom-data" usage:"MongoDB custom data (JSON object stored with each temporary user)" json:"mongodb-custom-data")x");
  f("MongoScopes", MongoScopes,
    R"x(cli:"mongodb-scopes" usage:"MongoDB Atlas scopes: a JSON scope object or an array of them, each with name and type [CLUSTER/DATA_LAKE/STREAM]" json:"mongodb-scopes")x");
  MV_EMBED(MongoTargetHidden);
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  reflectDbTail(f, *this);
  f.Embed("remoteAccess", remoteAccess);
}

// Roles travel as unparsed JSON text, so an empty value is replaced by an empty array to keep the
// field readable as JSON.
void MongoProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
  if (Roles.empty()) Roles = "[]";
}

namespace {

constexpr std::string_view kMongoForms =
    "provide either only MongoDB parameters (URI or all the following paramaters: username, password, hosts and "
    "ports and uri options) or only MongoDB Atlas parameters (project ID, API public key and API private key)";

}  // namespace

// A result of false is a success and means the native form, so callers must test the Result for an
// error before reading its value. It changes nothing and asks nothing, and can therefore be run
// again after the prompts.
Result<bool> MongoProducerArgs::validateMongoDBParams() const {
  const commands::MongoTargetHidden& m = MongoTargetHidden;
  if (DBName.empty()) return Fail("missing required parameter - DBName");
  const bool native = m.anyNative(), atlas = m.anyAtlas();
  if (!native && !atlas) return Fail("{}", kMongoForms);
  if (native && atlas) {
    return Fail("creating MongoDB user and MongoDB Atlas user are mutially exclusive; {}", kMongoForms);
  }
  // The native form passes with a URI alone, or with user, password and host together. A URI plus
  // only a username meets neither condition and is refused.
  if (native) {
    const bool uriOnly = !m.MongoServerURI.empty() && m.MongoUsername.empty() && m.MongoPassword.empty() &&
                         m.MongoHostAndPort.empty();
    const bool userForm = !m.MongoUsername.empty() && !m.MongoPassword.empty() && !m.MongoHostAndPort.empty();
    if (uriOnly || userForm) return false;
    // Reports only whether the password is empty, which keeps the secret itself out of the error
    // output.
    return Fail(
        "some uri parameter fields are not empty and some are empty; thus, cannot construct valid URI. Username : "
        "{} , password is empty: {}, host and port: {}",
        m.MongoUsername, m.MongoPassword.empty(), m.MongoHostAndPort);
  }
  // Here at least one Atlas flag is set and no native one is, so the first part still missing is
  // named.
  if (m.MongoProjectID.empty()) return Fail("missing required parameter for Atlas - ProjectID");
  if (m.MongoAPIPublicKey.empty()) return Fail("missing required parameter for Atlas- APIPublicKey");
  if (m.MongoAPIPrivateKey.empty()) return Fail("missing required parameter for Atlas- APIPrivateKey");
  return true;
}

// Prompts come first and the form check last. Given user u and host h:27017 without a password,
// the user is asked for it and the form is then complete. With the order reversed the same input
// would be refused outright.
Result<void> MongoProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  commands::MongoTargetHidden& m = MongoTargetHidden;
  // The private key is asked for only when the other two Atlas parts are present. With just a
  // project ID there is no prompt, and the form check reports the missing public key.
  if (!m.MongoProjectID.empty() && !m.MongoAPIPublicKey.empty() && m.MongoAPIPrivateKey.empty()) {
    MORVELIN_TRY_VOID(askOrFail(m.MongoAPIPrivateKey, "Access Secret Key:", true, curl,
                                "Missing required parameter - Access Secret Key"));
  } else {
    showWarning = true;
  }
  if (!m.MongoUsername.empty() && !m.MongoHostAndPort.empty() && m.MongoPassword.empty()) {
    MORVELIN_TRY_VOID(
        askOrFail(m.MongoPassword, "MongoDB password:", true, curl, "Missing required parameter - password"));
  } else {
    showWarning = true;
  }
  if (auto form = validateMongoDBParams(); !form) return Fail(Wrapf(form.error(), "validation error, {}"));
  return {};
}

// UserTtl is checked as it stands, without a refill as in Snowflake, so fillDefaults has to run
// earlier for an empty value to become 60m.
Result<void> MongoProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (remoteAccess.Enabled()) MORVELIN_TRY_VOID(checkDbRemoteAccess(remoteAccess, TargetName, DBName));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  // The form is worked out again, now with any typed secret in place, and a native connection is
  // refused. With a named target the form cannot be seen from the flags, so the scopes go through
  // unchecked.
  if (!MongoScopes.empty() && TargetName.empty()) {
    auto atlas = validateMongoDBParams();
    if (!atlas || !*atlas) return Fail("mongodb-scopes is supported only for MongoDB Atlas targets");
  }
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

gateway::requests::DSProducerDetails MongoProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDefinition(ResourceDS.DSName, "mongodb", TargetName, Tag.Tags);
  const commands::MongoTargetHidden& m = MongoTargetHidden;
  auto& mongo = d.MongoDBProducerDetails;
  auto& t = mongo.MongoDBTargetDetails;
  // The same condition under which validateMongoDBParams returns true, so the two must change
  // together. It is false with a named target, even if all three Atlas flags are set.
  t.MongoDBAtlas = TargetName.empty() && m.allAtlas() && !m.anyNative();
  t.MongoDBName = DBName;
  t.MongoDBServerURI = m.MongoServerURI;
  t.MongoDBUsername = m.MongoUsername;
  t.MongoDBPassword = m.MongoPassword;
  t.MongoDBHostAndPort = m.MongoHostAndPort;
  t.MongoDBURIOptions = m.MongoURIOptions;
  t.MongoDBDefaultAuthDB = m.MongoDefaultAuthDB;
  t.MongoDBAtlasProjectID = m.MongoProjectID;
  t.MongoDBAtlasAPIPublicKey = m.MongoAPIPublicKey;
  t.MongoDBAtlasAPIPrivateKey = m.MongoAPIPrivateKey;
  // The JSON texts go unparsed.
  mongo.MongoDBRoles = Roles;
  mongo.MongoDBCustomData = CustomData;
  mongo.MongoDBScopes = MongoScopes;
  // The one step of this build that uses the client and the curl flag. Everything else is copied
  // from members.
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;
  d.DSProducer.TrellantInfo = dbRemoteAccessBlock(remoteAccess);
  return d;
}

}  // namespace morvelin::commands
