#include "client/commands/items/delete_items.h"

#include <gtest/gtest.h>

#include <set>

#include "client/commands/common/items_read_test_support.h"

namespace morvelin::commands {
namespace {

class DeletePlatform : public client::testing::FakeClient {
 public:
  std::vector<types::DeleteItemInput> deletes;
  std::vector<types::DeleteItemsInPathInput> pathDeletes;
  std::set<std::string> refuse;
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    deletes.push_back(in);
    if (refuse.contains(in.Name)) return Fail("item not found");
    types::DeleteItemOutput out;
    out.ItemName = in.Name;
    return out;
  }
  Result<void> DeleteItemsInPath(const types::DeleteItemsInPathInput& in) override {
    pathDeletes.push_back(in);
    return {};
  }
};

using DeleteItemsTest = testing::ItemCommandTest<DeletePlatform>;

TEST_F(DeleteItemsTest, VersionAndDelayAreSentAsGiven) {
  struct Case {
    std::vector<std::string> args;
    int32_t version;
    int64_t days;
  };
  for (const auto& c : std::vector<Case>{
           {{}, -1, 7},                                // absent: the whole item, in 7 days
           {{"--version", "0"}, 0, 7},                 // 0 is the last version, not every version
           {{"--version", "3"}, 3, 7},
           {{"--delete-in-days", "0"}, -1, 0},         // 0 days is not the default week
           {{"--delete-in-days=-1", "--delete-immediately"}, -1, -1},
       }) {
    platform->deletes.clear();
    std::vector<std::string> args{"delete-item", "--name", "/k"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_FALSE(r.err) << r.err->Message();
    ASSERT_EQ(platform->deletes.size(), 1u);
    EXPECT_EQ(platform->deletes[0].Version, c.version);
    EXPECT_EQ(platform->deletes[0].DeleteInDays, c.days);
    EXPECT_EQ(r.out, "Item /k was successfully deleted\n");
  }
}

TEST_F(DeleteItemsTest, AllDeletedPrintsTheSuccessLines) {
  auto r = Run({"delete-items", "--item", "/a", "--item", "/b", "--path", "/p"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Successfully deleted the following items: /a,/b\nItem(s) deleted successfully from /p\n");
  ASSERT_EQ(platform->pathDeletes.size(), 1u);
  EXPECT_EQ(platform->pathDeletes[0].Path, "/p");
}

TEST_F(DeleteItemsTest, AnyFailureGivesNoSuccessLineAndAnError) {
  platform->refuse = {"/b"};
  auto r = Run({"delete-items", "--item", "/a", "--item", "/b"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to delete 1 of 2 items");
  EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to delete item /b with error: failed to delete item /b: item not found"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(platform->deletes.size(), 2u);
}

TEST_F(DeleteItemsTest, NeitherPathNorItemsIsRefused) {
  auto r = Run({"delete-items"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to delete items, path or items names must be specify");
  EXPECT_TRUE(platform->deletes.empty());
}

constexpr const char* kAssociated =
    "Desc: Failed to delete item. Status 400 Bad Request, Error: BadRequest. Message: Deleting classic key can be "
    "performed only after removing association with targets";

// A platform with one classic key "/ck" associated with the target "t1"; it
// refuses to delete the key (or its path) while the association stands.
class ClassicKeyPlatform : public DeletePlatform {
 public:
  bool pushed = false;  // the key has a copy in the target's key store
  bool associated = true;
  std::string targetType = "aws";
  std::vector<std::string> events;
  std::vector<types::ClassicKeyTargetInfo> stored;
  bool repeatPage = false;  // the second page names itself as the next one

  types::Item Key() const {
    types::Item item;
    item.ItemName = "/ck";
    item.ItemType = types::ItemType("CLASSIC_KEY");
    item.LastVersion = 1;
    item.ItemVersions = {types::ItemVersion{.Version = 1}};
    item.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("AES256GCM");
    if (associated) {
      types::ClassicKeyTargetInfo t;
      t.TargetAssociationID = "a1";
      if (pushed) t.ExternalKMSId = types::ExternalKMSKeyId{"kid", "ref"};
      item.ItemGeneralInfo->ClassicKeyInfo->Targets = {t};
      types::ItemTargetAssociation a;
      a.AssociationID = "a1";
      a.TargetName = "t1";
      item.ItemTargetsAssoc = {a};
    }
    return item;
  }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    events.push_back("describe " + in.Name);
    types::DescribeItemOutput out;
    out.Item = Key();
    return out;
  }
  Result<types::GetTargetDetailsOutput> GetTargetDetails(const types::GetTargetDetailsInput& in) override {
    types::GetTargetDetailsOutput out;
    out.Value.emplace();
    types::Target t;
    t.TargetName = in.Name;
    t.TargetType = types::TargetType(targetType);
    types::TargetItemAssociation a;
    a.AssociationID = "a1";
    a.ItemName = "ck";
    t.TargetItemsAssoc = {a};
    out.Target = t;
    return out;
  }
  Result<types::DeleteTargetItemAssocOutput> DeleteTargetItemAssoc(const types::DeleteTargetItemAssocInput& in) override {
    events.push_back("unassociate " + in.AssociationID);
    associated = false;
    return types::DeleteTargetItemAssocOutput{};
  }
  Result<types::UpdateClassicKeyTargetsAssociationOutput> UpdateClassicKeyTargetsAssoc(
      const types::UpdateClassicKeyTargetsAssociation& in) override {
    events.push_back("store " + std::to_string(in.Targets.size()));
    stored = in.Targets;
    return types::UpdateClassicKeyTargetsAssociationOutput{};
  }
  Result<void> LockClassicKeyRotation(const std::string& name) override {
    events.push_back("lock " + name);
    return {};
  }
  Result<void> UnlockClassicKeyRotation(const std::string& name) override {
    events.push_back("unlock " + name);
    return {};
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    events.push_back("delete " + in.Name);
    if (in.Name == "/ck" && associated) {
      deletes.push_back(in);
      return Fail(kAssociated);
    }
    return DeletePlatform::DeleteItem(in);
  }
  Result<types::ListItemsInPathOutput> ListItemsInPath(const types::ListItemsInPathInput& in) override {
    events.push_back("list " + in.Path + " " + std::string(in.ItemTypes.at(0)) + " '" + in.PaginationToken + "'");
    types::ListItemsInPathOutput out;
    if (in.PaginationToken.empty()) {
      out.Items = {Key()};
      out.NextPage = "p2";
    } else if (repeatPage) {
      out.NextPage = "p2";
    }
    return out;
  }
  Result<void> DeleteItemsInPath(const types::DeleteItemsInPathInput& in) override {
    events.push_back("delete path " + in.Path);
    if (associated) return Fail(kAssociated);
    return DeletePlatform::DeleteItemsInPath(in);
  }
};

using DeleteClassicKeysTest = testing::ItemCommandTest<ClassicKeyPlatform>;

TEST_F(DeleteClassicKeysTest, AnAssociatedKeyLosesItsAssociationsThenGoes) {
  auto r = Run({"delete-item", "--name", "/ck", "--version", "0"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Item /ck was successfully deleted\n");
  // The key never reached the target's store: only the platform's
  // association goes, and the entry is stored as it was.
  EXPECT_EQ(platform->events,
            (std::vector<std::string>{"delete /ck", "lock /ck", "describe /ck", "unassociate a1", "store 1",
                                      "delete /ck", "unlock /ck"}));
  // The second deletion is the first one's input, unchanged.
  ASSERT_EQ(platform->deletes.size(), 2u);
  EXPECT_EQ(platform->deletes[1].Version, 0);
  EXPECT_EQ(platform->deletes[1].DeleteInDays, 7);
}

TEST_F(DeleteClassicKeysTest, APathWithClassicKeysIsDeletedAfterThem) {
  auto r = Run({"delete-items", "--path", "/p"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Item(s) deleted successfully from /p\n");
  EXPECT_EQ(platform->events,
            (std::vector<std::string>{"delete path /p", "list /p CLASSIC_KEY ''", "lock /ck", "describe /ck",
                                      "unassociate a1", "store 1", "delete /ck", "unlock /ck",
                                      "list /p CLASSIC_KEY 'p2'", "delete path /p"}));
  // Keys of a path go at once, whole.
  ASSERT_EQ(platform->deletes.size(), 1u);
  EXPECT_EQ(platform->deletes[0].Version, 0);
  EXPECT_EQ(platform->deletes[0].DeleteInDays, -1);
  EXPECT_TRUE(platform->deletes[0].DeleteImmediately);
}

// A listing that names the page just read as the next one again would be
// read for ever: the deletion stops with an error instead.
TEST_F(DeleteClassicKeysTest, AListingThatRepeatsItsPageTokenStops) {
  platform->repeatPage = true;
  auto r = Run({"delete-items", "--path", "/p"});
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err->Message().find(
                "failed to perform list operation for path '/p': the server handed back a page token it already gave"),
            std::string::npos)
      << r.err->Message();
}

TEST_F(DeleteClassicKeysTest, AKeyInAStoreWithoutAManagerStays) {
  platform->pushed = true;
  platform->targetType = "ssh";  // no key store behind it
  auto r = Run({"delete-item", "--name", "/ck"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "failed to delete item /ck: failed to remove classic key target association. Error: failed to remove "
            "classic key target association. Error: Failed to allocate target kms of t1: Classic key of type "
            "AES256GCM not supported by target t1 of type ssh");
  // Nothing deleted, the platform association included; the entry is
  // stored as it was and the lock is released.
  EXPECT_EQ(platform->events.back(), "unlock /ck");
  EXPECT_EQ(std::count(platform->events.begin(), platform->events.end(), "unassociate a1"), 0);
  EXPECT_EQ(platform->deletes.size(), 1u);
  ASSERT_EQ(platform->stored.size(), 1u);
  EXPECT_EQ(platform->stored[0].TargetAssociationID, "a1");

  platform->associated = true;
  auto path = Run({"delete-items", "--path", "/p"});
  ASSERT_TRUE(path.err);
  EXPECT_TRUE(path.err->Message().starts_with("failed to delete classic key: ")) << path.err->Message();
}

}  // namespace
}  // namespace morvelin::commands
