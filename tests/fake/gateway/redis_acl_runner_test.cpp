// The Redis producer's default ACL rules, exactly as the commands send
// them, made into a temporary user on a real redis-server the way a gateway
// does: the user can read and not write, its removal ends its logins, and
// hostile names and passwords stay one name and one password.
#include "fake/gateway/redis_acl_runner.h"

#include <gtest/gtest.h>

#include <memory>

#include "client/commands/dynamic_secrets/cassandra_redis_producers.h"
#include "core/json.h"
#include "core/testing/skip.h"
#include "infra/redis_utils/redis_client.h"
#include "infra/redis_utils/testing/redis_server.h"

namespace morvelin::fake {
namespace {

namespace ru = redis_utils;
constexpr const char* kAdminPassword = "adm1n-pass";

class RedisAcl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = redis_testing::TempDir();
    server_ = new redis_testing::RedisServer(dir_, {.password = kAdminPassword});
    started_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    redis_testing::RemoveAll(dir_);
  }
  void SetUp() override {
    if (!started_) MORVELIN_SKIP_UNLESS_CI("redis-server cannot start");
    client_ = ru::CreateNewRedisClient(server_->Address(), kAdminPassword, std::nullopt, {});
    ASSERT_TRUE(client_->Set("k", "v", Duration(0)));
  }
  void TearDown() override {
    if (client_) client_->Close();
  }
  ru::Conn& Admin() { return *client_->GetClient(); }
  // On one connection: the replies of AUTH as the user and, when the login
  // is to be followed, of GET k and SET k (after a refused AUTH they would
  // run as the administrator).
  std::vector<ru::Reply> AsUser(const std::string& name, const std::string& password, bool loginOnly = false) {
    ru::Conn conn({.address = server_->Address(), .password = kAdminPassword});
    std::vector<ru::Args> cmds = {{"AUTH", name, password}};
    if (!loginOnly) cmds.insert(cmds.end(), {{"GET", "k"}, {"SET", "k", "written"}});
    auto replies = conn.Pipeline(ru::Ctx::Background(), cmds);
    conn.Close();
    EXPECT_TRUE(replies) << replies.error().Message();
    return replies ? *replies : std::vector<ru::Reply>(cmds.size());
  }
  bool LogsIn(const std::string& name, const std::string& password) {
    return !AsUser(name, password, true)[0].IsError();
  }
  static std::vector<std::string> DefaultRules() {
    std::vector<std::string> rules;
    EXPECT_TRUE(json::Unmarshal(commands::kRedisAclRules, rules));
    return rules;
  }
  static std::string dir_;
  static redis_testing::RedisServer* server_;
  static bool started_;
  std::shared_ptr<ru::RedisClient> client_;
};

std::string RedisAcl::dir_;
redis_testing::RedisServer* RedisAcl::server_ = nullptr;
bool RedisAcl::started_ = false;

TEST_F(RedisAcl, TheDefaultRulesMakeAReaderAndTheRemovalEndsIt) {
  const std::string name = "tmp_u7Hq2Kx9", password = "Pw4s9dLq2ZxR8tNc";
  ASSERT_EQ(DefaultRules(), (std::vector<std::string>{"~*", "+@read"}));
  auto created = CreateRedisAclUser(Admin(), name, password, DefaultRules());
  ASSERT_TRUE(created) << created.error().Message();
  auto r = AsUser(name, password);
  EXPECT_FALSE(r[0].IsError()) << r[0].str;
  EXPECT_EQ(r[1].str, "v");
  ASSERT_TRUE(r[2].IsError());
  EXPECT_TRUE(r[2].str.starts_with("NOPERM")) << r[2].str;
  EXPECT_FALSE(LogsIn(name, "wrong-password"));

  ASSERT_TRUE(DeleteRedisAclUser(Admin(), name));
  EXPECT_FALSE(*RedisAclUserExists(Admin(), name));
  EXPECT_FALSE(LogsIn(name, password));
  EXPECT_EQ(*client_->Get("k"), "v");
}

TEST_F(RedisAcl, HostileNamesAndPasswordsStayOneNameAndOnePassword) {
  // A password that reads as rules stays a password: the user still
  // cannot write.
  const std::string password = "pw nopass +@all ~* allcommands";
  for (const std::string name : {"a'b", "x\"y", "s;FLUSHALL", "p>pw", "+@all", "on"}) {
    auto created = CreateRedisAclUser(Admin(), name, password, DefaultRules());
    ASSERT_TRUE(created) << name << ": " << created.error().Message();
    auto users = Admin().Do(ru::Ctx::Background(), {"ACL", "USERS"});
    ASSERT_TRUE(users);
    bool listed = false;
    for (const auto& u : users->elements) listed = listed || u.str == name;
    EXPECT_TRUE(listed) << name;
    auto r = AsUser(name, password);
    EXPECT_FALSE(r[0].IsError()) << name << ": " << r[0].str;
    EXPECT_TRUE(r[2].IsError()) << name;
    EXPECT_FALSE(LogsIn(name, "pw")) << name;
    ASSERT_TRUE(DeleteRedisAclUser(Admin(), name)) << name;
  }
  // A name with a space is refused by the server; an existing user is never
  // changed.
  EXPECT_FALSE(CreateRedisAclUser(Admin(), "u +@all", password, DefaultRules()));
  EXPECT_FALSE(CreateRedisAclUser(Admin(), "default", password, DefaultRules()));
  EXPECT_EQ(*client_->Get("k"), "v");
}

}  // namespace
}  // namespace morvelin::fake
