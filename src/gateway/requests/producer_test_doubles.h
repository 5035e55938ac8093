// Test doubles of what the producer registry supplies: a stored
// definition, a concrete producer, a revocation list and a platform client
// answering target details from a table.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/requests/base_producer.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway::requests::testing {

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

inline types::GetTargetDetailsOutput DbTarget(const std::string& name, std::string user) {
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
  // `platform`: the client the producer reads targets with (the table
  // double `client` when none).
  explicit Fixture(std::string type, std::shared_ptr<Definition> d = nullptr,
                   std::shared_ptr<sdk::AdminClient> platform = nullptr) {
    if (d) def = d;
    def->type = std::move(type);
    if (!platform) platform = client;
    BaseProducer::Options o;
    o.cfg = def;
    o.revokeList = list;
    o.getMrvClient = [c = platform]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; };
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

}  // namespace morvelin::gateway::requests::testing
