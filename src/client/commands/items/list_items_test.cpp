/*
 * Runs list-items and get-tags against a fake platform that records the requests it gets and
 * answers with a prepared reply or error. A test first fills the reply fields, then calls Run, and
 * then compares the recorded request, the printed text or the error message with what it expects.
 * The fixture supplies the fake as `platform`, so state set there before Run is what the command
 * meets. Bad flags are tested by the opposite sign: an error, and no client built at all.
 */
#include "client/commands/items/list_items.h"

#include <gtest/gtest.h>

#include "client/commands/common/items_read_test_support.h"
#include "core/json.h"

namespace morvelin::commands {
namespace {

// Each override records its request before it looks at `err`, so a failing call still shows up in
// the call lists. Which of listCalls and pathCalls has grown tells which request list-items chose.
class ListPlatform : public client::testing::FakeClient {
 public:
  std::vector<types::ListItemsInput> listCalls;
  std::vector<types::ListItemsInPathInput> pathCalls;
  std::vector<types::GetTagsInput> tagCalls;
  types::ListItemsOutput listReply;
  types::ListItemsInPathOutput pathReply;
  std::vector<std::string> tags;
  // Shared by the three overrides and never cleared by them: once set, each later call fails with
  // it until the test resets it.
  std::optional<Error> err;

  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override {
    listCalls.push_back(in);
    if (err) return Fail(*err);
    return listReply;
  }
  Result<types::ListItemsInPathOutput> ListItemsInPath(const types::ListItemsInPathInput& in) override {
    pathCalls.push_back(in);
    if (err) return Fail(*err);
    return pathReply;
  }
  Result<types::GetTagsOutput> GetTags(const types::GetTagsInput& in) override {
    tagCalls.push_back(in);
    if (err) return Fail(*err);
    return types::GetTagsOutput{tags};
  }
};

using ListItemsTest = testing::ItemCommandTest<ListPlatform>;

types::Item item(const std::string& name, const std::string& type) {
  types::Item i;
  i.ItemName = name;
  i.ItemType = types::ItemType(type);
  return i;
}

// Repeated --type and -t values add up in the order given, and one word may stand for several
// platform types: static-secret gives one, key gives the ten AES and RSA names, wdx gives ESM,
// twelve in all. The comparison is between vectors, so a change of order fails too.
TEST_F(ListItemsTest, FlagsBecomeTheListRequest) {
  auto r = Run({"list-items", "--type", "static-secret", "-t", "key", "--type", "wdx", "--sub-types", "password",
                "--filter", "db", "--advanced-filter", "site", "--tag", "t1", "--tvx-only", "--minimal-view",
                "--modified-after", "1700000000", "--pagination-token", "tok"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // ASSERT rather than EXPECT, because the lines below index element 0.
  ASSERT_EQ(platform->listCalls.size(), 1u);
  EXPECT_TRUE(platform->pathCalls.empty());
  const auto& in = platform->listCalls[0];
  std::vector<std::string> types(in.ItemTypes.begin(), in.ItemTypes.end());
  EXPECT_EQ(types, (std::vector<std::string>{"STATIC_SECRET", "AES128GCM", "AES256GCM", "AES128SIV", "AES256SIV",
                                             "AES128CBC", "AES256CBC", "RSA1024", "RSA2048", "RSA3072", "RSA4096",
                                             "ESM"}));
  ASSERT_EQ(in.ItemSubTypes.size(), 1u);
  EXPECT_EQ(in.ItemSubTypes[0], "password");
  EXPECT_EQ(in.Filter, "db");
  EXPECT_EQ(in.MultiFieldFilter, "site");
  EXPECT_EQ(in.Tag, "t1");
  EXPECT_TRUE(in.TvxOnly);
  // Guards against --tvx-only setting its neighbour as well.
  EXPECT_FALSE(in.KvtOnly);
  EXPECT_TRUE(in.BasicData);
  EXPECT_EQ(in.ModifiedAfterDate, 1700000000);
  EXPECT_EQ(in.PaginationToken, "tok");
  // No flag above asks for a page size or for pagination, so 1000 and true are the defaults.
  EXPECT_EQ(in.ItemsPerPage, 1000);
  EXPECT_TRUE(in.WithPagination);
}

// With --path the command sends the other request type. DISABLED in capitals is accepted although
// the error text for this flag spells it in lower case. Folders are asked for without a flag, and
// the page size stays 1000 even with pagination off.
TEST_F(ListItemsTest, PathRequestIncludesFoldersAndPaginationCanBeDisabled) {
  platform->pathReply.Folders = {"/f/sub"};
  auto r = Run({"list-items", "--path", "/f", "--current-folder", "--auto-pagination", "DISABLED"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->pathCalls.size(), 1u);
  const auto& in = platform->pathCalls[0];
  EXPECT_EQ(in.Path, "/f");
  EXPECT_TRUE(in.IncludesFolders);
  EXPECT_TRUE(in.CurrentFolder);
  EXPECT_FALSE(in.WithPagination);
  EXPECT_EQ(in.ItemsPerPage, 1000);
  // The reply holds no items, and the output has no "items" key rather than an empty list.
  EXPECT_EQ(r.out, "{\n  \"folders\": [\n    \"/f/sub\"\n  ]\n}\n");
}

TEST_F(ListItemsTest, ListedItemsAreTidiedAndOnlyTheNextPageIsKept) {
  platform->listReply.Items = {item("/x", "ESM")};
  platform->listReply.NextPage = "p2";
  platform->listReply.HasNext = true;
  auto json = Run({"list-items"});
  ASSERT_FALSE(json.err) << json.err->Message();
  EXPECT_NE(json.out.find("\"next_page\": \"p2\""), std::string::npos) << json.out;
  // HasNext was set to true above, so the missing key shows that it is dropped, not merely left
  // out for being false.
  EXPECT_EQ(json.out.find("has_next"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"item_type\": \"QJN\""), std::string::npos) << json.out;
}

// A target association's attributes print as texts: a text as the reply
// gave it, any other value as its compact JSON text, both written as JSON
// strings with "<", ">" and "&" escaped.
TEST_F(ListItemsTest, AnAssociationsAttributesPrintAsTheirTexts) {
  ASSERT_TRUE(json::Unmarshal(
      R"({"items":[{"item_name":"/a","item_targets_assoc":[{"assoc_id":"as1","target_name":"/t","attributes":)"
      R"({"s":"<b>&","o":{"k":["<a>",2.50]},"n":7,"b":false,"l":[],"z":null}}]}]})",
      platform->listReply));
  auto r = Run({"list-items"});
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::string want = R"(      "item_targets_assoc": [
        {
          "assoc_id": "as1",
          "target_name": "/t",
          "attributes": {
            "b": "false",
            "l": "[]",
            "n": "7",
            "o": "{\"k\":[\"\\u003ca\\u003e\",2.5]}",
            "s": "\u003cb\u003e\u0026"
          }
        }
      ],
)";
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
}

TEST_F(ListItemsTest, NothingFoundPrintsAnEmptyObject) {
  // Default replies on both request types; the size in the failure message tells them apart, 1 for
  // the plain listing and 3 for the one with a path.
  for (auto args : {std::vector<std::string>{"list-items"}, std::vector<std::string>{"list-items", "--path", "/e"}}) {
    auto r = Run(args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, "{}\n") << args.size();
  }
}

TEST_F(ListItemsTest, FlagErrorsFailBeforeAnyClient) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  };
  // The messages are compared whole, so a new item type or sub type changes the expected text
  // here. 99999999999 seconds lies in the year 5138, which keeps the last case in the future.
  for (const auto& c : {
           Case{{"--type", "secret"},
                "invalid requested type 'secret'; valid options are: [key, static-secret, dynamic-secret, "
                "rotated-secret, ssh-cert-issuer, pki-cert-issuer, classic-key, oidc-app, certificate, wdx]"},
           Case{{"--sub-types", "ldap"},
                "invalid requested sub type 'ldap'; valid options are: [generic, password, file]"},
           Case{{"--sub-types-bc", "x"}, "invalid requested sub type 'x'; valid options are: [generic, password, file]"},
           Case{{"--auto-pagination", "sometimes"}, "AutoPagination parameter must be \"enabled\" or \"disabled\""},
           Case{{"--modified-after", "99999999999"}, "modified-after is not a valid - timestamp is in the future"},
       }) {
    std::vector<std::string> args{"list-items"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_TRUE(r.err) << c.msg;
    EXPECT_EQ(r.err->Message(), c.msg);
  }
  // Read once after the loop: a single case that got as far as building a client fails it.
  EXPECT_EQ(clientsBuilt, 0);
}

// The same "boom" goes through three commands, and the prefix alone tells which request failed.
// The listing must also print nothing before it fails.
TEST_F(ListItemsTest, PlatformErrorsAreWrapped) {
  platform->err = Error("boom");
  auto list = Run({"list-items"});
  ASSERT_TRUE(list.err);
  EXPECT_EQ(list.err->Message(), "failed to obtain items list: boom");
  EXPECT_EQ(list.out, "");
  auto path = Run({"list-items", "--path", "/p"});
  ASSERT_TRUE(path.err);
  EXPECT_EQ(path.err->Message(), "failed to obtain items in path list: boom");
  auto tags = Run({"get-tags", "-n", "/p"});
  ASSERT_TRUE(tags.err);
  EXPECT_EQ(tags.err->Message(), "failed to obtain tags: boom");
}

TEST_F(ListItemsTest, GetTagsPrintsTheList) {
  platform->tags = {"a", "b"};
  auto r = Run({"get-tags", "--name", "/item"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "[\n  \"a\",\n  \"b\"\n]\n");
  ASSERT_EQ(platform->tagCalls.size(), 1u);
  EXPECT_EQ(platform->tagCalls[0].ItemName, "/item");
  EXPECT_EQ(platform->tagCalls[0].ItemAccessibility, types::ItemAccessibility(0));

  // Without a name the command must fail; the wording of that error is left open.
  auto missing = Run({"get-tags"});
  ASSERT_TRUE(missing.err);
}

}  // namespace
}  // namespace morvelin::commands
