#include "gateway/requests/base_producer.h"

#include <gtest/gtest.h>

#include <mutex>

#include "gateway/requests/cache_access.h"
#include "gateway/requests/test_support.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;

class Definition : public DSProducerDetails {
 public:
  std::string type = "mock", gcpAccess;
  Duration ttl = Seconds(3);
  std::string GetDynamicSecretType() const override { return type; }
  std::string GetDynamicSecretName() const override { return "/ds/one"; }
  Result<Duration> GetUserTTL() const override { return ttl; }
  Result<bool> ReloadDynamicSecretDetails(sdk::AdminClient&, const std::string&) override { return true; }
  std::optional<std::string> GetGCPAccessType() const override {
    return gcpAccess.empty() ? std::nullopt : std::optional<std::string>(gcpAccess);
  }
};
// A configuration that is not the stored record.
class Other : public DSProducerConfigI {
 public:
  std::string GetDynamicSecretType() const override { return "mock"; }
  std::string GetDynamicSecretName() const override { return "/ds/other"; }
  Result<Duration> GetUserTTL() const override { return Seconds(1); }
  Result<bool> ReloadDynamicSecretDetails(sdk::AdminClient&, const std::string&) override { return false; }
};

class Producer : public ProducerI, public ProducerExtendI {
 public:
  std::string secret = R"({"token":"ghp_clear","ttl_in_minutes":"5","id":"1"})";
  std::mutex mu;
  std::vector<std::string> revoked, revokedWith;
  bool sawLinked = false;
  Result<CreatedUser> Create(const types::DSRequestInfo&, const types::GetTargetDetailsOutput&, bool linked) override {
    sawLinked = linked;
    return CreatedUser{"user-1", secret};
  }
  Result<std::pair<std::string, std::string>> GenerateDynamicSecretNameAndPassword(const types::DSRequestInfo&) override {
    return std::pair<std::string, std::string>{"n", "p"};
  }
  types::GetTargetDetailsOutput GetInlineTarget() override {
    types::GetTargetDetailsOutput t;
    t.Value = types::TargetTypeDetailsInput{};
    return t;
  }
  Result<void> Revoke(const std::string& userId, const std::string&, const types::GetTargetDetailsOutput&) override {
    std::lock_guard lk(mu);
    revoked.push_back(userId);
    return {};
  }
  Result<Any> RootCredsRenew() override { return Any(); }
  Result<void> RevokeWithSecret(const std::string& s, const types::GetTargetDetailsOutput&) override {
    std::lock_guard lk(mu);
    revokedWith.push_back(s);
    return {};
  }
};

class RevocationList : public RevocationListI {
 public:
  std::mutex mu;
  int failures = 0;  // the next Add calls that fail
  std::vector<std::string> secrets;
  int added = 0;
  Result<void> Add(const std::string&, const std::string&, const std::string&, const std::string& enc,
                   const SubClaims&) override {
    std::lock_guard lk(mu);
    secrets.push_back(enc);
    if (failures != 0) {
      failures--;
      return Fail("revocation list unavailable");
    }
    added++;
    return {};
  }
  std::vector<TmpUserData> GetAll() override { return {}; }
  std::vector<TmpUserData> GetExpired(Duration) override { return {}; }
  Result<void> Remove(const std::vector<RemoveList>&) override { return {}; }
  Result<void> UpdateTTL(const std::string&, const std::string&, int64_t) override { return {}; }
};

class Targets : public sdk::testing::ClientStub {
 public:
  std::map<std::string, types::GetTargetDetailsOutput> byName;
  Result<types::GetTargetDetailsOutput> GetTargetDetails(const types::GetTargetDetailsInput& in) override {
    auto it = byName.find(in.Name);
    if (it == byName.end()) return Fail("target not found");
    return it->second;
  }
};

types::GetTargetDetailsOutput DbTarget(const std::string& name, std::string user) {
  types::GetTargetDetailsOutput t;
  t.Target = types::Target{};
  t.Target->TargetName = name;
  t.Target->TargetType = "db";
  t.Target->TargetID = 42;
  t.Value = types::TargetTypeDetailsInput{};
  t.Value->DbTargetDetails = types::DbTargetDetails{};
  t.Value->DbTargetDetails->DbHostName = "redis.local";
  t.Value->DbTargetDetails->DbPort = "6379";
  t.Value->DbTargetDetails->DbUserName = std::move(user);
  t.Value->DbTargetDetails->DbPwd = "pw";
  return t;
}

struct Fixture {
  std::shared_ptr<Definition> def = std::make_shared<Definition>();
  std::shared_ptr<Producer> producer = std::make_shared<Producer>();
  std::shared_ptr<RevocationList> list = std::make_shared<RevocationList>();
  std::shared_ptr<Targets> client = std::make_shared<Targets>();
  std::unique_ptr<BaseProducer> base;
  explicit Fixture(std::string type, std::shared_ptr<Definition> d = nullptr) {
    if (d) def = d;
    def->type = std::move(type);
    BaseProducer::Options o;
    o.cfg = def;
    o.revokeList = list;
    o.getMrvClient = [c = client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; };
    o.materialize = [p = producer](DSProducerDetails&) -> Result<std::shared_ptr<ProducerI>> { return p; };
    o.encryptFunc = [](const std::string& s) -> Result<std::string> { return "enc(" + s + ")"; };
    o.decryptFunc = [](const std::string& s) -> Result<std::string> { return s.substr(4, s.size() - 5); };
    base = std::make_unique<BaseProducer>(std::move(o));
  }
  Result<CreatedUser> Create(const std::string& targetName) {
    types::DSRequestInfo req;
    req.ClientInfo = types::DynamicSecretClientInfo{};
    req.ClientInfo->TargetName = targetName;
    req.ClientInfo->AccessID = "p-caller";
    return base->Create(req);
  }
};

TEST(BaseProducer, TargetsAreValidatedByTheSecretType) {
  SetGatewayCache(nullptr);
  struct Case {
    std::string type, target, want;
  } cases[] = {
      {"redis", "no-user", "error: redis username is required, Target name: no-user"},
      {"redis", "full", ""},
      {"mysql", "", "error: invalid target: missing MySql db target details, Target name: Builtin Target"},
      {"nope", "full", "invalid dynamic secret type [nope]"},
      {"custom", "full", ""},
      {"github", "full", "error: invalid target: missing github target details, Target name: full"},
      {"mock", "missing", "unable to find target=missing, error=target not found"},
  };
  for (const auto& c : cases) {
    Fixture f(c.type);
    f.client->byName["no-user"] = DbTarget("no-user", "");
    f.client->byName["full"] = DbTarget("full", "admin");
    EXPECT_EQ(ErrorOf(f.Create(c.target)), c.want) << c.type << " " << c.target;
  }
  // A checker installed for a kind decides beyond the details' presence.
  SetTargetValidator("DBTargetValidateParams", [](const types::TargetTypeDetailsInput&) -> Result<void> {
    return Fail("db host unreachable");
  });
  Fixture mysql("mysql");
  mysql.client->byName["full"] = DbTarget("full", "admin");
  EXPECT_EQ(ErrorOf(mysql.Create("full")), "error: db host unreachable, Target name: full");
  SetTargetValidator("DBTargetValidateParams", nullptr);

  BaseProducer wrong({.cfg = std::make_shared<Other>(),
                      .materialize = [](DSProducerDetails&) -> Result<std::shared_ptr<ProducerI>> { return nullptr; }});
  EXPECT_EQ(ErrorOf(wrong.EnsureMaterialized()),
            "cannot materialize producer: unexpected cfg type morvelin::gateway::requests::(anonymous namespace)::Other");
}

TEST(BaseProducer, ProtectedSecretsNeverReachTheListInClear) {
  SetGatewayCache(nullptr);
  Fixture github("github");
  github.client->byName["gh"] = DbTarget("gh", "u");
  github.client->byName["gh"].Value->GithubTargetDetails = types::GithubTargetDetails{};
  ASSERT_TRUE(github.Create("gh"));
  EXPECT_EQ(github.list->secrets, std::vector<std::string>{"enc(ghp_clear)"});

  auto def = std::make_shared<Definition>();
  def->gcpAccess = "external";
  Fixture gcp("gcp", def);
  gcp.producer->secret = R"({"type":"external_account","audience":"//iam"})";
  gcp.client->byName["g"] = DbTarget("g", "u");
  gcp.client->byName["g"].Value->GcpTargetDetails = types::GcpTargetDetails{};
  ASSERT_TRUE(gcp.Create("g"));
  ASSERT_EQ(gcp.list->secrets.size(), 1u);
  EXPECT_EQ(gcp.list->secrets[0], "enc(" + gcp.producer->secret + ")");
  ASSERT_TRUE(gcp.base->RevokeWithProcessedSecret(gcp.list->secrets[0], {}));
  EXPECT_EQ(gcp.producer->revokedWith, std::vector<std::string>{gcp.producer->secret});
  EXPECT_EQ(ErrorOf(gcp.base->RevokeWithProcessedSecret("", {})),
            "processedSecret is empty for GCP external access, cannot revoke");
}

TEST(BaseProducer, FailedRegistrationIsRetriedThenTheUserRevoked) {
  SetGatewayCache(nullptr);
  Fixture once("mock");
  once.client->byName["t"] = DbTarget("t", "u");
  once.list->failures = 1;
  ASSERT_TRUE(once.Create("t"));
  once.base->WaitRetries();
  EXPECT_EQ(once.list->added, 1);
  EXPECT_TRUE(once.producer->revoked.empty());

  Fixture always("mock");
  always.client->byName["t"] = DbTarget("t", "u");
  always.list->failures = -1;
  auto created = always.Create("t");
  ASSERT_TRUE(created);  // the caller still gets its credentials
  EXPECT_EQ(created->userId, "user-1");
  always.base->WaitRetries();
  EXPECT_EQ(always.producer->revoked, std::vector<std::string>{"user-1"});
  EXPECT_EQ(always.list->secrets.size(), 2u);  // the first try and one retry within 3 seconds
}

}  // namespace
}  // namespace morvelin::gateway::requests
