#include "gateway/requests/target_lookup.h"

#include <gtest/gtest.h>

#include "gateway/requests/test_support.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;

// The fake platform keeping a database target, a target linked to it, and
// one whose only parent association is an item; a real client logged in
// there.
constexpr const char* kTargets = R"([
  {"kind": "target", "name": "db", "target_type": "mysql",
   "target_details": {"db_target_details": {"db_user_name": "admin", "db_host_name": "db.local"}}},
  {"kind": "target", "name": "linked", "target_type": "linked",
   "target_items_assoc": [
     {"item_name": "not-a-target", "item_type": "item", "relationship": "parent"},
     {"item_name": "db", "item_type": "target", "relationship": "parent"}]},
  {"kind": "target", "name": "orphan", "target_type": "linked",
   "target_items_assoc": [{"item_name": "not-a-target", "item_type": "item", "relationship": "parent"}]}
])";

size_t Fetches(const sdk::internal::platformtest::PlatformClient& p) {
  return p.Received("GET", "/target-secret-access-creds").size();
}

TEST(TargetLookup, CachedCopyServesWhenThePlatformCannot) {
  sdk::internal::platformtest::PlatformClient p(kTargets);
  ASSERT_TRUE(p.client);
  testing::InstalledCache installed;
  cache::testing::LogCapture logs;
  auto fetched = GetTargetWithCacheConsideration(*p.client, "db", true);
  ASSERT_TRUE(fetched) << fetched.error().Message();
  EXPECT_EQ(fetched->Target->TargetType, "mysql");
  EXPECT_EQ(fetched->Value->DbTargetDetails->DbUserName, "admin");
  EXPECT_EQ(Fetches(p), 1u);

  installed.SetOnline(false);
  auto offline = GetTargetWithCacheConsideration(*p.client, "db", true);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->Value->DbTargetDetails->DbHostName, "db.local");
  EXPECT_EQ(Fetches(p), 1u);  // not fetched
  EXPECT_TRUE(logs->Has("[GetObjectWithCacheConsideration] get object from cache, name: cache-target-name-db"));

  // Reachable but failing: the copy hides the failure, whatever the switch.
  installed.SetOnline(true);
  ASSERT_TRUE(p.platform->FailOperation("GetTargetSecretAccessCredentials", 500));
  auto failed = GetTargetWithCacheConsideration(*p.client, "db", false);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Target->TargetName, "db");
  EXPECT_EQ(Fetches(p), 2u);
  EXPECT_TRUE(logs->Has("[GetObjectWithCacheConsideration]  get object from cache, name: cache-target-name-db"));

  // Nothing cached: the platform's refusal, named.
  std::string err = ErrorOf(GetTargetWithCacheConsideration(*p.client, "other", true));
  EXPECT_TRUE(err.starts_with("unable to find target=other, error=")) << err;
  EXPECT_NE(err.find("500"), std::string::npos) << err;
  std::function<Result<int>()> none;
  EXPECT_EQ(ErrorOf(GetObjectWithCacheConsideration(none, "k", false)), "unable to fetch data with empty fetchFunc");
}

TEST(TargetLookup, LinkedTargetsResolveToTheirParent) {
  sdk::internal::platformtest::PlatformClient p(kTargets);
  ASSERT_TRUE(p.client);
  testing::InstalledCache installed;
  auto linked = GetTargetWithCacheConsideration(*p.client, "linked", true);
  ASSERT_TRUE(linked) << linked.error().Message();
  auto parent = GetTargetDetailsFromLinkedTargetParent(*p.client, *linked, true);
  ASSERT_TRUE(parent) << parent.error().Message();
  EXPECT_EQ(parent->Target->TargetName, "db");
  EXPECT_EQ(parent->Value->DbTargetDetails->DbUserName, "admin");

  auto orphan = GetTargetWithCacheConsideration(*p.client, "orphan", true);
  ASSERT_TRUE(orphan);
  EXPECT_EQ(ErrorOf(GetTargetDetailsFromLinkedTargetParent(*p.client, *orphan, true)),
            "failed to get parent target, Linked Target: orphan is not associate to a Parent Target");
  std::string missing = ErrorOf(GetTargetWithCacheConsideration(*p.client, "missing", true));
  EXPECT_TRUE(missing.starts_with("unable to find target=missing, error=")) << missing;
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
