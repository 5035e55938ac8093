/*
 * Runs the delete-item and delete-items commands against a fake platform, then checks both the
 * requests that reached it and the text and error that came back. The fake records a request
 * before it answers, so refused calls are counted along with successful ones. Run yields the
 * printed output and an optional error, and the tests read both.
 */
#include "client/commands/delete_items.h"

#include <gtest/gtest.h>

#include <set>

#include "client/commands/items_read_test_support.h"

namespace morvelin::commands {
namespace {

class DeletePlatform : public client::testing::FakeClient {
 public:
  std::vector<types::DeleteItemInput> deletes;
  std::vector<types::DeleteItemsInPathInput> pathDeletes;
  // Names placed here are answered with "item not found"; while the set is empty, item deletes
  // succeed.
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
    // The fake only appends, so records of the previous case must go or the size check below would
    // count them too.
    platform->deletes.clear();
    std::vector<std::string> args{"delete-item", "--name", "/k"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    // ASSERT rather than EXPECT, because the lines after it index deletes[0] and need the call to
    // have been made.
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
  // Item names are joined by a bare comma in flag order, and the line for the path follows the one
  // for the items.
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
  // The fake's text "item not found" comes out wrapped twice: once by the error for the item, once
  // by the printed line.
  EXPECT_NE(r.out.find("Failed to delete item /b with error: failed to delete item /b: item not found"),
            std::string::npos)
      << r.out;
  // Two records for two items: /a was deleted and /b was tried and refused.
  EXPECT_EQ(platform->deletes.size(), 2u);
}

// The message is compared word for word, so rewording it in the command breaks this test.
TEST_F(DeleteItemsTest, NeitherPathNorItemsIsRefused) {
  auto r = Run({"delete-items"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to delete items, path or items names must be specify");
  EXPECT_TRUE(platform->deletes.empty());
}

}  // namespace
}  // namespace morvelin::commands
