// The SQL kinds beside MySQL (PostgreSQL, Redshift, Microsoft SQL Server,
// SAP HANA, Oracle) through the real binary against the fake platform and a
// fake gateway: the order of their checks, the statements they send, their
// remote-access blocks, their prompts and their hidden flat commands.
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

// Drives the real binary through creating dynamic secrets of five SQL kinds and checks the exit
// code, the error text and the JSON body that reached the fake gateway. Kind builds the command
// line, Run or RunOnTerminal executes it, and LastBody reads the newest create request back. A
// refused command sends nothing, so a test has to assert success before it calls LastBody, or it
// would look at the body of an earlier run. Where refusals follow a successful create in the same
// test, the count from Sent() is taken first and compared afterwards.
class SqlKinds : public DynamicSecretRoad {
 protected:
  // With target set to false no --target-name is added, so the connection must come from flags in
  // `more` or from prompts. Kind("mssql", {}, false) hands Cmd just dynamic-secret create mssql
  // --name /db/k.
  std::vector<std::string> Kind(const std::string& kind, const std::vector<std::string>& more,
                                bool target = true) {
    std::vector<std::string> words{"dynamic-secret", "create", kind, "--name", "/db/k"};
    if (target) words.insert(words.end(), {"--target-name", "t"});
    return Cmd(words, more);
  }
  // Needs at least one recorded create request, since back() on an empty list is undefined.
  AnyMap LastBody() { return Body(gw_->Requests("POST", "/config/ds_producer").back()); }
};

// Several rows break two rules at once, and the message shows which check runs first. For hanadb
// with the TTL 1d and no target the missing db name is reported; the same flags with a target get
// as far as the TTL error.
TEST_F(SqlKinds, ChecksRunInEachKindsOrderAndNothingIsSent) {
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    bool target;
    std::string message;
  };
  const std::vector<Case> cases{
      // The TTL comes before the connection rule in PostgreSQL, Redshift,
      // MSSQL and Oracle; HANA names the database first, as MySQL does.
      {"postgresql", {"--user-ttl", "1d"}, false, "invalid user ttl [1d]. error: "},
      {"redshift", {"--user-ttl", "1d"}, false, "invalid user ttl [1d]. error: "},
      {"mssql", {"--user-ttl", "1d"}, false, "invalid user ttl [1d]. error: "},
      {"oracledb", {"--user-ttl", "1d"}, false, "invalid user ttl [1d]. error: "},
      {"hanadb", {"--user-ttl", "1d"}, false, "Missing required parameter - db name"},
      {"hanadb", {"--user-ttl", "1d"}, true, "invalid user ttl [1d]. error: "},
      // The length error is the length check's own text in these kinds.
      {"postgresql", {"--password-length", "7"}, true, "password length must be at least 8"},
      {"postgresql", {"--secure-access-enable", "true", "--secure-access-db-name", "d"}, true,
       "missing required parameter for Trellant: secure-access-certificate-issuer or enable secure-access-web"},
      {"hanadb", {"--secure-access-enable", "true", "--secure-access-host", "h", "-d", "d"}, true,
       "missing required parameter for Trellant: secure-access-certficate-issuer or enable secure-access-web"},
      {"mssql", {"--secure-access-enable", "true"}, false, "missing required parameter - secure-access-host"},
      {"redshift", {"--secure-access-enable", "true"}, false, "missing required parameter - secure-access-host"},
      {"oracledb", {"--secure-access-enable", "yes"}, true, "bad value passed to --secure-access-enable"},
      {"postgresql", {"--producer-encryption-key-name", "k"}, true, "producer-encryption-key-name"},
      {"redshift", {"--revocation-statement", "x"}, true, "revocation-statement"},
  };
  for (const auto& c : cases) {
    auto r = Run(Kind(c.kind, c.flags, c.target));
    EXPECT_EQ(r.exitCode, 1) << c.kind << ": " << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.kind << ": " << r.err;
    // Finding the message would also succeed if it were wrapped in a longer one, so the length
    // rows additionally require that the prefix is absent.
    if (c.message.starts_with("password length")) {
      EXPECT_EQ(r.err.find("invalid password length: "), std::string::npos) << r.err;
    }
  }
  // One count after the loop covers the whole table: a single row that got past its check would
  // leave it above zero.
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(SqlKinds, StatementDefaultsAndTheirEmptyValues) {
  // Text returns a string member as JSON, so expected values carry the outer quotes and the
  // escaped inner ones. The {{name}} and {{userHost}} placeholders are sent unexpanded.
  constexpr const char* kPgRevoke =
      R"("REASSIGN OWNED BY \"{{name}}\" TO {{userHost}}; DROP OWNED BY \"{{name}}\"; select pg_terminate_backend(pid) from pg_stat_activity where usename = '{{name}}'; DROP USER \"{{name}}\";")";
  // An explicitly empty PostgreSQL revocation statement still sends the default.
  ASSERT_EQ(Run(Kind("postgresql", {"--postgresql-revoke-statement", ""})).exitCode, 0);
  EXPECT_EQ(Text(LastBody(), "postgres_revocation_statements"), kPgRevoke);
  // An empty creation statement falls back to the default as well; a fragment of it is enough to
  // tell. The same run shows that --enc-key-name arrives as dynamic_secret_key.
  ASSERT_EQ(Run(Kind("postgresql", {"--postgresql-statements", "", "--enc-key-name", "/keys/k"})).exitCode, 0);
  auto pg = LastBody();
  EXPECT_NE(Text(pg, "postgres_creation_statements").find(R"(CREATE USER \"{{name}}\" WITH)"), std::string::npos);
  EXPECT_EQ(Text(pg, "dynamic_secret_key"), "\"/keys/k\"");

  // HANA: the flag's default grants MONITOR ADMIN; an explicitly empty value
  // gets the shorter text.
  ASSERT_EQ(Run(Kind("hanadb", {})).exitCode, 0);
  auto hana = LastBody();
  EXPECT_EQ(Text(hana, "hanadb_creation_statements"),
            R"("CREATE USER {{name}} PASSWORD \"{{password}}\"; GRANT \"MONITOR ADMIN\" TO {{name}};")");
  // No port flag was given, so this is the kind's default, sent as a string and not as a number.
  EXPECT_EQ(Text(hana, "db_port"), "\"443\"");
  ASSERT_EQ(Run(Kind("hanadb", {"--hanadb-creation-statements", ""})).exitCode, 0);
  EXPECT_EQ(Text(LastBody(), "hanadb_creation_statements"), R"("CREATE USER {{name}} PASSWORD \"{{password}}\";")");

  // MSSQL: "*" is sent as the text; without the flag the key is absent.
  ASSERT_EQ(Run(Kind("mssql", {"--mssql-allowed-db-names", "*"})).exitCode, 0);
  EXPECT_EQ(Text(LastBody(), "mssql_allowed_db_names"), "\"*\"");
  ASSERT_EQ(Run(Kind("mssql", {})).exitCode, 0);
  EXPECT_EQ(Text(LastBody(), "mssql_allowed_db_names"), "<absent>");
  // Empty counts as not given here: the key is left out, whereas an empty PostgreSQL statement is
  // replaced by its default.
  ASSERT_EQ(Run(Kind("mssql", {"--mssql-allowed-db-names", ""})).exitCode, 0);
  EXPECT_EQ(Text(LastBody(), "mssql_allowed_db_names"), "<absent>");
}

TEST_F(SqlKinds, RemoteAccessBlocks) {
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    bool target;
    std::string block;
  };
  // The kinds differ in small ways that the rows pin down. PostgreSQL, HANA and Oracle take
  // db_name from -d, Redshift from --redshift-db-name, and the MSSQL row from
  // --secure-access-db-name. Redshift reports is_web without the web flag, while the MSSQL and
  // Oracle rows without it report is_cli. For Oracle, leaving out --secure-access-enable gives {},
  // but an explicitly empty value drops the whole member.
  const std::vector<Case> cases{
      {"postgresql",
       {"-d", "appdb", "--postgresql-username", "u", "--postgresql-password", "pw-1234567", "--secure-access-enable",
        "true", "--secure-access-host", "h1", "--secure-access-db-schema", "sales", "--secure-access-web"},
       false, R"({"db_name":"appdb","enable":true,"host":["h1"],"is_web":true,"schema":"sales"})"},
      {"mssql",
       {"--secure-access-enable", "true", "--secure-access-host", "h1", "--secure-access-db-schema", "dbo",
        "--secure-access-db-name", "d", "--secure-access-certificate-issuer", "/iss", "--secure-access-delay", "5"},
       true,
       R"({"bastion_issuer":"/iss","connection_delay_seconds":5,"db_name":"d","enable":true,"host":["h1"],"is_cli":true,"schema":"dbo"})"},
      {"hanadb",
       {"--secure-access-enable", "true", "--secure-access-db-schema", "s", "-d", "hd", "--secure-access-web"}, true,
       R"({"db_name":"hd","enable":true,"is_web":true,"schema":"s"})"},
      {"redshift", {"--secure-access-enable", "true"}, true, R"({"enable":true,"is_web":true})"},
      {"redshift", {"--secure-access-enable", "true", "--redshift-db-name", "rdb", "--secure-access-host", "h"}, true,
       R"({"db_name":"rdb","enable":true,"host":["h"],"is_web":true})"},
      {"redshift", {"--secure-access-enable", "no"}, true, "{}"},
      {"oracledb", {}, true, "{}"},
      {"oracledb", {"--secure-access-enable", "TRUE", "-d", "ORCL", "--secure-access-bastion-issuer", "/b"}, true,
       R"({"bastion_issuer":"/b","db_name":"ORCL","enable":true,"is_cli":true})"},
      {"oracledb", {"--secure-access-enable", ""}, true, "<absent>"},
  };
  // Keys in name order (the body is read back into a sorted map).
  for (const auto& c : cases) {
    auto r = Run(Kind(c.kind, c.flags, c.target));
    // This must stop the test: after a failed run LastBody would return the previous row's body.
    ASSERT_EQ(r.exitCode, 0) << c.kind << ": " << r.err;
    EXPECT_EQ(Text(LastBody(), "trellant_details"), c.block) << c.kind;
  }
}

TEST_F(SqlKinds, PromptsOnAConsoleAndMissingTextsInRelayContext) {
  constexpr const char* kPassword = "pr0mpted-Secret";
  struct Case {
    std::string kind;
    std::string dbFlag;
    std::string userPrompt;
    std::string passwordPrompt;
    std::string userFlag;
  };
  const std::vector<Case> cases{
      {"postgresql", "-d", "Postgres SQL Server user:", "Postgres Server password:", "--postgresql-username"},
      {"redshift", "--redshift-db-name", "Redshift server user:", "Redshift server password:", "--redshift-username"},
      {"mssql", "-d", "MS SQL Server user:", "MS SQL Server password:", "--mssql-username"},
      {"hanadb", "-d", "HanaDB user:", "HanaDB password:", "--hanadb-username"},
      {"oracledb", "-d", "Oracle SQL Server user:", "Oracle Server password:", "--oracle-username"},
  };
  for (const auto& c : cases) {
    // Each pair is a prompt to wait for and the line typed in reply. The result holds the
    // terminal's text first and the exit code second, so an echoed password would show up in
    // t.first.
    auto t = RunOnTerminal(Kind(c.kind, {c.dbFlag, "appdb"}, false), Options(),
                           {{c.userPrompt, "admin\n"}, {c.passwordPrompt, std::string(kPassword) + "\n"}});
    ASSERT_EQ(t.second, 0) << c.kind << ": " << t.first;
    EXPECT_EQ(t.first.find(kPassword), std::string::npos) << c.kind << " echoed the password: " << t.first;
    EXPECT_EQ(t.first.find("[Warning]"), std::string::npos) << t.first;
    auto body = LastBody();
    EXPECT_EQ(Text(body, "db_user_name"), "\"admin\"") << c.kind;
    EXPECT_EQ(Text(body, "db_pwd"), "\"" + std::string(kPassword) + "\"") << c.kind;

    // The prompted create above has already been sent, so the two refusals below are measured
    // against this count and not against zero.
    const size_t sent = Sent();
    auto relay = Run(Kind(c.kind, {c.dbFlag, "appdb", "--no-creds-cleanup"}, false));
    EXPECT_EQ(relay.exitCode, 1);
    EXPECT_NE(relay.err.find("Missing required parameter - db username"), std::string::npos) << relay.err;
    // With the user supplied, the check moves on to the password, which shows that the two are
    // examined in that order.
    auto noPassword = Run(Kind(c.kind, {c.dbFlag, "appdb", "--no-creds-cleanup", c.userFlag, "u"}, false));
    EXPECT_NE(noPassword.err.find("Missing required parameter - db password"), std::string::npos)
        << c.kind << ": " << noPassword.err;
    EXPECT_EQ(Sent(), sent);
  }
}

TEST_F(SqlKinds, FlatCommandsHiddenAndWarnOnAFlagPassword) {
  // The flat commands say oracle where dynamic-secret create says oracledb, so this list can't be
  // shared with the tests above.
  const std::vector<std::string> flats{"postgresql", "redshift", "mssql", "hanadb", "oracle"};
  auto help = Run({"--help"});
  auto opts = Options();
  opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  auto shown = RunMorvelin({"--help"}, opts);
  for (const auto& w : flats) {
    for (const std::string verb : {"create", "update"}) {
      const std::string name = "gateway-" + verb + "-producer-" + w;
      // The trailing space makes the search match the complete command word, so a longer name that
      // begins the same way is not mistaken for it.
      EXPECT_EQ(help.out.find(name + " "), std::string::npos) << name;
      EXPECT_NE(shown.out.find(name), std::string::npos) << name;
    }
  }
  auto c = Run(Cmd({"gateway-create-producer-mssql", "--name", "/db/flat", "-d", "d", "--mssql-username", "sa",
                    "--mssql-password", "Fl4g-Secret-pw"},
                   {}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out,
            "[Warning] Using credentials on the command line interface can be insecure\n"
            "Producer /db/flat successfully created\n- Producer ID: 42\n");
  EXPECT_EQ(c.err.find("Fl4g-Secret-pw"), std::string::npos) << c.err;
  auto u = Run(Cmd({"gateway-update-producer-oracle", "--name", "/db/ds", "--target-name", "t"}, {}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Producer /db/ds successfully updated\n");
  // Updates travel as PUT. The type is sent as oracle, and the default port 1521 is filled in
  // although no port flag was given.
  auto body = Body(gw_->Requests("PUT").back());
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"oracle\"");
  EXPECT_EQ(Text(body, "db_port"), "\"1521\"");
}

}  // namespace
}  // namespace morvelin::e2e
