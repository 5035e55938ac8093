// The Snowflake and MongoDB dynamic secrets through the real binary against
// the fake platform and a fake gateway: their checks in order, the forms
// MongoDB accepts, the prompts, and what each sends.
#include <fstream>

#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

// A PEM text and its standard base64.
constexpr const char* kPem = "-----BEGIN PRIVATE KEY-----\nMIIBkey-Zc8Tn4Wq7R\n-----END PRIVATE KEY-----\n";
constexpr const char* kPemB64 =
    "LS0tLS1CRUdJTiBQUklWQVRFIEtFWS0tLS0tCk1JSUJrZXktWmM4VG40V3E3UgotLS0tLUVORCBQUklWQVRFIEtFWS0tLS0tCg==";
constexpr const char* kSecret = "pw-123456789";
constexpr const char* kWarning = "[Warning] Using credentials on the command line interface can be insecure\n";

class SnowflakeMongo : public DynamicSecretRoad {
 protected:
  std::vector<std::string> Kind(const std::string& kind, const std::vector<std::string>& more) {
    return Cmd({"dynamic-secret", "create", kind, "--name", "/db/k"}, more);
  }
  AnyMap LastBody() { return Body(gw_->Requests("POST", "/config/ds_producer").back()); }
  std::string KeyFile() {
    const std::string path = seedDir_.path() + "/key.pem";
    std::ofstream(path) << kPem;
    return path;
  }
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  void ExpectRefused(const std::string& kind, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      auto r = Run(Kind(kind, c.flags));
      EXPECT_EQ(r.exitCode, 1) << kind << ": " << c.message;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << kind << ": " << c.message << "\n" << r.err;
      EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("MIIBkey-Zc8Tn4Wq7R"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Sent(), 0u);
  }
};

// The account flags Snowflake requires without a target.
const std::vector<std::string> kAccount = {"--account-username", "u", "-a", "acc", "-d", "db1"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(SnowflakeMongo, SnowflakeRefusesBadInputInOrderBeforeAnythingIsSent) {
  ExpectRefused(
      "snowflake",
      {
          {{"--target-name", "t", "--user-ttl", "1d"}, "invalid user ttl [1d]. error: "},
          {{}, "missing required parameter - account username"},
          {{"--account-username", "u"}, "missing required parameter - account name"},
          {{"--account-username", "u", "--account", "acc"}, "missing required parameter - db name"},
          {With(kAccount, {"--private-key", "not base64!"}), "signing key value must be in Base64 format"},
          {With(kAccount, {"--private-key", kPemB64, "--account-password", kSecret}),
           "please select one of the following options: pwd or private-key"},
          {With(kAccount, {"--private-key-passphrase", "pp", "--account-password", kSecret}),
           "private key passphrase requires a private key"},
          // Refused before any prompt: the run has no console to ask on.
          {With(kAccount, {"--private-key-passphrase", "pp"}), "private key passphrase requires a private key"},
          // A relayed run reads no key file and asks nothing.
          {With(kAccount, {"--no-creds-cleanup", "--private-key-file-name", KeyFile()}),
           "missing required parameter - snowflake account password or private key. "},
          {{"--target-name", "t", "--password-length", "7"},
           "invalid password length [{7 <nil>}]. error: password length must be at least 8"},
          {{"--target-name", "t", "--auth-mode", "Key"}, "invalid mode [Key]. valid values are [password/key]"},
          {{"--target-name", "t", "--auth-mode", "key", "--key-algo", "RSA1024"},
           "invalid algorithm [RSA1024]. valid values are [RSA2048/RSA3072/RSA4096]"},
      });
}

TEST_F(SnowflakeMongo, SnowflakeSendsItsDefaultsAndTheAccountConnection) {
  auto r = Run(Kind("snowflake", With(kAccount, {"--account-password", kSecret, "--role", "r1", "--warehouse", "w1",
                                                 "--password-length", "8"})));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(std::string(kWarning) + "Dynamic secret /db/k successfully created\n")) << r.out;
  auto body = LastBody();
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"snowflake\"");
  EXPECT_EQ(Text(body, "sf_account"), "\"acc\"");
  EXPECT_EQ(Text(body, "db_user_name"), "\"u\"");
  EXPECT_EQ(Text(body, "db_pwd"), "\"" + std::string(kSecret) + "\"");
  EXPECT_EQ(Text(body, "db_name"), "\"db1\"");
  EXPECT_EQ(Text(body, "sf_user_role"), "\"r1\"");
  EXPECT_EQ(Text(body, "sf_warehouse_name"), "\"w1\"");
  EXPECT_EQ(Text(body, "sf_auth_mode"), "\"password\"");
  EXPECT_EQ(Text(body, "sf_key_algo"), "\"RSA2048\"");
  EXPECT_EQ(Text(body, "user_ttl"), "\"24h\"");
  EXPECT_EQ(Text(body, "password_length"), "8");
  EXPECT_EQ(Text(body, "preserve_existing_password_settings"), "true");
  // No protection key, pool setting or remote access.
  EXPECT_EQ(Text(body, "dynamic_secret_key"), "\"\"");
  EXPECT_EQ(Text(body, "trellant_details"), "<absent>");
  EXPECT_EQ(Text(body, "db_max_open_conns"), "<absent>");

  // The key mode with a key read from a file; the flat command prints no
  // warning.
  auto k = Run(Cmd({"gateway-create-producer-snowflake", "--name", "/db/k"},
                   With(kAccount, {"--private-key-file-name", KeyFile(), "--private-key-passphrase", "pp",
                                   "--auth-mode", "key", "--key-algo", "RSA4096", "--user-ttl", ""})));
  ASSERT_EQ(k.exitCode, 0) << k.err;
  EXPECT_TRUE(k.out.starts_with("Producer /db/k successfully created\n- Producer ID: ")) << k.out;
  body = LastBody();
  EXPECT_EQ(Text(body, "db_private_key"), json::Marshal(std::string(kPem)).value_or(""));
  EXPECT_EQ(Text(body, "db_private_key_passphrase"), "\"pp\"");
  EXPECT_EQ(Text(body, "db_pwd"), "<absent>");
  EXPECT_EQ(Text(body, "sf_auth_mode"), "\"key\"");
  EXPECT_EQ(Text(body, "sf_key_algo"), "\"RSA4096\"");
  EXPECT_EQ(Text(body, "user_ttl"), "\"24h\"");

  // With a target nothing of the account is checked or read, and the key
  // given stays out of the record; the password mode checks no algorithm.
  auto t = Run(Kind("snowflake", {"--target-name", "t", "--private-key", kPemB64, "--key-algo", "RSA1024"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(t.out.find("[Warning]"), std::string::npos) << t.out;
  body = LastBody();
  EXPECT_EQ(Text(body, "db_private_key"), "<absent>");
  EXPECT_EQ(Text(body, "sf_key_algo"), "\"RSA1024\"");
  EXPECT_EQ(Text(body, "item_targets_assoc"), R"([{"target_name":"t"}])");

  // An update rebuilds the definition: a flag left out takes its default.
  auto u = Run(Cmd({"dynamic-secret", "update", "snowflake", "--name", "/db/ds", "--target-name", "t"}, {}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  body = Body(gw_->Requests("PUT").back());
  EXPECT_EQ(Text(body, "sf_auth_mode"), "\"password\"");
  EXPECT_EQ(Text(body, "delete_protection"), "null");
}

TEST_F(SnowflakeMongo, SnowflakeAsksForTheAccountPassword) {
  constexpr const char* kTyped = "pr0mpted-Secret";
  auto r = RunOnTerminal(Kind("snowflake", kAccount), Options(),
                         {{"Snowflake account password:", std::string(kTyped) + "\n"}});
  ASSERT_EQ(r.second, 0) << r.first;
  EXPECT_EQ(r.first.find(kTyped), std::string::npos) << r.first;
  EXPECT_EQ(r.first.find("[Warning]"), std::string::npos) << r.first;
  EXPECT_EQ(Text(LastBody(), "db_pwd"), "\"" + std::string(kTyped) + "\"");
}

const std::string kForms =
    "provide either only MongoDB parameters (URI or all the following paramaters: username, password, hosts and "
    "ports and uri options) or only MongoDB Atlas parameters (project ID, API public key and API private key)";

TEST_F(SnowflakeMongo, MongoRefusesEachIncompleteOrMixedForm) {
  const std::vector<std::string> name = {"--mongodb-name", "app"};
  ExpectRefused(
      "mongodb",
      {
          {{"--secure-access-enable", "true", "--mongodb-server-uri", "mongodb://h"},
           "missing required parameter - secure-access-host"},
          {{"--secure-access-enable", "true", "--secure-access-host", "h:1", "--target-name", "t"},
           "missing required parameter - secure-access-db-name"},
          {{"--target-name", "t", "--user-ttl", "1d"}, "invalid user ttl [1d]. error: "},
          // The database name first, then the forms.
          {{"--mongodb-server-uri", "mongodb://h"}, "validation error, missing required parameter - DBName"},
          {name, "validation error, " + kForms},
          {With(name, {"--mongodb-server-uri", "mongodb://h", "--mongodb-atlas-project-id", "p"}),
           "validation error, creating MongoDB user and MongoDB Atlas user are mutially exclusive; " + kForms},
          {With(name, {"--mongodb-username", "u"}),
           "validation error, some uri parameter fields are not empty and some are empty; thus, cannot construct "
           "valid URI. Username : u , password is empty: true, host and port: "},
          {With(name, {"--mongodb-password", kSecret, "--mongodb-host-port", "h:27017"}),
           "validation error, some uri parameter fields are not empty and some are empty; thus, cannot construct "
           "valid URI. Username :  , password is empty: false, host and port: h:27017"},
          {With(name, {"--mongodb-atlas-api-public-key", "pub"}),
           "validation error, missing required parameter for Atlas - ProjectID"},
          {With(name, {"--mongodb-atlas-project-id", "p", "--mongodb-atlas-api-private-key", kSecret}),
           "validation error, missing required parameter for Atlas- APIPublicKey"},
          // Relayed runs ask nothing.
          {With(name, {"--mongodb-username", "u", "--mongodb-host-port", "h:27017", "--no-creds-cleanup"}),
           "Missing required parameter - password"},
          {With(name, {"--mongodb-atlas-project-id", "p", "--mongodb-atlas-api-public-key", "pub",
                       "--no-creds-cleanup"}),
           "Missing required parameter - Access Secret Key"},
          {With(name, {"--mongodb-server-uri", "mongodb://h", "--mongodb-scopes", R"({"name":"c","type":"CLUSTER"})"}),
           "mongodb-scopes is supported only for MongoDB Atlas targets"},
          {{"--target-name", "t", "--password-length", "7"}, "password length must be at least 8"},
      });
}

TEST_F(SnowflakeMongo, MongoSendsTheFormItWasGiven) {
  // A URI alone: not Atlas, the roles default written, and the warning.
  auto r = Run(Kind("mongodb", {"--mongodb-name", "app", "--mongodb-server-uri", "mongodb://h:27017"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kWarning)) << r.out;
  auto body = LastBody();
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"mongodb\"");
  EXPECT_EQ(Text(body, "mongodb_db_name"), "\"app\"");
  EXPECT_EQ(Text(body, "mongodb_uri_connection"), "\"mongodb://h:27017\"");
  EXPECT_EQ(Text(body, "mongodb_is_atlas"), "<absent>");
  EXPECT_EQ(Text(body, "mongodb_roles"), "\"[]\"");
  EXPECT_EQ(Text(body, "mongodb_custom_data"), "\"\"");
  EXPECT_EQ(Text(body, "mongodb_scopes"), "<absent>");
  EXPECT_EQ(Text(body, "user_ttl"), "\"60m\"");
  EXPECT_EQ(Text(body, "trellant_details"), "<absent>");

  // The Atlas triple takes scopes; the JSON texts go unparsed.
  const std::string scopes = R"([{"name":"c1","type":"CLUSTER"}])";
  const std::string roles = R"([{"roleName":"read","databaseName":"app"}])";
  auto a = Run(Kind("mongodb", {"--mongodb-name", "app", "--mongodb-atlas-project-id", "p1",
                                "--mongodb-atlas-api-public-key", "pub", "--mongodb-atlas-api-private-key", kSecret,
                                "--mongodb-scopes", scopes, "--mongodb-roles", roles, "--mongodb-custom-data", "{x"}));
  ASSERT_EQ(a.exitCode, 0) << a.err;
  body = LastBody();
  EXPECT_EQ(Text(body, "mongodb_is_atlas"), "true");
  EXPECT_EQ(Text(body, "mongodb_atlas_project_id"), "\"p1\"");
  EXPECT_EQ(Text(body, "mongodb_atlas_api_public_key"), "\"pub\"");
  EXPECT_EQ(Text(body, "mongodb_atlas_api_private_key"), "\"" + std::string(kSecret) + "\"");
  EXPECT_EQ(Text(body, "mongodb_scopes"), json::Marshal(scopes).value_or(""));
  EXPECT_EQ(Text(body, "mongodb_roles"), json::Marshal(roles).value_or(""));
  EXPECT_EQ(Text(body, "mongodb_custom_data"), "\"{x\"");

  // User, password and host, with the options that belong to neither group.
  auto n = Run(Kind("mongodb", {"--mongodb-name", "app", "--mongodb-username", "u", "--mongodb-password", kSecret,
                                "--mongodb-host-port", "h:27017", "--mongodb-default-auth-db", "admin",
                                "--mongodb-uri-options", "tls=true&w=1"}));
  ASSERT_EQ(n.exitCode, 0) << n.err;
  body = LastBody();
  EXPECT_EQ(Text(body, "mongodb_username"), "\"u\"");
  EXPECT_EQ(Text(body, "mongodb_password"), "\"" + std::string(kSecret) + "\"");
  EXPECT_EQ(Text(body, "mongodb_host_port"), "\"h:27017\"");
  EXPECT_EQ(Text(body, "mongodb_default_auth_db"), "\"admin\"");
  EXPECT_EQ(Text(body, "mongodb_uri_options"), json::Marshal(std::string("tls=true&w=1")).value_or(""));
  EXPECT_EQ(Text(body, "mongodb_is_atlas"), "<absent>");

  // A target: no form checked, scopes accepted, no warning, and remote
  // access on the MongoDB name.
  auto t = Run(Kind("mongodb", {"--target-name", "t", "--mongodb-name", "app", "--mongodb-scopes", scopes,
                                "--secure-access-enable", "true", "--secure-access-host", "h:1",
                                "--secure-access-web", "--producer-encryption-key-name", "k1"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(t.out.find("[Warning]"), std::string::npos) << t.out;
  body = LastBody();
  EXPECT_EQ(Text(body, "item_targets_assoc"), R"([{"target_name":"t"}])");
  EXPECT_EQ(Text(body, "mongodb_is_atlas"), "<absent>");
  EXPECT_EQ(Text(body, "dynamic_secret_key"), "\"k1\"");
  const std::string block = Text(body, "trellant_details");
  EXPECT_NE(block.find(R"("enable":true)"), std::string::npos) << block;
  EXPECT_NE(block.find(R"("db_name":"app")"), std::string::npos) << block;
  EXPECT_NE(block.find(R"("is_web":true)"), std::string::npos) << block;

  // Any other word attaches a block with nothing set and skips the checks.
  auto other = Run(Kind("mongodb", {"--target-name", "t", "--secure-access-enable", "True"}));
  ASSERT_EQ(other.exitCode, 0) << other.err;
  const std::string empty = Text(LastBody(), "trellant_details");
  EXPECT_NE(empty, "<absent>");
  EXPECT_EQ(empty.find("true"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("\"h:1\""), std::string::npos) << empty;

  // The flat update sends no protection value without the flag.
  auto u = Run(Cmd({"gateway-update-producer-mongo", "--name", "/db/ds", "--target-name", "t"}, {}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Producer /db/ds successfully updated\n");
  body = Body(gw_->Requests("PUT").back());
  EXPECT_EQ(Text(body, "delete_protection"), "null");
  EXPECT_EQ(Text(body, "mongodb_roles"), "\"[]\"");
}

TEST_F(SnowflakeMongo, MongoAsksForTheMissingSecretOfEachForm) {
  constexpr const char* kTyped = "pr0mpted-Secret";
  struct Case {
    std::vector<std::string> flags;
    std::string prompt, key;
  };
  const std::vector<Case> cases{
      {{"--mongodb-username", "u", "--mongodb-host-port", "h:27017"}, "MongoDB password:", "mongodb_password"},
      {{"--mongodb-atlas-project-id", "p", "--mongodb-atlas-api-public-key", "pub"}, "Access Secret Key:",
       "mongodb_atlas_api_private_key"},
  };
  for (const auto& c : cases) {
    auto r = RunOnTerminal(Kind("mongodb", With({"--mongodb-name", "app"}, c.flags)), Options(),
                           {{c.prompt, std::string(kTyped) + "\n"}});
    ASSERT_EQ(r.second, 0) << c.prompt << r.first;
    EXPECT_EQ(r.first.find(kTyped), std::string::npos) << r.first;
    EXPECT_EQ(Text(LastBody(), c.key), "\"" + std::string(kTyped) + "\"") << c.key;
  }
}

TEST_F(SnowflakeMongo, FlatCommandsAreHidden) {
  auto help = Run({"--help"});
  auto opts = Options();
  opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  auto shown = RunMorvelin({"--help"}, opts);
  for (const std::string word : {"gateway-create-producer-snowflake", "gateway-update-producer-snowflake",
                                 "gateway-create-producer-mongo", "gateway-update-producer-mongo"}) {
    EXPECT_EQ(help.out.find(word), std::string::npos) << word;
    EXPECT_NE(shown.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace morvelin::e2e
