// The database targets on the group's commands and the hidden flat pair, run
// through the program against the fake platform.
#include <fstream>

#include "core/urlx.h"
#include "road.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

class DbTargets : public TargetCommands {
 protected:
  AnyMap Member(const std::string& name, const std::string& member) {
    auto details = StoredDetails(name);
    return details.contains(member) && details.at(member).As<AnyMap>() ? *details.at(member).As<AnyMap>() : AnyMap{};
  }
};

TEST_F(DbTargets, RefusalsComeBeforeAnyWriteAndNameNoSecret) {
  TempDir dir;
  std::ofstream(dir.path() + "/ewallet.p12") << "P12-BYTES";
  const std::vector<std::string> mysql{"target", "create", "db", "-n", "d", "-t", "mysql", "--host", "h", "--port",
                                       "3306", "--user-name", "u", "--db-name", "x"};
  auto with = [](std::vector<std::string> head, std::vector<std::string> extra) {
    head.insert(head.end(), extra.begin(), extra.end());
    return head;
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {with(mysql, {"--no-creds-cleanup"}), "Missing required parameter - db password. \n"},
      {{"target", "create", "db", "-n", "d", "-t", "redis", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "missing required parameter - username\n"},
      {{"target", "create", "db", "-n", "d", "-t", "aerospike", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "Invalid DB target type: aerospike\n"},
      {{"target", "create", "db", "-n", "d", "-t", "mssql", "--connection-type", "wallet", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "invalid connetion type for mssql targets\n"},
      {{"target", "create", "db", "-n", "d", "-t", "mssql", "--connection-type", "parent-target",
        "--parent-target-name", "p", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "username and password are not supported for parent-target connection\n"},
      {{"target", "create", "db", "-n", "d", "-t", "mssql", "--parent-target-name", "p", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "parent-target name is only supported for parent-target connection\n"},
      {{"target", "create", "db", "-n", "d", "-t", "mssql", "--enable-mtls", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "mtls is supported only for postgres or mysql db targets\n"},
      {{"target", "create", "db", "-n", "d", "-t", "postgres", "--enable-mtls", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "SSL is required when enable-mtls=true\n"},
      {{"target", "create", "db", "-n", "d", "-t", "oracle", "--oracle-wallet-path", dir.path(),
        "--no-creds-cleanup"},
       "files not allowd in curl context\n"},
      {{"target", "create", "db", "-n", "d", "-t", "oracle", "--oracle-wallet-path", dir.path()},
       "failed to read sso wallet data: open " + dir.path() + "/cwallet.sso: no such file or directory\n"},
      {{"target", "create", "db", "-n", "d", "-t", "oracle", "--oracle-wallet-p12-file-data", "cDEy", "--pwd",
        "S3cret-Hk7Rb3Yp9M"},
       "must give both wallet files\n"},
      {{"target", "create", "db", "-n", "d", "-t", "oracle", "--connection-type", "wallet",
        "--oracle-wallet-login-type", "MTLS", "--oracle-wallet-p12-file-data", "cDEy",
        "--oracle-wallet-sso-file-data", "c3Nv"},
       "tls is required for oracle mtls connections\n"},
      {{"target", "create", "db", "-n", "d", "-t", "snowflake", "--pwd", "S3cret-Hk7Rb3Yp9M", "--snowflake-api-private-key",
        "UEVN"},
       "please select one of the following options: pwd or private-key\n"},
      {{"target", "create", "db", "-n", "d", "-t", "mongodb", "--host", "h", "--pwd", "S3cret-Hk7Rb3Yp9M"},
       "Host and Port must not be empty for MongoDB\n"},
      {with(mysql, {"--pwd", "S3cret-Hk7Rb3Yp9M", "--skip-server-name-validation", "TRUE"}),
       "invalid DB Target Details: skip-server-name-validation should be true/false\n"},
      {{"create-db-target", "-n", "d", "-t", "mysql", "--host", "h", "--port", "1", "--db-name", "x", "--pwd",
        "S3cret-Hk7Rb3Yp9M"},
       "invalid DB Target Details: missing user name\n"},
  };
  platform_->Account().Server().ClearRequests();
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.err.find("S3cret-Hk7Rb3Yp9M"), std::string::npos);
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(DbTargets, CreatesAskTheWarningAndStoreByType) {
  // The password asked without echo, and no warning.
  auto [screen, code] =
      RunOnTerminal({"target", "create", "db", "-n", "d1", "-t", "mysql", "--host", "127.0.0.1", "--port", "3306",
                     "--user-name", "u", "--db-name", "x"},
                    Options(), {{"DB Password:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_EQ(Text(Member("d1", "db_target_details"), "db_pwd"), "Typed-S3cret-Hk7Rb3Yp9M");

  auto r = Run({"target", "create", "db", "-n", "d2", "-t", "redis", "--user-name", "u", "--pwd", "S3cret-Hk7Rb3Yp9M"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named d2 was successfully created\n");
  auto redis = Member("d2", "db_target_details");
  EXPECT_EQ(Text(redis, "db_host_name"), "127.0.0.1");
  EXPECT_EQ(Text(redis, "db_port"), "6379");

  auto atlas = Run({"target", "create", "db", "-n", "d3", "-t", "mongodb", "--mongodb-atlas",
                    "--mongodb-atlas-project-id", "p", "--mongodb-atlas-api-public-key", "k",
                    "--mongodb-atlas-api-private-key", "S3cret-Hk7Rb3Yp9M", "--db-name", "m"});
  ASSERT_EQ(atlas.exitCode, 0) << atlas.err;
  EXPECT_EQ(Text(Member("d3", "mongo_db_target_details"), "mongodb_host_port"), ":");
  // The MongoDB check runs on the record: Atlas needs its API keys, a
  // regular server its user.
  auto noKey = Run({"target", "create", "db", "-n", "d3b", "-t", "mongodb", "--mongodb-atlas",
                    "--mongodb-atlas-project-id", "p", "--mongodb-atlas-api-private-key", "S3cret-Hk7Rb3Yp9M"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_EQ(noKey.err,
            "validation error, cannot create mongodb atlas producer as some required parameters are empty:  "
            "PublicKey\n");
  auto noUser = Run({"create-db-target", "-n", "d4b", "-t", "mongodb", "--host", "h", "--port", "27017", "--pwd",
                     "S3cret-Hk7Rb3Yp9M"});
  EXPECT_EQ(noUser.exitCode, 1);
  EXPECT_EQ(noUser.err, "validation error, cannot create mongodb target as some required parameters are empty: "
                        "username\n");
  EXPECT_EQ(noUser.err.find("S3cret-Hk7Rb3Yp9M"), std::string::npos);
  auto regular = Run({"create-db-target", "-n", "d4", "-t", "mongodb", "--host", "h", "--port", "27017",
                      "--user-name", "u", "--pwd", "S3cret-Hk7Rb3Yp9M", "--comment", "c"});
  ASSERT_EQ(regular.exitCode, 0) << regular.err;
  auto sent = Sent("POST", "/target");
  ASSERT_GE(sent.size(), 2u);
  EXPECT_NE(sent[sent.size() - 2].body.find("mongodb-atlas"), std::string::npos);
  EXPECT_NE(sent.back().body.find("mongodb-regular"), std::string::npos);

  auto u = Run({"update-db-target", "-n", "d2", "--new-name", "d5", "-t", "redis", "--user-name", "u2", "--pwd",
                "S3cret-Hk7Rb3Yp9M", "--update-version"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, std::string(kWarning) + "Target d2 was successfully updated\n");
  EXPECT_EQ(Text(Member("d5", "db_target_details"), "db_user_name"), "u2");
  auto g = Run({"target", "update", "db", "-n", "d5", "-t", "redis", "--user-name", "u3", "--pwd", "S3cret-Hk7Rb3Yp9M"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(g.out, std::string(kWarning) + "Target d5 was successfully updated\n");
}

}  // namespace
}  // namespace morvelin::e2e
