// The MySQL dynamic secret through the real binary against the fake
// platform and a fake gateway: the definition sent on create and update,
// the outputs of the group and the flat commands, the gateway's answers
// that fail a command, and the checks that stop a command before anything
// is sent.
#include "core/urlx.h"
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

// The body of `dynamic-secret create mysql --name /db/ds --target-name t`.
constexpr const char* kCreateBody =
    R"({"preserve_existing_password_settings":true,"dynamic_secret_id":0,"dynamic_secret_name":"/db/ds","dynamic_secret_type":"mysql","user_ttl":"60m",)"
    R"("username_template":"","warn_before_user_expiration_min":0,"session_extension_warn_interval_min":0,)"
    R"("active":false,"failure_message":"","dynamic_secret_key":"",)"
    R"("item_targets_assoc":[{"target_name":"t"}],)"
    R"("tags":null,"delete_protection":false,"metadata":"","password_policy_info":null,"k8s_dynamic_mode":false,)"
    R"("k8s_allowed_namespaces":"","should_stop":"",)"
    R"("mysql_creation_statements":"CREATE USER '{{name}}'@'%' IDENTIFIED BY '{{password}}' PASSWORD EXPIRE INTERVAL 30 DAY;GRANT SELECT ON *.* TO '{{name}}'@'%';",)"
    R"("mysql_revocation_statements":"REVOKE ALL PRIVILEGES, GRANT OPTION FROM '{{name}}'@'%'; DROP USER IF EXISTS '{{name}}'@'%';",)"
    R"("db_host_name":"127.0.0.1","db_port":"3306","db_isolation_level":"0","db_max_idle_conns":"-1",)"
    R"("db_max_open_conns":"-1","gw_cloud_identity_external_id_opt":{"is_enabled":false},"mongodb_roles":"",)"
    R"("mongodb_custom_data":"","aerospike_roles":null,)"
    R"("gcp_service_account_type":"","azure_subscription_id":"","azure_resource_group_name":"",)"
    R"("azure_resource_name":"","azure_username":"","ping_url":"","privileged_user":"","user_password":"",)"
    R"("administrative_port":"","authorization_port":"","google_workspace_admin_name":"",)"
    R"("google_workspace_group_name":"","google_workspace_group_role":"","google_workspace_access_mode":"",)"
    R"("google_workspace_role_scope":"","google_workspace_role_name":""})";

// An empty subclass gives this suite its own name while keeping the road's SetUp and helpers.
// GoogleTest builds a new fixture object for each test, so routes set on gw_ in one test and the
// requests it recorded do not reach the next.
class DynamicSecretMySql : public DynamicSecretRoad {};

// Makes two creates against one gateway and so depends on their order: the fake hands out 42 to
// the first and 43 to the second. Another create placed before either of them would shift the
// expected ids.
TEST_F(DynamicSecretMySql, CreateSendsTheDefaultsAndPrintsTheNewId) {
  auto c = Run(Create());
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "Dynamic secret /db/ds successfully created\n- Dynamic secret ID: 42\n");
  auto posts = gw_->Requests("POST", "/config/ds_producer");
  ASSERT_EQ(posts.size(), 1u);
  // Compared as raw text, so the order of the fields counts as well as their values. A field added
  // to the definition has to be added to kCreateBody at the same place, even when it is empty.
  EXPECT_EQ(posts[0].body, kCreateBody);
  // The bearer value is the caller's platform credentials.
  const std::string auth = posts[0].Header("Authorization");
  // An ASSERT, because substr(7) below drops the seven characters of "Bearer " and would throw on
  // a header shorter than that.
  ASSERT_TRUE(auth.starts_with("Bearer ")) << auth;
  auto creds = urlx::Base64StdDecode(auth.substr(7));
  ASSERT_TRUE(creds) << auth;
  auto fields = JsonTexts(*creds);
  const std::string jwt = fields["duz_creds"];
  // A JWT is three parts joined by dots, and the claims are the middle one. For "aaa.bbb.ccc" the
  // first dot is at 3 and the second at 7, so substr(4, 3) yields "bbb".
  const size_t dot = jwt.find('.');
  ASSERT_NE(dot, std::string::npos) << *creds;
  // The claims use the unpadded URL alphabet, unlike the outer value, which is standard base64;
  // the two decoders cannot be swapped.
  auto claims = urlx::Base64RawURLDecode(jwt.substr(dot + 1, jwt.find('.', dot + 1) - dot - 1));
  ASSERT_TRUE(claims) << jwt;
  EXPECT_NE(claims->find(platform_->Access().accessId), std::string::npos) << *claims;

  auto j = Run(Create({"--json"}));
  ASSERT_EQ(j.exitCode, 0) << j.err;
  auto any = json::ParseAny(j.out);
  ASSERT_TRUE(any && any->As<AnyMap>()) << j.out;
  const AnyMap& top = *any->As<AnyMap>();
  ASSERT_EQ(top.size(), 1u) << j.out;
  ASSERT_TRUE(top.contains("dynamic_secret_details")) << j.out;
  // Text returns the value as JSON, so 43 without quotes also shows that the id is a number; a
  // string would come back with its quotes.
  EXPECT_EQ(Text(*top.at("dynamic_secret_details").As<AnyMap>(), "dynamic_secret_id"), "43");
}

TEST_F(DynamicSecretMySql, UpdateLooksUpTheOldNameAndSendsTheNewOne) {
  auto u = Run(Cmd({"dynamic-secret", "update", "mysql", "--name", "/db/ds", "--new-name", "/db/ds2",
                    "--target-name", "t"},
                   {}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Dynamic secret /db/ds successfully updated\n");
  auto puts = gw_->Requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  // The path ends with the id of the secret that was looked up. Zero is the id a create puts in
  // its body, so it is ruled out here without tying the test to the number the platform gives.
  EXPECT_TRUE(puts[0].path.starts_with("/config/ds_producer/")) << puts[0].path;
  EXPECT_NE(puts[0].path, "/config/ds_producer/0");
  auto body = Body(puts[0]);
  EXPECT_EQ(Text(body, "dynamic_secret_name"), "\"/db/ds2\"");
  // No protection word: an update sends none, a create sends false.
  EXPECT_EQ(Text(body, "delete_protection"), "null");
  // Text tells a missing key from one holding null: delete_protection is in the body with null,
  // while skip_dry_run is left out altogether when its flag is not given.
  EXPECT_EQ(Text(body, "skip_dry_run"), "<absent>");
}

TEST_F(DynamicSecretMySql, GatewayAnswersThatFailTheCommand) {
  // Replaces the gateway's usual answer. A plain 200 with an empty object counts as a failed
  // create, whereas the last test of this file has a create succeed on 201 with an id.
  gw_->Server().Route("POST", "/config/ds_producer", fake::Reply::Json(200, "{}"));
  auto c = Run(Create());
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_TRUE(c.err.starts_with("failed to create producer: ")) << c.err;
  EXPECT_NE(c.err.find("Failed to create ds producer. Status 200 OK"), std::string::npos) << c.err;

  // The star stands for the id, which the test does not know. The status is a success, so it is
  // the text in config_validation_err that has to turn the update into exit code 1.
  gw_->Server().Route("PUT", "/config/ds_producer/*",
                      fake::Reply::Json(200, R"({"config_validation_err":"cannot reach the database"})"));
  auto u = Run(Cmd({"dynamic-secret", "update", "mysql", "--name", "/db/ds", "--target-name", "t"}, {}));
  EXPECT_EQ(u.exitCode, 1);
  EXPECT_NE(u.err.find("Producer details were updated, but it might not work properly. error: cannot reach "
                       "the database"),
            std::string::npos)
      << u.err;

  // Taken after the update above, which did reach the gateway; the count must stay the same rather
  // than be zero.
  const size_t puts = gw_->Requests("PUT").size();
  auto missing = Run(Cmd({"dynamic-secret", "update", "mysql", "--name", "/db/nosuch", "--target-name", "t"}, {}));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("failed to get producer: "), std::string::npos) << missing.err;
  EXPECT_EQ(gw_->Requests("PUT").size(), puts);
}

TEST_F(DynamicSecretMySql, FlatCommandsAreHiddenAndApplyTheirRules) {
  auto help = Run({"--help"});
  EXPECT_EQ(help.out.find("gateway-create-producer-mysql"), std::string::npos);
  EXPECT_NE(help.out.find("dynamic-secret"), std::string::npos);
  auto opts = Options();
  // The variable is set in this copy of the options, so it holds for the run below and not for
  // those made through Run.
  opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  auto shown = RunMorvelin({"--help"}, opts);
  EXPECT_NE(shown.out.find("gateway-create-producer-mysql"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("gateway-update-producer-mysql"), std::string::npos);

  auto c = Run(Cmd({"gateway-create-producer-mysql", "--name", "/db/flat", "--target-name", "t"},
                   {"--input-rule", "name=r1,rule=Sanitize input"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "Producer /db/flat successfully created\n- Producer ID: 42\n");
  auto body = Body(gw_->Requests("POST", "/config/ds_producer").back());
  EXPECT_NE(Text(body, "agentic_rules").find("\"r1\""), std::string::npos) << Text(body, "agentic_rules");

  auto u = Run(Cmd({"gateway-update-producer-mysql", "--name", "/db/ds", "--mysql-dbname", "appdb",
                    "--mysql-username", "admin", "--mysql-password", "s3cret-pw"},
                   {}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  // The whole of standard output is compared: the warning goes there rather than to the error
  // stream, and stands before the success line.
  EXPECT_EQ(u.out,
            "[Warning] Using credentials on the command line interface can be insecure\n"
            "Producer /db/ds successfully updated\n");
}

TEST_F(DynamicSecretMySql, BadInputStopsTheCommandBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  // Some messages end at "error: " because the text after it is not pinned here. "60" is refused
  // as a TTL for want of a unit (the default is 60m), and a password length of 7 is one below the
  // 8 that the next test accepts.
  const std::vector<Case> cases{
      {{"--delete-protection", "yes"}, "invalid delete-protection. Valid options [true, false]"},
      {{"--ssl-certificate", "not base64!"}, "SSL connection certificate is not encoded in base64"},
      {{"--user-ttl", "60"}, "invalid user ttl [60]. error: "},
      {{"--password-length", "7"}, "invalid password length: password length must be at least 8"},
      {{"--password-policy-contains-numbers", "yes"},
       "--password-policy-contains-numbers value must be \"true\" or \"false\""},
      {{"--custom-username-template", "{{nosuch}}"}, "unable to parse template: "},
      {{"--input-rule", "rule-without-a-name"}, "--input-rule"},
      {{"--secure-access-enable", "true", "--secure-access-db-name", "d"},
       "missing required parameter for Trellant: secure-access-certificate-issuer or enable secure-access-web"},
  };
  for (const auto& c : cases) {
    auto r = Run(Create(c.flags));
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Without a target: the database name first; then, with --no-creds-cleanup
  // (relay context), no prompt but the missing user name.
  auto noDb = Run(Cmd({"dynamic-secret", "create", "mysql", "--name", "/db/x"}, {}));
  EXPECT_NE(noDb.err.find("Missing required parameter - db name"), std::string::npos) << noDb.err;
  auto relay = Run(Cmd({"dynamic-secret", "create", "mysql", "--name", "/db/x", "-d", "appdb"},
                       {"--no-creds-cleanup"}));
  EXPECT_NE(relay.err.find("Missing required parameter - db username"), std::string::npos) << relay.err;
  auto remote = Run(Cmd({"dynamic-secret", "create", "mysql", "--name", "/db/x", "--secure-access-enable", "true"},
                        {"--secure-access-host", "h"}));
  // This command has no -d either, so the message also shows that the remote-access check comes
  // before the one for the database name.
  EXPECT_NE(remote.err.find("missing required parameter - secure-access-db-name"), std::string::npos)
      << remote.err;
  // Sent adds up the creates and the updates received; one stray request from the runs above would
  // show here.
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(DynamicSecretMySql, RemoteAccessBlockAndPasswordSettings) {
  // block is a label that picks the checks in the loop, not the text of the block itself.
  struct Case {
    std::vector<std::string> flags;
    std::string block;
  };
  // "True" lands in the same group as "false": it is accepted without an error but does not enable
  // access, which takes "true" in lower case. With no flag at all no block is sent.
  for (const Case& c : std::vector<Case>{
           {{}, "<absent>"},
           {{"--secure-access-enable", "True"}, "disabled"},
           {{"--secure-access-enable", "false"}, "disabled"},
           {{"--secure-access-enable", "true", "--secure-access-web", "--secure-access-db-name", "d"}, "web"},
       }) {
    auto r = Run(Create(c.flags));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string block = Text(Body(gw_->Requests("POST", "/config/ds_producer").back()), "trellant_details");
    if (c.block == "<absent>") {
      EXPECT_EQ(block, "<absent>");
    } else if (c.block == "disabled") {
      EXPECT_EQ(block, "{}");
    } else {
      EXPECT_NE(block.find("\"enable\":true"), std::string::npos) << block;
      EXPECT_NE(block.find("\"is_web\":true"), std::string::npos) << block;
      EXPECT_EQ(block.find("\"is_cli\""), std::string::npos) << block;
    }
  }
  auto r = Run(Create({"--password-length", "8", "--password-policy-contains-numbers", "true",
                       "--delete-protection", "true", "--skip-dry-run", "false"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = Body(gw_->Requests("POST", "/config/ds_producer").back());
  EXPECT_EQ(Text(body, "password_length"), "8");
  EXPECT_EQ(Text(body, "password_policy_info"), R"({"use_numbers":true})");
  EXPECT_EQ(Text(body, "delete_protection"), "true");
  // An explicit false is sent as false, unlike the update without the flag above, where the key is
  // absent. The two must stay distinct.
  EXPECT_EQ(Text(body, "skip_dry_run"), "false");
}

TEST_F(DynamicSecretMySql, OnAConsoleTheUserAndTheHiddenPasswordAreAsked) {
  constexpr const char* kPassword = "pr0mpted-Secret";
  // The pairs hold a prompt and the line typed in reply, in the order the prompts appear; the
  // newline ends the entry. In the result, first is the text shown on the terminal and second the
  // exit code.
  auto c = RunOnTerminal(Cmd({"dynamic-secret", "create", "mysql", "--name", "/db/p", "-d", "appdb"}, {}),
                         Options(),
                         {{"MySQL Server user:", "admin\n"}, {"MySQL Server password:", std::string(kPassword) + "\n"}});
  ASSERT_EQ(c.second, 0) << c.first;
  // The user name is echoed, the password is not; a prompted password gives
  // no warning about credentials on the command line.
  EXPECT_NE(c.first.find("MySQL Server user:"), std::string::npos) << c.first;
  EXPECT_NE(c.first.find("admin"), std::string::npos) << c.first;
  EXPECT_NE(c.first.find("MySQL Server password:"), std::string::npos) << c.first;
  EXPECT_EQ(c.first.find(kPassword), std::string::npos) << "the password was echoed: " << c.first;
  EXPECT_EQ(c.first.find("[Warning]"), std::string::npos) << c.first;
  EXPECT_NE(c.first.find("Dynamic secret /db/p successfully created"), std::string::npos) << c.first;
  auto body = Body(gw_->Requests("POST", "/config/ds_producer").back());
  EXPECT_EQ(Text(body, "db_user_name"), "\"admin\"");
  // Shows that the prompt really was read and that the newline was taken off, which the missing
  // echo alone would not prove.
  EXPECT_EQ(Text(body, "db_pwd"), "\"" + std::string(kPassword) + "\"");
  EXPECT_EQ(Text(body, "db_name"), "\"appdb\"");

  // A password given as a flag is not asked for and draws the warning.
  auto flag = RunOnTerminal(Cmd({"dynamic-secret", "create", "mysql", "--name", "/db/q", "-d", "appdb"},
                                {"--mysql-username", "admin", "--mysql-password", kPassword}),
                            Options(), {});
  ASSERT_EQ(flag.second, 0) << flag.first;
  // "MySQL Server" begins both prompts, so one search rules out the question for the user name and
  // the one for the password.
  EXPECT_EQ(flag.first.find("MySQL Server"), std::string::npos) << flag.first;
  EXPECT_NE(flag.first.find("[Warning] Using credentials on the command line interface can be insecure"),
            std::string::npos)
      << flag.first;
}

TEST_F(DynamicSecretMySql, NoSecretInMessagesWarningsOrFailures) {
  constexpr const char* kPassword = "Fl4g-Secret-pw";
  constexpr const char* kCert = "c2VjcmV0LWNlcnQtYm9keQ==";
  // The last two are the opening words of the default SQL statements; finding them would mean that
  // a message quotes the definition.
  const std::vector<std::string> secrets{kPassword, kCert, "CREATE USER", "REVOKE ALL"};
  // Looks for each secret in both streams and checks the exit code, 0 unless the caller expects a
  // failure. The what text names the run when a check fails.
  auto clean = [&](const ProcessResult& r, const std::string& what, int code = 0) {
    EXPECT_EQ(r.exitCode, code) << what << ": " << r.err;
    for (const auto& s : secrets) {
      EXPECT_EQ(r.out.find(s), std::string::npos) << what << " printed " << s << ": " << r.out;
      EXPECT_EQ(r.err.find(s), std::string::npos) << what << " logged " << s << ": " << r.err;
    }
  };
  const std::vector<std::string> creds{"-d", "appdb", "--mysql-username", "admin", "--mysql-password", kPassword,
                                       "--ssl", "--ssl-certificate", kCert};
  // creds go in front of the extra flags, and Cmd puts -u and the URL before both. plain(create,
  // {"--json"}) thus ends in the credentials followed by --json.
  auto plain = [&](std::vector<std::string> words, std::vector<std::string> more = {}) {
    more.insert(more.begin(), creds.begin(), creds.end());
    return Cmd(std::move(words), more);
  };
  const std::vector<std::string> create{"dynamic-secret", "create", "mysql", "--name", "/db/s"};
  const std::vector<std::string> update{"dynamic-secret", "update", "mysql", "--name", "/db/ds"};

  clean(Run(plain(create)), "create");
  clean(Run(plain(update)), "update");
  clean(Run(plain({"gateway-create-producer-mysql", "--name", "/db/f"})), "flat create");
  clean(Run(plain(create, {"--user-ttl", "bad"})), "a refused TTL", 1);
  clean(Run(plain(create, {"--delete-protection", "maybe"})), "a refused protection word", 1);
  // Placed after the successful creates, because the route stays in force until it is replaced;
  // the JSON run at the end needs its own 201 for that reason.
  gw_->Server().Route("POST", "/config/ds_producer",
                      fake::Reply::Json(500, std::string(R"({"error":"bad","message":"db refused"})")));
  auto failed = Run(plain(create));
  clean(failed, "a failed create", 1);
  gw_->Server().Route("PUT", "/config/ds_producer/*",
                      fake::Reply::Json(200, R"({"config_validation_err":"cannot log in"})"));
  auto invalid = Run(plain(update));
  clean(invalid, "an update the gateway could not check", 1);

  // The JSON result carries the definition that was sent, password included.
  gw_->Server().Route("POST", "/config/ds_producer",
                      fake::Reply::Json(201, R"({"dynamic_secret_id":7})"));
  auto j = Run(plain(create, {"--json"}));
  ASSERT_EQ(j.exitCode, 0) << j.err;
  // clean cannot be used for this run, since it rejects a password on standard output; the error
  // stream still must not show it.
  EXPECT_NE(j.out.find(kPassword), std::string::npos) << j.out;
  EXPECT_EQ(j.err.find(kPassword), std::string::npos) << j.err;
}

}  // namespace
}  // namespace morvelin::e2e
