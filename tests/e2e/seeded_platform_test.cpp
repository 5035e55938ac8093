// The program's own item commands against a platform preloaded from a seed
// file: a classic key associated with a target, a certificate issuer, a
// static secret without a value, a role and an auth method.
#include "road.h"

namespace morvelin::e2e {
namespace {

// Starts a platform from a seed file for each test, runs the program's item commands against it
// and checks what they print. SetUp runs anew per test, so the update and delete test cannot
// disturb the one that lists the seeded items. The last check goes past the commands and reads the
// target through the account itself.
class SeededPlatform : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Start is given its path. The linking entries refer to the others by name, so
    // renaming an entry means changing its links too.
    std::ofstream(seed) << R"([
      {"kind": "item", "name": "/seed/key", "item_type": "CLASSIC_KEY", "item_metadata": "the key",
       "tags": ["prod", "db"]},
      {"kind": "item", "name": "/seed/issuer", "item_type": "PKI_CERT_ISSUER"},
      {"kind": "item", "name": "/seed/empty", "item_type": "STATIC_SECRET", "item_sub_type": "generic"},
      {"kind": "target", "name": "/seed/target", "target_type": "aws", "comment": "where the key goes"},
      {"kind": "target_item", "target_name": "/seed/target", "associated_name": "/seed/key"},
      {"kind": "role", "name": "/seed/role", "comment": "readers"},
      {"kind": "auth_method", "name": "/seed/am", "description": "api key"},
      {"kind": "role_auth_method", "role_name": "/seed/role", "associated_name": "/seed/am"}
    ])";
    Start({.kfmCount = 2, .seedFile = seed});
  }

  std::set<std::string> Listed(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"list-items", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = Run(args);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed run is only
    // noted and parsing goes on.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    auto list = json::ParseAny(r.out);
    // Output that is no object or has no items gives an empty set, which then fails the caller's
    // comparison instead of crashing here. The set also hides order and duplicates.
    if (!list || list->As<AnyMap>() == nullptr || !list->As<AnyMap>()->contains("items")) return names;
    const auto* items = list->As<AnyMap>()->at("items").As<AnyList>();
    if (items == nullptr) return names;
    for (const auto& it : *items) names.insert(*it.As<AnyMap>()->at("item_name").As<std::string>());
    return names;
  }

  // A member and not a local of SetUp, so the folder object lasts as long as the test.
  TempDir seedDir_;
};

TEST_F(SeededPlatform, ItemCommandsSeeThePreloadedItems) {
  // The item without a value is listed like the others, while the seeded target, role and auth
  // method are not items and must not appear.
  EXPECT_EQ(Listed({}), (std::set<std::string>{"/seed/key", "/seed/issuer", "/seed/empty"}));
  EXPECT_EQ(Listed({"--type", "classic-key"}), (std::set<std::string>{"/seed/key"}));
  EXPECT_EQ(Listed({"--type", "pki-cert-issuer"}), (std::set<std::string>{"/seed/issuer"}));

  auto described = Run({"describe-item", "--name", "/seed/key"});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  auto item = json::ParseAny(described.out);
  ASSERT_TRUE(item && item->As<AnyMap>()) << described.out;
  const AnyMap& m = *item->As<AnyMap>();
  EXPECT_EQ(*m.at("item_type").As<std::string>(), "CLASSIC_KEY");
  EXPECT_EQ(*m.at("item_metadata").As<std::string>(), "the key");
  // The association was seeded as an entry of its own, yet must show up inside the described item.
  const auto* assocs = m.at("item_targets_assoc").As<AnyList>();
  ASSERT_NE(assocs, nullptr) << described.out;
  ASSERT_EQ(assocs->size(), 1u);
  EXPECT_EQ(*(*assocs)[0].As<AnyMap>()->at("target_name").As<std::string>(), "/seed/target");

  auto tags = Run({"get-tags", "--name", "/seed/key"});
  EXPECT_EQ(tags.exitCode, 0) << tags.err;
  EXPECT_EQ(tags.out, "[\n  \"prod\",\n  \"db\"\n]\n");
}

TEST_F(SeededPlatform, UpdatesAndDeletesReachTheStore) {
  // One call changes the description and both tags: from prod and db, db goes and kms is added at
  // the end, giving prod, kms. The description is read back as item_metadata.
  auto updated = Run({"update-item", "--name", "/seed/key", "--description", "rotated yearly", "--add-tag", "kms",
                      "--rm-tag", "db"});
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out, "The item was successfully updated\n");
  EXPECT_EQ(JsonTexts(Run({"describe-item", "--name", "/seed/key"}).out)["item_metadata"], "rotated yearly");
  EXPECT_EQ(Run({"get-tags", "--name", "/seed/key"}).out, "[\n  \"prod\",\n  \"kms\"\n]\n");

  auto renamed = Run({"update-item", "--name", "/seed/issuer", "--new-name", "/seed/ca"});
  EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
  // Exactly one issuer under the new name shows that the item was moved and not copied.
  EXPECT_EQ(Listed({"--type", "pki-cert-issuer"}), (std::set<std::string>{"/seed/ca"}));

  auto deleted = Run({"delete-item", "--name", "/seed/key"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Item /seed/key was successfully deleted\n");
  auto gone = Run({"describe-item", "--name", "/seed/key"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_TRUE(gone.err.starts_with("failed to obtain item description: ")) << gone.err;
  EXPECT_NE(gone.err.find("ItemNotFound"), std::string::npos) << gone.err;

  // The target stays, without the association.
  auto sys = Login();
  auto target = Account()->GetTarget("/seed/target", sys.DUZAccessCredentials, 0, false, 0);
  // Two things can go wrong: the call returns an error, or it succeeds with a null pointer; the
  // message tells them apart.
  ASSERT_TRUE(target && *target) << (target ? "null" : target.error().Message());
  EXPECT_TRUE((*target)->TargetItemsAssoc.empty());
  EXPECT_EQ((*target)->Comment, "where the key goes");
}

}  // namespace
}  // namespace morvelin::e2e
