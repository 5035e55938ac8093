#include "gateway/requests/target_lookup.h"

#include <gtest/gtest.h>

#include "gateway/requests/test_support.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;

// Answers target details from a table; counts the calls.
class Targets : public sdk::testing::ClientStub {
 public:
  std::map<std::string, types::GetTargetDetailsOutput> byName;
  bool down = false;
  int calls = 0;
  Result<types::GetTargetDetailsOutput> GetTargetDetails(const types::GetTargetDetailsInput& in) override {
    calls++;
    if (down) return Fail("Get \"https://vault/get-target-details\": connection refused");
    auto it = byName.find(in.Name);
    if (it == byName.end()) return Fail("target not found");
    return it->second;
  }
};

types::GetTargetDetailsOutput Target(const std::string& name, const std::string& type,
                                     std::vector<types::TargetItemAssociation> assoc = {}) {
  types::GetTargetDetailsOutput out;
  out.Target = types::Target{};
  out.Target->TargetName = name;
  out.Target->TargetType = type;
  out.Target->TargetItemsAssoc = std::move(assoc);
  out.Value = types::TargetTypeDetailsInput{};
  return out;
}

TEST(TargetLookup, CachedCopyServesWhenThePlatformCannot) {
  testing::InstalledCache installed;
  cache::testing::LogCapture logs;
  Targets client;
  client.byName["db"] = Target("db", "mysql");
  ASSERT_TRUE(GetTargetWithCacheConsideration(client, "db", true));
  EXPECT_EQ(client.calls, 1);

  installed.SetOnline(false);
  auto offline = GetTargetWithCacheConsideration(client, "db", true);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->Target->TargetName, "db");
  EXPECT_EQ(client.calls, 1);  // not fetched
  EXPECT_TRUE(logs->Has("[GetObjectWithCacheConsideration] get object from cache, name: cache-target-name-db"));

  installed.SetOnline(true);
  client.down = true;
  auto failed = GetTargetWithCacheConsideration(client, "db", false);
  ASSERT_TRUE(failed);
  EXPECT_EQ(client.calls, 2);
  EXPECT_TRUE(logs->Has("[GetObjectWithCacheConsideration]  get object from cache, name: cache-target-name-db"));

  EXPECT_EQ(ErrorOf(GetTargetWithCacheConsideration(client, "other", true)),
            "unable to find target=other, error=Get \"https://vault/get-target-details\": connection refused");
  std::function<Result<int>()> none;
  EXPECT_EQ(ErrorOf(GetObjectWithCacheConsideration(none, "k", false)), "unable to fetch data with empty fetchFunc");
}

TEST(TargetLookup, LinkedTargetsResolveToTheirParent) {
  testing::InstalledCache installed;
  Targets client;
  client.byName["parent-db"] = Target("parent-db", "mysql");
  types::TargetItemAssociation item{.ItemName = "not-a-target", .ItemType = "item"};
  item.ItemRelationship = "parent";
  types::TargetItemAssociation parent{.ItemName = "parent-db", .ItemType = "target"};
  parent.ItemRelationship = "parent";
  auto ok = GetTargetDetailsFromLinkedTargetParent(client, Target("linked", "linked", {item, parent}), true);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->Target->TargetName, "parent-db");
  EXPECT_EQ(ErrorOf(GetTargetDetailsFromLinkedTargetParent(client, Target("linked", "linked", {item}), true)),
            "failed to get parent target, Linked Target: linked is not associate to a Parent Target");
}

TEST(ProducerUtils, QueryHelperErrorsAndHostLookup) {
  EXPECT_EQ(QueryHelper("CREATE USER {{name}} IDENTIFIED BY '{{password}}'; GRANT ALL TO {{name}}; {{other}}",
                        {{"name", "u1"}, {"password", "p{{name}}"}})
                .find("GRANT ALL TO u1; {{other}}") != std::string::npos,
            true);
  Error cause("AccessDenied");
  Error e = AWSBuildError("create user", cause);
  EXPECT_EQ(e.Message(), "Failed to create user. Error: AccessDenied");
  EXPECT_TRUE(e.Is(cause));
  auto ips = LookupHostIPs(http_ex::CancelContext::Background(), "127.0.0.1:5432");
  ASSERT_TRUE(ips);
  EXPECT_EQ(*ips, std::vector<std::string>{"127.0.0.1"});
  auto local = LookupHostIPs(http_ex::CancelContext::Background(), "localhost:80");
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->empty());
}

}  // namespace
}  // namespace morvelin::gateway::requests
