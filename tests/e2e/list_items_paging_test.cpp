// `list-items` joining the pages of a platform that names its next pages in
// its own ways: the same token on every page, or a new one on every page.
#include <fstream>

#include <fmt/format.h>

#include "core/json.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

using Paging = fake::PlatformOptions::ItemsPaging;

constexpr const char* kSeed = R"([
  {"kind": "item", "name": "/p/a", "item_type": "STATIC_SECRET", "item_sub_type": "generic"},
  {"kind": "item", "name": "/p/b", "item_type": "STATIC_SECRET", "item_sub_type": "generic"},
  {"kind": "item", "name": "/p/c", "item_type": "STATIC_SECRET", "item_sub_type": "generic"}
])";

class ListItemsPaging : public MainRoad {
 protected:
  void SetUp() override {}
  // Two items a page.
  void StartPaging(Paging paging) {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << kSeed;
    Start({.kfmCount = 2, .seedFile = seed, .itemsPageSize = 2, .itemsPaging = paging});
  }
  std::vector<fake::RecordedRequest> Listings() {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform_->Account().Server().Requests())
      if (r.method == "GET" && r.path == "/items") out.push_back(std::move(r));
    return out;
  }
  // list-items joining pages within an address space of `limit` bytes.
  ProcessResult ListWithin(size_t limit) {
    std::vector<std::string> args = {"--as=" + std::to_string(limit), "--", MorvelinBinary(), "list-items",
                                     "--auto-pagination", "enabled"};
    auto opts = Options();
    opts.timeoutSeconds = 900;
    return RunProcess("/usr/bin/prlimit", args, opts);
  }
  static std::string TokenOf(const fake::RecordedRequest& r) {
    auto it = r.query.find("pagination_token");
    return it == r.query.end() ? "" : it->second.at(0);
  }

  TempDir seedDir_;
};

// Every page names the same next page and says there is more: the second
// request sends that token, its page comes back with it, and the listing
// ends there with both pages.
TEST_F(ListItemsPaging, TheTokenJustSentHandedBackEndsTheListing) {
  StartPaging(Paging::SameToken);
  auto r = Run({"list-items", "--auto-pagination", "enabled"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"\"/p/a\"", "\"/p/b\"", "\"/p/c\""}) EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"again\""), std::string::npos) << r.out;
  auto asked = Listings();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(TokenOf(asked[0]), "");
  EXPECT_EQ(TokenOf(asked[1]), "again");
}

// A joined listing prints the items of its pages, in order, as one list:
// its text is that of the pages listed one at a time, their items' lines
// one after the other, with no next page after the last.
TEST_F(ListItemsPaging, AJoinedListingPrintsThePagesItemsAsOneList) {
  StartPaging(Paging::Offsets);
  auto joined = Run({"list-items", "--auto-pagination", "enabled"});
  ASSERT_EQ(joined.exitCode, 0) << joined.err;
  auto first = Run({"list-items", "--auto-pagination", "disabled"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto parsed = json::ParseAny(first.out);
  ASSERT_TRUE(parsed) << first.out;
  const auto* next = parsed->As<AnyMap>()->at("next_page").As<std::string>();
  ASSERT_NE(next, nullptr) << first.out;
  auto second = Run({"list-items", "--auto-pagination", "disabled", "--pagination-token", *next});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The lines of a page's items: between the list's opening and closing.
  const auto itemLines = [](const std::string& out) {
    const std::string open = "{\n  \"items\": [\n", close = "\n  ]";
    EXPECT_TRUE(out.starts_with(open)) << out;
    const size_t end = out.find(close);
    EXPECT_NE(end, std::string::npos) << out;
    return out.substr(open.size(), end - open.size());
  };
  EXPECT_EQ(joined.out, "{\n  \"items\": [\n" + itemLines(first.out) + ",\n" + itemLines(second.out) + "\n  ]\n}\n");
  for (const char* name : {"/p/a", "/p/b", "/p/c"}) EXPECT_NE(joined.out.find(name), std::string::npos) << joined.out;
  EXPECT_EQ(Listings().size(), 4u);
}

// Every page names a new next page: the listing gives up at its bound
// instead of running on.
TEST_F(ListItemsPaging, AListingWhoseTokensNeverRepeatStopsAtTheBound) {
  StartPaging(Paging::EndlessTokens);
  // Ten thousand requests: on a busy machine they take longer than the
  // minute an ordinary run is given before it is killed.
  auto opts = Options();
  opts.timeoutSeconds = 240;
  auto r = RunMorvelin({"list-items", "--auto-pagination", "enabled"}, opts);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to obtain items list: the listing did not end after 10000 pages"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Listings().size(), 10000u);
}

// The tests below run list-items within an address space of their own, and
// are not built in the sanitizers' trees: their programs map terabytes of
// shadow memory at the start, and no address-space limit leaves them room to
// run at all.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// Full pages of a thousand items of some 2 KiB each, every page naming a
// new next page: the listing stops once it holds 1 GiB, long before the page
// bound, within an address space of 2 GiB (the items it would gather by the
// page bound would need about 80 GB; run out of memory, the program ends
// with an error of its own). The message says it once, and how to page by
// hand.
TEST_F(ListItemsPaging, FullPagesWithNewTokensStopAtTheBoundOfWhatTheListingHolds) {
  std::string seed = "[";
  for (int i = 0; i < 1000; ++i) {
    seed += fmt::format(R"({}{{"kind": "item", "name": "/full/i{:04}", "item_type": "STATIC_SECRET",)"
                        R"( "item_sub_type": "generic", "item_metadata": "{}"}})",
                        i == 0 ? "" : ",", i, std::string(2048, 'm'));
  }
  seed += "]";
  const std::string seedFile = seedDir_.path() + "/full.json";
  std::ofstream(seedFile) << seed;
  Start({.kfmCount = 2, .seedFile = seedFile, .itemsPageSize = 1000, .itemsPaging = Paging::EndlessTokens});
  auto r = ListWithin(size_t{2} << 30);
  EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err,
            "failed to obtain items list: the listing did not end after 1073741824 bytes; list the items a page at "
            "a time instead: run list-items with --auto-pagination disabled, then again with --pagination-token "
            "set to each \"next_page\" it prints\n")
      << r.err.substr(0, 2000);
  EXPECT_EQ(r.out, "");
  // 1 GiB of pages of some 3-4 MB each (their replies and records): past the
  // 25 pages a count of 25,000 items once allowed, far short of 10,000.
  const size_t pages = Listings().size();
  EXPECT_GT(pages, 150u);
  EXPECT_LT(pages, 400u);
}

// An account of 60,000 ordinary items lists in full, in pages of a thousand,
// within an address space of 1 GiB.
TEST_F(ListItemsPaging, SixtyThousandItemsListInFullWithinOneGibibyte) {
  const std::string seedFile = StaticSecretsSeed(seedDir_.path(), 60000, "/acct/s", 5);
  Start({.kfmCount = 2, .seedFile = seedFile});
  auto r = ListWithin(size_t{1} << 30);
  ASSERT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
  auto listed = json::ParseAny(r.out);
  ASSERT_TRUE(listed) << r.out.substr(0, 2000);
  const auto* top = listed->As<AnyMap>();
  ASSERT_NE(top, nullptr);
  const auto* items = top->at("items").As<AnyList>();
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 60000u);
  for (size_t i : {size_t{0}, size_t{29999}, size_t{59999}}) {
    const auto* item = (*items)[i].As<AnyMap>();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(*item->at("item_name").As<std::string>(), fmt::format("/acct/s{:05}", i));
  }
  EXPECT_EQ(Listings().size(), 60u);
}
#endif

}  // namespace
}  // namespace morvelin::e2e
