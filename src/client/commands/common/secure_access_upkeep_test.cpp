// The remote-access target provider against the fake platform: the checks of
// its flags and the upkeep of an item's remote-access target associations.
#include <gtest/gtest.h>

#include "client/commands/common/secure_access.h"
#include "core/json.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::commands {
namespace {

using sdk::internal::platformtest::PlatformClient;

// The target names have no leading slash here; the tests add one where they need the other
// spelling.
constexpr const char* kSeed = R"([
  {"kind": "target", "name": "db", "target_type": "ssh"},
  {"kind": "target", "name": "web", "target_type": "ssh"},
  {"kind": "target", "name": "old", "target_type": "ssh"},
  {"kind": "item", "name": "/it", "item_type": "STATIC_SECRET"}
])";

// Every test gets its own client built from kSeed, so associations and logged requests do not
// carry over from one test to the next.
class TvxUpkeepTest : public ::testing::Test {
 protected:
  PlatformClient p{kSeed};

  // The targets named in the association requests, in order.
  std::vector<std::string> created() const {
    // One entry per request, with repeats kept, so a target associated twice shows up as two
    // names.
    std::vector<std::string> out;
    for (const auto& r : p.Received("POST", "/target-item-assoc")) {
      auto body = json::ParseAny(r.body);
      EXPECT_TRUE(body) << r.body;
      const auto* m = body ? body->As<AnyMap>() : nullptr;
      if (m == nullptr) continue;
      // The names travel in the query, the attributes in the body.
      auto name = r.query.find("target_name");
      // A request without exactly one target_name still takes a place as "?", so the comparison in
      // the test fails instead of missing it.
      out.push_back(name != r.query.end() && name->second.size() == 1 ? name->second[0] : "?");
      const auto* attrs = m->count("attributes") ? m->at("attributes").As<AnyMap>() : nullptr;
      // Checked here so that each test reading created() also proves that the new associations
      // carry the attribute as the text "true", the value the stale check looks for.
      EXPECT_TRUE(attrs && attrs->count("tvx") && *attrs->at("tvx").As<std::string>() == "true") << r.body;
    }
    return out;
  }
  size_t deleted() const { return p.Received("DELETE", "/target-item-assoc").size(); }

  // A real association made on the platform.
  types::ItemTargetAssociation existing(const std::string& target, std::map<std::string, std::string> attrs,
                                        const std::string& listedAs = "") {
    types::CreateTargetItemAssocInput in;
    in.TargetName = target;
    in.ItemName = "/it";
    in.Attributes = attrs;
    // This goes through the same endpoint as the code under test and so adds a POST to the log;
    // tests call forgetRequests() afterwards to count only their own.
    auto r = p.client->CreateTargetItemAssoc(in);
    EXPECT_TRUE(r) << r.error().Message();
    // listedAs changes only the name in the returned record, not the request, which lets a test
    // present "db" under the name "/db". A failed creation leaves the id empty.
    return types::ItemTargetAssociation{r ? r->AssociationID : "", listedAs.empty() ? target : listedAs, 0, "ssh",
                                        attrs};
  }
  // Clears the log alone: the associations made before it remain and can still be deleted by id.
  void forgetRequests() { p.platform->Account().Server().ClearRequests(); }
};

// An empty provider with targets but no hosts fails just as "explicit" would, and hosts together
// with targets are refused even under "target".
TEST(TvxTargetProviderTest, ValidateWithHosts) {
  struct Case {
    std::string provider;
    std::vector<std::string> targets, hosts;
    std::string err;
  } cases[] = {
      {"", {"db"}, {}, "cannot create with host provider that is explicit with empty host names"},
      {"target", {"db"}, {}, ""},
      {"explicit", {}, {"h1"}, ""},
      {"", {}, {}, ""},
      {"target", {"db"}, {"h1"},
       "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided"},
      {"explicit", {"db"}, {"h1"},
       "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided"},
      {"dynamic", {}, {}, "invalid host provider type: dynamic"},
  };
  for (const auto& c : cases) {
    TvxTargetProviderParams params;
    // Only the text form is set; the "dynamic" row shows that validateWithHosts converts it itself
    // and reports a bad value.
    params.HostProvider.HostProviderType = c.provider;
    params.TargetNames.TargetNames = c.targets;
    auto r = params.validateWithHosts(c.hosts);
    // Success is mapped to "", so an empty err in the table means that the combination is
    // accepted.
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.provider;
  }
}

TEST(TvxTargetProviderTest, RotatorSSHNeedsHostsUnlessTargetProvider) {
  auto explicitType = types::ConvertHostProviderStringToType("explicit").value();
  auto targetType = types::ConvertHostProviderStringToType("target").value();
  EXPECT_TRUE(verifyRotatorSSHTvxParams({}, targetType));
  EXPECT_TRUE(verifyRotatorSSHTvxParams({"h"}, explicitType));
  // The third argument has no effect on the result or on the message.
  auto r = verifyRotatorSSHTvxParams({}, explicitType, "ignored");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "missing required parameter - secure-access-host");
}

TEST_F(TvxUpkeepTest, NamesWithAndWithoutSlashMakeOneAssociation) {
  ASSERT_TRUE(createMissingTvxTargetAssociations(p.client.get(), "/it", {"db", "/db"}));
  EXPECT_EQ(created(), std::vector<std::string>{"db"});
  EXPECT_EQ(deleted(), 0u);
}

TEST_F(TvxUpkeepTest, KeptAssociationCountsAndStaleOneIsDeleted) {
  // The platform lists the association to "db" under the name "/db".
  std::vector<types::ItemTargetAssociation> assocs{
      existing("db", {{"tvx", "true"}}, "/db"),
      existing("old", {{"tvx", "true"}}),
      existing("web", {{"tvx", "false"}}),
  };
  // Without this, created() would also return the three setup requests, four names in place of
  // one, and its attribute check would fail on "web", which was set up with "false".
  forgetRequests();
  ASSERT_TRUE(createMissingTvxTargetAssociations(p.client.get(), "/it", {"db", "web"}, assocs));
  // "/db" is kept and counts; "web" without the attribute neither counts nor goes.
  EXPECT_EQ(created(), std::vector<std::string>{"web"});
  auto deletes = p.Received("DELETE", "/target-item-assoc");
  ASSERT_EQ(deletes.size(), 1u);
  // The deletion identifies the association by its id, not by the name of its target.
  EXPECT_EQ(deletes[0].query["assoc_id"], std::vector<std::string>{assocs[1].AssociationID});

  // The call above deleted this association, so it is made again to get a live id; deleting an
  // unknown id is an error, as FailedDeletionNamesTheTarget shows.
  assocs[1] = existing("old", {{"tvx", "true"}});
  forgetRequests();
  auto kept = removeStaleTvxTargetAssociations(p.client.get(), {"db", "web"}, assocs);
  ASSERT_TRUE(kept) << kept.error().Message();
  ASSERT_EQ(kept->size(), 2u);
  // Kept records come back unchanged, with the slash still in the listed name.
  EXPECT_EQ((*kept)[0].TargetName, "/db");
  EXPECT_EQ((*kept)[1].TargetName, "web");
  EXPECT_EQ(deleted(), 1u);
}

TEST_F(TvxUpkeepTest, CreatingWithoutExistingListDeletesNothing) {
  existing("old", {{"tvx", "true"}});
  forgetRequests();
  // "old" would be stale against {"web"}, but with no list passed the existing association is left
  // alone.
  ASSERT_TRUE(createMissingTvxTargetAssociations(p.client.get(), "/it", {"web"}));
  EXPECT_EQ(created(), std::vector<std::string>{"web"});
  EXPECT_EQ(deleted(), 0u);
}

TEST_F(TvxUpkeepTest, FailedDeletionNamesTheTarget) {
  // This id was never issued by the platform, which makes the deletion fail.
  std::vector<types::ItemTargetAssociation> assocs{{"no-such-assoc", "old", 0, "ssh", {{"tvx", "true"}}}};
  auto r = createMissingTvxTargetAssociations(p.client.get(), "/it", {"db"}, assocs);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to delete stale tvx target association old: "))
      << r.error().Message();
  // Stale associations are deleted before new ones are made, so the failure stops the call before
  // "db" is requested.
  EXPECT_TRUE(created().empty());
}

TEST(TvxTargetProviderTest, StaleOnlyForRemoteAccessAssociations) {
  types::ItemTargetAssociation tvx{"a", "/old", 0, "", {{"tvx", "true"}}};
  // Differs from the first record in the case of the attribute value, which is enough to keep it
  // from counting as a remote-access association.
  types::ItemTargetAssociation other{"b", "/old", 0, "", {{"tvx", "TRUE"}}};
  EXPECT_TRUE(isStaleTvxTargetAssoc(&tvx, {"db"}));
  // The slash is dropped from the association's "/old" before the comparison, so it equals the
  // given "old".
  EXPECT_FALSE(isStaleTvxTargetAssoc(&tvx, {"old"}));
  EXPECT_FALSE(isStaleTvxTargetAssoc(&other, {"db"}));
  EXPECT_FALSE(isStaleTvxTargetAssoc(nullptr, {"db"}));
}

}  // namespace
}  // namespace morvelin::commands
