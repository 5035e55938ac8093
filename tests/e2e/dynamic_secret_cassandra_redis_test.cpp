// The Cassandra and Redis dynamic secrets through the real binary against
// the fake platform and a fake gateway: their checks and the order they run
// in, the prompt each asks, and what an update sends.
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

class CassandraRedis : public DynamicSecretRoad {
 protected:
  std::vector<std::string> Kind(const std::string& kind, const std::vector<std::string>& more) {
    return Cmd({"dynamic-secret", "create", kind, "--name", "/db/k"}, more);
  }
  AnyMap LastBody() { return Body(gw_->Requests("POST", "/config/ds_producer").back()); }
};

TEST_F(CassandraRedis, BadInputFailsBeforeAnythingIsSent) {
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    std::string message;
  };
  const std::vector<Case> cases{
      {"cassandra", {"--user-ttl", "1d"}, "invalid user ttl [1d]. error: "},
      {"cassandra", {}, "required parameter - cassandra host(s)"},
      // The user name is never asked for, even on a console run.
      {"cassandra", {"--cassandra-hosts", "h"}, "required parameter - cassandra superuser username"},
      {"cassandra", {"--cassandra-hosts", "h", "--cassandra-username", "u", "--no-creds-cleanup"},
       "required parameter - cassandra superuser password"},
      {"cassandra", {"--target-name", "t", "--ssl-certificate", "not base64!"},
       "SSL connection certificate is not encoded in base64"},
      {"redis", {"--acl-rules", "+@read"}, "failed to parse ACL rules"},
      {"redis", {"--acl-rules", "~*", "--target-name", "t"}, "failed to parse ACL rules"},
      {"redis", {"--acl-rules", R"(["~*", 1])", "--target-name", "t"}, "failed to parse ACL rules"},
      {"redis", {"--password", "pw-123456789"}, "missing required parameter - username"},
      {"redis", {"--password", "pw-123456789", "--username", "u", "--port", "63a9"}, "port must be a valid number"},
      {"redis", {"--password", "pw-123456789", "--username", "u", "--ssl-certificate", "%%"},
       "SSL connection certificate is not encoded in base64"},
      {"redis", {"--target-name", "t", "--password-length", "7"}, "password length must be at least 8"},
  };
  for (const auto& c : cases) {
    auto r = Run(Kind(c.kind, c.flags));
    EXPECT_EQ(r.exitCode, 1) << c.kind << ": " << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.kind << ": " << r.err;
    EXPECT_EQ(r.err.find("pw-123456789"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(CassandraRedis, WhatTheyAcceptAndSend) {
  // With a target, Redis checks neither the port nor the certificate, and
  // takes a TTL that is not a duration as it is.
  auto r = Run(Kind("redis", {"--target-name", "t", "--port", "x", "--ssl-certificate", "%%", "--user-ttl", "1d"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = LastBody();
  EXPECT_EQ(Text(body, "user_ttl"), "\"1d\"");
  EXPECT_EQ(Text(body, "acl_rules"), R"(["~*","+@read"])");
  EXPECT_EQ(Text(body, "db_port"), "\"x\"");

  auto c = Run(Kind("cassandra", {"--cassandra-hosts", "10.0.0.1,10.0.0.2", "--cassandra-username", "su",
                                  "--cassandra-password", "Fl4g-Secret-pw"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_TRUE(c.out.starts_with("[Warning] Using credentials on the command line interface can be insecure\n"
                                "Dynamic secret /db/k successfully created\n- Dynamic secret ID: "))
      << c.out;
  EXPECT_EQ(Text(LastBody(), "db_host_name"), "\"10.0.0.1,10.0.0.2\"");

  // An update without --delete-protection sends no protection value, the
  // flat update included: the item keeps the protection it has.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"dynamic-secret", "update", "redis"}, {"gateway-update-producer-redis"}}) {
    std::vector<std::string> cmd = words;
    cmd.insert(cmd.end(), {"--name", "/db/ds", "--target-name", "t"});
    auto u = Run(Cmd(cmd, {}));
    ASSERT_EQ(u.exitCode, 0) << u.err;
    EXPECT_EQ(Text(Body(gw_->Requests("PUT").back()), "delete_protection"), "null") << words[0];
  }
}

TEST_F(CassandraRedis, PromptsForTheSecretOnly) {
  constexpr const char* kPassword = "pr0mpted-Secret";
  auto c = RunOnTerminal(Kind("cassandra", {"--cassandra-hosts", "h", "--cassandra-username", "su"}), Options(),
                         {{"Cassandra superuser password:", std::string(kPassword) + "\n"}});
  ASSERT_EQ(c.second, 0) << c.first;
  EXPECT_EQ(c.first.find(kPassword), std::string::npos) << c.first;
  EXPECT_EQ(Text(LastBody(), "db_pwd"), "\"" + std::string(kPassword) + "\"");

  // Redis asks for the password before it checks the user name; in relay
  // context it fails instead.
  auto relay = Run(Kind("redis", {"--no-creds-cleanup"}));
  EXPECT_NE(relay.err.find("missing required parameter - password"), std::string::npos) << relay.err;
  auto r = RunOnTerminal(Kind("redis", {"--username", "admin"}), Options(),
                         {{"Redis password:", std::string(kPassword) + "\n"}});
  ASSERT_EQ(r.second, 0) << r.first;
  EXPECT_EQ(r.first.find(kPassword), std::string::npos) << r.first;
  EXPECT_EQ(r.first.find("[Warning]"), std::string::npos) << r.first;
  auto body = LastBody();
  EXPECT_EQ(Text(body, "db_pwd"), "\"" + std::string(kPassword) + "\"");
  EXPECT_EQ(Text(body, "db_host_name"), "\"127.0.0.1\"");
  EXPECT_EQ(Text(body, "db_port"), "\"6379\"");
}

}  // namespace
}  // namespace morvelin::e2e
