#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/testing/address_space.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/items_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::AsJson;
using testing::ForwardCase;

class Items : public testing::AccountServiceTest {
 protected:
  // The names of a page's items as the service would list them.
  static std::string page(const std::vector<std::string>& names, const std::string& next, bool hasNext,
                          const std::vector<std::string>& folders = {}) {
    std::string items;
    for (const auto& n : names) items += (items.empty() ? "" : ",") + std::string(R"({"item_name":")") + n + "\"}";
    std::string fs;
    for (const auto& f : folders) fs += (fs.empty() ? "\"" : ",\"") + f + "\"";
    return R"({"items":[)" + items + R"(],"folders":[)" + fs + R"(],"next_page":")" + next +
           R"(","has_next":)" + (hasNext ? "true" : "false") + "}";
  }

  // Serves `pages` by the pagination token asked for ("" for the first).
  void servePages(const std::string& path, std::map<std::string, std::string> pages) {
    duz_->Route("GET", path, [pages](const RecordedRequest& r) {
      auto it = r.query.find("pagination_token");
      const std::string token = it == r.query.end() ? "" : it->second.at(0);
      auto p = pages.find(token);
      if (p == pages.end()) return Reply::Json(404, R"({"error":"NotFound","message":"no such page"})");
      return Reply::Json(200, p->second);
    });
  }

  static std::vector<std::string> names(const std::vector<types::Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.ItemName);
    return out;
  }

  std::vector<std::string> sentTokens() {
    std::vector<std::string> out;
    for (const auto& r : duz_->Requests()) {
      auto it = r.query.find("pagination_token");
      out.push_back(it == r.query.end() ? "" : it->second.at(0));
    }
    return out;
  }
};

std::vector<ForwardCase> itemForwardCases() {
  return {
      {"rollback secret", "RollbackSecret",
       [](Client& c) { return AsJson(c.RollbackSecret({.ItemName = "/s", .OldSecretVersion = 2, .ItemAccessibility = 1})); },
       "POST", "/rollback-secret", "item_accessibility=1&item_name=%2Fs&old_secret_version=2", std::nullopt, "", "{}"},
      {"delete items in path: a batch of one", "DeleteItemsInPath",
       [](Client& c) { return AsJson(c.DeleteItemsInPath({.Path = "/p", .ItemAccessibility = 2})); }, "DELETE",
       "/items-in-path", "item_accessibility=2", R"({"body":[{"path":"/p"}],"item_accessibility":2})", "", ""},
      {"set item state without the KMIP mark", "SetItemState",
       [](Client& c) {
         types::SetItemStateInput in{.ItemName = "/k", .ItemVersion = 3};
         in.ItemState = types::ItemState("Disabled");
         in.IsKmipOperation = true;
         return AsJson(c.SetItemState(in));
       },
       "PUT", "/set-item-state", "item_name=%2Fk&item_state=Disabled&item_version=3", std::nullopt, "", ""},
      {"lock item", "LockItem",
       [](Client& c) { return AsJson(c.LockItem({.Name = "/i", .LockTTL = 5, .Actions = "read"})); }, "POST",
       "/lock-item", "actions=read&item_name=%2Fi&lock_ttl=5", std::nullopt, "", ""},
      {"unlock item", "UnlockItem", [](Client& c) { return AsJson(c.UnlockItem({.Name = "/i"})); }, "POST",
       "/unlock-item", "item_name=%2Fi", std::nullopt, "", ""},
      {"move objects: always one entry", "MoveObjects",
       [](Client& c) {
         types::MoveObjectsInput in;
         in.ObjectsType = types::ObjectType("item");
         in.SourcePath = "/a";
         in.TargetPath = "/b";
         in.ItemAccessibility = 1;
         return AsJson(c.MoveObjects(in));
       },
       "PUT", "/move-objects", "item_accessibility=1",
       R"({"body":[{"objects_type":"item","source_path":"/a","target_path":"/b","item_accessibility":1}],"item_accessibility":1})",
       R"({"moved_count":2})", R"({"moved_count":2})"},
      {"lock target", "LockTarget",
       [](Client& c) {
         types::LockTargetInput in;
         in.LockInputBase.Name = "/t";
         return AsJson(c.LockTarget(in));
       },
       "POST", "/lock-target", "target_name=%2Ft", std::nullopt, "", ""},
      {"unlock target", "UnlockTarget",
       [](Client& c) {
         types::UnlockTargetInput in;
         in.LockInputBase.Name = "/t";
         return AsJson(c.UnlockTarget(in));
       },
       "POST", "/unlock-target", "target_name=%2Ft", std::nullopt, "", ""},
      {"items by ids", "GetItemsByIds",
       [](Client& c) { return AsJson(c.GetItemsByIds({.Ids = {1, 2}, .BasicData = true})); }, "GET", "/items-by-ids",
       "basic_data=true&item_accessibility=0&item_ids=1%2C2", std::nullopt, R"({"items":[{"item_name":"x"}]})",
       std::nullopt},
      {"count items", "CountItems",
       [](Client& c) { return AsJson(c.CountItems({.TvxOnly = true})); }, "GET", "/items-count", "tvx_only=true",
       std::nullopt, R"({"count":7})", R"({"count":7})"},
      {"list folders: one page", "ListFolders",
       [](Client& c) { return AsJson(c.ListFolders({.ItemsPerPage = 3})); }, "GET", "/folders",
       "item_accessibility=0&items=3", std::nullopt, R"({"folders":["/f"]})", R"({"folders":["/f"]})"},
      {"delete auth methods in path", "DeleteAuthMethodsInPath",
       [](Client& c) {
         types::DeleteAuthMethodsInPathInput in;
         in.Path = "/am";
         return AsJson(c.DeleteAuthMethodsInPath(in));
       },
       "DELETE", "/auth-methods-in-path", "", R"({"body":[{"path":"/am"}]})", "", ""},
      {"delete roles in path", "DeleteRolesInPath",
       [](Client& c) {
         types::DeleteRolesInPathInput in;
         in.Path = "/r";
         return AsJson(c.DeleteRolesInPath(in));
       },
       "DELETE", "/roles-in-path", "", R"({"body":[{"path":"/r"}]})", "", ""},
      {"delete personal folder by admin", "DeletePersonalFolderByAdmin",
       [](Client& c) { return AsJson(c.DeletePersonalFolderByAdmin({.UniqueIdentifier = "u", .AccessId = "p-1"})); },
       "DELETE", "/delete-personal-folder-by-admin", "access_id=p-1&unique_identifier=u", std::nullopt, "", ""},
      {"qjn sync all", "QJNSyncAll", [](Client& c) { return AsJson(c.QJNSyncAll("/s")); }, "PUT", "/sync-qjn-all",
       "item_name=%2Fs", std::nullopt, "", ""},
      {"qjn sync all folder", "QJNSyncAllFolder", [](Client& c) { return AsJson(c.QJNSyncAllFolder("/f", 1)); },
       "PUT", "/sync-qjn-all", "folder_name=%2Ff&item_accessibility=1", std::nullopt, "", ""},
  };
}

TEST_F(Items, ForwardedOperationsSendTheirRequest) { RunForwardCases(itemForwardCases()); }

TEST_F(Items, ForwardedOperationsNeedTheCallersCredentials) { ExpectNoRequestWithoutCreds(itemForwardCases()); }

TEST_F(Items, ListItemsWithoutPaginationIsOneRequestAsGiven) {
  auto c = NewTestClient();
  servePages("/items", {{"", page({"a"}, "t1", true)}});
  auto out = c->ListItems({});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(names(out->Items), (std::vector<std::string>{"a"}));
  EXPECT_EQ(out->NextPage, "t1");
  EXPECT_TRUE(out->HasNext);
  ASSERT_EQ(duz_->RequestCount(), 1u);
  EXPECT_EQ(duz_->Requests()[0].query.count("items"), 0u);
}

TEST_F(Items, JoinedPagesStopRules) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> pages;
    std::vector<std::string> wantItems, wantTokens;
    std::string wantNext;
  };
  const std::vector<Case> cases = {
      {"until no next page is announced",
       {{"", page({"a", "b"}, "t1", true)}, {"t1", page({"c"}, "t2", false)}},
       {"a", "b", "c"},
       {"", "t1"},
       "t2"},
      {"until the token comes back empty", {{"", page({"a"}, "", true)}}, {"a"}, {""}, ""},
      {"the token just sent handed back ends the listing after its page",
       {{"", page({"a"}, "same", true)}, {"same", page({"b"}, "same", true)}},
       {"a", "b"},
       {"", "same"},
       "same"},
      {"an empty last page keeps the previous token",
       {{"", page({"a"}, "t1", true)}, {"t1", page({}, "t2", true)}},
       {"a"},
       {"", "t1"},
       "t1"},
      {"an empty first page gives an empty output", {{"", page({}, "t1", true)}}, {}, {""}, ""},
  };
  auto c = NewTestClient();
  for (const auto& k : cases) {
    duz_->ClearRequests();
    servePages("/items", k.pages);
    auto out = c->ListItems({.WithPagination = true});
    ASSERT_TRUE(out.has_value()) << k.name << ": " << out.error().Message();
    EXPECT_EQ(names(out->Items), k.wantItems) << k.name;
    EXPECT_EQ(out->NextPage, k.wantNext) << k.name;
    EXPECT_FALSE(out->HasNext) << k.name;
    EXPECT_EQ(sentTokens(), k.wantTokens) << k.name;
    for (const auto& r : duz_->Requests()) EXPECT_EQ(r.query.at("items").at(0), "1000") << k.name;
  }
}

// A caller that gives pages of its own gets the joined items there, each
// page as it came, and none in the output; the rest of the output is what a
// joined listing gives. A listing of one page leaves them in its output.
TEST_F(Items, AJoinedListingLeavesItsItemsInTheCallersPages) {
  auto c = NewTestClient();
  const std::map<std::string, std::string> pages = {{"", page({"a", "b"}, "t1", true, {"/f1"})},
                                                    {"t1", page({"c"}, "t2", false, {"/f2"})}};
  for (bool inPath : {false, true}) {
    servePages(inPath ? "/items-in-path" : "/items", pages);
    PagedList<types::Item> held;
    std::vector<std::string> folders;
    std::string next;
    size_t inOutput = 0;
    if (inPath) {
      auto out = c->ListItemsInPath({.Path = "/", .WithPagination = true, .ItemPages = &held});
      ASSERT_TRUE(out.has_value()) << out.error().Message();
      inOutput = out->Items.size();
      folders = out->Folders;
      next = out->NextPage;
    } else {
      auto out = c->ListItems({.WithPagination = true, .ItemPages = &held});
      ASSERT_TRUE(out.has_value()) << out.error().Message();
      inOutput = out->Items.size();
      next = out->NextPage;
    }
    EXPECT_EQ(inOutput, 0u) << inPath;
    ASSERT_EQ(held.Pages().size(), 2u) << inPath;
    EXPECT_EQ(names(held.Pages()[0]), (std::vector<std::string>{"a", "b"})) << inPath;
    EXPECT_EQ(names(held.Pages()[1]), (std::vector<std::string>{"c"})) << inPath;
    EXPECT_EQ(next, "t2") << inPath;
    if (inPath) {
      EXPECT_EQ(folders, (std::vector<std::string>{"/f1", "/f2"}));
    }
  }

  servePages("/items", {{"", page({"a"}, "t1", true)}});
  PagedList<types::Item> held;
  auto one = c->ListItems({.ItemPages = &held});
  ASSERT_TRUE(one.has_value()) << one.error().Message();
  EXPECT_EQ(names(one->Items), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(held.empty());
}

// A caller that takes each page as it comes is handed the pages' items in
// order, before the next page is asked for, and they are kept nowhere else;
// what it returns as an error ends the listing with that error, no page
// asked for after it.
TEST_F(Items, AJoinedListingHandsEachPageToTheCallersTaker) {
  auto c = NewTestClient();
  const std::map<std::string, std::string> pages = {{"", page({"a", "b"}, "t1", true, {"/f1"})},
                                                    {"t1", page({"c"}, "t2", true, {"/f2"})},
                                                    {"t2", page({"d"}, "", false)}};
  for (bool inPath : {false, true}) {
    const std::string path = inPath ? "/items-in-path" : "/items";
    servePages(path, pages);
    duz_->ClearRequests();
    const auto asked = [&] {
      size_t n = 0;
      for (const auto& r : duz_->Requests()) n += r.path == path;
      return n;
    };
    std::vector<std::vector<std::string>> taken;
    std::vector<size_t> askedBefore;
    const auto take = [&](std::vector<types::Item>& page) -> Result<void> {
      taken.push_back(names(page));
      askedBefore.push_back(asked());
      return {};
    };
    PagedList<types::Item> held;
    size_t inOutput = 0;
    std::vector<std::string> folders;
    if (inPath) {
      auto out = c->ListItemsInPath({.Path = "/", .WithPagination = true, .ItemPages = &held, .TakeItemsPage = take});
      ASSERT_TRUE(out.has_value()) << out.error().Message();
      inOutput = out->Items.size();
      folders = out->Folders;
    } else {
      auto out = c->ListItems({.WithPagination = true, .ItemPages = &held, .TakeItemsPage = take});
      ASSERT_TRUE(out.has_value()) << out.error().Message();
      inOutput = out->Items.size();
    }
    EXPECT_EQ(taken, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}, {"d"}})) << inPath;
    EXPECT_EQ(askedBefore, (std::vector<size_t>{1, 2, 3})) << inPath;
    EXPECT_EQ(inOutput, 0u) << inPath;
    EXPECT_TRUE(held.empty()) << inPath;
    if (inPath) {
      EXPECT_EQ(folders, (std::vector<std::string>{"/f1", "/f2"}));
    }

    duz_->ClearRequests();
    taken.clear();
    const auto refuse = [&](std::vector<types::Item>& page) -> Result<void> {
      taken.push_back(names(page));
      if (taken.size() == 2) return Fail("no room for the page");
      return {};
    };
    const auto errorOf = [](const auto& r) { return r ? std::string("no error") : r.error().Message(); };
    const std::string failed =
        inPath ? errorOf(c->ListItemsInPath({.Path = "/", .WithPagination = true, .TakeItemsPage = refuse}))
               : errorOf(c->ListItems({.WithPagination = true, .TakeItemsPage = refuse}));
    EXPECT_EQ(failed, "no room for the page") << inPath;
    EXPECT_EQ(asked(), 2u) << inPath;
  }
}

// An older token handed back (t1, t2, t1) would have the listing read the
// same pages for ever: it fails instead.
TEST_F(Items, JoinedPagesFailOnAnOlderTokenHandedBackAgain) {
  auto c = NewTestClient();
  const std::map<std::string, std::string> pages = {
      {"", page({"a"}, "t1", true)}, {"t1", page({"b"}, "t2", true)}, {"t2", page({"c"}, "t1", true)}};
  for (bool inPath : {false, true}) {
    duz_->ClearRequests();
    servePages(inPath ? "/items-in-path" : "/items", pages);
    std::string err;
    if (inPath) {
      auto out = c->ListItemsInPath({.WithPagination = true});
      err = out ? "listed" : out.error().Message();
    } else {
      auto out = c->ListItems({.WithPagination = true});
      err = out ? "listed" : out.error().Message();
    }
    EXPECT_EQ(err, "failed to obtain items list: the server handed back a page token it already gave") << inPath;
    EXPECT_EQ(duz_->RequestCount(), 3u);
  }
}

// A service that hands out a new token with every page is asked for
// PageTokens::kMaxPages pages and no more.
TEST_F(Items, AJoinedListingWhoseTokensNeverRepeatStopsAtTheBound) {
  auto c = NewTestClient();
  duz_->Route("GET", "/items", [](const RecordedRequest& r) {
    auto it = r.query.find("pagination_token");
    const int n = it == r.query.end() ? 0 : std::stoi(it->second.at(0));
    return Reply::Json(200, page({"i" + std::to_string(n)}, std::to_string(n + 1), true));
  });
  auto out = c->ListItems({.WithPagination = true});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "failed to obtain items list: the listing did not end after 10000 pages");
  EXPECT_EQ(duz_->RequestCount(), 10000u);
}

// No count of items bounds a joined listing: thirty thousand small items
// (more than the twenty-five thousand that once stopped one) list in full.
TEST_F(Items, AJoinedListingOfManyItemsListsInFull) {
  auto c = NewTestClient();
  duz_->Route("GET", "/items", [](const RecordedRequest& r) {
    auto it = r.query.find("pagination_token");
    const int n = it == r.query.end() ? 0 : std::stoi(it->second.at(0));
    std::string items;
    for (int i = 0; i < 1000; ++i) items += fmt::format(R"({}{{"item_name":"/p{}/i{}"}})", i == 0 ? "" : ",", n, i);
    return Reply::Json(200, fmt::format(R"({{"items":[{}],"next_page":"{}","has_next":{}}})", items, n + 1,
                                        n + 1 < 30 ? "true" : "false"));
  });
  auto out = c->ListItems({.WithPagination = true});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Items.size(), 30000u);
  EXPECT_EQ(out->Items.back().ItemName, "/p29/i999");
  EXPECT_EQ(duz_->RequestCount(), 30u);
}

// What a joined listing holds is counted as decoding its pages allocates it,
// whatever the size of the replies: pages of ever new tokens stop with the
// bound's message once their records hold 1 GiB, in a process whose address
// space may grow by 2 GiB (counted by the replies alone, the small pages of
// large records ran out of it long before). The limit does not fit the
// sanitizers' trees, whose programs map terabytes of shadow memory.
TEST_F(Items, AJoinedListingStopsAtTheBoundOfTheBytesItHolds) {
  struct Case {
    std::string name;
    // The items of page n, as the service writes them.
    std::function<std::string(int)> items;
    size_t fewestPages, mostPages;
    // Listed at a path as well: a row about the decoding of an item, which
    // both listings share and whose pages are slow to send, runs once.
    bool inPathToo = true;
  };
  const std::string big(size_t{64} << 20, 'x');
  const std::string angles(100'000'000, '<');
  std::string versions = "[";
  for (int v = 0; v < 2000; ++v) versions += v == 0 ? "{}" : ",{}";
  versions += "]";
  const std::vector<Case> cases = {
      // 64 MiB of text a page: 1 GiB after 16 pages.
      {"one item with 64 MiB of metadata a page",
       [&](int n) { return fmt::format(R"({{"item_name":"/i{}","item_metadata":"{}"}})", n, big); }, 16, 16},
      // An association's attribute that is not a text is kept as its JSON
      // text, six bytes for each "<": 100 MB of them in a reply are 600 MB
      // held, and the second page's would pass the bound before they are
      // written out.
      {"one item with a target association's attribute of 100 MB of \"<\" a page",
       [&](int n) {
         return fmt::format(
             R"({{"item_name":"/i{}","item_targets_assoc":[{{"assoc_id":"a{}","attributes":{{"x":["{}"]}}}}]}})", n,
             n, angles);
       },
       2, 2, false},
      // 6 KB of reply and some 750 KB of version records an item: 77 MB a
      // page of 0.6 MB.
      {"a hundred items of two thousand empty versions each",
       [&](int n) {
         std::string out;
         for (int i = 0; i < 100; ++i)
           out += fmt::format(R"({}{{"item_name":"/p{}/i{}","item_versions":{}}})", i == 0 ? "" : ",", n, i, versions);
         return out;
       },
       10, 20},
      // Each empty box and a general info of one small field hold their
      // whole records: some 4 KB an item of 200 bytes.
      {"a thousand items of empty boxes each",
       [](int n) {
         std::string out;
         for (int i = 0; i < 1000; ++i)
           out += fmt::format(R"({}{{"item_name":"/p{}/i{}","linked_details":{{}},"shared_by":{{}},)"
                              R"("locking_info":{{}},"bastion_details":{{}},"file_download":{{}},)"
                              R"("item_general_info":{{"display_metadata":"m"}}}})",
                              i == 0 ? "" : ",", n, i);
         return out;
       },
       100, 1000},
  };
  for (const auto& k : cases) {
    for (bool inPath : {false, true}) {
      if (inPath && !k.inPathToo) continue;
      duz_->ClearRequests();
      duz_->Route("GET", inPath ? "/items-in-path" : "/items", [&k](const RecordedRequest& r) {
        auto it = r.query.find("pagination_token");
        const int n = it == r.query.end() ? 0 : std::stoi(it->second.at(0));
        return Reply::Json(200, fmt::format(R"({{"items":[{}],"next_page":"{}","has_next":true}})", k.items(n), n + 1));
      });
      const auto list = [&]() -> std::string {
        auto client = NewTestClient();
        if (inPath) {
          auto out = client->ListItemsInPath({.Path = "/", .WithPagination = true});
          return out ? "listed" : out.error().Message();
        }
        auto out = client->ListItems({.WithPagination = true});
        return out ? "listed" : out.error().Message();
      };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      const std::string err = test_env::InChildWithin(size_t{2} << 30, list);
#else
      const std::string err = list();
#endif
      EXPECT_EQ(err, "failed to obtain items list: the listing did not end after 1073741824 bytes")
          << k.name << (inPath ? " in a path" : "");
      EXPECT_GE(duz_->RequestCount(), k.fewestPages) << k.name << (inPath ? " in a path" : "");
      EXPECT_LE(duz_->RequestCount(), k.mostPages) << k.name << (inPath ? " in a path" : "");
    }
  }
}

// What the bound of a joined listing counts of its items is what they hold:
// a page of a thousand items as the platform lists them, each with general
// information (and with an association of a target besides), is charged
// no more than the heap grew by in decoding it, and at least 85% of that
// (the allocator's own headers are not counted). At that charge 400,000
// items with general information take at most three quarters of the 1 GiB
// bound.
TEST(JoinedListingBudget, ItemsAreChargedWhatTheyHold) {
  const std::string generalInfo =
      R"({{"item_name":"/bench/list/s{:06}","item_id":{},"display_id":"fake{:011}","item_type":"STATIC_SECRET",)"
      R"("item_sub_type":"generic","item_metadata":"","item_tags":null,"item_size":0,"last_version":1,)"
      R"("with_customer_fragment":false,"is_enabled":true,"public_value":"","certificates":"",)"
      R"("protection_key_name":"default-protection-key","protection_key_type":"AES256GCM","item_state":"Enabled",)"
      R"("item_versions":[{{"version":1,"item_version_state":"Enabled","protection_key_name":"default-protection-key",)"
      R"("creation_date":"2027-01-01T22:20:16Z","modification_date":"2027-01-01T22:20:16Z"}}],)"
      R"("item_general_info":{{"display_metadata":"m"}},"is_access_request_enabled":false,"access_request_status":"",)"
      R"("delete_protection":null,"creation_date":"2027-01-01T22:20:16Z","modification_date":"2027-01-01T22:20:16Z",)"
      R"("gateway_details":null{}}})";
  const std::string association =
      R"(,"item_targets_assoc":[{"assoc_id":"ass-8d1f0c2e","target_name":"/targets/aws-prod","target_id":5,)"
      R"("target_type":"aws","attributes":{"region":"us-east-1","github_repositories_names":["org/a","org/b"]}}])";
  struct Case {
    std::string name, extra;
    std::optional<double> mostOfTheBound;
  };
  const Case cases[] = {{"general information", "", 0.75},
                        {"general information and a target association", association, std::nullopt}};
  const auto heapInUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  for (const auto& c : cases) {
    std::string page = R"({"items":[)";
    for (int i = 0; i < 1000; ++i)
      page += (i == 0 ? "" : ",") + fmt::format(fmt::runtime(generalInfo), i, i + 1, i + 1, c.extra);
    page += R"(],"next_page":"1000","has_next":true})";
    {
      // A first decoding of the records fills the codec's tables of their fields.
      types::ListItemsOutput first;
      ASSERT_TRUE(json::Unmarshal(page, first));
    }
    auto out = std::make_unique<types::ListItemsOutput>();
    json::DecodeBudget budget(size_t{1} << 30);
    const size_t before = heapInUse();
    ASSERT_TRUE(json::Unmarshal(page, *out, budget)) << c.name;
    const size_t grown = heapInUse() - before;
    ASSERT_EQ(out->Items.size(), 1000u) << c.name;
    const double ofTheBound = static_cast<double>(budget.Held()) * 400 / (size_t{1} << 30);
    RecordProperty(c.name, fmt::format("{} bytes an item, 400,000 items {:.1f}% of the bound", budget.Held() / 1000,
                                       100 * ofTheBound));
    if (c.mostOfTheBound) {
      EXPECT_LE(ofTheBound, *c.mostOfTheBound) << c.name << ": " << budget.Held() / 1000 << " bytes an item";
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LE(budget.Held(), grown) << c.name;
    EXPECT_GE(budget.Held(), grown / 100 * 85) << c.name;
#else
    (void)grown;  // the sanitizers' allocators keep no such counts
#endif
  }
}

// One page alone is bounded as a joined listing is: a single reply whose
// records would hold more than 1 GiB fails, the decoder's message kept.
TEST_F(Items, ASinglePageIsDecodedWithinTheBoundToo) {
  auto c = NewTestClient();
  std::string versions = "[";
  for (int v = 0; v < 2000; ++v) versions += v == 0 ? "{}" : ",{}";
  versions += "]";
  std::string items;
  for (int i = 0; i < 1500; ++i)
    items += fmt::format(R"({}{{"item_name":"/i{}","item_versions":{}}})", i == 0 ? "" : ",", i, versions);
  Serve("ListItems", R"({"items":[)" + items + R"(],"next_page":"","has_next":false})");
  auto out = c->ListItems({});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(),
            "Desc: Failed to unmarshal list items reply object, Error: json: the decoded value would hold more than "
            "1073741824 bytes");
}

TEST_F(Items, JoinedPagesKeepTheCallersPageSize) {
  auto c = NewTestClient();
  servePages("/items", {{"", page({"a"}, "", false)}});
  ASSERT_TRUE(c->ListItems({.ItemsPerPage = 5, .WithPagination = true}).has_value());
  EXPECT_EQ(duz_->Requests()[0].query.at("items").at(0), "5");
}

TEST_F(Items, JoinedPathListingPagesOverFolderOnlyPages) {
  auto c = NewTestClient();
  servePages("/items-in-path", {{"", page({}, "t1", true, {"/f1"})},
                                {"t1", page({"a"}, "t2", true, {"/f2"})},
                                {"t2", page({}, "t3", true)}});
  auto out = c->ListItemsInPath({.Path = "/", .WithPagination = true});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(names(out->Items), (std::vector<std::string>{"a"}));
  EXPECT_EQ(out->Folders, (std::vector<std::string>{"/f1", "/f2"}));
  EXPECT_EQ(out->NextPage, "t2");
  EXPECT_EQ(sentTokens(), (std::vector<std::string>{"", "t1", "t2"}));
}

TEST_F(Items, AFailingPageDropsEverything) {
  auto c = NewTestClient();
  servePages("/items", {{"", page({"a"}, "t1", true)}, {"t1", page({"b"}, "t2", true)}});  // no page t2
  auto out = c->ListItems({.WithPagination = true});
  ASSERT_FALSE(out.has_value());
  const std::string msg = out.error().Message();
  EXPECT_EQ(msg.rfind("failed to obtain items list: ", 0), 0u) << msg;
  EXPECT_NE(As<common::ApiError>(out.error()), nullptr);
  EXPECT_EQ(duz_->RequestCount(), 3u);
}

TEST_F(Items, UpdateItemNormalisesTheNewNameAndJoinsTags) {
  struct Case {
    std::string name;
    types::UpdateItemInput in;
    std::string wantNew, wantAdd, wantRemove;
  };
  const std::vector<Case> cases = {
      {"blanks around the name and its segments",
       {.ItemID = 9, .Name = " /cur ", .NewName = "  a / b  ", .AddTags = {"a", "b"}, .RemoveTags = {"c"}},
       "a/b",
       "a,b",
       "c"},
      {"no new name and no tags", {.Name = "/cur"}, "", "", ""},
  };
  auto c = NewTestClient();
  for (const auto& k : cases) {
    duz_->ClearRequests();
    Serve("UpdateItem");
    auto out = c->UpdateItem(k.in);
    ASSERT_TRUE(out.has_value()) << k.name << ": " << out.error().Message();
    auto reqs = duz_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    auto body = json::ParseAny(reqs[0].body);
    ASSERT_TRUE(body.has_value()) << reqs[0].body;
    const auto* m = body->As<AnyMap>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(*m->at("new_item_name").As<std::string>(), k.wantNew) << k.name;
    EXPECT_EQ(*m->at("item_name").As<std::string>(), k.in.Name) << k.name;
    EXPECT_EQ(*m->at("add_tags").As<std::string>(), k.wantAdd) << k.name;
    EXPECT_EQ(*m->at("remove_tags").As<std::string>(), k.wantRemove) << k.name;
  }
}

TEST_F(Items, DeleteItemQueryLeavesOutTheForcedDeletion) {
  auto c = NewTestClient();
  std::vector<std::string> queries;
  for (bool force : {false, true}) {
    duz_->ClearRequests();
    Serve("DeleteItem", R"({"item_name":"/s","item_id":4})");
    types::DeleteItemInput in{.Name = "/s", .Version = 2, .DeleteInDays = 7, .DeleteImmediately = true};
    in.ForceDeleteInMorvelin = force;
    auto out = AsJson(c->DeleteItem(in));
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(*out, R"({"item_name":"/s","item_id":4})");
    queries.push_back(duz_->Requests().at(0).rawQuery);
  }
  EXPECT_EQ(queries[0],
            "delete_immediately=true&delete_in_days=7&deleted_in_provider=false&item_accessibility=0&item_name=%2Fs&"
            "item_version=2");
  EXPECT_EQ(queries[1], queries[0]);
}

TEST_F(Items, NullRepliesGiveEmptyRecords) {
  auto c = NewTestClient();
  Serve("GetTags", "null");
  auto tags = AsJson(c->GetTags({.ItemName = "/s"}));
  ASSERT_TRUE(tags.has_value()) << tags.error().Message();
  EXPECT_EQ(*tags, R"({"tags":null})");
  EXPECT_EQ(duz_->Requests().at(0).rawQuery, "item_accessibility=0&item_name=%2Fs");
}

TEST_F(Items, HandWrittenOperationsNeedTheCallersCredentials) {
  auto c = NewTestClient(false);
  EXPECT_FALSE(c->ListItems({.WithPagination = true}).has_value());
  EXPECT_FALSE(c->UpdateItem({.NewName = "x"}).has_value());
  EXPECT_FALSE(c->DeleteItem({.Name = "x"}).has_value());
  EXPECT_EQ(duz_->RequestCount(), 0u);
}

}  // namespace
}  // namespace morvelin::sdk::internal
