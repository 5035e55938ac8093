// The SQL database kinds of rotated secret through the real binary against
// the fake platform (targets of each type, a stored rotated secret) and a
// fake gateway: the record sent on create and update, the confirmations,
// the gateway's answers that fail a command, the remote-access record, the
// Snowflake key, the console prompt and the checks that stop a command
// before anything is sent.
#include <fstream>

#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "rotated_secret_road.h"

namespace morvelin::e2e {
namespace {

// The body of `rotated-secret create mysql --name /db/rs --target-name t
// --rotator-type password --rotated-username u --rotated-password p`.
constexpr const char* kMysqlCreateBody =
    R"({"name":"/db/rs","value":{"username":"u","password":"p"},)"
    R"("rotated_secret_details":{"rotator_target_type":"mysql","rotator_type":"user-pass-rotator",)"
    R"("rotator_creds_type":"use-self-creds","rotation_hour":0,"set_rotation_events":true},)"
    R"("target_name":"t","delete_protection":null,"OnBehalfAccessID":"","OnBehalfUniqueID":""})";

// Fixture for the SQL kinds: the seed passed to the base class gives the fake platform a mysql,
// postgres, oracle, snowflake and mssql target plus four stored rotated secrets. The tests run
// commands against these, then read back the last create or update record and compare its fields
// as JSON text. Those expected texts list keys alphabetically, and a field that was not sent reads
// as <absent>.
class RotatedSecretSql : public RotatedSecretRoad {
 protected:
  // The base is constructed before anything in this class. It can still take kSeed because a
  // static constexpr pointer is initialised at compile time.
  RotatedSecretSql() : RotatedSecretRoad(kSeed) {}
  // The stored values of /db/rs are chosen to differ from what a plain create sends: hour 5
  // against 0, use-target-creds against use-self-creds. That lets a test tell a merged value from
  // a default. /db/ms-rs stores no rotator_creds_type, so an update of it shows the fallback
  // instead. The other two items store a target rotator and a key rotator, which need different
  // login data.
  static constexpr const char* kSeed = R"([
      {"kind": "target", "name": "t", "target_type": "mysql"},
      {"kind": "target", "name": "pg", "target_type": "postgres"},
      {"kind": "target", "name": "ora", "target_type": "oracle"},
      {"kind": "target", "name": "sf", "target_type": "snowflake"},
      {"kind": "target", "name": "ms", "target_type": "mssql"},
      {"kind": "item", "name": "/db/ms-rs", "item_type": "ROTATED_SECRET", "item_sub_type": "mssql",
       "item_metadata": "the stored login",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator"}}},
      {"kind": "item", "name": "/db/rs", "item_type": "ROTATED_SECRET", "item_sub_type": "mysql",
       "item_metadata": "the stored description",
       "item_general_info": {
         "rotated_secret_details": {"rotator_type": "user-pass-rotator", "rotator_creds_type": "use-target-creds",
                                    "rotation_hour": 5, "max_versions": 3},
         "password_policy": {"password_length": 24, "use_numbers": true}}},
      {"kind": "item", "name": "/db/target-rs", "item_type": "ROTATED_SECRET", "item_sub_type": "mysql",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
      {"kind": "item", "name": "/db/sf-key", "item_type": "ROTATED_SECRET", "item_sub_type": "snowflake",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "key-rotator",
                                                        "rotator_creds_type": "use-self-creds"}}}
    ])";
  // These flags yield exactly kMysqlCreateBody, so changing one means changing that constant too.
  // The user and password are given as flags, which leaves nothing to prompt for.
  std::vector<std::string> CreateMysql(const std::vector<std::string>& more = {}) {
    return Cmd({"rotated-secret", "create", "mysql", "--name", "/db/rs", "--target-name", "t",
                "--rotator-type", "password", "--rotated-username", "u", "--rotated-password", "p"},
               more);
  }
  // No login is included here. /db/rs stores a user-pass-rotator, so callers that expect success
  // have to add --rotated-username and --rotated-password; without the user name the update is
  // refused.
  std::vector<std::string> UpdateMysql(const std::vector<std::string>& more = {}) {
    return Cmd({"rotated-secret", "update", "mysql", "--name", "/db/rs"}, more);
  }
};

TEST_F(RotatedSecretSql, CreateSendsTheRecordAndConfirms) {
  auto c = Run(CreateMysql());
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "A new rotated secret named /db/rs was successfully created\n");
  auto posts = gw_->Requests("POST", "/config/rotated_secret");
  // This has to be an ASSERT because the next lines index posts[0], which would be out of range on
  // an empty list. It also fixes that one command sends one POST.
  ASSERT_EQ(posts.size(), 1u);
  // Compares the raw body byte for byte, so field order counts, as do the explicit null for
  // delete_protection and the empty OnBehalf strings. In the raw body username comes before
  // password, whereas the field texts in the other tests have them in alphabetical order.
  EXPECT_EQ(posts[0].body, kMysqlCreateBody);
  // Just the scheme is pinned; the token after it may be anything.
  EXPECT_TRUE(posts[0].Header("Authorization").starts_with("Bearer ")) << posts[0].Header("Authorization");

  // The result printed as JSON is the name alone.
  auto j = Run(CreateMysql({"--json"}));
  ASSERT_EQ(j.exitCode, 0) << j.err;
  // The text is exact, including the two-space indent and the final newline, and the confirmation
  // sentence must not appear beside it.
  EXPECT_EQ(j.out, "{\n  \"name\": \"/db/rs\"\n}\n");
}

TEST_F(RotatedSecretSql, TargetRotatorSendsAnEmptyValue) {
  // Blanks are removed from the whole name and not merely trimmed at its ends: " /db / rs2 " has
  // to arrive as /db/rs2. No user name or password is given, because a target rotator does not ask
  // for them.
  auto c = Run(Cmd({"rotated-secret", "create", "mysql", "--name", " /db / rs2 ", "--target-name", "t",
                    "--rotator-type", "target"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  auto body = LastCreate();
  // The value is still sent, as an empty object; a missing field would read as <absent> and fail
  // here.
  EXPECT_EQ(Text(body, "value"), "{}");
  EXPECT_EQ(Text(body, "name"), "\"/db/rs2\"");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_type"), "\"target-rotator\"");
}

// Each case is meant to trip one check, so its other flags must be good enough to get that far.
// The cases for lock-during-tvx-session and the negative delay add --secure-access-web, for
// example, since without it or an issuer the command stops with the Trellant message. The value 51
// sits just past the upper length limit of 50.
TEST_F(RotatedSecretSql, RefusalsBeforeAnythingIsSent) {
  struct Case {
    // Rotator types are translated before they are checked: "key" is reported as key-rotator,
    // while "Password" matches no known word because of its capital and is reported as typed. An
    // empty --authentication-credentials counts as given, so it is refused rather than replaced by
    // the stored type.
    std::vector<std::string> args;
    // A fragment that must occur somewhere in the error output, not the whole of it. The one for
    // the empty credentials type ends in a space because the rejected value printed after it is
    // empty.
    std::string err;
  } cases[] = {
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "key"},
       "invalid rotator-type key-rotator"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "Password"},
       "invalid rotator-type Password"},
      {{"rotated-secret", "create", "postgresql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "target"},
       "target name t is not of type postgres"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "nope", "--rotator-type",
        "target"},
       "failed to get target: nope"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "target", "--delete-protection", "yes"},
       "invalid delete-protection. Valid options [true, false]"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "target", "--password-length", "51"},
       "password length must be between 8 and 50"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "password", "--rotated-password", "S3cret-Hk7Rb3Yp9M-pw"},
       "rotated-username is required."},
      {{"rotated-secret", "update", "mysql", "--name", "/db/rs", "--authentication-credentials", ""},
       "invalid rotator-creds type "},
      {{"rotated-secret", "update", "mysql", "--name", "/db/rs", "--keep-prev-version", "yes"},
       "invalid keep-prev-version. Valid options [true, false]"},
      {{"rotated-secret", "update", "mysql", "--name", "/db/rs", "--add-tag", "x"},
       "failed to build rotated secret details: rotated-username is required."},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "target", "--secure-access-enable", "true", "--secure-access-db-name", "app"},
       "missing required parameter - secure-access-host"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "target", "--secure-access-enable", "true", "--secure-access-host", "db:3306",
        "--secure-access-db-name", "app", "--secure-access-web", "--lock-during-tvx-session", "yes"},
       "yes is not a valid value for lock-during-tvx-session"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "target", "--secure-access-enable", "true", "--secure-access-host", "db:3306",
        "--secure-access-db-name", "app"},
       "missing required parameter for Trellant: secure-access-certificate-issuer or enable "
       "secure-access-web"},
      {{"rotated-secret", "create", "mysql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
        "target", "--secure-access-enable", "true", "--secure-access-host", "db:3306",
        "--secure-access-db-name", "app", "--secure-access-web", "--rotate-after-disconnect=-5"},
       "rotate-after-disconnect delay must be non-negative, got -5"},
  };
  for (const auto& c : cases) {
    // Failures inside the loop are EXPECTs, so one wrong case does not hide the results of those
    // after it.
    auto r = Run(Cmd(c.args));
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "want: " << c.err << "\ngot: " << r.err;
    // One case passes this password on the command line and is then refused for lacking a user
    // name. The error may name the missing flag but must not repeat the password.
    EXPECT_EQ(r.err.find("S3cret-Hk7Rb3Yp9M-pw"), std::string::npos) << r.err;
  }
  // Checked once after the loop, so a request from any of the cases fails the test; it does not
  // tell which case sent it.
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(RotatedSecretSql, UpdateMergesWhatTheItemStores) {
  // The tag is the actual change. The user name and password are there because the stored
  // user-pass-rotator requires a login even for an update that does not touch it.
  auto u = Run(UpdateMysql({"--add-tag", "x", "--rotated-username", "u", "--rotated-password", "p"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "The rotated secret /db/rs was successfully updated\n");
  auto body = LastUpdate();
  EXPECT_EQ(Text(body, "name"), "\"/db/rs\"");
  // new_name is sent without a rename as well, and then repeats the current name.
  EXPECT_EQ(Text(body, "new_name"), "\"/db/rs\"");
  EXPECT_EQ(Text(body, "metadata"), "\"the stored description\"");
  EXPECT_EQ(Text(body, "add_tags"), "[\"x\"]");
  EXPECT_EQ(Text(body, "new_secret_value"), R"({"password":"p","username":"u"})");
  // Without --keep-prev-version the field is left out altogether. That differs from giving
  // "false", which the second update below sends as an explicit false.
  EXPECT_EQ(Text(body, "create_new_version"), "<absent>");
  const AnyMap details = Member(body, "rotated_secret_details");
  // Not given: the stored credentials type, hour and maximum, not the flag's
  // default.
  EXPECT_EQ(Text(details, "rotator_creds_type"), "\"use-target-creds\"");
  // The 5 comes from the seeded item. A 0 here would mean the update had overwritten the stored
  // hour with the value a create uses by default.
  EXPECT_EQ(Text(details, "rotation_hour"), "5");
  EXPECT_EQ(Text(details, "max_versions"), "3");
  EXPECT_EQ(Text(details, "rotator_type"), "\"user-pass-rotator\"");
  EXPECT_EQ(Text(details, "rotator_target_type"), "\"mysql\"");
  // No password flag was given, so the stored policy has to come back unchanged; losing it here
  // would drop the item's password rules from the update record.
  EXPECT_EQ(Text(body, "password_policy"), R"({"password_length":24,"use_numbers":true})");

  // Given values win.
  auto g =
      Run(UpdateMysql({"--rotated-username", "u", "--rotated-password", "p", "--authentication-credentials",
                       "use-user-creds", "--rotation-hour", "9", "--description", "new", "--new-name",
                       "/db/rs-2", "--keep-prev-version", "false"}));
  ASSERT_EQ(g.exitCode, 0) << g.err;
  // body is assigned again so that the checks below read the second update; the details are also
  // fetched afresh, since the details constant above still holds those of the first.
  body = LastUpdate();
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_creds_type"), "\"use-user-creds\"");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotation_hour"), "9");
  EXPECT_EQ(Text(body, "metadata"), "\"new\"");
  EXPECT_EQ(Text(body, "new_name"), "\"/db/rs-2\"");
  EXPECT_EQ(Text(body, "create_new_version"), "false");

  // A stored target rotator needs no user.
  auto t = Run(Cmd({"rotated-secret", "update", "mysql", "--name", "/db/target-rs"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  // /db/target-rs stores a target-rotator, so the same kind of update that needs a user for /db/rs
  // passes without one and sends an empty object.
  EXPECT_EQ(Text(LastUpdate(), "new_secret_value"), "{}");
}

TEST_F(RotatedSecretSql, DeleteProtectionIsSentOnlyAsABoolean) {
  ASSERT_EQ(Run(CreateMysql({"--delete-protection", "true"})).exitCode, 0);
  // The expected text has no quotes around true: the flag's word is turned into a JSON boolean and
  // not passed on as a string.
  EXPECT_EQ(Text(LastCreate(), "delete_protection"), "true");
  ASSERT_EQ(
      Run(UpdateMysql({"--rotated-username", "u", "--rotated-password", "p", "--delete-protection", "F"}))
          .exitCode,
      0);
  // The short form "F" is accepted and becomes false, while "yes" is refused in the refusal cases
  // above. When the flag is missing, a create sends null.
  EXPECT_EQ(Text(LastUpdate(), "delete_protection"), "false");
}

TEST_F(RotatedSecretSql, GatewayStatusesOtherThanTheExpectedOneFail) {
  // 200 is a success in HTTP terms, but a create does not accept it. The check is on the exact
  // status, not on the 2xx range.
  gw_->Server().Route("POST", "/config/rotated_secret", fake::Reply::Json(200, "{}"));
  auto c = Run(CreateMysql());
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_NE(c.err.find("failed to create rotated secret: "), std::string::npos) << c.err;
  // The confirmation must depend on the gateway's answer; printing it beforehand would report a
  // success that did not happen.
  EXPECT_EQ(c.out.find("successfully"), std::string::npos) << c.out;

  // The update goes out as a PUT to a different path, so the create reply set above does not
  // affect it. Here 201 is the status that is not accepted, the reverse of what a create refuses
  // with 200.
  gw_->Server().Route("PUT", "/config/rotated_secret/value", fake::Reply::Json(201, "{}"));
  auto u = Run(UpdateMysql({"--rotated-username", "u", "--rotated-password", "p"}));
  EXPECT_EQ(u.exitCode, 1);
  EXPECT_NE(u.err.find("failed to update rotated secret value: "), std::string::npos) << u.err;
}

TEST_F(RotatedSecretSql, RemoteAccessRecordsByKind) {
  // The target rotator keeps logins out of these cases, so they vary in the remote-access flags
  // alone.
  const std::vector<std::string> common = {
      "--rotator-type", "target", "--secure-access-host", "db:1", "--secure-access-db-name", "app"};
  // Runs one create and returns its remote-access record as text, or <absent> when none was sent.
  // The exit code is checked with EXPECT because the ASSERT macros return without a value and do
  // not compile in a lambda that returns a string.
  auto create = [&](const std::string& kind, const std::string& target, std::vector<std::string> more) {
    std::vector<std::string> args{"rotated-secret", "create",        kind,  "--name",
                                  "/db/ra",         "--target-name", target};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), more.begin(), more.end());
    auto r = Run(Cmd(args));
    EXPECT_EQ(r.exitCode, 0) << kind << ": " << r.err;
    return Text(LastCreate(), "trellant_details");
  };
  // Web access and no issuer: no command-line access.
  EXPECT_EQ(create("mysql", "t", {"--secure-access-enable", "true", "--secure-access-web"}),
            R"({"db_name":"app","enable":true,"host":["db:1"],"is_web":true})");
  // An issuer: command-line access; the schema is no MySQL flag.
  EXPECT_EQ(
      create("mysql", "t",
             {"--secure-access-enable", "true", "--secure-access-certificate-issuer", "/iss",
              "--rotate-after-disconnect", "15", "--lock-during-tvx-session", "true"}),
      R"({"bastion_issuer":"/iss","db_name":"app","enable":true,"host":["db:1"],"is_cli":true,)"
      R"("lock_during_tvx_session":true,"rotate_after_disconnect":true,"rotate_after_disconnect_delay_mins":15})");
  // A delay of 0 is accepted but leaves both rotate_after_disconnect fields out, whereas 15 above
  // sends true together with 15 minutes. The schema flag, which belongs to this kind, does reach
  // the record.
  EXPECT_EQ(create("postgresql", "pg",
                   {"--secure-access-enable", "true", "--secure-access-web", "--secure-access-db-schema",
                    "s1", "--rotate-after-disconnect", "0"}),
            R"({"db_name":"app","enable":true,"host":["db:1"],"is_web":true,"schema":"s1"})");
  // Oracle needs no issuer.
  EXPECT_EQ(create("oracledb", "ora", {"--secure-access-enable", "true"}),
            R"({"db_name":"app","enable":true,"host":["db:1"]})");
  // Anything but the exact word "true" leaves remote access off.
  EXPECT_EQ(create("mysql", "t", {"--secure-access-enable", "True"}), "<absent>");
  // Redshift has no web access flag.
  auto redshift = Run(Cmd({"rotated-secret", "create", "redshift", "--name", "/db/ra", "--target-name", "t",
                           "--rotator-type", "target", "--secure-access-web"}));
  EXPECT_EQ(redshift.exitCode, 1);
}

TEST_F(RotatedSecretSql, SnowflakeKeys) {
  const std::string pem = pki_testing::NewRsaKey().PrivatePem();
  const std::string keyFile = seedDir_.path() + "/key.pem";
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file. A named stream could still hold the key in its buffer when the command opens
  // the file.
  std::ofstream(keyFile) << pem;
  // Returns the result without checking it, since some of the calls below are expected to fail.
  auto key = [&](std::vector<std::string> more) {
    std::vector<std::string> args{
        "rotated-secret", "create", "snowflake",          "--name", "/db/sf", "--target-name", "sf",
        "--rotator-type", "key",    "--rotated-username", "svc"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(Cmd(args));
  };
  // The flag takes the whole PEM text encoded in Base64, while the file read further down holds
  // the PEM as it is. Both have to end up as the same plain PEM in the record.
  auto given = key({"--private-key", urlx::Base64StdEncode(pem), "--rotation-statement", "ALTER USER"});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  auto body = LastCreate();
  // The expected value is built with the JSON writer because the line breaks in a PEM must be
  // escaped, and the key is new on each run, so no literal could be written here.
  EXPECT_EQ(Text(body, "value"),
            json::Marshal(AnyMap{{"private_key", Any::Of(pem)}, {"username", Any::Of(std::string("svc"))}})
                .value());
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotation_statement"), "\"ALTER USER\"");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_target_type"), "\"snowflake\"");

  auto file = key({"--private-key-file-name", keyFile});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(Text(Member(LastCreate(), "value"), "private_key"), json::Marshal(Any::Of(pem)).value());

  // No key is given and the create still succeeds: with the target's credentials just the user
  // name is sent. The next call differs by leaving that flag out, and then the key is required.
  auto none = key({"--authentication-credentials", "use-target-creds"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(Text(LastCreate(), "value"), R"({"username":"svc"})");

  auto missing = key({});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("private-key is required."), std::string::npos) << missing.err;
  // The blank and the exclamation mark are outside the standard Base64 alphabet, so decoding fails
  // before the content could be looked at as a key.
  auto bad = key({"--private-key", "not base64!"});
  EXPECT_NE(bad.err.find("signing key value must be in Base64 format"), std::string::npos) << bad.err;

  // The statement goes with every rotator type.
  auto target = Run(Cmd({"rotated-secret", "create", "snowflake", "--name", "/db/sf", "--target-name", "sf",
                         "--rotator-type", "target", "--rotation-statement", "ALTER USER"}));
  ASSERT_EQ(target.exitCode, 0) << target.err;
  EXPECT_EQ(Text(Member(LastCreate(), "rotated_secret_details"), "rotation_statement"), "\"ALTER USER\"");

  // The update reads the named file too.
  auto u = Run(Cmd({"rotated-secret", "update", "snowflake", "--name", "/db/sf-key", "--rotated-username",
                    "svc", "--private-key-file-name", keyFile}));
  // No rotator type is passed; the key-rotator stored in /db/sf-key is what makes the command use
  // the key file.
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(Text(Member(LastUpdate(), "new_secret_value"), "private_key"),
            json::Marshal(Any::Of(pem)).value());
  // Covers the three ways a key got in: by flag, by file and through an update. The searched words
  // are part of the header line of a PEM private key, so printing the key in plain form would be
  // caught.
  for (const auto* r : {&given, &file, &u})
    EXPECT_EQ(r->out.find("PRIVATE KEY"), std::string::npos) << r->out;
}

TEST_F(RotatedSecretSql, OnAConsoleTheMissingPasswordIsAskedOnceWithoutEcho) {
  constexpr const char* kPassword = "pr0mpted-Secret";
  // The last argument is the script: when "Password:" shows up, the password and a newline are
  // typed. The result is a pair, with the terminal's text first and the exit code second.
  auto c = RunOnTerminal(Cmd({"rotated-secret", "create", "mysql", "--name", "/db/p", "--target-name", "t",
                              "--rotator-type", "password", "--rotated-username", "u"}),
                         Options(), {{"Password:", std::string(kPassword) + "\n"}});
  ASSERT_EQ(c.second, 0) << c.first;
  // The terminal's text would contain typed characters if echo were left on, so finding the
  // password here means it was visible on screen.
  EXPECT_EQ(c.first.find(kPassword), std::string::npos) << "the password was echoed: " << c.first;
  const size_t first = c.first.find("Password:");
  ASSERT_NE(first, std::string::npos) << c.first;
  // The search resumes one character past the first match, so a second prompt, such as one asking
  // to repeat the password, would be found.
  EXPECT_EQ(c.first.find("Password:", first + 1), std::string::npos) << c.first;
  EXPECT_NE(c.first.find("A new rotated secret named /db/p was successfully created"), std::string::npos)
      << c.first;
  // The newline that ended the typed answer must not become part of the password that is sent.
  EXPECT_EQ(Text(Member(LastCreate(), "value"), "password"), std::string("\"") + kPassword + "\"");

  // With the target's credentials nothing is asked.
  auto t = RunOnTerminal(
      Cmd({"rotated-secret", "create", "mysql", "--name", "/db/p", "--target-name", "t", "--rotator-type",
           "password", "--rotated-username", "u", "--authentication-credentials", "use-target-creds"}),
      Options(), {});
  // The script for this run is empty, so nothing would answer a prompt. The user name is still
  // given, but the password is no longer needed.
  ASSERT_EQ(t.second, 0) << t.first;
  EXPECT_EQ(t.first.find("Password:"), std::string::npos) << t.first;
}

// Microsoft SQL Server: the mysql family with the target type "mssql" and
// the database schema among its remote-access flags.
TEST_F(RotatedSecretSql, MssqlCreateAndUpdateSendTheirRecords) {
  // One command sets many flags together so that their places in the record can be checked at
  // once, among them -k, which arrives as protection_key, and --tag, which arrives as a list.
  auto c = Run(Cmd({"rotated-secret", "create", "mssql", "--name", "/db/ms", "--target-name", "ms",
                    "--rotator-type", "password", "--rotated-username", "app_login", "--rotated-password",
                    "S3cret-Hk7Rb3Yp9M-pw", "--description", "the app's login", "--tag", "sql", "-k", "/keys/db",
                    "--secure-access-enable", "true", "--secure-access-host", "db:1433",
                    "--secure-access-db-name", "app", "--secure-access-db-schema", "dbo",
                    "--secure-access-certificate-issuer", "/iss", "--lock-during-tvx-session", "true"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "A new rotated secret named /db/ms was successfully created\n");
  EXPECT_EQ(c.out.find("S3cret-Hk7Rb3Yp9M-pw"), std::string::npos);
  auto body = LastCreate();
  EXPECT_EQ(Text(body, "name"), "\"/db/ms\"");
  EXPECT_EQ(Text(body, "target_name"), "\"ms\"");
  EXPECT_EQ(Text(body, "value"), R"({"password":"S3cret-Hk7Rb3Yp9M-pw","username":"app_login"})");
  EXPECT_EQ(Text(body, "metadata"), "\"the app's login\"");
  EXPECT_EQ(Text(body, "tags"), "[\"sql\"]");
  EXPECT_EQ(Text(body, "protection_key"), "\"/keys/db\"");
  const AnyMap details = Member(body, "rotated_secret_details");
  EXPECT_EQ(Text(details, "rotator_target_type"), "\"mssql\"");
  EXPECT_EQ(Text(details, "rotator_type"), "\"user-pass-rotator\"");
  // The default credentials type of a create.
  EXPECT_EQ(Text(details, "rotator_creds_type"), "\"use-self-creds\"");
  // An issuer and no web access: command-line sessions, in the schema given.
  EXPECT_EQ(Text(body, "trellant_details"),
            R"({"bastion_issuer":"/iss","db_name":"app","enable":true,"host":["db:1433"],"is_cli":true,)"
            R"("lock_during_tvx_session":true,"schema":"dbo"})");

  // A target rotator with web access and no issuer; the schema only goes
  // with remote access on.
  auto web = Run(Cmd({"rotated-secret", "create", "mssql", "--name", "/db/ms2", "--target-name", "ms",
                      "--rotator-type", "target", "--secure-access-enable", "true", "--secure-access-host",
                      "db:1433", "--secure-access-db-name", "app", "--secure-access-web",
                      "--authentication-credentials", "use-target-creds"}));
  ASSERT_EQ(web.exitCode, 0) << web.err;
  body = LastCreate();
  EXPECT_EQ(Text(body, "value"), "{}");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_creds_type"), "\"use-target-creds\"");
  // The same shape as the mysql web record: no schema field appears when the schema flag is not
  // given, rather than an empty one.
  EXPECT_EQ(Text(body, "trellant_details"),
            R"({"db_name":"app","enable":true,"host":["db:1433"],"is_web":true})");
  auto off = Run(Cmd({"rotated-secret", "create", "mssql", "--name", "/db/ms3", "--target-name", "ms",
                      "--rotator-type", "target", "--secure-access-db-schema", "dbo"}));
  ASSERT_EQ(off.exitCode, 0) << off.err;
  // A schema on its own does not switch remote access on. Without --secure-access-enable the whole
  // record is missing, not sent with enable set to false.
  EXPECT_EQ(Text(LastCreate(), "trellant_details"), "<absent>");

  // The update: the stored rotator type, the given values, the default
  // credentials type of an update.
  auto u = Run(Cmd({"rotated-secret", "update", "mssql", "--name", "/db/ms-rs", "--new-name", "/db/ms-rs2",
                    "--rotated-username", "app_login", "--rotated-password", "N3w-pw", "--keep-prev-version",
                    "true", "--add-tag", "x", "--rm-tag", "y", "--secure-access-enable", "true",
                    "--secure-access-host", "db:1433", "--secure-access-db-name", "app",
                    "--secure-access-web", "--secure-access-db-schema", "sales"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "The rotated secret /db/ms-rs was successfully updated\n");
  auto up = LastUpdate();
  EXPECT_EQ(Text(up, "name"), "\"/db/ms-rs\"");
  EXPECT_EQ(Text(up, "new_name"), "\"/db/ms-rs2\"");
  EXPECT_EQ(Text(up, "new_secret_value"), R"({"password":"N3w-pw","username":"app_login"})");
  // No --description was given, so the stored text is sent again, just as for mysql.
  EXPECT_EQ(Text(up, "metadata"), "\"the stored login\"");
  EXPECT_EQ(Text(up, "create_new_version"), "true");
  EXPECT_EQ(Text(up, "add_tags"), "[\"x\"]");
  EXPECT_EQ(Text(up, "remove_tags"), "[\"y\"]");
  const AnyMap upDetails = Member(up, "rotated_secret_details");
  EXPECT_EQ(Text(upDetails, "rotator_target_type"), "\"mssql\"");
  EXPECT_EQ(Text(upDetails, "rotator_type"), "\"user-pass-rotator\"");
  // /db/ms-rs stores no credentials type, so the update falls back to use-user-creds. That is
  // neither the use-self-creds of a create nor a stored value, which /db/rs would have kept.
  EXPECT_EQ(Text(upDetails, "rotator_creds_type"), "\"use-user-creds\"");
  EXPECT_EQ(Text(up, "trellant_details"),
            R"({"db_name":"app","enable":true,"host":["db:1433"],"is_web":true,"schema":"sales"})");
}

TEST_F(RotatedSecretSql, MssqlRefusalsBeforeAnythingIsSent) {
  // Each pair is a command and a part of the message it must fail with. Target t exists but is a
  // mysql one, so the first case fails on the type and not on the lookup, while /db/none is not
  // seeded and fails when the item is fetched. The case with "maybe" gives a full login so that
  // the version flag is the only thing left to refuse.
  ExpectRefused({
      {Cmd({"rotated-secret", "create", "mssql", "--name", "/db/x", "--target-name", "t", "--rotator-type",
            "target"}),
       "target name t is not of type mssql"},
      {Cmd({"rotated-secret", "create", "mssql", "--name", "/db/x", "--target-name", "ms", "--rotator-type",
            "key"}),
       "invalid rotator-type key-rotator"},
      {Cmd({"rotated-secret", "create", "mssql", "--name", "/db/x", "--target-name", "ms", "--rotator-type",
            "password", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}),
       "rotated-username is required."},
      {Cmd({"rotated-secret", "create", "mssql", "--name", "/db/x", "--target-name", "ms", "--rotator-type",
            "target", "--secure-access-enable", "true", "--secure-access-host", "db:1433",
            "--secure-access-db-name", "app"}),
       "missing required parameter for Trellant: secure-access-certificate-issuer or enable "
       "secure-access-web"},
      {Cmd({"rotated-secret", "create", "mssql", "--name", "/db/x", "--target-name", "ms", "--rotator-type",
            "target", "--secure-access-enable", "true", "--secure-access-host", "db:1433",
            "--secure-access-web"}),
       "missing required parameter - secure-access-db-name"},
      {Cmd({"rotated-secret", "update", "mssql", "--name", "/db/ms-rs", "--add-tag", "x"}),
       "failed to build rotated secret details: rotated-username is required."},
      {Cmd({"rotated-secret", "update", "mssql", "--name", "/db/ms-rs", "--rotated-username", "u",
            "--rotated-password", "s3cr3t-Fy5Kw9Tb3N", "--keep-prev-version", "maybe"}),
       "invalid keep-prev-version. Valid options [true, false]"},
      {Cmd({"rotated-secret", "update", "mssql", "--name", "/db/none", "--rotated-username", "u",
            "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}),
       "failed to obtain the item: "},
  });
}

// Relayed through a gateway, the checks run here first: an update that does
// not give --authentication-credentials relays none (the gateway then keeps
// the item's stored type); a given one travels.
TEST_F(RotatedSecretSql, RelayedUpdateCarriesTheCredentialsTypeOnlyWhenGiven) {
  // Runs an update of /db/rs through the relay and returns the body that was relayed. The user
  // name is always included, and the callers add the password and whatever flag they are testing.
  auto relayed = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"rotated-secret", "update", "mysql", "--name", "/db/rs", "--rotated-username", "u"};
    args.insert(args.end(), more.begin(), more.end());
    auto [body, r] = Relayed(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return body;
  };
  auto plain = relayed({"--rotated-password", "p"});
  // The words of the command travel as a single string, and the flags are separate fields beside
  // it. On a mismatch the whole body is printed.
  EXPECT_EQ(Text(plain, "cmd"), "\"rotated-secret update mysql\"")
      << json::Marshal(Any::Of(plain)).value_or("");
  // Run directly, the same update fills in the stored use-target-creds. Relayed, the field has to
  // stay out, because a value filled in on this side would look to the gateway like one the user
  // had given.
  EXPECT_EQ(Text(plain, "authentication-credentials"), "<absent>");
  auto given = relayed({"--rotated-password", "p", "--authentication-credentials", "use-user-creds"});
  EXPECT_EQ(Text(given, "authentication-credentials"), "\"use-user-creds\"");
  // The count is still zero after both updates: a relayed command does not send the update record
  // itself as well.
  EXPECT_EQ(Sent(), 0u);
}

}  // namespace
}  // namespace morvelin::e2e
